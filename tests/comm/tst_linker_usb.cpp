/*
 * Tests LinkerUSB, the HID link that carries a byte stream inside fixed-size reports, against a
 * ScriptedHidBackend whose Script records writes, reads and closes and delivers reports on cue.
 * Each test builds reports with the helpers below: a report ID byte, a length byte, up to
 * REPORT_SIZE - 2 stream bytes, then fill. Script::queue makes reports already waiting, while
 * Script::reply delivers them only after the next write. Most tests follow one order: open the
 * link, script the input, run exchange, read or read_available, then check the returned bytes, the
 * link's pending buffer and what the script recorded.
 */
#include "comm/communication_error.h"
#include "comm/io_error.h"
#include "comm/linker_usb.h"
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

// IDENTITY_REPLY is 26 bytes and VERSION_REPLY 10. The exchanges ask for exactly those sizes, so a
// complete frame shorter than the size asked trips the short-reply rule.
const QByteArray IDENTITY_REQUEST = QByteArray::fromHex("AB2005001200946B");
const QByteArray IDENTITY_REPLY = QByteArray::fromHex("AB 20 05 00 12 00 A5 00 00 00 00 00 4E 61 BC 00 65 00 00 00 05 01 82 00 23 59");
const QByteArray VERSION_REPLY = QByteArray::fromHex("AB200C00020083004A46");
// Framed here, so it passes the frame check as a complete unsolicited frame that turns up between
// requests.
const QByteArray LIVE_FRAME = frame(QByteArray::fromHex("AB 44 00 00 00 00 05 00 64 00 00 00 00"));

// A 64-byte report carrying `stream`, the rest filled with `fill`.
QByteArray report(const QByteArray& stream, char fill = '\0')
{
    // Layout: REPORT_ID, then the stream length as one byte, then the stream, then fill up to
    // REPORT_SIZE. An 8-byte stream gives 1 + 1 + 8 bytes plus 54 fill bytes, 64 in all.
    QByteArray out;
    out.append(char(LinkerUSB::REPORT_ID));
    out.append(char(stream.size()));
    out.append(stream);
    out.append(QByteArray(LinkerUSB::REPORT_SIZE - out.size(), fill));
    return out;
}

// Cuts `stream` into consecutive reports of the given sizes. Bytes beyond the sum of `sizes` are
// not sent.
QList<QByteArray> reports(const QByteArray& stream, const QList<int>& sizes)
{
    QList<QByteArray> out;
    qsizetype at = 0;
    for (int size : sizes) {
        out.append(report(stream.mid(at, size)));
        at += size;
    }
    return out;
}

// Ceiling division by repeated steps: 266 bytes in 20-byte pieces gives 14 reports, and mid()
// leaves only 6 bytes for the last one.
QList<QByteArray> reports_of(const QByteArray& stream, int size)
{
    QList<int> sizes;
    for (qsizetype at = 0; at < stream.size(); at += size)
        sizes.append(size);
    return reports(stream, sizes);
}

// The reply to a 256-byte memory read: 266 bytes.
QByteArray memory_reply()
{
    // The 8 header bytes plus 256 data bytes make a 264-byte body. frame() brings this to the 266
    // bytes stated above.
    QByteArray body = QByteArray::fromHex("AB 41 00 00 00 80 00 01");
    for (int i = 0; i < 256; ++i)
        body.append(char((i * 37 + 11) & 0xFF));
    return frame(body);
}

// Members initialise in declaration order, so the backend exists before script copies its Script
// and before link takes the backend. The constructor opens the link, so every test starts
// connected.
struct UsbRig {
    std::shared_ptr<ScriptedHidBackend> backend = std::make_shared<ScriptedHidBackend>();
    std::shared_ptr<Script> script = backend->script;
    LinkerUSB link{backend};
    UsbRig() { link.open(); }
};

} // namespace

class TestLinkerUsb : public QObject {
    Q_OBJECT
private slots:
    void openUsesLastInterface();
    void openFailures_data();
    void openFailures();
    void present();
    void realBackendWithoutInstrument();
    void closeReleasesDevice();
    void identityRequestIsOneReport();
    void longWriteIsCutIntoChunks();
    void writeFailures_data();
    void writeFailures();
    void replies_data();
    void replies();
    void shortReplyFailsAtOnce();
    void frameInsideLargerReportIsNoShortReply_data();
    void frameInsideLargerReportIsNoShortReply();
    void readTimesOut();
    void drainDiscardsEarlierInput();
    void drainReadsAtMost32Reports();
    void staleReportInFlightAfterDrain_data();
    void staleReportInFlightAfterDrain();
    void bytesBeyondReplyStayUntilNextDrain();
    void readAvailable();
    void readAvailableOnClosedLinkFails();
    void drainKeepsLiveFramesForThePoll();
    void closeForgetsKeptLiveFrames();
    void facilityFailuresPassUnchanged();
    void exchangeGoesAheadOfWaitingPoll();
    void closingDuringExchangeAndPoll();
};

void TestLinkerUsb::openUsesLastInterface()
{
    auto backend = std::make_shared<ScriptedHidBackend>();
    backend->paths = {"/dev/hidraw3", "/dev/hidraw4"};
    LinkerUSB link(backend);
    QVERIFY(!link.connected());
    // Makes open() visibly clear input left from earlier use.
    link.pending = "stale";
    link.open();
    QVERIFY(link.connected());
    // Of the two enumerated paths, only the last is opened.
    QCOMPARE(backend->opened, QList<QByteArray>{"/dev/hidraw4"});
    QVERIFY(backend->script->blocking());
    QVERIFY(link.pending.isEmpty());
}

void TestLinkerUsb::openFailures_data()
{
    QTest::addColumn<bool>("noInterface");
    QTest::addColumn<bool>("enumerateFails");
    QTest::addColumn<bool>("openFails");
    QTest::addColumn<bool>("blockingFails");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("causeIsLinkError");
    QTest::addColumn<int>("closes");
    QTest::newRow("no interface") << true << false << false << false << "HID instrument not found" << true << 0;
    QTest::newRow("enumeration fails") << false << true << false << false << "scripted HID enumeration failed"
                                       << false << 0;
    QTest::newRow("open fails") << false << false << true << false << "scripted HID open failed" << false << 0;
    // Only here has the device already been opened when blocking mode is refused, so open must
    // close it once. In the other rows nothing was opened and nothing is closed.
    QTest::newRow("blocking mode refused") << false << false << false << true
                                           << "scripted HID device refused blocking mode" << false << 1;
}

void TestLinkerUsb::openFailures()
{
    QFETCH(bool, noInterface);
    QFETCH(bool, enumerateFails);
    QFETCH(bool, openFails);
    QFETCH(bool, blockingFails);
    QFETCH(QString, cause);
    QFETCH(bool, causeIsLinkError);
    QFETCH(int, closes);
    auto backend = std::make_shared<ScriptedHidBackend>();
    if (noInterface)
        backend->paths.clear();
    backend->enumerate_fails = enumerateFails;
    backend->open_fails = openFails;
    backend->blocking_fails = blockingFails;
    LinkerUSB link(backend);
    try {
        link.open();
        QFAIL("open should have failed");
    } catch (const CommunicationError& error) {
        // Every row gets the same outer error with the backend failure nested as its cause. Only
        // the missing interface is reported as a CommunicationError. Backend failures stay
        // IoError.
        QCOMPARE(QString(error.what()), QString("HID 2047:0301 open failed"));
        const std::exception_ptr lower = cause_of(error);
        QVERIFY(lower);
        QCOMPARE(text_of(lower), cause);
        bool link_error = false;
        try {
            std::rethrow_exception(lower);
        } catch (const CommunicationError&) {
            link_error = true;
        } catch (const IoError&) {
        }
        QCOMPARE(link_error, causeIsLinkError);
    }
    QVERIFY(!link.connected());
    QCOMPARE(backend->script->closes(), closes);
}

void TestLinkerUsb::present()
{
    ScriptedHidBackend backend;
    // present() only enumerates; the check below shows it never opens a device.
    QVERIFY(LinkerUSB::present(backend));
    backend.paths.clear();
    QVERIFY(!LinkerUSB::present(backend));
    backend.enumerate_fails = true;
    QVERIFY_FAILS_WITH(LinkerUSB::present(backend), IoError, "scripted HID enumeration failed");
    QVERIFY(backend.opened.isEmpty());
}

void TestLinkerUsb::realBackendWithoutInstrument()
{
    const std::shared_ptr<HidBackend> backend = make_hidapi_backend();
    // Runs against the real hidapi backend, so it can only check the not-found path when no
    // instrument is attached.
    if (LinkerUSB::present(*backend))
        QSKIP("an instrument is attached to this machine");
    LinkerUSB link(backend);
    try {
        link.open();
        QFAIL("open should have failed");
    } catch (const CommunicationError& error) {
        QCOMPARE(QString(error.what()), QString("HID 2047:0301 open failed"));
        QCOMPARE(text_of(cause_of(error)), QString("HID instrument not found"));
    }
    QVERIFY(!link.connected());
}

void TestLinkerUsb::closeReleasesDevice()
{
    UsbRig rig;
    rig.link.pending = "left over";
    rig.link.close();
    QVERIFY(!rig.link.connected());
    QVERIFY(rig.link.pending.isEmpty());
    QCOMPARE(rig.script->closes(), 1);
    // A second close must not close the device again.
    rig.link.close();
    QCOMPARE(rig.script->closes(), 1);
    rig.link.drain(); // no failure on a closed link
    // Every I/O call on a closed link fails with the same message, and none of them reach the
    // backend.
    QVERIFY_FAILS_WITH(rig.link.write(IDENTITY_REQUEST), CommunicationError, "device disconnected");
    QVERIFY_FAILS_WITH(rig.link.read(26, 100), CommunicationError, "device disconnected");
    QVERIFY_FAILS_WITH(rig.link.exchange(IDENTITY_REQUEST, 26, 100), CommunicationError, "device disconnected");
}

void TestLinkerUsb::identityRequestIsOneReport()
{
    UsbRig rig;
    rig.script->reply(arrivals({report(IDENTITY_REPLY)}));
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    // One report: report ID, length 8, the 8 request bytes, then 54 zero bytes.
    const QByteArray expected = QByteArray::fromHex("3F08AB2005001200946B") + QByteArray(54, '\0');
    QCOMPARE(rig.script->written(), QList<QByteArray>{expected});
}

void TestLinkerUsb::longWriteIsCutIntoChunks()
{
    UsbRig rig;
    QByteArray data;
    for (int i = 0; i < 70; ++i)
        data.append(char(i + 1));
    // 70 bytes are cut into 62 + 8. A report holds at most REPORT_SIZE - 2 = 62 stream bytes.
    rig.link.write(data);
    QCOMPARE(rig.script->written(), (QList<QByteArray>{report(data.first(62)), report(data.mid(62))}));
    // The second report's length byte covers only its 8 bytes, and zero fill follows.
    QCOMPARE(rig.script->written().at(1).mid(2, 9), data.mid(62) + QByteArray(1, '\0'));
}

void TestLinkerUsb::writeFailures_data()
{
    QTest::addColumn<int>("failingWrite");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("attempted");
    QTest::newRow("nothing written") << 0 << 0 << 1;
    QTest::newRow("error") << 0 << -1 << 1;
    QTest::newRow("second chunk fails") << 1 << -1 << 2;
}

void TestLinkerUsb::writeFailures()
{
    QFETCH(int, failingWrite);
    QFETCH(int, result);
    QFETCH(int, attempted);
    UsbRig rig;
    // Writes from index `failingWrite` on return `result`. A zero count fails the same as -1. The
    // 130 bytes would need 3 reports (62 + 62 + 6), but writing stops at the first failed report.
    rig.script->fail_writes_from(failingWrite, result);
    QVERIFY_FAILS_WITH(rig.link.write(QByteArray(130, '\x55')), CommunicationError, "HID write failed");
    QCOMPARE(rig.script->written().size(), attempted);
}

void TestLinkerUsb::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("incoming");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray block = memory_reply();
    QTest::newRow("26 bytes in one report, junk after") << QList<QByteArray>{report(IDENTITY_REPLY, '\xAB')}
                                                         << IDENTITY_REPLY;
    // 62 * 4 + 18 = 266, so the reply spans five reports and must be reassembled across them.
    QTest::newRow("266 bytes as 62/62/62/62/18") << reports(block, {62, 62, 62, 62, 18}) << block;
    QTest::newRow("266 bytes as 20-byte reports") << reports_of(block, 20) << block;
    QTest::newRow("266 bytes as single bytes") << reports_of(block, 1) << block;
    // Each malformed report is dropped whole, stream bytes included. Only the last, well-formed
    // report delivers the reply.
    QList<QByteArray> skipped = {
        QByteArray::fromHex("01") + report(IDENTITY_REPLY).mid(1),           // another report ID
        QByteArray::fromHex("3F3F") + IDENTITY_REPLY + QByteArray(36, '\0'), // length byte 63
        QByteArray::fromHex("3FFF") + IDENTITY_REPLY + QByteArray(36, '\0'), // length byte 255
        QByteArray::fromHex("3F1A") + IDENTITY_REPLY.first(20),              // length beyond the report
        QByteArray::fromHex("3F"),                                           // no length byte
        report({}),                                                          // no stream bytes
        report(IDENTITY_REPLY),
    };
    QTest::newRow("impossible reports skipped") << skipped << IDENTITY_REPLY;
    // The first report's bytes come before any start byte and are aligned away. The reply then
    // spans a 5-byte and a 21-byte report.
    QTest::newRow("noise before the reply") << QList<QByteArray>{report(QByteArray::fromHex("0011")),
                                                                 report(IDENTITY_REPLY.first(5)),
                                                                 report(IDENTITY_REPLY.mid(5))}
                                            << IDENTITY_REPLY;
}

void TestLinkerUsb::replies()
{
    QFETCH(QList<QByteArray>, incoming);
    QFETCH(QByteArray, reply);
    UsbRig rig;
    for (const QByteArray& one : incoming) {
        // Guards the scenario: if a single report's stream were a short reply by itself, the
        // exchange could fail early, so the row would not test reassembly.
        if (one.size() > 2 && std::uint8_t(one[0]) == LinkerUSB::REPORT_ID && std::uint8_t(one[1]) < 62)
            QVERIFY2(!Transport::_is_short_reply(one.mid(2, std::uint8_t(one[1])), reply.size()),
                     "a report of the script would be a short reply on its own");
    }
    rig.script->reply(arrivals(incoming));
    // The reply size comes from the row, 26 or 266, so the same request serves both replies.
    QCOMPARE(rig.link.exchange(memory_read(0x80000000LL, 256), reply.size(), 2000), reply);
}

void TestLinkerUsb::shortReplyFailsAtOnce()
{
    UsbRig rig;
    // A complete 10-byte frame where 26 bytes are wanted fails as a short reply without waiting
    // for more.
    rig.script->reply(arrivals({report(VERSION_REPLY)}));
    QElapsedTimer clock;
    clock.start();
    QVERIFY_FAILS_WITH(rig.link.exchange(IDENTITY_REQUEST, 26, 5000), CommunicationError,
                       "short instrument response");
    QVERIFY2(clock.elapsed() < 4000, "the short reply waited for the time-out");
}

void TestLinkerUsb::frameInsideLargerReportIsNoShortReply_data()
{
    QTest::addColumn<QList<QByteArray>>("incoming");
    QTest::addColumn<QByteArray>("expected");
    // 10 frame bytes + 16 more = 26, the size read asks for. The frame is not alone in its report,
    // so it is not taken as a short reply.
    const QByteArray rest = QByteArray(16, '\x01');
    QTest::newRow("noise then frame") << QList<QByteArray>{report(QByteArray::fromHex("0011") + VERSION_REPLY),
                                                           report(rest)}
                                      << VERSION_REPLY + rest;
    QTest::newRow("frame then bytes") << QList<QByteArray>{report(VERSION_REPLY + rest.first(3)),
                                                           report(rest.mid(3))}
                                      << VERSION_REPLY + rest;
}

void TestLinkerUsb::frameInsideLargerReportIsNoShortReply()
{
    QFETCH(QList<QByteArray>, incoming);
    QFETCH(QByteArray, expected);
    UsbRig rig;
    // Queued reports are already waiting; read is called directly, with no request written.
    rig.script->queue(arrivals(incoming));
    QCOMPARE(rig.link.read(26, 2000), expected);
}

void TestLinkerUsb::readTimesOut()
{
    UsbRig rig;
    QElapsedTimer clock;
    clock.start();
    QVERIFY_FAILS_WITH(rig.link.read(26, 1000), CommunicationError, "HID read timeout");
    const qint64 elapsed = clock.elapsed();
    // The 1000 ms deadline is honoured, with up to 2 s of slack for scheduling.
    QVERIFY2(elapsed >= 1000, qPrintable(QString("gave up after %1 ms").arg(elapsed)));
    QVERIFY2(elapsed < 3000, qPrintable(QString("gave up after %1 ms").arg(elapsed)));
    // The deadline is reached through many whole-report reads, each waiting at most 50 ms, so a
    // close can be noticed between them.
    for (const auto& [size, timeout] : rig.script->reads()) {
        QCOMPARE(size, LinkerUSB::REPORT_SIZE);
        QVERIFY(timeout > 0 && timeout <= 50);
    }
}

void TestLinkerUsb::drainDiscardsEarlierInput()
{
    UsbRig rig;
    // Partial input in pending and reports already queued all come before the request. Only the
    // report that follows the write may form the reply.
    rig.link.pending = IDENTITY_REPLY.first(12);
    rig.script->queue(arrivals({report(LIVE_FRAME), report(IDENTITY_REPLY.mid(3)), report(LIVE_FRAME)}));
    rig.script->reply(arrivals({report(IDENTITY_REPLY)}));
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
}

void TestLinkerUsb::drainReadsAtMost32Reports()
{
    UsbRig rig;
    rig.link.drain();
    // With nothing waiting, the drain stops after one empty read.
    QCOMPARE(rig.script->reads().size(), 1);

    QList<QByteArray> queued;
    for (int i = 0; i < 40; ++i)
        queued.append(report(QByteArray(1, char(i))));
    rig.script->queue(arrivals(queued));
    rig.link.drain();
    // Of the 40 waiting reports the drain takes 32, one read each, and stops there.
    QCOMPARE(rig.script->reads().size(), 1 + 32);
    // Only what has arrived is drained: no read waits.
    for (const auto& [size, timeout] : rig.script->reads())
        QCOMPARE(timeout, 0);
    // The first report the drain left behind carries the byte 32, so reports 0 to 31 were consumed
    // and the rest stayed queued.
    QCOMPARE(rig.link.read_available(50), QByteArray(1, char(32)));
}

void TestLinkerUsb::staleReportInFlightAfterDrain_data()
{
    QTest::addColumn<QByteArray>("stale");
    QTest::addColumn<QString>("failure"); // empty: the reply is found behind the stale bytes
    // 8 header bytes + 240 data bytes, framed to 250, so the first 62 bytes are only the head of a
    // longer frame.
    const QByteArray hardness = frame(QByteArray::fromHex("AB 44 00 00 00 00 F0 00") + QByteArray(240, '\x07'));
    QTest::newRow("live frame") << report(LIVE_FRAME) << "short instrument response";
    QTest::newRow("tail of an earlier reply") << report(IDENTITY_REPLY.mid(3)) << QString();
    QTest::newRow("head of a longer reply") << report(memory_reply().first(62)) << "CRC mismatch";
    QTest::newRow("first report of a hardness live frame") << report(hardness.first(62)) << "CRC mismatch";
}

// The drain takes only what has already arrived (it does not wait the 1 ms poll interval of the
// interrupt endpoint for one more report): a report still on its way is read by the exchange.
// It is never taken as the reply: the exchange fails as the short-reply rule, the alignment or
// the frame check say, or finds the reply behind it; the next exchange is not disturbed.
void TestLinkerUsb::staleReportInFlightAfterDrain()
{
    QFETCH(QByteArray, stale);
    QFETCH(QString, failure);
    UsbRig rig;
    // Arriving with the request, after the drain found nothing; the reply follows.
    rig.script->reply({arrive(stale), arrive(report(IDENTITY_REPLY), 3)});
    QString failed;
    try {
        QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    } catch (const std::exception& error) {
        failed = QString::fromUtf8(error.what());
    }
    QCOMPARE(failed, failure);
    // The first recorded read is the drain's zero-timeout read, which found nothing.
    QCOMPARE(rig.script->reads().first(), (QPair<int, int>{LinkerUSB::REPORT_SIZE, 0}));

    // The reply to the failed request comes late; the next exchange's drain discards it.
    QTest::qWait(20);
    rig.script->reply(arrivals({report(VERSION_REPLY)}));
    // dynamic_read(12, 2) is answered by the 10-byte VERSION_REPLY.
    QCOMPARE(rig.link.exchange(dynamic_read(12, 2), 10, 1000), VERSION_REPLY);
}

void TestLinkerUsb::bytesBeyondReplyStayUntilNextDrain()
{
    UsbRig rig;
    const QByteArray extra = QByteArray::fromHex("AB440102");
    // 26 reply bytes and 4 extra bytes arrive in one report; exchange returns only the 26 asked
    // for.
    rig.script->reply(arrivals({report(IDENTITY_REPLY + extra)}));
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    QCOMPARE(rig.link.pending, extra);
    QCOMPARE(rig.link.read_available(10), QByteArray()); // a live poll never sees them
    QCOMPARE(rig.link.pending, extra);
    rig.script->reply(arrivals({report(VERSION_REPLY)}));
    QCOMPARE(rig.link.exchange(dynamic_read(12, 2), 10, 1000), VERSION_REPLY);
    QVERIFY(rig.link.pending.isEmpty());
}

void TestLinkerUsb::readAvailable()
{
    UsbRig rig;
    rig.link.pending = "kept";
    QElapsedTimer clock;
    clock.start();
    // The default timeout waits at least 50 ms before returning empty. It takes nothing from
    // pending.
    QCOMPARE(rig.link.read_available(), QByteArray());
    QVERIFY(clock.elapsed() >= 50);
    QVERIFY(clock.elapsed() < 1000);

    // The malformed report is skipped. Each call returns the stream of one valid report.
    rig.script->queue(arrivals({QByteArray::fromHex("3F3F00"), report(LIVE_FRAME), report(VERSION_REPLY)}));
    QCOMPARE(rig.link.read_available(), LIVE_FRAME);
    QCOMPARE(rig.link.read_available(), VERSION_REPLY);
    QCOMPARE(rig.link.pending, QByteArray("kept"));
}

void TestLinkerUsb::readAvailableOnClosedLinkFails()
{
    UsbRig rig;
    rig.link.close();
    QVERIFY_FAILS_WITH(rig.link.read_available(), CommunicationError, "device disconnected");
}

void TestLinkerUsb::drainKeepsLiveFramesForThePoll()
{
    UsbRig rig;
    const QByteArray hardness = frame(QByteArray::fromHex("AB 44 00 00 00 00 F0 00") + QByteArray(240, '\x07'));
    // The tail of an earlier reply, then the first 4 bytes of LIVE_FRAME. The first live frame is
    // split between pending and the second queued report.
    rig.link.pending = VERSION_REPLY.mid(4) + LIVE_FRAME.first(4);
    // A stray report, the rest of the first frame, a frame in five reports, a spoiled frame.
    QByteArray spoiled = LIVE_FRAME;
    // Changing one byte makes this frame fail its frame check, so the drain does not keep it.
    spoiled[3] = '\x01';
    rig.script->queue(arrivals(QList<QByteArray>{QByteArray::fromHex("3F3F00"), report(LIVE_FRAME.mid(4))}
                               + reports_of(hardness, 62) + QList<QByteArray>{report(spoiled)}));
    // The reply comes 5 ms after the write. The wait lets the queued reports arrive before the
    // drain runs.
    rig.script->reply(arrivals({report(IDENTITY_REPLY)}, 5));
    QTest::qWait(5);
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    // Handed out once, by the next poll, and never by a read.
    QCOMPARE(rig.link.read_available(20), LIVE_FRAME + hardness);
    // A zero timeout returns empty: the kept frames were handed out only once and pending is
    // empty.
    QCOMPARE(rig.link.read_available(0), QByteArray());
    QVERIFY(rig.link.pending.isEmpty());
}

void TestLinkerUsb::closeForgetsKeptLiveFrames()
{
    UsbRig rig;
    rig.script->queue(arrivals({report(LIVE_FRAME)}));
    rig.script->reply(arrivals({report(IDENTITY_REPLY)}, 5));
    QTest::qWait(5);
    QCOMPARE(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IDENTITY_REPLY);
    rig.link.close();
    // Reopening starts with no kept frames, so the poll finds nothing although the drain kept one.
    rig.link.open();
    QCOMPARE(rig.link.read_available(20), QByteArray());
}

void TestLinkerUsb::facilityFailuresPassUnchanged()
{
    UsbRig rig;
    // 10 bytes of the reply arrive, then the device vanishes 5 ms later.
    rig.script->reply({arrive(report(IDENTITY_REPLY.first(10))), vanish(5)});
    // The backend's IoError reaches the caller as it was thrown, not wrapped in a
    // CommunicationError.
    QVERIFY_FAILS_WITH(rig.link.exchange(IDENTITY_REQUEST, 26, 1000), IoError, "scripted HID device vanished");
    QCOMPARE(rig.link.pending, IDENTITY_REPLY.first(10)); // kept after a failed read
    // A backend failure does not mark the link closed, so later calls reach the backend and fail
    // the same way.
    QVERIFY(rig.link.connected());
    QVERIFY_FAILS_WITH(rig.link.read_available(), IoError, "scripted HID device vanished");
    QVERIFY_FAILS_WITH(rig.link.drain(), IoError, "scripted HID device vanished");
}

void TestLinkerUsb::exchangeGoesAheadOfWaitingPoll()
{
    UsbRig rig;
    rig.script->reply(arrivals({report(IDENTITY_REPLY)}, 5));
    // The reply comes 5 ms after the write while a poll is waiting on the link. The helpers check
    // that the exchange runs ahead of the poll.
    check_exchange_went_ahead(exchange_during_poll(rig.link, *rig.script, IDENTITY_REQUEST, 26), IDENTITY_REPLY);
}

void TestLinkerUsb::closingDuringExchangeAndPoll()
{
    UsbRig rig;
    const CloseRace race = close_during_exchange_and_poll(rig.link, *rig.script, IDENTITY_REQUEST);
    // A negative close_ms means the race never got as far as writing the request.
    QVERIFY2(race.close_ms >= 0, "the request was never written");

    QVERIFY(race.worker_failure);
    QCOMPARE(text_of(race.worker_failure), QString("device disconnected"));
    QVERIFY2(race.worker_ms < 4000, "the exchange ran into its time-out instead of noticing the close");
    // The poll may have finished before the close, so a reader failure is optional; if one occurs
    // it must be the disconnect.
    if (race.reader_failure)
        QCOMPARE(text_of(race.reader_failure), QString("device disconnected"));
    QVERIFY2(race.close_ms < 1000, "close waited for the exchange");
    // The device must not be closed under a running read or write, nor used afterwards, and it
    // must be closed exactly once.
    QVERIFY(!rig.script->closed_while_in_use());
    QVERIFY(!rig.script->used_after_close());
    QCOMPARE(rig.script->closes(), 1);
}

QTEST_GUILESS_MAIN(TestLinkerUsb)
#include "tst_linker_usb.moc"
