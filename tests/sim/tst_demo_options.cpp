/*
 * Checks the demo's command-line parsing and the simulated instrument it builds.
 * parse_demo_command turns arguments into DemoOptions, throws DemoOptionsError, or sets help, and
 * parse_firmware turns version text into hundredths. The instrument tests follow the window's
 * path: make_demo_instrument, then make_demo_backends, then open_link, then a MeterDevice. Its
 * identity, units, counts, blocks and records are decoded and checked against the options and
 * against the packaged catalogue, loaded once in initTestCase. The plug and unplug test checks
 * that only the chosen link's backend sees the instrument.
 */
#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
#include "config/catalogue.h"
#include "core/meter_device.h"
#include "core/records.h"
#include "sim/demo_instrument.h"
#include "sim/demo_options.h"
#include "temp_app_dir.h"

#include <QTest>

using namespace orvalis;

namespace {

DemoOptions parse(const QStringList& arguments)
{
    // parse_demo_command expects the program name first, as in argv, so it is prepended here.
    return parse_demo_command(QStringList{"orvalis-demo"} + arguments).options;
}

// Opens the link the way the window's connection attempt does: USB when the HID facility
// lists the instrument, else the serial ports it lists.
std::shared_ptr<Transport> open_link(const DemoBackends& backends)
{
    // Returns after opening the first listed port. With no HID device and no ports it returns
    // nullptr, which the tests treat as no connection.
    if (LinkerUSB::present(*backends.hid)) {
        auto link = std::make_shared<LinkerUSB>(backends.hid);
        link->open();
        return link;
    }
    for (const QString& port : LinkerSerial::ports(*backends.serial)) {
        auto link = std::make_shared<LinkerSerial>(backends.serial);
        link->open(port);
        return link;
    }
    return nullptr;
}

} // namespace

// Registers both enums so they can be QTest columns compared by QTEST.
Q_DECLARE_METATYPE(SimWorkflow)
Q_DECLARE_METATYPE(DemoLink)

class TestDemoOptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    // Parsing
    void defaults();
    void options_data();
    void options();
    void rejected_data();
    void rejected();
    void help_data();
    void help();
    void helpListsEveryOption();
    void firmware_data();
    void firmware();

    // The instrument built from the options, read over its link as the window reads it
    void instrument_data();
    void instrument();
    void unsupportedIdentityFindsNoModel_data();
    void unsupportedIdentityFindsNoModel();
    void backendsFollowTheLinkAndTheCable_data();
    void backendsFollowTheLinkAndTheCable();
    void catalogueUnitsAndScales();

private:
    // Checked for validity in initTestCase before the catalogue is loaded.
    test::TempAppDir app_dir_;
    // Loaded once in initTestCase, which QTest runs before every other slot. The instrument and
    // catalogue tests read it.
    Catalogue catalogue_;
};

void TestDemoOptions::initTestCase()
{
    QVERIFY(app_dir_.isValid());
    // The packaged catalogue, as the demo's start-up reads it.
    catalogue_ = load_catalogue();
    QVERIFY2(catalogue_.problems.isEmpty(), qPrintable(catalogue_.problems.join('\n')));
    QVERIFY(!catalogue_.devices.empty());
    QVERIFY(!catalogue_.units.empty());
    // Installed only after the checks above. A failed check in initTestCase stops the whole test
    // case, so no test runs against a catalogue with problems.
    install_catalogue(catalogue_);
}

void TestDemoOptions::defaults()
{
    // With no arguments the demo uses coating over USB, 3 groups of 5 records and firmware 131
    // hundredths, with no serial number given and no folders.
    const DemoCommand command = parse_demo_command({"orvalis-demo"});
    QVERIFY(!command.help);
    const DemoOptions& o = command.options;
    QCOMPARE(o.workflow, SimWorkflow::Coating);
    QCOMPARE(o.link, DemoLink::Usb);
    QCOMPARE(o.groups, 3);
    QCOMPARE(o.records, 5);
    QVERIFY(!o.serial_number);
    QCOMPARE(o.firmware, std::uint16_t(131));
    QVERIFY(!o.unsupported);
    QVERIFY(!o.paced);
    QVERIFY(o.data_dir.isEmpty());
    QVERIFY(o.screenshot.isEmpty());
}

void TestDemoOptions::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<SimWorkflow>("workflow");
    QTest::addColumn<DemoLink>("link");
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("records");
    QTest::addColumn<qint64>("serial"); // -1: none given
    QTest::addColumn<int>("firmware");
    QTest::addColumn<bool>("unsupported");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<QString>("screenshot");

    QTest::newRow("hardness over serial")
        << QStringList{"--workflow", "hardness", "--link", "serial"} << SimWorkflow::Hardness << DemoLink::Serial
        << 3 << 5 << qint64(-1) << 131 << false << false << QString() << QString();
    QTest::newRow("= form, coating named")
        << QStringList{"--workflow=coating", "--link=usb", "--groups=7", "--records=0"} << SimWorkflow::Coating
        << DemoLink::Usb << 7 << 0 << qint64(-1) << 131 << false << false << QString() << QString();
    // 255 groups and 900 records are the highest accepted values; rejected_data refuses one more
    // of each.
    QTest::newRow("limits of the memory")
        << QStringList{"--groups", "255", "--records", "900"} << SimWorkflow::Coating << DemoLink::Usb << 255 << 900
        << qint64(-1) << 131 << false << false << QString() << QString();
    QTest::newRow("no groups") << QStringList{"--groups", "0"} << SimWorkflow::Coating << DemoLink::Usb << 0 << 5
                               << qint64(-1) << 131 << false << false << QString() << QString();
    // 4294967295 is the largest 32-bit serial number, and firmware "0.99" is stored as 99
    // hundredths.
    QTest::newRow("identity")
        << QStringList{"--serial-number", "4294967295", "--firmware", "0.99", "--unsupported"}
        << SimWorkflow::Coating << DemoLink::Usb << 3 << 5 << qint64(4294967295) << 99 << true << false << QString()
        << QString();
    // Serial number 0 counts as given: serial_number is set, so the column holds 0, not -1.
    QTest::newRow("serial number 0") << QStringList{"--serial-number", "0"} << SimWorkflow::Coating << DemoLink::Usb
                                     << 3 << 5 << qint64(0) << 131 << false << false << QString() << QString();
    // The data folder keeps its space, because each value is taken as one whole argument.
    QTest::newRow("folders and pace")
        << QStringList{"--paced", "--data-dir", "/tmp/some where", "--screenshot", "/tmp/shot"}
        << SimWorkflow::Coating << DemoLink::Usb << 3 << 5 << qint64(-1) << 131 << false << true
        << QString("/tmp/some where") << QString("/tmp/shot");
    QTest::newRow("a later value wins") << QStringList{"--groups", "2", "--groups", "4"} << SimWorkflow::Coating
                                        << DemoLink::Usb << 4 << 5 << qint64(-1) << 131 << false << false
                                        << QString() << QString();
}

void TestDemoOptions::options()
{
    QFETCH(QStringList, arguments);
    const DemoOptions o = parse(arguments);
    QTEST(o.workflow, "workflow");
    QTEST(o.link, "link");
    QTEST(o.groups, "groups");
    QTEST(o.records, "records");
    QTEST(o.serial_number ? qint64(*o.serial_number) : qint64(-1), "serial");
    QTEST(int(o.firmware), "firmware");
    QTEST(o.unsupported, "unsupported");
    QTEST(o.paced, "paced");
    QTEST(o.data_dir, "dataDir");
    QTEST(o.screenshot, "screenshot");
}

void TestDemoOptions::rejected_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown workflow") << QStringList{"--workflow", "thickness"} << "--workflow is coating or hardness";
    // Workflow names are matched case-sensitively.
    QTest::newRow("workflow in capitals") << QStringList{"--workflow", "Coating"} << "--workflow is coating or hardness";
    QTest::newRow("unknown link") << QStringList{"--link", "bluetooth"} << "--link is usb or serial";
    QTest::newRow("negative groups") << QStringList{"--groups", "-1"} << "--groups takes a whole number from 0 to 255";
    QTest::newRow("too many groups") << QStringList{"--groups", "256"} << "--groups takes a whole number from 0 to 255";
    QTest::newRow("groups not a number") << QStringList{"--groups", "three"} << "--groups takes a whole number";
    QTest::newRow("too many records") << QStringList{"--records", "901"} << "--records takes a whole number from 0 to 900";
    QTest::newRow("fractional records") << QStringList{"--records", "2.5"} << "--records takes a whole number";
    // 4294967296 is one past the 32-bit maximum accepted in options_data.
    QTest::newRow("serial number too big") << QStringList{"--serial-number", "4294967296"} << "--serial-number";
    QTest::newRow("negative serial number") << QStringList{"--serial-number", "-5"} << "--serial-number";
    QTest::newRow("bad firmware") << QStringList{"--firmware", "v2"} << "--firmware takes a version";
    QTest::newRow("missing value") << QStringList{"--groups"} << "Missing value after '--groups'";
    // The message names the option without its dashes.
    QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "Unknown option 'colour'";
    QTest::newRow("stray argument") << QStringList{"coating"} << "unexpected argument \"coating\"";
    QTest::newRow("empty data folder") << QStringList{"--data-dir", ""} << "--data-dir needs a folder";
    // A single space counts as empty.
    QTest::newRow("empty screenshot") << QStringList{"--screenshot", " "} << "--screenshot needs a base name";
}

void TestDemoOptions::rejected()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    try {
        parse(arguments);
        QFAIL("accepted");
    } catch (const DemoOptionsError& problem) {
        // Matched with contains(), so an expected text may be only part of the message.
        QVERIFY2(QString::fromUtf8(problem.what()).contains(error), problem.what());
    }
}

void TestDemoOptions::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    // Help wins over a value that would be refused: the operator asked what the values are.
    QTest::newRow("with a bad value") << QStringList{"--groups", "999", "--help"};
}

void TestDemoOptions::help()
{
    QFETCH(QStringList, arguments);
    QVERIFY(parse_demo_command(QStringList{"orvalis-demo"} + arguments).help);
}

void TestDemoOptions::helpListsEveryOption()
{
    const QString text = demo_help_text();
    QVERIFY2(text.startsWith("Usage: orvalis-demo"), qPrintable(text));
    for (const char* option : {"--workflow", "--link", "--groups", "--records", "--serial-number", "--firmware",
                               "--unsupported", "--paced", "--data-dir", "--screenshot", "--help"})
        QVERIFY2(text.contains(option), option);
}

void TestDemoOptions::firmware_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hundredths"); // -1: refused

    // Text with a point is read as units and hundredths, with a single decimal scaled by 10, so
    // "1.3" is 130. Text without a point is already in hundredths, so "131" is 131.
    QTest::newRow("1.31") << "1.31" << 131;
    QTest::newRow("one decimal") << "1.3" << 130;
    QTest::newRow("hundredths") << "131" << 131;
    QTest::newRow("0.05") << "0.05" << 5;
    QTest::newRow("10.00") << "10.00" << 1000;
    // 65535 hundredths is the 16-bit limit, so both 655.36 and 65536 are refused.
    QTest::newRow("highest") << "655.35" << 65535;
    QTest::newRow("highest in hundredths") << "65535" << 65535;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("beyond 16 bits") << "655.36" << -1;
    QTest::newRow("beyond 16 bits in hundredths") << "65536" << -1;
    // At most two decimals are allowed, at least one digit must follow a point, and a sign or a
    // second point is refused.
    QTest::newRow("three decimals") << "1.234" << -1;
    QTest::newRow("point without decimals") << "1." << -1;
    QTest::newRow("negative") << "-1.00" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("two points") << "1.2.3" << -1;
}

void TestDemoOptions::firmware()
{
    QFETCH(QString, text);
    QFETCH(int, hundredths);
    if (hundredths < 0) {
        // Refused text throws DemoOptionsError, the same type the option parser throws.
        QVERIFY_THROWS_EXCEPTION(DemoOptionsError, parse_firmware(text));
        return;
    }
    QCOMPARE(int(parse_firmware(text)), hundredths);
}

void TestDemoOptions::instrument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("uiIndex");
    QTest::addColumn<quint32>("serialNumber");

    // uiIndex 1 is the value workflow_number gives for the coating model and 2 for hardness. Each
    // workflow has its own default serial number unless --serial-number is given.
    QTest::newRow("coating, usb, defaults") << QStringList{} << 1 << 11010001u;
    QTest::newRow("coating, serial, 4 × 2")
        << QStringList{"--link", "serial", "--groups", "4", "--records", "2"} << 1 << 11010001u;
    QTest::newRow("hardness, usb, defaults") << QStringList{"--workflow", "hardness"} << 2 << 21010001u;
    QTest::newRow("hardness, serial, 6 × 3, own serial number")
        << QStringList{"--workflow", "hardness", "--link", "serial", "--groups", "6", "--records", "3",
                       "--serial-number", "777"}
        << 2 << 777u;
    QTest::newRow("coating, no groups") << QStringList{"--groups", "0"} << 1 << 11010001u;
    QTest::newRow("hardness, empty samples") << QStringList{"--workflow", "hardness", "--records", "0"} << 2
                                             << 21010001u;
    // Firmware 1.00 must still pass the minimum_version check below.
    QTest::newRow("coating, lowest accepted firmware") << QStringList{"--firmware", "1.00"} << 1 << 11010001u;
}

void TestDemoOptions::instrument()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, uiIndex);
    QFETCH(quint32, serialNumber);
    const DemoOptions options = parse(arguments);
    // Follows the window's path: the instrument, the backends for the chosen link, an opened
    // Transport, then a MeterDevice on top.
    const auto instrument = make_demo_instrument(options);
    const auto link = open_link(make_demo_backends(options, instrument));
    QVERIFY(link);
    MeterDevice device(link);

    // Identified as the window identifies it, and served by the packaged catalogue.
    const Identity identity = device.identity();
    QCOMPARE(identity.serial_number, serialNumber);
    QCOMPARE(identity.firmware, options.firmware);
    // The lookup uses the identity's meter number, function code and software category, in the
    // same way as the window.
    const std::optional<DeviceModel> model = find_model(catalogue_.devices, identity.meter_number,
                                                        identity.function_code, identity.software_category);
    QVERIFY(model);
    QCOMPARE(workflow_number(model->ui_index), uiIndex);
    QVERIFY(catalogue_.devices.contains(identity.meter_number)); // by its meter number, not the fallback
    QVERIFY(identity.firmware >= model->minimum_version);

    if (uiIndex == 1) {
        // The display unit: the first unit number, μm in the packaged unit catalogue.
        const QList<std::uint16_t> units = device.units();
        QCOMPARE(units.size(), InstrumentModel::UNIT_COUNT);
        QVERIFY(catalogue_.units.contains(units.first()));
        QCOMPARE(catalogue_.units.at(units.first()).name, QString::fromUtf8("μm"));
    }

    // The stored groups or samples and their records, as the record import reads them.
    const GroupRecordCounts counts = device.group_record_counts();
    QCOMPARE(qint64(counts.named_sets), qint64(options.groups));
    // Each group holds options.records records, so 4 groups × 2 records report 8.
    QCOMPARE(qint64(counts.records), qint64(options.groups) * options.records);
    // Reads named_sets × NAMED_BLOCK_SIZE bytes from the block area. With no groups this asks for
    // 0 bytes, and the parsed list must be empty.
    const QByteArray blocks = device.read_blocks(MeterDevice::BLOCKS_ADDRESS, counts.named_sets * NAMED_BLOCK_SIZE);
    // The same block area is parsed as groups for coating and as samples for hardness.
    const QList<NamedBlock> sets = uiIndex == 1 ? parse_group_blocks(blocks, counts.named_sets)
                                                : parse_sample_blocks(blocks, counts.named_sets);
    QCOMPARE(sets.size(), options.groups);
    for (int i = 0; i < sets.size(); ++i) {
        QCOMPARE(sets[i].name, demo_set_name(options.workflow, i + 1));
        QCOMPARE(qint64(sets[i].count), qint64(options.records));
        if (uiIndex == 2) {
            // Every sample's scale must be a catalogue unit that is not a thickness unit.
            QVERIFY2(catalogue_.units.contains(sets[i].scale), qPrintable(QString::number(sets[i].scale)));
            QVERIFY(!is_thickness_unit(catalogue_.units.at(sets[i].scale)));
        }
    }

    if (uiIndex == 1) {
        const QByteArray area =
            device.read_blocks(MeterDevice::RECORDS_ADDRESS, counts.records * MODE1_RECORD_SIZE);
        const QList<Mode1Record> records = parse_mode1_records(area, counts.records);
        // Record i belongs to set 1 + i / records, so with 2 records per group, records 0–1 are
        // set 1 and records 2–3 are set 2. With --records 0 the list is empty, so the loop never
        // divides by zero.
        for (int i = 0; i < records.size(); ++i) {
            const Mode1Record& r = records[i];
            QCOMPARE(r.named_set, 1 + i / options.records); // grouped, in order
            // Values are checked only for range: above 0 and below 100000 for coating, and below
            // 5000 for hardness.
            QVERIFY2(r.value > 0 && r.value < 100000, qPrintable(QString::number(r.value)));
            QVERIFY(r.substrate == 1 || r.substrate == 2);
        }
    } else {
        const QByteArray area =
            device.read_blocks(MeterDevice::RECORDS_ADDRESS, counts.records * MODE2_RECORD_SIZE);
        const QList<Mode2Record> records = parse_mode2_records(area, counts.records);
        for (int i = 0; i < records.size(); ++i) {
            const Mode2Record& r = records[i];
            QCOMPARE(r.named_set, 1 + i / options.records);
            // Each record carries its sample's scale, so the import needs no new samples.
            QCOMPARE(r.scale, int(sets[r.named_set - 1].scale));
            QVERIFY2(r.value > 0 && r.value < 5000, qPrintable(QString::number(r.value)));
        }
    }
    link->close();
    // Closing the link must release every handle the simulated instrument handed out.
    QCOMPARE(instrument->open_handles(), 0);
}

void TestDemoOptions::unsupportedIdentityFindsNoModel_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("coating") << QStringList{"--unsupported"};
    QTest::newRow("hardness over serial") << QStringList{"--unsupported", "--workflow", "hardness", "--link", "serial"};
}

void TestDemoOptions::unsupportedIdentityFindsNoModel()
{
    QFETCH(QStringList, arguments);
    const DemoOptions options = parse(arguments);
    const auto instrument = make_demo_instrument(options);
    const auto link = open_link(make_demo_backends(options, instrument));
    QVERIFY(link);
    // Neither the meter number nor the function code may lead to a model.
    const Identity identity = MeterDevice(link).identity();
    // The software category is still SOFTWARE_CATEGORY, so the lookup fails on the meter number
    // and function code alone.
    QVERIFY(identity.software_category);
    QCOMPARE(*identity.software_category, std::uint8_t(SOFTWARE_CATEGORY));
    QVERIFY(!find_model(catalogue_.devices, identity.meter_number, identity.function_code,
                        identity.software_category));
    link->close();
}

void TestDemoOptions::backendsFollowTheLinkAndTheCable_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("usb");
    QTest::newRow("usb") << QStringList{"--link", "usb"} << true;
    QTest::newRow("serial") << QStringList{"--link", "serial"} << false;
}

void TestDemoOptions::backendsFollowTheLinkAndTheCable()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, usb);
    const DemoOptions options = parse(arguments);
    const auto instrument = make_demo_instrument(options);
    const DemoBackends backends = make_demo_backends(options, instrument);
    // Captures backends by reference and queries them anew on each call, so it sees each unplug
    // and plug.
    const auto look = [&] {
        return std::pair{LinkerUSB::present(*backends.hid), LinkerSerial::ports(*backends.serial)};
    };

    // Only the chosen link finds anything: the window must not reach the instrument both ways.
    auto [hid, ports] = look();
    // Over USB no serial port is listed; over serial exactly one port, demo_serial_port(), is
    // listed.
    QCOMPARE(hid, usb);
    QCOMPARE(ports, usb ? QStringList{} : QStringList{demo_serial_port()});

    // While unplugged, neither backend lists the instrument and open_link returns nullptr.
    instrument->unplug();
    std::tie(hid, ports) = look();
    QVERIFY(!hid);
    QVERIFY(ports.isEmpty());
    QVERIFY(!open_link(backends));

    instrument->plug();
    std::tie(hid, ports) = look();
    QCOMPARE(hid, usb);
    QCOMPARE(ports.isEmpty(), usb);
    const auto link = open_link(backends);
    QVERIFY(link);
    // A link opened after replugging reaches the same instrument, whose serial number equals
    // demo_identity(options).
    QCOMPARE(MeterDevice(link).identity().serial_number, demo_identity(options).serial_number);
    link->close();
}

void TestDemoOptions::catalogueUnitsAndScales()
{
    // What the control window offers: the four thickness units and the hardness scales.
    QStringList thickness;
    for (const Unit& unit : thickness_units(catalogue_.units))
        thickness.append(unit.name);
    // Compared as a list, so the order of the four units matters too.
    QCOMPARE(thickness, (QStringList{QString::fromUtf8("μm"), "mil", "mm", QString::fromUtf8("g/m²")}));

    const QList<Unit> scales = hardness_scales(catalogue_.units);
    QCOMPARE(qsizetype(scales.size() + thickness.size()), qsizetype(catalogue_.units.size()));
    QList<std::uint16_t> numbers;
    for (const Unit& scale : scales) {
        // Each scale must be a non-thickness unit; its number is collected to check the demo's
        // sample scales below.
        QVERIFY(!is_thickness_unit(scale));
        numbers.append(std::uint16_t(scale.number));
    }
    // Every scale the demo gives its samples must be one the control window offers.
    for (std::uint16_t used : demo_sample_scales())
        QVERIFY2(numbers.contains(used), qPrintable(QString::number(used)));
    QCOMPARE(catalogue_.units.at(DEMO_MICROMETRE_UNIT).name, QString::fromUtf8("μm"));
}

// Uses QCoreApplication only; the link and catalogue tests need no widgets.
QTEST_GUILESS_MAIN(TestDemoOptions)
#include "tst_demo_options.moc"
