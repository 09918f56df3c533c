// The import's parts that need no window: the two phases against the virtual instrument,
// the merging of names, the records mapped to their named sets.
#include "comm/linker_serial.h"
#include "core/device_operation_error.h"
#include "core/meter_device.h"
#include "core/record_import.h"
#include "core/record_database.h"
#include "core/records.h"
#include "protocol/frame.h"
#include "sim/fake_serial_backend.h"
#include "sim/virtual_instrument.h"
#include "temp_app_dir.h"

#include <QTest>

#include <bit>

using namespace orvalis;

// QTest columns and QFETCH can only hold types known to Qt's meta-type system, so these two enum
// and struct types are registered before the data functions below use them as columns.
Q_DECLARE_METATYPE(orvalis::ImportChoice)
Q_DECLARE_METATYPE(orvalis::RequestMatch)

namespace {

// The virtual instrument on a serial link.
struct Rig {
    // The members are built in declaration order, so the instrument exists before the fake backend
    // wraps it, and the link exists before the device takes it; reordering these fields would hand
    // a null pointer to the next one.
    std::shared_ptr<VirtualInstrument> instrument = std::make_shared<VirtualInstrument>();
    std::shared_ptr<LinkerSerial> link = std::make_shared<LinkerSerial>(std::make_shared<FakeSerialBackend>(instrument));
    MeterDevice device{link};

    // The link is opened once here for the whole test body, so each test uses a fresh instrument
    // with no requests or faults from an earlier row.
    Rig() { link->open(QStringLiteral("ttyUSB0")); }
    ~Rig() { link->close(); }
};

using Reports = QList<QPair<int, int>>;

// Collects every (value, maximum) pair that an import phase reports, in call order, so a test can
// compare the whole progress sequence at once.
struct Recorder {
    Reports reports;
    ImportProgress reporter()
    {
        // The callback captures this, so the Recorder must outlive every call the phase makes
        // through it; each test keeps it on the stack around the phase call.
        return [this](int value, int maximum) { reports.append({value, maximum}); };
    }
};

// Texts of a DeviceOperationError, or what else was thrown.
template <typename F>
QString failure_of(F&& f)
{
    // Only the first failure is seen: the chinese and english texts joined by '|' for a
    // DeviceOperationError, an "other: " prefix for any other std::exception, and an empty string
    // when f returns normally.
    try {
        f();
    } catch (const DeviceOperationError& error) {
        return error.chinese + QLatin1Char('|') + error.english;
    } catch (const std::exception& error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return QString();
}

QString join(const TextPair& text)
{
    return text.chinese + QLatin1Char('|') + text.english;
}

// Builds one 6-byte coating record: the set number in one byte, the value as four little-endian
// bytes, then the substrate byte; for example, value -1 gives the bytes FF FF FF FF.
QByteArray coating_record(int set, qint32 value, int substrate)
{
    QByteArray r(1, char(set));
    for (int i = 0; i < 4; ++i)
        r.append(char((quint32(value) >> (8 * i)) & 0xFF));
    r.append(char(substrate));
    return r;
}

// Builds one 8-byte hardness record: the set as two little-endian bytes, the float's IEEE bits as
// four little-endian bytes, then the scale as two little-endian bytes, so set 300 fits where a
// coating record's one byte would not.
QByteArray hardness_record(int set, float value, int scale)
{
    QByteArray r;
    r.append(char(set & 0xFF)).append(char(set >> 8));
    const quint32 bits = std::bit_cast<quint32>(value);
    for (int i = 0; i < 4; ++i)
        r.append(char((bits >> (8 * i)) & 0xFF));
    r.append(char(scale & 0xFF)).append(char(scale >> 8));
    return r;
}

// Numbers rows as "Data" followed by the record's number, which the mapping tests expect to start
// at 1.
QString numbered(qint64 n)
{
    return QStringLiteral("Data%1").arg(n);
}

} // namespace

class TestRecordImport : public QObject {
    Q_OBJECT
private slots:
    void phaseOneReadsCountsThenBlocksWithProgress_data();
    void phaseOneReadsCountsThenBlocksWithProgress();
    void phaseTwoReadsRecordsThenUnits_data();
    void phaseTwoReadsRecordsThenUnits();
    void phaseFailuresCarryTheTextsOfTheirStep_data();
    void phaseFailuresCarryTheTextsOfTheirStep();
    void namesMerge_data();
    void namesMerge();
    void recordsMapToTheirNamedSets_data();
    void recordsMapToTheirNamedSets();
    void recordsNamingAMissingSetStoreNothing_data();
    void recordsNamingAMissingSetStoreNothing();
    void pendingImportBelongsToItsInstrumentOnly();
    void stagedRecordsAreStoredTogether_data();
    void stagedRecordsAreStoredTogether();
    void aRefusedStageStoresNothing_data();
    void aRefusedStageStoresNothing();
};

void TestRecordImport::phaseOneReadsCountsThenBlocksWithProgress_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<int>("sets");
    QTest::addColumn<Reports>("reports");

    QTest::newRow("no named sets: no block read, no report") << 1 << 0 << Reports{};
    // Three groups of 36 block bytes make 108 bytes, which is one packet, so the reports are one
    // opening {0, 1} and one {0, 1} for the single packet.
    QTest::newRow("3 groups: one packet") << 1 << 3 << Reports{{0, 1}, {0, 1}};
    // One hundred samples of 36 bytes make 3600 bytes; at 256 bytes a packet that is 15 packets
    // (14 full and one partial), so the opening {0, 15} is followed by {0, 15} through {14, 15}.
    QTest::newRow("100 samples: 15 packets") << 2 << 100 << [] {
        Reports r{{0, 15}};
        for (int i = 0; i < 15; ++i)
            r.append({i, 15});
        return r;
    }();
}

void TestRecordImport::phaseOneReadsCountsThenBlocksWithProgress()
{
    QFETCH(int, workflow);
    QFETCH(int, sets);
    QFETCH(Reports, reports);

    Rig rig;
    // The data rows give workflow as 1 or 2, and the same number is cast both to the simulator's
    // workflow and to the import's Workflow, so the two enums must keep matching values.
    rig.instrument->set_workflow(SimWorkflow(workflow));
    for (int i = 0; i < sets; ++i) {
        if (workflow == 1)
            rig.instrument->add_group(QStringLiteral("G%1").arg(i), {{i, 1}, {i + 1, 2}});
        else
            rig.instrument->add_sample(QStringLiteral("S%1").arg(i), 16, {{float(i), 16}});
    }
    Recorder recorder;
    // Phase one reads the counts first and then the name blocks, reporting progress only around
    // the block packets; with no named sets the block read and every report are skipped.
    const PhaseOneResult result = phase_one(rig.device, Workflow(workflow), recorder.reporter());
    QCOMPARE(result.named_count, sets);
    // Each group holds two coating values and each sample one hardness value, so the record count
    // is twice the set count for groups and equal to it for samples.
    QCOMPARE(result.record_count, qint64(sets) * (workflow == 1 ? 2 : 1));
    QCOMPARE(result.blocks.size(), sets * 36);
    QCOMPARE(recorder.reports, reports);
    if (sets > 0) {
        // Parsing the raw blocks and checking the last name shows that every block was fetched in
        // order, not just the right number of bytes.
        const QList<NamedBlock> blocks = workflow == 1 ? parse_group_blocks(result.blocks, sets)
                                                       : parse_sample_blocks(result.blocks, sets);
        QCOMPARE(blocks.last().name, QStringLiteral("%1%2").arg(workflow == 1 ? "G" : "S").arg(sets - 1));
    }
}

void TestRecordImport::phaseTwoReadsRecordsThenUnits_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("packets");
    QTest::addColumn<bool>("units");

    QTest::newRow("coating, no records: units only, no report") << 1 << 0 << 0 << true;
    // 1000 coating records of 6 bytes are 6000 bytes, or 24 packets of 256 (23 full plus 112
    // bytes).
    QTest::newRow("coating, 1000 records: 24 packets") << 1 << 1000 << 24 << true;
    // 1000 hardness records of 8 bytes are 8000 bytes, or 32 packets (31 full plus 64 bytes), and
    // the hardness workflow reads no unit table.
    QTest::newRow("hardness, 1000 records: 32 packets, no units") << 2 << 1000 << 32 << false;
    QTest::newRow("hardness, no records: nothing read") << 2 << 0 << 0 << false;
}

void TestRecordImport::phaseTwoReadsRecordsThenUnits()
{
    QFETCH(int, workflow);
    QFETCH(int, records);
    QFETCH(int, packets);
    QFETCH(bool, units);

    Rig rig;
    rig.instrument->set_workflow(SimWorkflow(workflow));
    // Sixty unit numbers with only the first set to 1, so the test can tell the read table from a
    // zero-filled one by its first entry.
    QList<std::uint16_t> unit_numbers(60, 0);
    unit_numbers[0] = 1;
    rig.instrument->set_units(unit_numbers);
    QList<CoatingValue> coating;
    QList<HardnessValue> hardness;
    for (int i = 0; i < records; ++i) {
        coating.append({i, 1});
        hardness.append({float(i) / 4, 16});
    }
    if (workflow == 1)
        rig.instrument->add_group(QStringLiteral("G"), coating);
    else
        rig.instrument->add_sample(QStringLiteral("S"), 16, hardness);
    // Setting up groups or samples already sent requests to the instrument; clearing them leaves
    // only phase two's own requests for the order checks below.
    rig.instrument->clear_requests();

    Recorder recorder;
    const PhaseTwoResult result = phase_two(rig.device, Workflow(workflow), records, recorder.reporter());
    QCOMPARE(result.records.size(), records * (workflow == 1 ? 6 : 8));
    QCOMPARE(result.units.isEmpty(), !units);
    if (units)
        QCOMPARE(result.units.first(), std::uint16_t(1));
    Reports expected;
    // The expected progress mirrors phase one: an opening {0, packets}, then one report per record
    // packet; a phase with no record packets reports nothing, even when it still reads the units.
    if (packets > 0) {
        expected.append({0, packets});
        for (int i = 0; i < packets; ++i)
            expected.append({i, packets});
    }
    QCOMPARE(recorder.reports, expected);
    // Records first, the units after them; nothing from the record area without records.
    const QList<SimRequest> requests = rig.instrument->requests();
    // One request per record packet plus exactly one for the units, so the records never take more
    // reads than their byte count needs.
    QCOMPARE(requests.size(), packets + (units ? 1 : 0));
    if (packets > 0)
        QCOMPARE(requests.first().target, MeterDevice::RECORDS_ADDRESS);
    if (units)
        QCOMPARE(requests.last().target, std::uint32_t(97));
}

void TestRecordImport::phaseFailuresCarryTheTextsOfTheirStep_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<int>("phase");
    QTest::addColumn<RequestMatch>("match");
    QTest::addColumn<QString>("text");

    // Faults are matched either by a request selector or by a start address; the counts use
    // selector 15 and the units selector 97, while blocks and records are matched by address.
    const RequestMatch counts = RequestMatch::selector(15);
    const RequestMatch blocks = RequestMatch::address(MeterDevice::BLOCKS_ADDRESS);
    // 100 records are 600 coating or 800 hardness bytes, so a second 256-byte record packet exists
    // in both workflows and the fault hits mid-read, after the first packet has succeeded.
    const RequestMatch second_record_packet = RequestMatch::address(MeterDevice::RECORDS_ADDRESS + 256);
    const RequestMatch units = RequestMatch::selector(97);
    QTest::newRow("group counts") << 1 << 1 << counts << join(import_texts(Workflow::Coating).counts_failed);
    QTest::newRow("sample counts") << 2 << 1 << counts << join(import_texts(Workflow::Hardness).counts_failed);
    QTest::newRow("group blocks") << 1 << 1 << blocks << join(import_texts(Workflow::Coating).blocks_failed);
    QTest::newRow("sample blocks") << 2 << 1 << blocks << join(import_texts(Workflow::Hardness).blocks_failed);
    QTest::newRow("coating records") << 1 << 2 << second_record_packet << join(RECORDS_READ_FAILED);
    QTest::newRow("hardness records") << 2 << 2 << second_record_packet << join(RECORDS_READ_FAILED);
    QTest::newRow("coating units") << 1 << 2 << units << join(UNITS_READ_FAILED);
}

void TestRecordImport::phaseFailuresCarryTheTextsOfTheirStep()
{
    QFETCH(int, workflow);
    QFETCH(int, phase);
    QFETCH(RequestMatch, match);
    QFETCH(QString, text);

    Rig rig;
    rig.instrument->set_workflow(SimWorkflow(workflow));
    QList<CoatingValue> coating(100, CoatingValue{5, 1});
    QList<HardnessValue> hardness(100, HardnessValue{5.0f, 16});
    if (workflow == 1)
        rig.instrument->add_group(QStringLiteral("G"), coating);
    else
        rig.instrument->add_sample(QStringLiteral("S"), 16, hardness);
    // The bad CRC fault stays on the instrument after its first hit, because the second run of the
    // phase below must fail again.
    rig.instrument->add_fault(match, ReplyFault::bad_crc());

    // Progress callbacks are empty here, so the phases must accept a default-constructed
    // ImportProgress.
    const QString failure = failure_of([&] {
        if (phase == 1)
            phase_one(rig.device, Workflow(workflow), {});
        else
            phase_two(rig.device, Workflow(workflow), 100, {});
    });
    QCOMPARE(failure, text);
    // The link's own failure stays inside for the task log.
    try {
        if (phase == 1)
            phase_one(rig.device, Workflow(workflow), {});
        else
            phase_two(rig.device, Workflow(workflow), 100, {});
        QFAIL("no failure");
    } catch (const DeviceOperationError& error) {
        // The step's error must also be a std::nested_exception, so the link's own failure can
        // still be reached from it.
        QVERIFY(dynamic_cast<const std::nested_exception*>(&error));
    }
}

void TestRecordImport::namesMerge_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("imported");
    QTest::addColumn<ImportChoice>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("overwritten");

    // The answer stands for every question the merge asks, so each row shows which clashes are
    // settled by one answer and which ones never lead to a question.
    const auto Yes = ImportChoice::Overwrite;
    const auto No = ImportChoice::Rename;
    const auto Cancel = ImportChoice::Cancel;
    using L = QStringList;
    using P = QList<int>;

    QTest::newRow("new names: no question") << L{"X"} << L{"A", "B"} << No << 0 << false << L{"A", "B"} << P{};
    QTest::newRow("No: _1") << L{"X", "A"} << L{"A"} << No << 1 << false << L{"A_1"} << P{};
    QTest::newRow("No: _2 when _1 exists") << L{"A", "A_1"} << L{"A"} << No << 1 << false << L{"A_2"} << P{};
    // Only the first clash asks; a Yes there also overwrites "B", and overwritten holds indexes
    // into the existing list (0 for "A", 2 for "B"), not into the import.
    QTest::newRow("Yes at the first, the second overwritten too")
        << L{"A", "X", "B"} << L{"A", "B", "C"} << Yes << 1 << false << L{"A", "B", "C"} << P{0, 2};
    QTest::newRow("No at the first, the second renamed too")
        << L{"A", "B"} << L{"A", "B"} << No << 1 << false << L{"A_1", "B_1"} << P{};
    // The question comes at "A", the third imported name; after Cancel no names are returned, not
    // even N1 and N2 from before the clash.
    QTest::newRow("Cancel after new names: nothing") << L{"X", "A"} << L{"N1", "N2", "A", "B"} << Cancel << 1 << true
                                                     << L{} << P{};
    QTest::newRow("every row of an overwritten name makes way")
        << L{"A", "B", "A"} << L{"A"} << Yes << 1 << false << L{"A"} << P{0, 2};
    // Names within one import stay unique.
    QTest::newRow("two blocks of one name") << L{} << L{"A", "A", "A"} << No << 0 << false << L{"A", "A_1", "A_2"}
                                            << P{};
    // "A" clashes with the table and becomes "A_1", so the imported "A_1" that follows must step
    // aside to "A_1_1".
    QTest::newRow("a given _1 equal to a later block's name")
        << L{"A"} << L{"A", "A_1"} << No << 1 << false << L{"A_1", "A_1_1"} << P{};
    // Overwrite takes the table's "A" only once; the second imported "A" clashes with the import
    // itself and is renamed without a question.
    QTest::newRow("an overwritten name taken twice")
        << L{"A"} << L{"A", "A"} << Yes << 1 << false << L{"A", "A_1"} << P{0};
    // Trace: the first "A" is new; the second skips "A_1" from the table and takes "A_2"; the
    // imported "A_2" is now taken and becomes "A_2_1"; the last "A" skips A_1 and A_2 and takes
    // "A_3".
    QTest::newRow("suffix skips the table's names and the import's own")
        << L{"A_1"} << L{"A", "A", "A_2", "A"} << No << 0 << false << L{"A", "A_2", "A_2_1", "A_3"} << P{};
}

void TestRecordImport::namesMerge()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, imported);
    QFETCH(ImportChoice, answer);
    QFETCH(int, questions);
    QFETCH(bool, cancelled);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, overwritten);

    int asked = 0;
    // The callback counts how often the merge asks, which is checked against the expected number
    // of questions.
    const NameMerge merge = merge_import_names(existing, imported, [&] {
        ++asked;
        return answer;
    });
    QCOMPARE(asked, questions);
    QCOMPARE(merge.cancelled, cancelled);
    QCOMPARE(merge.names, names);
    QCOMPARE(merge.overwritten, overwritten);
}

void TestRecordImport::recordsMapToTheirNamedSets_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<QStringList>>("rows");

    QTest::newRow("coating") << 1
                             << coating_record(2, 1234, 1) + coating_record(1, -1, 2) + coating_record(2, 0, 7)
                             << 3
                             << QList<QStringList>{{"Data1", "B", "1234", "1"},
                                                   {"Data2", "A", "-1", "2"},
                                                   {"Data3", "B", "0", "7"}};
    // 45.3f is not exact in binary, so the expected text carries the float's exact value as
    // "45.29999923706055", while a whole number keeps its ".0".
    QTest::newRow("hardness: the float's shortest text")
        << 2 << hardness_record(1, 45.3f, 16) + hardness_record(2, 50.0f, 300) << 2
        << QList<QStringList>{{"Data1", "A", "45.29999923706055", "16"}, {"Data2", "B", "50.0", "300"}};
    QTest::newRow("no records") << 1 << QByteArray() << 0 << QList<QStringList>{};
}

void TestRecordImport::recordsMapToTheirNamedSets()
{
    QFETCH(int, workflow);
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(QList<QStringList>, rows);

    QList<QStringList> got;
    // Set numbers in the records are 1-based indexes into {"A", "B"}: set 1 maps to "A", set 2 to
    // "B", and each row's id comes from numbered with its record's position.
    for (const DataRow& row : import_data_rows(Workflow(workflow), bytes, count, {"A", "B"}, numbered))
        got << QStringList{row.id, row.name, row.measured_value, row.extra};
    QCOMPARE(got, rows);
}

void TestRecordImport::recordsNamingAMissingSetStoreNothing_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QByteArray>("bytes");

    // Set 0 and any set above the list's size have no name; the whole call must throw rather than
    // return the rows that did map.
    QTest::newRow("coating, set 0") << 1 << coating_record(1, 5, 1) + coating_record(0, 5, 1);
    QTest::newRow("coating, set beyond the list") << 1 << coating_record(1, 5, 1) + coating_record(3, 5, 1);
    QTest::newRow("hardness, set beyond the list") << 2 << hardness_record(2, 5, 1) + hardness_record(300, 5, 1);
    // Two records need 12 coating bytes, but only 9 are given, so the second record is cut short.
    QTest::newRow("fewer bytes than records") << 1 << coating_record(1, 5, 1) + QByteArray(3, '\1');
}

void TestRecordImport::recordsNamingAMissingSetStoreNothing()
{
    QFETCH(int, workflow);
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(std::exception, import_data_rows(Workflow(workflow), bytes, 2, {"A", "B"}, numbered));
}

void TestRecordImport::pendingImportBelongsToItsInstrumentOnly()
{
    // A pending import is tied to the instrument's serial text and to the workflow it was read
    // under.
    const PendingImport pending{10, {"A"}, QStringLiteral("20261216"), Workflow::Coating};
    QVERIFY(pending.belongs_to(QStringLiteral("20261216"), Workflow::Coating));
    QVERIFY(!pending.belongs_to(QStringLiteral("424242"), Workflow::Coating)); // another instrument
    QVERIFY(!pending.belongs_to(QString(), Workflow::None));                  // page cleared
    QVERIFY(!pending.belongs_to(QStringLiteral("20261216"), Workflow::Hardness));
    // A default PendingImport belongs to nothing, not even to an empty serial with no workflow, so
    // a cleared page can never match it.
    QVERIFY(!PendingImport{}.belongs_to(QString(), Workflow::None));
}

namespace {

// Every stored value of the two sets "A" and "B", as id, name, value and code.
QList<QStringList> stored(RecordDatabase& db, Workflow workflow)
{
    // Sorting the rows lets the tests compare contents without depending on the order the database
    // returns them in.
    QList<QStringList> rows;
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
        const QList<DataRow> data = workflow == Workflow::Coating ? db.data_mode1(name) : db.data_mode2(name);
        for (const DataRow& row : data)
            rows << QStringList{row.id, row.name, row.measured_value, row.extra};
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Records alternate between set 1 and set 2, so "A" holds the odd-numbered records; coating values
// start at -50 and rise by 7 and the substrate cycles 1 to 3, while hardness values step by 1/8
// and the scale alternates 16 and 17.
QByteArray record_area(Workflow workflow, int count)
{
    QByteArray area;
    for (int i = 0; i < count; ++i)
        area += workflow == Workflow::Coating ? coating_record(1 + i % 2, i * 7 - 50, 1 + i % 3)
                                              : hardness_record(1 + i % 2, float(i) / 8, 16 + i % 2);
    return area;
}

} // namespace

void TestRecordImport::stagedRecordsAreStoredTogether_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("packet");   // bytes per add; 0: none, all from the area at the end
    QTest::addColumn<int>("packets");  // how many adds before the end

    // 256 is not a multiple of 6, so coating records straddle packet edges; 1000 is more adds than
    // the area needs, so the loop stops at the area's end.
    QTest::newRow("coating, 256-byte packets cut records") << 1 << 500 << 256 << 1000;
    QTest::newRow("hardness, 256-byte packets") << 2 << 300 << 256 << 1000;
    // 40 records are 240 bytes, so this adds 240 one-byte packets and every record arrives in
    // pieces.
    QTest::newRow("coating, byte by byte") << 1 << 40 << 1 << 1000;
    QTest::newRow("coating, all from the area") << 1 << 100 << 0 << 0;
    // Only the first 512 of 1600 bytes are added; store must take the remaining records from the
    // full area it is given.
    QTest::newRow("hardness, two packets, the rest from the area") << 2 << 200 << 256 << 2;
    QTest::newRow("coating, one record") << 1 << 1 << 256 << 1;
}

// Rows staged while packets arrive are not in the file; store puts all of them there in record
// order, numbered as the whole area would number them.
void TestRecordImport::stagedRecordsAreStoredTogether()
{
    QFETCH(int, workflow);
    QFETCH(int, count);
    QFETCH(int, packet);
    QFETCH(int, packets);
    const test::TempAppDir dir;
    const Workflow flow = Workflow(workflow);
    RecordDatabase db(QStringLiteral("5150"), flow);
    // A second connection to the same file shows whether staged rows are visible outside the
    // stage's own connection.
    RecordDatabase other(QStringLiteral("5150"), flow); // another connection to the same file
    const QByteArray area = record_area(flow, count);
    const QStringList names{"A", "B"};

    RecordStage stage(db, flow, count, names, QStringLiteral("261217"));
    // The loop ends when the given number of packets has been added or the area is used up; packet
    // 0 adds nothing.
    for (int i = 0, at = 0; packet > 0 && i < packets && at < area.size(); ++i, at += packet)
        stage.add(area.mid(at, packet));
    QVERIFY(stored(db, flow).isEmpty());
    QVERIFY(stored(other, flow).isEmpty());

    // Store receives the whole area, whatever part of it was already added.
    stage.store(area);
    QList<QStringList> expected;
    // Ids here are "Data", the record number and the stage's text suffix, so staged rows must be
    // numbered the same way import_data_rows numbers the whole area.
    const auto id = [](qint64 n) { return QStringLiteral("Data") + QString::number(n) + QStringLiteral("261217"); };
    for (const DataRow& row : import_data_rows(flow, area, count, names, id))
        expected << QStringList{row.id, row.name, row.measured_value, row.extra};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(stored(other, flow), expected);
    // In record order: the keys follow the records.
    const QList<DataRow> a = flow == Workflow::Coating ? db.data_mode1("A") : db.data_mode2("A");
    QCOMPARE(a.first().id, id(1));
    // "A" holds the odd record numbers, so its last id is the largest odd number up to count: 500
    // gives 499, 1 gives 1.
    QCOMPARE(a.last().id, id(count - (count - 1) % 2));
}

void TestRecordImport::aRefusedStageStoresNothing_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QByteArray>("area");
    QTest::addColumn<int>("count");

    const QByteArray good = record_area(Workflow::Coating, 100);
    // 300 is 50 full records, so the replaced record is the 51st and starts at byte 300, inside
    // the second 256-byte packet (bytes 256 to 511).
    QTest::newRow("a record naming set 0 in the second packet")
        << 1 << good.first(300) + coating_record(0, 5, 1) + good.sliced(306) << 100;
    // Record 61 names set 3, and only two names are given.
    QTest::newRow("a record naming a set beyond the list")
        << 2 << record_area(Workflow::Hardness, 60) + hardness_record(3, 1, 16) << 61;
    // The area holds 100 records, 600 bytes, but the stage is told to expect 101.
    QTest::newRow("fewer records than counted") << 1 << good << 101;
}

// A stage that refuses a record, or ends short, stores nothing; the next import's stage starts
// empty whether the refused one was dropped or not.
void TestRecordImport::aRefusedStageStoresNothing()
{
    QFETCH(int, workflow);
    QFETCH(QByteArray, area);
    QFETCH(int, count);
    const test::TempAppDir dir;
    const Workflow flow = Workflow(workflow);
    RecordDatabase db(QStringLiteral("5151"), flow);

    // The same refused stage is run twice, once explicitly dropped and once left to go out of
    // scope, before a clean import uses the same database.
    for (const bool dropped : {true, false}) {
        RecordStage stage(db, flow, count, {"A", "B"}, QStringLiteral("1"));
        bool refused = false;
        for (qsizetype at = 0; at < area.size(); at += 256) {
            try {
                stage.add(area.mid(at, 256));
            } catch (const std::exception&) {
                refused = true;
            }
        }
        // Store must fail in every row: a bad set is refused again from the full area, and an area
        // too short for the count cannot be stored.
        QVERIFY_THROWS_EXCEPTION(std::exception, stage.store(area));
        // add refuses only where the area length matches the count, meaning a bad set number; when
        // records are missing, every packet is accepted and only store fails.
        QCOMPARE(refused, count * (flow == Workflow::Coating ? 6 : 8) == area.size());
        QVERIFY(stored(db, flow).isEmpty());
        if (dropped)
            stage.drop();
    }
    // Three records with only the first 10 bytes added cut the second record; store must still
    // save exactly three rows, so nothing from either refused stage can have leaked into this one.
    const QByteArray next = record_area(flow, 3);
    RecordStage stage(db, flow, 3, {"A", "B"}, QStringLiteral("2"));
    stage.add(next.first(10));
    stage.store(next);
    QCOMPARE(stored(db, flow).size(), 3);
}

QTEST_GUILESS_MAIN(TestRecordImport)
#include "tst_record_import.moc"
