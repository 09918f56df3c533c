#pragma once
// Picks up the bytes the instrument sends by itself (live measurements) while a link is open.

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <exception>
#include <memory>

namespace orvalis {

class Transport;

class LiveReader : public QThread {
    Q_OBJECT
public:
    static constexpr int READ_TIMEOUT_MS = 50;
    static constexpr int PAUSE_MS = 30;
    // No poll until the link has had no exchange for this long.
    static constexpr int QUIET_MS = 100;

    LiveReader(std::shared_ptr<Transport> transport, QObject* parent = nullptr);

    // Only asks: the thread ends at its next look at the flag.
    void stop() { stop_requested = true; }

    std::shared_ptr<Transport> transport;
    std::atomic_bool stop_requested{false};

signals:
    void received(const QByteArray& bytes);
    void failed(const std::exception_ptr& failure);

protected:
    void run() override;
};

} // namespace orvalis
