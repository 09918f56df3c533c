#pragma once
// Races between a link's live poll and the other threads: closing a link while a worker is
// inside `exchange` and a poll loop runs, and an exchange that comes while a poll waits. What
// each side saw and how long it took.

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

struct PollRace {
    QByteArray reply;                    // the exchange's reply
    std::exception_ptr exchange_failure; // or its failure
    QByteArray polled;                   // what the poll gave
    qint64 exchange_ms = -1;             // from the exchange's start to its end
    qint64 poll_ms = -1;                 // from the poll's start to its end
};

// The time-out of the poll in exchange_during_poll: far longer than any exchange should wait.
inline constexpr int LONG_POLL_MS = 5000;

// Starts read_available(LONG_POLL_MS) on another thread, and once it is waiting for input runs
// an exchange of `request` for `size` bytes (3 s time-out) on this thread. The reply must be
// scripted by the caller.
PollRace exchange_during_poll(Transport& link, const Script& script, const QByteArray& request, qsizetype size);
// Qt Test checks: the exchange got `reply` alone, and neither side waited for the poll's
// time-out (generous bounds: half of it).
void check_exchange_went_ahead(const PollRace& race, const QByteArray& reply);

} // namespace orvalis::test
