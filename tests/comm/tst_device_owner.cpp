#include "comm/communication_error.h"
#include "comm/device_owner.h"
#include "comm/io_error.h"
#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
#include "comm/owned_backends.h"
#include "close_race.h"
#include "failure_checks.h"
#include "scripted_backends.h"

#include <QTest>
#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

using namespace orvalis;
using namespace orvalis::test;

namespace {

const QByteArray IDENTITY_REQUEST = QByteArray::fromHex("AB2005001200946B");
const QByteArray IDENTITY_REPLY =
    QByteArray::fromHex("AB 20 05 00 12 00 A5 00 00 00 00 00 4E 61 BC 00 65 00 00 00 05 01 82 00 23 59");

QByteArray usb_report(const QByteArray& stream)
{
    QByteArray out;
    out.append(char(LinkerUSB::REPORT_ID));
    out.append(char(stream.size()));
    out.append(stream);
    out.append(QByteArray(LinkerUSB::REPORT_SIZE - out.size(), '\0'));
    return out;
}

// A link over a scripted device, the facility behind it given an owner thread per device.
struct OwnedRig {
    std::shared_ptr<Script> script;
    std::unique_ptr<Transport> link;
    QByteArray identity_reply; // as the device delivers it

    explicit OwnedRig(bool usb)
    {
        if (usb) {
            auto backend = std::make_shared<ScriptedHidBackend>();
            script = backend->script;
            auto linker = std::make_unique<LinkerUSB>(owned_hid_backend(backend));
            linker->open();
            link = std::move(linker);
            identity_reply = usb_report(IDENTITY_REPLY);
        } else {
            auto backend = std::make_shared<ScriptedSerialBackend>();
            script = backend->script;
            auto linker = std::make_unique<LinkerSerial>(owned_serial_backend(backend));
            linker->open("COM3");
            link = std::move(linker);
            identity_reply = IDENTITY_REPLY;
        }
    }
};

std::set<std::thread::id> distinct(const QList<std::thread::id>& ids)
{
    return {ids.begin(), ids.end()};
}

// Waits until the scripted device has been closed (by its owner, after the caller returned).
bool wait_for_close(const Script& script)
{
    for (int i = 0; i < 500 && script.closes() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return script.closes() > 0;
}

} // namespace

class TestDeviceOwner : public QObject {
    Q_OBJECT
private slots:
    void callsRunOnTheOwnerThread();
    void finishReturnsAtOnceAndClosesAfterTheCallInProgress();
    void oneThreadPerDeviceWhoeverCloses_data();
    void oneThreadPerDeviceWhoeverCloses();
    void twoDevicesHaveTwoOwners();
    void anExchangeIsOneHandOver_data();
    void anExchangeIsOneHandOver();
    void exchangesTogetherRunOnTheOwner_data();
    void exchangesTogetherRunOnTheOwner();
    void closeDuringAHeldRead_data();
    void closeDuringAHeldRead();
    void closingDuringExchangeAndPoll_data();
    void closingDuringExchangeAndPoll();
    void openFailureReachesTheCaller();
};

void TestDeviceOwner::callsRunOnTheOwnerThread()
{
    DeviceOwner owner;
    const std::thread::id first = owner.run([] { return std::this_thread::get_id(); });
    QVERIFY(first != std::this_thread::get_id());
    QCOMPARE(first, owner.thread_id());
    // From another thread too, the same owner.
    std::thread::id from_elsewhere;
    std::thread other([&] { from_elsewhere = owner.run([] { return std::this_thread::get_id(); }); });
    other.join();
    QCOMPARE(from_elsewhere, first);
    // A failure keeps its kind and text on its way back; void calls work.
    QVERIFY_FAILS_WITH(owner.run([]() -> int { throw std::out_of_range("count 70000"); }), std::out_of_range,
                       "count 70000");
    int touched = 0;
    owner.run([&] { touched = 1; });
    QCOMPARE(touched, 1);
    // A call made from inside a call does not wait for itself.
    QCOMPARE(owner.run([&] { return owner.run([] { return 7; }); }), 7);
}

void TestDeviceOwner::finishReturnsAtOnceAndClosesAfterTheCallInProgress()
{
    DeviceOwner owner;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::atomic_bool call_done = false;
    std::atomic_bool late_call_ran = false;

    std::future<int> in_progress = std::async(std::launch::async, [&] {
        return owner.run([&] {
            started.set_value();
            released.wait();
            call_done = true;
            return 42;
        });
    });
    started.get_future().wait();

    // Queued behind the call in progress or posted after finish: either way it never runs.
    std::future<void> late = std::async(std::launch::async, [&] { owner.run([&] { late_call_ran = true; }); });

    std::promise<std::thread::id> closed_on;
    std::atomic_bool closed_after_call = false;
    owner.finish([&] {
        closed_after_call = call_done.load();
        closed_on.set_value(std::this_thread::get_id());
    });
    // finish() came back while the call still runs.
    QVERIFY(!call_done);
    QVERIFY_FAILS_WITH(owner.run([] { return 1; }), IoError, "device closed");
    QVERIFY_FAILS_WITH(late.get(), IoError, "device closed");

    release.set_value();
    QCOMPARE(in_progress.get(), 42);
    QCOMPARE(closed_on.get_future().get(), owner.thread_id());
    QVERIFY(closed_after_call);
    QVERIFY(!late_call_ran);
    owner.finish([] { QFAIL("a second finish must be ignored"); });
}

void TestDeviceOwner::oneThreadPerDeviceWhoeverCloses_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("closer");
    for (const bool usb : {true, false}) {
        const char* link = usb ? "USB" : "serial";
        QTest::addRow("%s, closed by this thread", link) << usb << "this thread";
        QTest::addRow("%s, closed by another thread", link) << usb << "another thread";
        QTest::addRow("%s, closed by the last user", link) << usb << "last user";
    }
}

void TestDeviceOwner::oneThreadPerDeviceWhoeverCloses()
{
    QFETCH(bool, usb);
    QFETCH(QString, closer);
    auto rig = std::make_shared<OwnedRig>(usb);
    rig->script->reply({arrive(rig->identity_reply)});
    QCOMPARE(rig->link->exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    rig->link->read_available(10);
    std::shared_ptr<Script> script = rig->script;

    std::thread::id closing_thread = std::this_thread::get_id();
    if (closer == "this thread") {
        rig->link->close();
    } else if (closer == "another thread") {
        std::thread other([&] {
            closing_thread = std::this_thread::get_id();
            rig->link->close();
        });
        other.join();
    } else {
        // A worker that lets go of the link last closes it when its share goes.
        std::thread worker([&closing_thread, last = std::move(rig)]() mutable {
            closing_thread = std::this_thread::get_id();
            last.reset();
        });
        worker.join();
    }
    QVERIFY(wait_for_close(*script));

    const QList<std::thread::id> callers = script->callers();
    QVERIFY(callers.size() >= 5); // open, at least one call each of write, read, close
    QCOMPARE(distinct(callers).size(), std::size_t(1));
    QVERIFY(callers.first() != std::this_thread::get_id());
    QVERIFY(callers.first() != closing_thread);
    QCOMPARE(script->closes(), 1);
    QVERIFY(!script->closed_while_in_use());
    QVERIFY(!script->used_after_close());
}

void TestDeviceOwner::twoDevicesHaveTwoOwners()
{
    OwnedRig first(true);
    OwnedRig second(true);
    OwnedRig third(false);
    first.link->read_available(1);
    second.link->read_available(1);
    third.link->read_available(1);
    const auto a = distinct(first.script->callers());
    const auto b = distinct(second.script->callers());
    const auto c = distinct(third.script->callers());
    QCOMPARE(a.size(), std::size_t(1));
    QCOMPARE(b.size(), std::size_t(1));
    QCOMPARE(c.size(), std::size_t(1));
    QVERIFY(*a.begin() != *b.begin());
    QVERIFY(*a.begin() != *c.begin());
    QVERIFY(*b.begin() != *c.begin());
}

void TestDeviceOwner::anExchangeIsOneHandOver_data()
{
    QTest::addColumn<bool>("usb");
    QTest::newRow("USB") << true;
    QTest::newRow("serial") << false;
}

// The drain, the request and every read of an exchange run on the owner thread as one unit: a
// hand-over per call would cost a thread switch each, and an import makes thousands of them.
void TestDeviceOwner::anExchangeIsOneHandOver()
{
    QFETCH(bool, usb);
    OwnedRig rig(usb);
    const qsizetype opening = rig.script->callers().size();
    for (int i = 1; i <= 3; ++i) {
        rig.script->reply({arrive(rig.identity_reply)});
        QCOMPARE(rig.link->exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
        QCOMPARE(rig.script->togethers(), i);
    }
    const QList<bool> inside = rig.script->inside_together().sliced(opening);
    QVERIFY(inside.size() >= 3 * 3); // at least a look for input, the write and a read each
    QVERIFY(!inside.contains(false));
    QCOMPARE(rig.script->written(), QList<QByteArray>(3, usb ? usb_report(IDENTITY_REQUEST) : IDENTITY_REQUEST));
    QCOMPARE(distinct(rig.script->callers()).size(), std::size_t(1));
}

void TestDeviceOwner::exchangesTogetherRunOnTheOwner_data()
{
    anExchangeIsOneHandOver_data();
}

// A run of exchanges goes to the owner thread once and follows there. A poll loop on another
// thread keeps asking meanwhile (a poll holds the link's lock while it waits for the owner):
// the run still ends, and the poll takes none of its replies.
void TestDeviceOwner::exchangesTogetherRunOnTheOwner()
{
    QFETCH(bool, usb);
    OwnedRig rig(usb);
    const std::thread::id owner = rig.script->callers().first();
    std::atomic_bool polling = true;
    std::atomic_int polled_bytes = 0;
    std::thread poller([&] {
        while (polling) {
            try {
                polled_bytes += int(rig.link->read_available(5).size());
            } catch (...) {
                return;
            }
        }
    });
    auto run = std::async(std::launch::async, [&] {
        QList<std::thread::id> between;
        QList<QByteArray> replies;
        rig.link->exchanges_together([&] {
            for (int i = 0; i < 5; ++i) {
                rig.script->reply({arrive(rig.identity_reply, 5)});
                replies.append(rig.link->exchange(IDENTITY_REQUEST, 26, 1000));
                between.append(std::this_thread::get_id());
            }
        });
        return std::make_pair(between, replies);
    });
    const bool finished = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    polling = false;
    poller.join();
    QVERIFY2(finished, "the run of exchanges and the poll waited for each other");
    const auto [between, replies] = run.get();
    QCOMPARE(replies, QList<QByteArray>(5, IDENTITY_REPLY));
    QCOMPARE(between, QList<std::thread::id>(5, owner));
    QCOMPARE(polled_bytes.load(), 0);
    QCOMPARE(distinct(rig.script->callers()).size(), std::size_t(1));
}

void TestDeviceOwner::closeDuringAHeldRead_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("disconnected");
    QTest::addColumn<bool>("together");
    for (const bool together : {false, true}) {
        const char* unit = together ? ", in a run of exchanges" : "";
        QTest::addRow("USB%s", unit) << true << "device disconnected" << together;
        QTest::addRow("serial%s", unit) << false << "serial disconnected" << together;
    }
}

void TestDeviceOwner::closeDuringAHeldRead()
{
    QFETCH(bool, usb);
    QFETCH(QString, disconnected);
    QFETCH(bool, together);
    OwnedRig rig(usb);
    rig.script->hold_reads();
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            // In a run, the second exchange never starts: the first one's failure ends the run.
            if (together)
                rig.link->exchanges_together([&] {
                    rig.link->exchange(IDENTITY_REQUEST, 26, 5000);
                    rig.link->exchange(IDENTITY_REQUEST, 26, 5000);
                });
            else
                rig.link->exchange(IDENTITY_REQUEST, 26, 5000);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QVERIFY(rig.script->wait_for_held_read(5000));

    // Returns while the read still runs on the owner thread; the device is not closed under it.
    rig.link->close();
    QVERIFY(!rig.link->connected());
    QCOMPARE(rig.script->closes(), 0);

    rig.script->release_reads();
    worker.join();
    QVERIFY(failure);
    QCOMPARE(text_of(failure), disconnected);
    // On USB the held read is the look for stale input before the request is written.
    QCOMPARE(rig.script->written().size(), usb ? 0 : 1);
    QVERIFY(wait_for_close(*rig.script));
    QVERIFY(!rig.script->closed_while_in_use());
    QVERIFY(!rig.script->used_after_close());
    QCOMPARE(distinct(rig.script->callers()).size(), std::size_t(1));
}

void TestDeviceOwner::closingDuringExchangeAndPoll_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("disconnected");
    QTest::newRow("USB") << true << "device disconnected";
    QTest::newRow("serial") << false << "serial disconnected";
}

void TestDeviceOwner::closingDuringExchangeAndPoll()
{
    QFETCH(bool, usb);
    QFETCH(QString, disconnected);
    OwnedRig rig(usb);
    const CloseRace race = close_during_exchange_and_poll(*rig.link, *rig.script, IDENTITY_REQUEST);
    QVERIFY2(race.close_ms >= 0, "the request was never written");
    QVERIFY(race.worker_failure);
    QCOMPARE(text_of(race.worker_failure), disconnected);
    if (race.reader_failure)
        QCOMPARE(text_of(race.reader_failure), disconnected);
    QVERIFY(wait_for_close(*rig.script));
    QCOMPARE(rig.script->closes(), 1);
    QVERIFY(!rig.script->closed_while_in_use());
    QVERIFY(!rig.script->used_after_close());
    // The worker wrote, the poll loop read and the test thread closed: all on one owner.
    QCOMPARE(distinct(rig.script->callers()).size(), std::size_t(1));
}

void TestDeviceOwner::openFailureReachesTheCaller()
{
    auto hid = std::make_shared<ScriptedHidBackend>();
    hid->open_fails = true;
    LinkerUSB usb(owned_hid_backend(hid));
    QVERIFY_FAILS_WITH(usb.open(), CommunicationError, "HID 2047:0301 open failed");
    QVERIFY(!usb.connected());

    auto serial = std::make_shared<ScriptedSerialBackend>();
    LinkerSerial port(owned_serial_backend(serial));
    QVERIFY_FAILS_WITH(port.open("COM1"), CommunicationError, "serial COM1 open failed");
    QVERIFY(!port.connected());
    // Listing is not tied to a device.
    QCOMPARE(LinkerSerial::ports(*owned_serial_backend(serial)), QStringList({"COM1", "COM3"}));
}

QTEST_GUILESS_MAIN(TestDeviceOwner)
#include "tst_device_owner.moc"
