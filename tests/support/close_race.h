#pragma once
// Closing a link from one thread while a worker is inside `exchange` and a live poll loop runs:
// what each side saw and how long it took.

#include "comm/transport.h"
#include "scripted_backends.h"

#include <QString>
#include <exception>

namespace orvalis::test {

struct CloseRace {
    std::exception_ptr worker_failure; // the exchange's failure
    std::exception_ptr reader_failure; // the poll loop's failure, if any
    qint64 worker_ms = -1;             // from the exchange's start to its end
    qint64 close_ms = -1;              // how long close() took
};

// Starts the poll loop and an exchange of `request` (5 s time-out), closes the link once the
// request has been written, and waits for both threads.
CloseRace close_during_exchange_and_poll(Transport& link, const Script& script, const QByteArray& request);

} // namespace orvalis::test
