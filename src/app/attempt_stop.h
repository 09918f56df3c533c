#pragma once
// Lets the window stop its connection attempt, which runs on a pool worker: a silent serial
// port costs the attempt 7 s and a silent USB instrument more, and the application waits for
// the worker before the process can end. The attempt asks `stopped()` between ports and
// exchanges, and the link it is trying is closed at once, so that an exchange in progress
// fails within one short read instead of running into its time-out.

#include <atomic>
#include <memory>
#include <mutex>

namespace orvalis {

class Transport;

class AttemptStop {
public:
    // From the GUI thread, as the window closes; lasting.
    void stop();
    bool stopped() const { return _stopped; }

    // The link the attempt is trying now (none when it is done with links); closed at once
    // when stop() has come or comes while it is held here.
    void trying(std::shared_ptr<Transport> link);

private:
    std::atomic_bool _stopped{false};
    std::mutex _mutex;
    std::shared_ptr<Transport> _link;
};

} // namespace orvalis
