#include "app/attempt_stop.h"

#include "comm/transport.h"

namespace orvalis {

void AttemptStop::stop()
{
    std::shared_ptr<Transport> link;
    {
        std::lock_guard guard(_mutex);
        _stopped = true;
        link = _link;
    }
    // Closing never waits for the exchange in progress: that one fails with the link's
    // disconnected error within one short read.
    if (link)
        link->close();
}

void AttemptStop::trying(std::shared_ptr<Transport> link)
{
    {
        std::lock_guard guard(_mutex);
        _link = link;
        if (!_stopped)
            return;
    }
    if (link)
        link->close();
}

} // namespace orvalis
