/*
 * Runs MeterDevice against a simulated instrument through the real serial and USB link classes,
 * each over a fake backend, so most cases run once per link. Rig builds that stack and reads the
 * instrument's log of requests, which shows exactly which addresses and selectors were asked.
 * Faults and delays are registered on the instrument before the call under test and shape its
 * replies. The cases cover splitting memory reads into packets, refusing areas beyond the 32-bit
 * address space before any request, the identity's fallback from selector 5 to the legacy
 * requests, and the timeouts of each step.
 */
#include "comm/communication_error.h"
#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
#include "core/meter_device.h"
#include "protocol/frame.h"
#include "sim/fake_hid_backend.h"
#include "sim/fake_serial_backend.h"
#include "sim/virtual_instrument.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>

using namespace orvalis;

using Setup = std::function<void(VirtualInstrument&)>;
using Packets = QList<QPair<std::uint32_t, int>>;
// Registering Setup lets a lambda that prepares the instrument travel in a table column.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(orvalis::ReplyFault)

namespace {

// The virtual instrument behind a real link, over the fake serial port or HID interface.
struct Rig {
    // Shared with the fake backend, which answers from it while the test keeps adding data and
    // faults.
    std::shared_ptr<VirtualInstrument> instrument = std::make_shared<VirtualInstrument>();
    std::shared_ptr<Transport> link;
    std::unique_ptr<MeterDevice> device;

    // The link is opened before MeterDevice is built on it.
    explicit Rig(bool usb)
    {
        if (usb) {
            auto hid = std::make_shared<LinkerUSB>(std::make_shared<FakeHidBackend>(instrument));
            hid->open();
            link = hid;
        } else {
            auto serial = std::make_shared<LinkerSerial>(std::make_shared<FakeSerialBackend>(instrument));
            serial->open(QStringLiteral("ttyUSB0"));
            link = serial;
        }
        device = std::make_unique<MeterDevice>(link);
    }
    // close runs in the body, before the members are destroyed in reverse order: device, then
    // link, then instrument.
    ~Rig() { link->close(); }

    // Returns only memory-read requests, as (target address, byte count) pairs in the order asked.
    Packets memory_requests() const
    {
        Packets out;
        for (const SimRequest& r : instrument->requests())
            if (r.function == FN_MEMORY_READ)
                out.append({r.target, r.count});
        return out;
    }
    // Returns the targets of every request, of any function, in the order asked.
    QList<std::uint32_t> targets() const
    {
        QList<std::uint32_t> out;
        for (const SimRequest& r : instrument->requests())
            out.append(r.target);
        return out;
    }
};

void add_link_column()
{
    QTest::addColumn<bool>("usb");
}

// Returns n values from -300 in steps of 7, with extra alternating 1 and 2.
QList<CoatingValue> coating_values(int n)
{
    QList<CoatingValue> values;
    for (int i = 0; i < n; ++i)
        values.append({i * 7 - 300, std::uint8_t(1 + i % 2)});
    return values;
}

} // namespace

class TestMeterDevice : public QObject {
    Q_OBJECT
private slots:
    void readBlocksPacketsAndProgress_data();
    void readBlocksPacketsAndProgress();
    void readBlocksGivesNothingWhenAPacketFails_data();
    void readBlocksGivesNothingWhenAPacketFails();
    void readBlocksRefusesAnAreaPastTheAddressSpace_data();
    void readBlocksRefusesAnAreaPastTheAddressSpace();
    void readBlocksReachesTheLastAddress();

    void identityNewForm();
    void identityFallsBackToTheLegacyWay_data();
    void identityFallsBackToTheLegacyWay();
    void identityReportsTheLegacyFailure_data();
    void identityReportsTheLegacyFailure();
    void identityTimeoutsOfBothSteps();

    void unitsCountsAndMemory_data();
    void unitsCountsAndMemory();
    void operationsWaitUpToTheirTimeout();
};

// Reads go out in packets of at most 256 bytes. 300 bytes become 256 and then 44 at 0x80000100,
// 512 bytes become exactly two packets with no empty third, and 0 bytes send no request.
void TestMeterDevice::readBlocksPacketsAndProgress_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<qint64>("address");
    QTest::addColumn<qint64>("byte_count");
    QTest::addColumn<Packets>("packets");
    for (const bool usb : {false, true}) {
        const char* link = usb ? "usb" : "serial";
        QTest::addRow("%s: one named block", link)
            << usb << qint64(0x10000) << qint64(36) << Packets{{0x10000u, 36}};
        QTest::addRow("%s: 300 record bytes", link) << usb << qint64(0x80000000LL) << qint64(300)
                                                    << Packets{{0x80000000u, 256}, {0x80000100u, 44}};
        QTest::addRow("%s: 512 bytes, no empty third packet", link)
            << usb << qint64(0x80000000LL) << qint64(512) << Packets{{0x80000000u, 256}, {0x80000100u, 256}};
        QTest::addRow("%s: nothing", link) << usb << qint64(0x80000000LL) << qint64(0) << Packets{};
    }
}

void TestMeterDevice::readBlocksPacketsAndProgress()
{
    QFETCH(bool, usb);
    QFETCH(qint64, address);
    QFETCH(qint64, byte_count);
    QFETCH(Packets, packets);
    Rig rig(usb);
    rig.instrument->add_group("A", coating_values(40));
    rig.instrument->add_group("B", coating_values(60));
    QList<int> progress;
    QByteArray handed; // the packets as each one was read
    const QByteArray got = rig.device->read_blocks(std::uint32_t(address), byte_count,
                                                   [&](int index, const QByteArray& packet) {
                                                       progress.append(index);
                                                       handed += packet;
                                                   });
    QCOMPARE(rig.memory_requests(), packets);
    QList<int> expected_progress;
    for (int i = 0; i < packets.size(); ++i)
        expected_progress.append(i);
    QCOMPARE(progress, expected_progress);
    // The expected bytes come straight from the model, not through the link.
    const QByteArray expected = rig.instrument->edit(
        [&](InstrumentModel& m) { return m.memory(std::uint32_t(address), int(byte_count)); });
    QCOMPARE(qint64(got.size()), byte_count);
    QCOMPARE(got, expected);
    QCOMPARE(handed, expected);
}

void TestMeterDevice::readBlocksGivesNothingWhenAPacketFails_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<ReplyFault>("fault");
    QTest::addColumn<QString>("text");
    for (const bool usb : {false, true}) {
        const char* link = usb ? "usb" : "serial";
        QTest::addRow("%s: bad CRC", link) << usb << ReplyFault::bad_crc() << "CRC mismatch";
        QTest::addRow("%s: short reply", link) << usb << ReplyFault::short_frame() << "short instrument response";
    }
}

void TestMeterDevice::readBlocksGivesNothingWhenAPacketFails()
{
    QFETCH(bool, usb);
    QFETCH(ReplyFault, fault);
    QFETCH(QString, text);
    Rig rig(usb);
    rig.instrument->add_group("A", coating_values(120));
    // Only the second packet is faulted; the 700 bytes would be asked as 256, 256 and 188.
    rig.instrument->add_fault(RequestMatch::address(0x80000100), fault);
    QList<int> progress;
    QByteArray got("untouched");
    try {
        got = rig.device->read_blocks(0x80000000u, 700,
                                      [&](int index, const QByteArray&) { progress.append(index); });
        QFAIL("the read succeeded");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromStdString(error.what()), text);
    }
    // Still untouched: a failed read hands back no partial result, only the exception.
    QCOMPARE(got, QByteArray("untouched"));
    // Progress reaches only the first packet, and the failing packet is never reported.
    QCOMPARE(progress, QList<int>{0});
    // The third packet is never asked for.
    QCOMPARE(rig.memory_requests().size(), 2);
}

// 0xFFFFFF00 + 256 ends exactly at 2^32, so 257 bytes reach one byte past it. The erased counts
// come to 34359738360 and 154618822620 bytes.
void TestMeterDevice::readBlocksRefusesAnAreaPastTheAddressSpace_data()
{
    QTest::addColumn<std::uint32_t>("address");
    QTest::addColumn<qint64>("byte_count");
    QTest::newRow("one packet past the end") << 0xFFFFFF00u << qint64(512);
    QTest::newRow("one byte past the end") << 0xFFFFFF00u << qint64(257);
    // Erased memory reports 0xFFFFFFFF records or blocks: tens of gigabytes.
    QTest::newRow("erased record count") << MeterDevice::RECORDS_ADDRESS << qint64(0xFFFFFFFFLL) * 8;
    QTest::newRow("erased block count") << MeterDevice::BLOCKS_ADDRESS << qint64(0xFFFFFFFFLL) * 36;
    QTest::newRow("larger than the address space") << 0u << (qint64(1) << 32) + 1;
}

// The whole area is checked before the first exchange: nothing is asked, nothing reserved.
void TestMeterDevice::readBlocksRefusesAnAreaPastTheAddressSpace()
{
    QFETCH(std::uint32_t, address);
    QFETCH(qint64, byte_count);
    Rig rig(false);
    QList<int> progress;
    QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                             rig.device->read_blocks(address, byte_count,
                                                     [&](int i, const QByteArray&) { progress.append(i); }));
    QVERIFY(progress.isEmpty());
    QVERIFY(rig.memory_requests().isEmpty());
    // A negative count is refused the same way.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, rig.device->read_blocks(0, -1));
}

// 0xFFFFFE00 + 512 ends exactly at 2^32, so reading up to 0xFFFFFFFF is allowed, in two 256-byte
// packets.
void TestMeterDevice::readBlocksReachesTheLastAddress()
{
    Rig rig(false);
    QList<int> progress;
    const QByteArray got
        = rig.device->read_blocks(0xFFFFFE00u, 512, [&](int i, const QByteArray&) { progress.append(i); });
    QCOMPARE(got.size(), 512);
    QCOMPARE(progress, (QList<int>{0, 1}));
    QCOMPARE(rig.memory_requests(), (Packets{{0xFFFFFE00u, 256}, {0xFFFFFF00u, 256}}));
}

// An instrument answering selector 5 gives every field, including function code and software
// category, in a single request.
void TestMeterDevice::identityNewForm()
{
    Rig rig(true);
    SimIdentity id;
    id.serial_number = 0xDEADBEEF;
    id.meter_number = 205;
    id.firmware = 1234;
    id.function_code = 2;
    id.software_category = 9;
    rig.instrument->set_identity(id);
    const Identity got = rig.device->identity();
    QCOMPARE(got.serial_number, 0xDEADBEEFu);
    QCOMPARE(got.meter_number, 205u);
    QCOMPARE(got.firmware, std::uint16_t(1234));
    QCOMPARE(got.function_code, std::optional<std::uint8_t>(2));
    QCOMPARE(got.software_category, std::optional<std::uint8_t>(9));
    QCOMPARE(rig.targets(), QList<std::uint32_t>{5});
}

// Covers three ways selector 5 can fail. A legacy instrument never answers, so the fallback starts
// only after the 1000 ms wait. A short reply or a bad CRC starts the fallback at once.
void TestMeterDevice::identityFallsBackToTheLegacyWay_data()
{
    add_link_column();
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("waits_for_timeout");
    const Setup legacy = [](VirtualInstrument& vi) {
        SimIdentity id = vi.identity();
        id.legacy = true;
        vi.set_identity(id);
    };
    const Setup short_reply = [](VirtualInstrument& vi) {
        vi.add_fault(RequestMatch::selector(5), ReplyFault::short_frame());
    };
    const Setup bad_crc = [](VirtualInstrument& vi) {
        vi.add_fault(RequestMatch::selector(5), ReplyFault::bad_crc());
    };
    for (const bool usb : {false, true}) {
        const char* link = usb ? "usb" : "serial";
        QTest::addRow("%s: no answer to selector 5", link) << usb << legacy << true;
        QTest::addRow("%s: short reply, at once", link) << usb << short_reply << false;
        QTest::addRow("%s: bad CRC", link) << usb << bad_crc << false;
    }
}

void TestMeterDevice::identityFallsBackToTheLegacyWay()
{
    QFETCH(bool, usb);
    QFETCH(Setup, setup);
    QFETCH(bool, waits_for_timeout);
    Rig rig(usb);
    SimIdentity id;
    id.serial_number = 4242;
    id.meter_number = 77;
    id.firmware = 131;
    rig.instrument->set_identity(id);
    setup(*rig.instrument);
    QElapsedTimer timer;
    timer.start();
    const Identity got = rig.device->identity();
    const qint64 ms = timer.elapsed();
    QCOMPARE(got.serial_number, 4242u);
    QCOMPARE(got.meter_number, 77u);
    QCOMPARE(got.firmware, std::uint16_t(131));
    QVERIFY(!got.function_code.has_value());
    QVERIFY(!got.software_category.has_value());
    // The legacy way then asks target 0 and then target 12, and leaves the two newer fields empty.
    QCOMPARE(rig.targets(), (QList<std::uint32_t>{5, 0, 12}));
    if (waits_for_timeout)
        QVERIFY2(ms >= 1000, QByteArray::number(ms));
    else
        QVERIFY2(ms < 1000, QByteArray::number(ms));
}

// Once the legacy way is taken, its own failures are reported. The cases are a zeroed CRC written
// at memory 18 in the production information, a bad frame CRC on the read at address 0, and a
// short reply to selector 12.
void TestMeterDevice::identityReportsTheLegacyFailure_data()
{
    add_link_column();
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("text");
    const Setup object_crc = [](VirtualInstrument& vi) {
        vi.add_fault(RequestMatch::selector(5), ReplyFault::short_frame());
        vi.set_memory(18, QByteArray::fromHex("0000")); // the object's own CRC, frame CRC intact
    };
    const Setup version_bad = [](VirtualInstrument& vi) {
        vi.add_fault(RequestMatch::selector(5), ReplyFault::bad_crc());
        vi.add_fault(RequestMatch::selector(12), ReplyFault::short_frame(8));
    };
    const Setup production_bad = [](VirtualInstrument& vi) {
        vi.add_fault(RequestMatch::selector(5), ReplyFault::short_frame());
        vi.add_fault(RequestMatch::address(0), ReplyFault::bad_crc());
    };
    for (const bool usb : {false, true}) {
        const char* link = usb ? "usb" : "serial";
        QTest::addRow("%s: production information CRC", link)
            << usb << object_crc << "production information CRC mismatch";
        QTest::addRow("%s: production information frame", link) << usb << production_bad << "CRC mismatch";
        QTest::addRow("%s: version short", link) << usb << version_bad << "short instrument response";
    }
}

void TestMeterDevice::identityReportsTheLegacyFailure()
{
    QFETCH(bool, usb);
    QFETCH(Setup, setup);
    QFETCH(QString, text);
    Rig rig(usb);
    setup(*rig.instrument);
    try {
        rig.device->identity();
        QFAIL("identified");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromStdString(error.what()), text);
    }
}

void TestMeterDevice::identityTimeoutsOfBothSteps()
{
    // Nothing answers at all: 1000 ms for the first attempt, then the legacy step's own
    // 6000 ms, and the legacy failure is the one reported.
    Rig rig(true);
    rig.instrument->add_fault(RequestMatch::any(), ReplyFault::no_answer());
    QElapsedTimer timer;
    timer.start();
    try {
        rig.device->identity();
        QFAIL("identified");
    } catch (const CommunicationError& error) {
        QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("HID read timeout"));
    }
    const qint64 ms = timer.elapsed();
    // Takes at least 1000 + 6000 ms; the upper bound leaves room for a slow machine.
    QVERIFY2(ms >= 7000 && ms < 12000, QByteArray::number(ms));
    // Target 12 is never asked, because the legacy step fails at target 0 first.
    QCOMPARE(rig.targets(), (QList<std::uint32_t>{5, 0}));
}

void TestMeterDevice::unitsCountsAndMemory_data()
{
    add_link_column();
    QTest::newRow("serial") << false;
    QTest::newRow("usb") << true;
}

void TestMeterDevice::unitsCountsAndMemory()
{
    QFETCH(bool, usb);
    Rig rig(usb);
    // Sets 60 units, with the first at 3 and the last at 65535, the top of the 16-bit range.
    QList<std::uint16_t> units(60, 0);
    units[0] = 3;
    units[59] = 65535;
    rig.instrument->set_units(units);
    rig.instrument->set_workflow(SimWorkflow::Hardness);
    rig.instrument->add_sample("S1", 12, {{45.3f, 12}, {50.0f, 12}});
    rig.instrument->add_sample("S2", 13, {{1.5f, 13}});
    QCOMPARE(rig.device->units(), units);
    // Two samples holding three values in all give {2, 3}.
    QCOMPARE(rig.device->group_record_counts(), (GroupRecordCounts{2, 3}));
    QCOMPARE(rig.device->memory(0x80000000u, 8), QByteArray::fromHex("0100 33333542 0C00"));
    // Named blocks are 36 bytes apart from 0x10000, and the second one begins with its name S2.
    QCOMPARE(rig.device->memory(0x10000u + 36, 2), QByteArray("S2"));
}

void TestMeterDevice::operationsWaitUpToTheirTimeout()
{
    // A reply 1500 ms late is too late for the identity's first attempt, but in time for
    // the operations that wait 6000 ms.
    Rig rig(false);
    rig.instrument->add_fault(RequestMatch::any(), ReplyFault::delay(1500));
    QCOMPARE(rig.device->units().size(), 60);
    // An instrument with nothing stored reports {0, 0}.
    QCOMPARE(rig.device->group_record_counts(), (GroupRecordCounts{0, 0}));
    QCOMPARE(rig.device->memory(0, 4).size(), 4);
}

QTEST_GUILESS_MAIN(TestMeterDevice)
#include "tst_meter_device.moc"
