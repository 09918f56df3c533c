#include "app/live_reader.h"

#include "comm/transport.h"

namespace orvalis {

LiveReader::LiveReader(std::shared_ptr<Transport> transport, QObject* parent)
    : QThread(parent), transport(std::move(transport))
{
}

void LiveReader::run()
{
    while (!stop_requested) {
        // While exchanges follow each other closely (a record import), every poll would hold
        // the next one up; the reader looks again once the link has been quiet a while.
        if (!transport->connected() || transport->exchanging(QUIET_MS)) {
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
