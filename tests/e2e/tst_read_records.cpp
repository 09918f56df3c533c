// "Read Records" in the real window against the virtual instrument's memory, on both links:
// what is stored, shown and asked, and that a failing link or a vanished instrument never
// leaves an import half stored or stores it into the wrong database.
#include "data_table.h"
#include "instrument_page.h"

#include "core/meter_device.h"
#include "core/record_import.h"
#include "protocol/frame.h"
#include "ui/first_page.h"
#include "app/live_reader.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <thread>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// The Chinese text is the one compared, as with every message in this file; the unplug test waits
// until it appears among the messages before checking the databases.
const QString ABANDONED = IMPORT_ABANDONED.chinese;

} // namespace

// QTest::addColumn and QFETCH need these types registered with the meta-type system; without the
// declarations the data tables using Attach and RequestMatch would not compile.
Q_DECLARE_METATYPE(orvalis::test::Attach)
Q_DECLARE_METATYPE(orvalis::RequestMatch)

class TestReadRecords : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs each slot once per row added by its `_data` slot, with the row's name in the
    // output.
    void importsWhatTheInstrumentHolds_data();
    void importsWhatTheInstrumentHolds();
    void anInstrumentWithNoNamedSetsChangesNothing();
    void namedSetsWithoutRecords_data();
    void namedSetsWithoutRecords();
    void existingNames_data();
    void existingNames();
    void aRecordOfAMissingNamedSetStoresNoRecord();
    void aFailingLinkLeavesNothingHalfStored_data();
    void aFailingLinkLeavesNothingHalfStored();
    void theInstrumentGoneWhileTheQuestionIsOpen_data();
    void theInstrumentGoneWhileTheQuestionIsOpen();
    void phaseTwoWaitsForABusyTaskRunner();
    void valuesArrivingWhileTheProgressDialogIsOpen();
    void aValueMeasuredWhileRecordsAreReadIsStored_data();
    void aValueMeasuredWhileRecordsAreReadIsStored();
};

// Four rows: USB and serial, each with workflow 1 (coating) and 2 (hardness), which the test turns
// into a Workflow.
void TestReadRecords::importsWhatTheInstrumentHolds_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<int>("workflow");
    for (const Attach attach : {Attach::Usb, Attach::Serial})
        for (const int workflow : {1, 2})
            QTest::addRow("%s %s", attach == Attach::Usb ? "USB" : "serial", workflow == 1 ? "coating" : "hardness")
                << attach << workflow;
}

void TestReadRecords::importsWhatTheInstrumentHolds()
{
    QFETCH(Attach, attach);
    QFETCH(int, workflow);
    const Workflow wf = Workflow(workflow);
    // The third column of each stored value: "1" for coating, the number of HRC for hardness, so
    // the seeded row matches the workflow.
    const QString extra = wf == Workflow::Coating ? QStringLiteral("1") : QString::number(HRC);
    // The existing named set "Old" with two values makes the import append after rows already
    // there.
    InstrumentPage page(attach, wf, {{QStringLiteral("Old"), seed_values(2, extra)}});
    // 400 + 300 + 300 = 1000 records, the figure the summary message names.
    page.hold({{"G1", 400}, {"G2", 300}, {"G3", 300}});
    QVERIFY(page.open());
    QCOMPARE(page.table_names(), QStringList{"Old"});

    // Made before the press so that it counts and records the titles of the progress dialogs the
    // import opens.
    ImportDialogs dialogs;
    page.press();
    QVERIFY(page.settle());

    // The import ends by saying what it read.
    QCOMPARE(page.message_texts(), QStringList{wf == Workflow::Coating ? QStringLiteral("读取记录完成：3个组，1000个数据。")
                                                                      : QStringLiteral("读取记录完成：3个样品，1000个数据。")});
    // One window-modal progress dialog per phase, titled " ".
    QCOMPARE(dialogs.shown, 2);
    QCOMPARE(dialogs.titles, (QStringList{" ", " "}));
    // 3 blocks: one packet; 1000 records: 24 (coating) or 32 (hardness) packets.
    QCOMPARE(page.requests_at(MeterDevice::BLOCKS_ADDRESS), 1);
    // Only the first records request starts at RECORDS_ADDRESS; the later packets ask for later
    // addresses, so this count is 1 however many packets are read.
    QCOMPARE(page.requests_at(MeterDevice::RECORDS_ADDRESS), 1);
    // Only coating reads the unit numbers; hardness never asks for them.
    QCOMPARE(page.unit_reads(), wf == Workflow::Coating ? 1 : 0);

    // Appended after the existing rows, in the instrument's order, with its counts.
    QCOMPARE(page.table_names(), (QStringList{"Old", "G1", "G2", "G3"}));
    // Column 2 of the named-set table holds each set's count; "Old" keeps its 2.
    QCOMPARE(column_texts(named_table(*page.w, wf), 2), (QStringList{"2", "400", "300", "300"}));
    // Row 0 is "Old"; rows 1 to 3 are the imported sets, whose stored key is the workflow's
    // prefix, the set's position from 1 and twelve digits.
    const QList<QStringList> named = stored_named_sets(page.db(), wf);
    QCOMPARE(named.size(), 4);
    const QString prefix = wf == Workflow::Coating ? QStringLiteral("Group") : QStringLiteral("Sample");
    for (int i = 1; i <= 3; ++i)
        QVERIFY2(QRegularExpression(QStringLiteral("^%1%2\\d{12}$").arg(prefix).arg(i)).match(named[i][0]).hasMatch(),
                 qPrintable(named[i][0]));

    const QList<QStringList> values = page.values();
    // 1002 = the 2 seeded values of "Old" plus the 1000 imported.
    QCOMPARE(values.size(), 1002);
    QCOMPARE(measured_of(values, "Old").size(), 2);
    QCOMPARE(measured_of(values, "G1").size(), 400);
    QCOMPARE(measured_of(values, "G2").size(), 300);
    QCOMPARE(measured_of(values, "G3").size(), 300);
    if (wf == Workflow::Coating) {
        // values[2] is the first value after the two of "Old". For the last one, 2000 + 299 · 3 -
        // 100 = 2797, with "2" as its third column.
        QCOMPARE(values[2], (QStringList{"G1", "-100", "1"}));
        QCOMPARE(values.last(), (QStringList{"G3", QString::number(2000 + 299 * 3 - 100), "2"}));
        // The unit numbers read in coating land in the book; the first of them is 0 here.
        QCOMPARE(page.w->page->book.unit_numbers.first(), std::uint16_t(0));
    } else {
        QCOMPARE(values[3], (QStringList{"G1", "0.25", QString::number(HRC)}));
        QCOMPARE(values.last(), (QStringList{"G3", "2074.75", QString::number(HRC)}));
    }

    // The last imported named set is current and its values are shown.
    QCOMPARE(current_name(*page.w, wf), QStringLiteral("G3"));
    // The data table shows only the current set: G3's 300 rows, each naming G3 in column 1.
    QCOMPARE(data_table(*page.w).rowCount(), 300);
    QCOMPARE(column_texts(data_table(*page.w), 1), QStringList(300, "G3"));
    QCOMPARE(statistic(*page.w, "count", wf), QStringLiteral("300"));
    // After a finished import no pending import is left behind.
    QVERIFY(!page.w->page->book.pending_import);
}

void TestReadRecords::anInstrumentWithNoNamedSetsChangesNothing()
{
    // The seeded "Old" value makes any change to the database visible in the checks below.
    InstrumentPage page(Attach::Usb, Workflow::Coating, {{QStringLiteral("Old"), seed_values(1, "1")}});
    // The override makes the instrument report no named sets but five records, so the import must
    // stop after the counts are read.
    page.f.instrument->edit([](InstrumentModel& m) { m.counts_override = std::make_pair(0u, 5u); });
    QVERIFY(page.open());
    ImportDialogs dialogs;
    page.press();
    QVERIFY(page.settle());
    // Not even a summary message is shown when there is nothing to read.
    QVERIFY(page.f.answerer.seen().isEmpty()); // no message
    QCOMPARE(dialogs.shown, 0);
    // Neither blocks nor records are requested: the sum of both counts is 0.
    QCOMPARE(page.requests_at(MeterDevice::BLOCKS_ADDRESS) + page.requests_at(MeterDevice::RECORDS_ADDRESS), 0);
    QCOMPARE(page.table_names(), QStringList{"Old"});
    QCOMPARE(page.values().size(), 1);
    QCOMPARE(current_name(*page.w, Workflow::Coating), QStringLiteral("Old"));
}

void TestReadRecords::namedSetsWithoutRecords_data()
{
    QTest::addColumn<int>("workflow");
    QTest::newRow("coating") << 1;
    QTest::newRow("hardness") << 2;
}

// Named sets with zero records are still stored and listed, but no records request is sent and
// only phase one's dialog opens.
void TestReadRecords::namedSetsWithoutRecords()
{
    QFETCH(int, workflow);
    const Workflow wf = Workflow(workflow);
    InstrumentPage page(Attach::Serial, wf);
    page.hold({{"E1", 0}, {"E2", 0}});
    QVERIFY(page.open());
    ImportDialogs dialogs;
    page.press();
    QVERIFY(page.settle());
    QCOMPARE(dialogs.shown, 1); // phase one's only
    QCOMPARE(page.table_names(), (QStringList{"E1", "E2"}));
    QCOMPARE(page.stored_names(), (QStringList{"E1", "E2"}));
    QCOMPARE(current_name(*page.w, wf), QStringLiteral("E2"));
    QVERIFY(page.values().isEmpty());
    QCOMPARE(page.requests_at(MeterDevice::RECORDS_ADDRESS), 0);
    QCOMPARE(page.unit_reads(), wf == Workflow::Coating ? 1 : 0);
    // The summary names 2 sets and 0 values.
    QCOMPARE(page.message_texts(), QStringList{import_summary(wf, 2, 0).chinese});
}

// Seeded A (2 values), X (1) and B (2) make 5 stored values; the instrument holds N, A and B with
// 2 records each, 6 in all. Yes keeps X's 1 and replaces A and B: 1 + 6. No keeps all 5 and adds 6
// under N, A_1 and B_1. Cancel stores nothing, not even the new name N.
void TestReadRecords::existingNames_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("table");
    QTest::addColumn<QStringList>("a_values");
    QTest::addColumn<int>("stored");

    const QStringList old_a{"7000", "7001"};
    QTest::newRow("Yes: both existing names overwritten, one question")
        << int(QMessageBox::Yes) << QStringList{"X", "N", "A", "B"} << QStringList{"900", "903"} << 1 + 6;
    QTest::newRow("No: both renamed") << int(QMessageBox::No) << QStringList{"A", "X", "B", "N", "A_1", "B_1"}
                                      << old_a << 2 + 1 + 2 + 6;
    QTest::newRow("Cancel after a new name: nothing at all")
        << int(QMessageBox::Cancel) << QStringList{"A", "X", "B"} << old_a << 2 + 1 + 2;
}

void TestReadRecords::existingNames()
{
    QFETCH(int, answer);
    QFETCH(QStringList, table);
    QFETCH(QStringList, a_values);
    QFETCH(int, stored);

    InstrumentPage page(Attach::Usb, Workflow::Coating,
                    {{"A", seed_values(2, "1")}, {"X", seed_values(1, "1")}, {"B", seed_values(2, "1")}});
    page.hold({{"N", 2}, {"A", 2}, {"B", 2}});
    QVERIFY(page.open());
    QCOMPARE(current_name(*page.w, Workflow::Coating), QStringLiteral("B"));
    // One answer is queued because only one question is asked, even though two names collide.
    page.f.answerer.queue(QMessageBox::StandardButton(answer));
    page.press();
    QVERIFY(page.settle());

    QStringList told{QStringLiteral("已存在相同的组，是否覆盖?")};
    // Cancel ends the import without a summary message.
    if (answer != QMessageBox::Cancel)
        told << import_summary(Workflow::Coating, 3, 6).chinese;
    QCOMPARE(page.message_texts(), told);
    // Every message box the import shows carries the title "提示".
    for (const SeenModal& seen : page.f.answerer.seen())
        if (seen.kind == QLatin1String("QMessageBox"))
            QCOMPARE(seen.title, QStringLiteral("提示"));
    QCOMPARE(page.table_names(), table);
    QCOMPARE(page.stored_names(), table);
    const QList<QStringList> values = page.values();
    QCOMPARE(values.size(), stored);
    QCOMPARE(measured_of(values, "A"), a_values);
    // Cancel leaves B current with its 2 seeded rows; otherwise the last listed set is current,
    // and each imported set has 2 rows.
    if (answer == QMessageBox::Cancel) {
        QCOMPARE(current_name(*page.w, Workflow::Coating), QStringLiteral("B"));
        QCOMPARE(data_table(*page.w).rowCount(), 2);
    } else {
        QCOMPARE(current_name(*page.w, Workflow::Coating), table.last());
        QCOMPARE(data_table(*page.w).rowCount(), 2);
        QCOMPARE(column_texts(data_table(*page.w), 1), QStringList(2, table.last()));
    }
}

// Records 3 to 5 belong to G2; record 4 is pointed at set 3, which does not exist.
void TestReadRecords::aRecordOfAMissingNamedSetStoresNoRecord()
{
    InstrumentPage page(Attach::Serial, Workflow::Coating);
    page.hold({{"G1", 3}, {"G2", 3}});
    page.f.instrument->edit([](InstrumentModel& m) { m.records[4].set_number = 3; }); // only 2 named sets
    QVERIFY(page.open());
    page.press();
    // Phase one has already stored G1 and G2, but no record is stored, not even the ones whose set
    // exists.
    QVERIFY(page.settle());
    QCOMPARE(page.message_texts(), QStringList{QStringLiteral("插入数据失败！")});
    QCOMPARE(page.stored_names(), (QStringList{"G1", "G2"}));
    QCOMPARE(page.table_names(), (QStringList{"G1", "G2"}));
    QVERIFY(page.values().isEmpty());
    QCOMPARE(data_table(*page.w).rowCount(), 0);
}

// Counts and blocks fail in phase one, before any named set is stored; records and unit numbers
// fail in phase two, after the named sets are stored, yet no value is stored in either case.
void TestReadRecords::aFailingLinkLeavesNothingHalfStored_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<int>("workflow");
    QTest::addColumn<RequestMatch>("fails");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("named_stored");

    // Selector 15 matches the counts request and selector 97 the unit-number request, as the row
    // names and messages pair them.
    const RequestMatch counts = RequestMatch::selector(15);
    const RequestMatch blocks = RequestMatch::address(MeterDevice::BLOCKS_ADDRESS);
    // A records request 2 · 256 past the start address, so it is not the first records request.
    const RequestMatch records = RequestMatch::address(MeterDevice::RECORDS_ADDRESS + 2 * 256);
    const RequestMatch units = RequestMatch::selector(97);
    QTest::newRow("USB coating counts") << Attach::Usb << 1 << counts << "读取组和记录数量失败!" << false;
    QTest::newRow("serial hardness counts") << Attach::Serial << 2 << counts << "读取样品和记录数量失败!" << false;
    QTest::newRow("serial coating blocks") << Attach::Serial << 1 << blocks << "读取组数据失败!" << false;
    QTest::newRow("USB hardness blocks") << Attach::Usb << 2 << blocks << "读取样品数据失败!" << false;
    QTest::newRow("USB coating records") << Attach::Usb << 1 << records << "读取记录数据失败!" << true;
    QTest::newRow("serial hardness records") << Attach::Serial << 2 << records << "读取记录数据失败!" << true;
    QTest::newRow("serial coating units") << Attach::Serial << 1 << units << "读取单位编号失败!" << true;
}

void TestReadRecords::aFailingLinkLeavesNothingHalfStored()
{
    QFETCH(Attach, attach);
    QFETCH(int, workflow);
    QFETCH(RequestMatch, fails);
    QFETCH(QString, text);
    QFETCH(bool, named_stored);

    InstrumentPage page(attach, Workflow(workflow));
    page.hold({{"G1", 200}, {"G2", 200}});
    QVERIFY(page.open());
    // The instrument corrupts the CRC of the first matching reply; that single fault is enough for
    // the message below.
    page.f.instrument->add_fault(fails, ReplyFault::bad_crc(), 1);
    page.press();
    QVERIFY(page.settle());
    QCOMPARE(page.message_texts(), QStringList{text});
    const QStringList names = named_stored ? QStringList{"G1", "G2"} : QStringList{};
    QCOMPARE(page.stored_names(), names);
    QCOMPARE(page.table_names(), names);
    QVERIFY(page.values().isEmpty());
    // The failure is reported but the window stays connected.
    QVERIFY(page.w->is_connected()); // a failed read leaves the link open
}

// Only USB has the row where a second instrument arrives, announced by a hot-plug arrival event.
void TestReadRecords::theInstrumentGoneWhileTheQuestionIsOpen_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<bool>("another");
    QTest::newRow("USB, unplugged") << Attach::Usb << false;
    QTest::newRow("serial, unplugged") << Attach::Serial << false;
    QTest::newRow("USB, another instrument plugged in") << Attach::Usb << true;
}

// The pending import remembers its instrument: nothing is stored into a closed database or
// into another instrument's.
void TestReadRecords::theInstrumentGoneWhileTheQuestionIsOpen()
{
    QFETCH(Attach, attach);
    QFETCH(bool, another);
    InstrumentPage page(attach, Workflow::Coating, {{"A", seed_values(2, "1")}});
    page.hold({{"A", 3}, {"N", 3}});
    if (attach == Attach::Serial)
        page.f.serial->set_listed_while_unplugged(true);
    QVERIFY(page.open());
    const QString first_db = page.db();
    // The file the second instrument's database would use, its serial 777001 naming it, as the
    // serial names the first one's.
    const QString other_db = page.f.app_dir.file(QStringLiteral("DB/777001.db"));

    // Runs when the overwrite question shows: it unplugs the instrument and waits for the window
    // to disconnect, and in the "another" row plugs in instrument 777001 and waits until it is
    // connected and idle, all before the queued Yes answers the question.
    page.f.answerer.set_seen_hook([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box->text() != QStringLiteral("已存在相同的组，是否覆盖?"))
            return;
        page.f.instrument->unplug();
        // Only USB sends the removal event here; for serial the window has to see the loss without
        // it.
        if (attach == Attach::Usb)
            page.w->_usb_hotplug(HotplugEvent::Removal);
        QVERIFY(QTest::qWaitFor([&] { return !page.w->is_connected(); }, CONNECT_MS));
        if (another) {
            page.f.use_coating(777001);
            page.f.instrument->plug();
            page.w->_usb_hotplug(HotplugEvent::Arrival);
            QVERIFY(QTest::qWaitFor([&] { return page.w->is_connected() && !page.w->session().busy(); }, CONNECT_MS));
        }
    });
    // Yes is the answer that would overwrite A, so an import that went ahead would be seen in A's
    // values.
    page.f.answerer.queue(QMessageBox::Yes);
    page.press();
    QVERIFY(QTest::qWaitFor([&] { return page.message_texts().contains(ABANDONED); }, IMPORT_MS));
    QVERIFY(page.settle());

    // The first instrument's file is as it was; the other one's holds nothing of the import.
    QCOMPARE(stored_named_sets(first_db, Workflow::Coating).size(), 1);
    QCOMPARE(measured_of(stored_values(first_db, Workflow::Coating), "A"), (QStringList{"7000", "7001"}));
    QVERIFY(stored_named_sets(other_db, Workflow::Coating).isEmpty());
    QVERIFY(stored_values(other_db, Workflow::Coating).isEmpty());
    QVERIFY(page.table_names().isEmpty()); // cleared, or the other instrument's empty table
    QVERIFY(!page.w->page->book.pending_import);
}

// A settings change while the question is open starts the unit re-read: phase two waits for
// it instead of being dropped.
void TestReadRecords::phaseTwoWaitsForABusyTaskRunner()
{
    // A with no values and the instrument's A make the overwrite question appear; B is new.
    InstrumentPage page(Attach::Usb, Workflow::Coating, {{"A", {}}});
    page.hold({{"A", 5}, {"B", 7}});
    QVERIFY(page.open());
    // The first unit-number reply comes 600 ms late, so the unit re-read started by the settings
    // change keeps the task runner busy while the question is answered.
    page.f.instrument->add_fault(RequestMatch::selector(97), ReplyFault::delay(600), 1);
    bool busy_when_answered = false;
    page.f.answerer.set_seen_hook([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || !box->text().startsWith(QStringLiteral("已存在")))
            return;
        InstrumentModel model;
        // A live parameter-change frame from the instrument starts the unit re-read.
        page.f.instrument->push_bytes(model.live_special(LiveSpecial::ParamChange));
        // The hook waits until the session is busy, so the queued No is answered while the runner
        // is occupied.
        QVERIFY(QTest::qWaitFor([&] { return page.w->session().busy(); }, 3000));
        busy_when_answered = page.w->session().busy();
    });
    page.f.answerer.queue(QMessageBox::No);
    page.press();
    QVERIFY(page.settle());
    QVERIFY(busy_when_answered);
    QCOMPARE(page.message_texts(),
             (QStringList{QStringLiteral("已存在相同的组，是否覆盖?"), import_summary(Workflow::Coating, 2, 12).chinese}));
    // No renames the instrument's A to A_1; 5 + 7 = 12 values, the figure in the summary.
    QCOMPARE(page.stored_names(), (QStringList{"A", "A_1", "B"}));
    QCOMPARE(measured_of(page.values(), "A_1").size(), 5);
    QCOMPARE(measured_of(page.values(), "B").size(), 7);
    // Two unit reads: the re-read started by the change, then phase two's, which waited for it.
    QCOMPARE(page.unit_reads(), 2); // the re-read, then phase two's
}

// A value the reader delivers while the window's progress dialog runs events is stored
// under the named set that is current at that moment, once.
void TestReadRecords::valuesArrivingWhileTheProgressDialogIsOpen()
{
    InstrumentPage page(Attach::Usb, Workflow::Coating, {{"A", {}}});
    page.hold({{"G1", 600}});
    QVERIFY(page.open());
    // The blocks come late: phase one's dialog is open, and runs events, for a while.
    page.f.instrument->add_fault(RequestMatch::address(MeterDevice::BLOCKS_ADDRESS), ReplyFault::delay(400), 1);
    ImportDialogs dialogs;
    // Acts on the first dialog only, that is, phase one's.
    dialogs.on_show = [&] {
        if (dialogs.shown != 1)
            return;
        // Queued from the reader's thread, as the reader does: delivered inside the dialog.
        LiveReader* reader = page.w->session().reader();
        // A signal emitted from another thread reaches receivers in the GUI thread by a queued
        // connection, so the value is delivered inside the dialog's event loop; join only waits
        // for the emission.
        std::thread([reader] { emit reader->received(InstrumentModel::live_coating(555, 2)); }).join();
    };
    page.press();
    QVERIFY(QTest::qWaitFor([&] { return !page.values().isEmpty(); }, IMPORT_MS));
    // The session is still busy: the value was stored while the import ran, not after it.
    QVERIFY(page.w->session().busy()); // stored while phase one still ran
    QVERIFY(page.settle());
    QCOMPARE(dialogs.shown, 2);
    // The live value 555 went to A, current when it arrived, and only once; A's count in the
    // named-set table becomes 1.
    QCOMPARE(measured_of(page.values(), "A"), QStringList{"555"});
    QCOMPARE(measured_of(page.values(), "G1").size(), 600);
    QCOMPARE(column_texts(named_table(*page.w, Workflow::Coating), 2), (QStringList{"1", "600"}));
    // The summary counts only the 600 imported values, not the live one.
    QCOMPARE(page.message_texts(), QStringList{import_summary(Workflow::Coating, 1, 600).chinese});
}

void TestReadRecords::aValueMeasuredWhileRecordsAreReadIsStored_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::newRow("usb") << Attach::Usb;
    QTest::newRow("serial") << Attach::Serial;
}

// The reader leaves the link alone while the records are read; a value measured meanwhile is
// stored all the same, once.
void TestReadRecords::aValueMeasuredWhileRecordsAreReadIsStored()
{
    QFETCH(Attach, attach);
    InstrumentPage page(attach, Workflow::Coating, {{"A", {}}});
    page.hold({{"G1", 600}});
    QVERIFY(page.open());
    // The second packet of records comes late: the operator measures while it is awaited.
    const std::uint32_t second_packet = MeterDevice::RECORDS_ADDRESS + MeterDevice::PACKET_SIZE;
    page.f.instrument->add_fault(RequestMatch::address(second_packet), ReplyFault::delay(300), 1);
    page.press();
    // Waits until that request has been sent, so the live value below arrives while its delayed
    // reply is awaited.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<SimRequest> requests = page.f.instrument->requests();
            return std::any_of(requests.begin(), requests.end(),
                               [&](const SimRequest& r) { return r.target == second_packet; });
        },
        IMPORT_MS));
    page.f.instrument->push_bytes(InstrumentModel::live_coating(98765, 2));
    QVERIFY(page.settle());
    // Column 1 of each stored row is the measured value.
    const auto measured = [&] {
        QStringList out;
        for (const QStringList& row : page.values())
            out << row.value(1);
        return out;
    };
    QVERIFY(QTest::qWaitFor([&] { return measured().contains("98765"); }, 3000));
    // A further 300 ms gives a second copy of the value time to appear before it is counted.
    QTest::qWait(300);
    QCOMPARE(measured().count("98765"), 1);
    // 601 = the 600 imported values plus the one measured during the read.
    QCOMPARE(measured().size(), 601);
    QCOMPARE(page.message_texts(), QStringList{import_summary(Workflow::Coating, 1, 600).chinese});
}

// QTEST_MAIN creates the application object and runs every private slot of TestReadRecords in
// order.
QTEST_MAIN(TestReadRecords)
#include "tst_read_records.moc"
