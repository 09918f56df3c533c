/*
 * Exercises a simulated instrument through the fake serial and HID backends, the way the real
 * transport layer would talk to a device. Each test builds a rig that owns one shared
 * `VirtualInstrument`, a backend wired to it and an opened handle, then writes request frames and
 * checks the exact reply bytes. The tests cover identity, memory and live-frame encodings, HID
 * report splitting, wire-rate pacing, read timeouts, injected reply faults, unplug and replug, and
 * pushes from another thread. Data-driven slots pair a `_data` table of rows with a body that runs
 * once per row.
 */
#include "comm/io_error.h"
#include "protocol/frame.h"
#include "sim/fake_hid_backend.h"
#include "sim/fake_serial_backend.h"
#include "sim/virtual_instrument.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>

using namespace orvalis;

using Push = std::function<void(VirtualInstrument&)>;
// Both types travel through QTest data columns, so they must be registered as metatypes before
// `QFETCH` can read them back.
Q_DECLARE_METATYPE(Push)
Q_DECLARE_METATYPE(orvalis::ReplyFault)

namespace {

QByteArray hex(const char* text)
{
    // `fromHex` skips characters that are not hex digits, so the expected byte tables can be
    // grouped with spaces for reading without changing their value.
    return QByteArray::fromHex(text);
}

// The fields initialise in declaration order: the backend needs the instrument and the port needs
// the backend, so reordering them would use an unconstructed member.
struct SerialRig {
    std::shared_ptr<VirtualInstrument> instrument = std::make_shared<VirtualInstrument>();
    FakeSerialBackend backend{instrument};
    std::unique_ptr<SerialPort> port = backend.open(QStringLiteral("ttyUSB0"));

    QByteArray ask(const QByteArray& request, int size, int timeout_ms = 500)
    {
        port->write(request, 1000);
        // Returns whatever arrived before the timeout, which may be short or empty; callers
        // compare the size or content to detect a missing reply.
        return port->read(size, timeout_ms);
    }
};

struct HidRig {
    std::shared_ptr<VirtualInstrument> instrument = std::make_shared<VirtualInstrument>();
    FakeHidBackend backend{instrument};
    std::unique_ptr<HidDevice> device = backend.open(backend.instrument_path());

    // Wraps a request in one 64-byte output report: the first byte is the report id, the second is
    // the payload length, and the payload is zero-padded up to 64. It returns the device's write
    // result, which the tests expect to be 64 on success and -1 on a closed or unplugged device.
    int send(const QByteArray& request)
    {
        QByteArray report;
        report.append(char(0x3F));
        report.append(char(request.size()));
        report.append(request);
        return device->write(report.leftJustified(64, '\0'));
    }
    // Every report until none comes for `quiet_ms`.
    QList<QByteArray> reports(int quiet_ms = 100)
    {
        QList<QByteArray> out;
        // An empty read means the timeout passed with nothing queued, which ends the loop, so a
        // slow reply split by a pause longer than `quiet_ms` would be cut short.
        for (QByteArray r = device->read(64, quiet_ms); !r.isEmpty(); r = device->read(64, quiet_ms))
            out.append(r);
        return out;
    }
    // Rebuilds the reply byte stream by taking, from each report, the byte count given in its
    // second byte, starting after the two header bytes. The cast to an unsigned byte keeps lengths
    // above 127 from turning negative through the signed `char`.
    static QByteArray stream(const QList<QByteArray>& reports)
    {
        QByteArray out;
        for (const QByteArray& r : reports)
            out.append(r.sliced(2, std::uint8_t(r[1])));
        return out;
    }
};

// Wall-clock duration of `work`, used for the lower and upper bounds in the pacing and timeout
// tests.
qint64 elapsed_ms(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.elapsed();
}

} // namespace

// Slots ending in `_data` fill a table; QTest then runs the slot of the same name without the
// suffix once per row.
class TestVirtualInstrument : public QObject {
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void unitReplyCarriesSixtyNumbers();
    void legacyInstrumentAnswersOnlyTheOldWay();
    void memoryLayouts_data();
    void memoryLayouts();
    void liveFrames_data();
    void liveFrames();
    void requestsAreRecognisedInNoiseAndGarbledOnesIgnored();

    void hidReportLayout_data();
    void hidReportLayout();
    void hidStrayReportsAndPaddingComeAsConfigured();
    void hidMalformedOutputReportIsIgnored();
    void hidEnumerationFollowsTheCable();

    void pacingFollowsTheWireRate();
    void serialDiscardKeepsBytesStillOnTheWire();
    void readsHonourTheirTimeout();

    void faults_data();
    void faults();
    void faultWithACountWearsOff();
    void unplugMidReplySerial();
    void unplugMidReplyHid();
    void serialPortsListedAbsentSilentAndExclusive();
    void closedHandlesFail();
    void liveFramesFromAnotherThreadArriveWhole();
};

void TestVirtualInstrument::replies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("identity") << dynamic_read(5, 18) << 130
                              << hex("AB2005001200A50000000000 4E61BC00 65000000 0501 8200 2359");
    QTest::newRow("version") << dynamic_read(12, 2) << 131 << hex("AB200C0002008300 4A46");
    QTest::newRow("counts") << dynamic_read(15, 8) << 130 << hex("AB200F000800 03000000 78000000 B341");
    QTest::newRow("production information")
        << memory_read(0, 20) << 130
        << hex("AB41000000001400 000000000000 4E61BC00 65000000 00000000 62CE E933");
    QTest::newRow("named block")
        << memory_read(0x10000, 36) << 130
        << hex("AB41000001002400 47310000000000000000000000000000 00000000 02000000 0000000000000000"
               "0000 0000 85F1");
    QTest::newRow("records") << memory_read(0x80000000LL, 12) << 130
                             << frame(hex("AB41 00000080 0C00 012C01000001 01E7FFFFFF02"));
}

void TestVirtualInstrument::replies()
{
    QFETCH(QByteArray, request);
    QFETCH(int, firmware);
    QFETCH(QByteArray, expected);
    // Every row shares this setup: an identity with the row's firmware, one group of two values
    // and a count override. A reply that does not depend on some of these still has to match its
    // expected bytes.
    SerialRig rig;
    SimIdentity id;
    id.firmware = std::uint16_t(firmware);
    rig.instrument->set_identity(id);
    rig.instrument->add_group_raw("G1", {{300, 1}, {-25, 2}});
    rig.instrument->edit([](InstrumentModel& m) { m.counts_override = std::pair{3u, 120u}; });
    // Hex text with spaces is compared rather than the raw arrays, so a failure shows which byte
    // group differs.
    QCOMPARE(rig.ask(request, int(expected.size())).toHex(' '), expected.toHex(' '));
}

void TestVirtualInstrument::unitReplyCarriesSixtyNumbers()
{
    SerialRig rig;
    QList<std::uint16_t> units;
    for (int i = 0; i < 60; ++i)
        units.append(std::uint16_t(i * 1000 + 7));
    rig.instrument->set_units(units);
    // The reply is 128 bytes: a 6-byte header, 60 numbers of 2 bytes each (120 bytes) and a 2-byte
    // CRC over the first 126 bytes.
    const QByteArray reply = rig.ask(dynamic_read(97, 120), 128);
    QCOMPARE(reply.size(), 128);
    QCOMPARE(reply.first(6), hex("AB2061007800"));
    for (int i = 0; i < 60; ++i)
        QCOMPARE(le16(reply, 6 + 2 * i), units[i]);
    QCOMPARE(crc16(reply.constData(), 126), le16(reply, 126));
}

void TestVirtualInstrument::legacyInstrumentAnswersOnlyTheOldWay()
{
    SerialRig rig;
    SimIdentity id;
    id.legacy = true;
    id.firmware = 131;
    rig.instrument->set_identity(id);
    // With `legacy` set, the identity request gets no reply within 200 ms. The memory and version
    // requests still answer.
    QVERIFY(rig.ask(dynamic_read(5, 18), 26, 200).isEmpty());
    QCOMPARE(rig.ask(memory_read(0, 20), 30).mid(14, 8), hex("4E61BC00 65000000"));
    QCOMPARE(rig.ask(dynamic_read(12, 2), 10), hex("AB200C0002008300 4A46"));
    // All three requests are logged, including the one that got no reply.
    QCOMPARE(rig.instrument->requests().size(), 3);
}

void TestVirtualInstrument::memoryLayouts_data()
{
    QTest::addColumn<Push>("setup");
    QTest::addColumn<qint64>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    const Push hardness = [](VirtualInstrument& vi) {
        vi.set_workflow(SimWorkflow::Hardness);
        vi.add_sample_raw("S1", 7, {{50.0f, 7}});
        vi.add_sample_raw("0123456789ABCDEFXYZ", 9, {{1.0f, 9}, {-2.5f, 9}});
    };
    // Each row runs `setup` on a fresh instrument and reads `count` bytes at `address`. The block
    // at 0x10000 holds one 36-byte entry per sample, so the row at 0x10000 + 36 reads the second
    // sample.
    QTest::newRow("sample block, scale at 32") << hardness << qint64(0x10000) << 36
                                               << hex("5331000000000000000000000000000000000000 01000000"
                                                      "0000000000000000 0700 0000");
    QTest::newRow("16-byte name without NUL, cut")
        << hardness << qint64(0x10000 + 36) << 24
        << (QByteArray("0123456789ABCDEF") + hex("00000000 02000000"));
    QTest::newRow("hardness records") << hardness << qint64(0x80000000LL) << 24
                                      << hex("0100 00004842 0700  0200 0000803F 0900  0200 000020C0 0900");
    const Push coating = [](VirtualInstrument& vi) {
        vi.add_group(QString::fromUtf8("组1"), {{1, 1}});
        vi.add_group_raw("B", {{2, 2}, {3, 1}});
        vi.edit([](InstrumentModel& m) { m.records.append(SimRecord{0, {-1, 9}, {}}); });
    };
    QTest::newRow("GBK name and derived count") << coating << qint64(0x10000) << 24
                                                << hex("D7E93100000000000000000000000000 00000000 01000000");
    // The records are written as the hex groups show them, six bytes per record in the order they
    // were added. The record appended through `edit` comes last.
    QTest::newRow("coating records as stored")
        << coating << qint64(0x80000000LL) << 24
        << hex("01 01000000 01  02 02000000 02  02 03000000 01  00 FFFFFFFF 09");
    QTest::newRow("past the end reads erased")
        << coating << qint64(0x80000000LL + 18) << 8 << hex("00 FFFFFFFF 09 FFFF");
    const Push overlay = [](VirtualInstrument& vi) {
        vi.add_group_raw("A", {{5, 1}});
        vi.set_memory(0x80000001, hex("DEADBEEF"));
    };
    // `set_memory` overwrites four bytes starting one byte into the first record, so only its
    // first and last bytes keep the stored values.
    QTest::newRow("raw bytes laid over") << overlay << qint64(0x80000000LL) << 6 << hex("01 DEADBEEF 01");
}

void TestVirtualInstrument::memoryLayouts()
{
    QFETCH(Push, setup);
    QFETCH(qint64, address);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    SerialRig rig;
    setup(*rig.instrument);
    // A memory reply is `count + 10` bytes: an 8-byte header copied from the request, the data,
    // and a 2-byte CRC over everything before it.
    const QByteArray reply = rig.ask(memory_read(address, count), count + 10);
    QCOMPARE(reply.size(), count + 10);
    QCOMPARE(reply.first(8), memory_read(address, count).first(8));
    QCOMPARE(reply.mid(8, count).toHex(' '), expected.toHex(' '));
    QCOMPARE(crc16(reply.constData(), count + 8), le16(reply, count + 8));
}

void TestVirtualInstrument::liveFrames_data()
{
    QTest::addColumn<Push>("push");
    QTest::addColumn<QByteArray>("expected");
    // A coating live frame totals 15 bytes. A hardness frame totals 250 bytes, most of it zero
    // tail. Rows built with `frame()` leave the trailing CRC for `frame()` to compute instead of
    // writing it out.
    QTest::newRow("coating 30.0 Fe") << Push([](VirtualInstrument& vi) { vi.push_coating(300, 1); })
                                     << hex("AB44000000000500 2C010000 01 6DCB");
    QTest::newRow("coating -2.5 NFe") << Push([](VirtualInstrument& vi) { vi.push_coating(-25, 2); })
                                      << hex("AB44000000000500 E7FFFFFF 02 C832");
    QTest::newRow("coating parameter change")
        << Push([](VirtualInstrument& vi) { vi.push_special(LiveSpecial::ParamChange); })
        << hex("AB44000000000500 1DF2346E 00 8F25");
    QTest::newRow("coating over-range, code byte set")
        << Push([](VirtualInstrument& vi) { vi.push_special(LiveSpecial::OverRange, 1); })
        << frame(hex("AB44000000000500 48B85B6E 01"));
    const QByteArray hardness_tail(234, '\0');
    QTest::newRow("hardness 50.0 scale 3")
        << Push([](VirtualInstrument& vi) { vi.push_hardness(50.0f, 3); })
        << (hex("AB4400000000F000 00004842 0300") + hardness_tail + hex("A326"));
    QTest::newRow("hardness scale bytes 1 and 2")
        << Push([](VirtualInstrument& vi) { vi.push_hardness(50.0f, 1, 2); })
        << frame(hex("AB4400000000F000 00004842 0102") + hardness_tail);
    QTest::newRow("hardness scale 300 as a sum")
        << Push([](VirtualInstrument& vi) { vi.push_hardness(1.0f, 300); })
        << frame(hex("AB4400000000F000 0000803F FF2D") + hardness_tail);
    QTest::newRow("hardness infinity")
        << Push([](VirtualInstrument& vi) {
               vi.set_workflow(SimWorkflow::Hardness);
               vi.push_special(LiveSpecial::InfPositive);
           })
        << frame(hex("AB4400000000F000 8FCB4E6E 0000") + hardness_tail);
}

void TestVirtualInstrument::liveFrames()
{
    QFETCH(Push, push);
    QFETCH(QByteArray, expected);
    SerialRig rig;
    push(*rig.instrument);
    QCOMPARE(rig.port->read(int(expected.size()), 500).toHex(' '), expected.toHex(' '));
    // No bytes may remain after the expected frame, so a push that emitted extra or duplicate
    // bytes fails here.
    QCOMPARE(rig.port->bytes_waiting(), 0);
}

void TestVirtualInstrument::requestsAreRecognisedInNoiseAndGarbledOnesIgnored()
{
    SerialRig rig;
    QByteArray garbled = dynamic_read(12, 2);
    // Flipping the low bit of byte 6 garbles the request, so the instrument must neither answer
    // nor log it.
    garbled[6] = char(garbled[6] ^ 0x01);
    // Noise, a garbled request, then a good one split across two writes.
    rig.port->write(hex("0012") + garbled + dynamic_read(15, 8).left(3), 1000);
    // Only 3 bytes of the good request have arrived, so nothing may be sent back yet.
    QVERIFY(rig.port->read(1, 100).isEmpty());
    rig.port->write(dynamic_read(15, 8).sliced(3), 1000);
    QCOMPARE(rig.port->read(16, 500).first(6), hex("AB200F000800"));
    const QList<SimRequest> seen = rig.instrument->requests();
    // Only the complete good request is logged; the noise and the garbled frame leave no entry.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].function, FN_DYNAMIC_READ);
    QCOMPARE(seen[0].target, 15u);
    QCOMPARE(seen[0].count, std::uint16_t(8));
    QCOMPARE(seen[0].bytes, dynamic_read(15, 8));
}

void TestVirtualInstrument::hidReportLayout_data()
{
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<QList<int>>("lengths");
    // The request below asks for 256 bytes, giving a 266-byte reply. With no chunk list it fills
    // 62-byte payloads: 4 × 62 + 18 = 266. Chunks of 20 give 13 × 20 + 6.
    QTest::newRow("full reports") << QList<int>{} << QList<int>{62, 62, 62, 62, 18};
    QTest::newRow("20 each") << QList<int>{20}
                             << QList<int>{20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 6};
    QList<int> mixed{62, 38, 1};
    // A 100-byte chunk is larger than a report, so it becomes 62 + 38. Then comes 1, then 5
    // repeats for the remaining 165 bytes (33 reports), since the last chunk size repeats.
    for (int left = 266 - 101; left > 0; left -= 5)
        mixed.append(5);
    QTest::newRow("chosen, larger than a report, last repeating") << QList<int>{100, 1, 5} << mixed;
}

void TestVirtualInstrument::hidReportLayout()
{
    QFETCH(QList<int>, chunks);
    QFETCH(QList<int>, lengths);
    HidRig rig;
    rig.instrument->add_group_raw("G", QList<CoatingValue>(50, CoatingValue{123, 1}));
    rig.instrument->set_chunks(chunks);
    QCOMPARE(rig.send(memory_read(0x80000000LL, 256)), 64);
    const QList<QByteArray> reports = rig.reports();
    QList<int> got;
    for (const QByteArray& r : reports) {
        QCOMPARE(r.size(), 64);
        QCOMPARE(r[0], char(0x3F));
        // Every byte after the stated payload length is zero padding up to 64.
        QCOMPARE(r.mid(2 + std::uint8_t(r[1])), QByteArray(62 - std::uint8_t(r[1]), '\0'));
        got.append(std::uint8_t(r[1]));
    }
    QCOMPARE(got, lengths);
    const QByteArray reply = HidRig::stream(reports);
    QCOMPARE(reply.size(), 266);
    // The test expects `verify` to hand back the whole 266-byte reply unchanged, meaning the
    // reassembled stream is a valid frame.
    QCOMPARE(verify(reply, 266), reply);
}

void TestVirtualInstrument::hidStrayReportsAndPaddingComeAsConfigured()
{
    HidRig rig;
    rig.backend.set_report_padding(char(0xAB));
    const QByteArray other_id = hex("0106AB2005001200").leftJustified(64, '\0');
    const QByteArray too_long = hex("3F3F").leftJustified(64, '\x55');
    rig.backend.set_stray_reports({other_id, too_long});
    // Reopening replaces the handle and takes the 0xAB padding, because the first handle was
    // opened before padding was set.
    rig.device = rig.backend.open(rig.backend.instrument_path()); // padding is taken at open
    rig.send(dynamic_read(5, 18));
    const QList<QByteArray> reports = rig.reports();
    QCOMPARE(reports.size(), 3);
    QCOMPARE(reports[0], other_id);
    QCOMPARE(reports[1], too_long);
    // The stray reports come out verbatim ahead of the reply. The reply report's length byte
    // announces 26 payload bytes, and the 36 bytes after them (64 − 28) are the configured
    // padding.
    QCOMPARE(reports[2].first(2), hex("3F1A"));
    QCOMPARE(reports[2].mid(2, 26), hex("AB2005001200A50000000000 4E61BC00 65000000 0501 8200 2359"));
    QCOMPARE(reports[2].mid(28), QByteArray(36, char(0xAB)));
    // A short read hands out the start of a report only, as hidapi does.
    rig.send(dynamic_read(12, 2));
    // The strays are queued again ahead of the second reply, so the first report read is the stray
    // report, cut to the 3 bytes asked for.
    QCOMPARE(rig.device->read(3, 100), other_id.first(3));
}

void TestVirtualInstrument::hidMalformedOutputReportIsIgnored()
{
    HidRig rig;
    // One report with the wrong id byte and one whose length byte exceeds the 62 payload bytes a
    // report can carry. Both writes still report 64, but neither yields a reply or a logged
    // request.
    QByteArray report = hex("3E08").append(dynamic_read(5, 18)).leftJustified(64, '\0');
    QCOMPARE(rig.device->write(report), 64);
    report = hex("3F40").append(dynamic_read(5, 18)).leftJustified(64, '\0');
    QCOMPARE(rig.device->write(report), 64);
    QVERIFY(rig.reports(100).isEmpty());
    QVERIFY(rig.instrument->requests().isEmpty());
}

void TestVirtualInstrument::hidEnumerationFollowsTheCable()
{
    auto instrument = std::make_shared<VirtualInstrument>();
    FakeHidBackend backend(instrument, "/dev/hidraw7");
    // Only the given vendor and product pair lists the instrument. A different product id lists
    // nothing.
    QCOMPARE(backend.enumerate(0x2047, 0x0301), QList<QByteArray>{"/dev/hidraw7"});
    QVERIFY(backend.enumerate(0x2047, 0x0302).isEmpty());
    backend.add_silent_interface("/dev/hidraw3");
    // The silent interface is listed with the instrument and ahead of it. It accepts writes but
    // never answers.
    QCOMPARE(backend.enumerate(0x2047, 0x0301), (QList<QByteArray>{"/dev/hidraw3", "/dev/hidraw7"}));
    auto silent = backend.open("/dev/hidraw3");
    QCOMPARE(silent->write(hex("3F08").append(dynamic_read(5, 18)).leftJustified(64, '\0')), 64);
    QVERIFY(silent->read(64, 20).isEmpty());
    QVERIFY_THROWS_EXCEPTION(IoError, backend.open("/dev/hidraw9"));
    instrument->unplug();
    // Unplugging removes only the instrument's path. The silent interface stays listed, and
    // opening the instrument path now throws.
    QCOMPARE(backend.enumerate(0x2047, 0x0301), QList<QByteArray>{"/dev/hidraw3"});
    QVERIFY_THROWS_EXCEPTION(IoError, backend.open("/dev/hidraw7"));
    instrument->plug();
    QCOMPARE(backend.enumerate(0x2047, 0x0301).size(), 2);
    backend.set_enumerate_fails(true);
    QVERIFY_THROWS_EXCEPTION(IoError, backend.enumerate(0x2047, 0x0301));
}

void TestVirtualInstrument::pacingFollowsTheWireRate()
{
    {
        SerialRig rig;
        rig.instrument->set_paced(true);
        // 10 request bytes and 266 reply bytes at 1,920 bytes/s: about 144 ms.
        QByteArray reply;
        const qint64 ms = elapsed_ms([&] {
            rig.port->write(memory_read(0x80000000LL, 256), 1000);
            // With pacing on, a zero-timeout read right after the write must return less than the
            // full reply.
            reply = rig.port->read(266, 0);
            QVERIFY(reply.size() < 266);
            reply += rig.port->read(int(266 - reply.size()), 2000);
        });
        QCOMPARE(reply.size(), 266);
        QVERIFY2(ms >= 143, QByteArray::number(ms));
        QVERIFY2(ms < 2000, QByteArray::number(ms));
    }
    {
        HidRig rig;
        rig.instrument->set_paced(true);
        // One report for the request, five for the reply, one per millisecond.
        QList<QByteArray> reports;
        const qint64 ms = elapsed_ms([&] {
            rig.send(memory_read(0x80000000LL, 256));
            // The HID reply also trickles in, so an immediate zero-timeout read finds nothing. The
            // 266 bytes then come in five reports, as in the full-report layout row.
            QVERIFY(rig.device->read(64, 0).isEmpty());
            for (int i = 0; i < 5; ++i)
                reports.append(rig.device->read(64, 1000));
        });
        QCOMPARE(HidRig::stream(reports).size(), 266);
        // Five reports at one per millisecond need at least 5 ms.
        QVERIFY2(ms >= 5, QByteArray::number(ms));
        QVERIFY2(ms < 2000, QByteArray::number(ms));
    }
}

void TestVirtualInstrument::serialDiscardKeepsBytesStillOnTheWire()
{
    SerialRig rig;
    rig.instrument->set_paced(true);
    rig.port->write(memory_read(0x80000000LL, 256), 1000);
    // After 40 ms at the paced wire rate, part of the reply has arrived, while the rest is still
    // on its way.
    QTest::qWait(40);
    rig.port->discard_input();
    // Whatever had arrived is gone; the rest of the reply still comes.
    const QByteArray rest = rig.port->read(266, 300);
    // The bytes already received are dropped, so the remaining bytes number fewer than 266 but
    // more than 100. The rest cannot begin with the frame's first byte, which went with the
    // discarded part.
    QVERIFY2(rest.size() > 100 && rest.size() < 266, QByteArray::number(rest.size()));
    QVERIFY(!rest.startsWith(char(0xAB)));
}

void TestVirtualInstrument::readsHonourTheirTimeout()
{
    SerialRig serial;
    QByteArray got;
    qint64 ms = elapsed_ms([&] { got = serial.port->read(26, 120); });
    QVERIFY(got.isEmpty());
    // Each empty read must wait out the full 120 ms (allowing 1 ms of timer rounding), not return
    // early.
    QVERIFY2(ms >= 119 && ms < 2000, QByteArray::number(ms));
    HidRig hid;
    ms = elapsed_ms([&] { got = hid.device->read(64, 120); });
    QVERIFY(got.isEmpty());
    QVERIFY2(ms >= 119 && ms < 2000, QByteArray::number(ms));
    // A reader waiting for good is woken by the bytes, not by polling.
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        serial.instrument->push_coating(1, 1);
    });
    // A timeout of −1 waits with no limit. The read returns once the 15-byte coating frame pushed
    // from the other thread arrives.
    got = serial.port->read(15, -1);
    pusher.join();
    QCOMPARE(got.size(), 15);
}

void TestVirtualInstrument::faults_data()
{
    QTest::addColumn<ReplyFault>("fault");
    QTest::addColumn<int>("read_size");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray identity = hex("AB2005001200A50000000000 4E61BC00 65000000 0501 8200 2359");
    QTest::newRow("no answer") << ReplyFault::no_answer() << 26 << QByteArray();
    // The expected faulty replies are built from the identity reply: truncated and reframed, CRC
    // with its last byte inverted, or 3 noise bytes ahead. The noise row reads 29 = 3 + 26 bytes.
    QTest::newRow("short frame") << ReplyFault::short_frame() << 26 << frame(identity.first(8));
    QTest::newRow("short frame of 4") << ReplyFault::short_frame(4) << 26 << frame(identity.first(2));
    QByteArray bad = identity;
    bad[25] = char(~0x59);
    QTest::newRow("bad CRC") << ReplyFault::bad_crc() << 26 << bad;
    QTest::newRow("noise ahead") << ReplyFault::noise(hex("0102FF")) << 29 << hex("0102FF") + identity;
    // The delay of 250 ms fits inside the 1 s read below, so the full reply still arrives.
    QTest::newRow("late by 250 ms, within a 1 s read") << ReplyFault::delay(250) << 26 << identity;
}

void TestVirtualInstrument::faults()
{
    QFETCH(ReplyFault, fault);
    QFETCH(int, read_size);
    QFETCH(QByteArray, expected);
    SerialRig rig;
    // The fault matches only selector 5, which the identity request uses.
    rig.instrument->add_fault(RequestMatch::selector(5), fault);
    // Other requests are not touched.
    QCOMPARE(rig.ask(dynamic_read(12, 2), 10), hex("AB200C0002008200 4BD6"));
    rig.port->write(dynamic_read(5, 18), 1000);
    const QByteArray got = rig.port->read(read_size, 1000);
    QCOMPARE(got.toHex(' '), expected.toHex(' '));
    if (fault.kind == ReplyFault::Kind::Delay)
        QVERIFY(rig.ask(dynamic_read(5, 18), 26, 100).isEmpty());
}

void TestVirtualInstrument::faultWithACountWearsOff()
{
    SerialRig rig;
    // A count of 1 makes the fault apply to a single matching request. The read at 0x80000000 does
    // not match, and the second read at 0x80000100 answers normally.
    rig.instrument->add_fault(RequestMatch::address(0x80000100), ReplyFault::no_answer(), 1);
    QCOMPARE(rig.ask(memory_read(0x80000000LL, 4), 14).size(), 14);
    QVERIFY(rig.ask(memory_read(0x80000100LL, 4), 14, 100).isEmpty());
    QCOMPARE(rig.ask(memory_read(0x80000100LL, 4), 14).size(), 14);
    // Without a count, a fault matching any request stays in force until `clear_faults`.
    rig.instrument->add_fault(RequestMatch::any(), ReplyFault::no_answer());
    QVERIFY(rig.ask(dynamic_read(12, 2), 10, 100).isEmpty());
    rig.instrument->clear_faults();
    QCOMPARE(rig.ask(dynamic_read(12, 2), 10).size(), 10);
}

void TestVirtualInstrument::unplugMidReplySerial()
{
    SerialRig rig;
    rig.instrument->set_paced(true);
    rig.instrument->add_fault(RequestMatch::address(0x80000000), ReplyFault::unplug_after(100));
    rig.port->write(memory_read(0x80000000LL, 256), 1000);
    // The bytes that got out before the cable went are read; then the port has gone.
    QByteArray got;
    try {
        // Reads are repeated until the unplug surfaces as an `IoError`. Each read may return part
        // of the paced reply.
        for (;;)
            got += rig.port->read(266, 50);
    } catch (const IoError&) {
    }
    // `unplug_after(100)` lets exactly 100 reply bytes out, including the 8-byte header, and then
    // unplugs the instrument.
    QCOMPARE(got.size(), 100);
    QCOMPARE(got.first(8), memory_read(0x80000000LL, 256).first(8));
    QVERIFY(!rig.instrument->plugged());
    QVERIFY_THROWS_EXCEPTION(IoError, rig.port->write(dynamic_read(5, 18), 1000));
    QVERIFY_THROWS_EXCEPTION(IoError, rig.port->bytes_waiting());
    QVERIFY_THROWS_EXCEPTION(IoError, rig.port->discard_input());
    QVERIFY(!rig.backend.ports().contains("ttyUSB0"));
    QVERIFY_THROWS_EXCEPTION(IoError, rig.backend.open("ttyUSB0"));
    rig.instrument->plug();
    // After replug the default backend lists a second port besides the instrument's.
    QCOMPARE(rig.backend.ports(), (QStringList{"ttyS0", "ttyUSB0"}));
    auto again = rig.backend.open("ttyUSB0");
    again->write(dynamic_read(12, 2), 1000);
    QCOMPARE(again->read(10, 500).size(), 10);
    // The old handle stays dead after replug; only a newly opened port talks to the instrument.
    QVERIFY_THROWS_EXCEPTION(IoError, rig.port->read(1, 10));
}

void TestVirtualInstrument::unplugMidReplyHid()
{
    HidRig rig;
    rig.instrument->set_paced(true);
    rig.instrument->add_fault(RequestMatch::any(), ReplyFault::unplug_after(70));
    rig.send(memory_read(0x80000000LL, 256));
    QList<QByteArray> reports;
    try {
        for (;;)
            reports.append(rig.device->read(64, 50));
    } catch (const IoError&) {
    }
    // Here the cut comes after 70 bytes, spread over whole or partial reports.
    QCOMPARE(HidRig::stream(reports).size(), 70);
    QCOMPARE(rig.send(dynamic_read(5, 18)), -1);
    // After unplug nothing is listed and no handle is counted, because this backend has no silent
    // interface.
    QVERIFY(rig.backend.enumerate(0x2047, 0x0301).isEmpty());
    QCOMPARE(rig.instrument->open_handles(), 0);
}

void TestVirtualInstrument::serialPortsListedAbsentSilentAndExclusive()
{
    auto instrument = std::make_shared<VirtualInstrument>();
    // Lists three ports, with COM4 as the one wired to the instrument.
    FakeSerialBackend backend(instrument, {"COM1", "COM3", "COM4"}, "COM4");
    // An absent port stays listed but cannot be opened. A port that was never listed, such as
    // COM9, cannot be opened either.
    backend.set_absent("COM3");
    QCOMPARE(backend.ports(), (QStringList{"COM1", "COM3", "COM4"}));
    QVERIFY_THROWS_EXCEPTION(IoError, backend.open("COM3"));
    QVERIFY_THROWS_EXCEPTION(IoError, backend.open("COM9"));
    auto silent = backend.open("COM1");
    // A silent port reports all 8 request bytes written, but nothing ever comes back.
    QCOMPARE(silent->write(dynamic_read(5, 18), 1000), 8);
    QVERIFY(silent->read(26, 30).isEmpty());
    QCOMPARE(silent->bytes_waiting(), 0);
    auto port = backend.open("COM4");
    // The instrument's port opens only once at a time. Closing it, or dropping the handle below,
    // frees it and brings the open-handle count back to 0.
    QVERIFY_THROWS_EXCEPTION(IoError, backend.open("COM4"));
    port->close();
    port = backend.open("COM4");
    QCOMPARE(instrument->open_handles(), 1);
    port.reset(); // dropping the port closes it
    QCOMPARE(instrument->open_handles(), 0);
    // With this set, the port stays listed after unplug, but opening it still fails.
    backend.set_listed_while_unplugged(true);
    instrument->unplug();
    QVERIFY(backend.ports().contains("COM4"));
    QVERIFY_THROWS_EXCEPTION(IoError, backend.open("COM4"));
}

void TestVirtualInstrument::closedHandlesFail()
{
    SerialRig serial;
    serial.port->close();
    // A second `close` must not throw; only reads and writes on a closed port throw.
    serial.port->close();
    QVERIFY_THROWS_EXCEPTION(IoError, serial.port->read(1, 10));
    QVERIFY_THROWS_EXCEPTION(IoError, serial.port->write(dynamic_read(5, 18), 1000));
    HidRig hid;
    hid.device->close();
    // A closed HID handle reports −1 from write instead of throwing, but throws on read.
    QCOMPARE(hid.send(dynamic_read(5, 18)), -1);
    QVERIFY_THROWS_EXCEPTION(IoError, hid.device->read(64, 10));
    // Live frames pushed with nothing open go nowhere and harm nothing.
    hid.instrument->push_coating(5, 1);
    QCOMPARE(hid.instrument->open_handles(), 0);
}

void TestVirtualInstrument::liveFramesFromAnotherThreadArriveWhole()
{
    HidRig rig;
    rig.instrument->set_paced(true);
    constexpr int frames = 200;
    std::thread pusher([&] {
        for (int i = 0; i < frames; ++i) {
            rig.instrument->push_coating(i, 1);
            // The brief sleep every 16 frames lets the version requests below interleave with the
            // pushes.
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Exchanges run meanwhile; every byte still comes out in order.
    QByteArray stream;
    int replies = 0;
    // The stream is complete once it holds every 15-byte coating frame and every 10-byte version
    // reply sent so far.
    while (stream.size() < frames * 15 + replies * 10) {
        // At most 5 version requests are sent, each once the stream has passed another 300 bytes,
        // so replies land between live frames.
        if (replies < 5 && stream.size() > replies * 300) {
            rig.send(dynamic_read(12, 2));
            ++replies;
        }
        const QByteArray r = rig.device->read(64, 1000);
        QVERIFY(!r.isEmpty());
        stream += HidRig::stream({r});
    }
    pusher.join();
    int next = 0;
    int versions = 0;
    for (qsizetype at = 0; at < stream.size();) {
        // A version reply is recognised by its first two bytes. Anything else must be the next
        // coating frame in push order, so any split or reordering fails the comparison.
        if (stream.mid(at, 2) == hex("AB20")) {
            QCOMPARE(stream.mid(at, 10), hex("AB200C0002008200 4BD6"));
            ++versions;
            at += 10;
            continue;
        }
        QCOMPARE(stream.mid(at, 15), InstrumentModel::live_coating(next++, 1));
        at += 15;
    }
    QCOMPARE(next, frames);
    QCOMPARE(versions, replies);
}

QTEST_GUILESS_MAIN(TestVirtualInstrument)
#include "tst_virtual_instrument.moc"
