/*
 * Exercises LinkerSerial over a scripted serial backend that records each port call (names opened,
 * bytes written and their time-outs, reads with size and time-out, discards, closes) and plays
 * scripted input, queued before a request or replied after it. The tests cover open and close
 * bookkeeping, writes, and how exchange() drains earlier input, writes the request and rebuilds
 * the reply from noisy or split pieces. They also cover read time-outs, which the link serves in
 * short port reads against a deadline, and read_available(), the poll, which hands out live frames
 * the drain kept aside. Several tests seed or inspect the link's `pending` buffer directly. Two
 * tests run races through shared helpers: an exchange against a waiting poll, and a close during
 * an exchange and poll.
 */
#include "comm/communication_error.h"
#include "comm/io_error.h"
#include "comm/linker_serial.h"
#include "protocol/frame.h"
#include "close_race.h"
#include "failure_checks.h"
#include "scripted_backends.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <thread>

using namespace orvalis;
using namespace orvalis::test;

namespace {

const QByteArray IDENTITY_REQUEST = QByteArray::fromHex("AB2005001200946B");
const QByteArray IDENTITY_REPLY =
    QByteArray::fromHex("AB 20 05 00 12 00 A5 00 00 00 00 00 4E 61 BC 00 65 00 00 00 05 01 82 00 23 59");
// The identity reply is 26 bytes and the version reply 10, the sizes the exchanges below ask for.
const QByteArray VERSION_REPLY = QByteArray::fromHex("AB200C00020083004A46");
const QByteArray LIVE_FRAME = frame(QByteArray::fromHex("AB 44 00 00 00 00 05 00 64 00 00 00 00"));
const QByteArray OTHER_LIVE_FRAME = frame(QByteArray::fromHex("AB 44 00 00 00 00 05 00 C8 00 00 00 01"));
// The hardness frame wraps 240 filler bytes after its first 8, so the drain must keep a long frame
// as well as short ones.
const QByteArray HARDNESS_LIVE_FRAME =
    frame(QByteArray::fromHex("AB 44 00 00 00 00 F0 00") + QByteArray(240, '\x07'));

QByteArray spoiled(QByteArray bytes)
{
    // Inverts every bit of the last byte, so the length stays the same but the bytes no longer
    // match what frame() produced; the input must not be empty.
    bytes[bytes.size() - 1] = char(~std::uint8_t(bytes.back()));
    return bytes;
}

QList<QByteArray> pieces_of(const QByteArray& stream, int size)
{
    // Cuts the stream into consecutive chunks of `size` bytes, the last one shorter when needed:
    // 26 bytes in 7-byte pieces give 7, 7, 7 and 5. size must be above zero.
    QList<QByteArray> out;
    for (qsizetype at = 0; at < stream.size(); at += size)
        out.append(stream.mid(at, size));
    return out;
}

// The read time-outs the link asked the port for, in order.
QList<int> read_timeouts(const Script& script)
{
    QList<int> out;
    for (const auto& [size, timeout] : script.reads())
        out.append(timeout);
    return out;
}

// A link already opened on "COM3"; the script pointer stays with the test so it can feed and
// inspect the port. backend is declared first because script and link are both initialised from
// it.
struct SerialRig {
    std::shared_ptr<ScriptedSerialBackend> backend = std::make_shared<ScriptedSerialBackend>();
    std::shared_ptr<Script> script = backend->script;
    LinkerSerial link{backend};
    SerialRig() { link.open("COM3"); }
};

} // namespace

class TestLinkerSerial : public QObject {
    Q_OBJECT
private slots:
    void portsInPlatformOrder();
    void open();
    void openFailureNamesThePort_data();
    void openFailureNamesThePort();
    void closeReleasesPort();
    void write();
    void writeFailures();
    void replies_data();
    void replies();
    void identityInSingleBytes();
    void shortReplyFailsAtOnce();
    void readTimesOut();
    void deadlineTestedBeforeEachPortRead_data();
    void deadlineTestedBeforeEachPortRead();
    void drainDiscardsEarlierInput();
    void bytesAfterReplyAreDiscardedByNextDrain();
    void drainKeepsLiveFramesForThePoll_data();
    void drainKeepsLiveFramesForThePoll();
    void readAvailable_data();
    void readAvailable();
    void readAvailableRestoresReadTimeout_data();
    void readAvailableRestoresReadTimeout();
    void vanishedPortPassesUnchanged();
    void exchangeGoesAheadOfWaitingPoll();
    void closingDuringExchangeAndPoll();
};

void TestLinkerSerial::portsInPlatformOrder()
{
    ScriptedSerialBackend backend;
    // The expected list keeps the backend's order: sorted by name it would read COM1, COM10, COM4,
    // so this proves the link does not sort.
    backend.names = {"COM4", "COM1", "COM10"};
    QCOMPARE(LinkerSerial::ports(backend), QStringList({"COM4", "COM1", "COM10"}));
}

void TestLinkerSerial::open()
{
    auto backend = std::make_shared<ScriptedSerialBackend>();
    LinkerSerial link(backend);
    QVERIFY(!link.connected());
    link.pending = "stale";
    // open() clears the seeded leftover bytes in pending, and the backend sees the name exactly
    // once.
    link.open("COM3");
    QVERIFY(link.connected());
    QVERIFY(link.pending.isEmpty());
    QCOMPARE(backend->opened, QStringList{"COM3"});
}

void TestLinkerSerial::openFailureNamesThePort_data()
{
    QTest::addColumn<bool>("realBackend");
    QTest::addColumn<QString>("name");
    QTest::newRow("scripted COM7") << false << "COM7";
    QTest::newRow("real, missing device") << true << "/dev/orvalis-no-such-port";
}

void TestLinkerSerial::openFailureNamesThePort()
{
    QFETCH(bool, realBackend);
    QFETCH(QString, name);
    // The real backend is given a path that cannot exist, so its error text comes from the
    // platform and the test only requires that it mention the name.
    std::shared_ptr<SerialBackend> backend = realBackend ? make_libserialport_backend()
                                                         : std::make_shared<ScriptedSerialBackend>();
    LinkerSerial link(backend);
    try {
        link.open(name);
        QFAIL("open should have failed");
    } catch (const CommunicationError& error) {
        // The link's own error names the port, while the IoError attached as its cause keeps the
        // backend's text.
        QCOMPARE(QString(error.what()), "serial " + name + " open failed");
        const std::exception_ptr lower = cause_of(error);
        QVERIFY(lower);
        try {
            std::rethrow_exception(lower);
        } catch (const IoError& io) {
            QVERIFY2(QString(io.what()).contains(name), io.what());
        }
    }
    QVERIFY(!link.connected());
}

void TestLinkerSerial::closeReleasesPort()
{
    SerialRig rig;
    rig.link.pending = "left over";
    rig.link.close();
    QVERIFY(!rig.link.connected());
    QVERIFY(rig.link.pending.isEmpty());
    QCOMPARE(rig.script->closes(), 1);
    // A second close() must not reach the port again; afterwards drain() does nothing, write and
    // read fail with different texts, and a poll returns empty rather than failing.
    rig.link.close();
    QCOMPARE(rig.script->closes(), 1);
    rig.link.drain(); // no failure on a closed link
    QCOMPARE(rig.script->discards(), 0);
    QVERIFY_FAILS_WITH(rig.link.write(IDENTITY_REQUEST), CommunicationError, "serial write failed");
    QVERIFY_FAILS_WITH(rig.link.read(26, 100), CommunicationError, "serial disconnected");
    QCOMPARE(rig.link.read_available(), QByteArray());
}

void TestLinkerSerial::write()
{
    SerialRig rig;
    rig.link.write(IDENTITY_REQUEST);
    QCOMPARE(rig.script->written(), QList<QByteArray>{IDENTITY_REQUEST});
    // The write uses its own 1000 ms port time-out, apart from any exchange time-out.
    QCOMPARE(rig.script->write_timeouts(), QList<int>{1000});
}

void TestLinkerSerial::writeFailures()
{
    SerialRig rig;
    rig.script->fail_writes_from(0, 5);
    QVERIFY_FAILS_WITH(rig.link.write(IDENTITY_REQUEST), CommunicationError, "serial write failed");
    QVERIFY_FAILS_WITH(rig.link.exchange(IDENTITY_REQUEST, 26, 100), CommunicationError, "serial write failed");
}

void TestLinkerSerial::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("incoming");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("whole") << QList<QByteArray>{IDENTITY_REPLY} << IDENTITY_REPLY;
    QTest::newRow("noise without start byte first") << QList<QByteArray>{QByteArray::fromHex("001122"), IDENTITY_REPLY}
                                                    << IDENTITY_REPLY;
    QTest::newRow("noise in the reply's first piece") << QList<QByteArray>{QByteArray::fromHex("0011")
                                                                               + IDENTITY_REPLY.first(7),
                                                                           IDENTITY_REPLY.mid(7)}
                                                      << IDENTITY_REPLY;
    QTest::newRow("7-byte pieces") << pieces_of(IDENTITY_REPLY, 7) << IDENTITY_REPLY;
    QTest::newRow("noise then single bytes") << QList<QByteArray>{QByteArray(40, '\x55')} + pieces_of(IDENTITY_REPLY, 1)
                                             << IDENTITY_REPLY;
}

void TestLinkerSerial::replies()
{
    QFETCH(QList<QByteArray>, incoming);
    QFETCH(QByteArray, reply);
    SerialRig rig;
    // Each row feeds its pieces as the reply; noise before or inside the first piece is skipped,
    // and pending ends empty, so neither noise nor reply bytes are left for later calls.
    rig.script->reply(arrivals(incoming, 2));
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, reply.size(), 2000), reply);
    QVERIFY(rig.link.pending.isEmpty());
}

void TestLinkerSerial::identityInSingleBytes()
{
    SerialRig rig;
    rig.script->reply(arrivals(pieces_of(IDENTITY_REPLY, 1), 10));
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
}

void TestLinkerSerial::shortReplyFailsAtOnce()
{
    SerialRig rig;
    // A 10-byte version reply comes when 26 bytes are asked; the link sees it as a complete,
    // shorter reply and fails at once instead of waiting out the 5000 ms. The leading 00 is
    // dropped, so pending holds exactly the version reply.
    rig.script->reply(arrivals({QByteArray::fromHex("00"), VERSION_REPLY.first(4), VERSION_REPLY.mid(4)}, 5));
    QElapsedTimer clock;
    clock.start();
    QVERIFY_FAILS_WITH(rig.link.exchange(IDENTITY_REQUEST, 26, 5000), CommunicationError,
                       "short instrument response");
    QVERIFY2(clock.elapsed() < 4000, "the short reply waited for the time-out");
    QCOMPARE(rig.link.pending, VERSION_REPLY);
}

void TestLinkerSerial::readTimesOut()
{
    SerialRig rig;
    QElapsedTimer clock;
    clock.start();
    // Nothing arrives, so read() spends its full 1000 ms in repeated 50 ms port reads, each asking
    // for all 26 bytes. The 3000 ms bound catches a read that runs far past its deadline.
    QVERIFY_FAILS_WITH(rig.link.read(26, 1000), CommunicationError, "serial read timeout");
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 1000, qPrintable(QString("gave up after %1 ms").arg(elapsed)));
    QVERIFY2(elapsed < 3000, qPrintable(QString("gave up after %1 ms").arg(elapsed)));
    const QList<int> timeouts = read_timeouts(*rig.script);
    QVERIFY(!timeouts.isEmpty());
    QVERIFY(std::all_of(timeouts.begin(), timeouts.end(), [](int t) { return t == 50; }));
    for (const auto& [size, timeout] : rig.script->reads())
        QCOMPARE(size, 26);
}

void TestLinkerSerial::deadlineTestedBeforeEachPortRead_data()
{
    QTest::addColumn<int>("arrivalMs");
    QTest::addColumn<bool>("delivered");
    // With a 25 ms deadline the first port read (50 ms) starts before it and ends after it.
    QTest::newRow("reply completed during the last port read") << 45 << true;
    QTest::newRow("reply after the last port read") << 90 << false;
}

void TestLinkerSerial::deadlineTestedBeforeEachPortRead()
{
    QFETCH(int, arrivalMs);
    QFETCH(bool, delivered);
    SerialRig rig;
    // The first 20 bytes arrive at once and the last 6 after arrivalMs. At 45 they land inside the
    // first 50 ms port read, which began before the 25 ms deadline, so they still count. At 90 the
    // deadline has passed when the next port read would start, so read() fails.
    rig.script->queue({arrive(IDENTITY_REPLY.first(20)), arrive(IDENTITY_REPLY.mid(20), arrivalMs)});
    if (delivered)
        QCOMPARE(rig.link.read(26, 25), IDENTITY_REPLY);
    else
        QVERIFY_FAILS_WITH(rig.link.read(26, 25), CommunicationError, "serial read timeout");
}

void TestLinkerSerial::drainDiscardsEarlierInput()
{
    SerialRig rig;
    rig.link.pending = IDENTITY_REPLY.first(12);
    // The 12 bytes already pending, the queued frame and the partial reply all come before the
    // request; one discard clears them, so only the fresh reply comes back. The short wait lets
    // the queued input land before exchange() drains.
    rig.script->queue(arrivals({LIVE_FRAME, IDENTITY_REPLY.mid(3)}));
    rig.script->reply(arrivals({IDENTITY_REPLY}, 5));
    QTest::qWait(5);
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    QCOMPARE(rig.script->discards(), 1);
}

void TestLinkerSerial::bytesAfterReplyAreDiscardedByNextDrain()
{
    SerialRig rig;
    // The 4 bytes after the reply are not part of what is returned; the next exchange's drain
    // removes them, so the version reply comes back whole and pending ends empty.
    rig.script->reply(arrivals({IDENTITY_REPLY + QByteArray::fromHex("AB440102")}));
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    rig.script->reply(arrivals({VERSION_REPLY}, 5));
    QCOMPARE(rig.link.exchange(dynamic_read(12, 2), 10, 1000), VERSION_REPLY);
    QVERIFY(rig.link.pending.isEmpty());
}

void TestLinkerSerial::drainKeepsLiveFramesForThePoll_data()
{
    QTest::addColumn<QByteArray>("left");  // in `pending` after an earlier reply
    QTest::addColumn<QByteArray>("input"); // arrived before the request
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("frame among noise") << QByteArray() << QByteArray::fromHex("01AB02") + LIVE_FRAME + "\x03"
                                       << LIVE_FRAME;
    // The tail of a reply ahead of a frame is dropped while the frame is kept, and kept frames
    // come out with those from pending first.
    QTest::newRow("frames left and arrived") << VERSION_REPLY.mid(4) + LIVE_FRAME << OTHER_LIVE_FRAME
                                             << LIVE_FRAME + OTHER_LIVE_FRAME;
    // The first 9 bytes of the frame are pending and the rest arrive, so the drain must scan
    // pending and new input as one stream to rebuild it.
    QTest::newRow("frame split between the two") << LIVE_FRAME.first(9) << LIVE_FRAME.mid(9) << LIVE_FRAME;
    QTest::newRow("hardness frame") << QByteArray() << HARDNESS_LIVE_FRAME << HARDNESS_LIVE_FRAME;
    QTest::newRow("failed check") << QByteArray() << spoiled(LIVE_FRAME) + OTHER_LIVE_FRAME << OTHER_LIVE_FRAME;
    QTest::newRow("incomplete frame") << QByteArray() << LIVE_FRAME + OTHER_LIVE_FRAME.first(14) << LIVE_FRAME;
    QTest::newRow("a reply is no live frame") << QByteArray() << VERSION_REPLY << QByteArray();
}

void TestLinkerSerial::drainKeepsLiveFramesForThePoll()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, kept);
    SerialRig rig;
    rig.link.pending = left;
    rig.script->queue(arrivals({input}));
    rig.script->reply(arrivals({IDENTITY_REPLY}, 5));
    QTest::qWait(5);
    // After the drain, only complete live frames are kept; noise, a frame with a spoiled byte, a
    // cut-off frame and a reply are all dropped. The second poll, which waits 0 ms, returns
    // nothing because the first one already took them.
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    QCOMPARE(rig.script->discards(), 1);
    // Handed out once, by the next poll, and never by a read.
    QCOMPARE(rig.link.read_available(20), kept);
    QCOMPARE(rig.link.read_available(0), QByteArray());
    QVERIFY(rig.link.pending.isEmpty());
}

void TestLinkerSerial::readAvailable_data()
{
    QTest::addColumn<QList<QByteArray>>("queued");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("nothing") << QList<QByteArray>{} << QByteArray();
    QTest::newRow("one frame") << QList<QByteArray>{LIVE_FRAME} << LIVE_FRAME;
    QTest::newRow("part of a frame") << QList<QByteArray>{LIVE_FRAME.first(6)} << LIVE_FRAME.first(6);
    QTest::newRow("two frames and a part") << QList<QByteArray>{LIVE_FRAME, LIVE_FRAME, LIVE_FRAME.first(3)}
                                           << LIVE_FRAME + LIVE_FRAME + LIVE_FRAME.first(3);
}

void TestLinkerSerial::readAvailable()
{
    QFETCH(QList<QByteArray>, queued);
    QFETCH(QByteArray, expected);
    SerialRig rig;
    // The seeded pending must survive: the poll returns raw port bytes, partial frames included,
    // and leaves pending alone.
    rig.link.pending = "kept";
    rig.script->queue(arrivals(queued));
    QTest::qWait(5);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.link.read_available(120), expected);
    // The poll waits in port reads of its time-out at most, and all of it when nothing comes.
    const QList<int> timeouts = read_timeouts(*rig.script);
    QVERIFY(!timeouts.isEmpty());
    QVERIFY(std::all_of(timeouts.begin(), timeouts.end(), [](int t) { return t >= 0 && t <= 120; }));
    if (expected.isEmpty())
        QVERIFY(clock.elapsed() >= 115);
    QCOMPARE(rig.link.pending, QByteArray("kept"));
}

void TestLinkerSerial::readAvailableRestoresReadTimeout_data()
{
    QTest::addColumn<QList<Arrival>>("queued");
    QTest::addColumn<bool>("fails");
    QTest::newRow("bytes") << QList<Arrival>{arrive(LIVE_FRAME)} << false;
    QTest::newRow("nothing") << QList<Arrival>{} << false;
    QTest::newRow("port vanishes") << QList<Arrival>{vanish(5)} << true;
}

void TestLinkerSerial::readAvailableRestoresReadTimeout()
{
    QFETCH(QList<Arrival>, queued);
    QFETCH(bool, fails);
    SerialRig rig;
    rig.script->queue(queued);
    bool failed = false;
    try {
        rig.link.read_available(120);
    } catch (const IoError&) {
        failed = true;
    }
    // Whatever the poll ended with (bytes, nothing, or a vanished port that throws IoError), the
    // next read() must again use the 50 ms port time-out, so the poll's time-out does not carry
    // over into later reads.
    QCOMPARE(failed, fails);
    const qsizetype before = rig.script->reads().size();
    try {
        rig.link.read(26, 10);
    } catch (const std::runtime_error&) {
    }
    const QList<int> timeouts = read_timeouts(*rig.script);
    QVERIFY(timeouts.size() > before);
    QCOMPARE(timeouts.at(before), 50);
}

void TestLinkerSerial::vanishedPortPassesUnchanged()
{
    SerialRig rig;
    // Gone after the first port read has handed over the beginning of the reply.
    rig.script->reply({arrive(IDENTITY_REPLY.first(10)), vanish(70)});
    // The backend's IoError reaches the caller with its own type and text rather than as a
    // CommunicationError.
    QVERIFY_FAILS_WITH(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IoError, "scripted serial port vanished");
    QCOMPARE(rig.link.pending, IDENTITY_REPLY.first(10)); // kept after a failed read
    // A vanished port does not mark the link closed; the next poll goes to the port again and
    // fails the same way.
    QVERIFY(rig.link.connected());
    QVERIFY_FAILS_WITH(rig.link.read_available(), IoError, "scripted serial port vanished");
}

void TestLinkerSerial::exchangeGoesAheadOfWaitingPoll()
{
    SerialRig rig;
    rig.script->reply(arrivals({IDENTITY_REPLY}, 5));
    // The reply scripted here is what the exchange must return when it is served ahead of the
    // waiting poll; exchange_during_poll and check_exchange_went_ahead drive and judge the race.
    check_exchange_went_ahead(exchange_during_poll(rig.link, *rig.script, IDENTITY_REQUEST, 26), IDENTITY_REPLY);
}

void TestLinkerSerial::closingDuringExchangeAndPoll()
{
    SerialRig rig;
    const CloseRace race = close_during_exchange_and_poll(rig.link, *rig.script, IDENTITY_REQUEST);
    // A negative close_ms means the race never reached the written request, so the checks below
    // would not test a close during an exchange.
    QVERIFY2(race.close_ms >= 0, "the request was never written");

    QVERIFY(race.worker_failure);
    QCOMPARE(text_of(race.worker_failure), QString("serial disconnected"));
    QVERIFY2(race.worker_ms < 4000, "the exchange ran into its time-out instead of noticing the close");
    QVERIFY(!race.reader_failure); // a closed serial link answers a poll with nothing
    // close() must return well before the exchange would end, and the port is closed exactly once,
    // neither while the exchange still used it nor used again after.
    QVERIFY2(race.close_ms < 1000, "close waited for the exchange");
    QVERIFY(!rig.script->closed_while_in_use());
    QVERIFY(!rig.script->used_after_close());
    QCOMPARE(rig.script->closes(), 1);
}

QTEST_GUILESS_MAIN(TestLinkerSerial)
#include "tst_linker_serial.moc"
