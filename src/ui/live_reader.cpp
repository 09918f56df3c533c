/*
 * A thread that polls the shared transport. While disconnected it sleeps and retries; while
 * connected it reads with a timeout and emits any bytes. It ends when stop is requested or a read
 * throws.
 */
#include "ui/live_reader.h"

#include "comm/transport.h"

namespace orvalis {

LiveReader::LiveReader(std::shared_ptr<Transport> transport, QObject* parent)
    : QThread(parent), transport(std::move(transport))
{
}

void LiveReader::run()
{
    while (!stop_requested) {
        if (!transport->connected()) {
            msleep(PAUSE_MS);
            continue;
        }
        try {
            const QByteArray bytes = transport->read_available(READ_TIMEOUT_MS);
            if (!bytes.isEmpty())
                emit received(bytes);
        } catch (...) {
            // A failure after stop() is the closing itself, not news.
            if (!stop_requested)
                emit failed(std::current_exception());
            return;
        }
        msleep(PAUSE_MS);
    }
}

} // namespace orvalis
