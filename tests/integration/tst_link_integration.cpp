/*
 * Drives a coating-gauge exchange end to end over two simulated transports. A stocked virtual
 * instrument sits behind either a fake HID backend or a fake serial backend, open_link wraps it in
 * the matching linker, and a MeterDevice built on that link reads the identity, the group and
 * record counts, the named group blocks and the record area. The data-driven test runs the same
 * steps once per transport. It then pushes a live frame between exchanges and checks that closing
 * the link leaves the instrument with no open handles.
 */
#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
#include "core/meter_device.h"
#include "core/records.h"
#include "protocol/live_frame.h"
#include "sim/fake_hid_backend.h"
#include "sim/fake_serial_backend.h"
#include "sim/virtual_instrument.h"

#include <QTest>

using namespace orvalis;

namespace {

// A coating gauge as an operator leaves it: three groups, 100 records, Chinese names.
std::shared_ptr<VirtualInstrument> stocked_gauge()
{
    auto instrument = std::make_shared<VirtualInstrument>();
    SimIdentity id;
    id.serial_number = 20240517;
    id.meter_number = 101;
    id.firmware = 152;
    instrument->set_identity(id);
    instrument->set_paced(true);
    // Group g holds 20 + 20g values, so the three groups hold 20, 40 and 60: the 120 records and
    // the 60-value third group the test expects.
    for (int g = 0; g < 3; ++g) {
        QList<CoatingValue> values;
        for (int i = 0; i < 20 + 20 * g; ++i)
            values.append({g * 1000 + i * 13 - 50, std::uint8_t(1 + (i + g) % 2)});
        instrument->add_group(QString::fromUtf8("组%1").arg(g + 1), values);
    }
    return instrument;
}

// Opens the link the way the connection attempt does: USB when present, else the ports.
std::shared_ptr<Transport> open_link(const QString& kind, const std::shared_ptr<VirtualInstrument>& instrument)
{
    if (kind == "usb") {
        auto backend = std::make_shared<FakeHidBackend>(instrument);
        // A backend that reports no device yields null, so the test's QVERIFY(link) fails instead
        // of dereferencing it.
        if (!LinkerUSB::present(*backend))
            return nullptr;
        auto link = std::make_shared<LinkerUSB>(backend);
        link->open();
        return link;
    }
    auto backend = std::make_shared<FakeSerialBackend>(instrument, QStringList{"ttyS0", "ttyUSB0"}, "ttyUSB0");
    const QStringList ports = LinkerSerial::ports(*backend);
    // As in the USB branch, a missing ttyUSB0 yields null rather than opening another port.
    if (!ports.contains("ttyUSB0"))
        return nullptr;
    auto link = std::make_shared<LinkerSerial>(backend);
    link->open("ttyUSB0");
    return link;
}

} // namespace

class TestLinkIntegration : public QObject {
    Q_OBJECT
private slots:
    void identifyAndReadRecords_data();
    void identifyAndReadRecords();
};

void TestLinkIntegration::identifyAndReadRecords_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("serial, 19200 baud") << QStringLiteral("serial");
    QTest::newRow("usb, 1 report/ms") << QStringLiteral("usb");
}

void TestLinkIntegration::identifyAndReadRecords()
{
    QFETCH(QString, kind);
    const auto instrument = stocked_gauge();
    const std::shared_ptr<Transport> link = open_link(kind, instrument);
    QVERIFY(link);
    MeterDevice device(link);

    const Identity identity = device.identity();
    QCOMPARE(identity.serial_number, 20240517u);
    QCOMPARE(identity.meter_number, 101u);
    QCOMPARE(identity.firmware, std::uint16_t(152));
    QCOMPARE(identity.function_code, std::optional<std::uint8_t>(1));

    const GroupRecordCounts counts = device.group_record_counts();
    // 3 named sets and 120 records, the sum 20 + 40 + 60.
    QCOMPARE(counts, (GroupRecordCounts{3, 120}));

    int packets = 0;
    const QByteArray blocks = device.read_blocks(MeterDevice::BLOCKS_ADDRESS, counts.named_sets * NAMED_BLOCK_SIZE,
                                                 [&](int, const QByteArray&) { ++packets; });
    const QList<NamedBlock> groups = parse_group_blocks(blocks, counts.named_sets);
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[2].name, QString::fromUtf8("组3"));
    QCOMPARE(groups[2].count, 60u);

    const QByteArray area = device.read_blocks(MeterDevice::RECORDS_ADDRESS, counts.records * MODE1_RECORD_SIZE,
                                               [&](int, const QByteArray&) { ++packets; });
    // The three group blocks fit in one packet; the 120 records take 720 bytes, which at 256 bytes
    // per packet needs ceil(720/256) = 3 more.
    QCOMPARE(packets, 1 + 3); // 108 bytes, then 720 bytes in 256-byte packets
    const QList<Mode1Record> records = parse_mode1_records(area, counts.records);
    QCOMPARE(records.first(), (Mode1Record{1, -50, 1}));
    // The last record is g = 2, i = 59: value 2000 + 767 - 50 = 2717, extra 1 + (59 + 2) % 2 = 2.
    QCOMPARE(records.last(), (Mode1Record{3, 2000 + 59 * 13 - 50, 2}));

    // A live frame between exchanges reaches the live reader's poll whole.
    instrument->push_coating(300, 2);
    QByteArray live;
    // A single read may return only part of the 15-byte frame, so this polls up to 20 times and
    // stops once 15 bytes have arrived.
    for (int i = 0; i < 20 && live.size() < 15; ++i)
        live += link->read_available();
    QCOMPARE(live.size(), 15);
    const Mode1Live measured = parse_mode1_live(live);
    QCOMPARE(std::get<std::int32_t>(measured.measured), 300);
    QCOMPARE(measured.extra, 2);
    link->close();
    // Zero shows that close released the device on both transports.
    QCOMPARE(instrument->open_handles(), 0);
}

QTEST_GUILESS_MAIN(TestLinkIntegration)
#include "tst_link_integration.moc"
