/*
 * Stages two races on one transport with plain threads and reports what each side saw.
 * `close_during_exchange_and_poll` runs a polling reader and an exchanging worker, closes the link
 * from the calling thread once the script reports a write, and then joins both.
 * `exchange_during_poll` starts a long poll, waits until the script logs a new port read, and runs
 * the exchange on the calling thread. Exceptions are carried as exception pointers rather than
 * escaping a thread.
 */
#include "close_race.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

namespace orvalis::test {

CloseRace close_during_exchange_and_poll(Transport& link, const Script& script, const QByteArray& request)
{
    CloseRace race;
    std::atomic_bool stop = false;
    std::thread reader([&] {
        try {
            // The loop ends on `stop` or when the link stops reporting itself connected, as it
            // should after `close`.
            while (!stop && link.connected()) {
                link.read_available(50);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        } catch (...) {
            race.reader_failure = std::current_exception();
        }
    });
    QElapsedTimer worker_clock;
    worker_clock.start();
    std::atomic<qint64> worker_ms = -1;
    std::thread worker([&] {
        try {
            link.exchange(request, 26, 5000);
        } catch (...) {
            race.worker_failure = std::current_exception();
        }
        worker_ms = worker_clock.elapsed();
    });
    // With no write within 3 s the link is not closed here and `close_ms` stays -1. The join then
    // waits for the exchange to end by itself.
    if (script.wait_for_write(3000)) {
        QElapsedTimer close_clock;
        close_clock.start();
        link.close();
        race.close_ms = close_clock.elapsed();
    }
    worker.join();
    // `stop` is set only after the worker has joined, so the poll loop runs through the whole
    // close.
    stop = true;
    reader.join();
    race.worker_ms = worker_ms;
    return race;
}

PollRace exchange_during_poll(Transport& link, const Script& script, const QByteArray& request, qsizetype size)
{
    PollRace race;
    const qsizetype reads_before = script.reads().size();
    std::atomic<qint64> poll_ms = -1;
    std::thread poller([&] {
        QElapsedTimer clock;
        clock.start();
        try {
            race.polled = link.read_available(LONG_POLL_MS);
        } catch (...) {
        }
        poll_ms = clock.elapsed();
    });
    // The poll holds the link once its first port read has begun.
    QElapsedTimer waited;
    waited.start();
    // Gives up after 3 s and runs the exchange anyway, so a poll that never reads still yields a
    // result instead of hanging.
    while (script.reads().size() == reads_before && waited.elapsed() < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QElapsedTimer clock;
    clock.start();
    try {
        race.reply = link.exchange(request, size, 3000);
    } catch (...) {
        race.exchange_failure = std::current_exception();
    }
    race.exchange_ms = clock.elapsed();
    poller.join();
    race.poll_ms = poll_ms;
    return race;
}

void check_exchange_went_ahead(const PollRace& race, const QByteArray& reply)
{
    QVERIFY(!race.exchange_failure);
    QCOMPARE(race.reply, reply);
    QVERIFY(race.polled.isEmpty());
    QVERIFY2(race.exchange_ms < LONG_POLL_MS / 2, "the exchange waited for the poll's time-out");
    QVERIFY2(race.poll_ms < LONG_POLL_MS / 2, "the poll did not give way");
}

} // namespace orvalis::test
