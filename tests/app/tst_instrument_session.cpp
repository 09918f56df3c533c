// The instrument session without a window: it finds the virtual instrument on USB and on a
// serial port, reports it ready and gone, cuts its live frames into typed values, runs one
// task at a time with its progress ahead of its result, and stops an attempt when it shuts down.
#include "app/attempt_stop.h"
#include "app/instrument_session.h"
#include "app/live_reader.h"
#include "comm/communication_error.h"
#include "comm/transport.h"
#include "live_frames.h"
#include "window_fixture.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int CONNECT_MS = 5000;

// A value says its type too.
QString describe(const LiveEvent& event)
{
    if (event.kind != LiveEvent::Kind::Value)
        return describe_live(event);
    return (std::holds_alternative<std::int32_t>(event.measured) ? "tenths " : "float ") + describe_live(event);
}

// The session over the virtual instrument (as the window fixture attaches it), every signal
// written down in order.
struct SessionFixture {
    // One serial port: a silent one would cost every attempt its time-outs.
    explicit SessionFixture(Attach attach, bool hardness = false, const QStringList& ports = {"ttyUSB0"})
        : instrument(attach, ports)
    {
        if (hardness)
            instrument.use_hardness();
    }

    InstrumentSession& open()
    {
        session = std::make_unique<InstrumentSession>(window_environment());
        InstrumentSession* s = session.get();
        QObject::connect(s, &InstrumentSession::link_changed, s,
                         [this](bool up) { events << (up ? "link up" : "link down"); });
        QObject::connect(s, &InstrumentSession::ready, s, [this](const ConnectionResult& result) {
            events << "ready";
            ready.push_back(result);
        });
        QObject::connect(s, &InstrumentSession::gone, s, [this] { events << "gone"; });
        QObject::connect(s, &InstrumentSession::refused_ports, s,
                         [this](const QStringList& ports) { events << "refused " + ports.join(','); });
        QObject::connect(s, &InstrumentSession::unsupported_instrument, s,
                         [this](std::optional<std::uint32_t> meter) {
                             events << (meter ? QStringLiteral("unsupported %1").arg(*meter) : "supported");
                         });
        QObject::connect(s, &InstrumentSession::notice, s, [this, s](const TextPair& text) {
            events << "notice " + text.english;
            notice_counted_open = s->policy().is_message_open();
        });
        QObject::connect(s, &InstrumentSession::live_event, s,
                         [this](const LiveEvent& event) { live << describe(event); });
        QObject::connect(s, &InstrumentSession::task_progress, s,
                         [this](int value, int maximum) { events << QStringLiteral("progress %1/%2").arg(value).arg(maximum); });
        QObject::connect(s, &InstrumentSession::task_finished, s, [this] { events << "finished"; });
        return *s;
    }

    // One look, as the poll timer would take it, then the attempt's end.
    bool connect_now()
    {
        session->poll();
        return QTest::qWaitFor([&] { return session->reader() && !session->busy(); }, CONNECT_MS);
    }

    WindowFixture instrument;
    QStringList events;
    QStringList live;
    std::vector<ConnectionResult> ready;
    bool notice_counted_open = false;
    // Last: it goes first, and its shut-down still reports into the lists above.
    std::unique_ptr<InstrumentSession> session;
};

// A link whose live poll takes longer than close_link waits for the reader.
class SlowPollLink : public Transport {
public:
    bool connected() const override { return !closed; }
    void close() override { closed = true; }
    void drain() override {}
    void write(const QByteArray&) override {}
    QByteArray read(qsizetype, int) override { return {}; }
    QByteArray read_available(int) override
    {
        polling = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return {};
    }
    std::atomic_bool closed = false;
    std::atomic_bool polling = false;
};

} // namespace

class TestInstrumentSession : public QObject {
    Q_OBJECT
private slots:
    void instrumentFoundIsReady_data();
    void instrumentFoundIsReady();
    void acceptance_data();
    void acceptance();
    void unsupportedInstrumentIsNoticedWithTheBoxCountedOpen();
    void refusedPortsAreReported();
    void unplugEmitsGoneAndDisconnected_data();
    void unplugEmitsGoneAndDisconnected();
    void liveFramesBecomeTypedEvents_data();
    void liveFramesBecomeTypedEvents();
    void liveValuesComeFromTheReader();
    void aClosedLinkTakesItsBytesAlong();
    void aHandlerClosingTheLinkEndsTheLoop();
    void taskWhileBusyIsDropped();
    void progressComesInOrderBeforeTheResult_data();
    void progressComesInOrderBeforeTheResult();
    void shuttingDownStopsAnAttempt();
    void readerThatOutlastsTheWaitGoesWhenItEnds();
};

void TestInstrumentSession::instrumentFoundIsReady_data()
{
    QTest::addColumn<int>("attach");
    QTest::addColumn<bool>("hardness");
    QTest::addColumn<uint>("serial_number");
    QTest::addColumn<uint>("meter");
    QTest::addColumn<int>("link");

    QTest::newRow("coating on USB") << int(Attach::Usb) << false << 20261216u << uint(COATING_METER)
                                    << int(LinkKind::Usb);
    QTest::newRow("hardness on a serial port")
        << int(Attach::Serial) << true << 424242u << uint(HARDNESS_METER) << int(LinkKind::Serial);
}

void TestInstrumentSession::instrumentFoundIsReady()
{
    QFETCH(int, attach);
    QFETCH(bool, hardness);
    QFETCH(uint, serial_number);
    QFETCH(uint, meter);
    QFETCH(int, link);

    SessionFixture f(Attach(attach), hardness);
    InstrumentSession& session = f.open();
    // Taken on while the link is open, quietly, and before anything calls it ready.
    QStringList offered;
    session.accept_instrument = [&](const ConnectionResult& result, bool notify) {
        offered << QStringLiteral("notify %1, own link %2, connected %3, events %4")
                       .arg(notify)
                       .arg(result.transport == session.transport())
                       .arg(session.is_connected())
                       .arg(f.events.size());
        return true;
    };
    QVERIFY(f.connect_now());

    // The attempt is a task: it has ended before its result is taken on.
    QCOMPARE(offered, QStringList{"notify 0, own link 1, connected 1, events 1"});
    QCOMPARE(f.events, (QStringList{"finished", "link up", "ready"}));
    const ConnectionResult& result = f.ready.front();
    QVERIFY(result.identity);
    QCOMPARE(uint(result.identity->serial_number), serial_number);
    QVERIFY(result.model);
    QCOMPARE(uint(result.model->meter_number), meter);
    QCOMPARE(int(result.link_type), link);
    QCOMPARE(int(session.link_type()), link);
    QCOMPARE(session.live_workflow(), hardness ? Workflow::Hardness : Workflow::Coating);
    QVERIFY(session.device());
    QVERIFY(session.reader()->isRunning());
    QCOMPARE(session.policy().init_failures(), 0);
}

// Taking the instrument on may fail, or run an event loop in which the link goes.
void TestInstrumentSession::acceptance_data()
{
    QTest::addColumn<QString>("acceptor");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("failures");

    QTest::newRow("refused") << "refuse" << QStringList{"finished", "link down", "gone"} << 1;
    QTest::newRow("the link goes meanwhile") << "close" << QStringList{"finished", "link down", "gone"} << 0;
}

void TestInstrumentSession::acceptance()
{
    QFETCH(QString, acceptor);
    QFETCH(QStringList, events);
    QFETCH(int, failures);

    SessionFixture f(Attach::Usb);
    InstrumentSession& session = f.open();
    bool offered = false;
    session.accept_instrument = [&](const ConnectionResult&, bool) {
        offered = true;
        if (acceptor == "close")
            session.close_link(); // as an unplug inside a nested event loop would
        return acceptor == "close";
    };
    session.poll();
    QTRY_VERIFY_WITH_TIMEOUT(offered && !session.busy(), CONNECT_MS);
    QCOMPARE(f.events, events);
    QVERIFY(f.ready.empty());
    QVERIFY(!session.reader());
    QVERIFY(!session.transport());
    QCOMPARE(session.live_workflow(), Workflow::None);
    QCOMPARE(session.policy().init_failures(), failures);
    QTRY_COMPARE(f.instrument.instrument->open_handles(), 0);
}

void TestInstrumentSession::unsupportedInstrumentIsNoticedWithTheBoxCountedOpen()
{
    SessionFixture f(Attach::Usb);
    SimIdentity identity = f.instrument.instrument->identity();
    identity.meter_number = UNKNOWN_METER;
    identity.software_category = 4; // no profile either
    f.instrument.instrument->set_identity(identity);
    InstrumentSession& session = f.open();
    bool offered = false;
    session.accept_instrument = [&](const ConnectionResult&, bool) { return offered = true; };
    session.poll();
    QTRY_VERIFY_WITH_TIMEOUT(session.policy().unsupported_present() && !session.busy(), CONNECT_MS);

    QVERIFY(!offered);
    QCOMPARE(f.events, (QStringList{"finished", "unsupported 777", "link down", "gone",
                                    "notice " + INSTRUMENT_MISMATCH.english}));
    QVERIFY(f.notice_counted_open);
    QVERIFY(!session.policy().is_message_open());
    // Still plugged in: the next look tries nothing and says nothing again.
    f.events.clear();
    session.poll();
    QVERIFY(!session.busy());
    QVERIFY(f.events.isEmpty());
}

void TestInstrumentSession::refusedPortsAreReported()
{
    SessionFixture f(Attach::Serial);
    f.instrument.serial->set_denied("ttyUSB0");
    InstrumentSession& session = f.open();
    session.poll();
    QTRY_VERIFY_WITH_TIMEOUT(!f.events.isEmpty() && !session.busy(), CONNECT_MS);
    QCOMPARE(f.events, (QStringList{"finished", "refused ttyUSB0"}));
    QVERIFY(!session.transport());
}

void TestInstrumentSession::unplugEmitsGoneAndDisconnected_data()
{
    QTest::addColumn<int>("attach");
    QTest::addColumn<bool>("notified");
    QTest::newRow("USB, hot-plug removal") << int(Attach::Usb) << true;
    QTest::newRow("USB, the next poll") << int(Attach::Usb) << false;
    QTest::newRow("serial, the reader's failure") << int(Attach::Serial) << false;
}

void TestInstrumentSession::unplugEmitsGoneAndDisconnected()
{
    QFETCH(int, attach);
    QFETCH(bool, notified);
    SessionFixture f{Attach(attach)};
    if (f.instrument.serial)
        f.instrument.serial->set_listed_while_unplugged(true);
    InstrumentSession& session = f.open();
    QVERIFY(f.connect_now());
    f.events.clear();

    f.instrument.instrument->unplug();
    if (notified)
        session.usb_hotplug(HotplugEvent::Removal);
    else if (Attach(attach) == Attach::Usb)
        session.poll();
    // The reader finds a serial link gone by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!session.transport(), 2000);
    QCOMPARE(f.events, (QStringList{"link down", "gone"}));
    QVERIFY(!session.reader());
    QVERIFY(!session.device());
    QCOMPARE(session.link_type(), LinkKind::None);
    QTRY_COMPARE(f.instrument.instrument->open_handles(), 0);
}

void TestInstrumentSession::liveFramesBecomeTypedEvents_data()
{
    QTest::addColumn<bool>("hardness");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("live");
    QTest::addColumn<int>("left"); // bytes still waiting for the next chunk

    const QByteArray a = coating_frame(300, 1);
    const QByteArray h = hardness_frame(45.3f, 16);
    const QByteArray over = special_frame(SimWorkflow::Coating, LiveSpecial::OverRange);
    const QByteArray change = special_frame(SimWorkflow::Coating, LiveSpecial::ParamChange);

    QTest::newRow("a coating value with its substrate") << false << QList<QByteArray>{a} << QStringList{"tenths 300/1"}
                                                        << 0;
    QTest::newRow("a negative coating value") << false << QList<QByteArray>{coating_frame(-25, 2)}
                                              << QStringList{"tenths -25/2"} << 0;
    QTest::newRow("a hardness value with its scale")
        << true << QList<QByteArray>{h} << QStringList{"float 45.29999923706055/16"} << 0;
    QTest::newRow("a damaged frame, then a good one")
        << false << QList<QByteArray>{with_bad_crc(coating_frame(7, 1)) + a} << QStringList{"invalid", "tenths 300/1"} << 0;
    QTest::newRow("a frame split in two") << false << QList<QByteArray>{a.first(6), a.sliced(6)}
                                          << QStringList{"tenths 300/1"} << 0;
    QTest::newRow("a hardness frame split in two")
        << true << QList<QByteArray>{h.first(120), h.sliced(120)} << QStringList{"float 45.29999923706055/16"} << 0;
    QTest::newRow("what follows an over-range waits for the next chunk")
        << false << QList<QByteArray>{over + a} << QStringList{"over-range"} << int(a.size());
    QTest::newRow("what follows a changed setting waits for the next chunk")
        << false << QList<QByteArray>{change + a, QByteArray()} << QStringList{"parameter-change", "tenths 300/1"} << 0;
    QTest::newRow("a frame of the other workflow is dropped") << true << QList<QByteArray>{a} << QStringList{} << 0;
}

void TestInstrumentSession::liveFramesBecomeTypedEvents()
{
    QFETCH(bool, hardness);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, live);
    QFETCH(int, left);

    SessionFixture f(Attach::Usb, hardness);
    InstrumentSession& session = f.open();
    QVERIFY(f.connect_now());
    for (const QByteArray& chunk : chunks)
        session.receive_live(chunk);
    QCOMPARE(f.live, live);
    QCOMPARE(int(session.live_buffer().bytes().size()), left);
}

void TestInstrumentSession::liveValuesComeFromTheReader()
{
    SessionFixture f(Attach::Serial);
    f.open();
    QVERIFY(f.connect_now());
    f.instrument.instrument->set_chunks({1, 5}); // a frame's first byte on its own, as serial links do
    f.instrument.instrument->push_coating(125, 2);
    f.instrument.instrument->push_coating(-3, 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.live, (QStringList{"tenths 125/2", "tenths -3/1"}), CONNECT_MS);
}

// Bytes half a frame long wait in the buffer; the link closes and they go with it, and chunks
// with no link open are nobody's.
void TestInstrumentSession::aClosedLinkTakesItsBytesAlong()
{
    SessionFixture f(Attach::Usb, true);
    InstrumentSession& session = f.open();
    QVERIFY(f.connect_now());
    const QByteArray frame = hardness_frame(50.0f, 3);
    // Queued from the reader's thread just before the close, as the reader does.
    LiveReader* reader = session.reader();
    std::thread([reader, head = frame.first(100)] { emit reader->received(head); }).join();
    session.receive_live(frame.first(100));
    QCOMPARE(session.live_buffer().bytes(), frame.first(100));

    session.close_link();
    QVERIFY(session.live_buffer().isEmpty());
    QCoreApplication::processEvents(); // the queued chunk is delivered now
    session.receive_live(frame);
    QVERIFY(session.live_buffer().isEmpty());
    QVERIFY(f.live.isEmpty());

    // The next link starts clean.
    QVERIFY(f.connect_now());
    session.receive_live(frame.sliced(100) + frame);
    QCOMPARE(f.live, (QStringList{"float 50.0/3"}));
}

// A handler runs nested event loops in which the link may close: the frames left are not
// handed out for a link that is gone.
void TestInstrumentSession::aHandlerClosingTheLinkEndsTheLoop()
{
    SessionFixture f(Attach::Usb);
    InstrumentSession& session = f.open();
    QVERIFY(f.connect_now());
    QObject::connect(&session, &InstrumentSession::live_event, &session, [&](const LiveEvent& event) {
        if (event.kind == LiveEvent::Kind::Invalid)
            session.close_link();
    });
    session.receive_live(coating_frame(1, 1) + with_bad_crc(coating_frame(2, 1)) + coating_frame(3, 1));
    QCOMPARE(f.live, (QStringList{"tenths 1/1", "invalid"}));
    QVERIFY(session.live_buffer().isEmpty());
}

void TestInstrumentSession::taskWhileBusyIsDropped()
{
    SessionFixture f(Attach::Nothing);
    InstrumentSession& session = f.open();
    QSemaphore release;
    QStringList calls;
    bool second_ran = false;
    session.run_task([&](const ProgressReporter&) { release.acquire(); }, [&] { calls << "first"; });
    QVERIFY(session.busy());
    session.run_task([&](const ProgressReporter&) { second_ran = true; }, [&] { calls << "second"; },
                     [&](const std::exception_ptr&) { calls << "second failed"; });
    // The poll does not start an attempt while a task runs either.
    session.poll();
    release.release();
    QTRY_VERIFY(!session.busy());
    QTest::qWait(50);
    QCOMPARE(calls, QStringList{"first"});
    QVERIFY(!second_ran);
    QCOMPARE(f.events, QStringList{"finished"});
}

void TestInstrumentSession::progressComesInOrderBeforeTheResult_data()
{
    QTest::addColumn<bool>("progress");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("reported") << true << false
                              << QStringList{"part a", "progress 0/3", "part b", "progress 2/3", "finished",
                                             "result 42"};
    QTest::newRow("not asked for") << false << false << QStringList{"part a", "part b", "finished", "result 42"};
    QTest::newRow("failing") << true << true
                             << QStringList{"part a", "progress 0/3", "part b", "progress 2/3", "finished", "error"};
}

void TestInstrumentSession::progressComesInOrderBeforeTheResult()
{
    QFETCH(bool, progress);
    QFETCH(bool, fails);
    QFETCH(QStringList, events);

    SessionFixture f(Attach::Nothing);
    InstrumentSession& session = f.open();
    session.run_task(
        [fails](const ProgressReporter& report, const PartReporter& part) {
            part("a");
            report(0, 3);
            part("b");
            report(2, 3);
            if (fails)
                throw InstrumentNotFound(); // not logged
            return 42;
        },
        [&](const int& value) {
            QVERIFY(!session.busy());
            QVERIFY(!session.task());
            f.events << QStringLiteral("result %1").arg(value);
        },
        [&](const std::exception_ptr&) { f.events << "error"; }, progress,
        [&](const QByteArray& part) { f.events << "part " + QString::fromLatin1(part); });
    QTRY_VERIFY(!session.busy());
    QCOMPARE(f.events, events);
}

void TestInstrumentSession::shuttingDownStopsAnAttempt()
{
    SessionFixture f(Attach::Usb);
    // The identity's answer would come late: the attempt is held inside its exchange.
    f.instrument.instrument->add_fault(RequestMatch::selector(5), ReplyFault::delay(600));
    InstrumentSession& session = f.open();
    session.poll();
    QTRY_VERIFY_WITH_TIMEOUT(session.busy() && f.instrument.instrument->open_handles() == 1, CONNECT_MS);

    session.shut_down();
    QVERIFY(session.policy().is_closing());
    QVERIFY(session.attempt_stop()->stopped());
    // Its link was closed under it: the attempt ends without a link and takes nothing on.
    QTRY_VERIFY_WITH_TIMEOUT(!session.busy(), CONNECT_MS);
    QCOMPARE(f.instrument.instrument->open_handles(), 0);
    QVERIFY(!session.transport());
    QVERIFY(f.ready.empty());
    // Nothing starts any more.
    session.poll();
    session.start();
    QVERIFY(!session.busy());
    QVERIFY(!session.poll_timer());
}

// The reader is still inside its poll when the wait gives up: it must neither be deleted
// while it runs (the session lets it go) nor be left behind once it ends.
void TestInstrumentSession::readerThatOutlastsTheWaitGoesWhenItEnds()
{
    SessionFixture f(Attach::Nothing);
    InstrumentSession& session = f.open();
    auto link = std::make_shared<SlowPollLink>();
    ConnectionResult result;
    result.transport = link;
    result.link_type = LinkKind::Serial;
    result.identity = Identity{1, COATING_METER, 130, {}, {}};
    result.model = DeviceModel{COATING_METER, Workflow::Coating, 100};
    session.connection_ready(result);
    const QPointer<LiveReader> reader = session.reader();
    QVERIFY(reader);
    QTRY_VERIFY(link->polling);

    session.close_link();
    QVERIFY(!session.reader());
    QVERIFY(!session.transport());
    QVERIFY(link->closed);
    QVERIFY(reader);
    QVERIFY(reader->isRunning());
    QVERIFY(reader->parent() != &session);
    // Ends after its poll and is deleted then, even with the session gone meanwhile.
    f.session.reset();
    QTRY_VERIFY_WITH_TIMEOUT(reader.isNull(), 10000);
}

QTEST_MAIN(TestInstrumentSession)
#include "tst_instrument_session.moc"
