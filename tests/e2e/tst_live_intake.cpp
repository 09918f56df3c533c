// Values measured on the virtual instrument reach the real window over either link: stored,
// shown and counted in order, whatever the chunks look like, with the notes, questions and
// dialogs of over-range frames, settings changes and a new hardness scale.
#include "named_set_ui.h"
#include "data_table.h"
#include "file_dialogs.h"
#include "instrument_page.h"

#include "core/meter_device.h"
#include "core/record_database.h"
#include "protocol/frame.h"
#include "ui/first_page.h"
#include "app/live_reader.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <thread>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int ARRIVE_MS = 3000;
const QString VERIFY_FAILED = QStringLiteral("测量值校验不通过！");
const QString OVER_RANGE_NOTE = QStringLiteral("测量值超量程！");
const QString SETTINGS_CHANGED = QStringLiteral("仪器设置发生变更，是否保存数据？");
constexpr int HV = 21; // a scale of the test catalogue, beside HRC

// One measurement: the frame the instrument sends, what is stored and what is shown.
struct Measurement {
    QByteArray frame;
    QString stored;
    QString extra;
    QString shown;
};

Measurement coating(qint32 tenths, std::uint8_t substrate, const QString& shown)
{
    return {InstrumentModel::live_coating(tenths, substrate), QString::number(tenths), QString::number(substrate),
            shown};
}

Measurement hardness(float value, int scale, const QString& stored, const QString& shown)
{
    return {InstrumentModel::live_hardness(value, scale), stored, QString::number(scale), shown};
}

QList<Measurement> three_values(Workflow workflow)
{
    if (workflow == Workflow::Coating)
        return {coating(300, 1, "30.0"), coating(-25, 2, "-2.5"), coating(1234, 1, "123.4")};
    return {hardness(50.0f, HRC, "50.0", "50.0"), hardness(45.3f, HRC, "45.29999923706055", "45.3"),
            hardness(60.25f, HRC, "60.25", "60.2")};
}

// The header of the measured-value column.
QString header_of_value(MainWindow& window)
{
    const QTableWidgetItem* header = data_table(window).horizontalHeaderItem(2);
    return header ? header->text() : QString();
}

QByteArray bad_crc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x5A);
    return frame;
}

// How the frames travel: each function sends the measurements' frames its own way.
using Delivery = std::function<void(VirtualInstrument&, const QList<Measurement>&)>;

// The window connected to the virtual instrument, with one named set "A" current.
struct LivePage : InstrumentPage {
    LivePage(Attach attach, Workflow workflow_, const QList<SeedSet>& seed = {{QStringLiteral("A"), {}}})
        : InstrumentPage(attach, workflow_, seed)
    {
        w = &f.open_window();
    }
    QStringList shown() { return column_texts(data_table(*w), 2); }
    QString count_of(int row) { return named_table(*w, workflow).item(row, 2)->text(); }
};

QList<QStringList> rows_of(const QList<Measurement>& measurements, const QString& name)
{
    QList<QStringList> rows;
    for (const Measurement& m : measurements)
        rows << QStringList{name, m.stored, m.extra};
    return rows;
}

QStringList shown_of(const QList<Measurement>& measurements)
{
    QStringList shown;
    for (const Measurement& m : measurements)
        shown << m.shown;
    return shown;
}

} // namespace

Q_DECLARE_METATYPE(orvalis::test::Attach)
Q_DECLARE_METATYPE(Delivery)

class TestLiveIntake : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }
    void valuesAreStoredShownAndCountedInOrder_data();
    void valuesAreStoredShownAndCountedInOrder();
    void aBadFrameBetweenGoodOnesIsToldAndTheGoodOnesStored_data();
    void aBadFrameBetweenGoodOnesIsToldAndTheGoodOnesStored();
    void noCurrentNamedSetDropsTheValue_data();
    void noCurrentNamedSetDropsTheValue();
    void overRangeNoteClosesItselfAndValuesArrivingMeanwhileAreStored();
    void settingsChange_data();
    void settingsChange();
    void hardnessScaleChange_data();
    void hardnessScaleChange();
    void bytesOfAClosedLinkNeverReachTheNextInstrument();
    void theChosenNamedSetStaysCurrentAcrossAReconnection_data();
    void theChosenNamedSetStaysCurrentAcrossAReconnection();
    void limitsFollowTheDisplayUnit_data();
    void limitsFollowTheDisplayUnit();
};

void TestLiveIntake::valuesAreStoredShownAndCountedInOrder_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<int>("workflow");
    QTest::addColumn<bool>("paced");
    QTest::addColumn<Delivery>("delivery");

    const Delivery one_by_one = [](VirtualInstrument& vi, const QList<Measurement>& ms) {
        for (const Measurement& m : ms) {
            vi.push_bytes(m.frame);
            QTest::qWait(120); // a reader poll or two apart
        }
    };
    const Delivery burst = [](VirtualInstrument& vi, const QList<Measurement>& ms) {
        QByteArray all;
        for (const Measurement& m : ms)
            all += m.frame;
        vi.push_bytes(all);
    };
    // The second frame is cut after 5 bytes (inside its prefix) and the third after 9.
    const Delivery split = [](VirtualInstrument& vi, const QList<Measurement>& ms) {
        vi.push_bytes(ms[0].frame + ms[1].frame.first(5));
        QTest::qWait(150);
        vi.push_bytes(ms[1].frame.sliced(5) + ms[2].frame.first(9));
        QTest::qWait(150);
        vi.push_bytes(ms[2].frame.sliced(9));
    };
    const Delivery noise = [](VirtualInstrument& vi, const QList<Measurement>& ms) {
        vi.push_bytes(QByteArray::fromHex("00FFAB4412") + ms[0].frame);
        QTest::qWait(150);
        vi.push_bytes(QByteArray::fromHex("AB") + ms[1].frame + QByteArray::fromHex("5501") + ms[2].frame);
    };

    for (const Attach attach : {Attach::Usb, Attach::Serial}) {
        const char* link = attach == Attach::Usb ? "USB" : "serial";
        for (const int workflow : {1, 2}) {
            const char* kind = workflow == 1 ? "coating" : "hardness";
            QTest::addRow("%s %s, one by one", link, kind) << attach << workflow << false << one_by_one;
            QTest::addRow("%s %s, burst in one chunk", link, kind) << attach << workflow << false << burst;
            QTest::addRow("%s %s, split across chunks", link, kind) << attach << workflow << false << split;
            QTest::addRow("%s %s, noise before frames", link, kind) << attach << workflow << false << noise;
            // At the real rate a serial read hands over a frame's first byte on its own.
            QTest::addRow("%s %s, at the link's real rate", link, kind) << attach << workflow << true << one_by_one;
        }
    }
}

void TestLiveIntake::valuesAreStoredShownAndCountedInOrder()
{
    QFETCH(Attach, attach);
    QFETCH(int, workflow);
    QFETCH(bool, paced);
    QFETCH(Delivery, delivery);

    LivePage page(attach, Workflow(workflow));
    QVERIFY(page.connected());
    QCOMPARE(current_name(*page.w, page.workflow), QStringLiteral("A"));
    page.f.instrument->set_paced(paced);

    const QList<Measurement> ms = three_values(page.workflow);
    delivery(*page.f.instrument, ms);
    QVERIFY(page.stored(3));
    QTest::qWait(200); // nothing more may come
    QCOMPARE(page.values(), rows_of(ms, "A"));
    QCOMPARE(page.shown(), shown_of(ms));
    QCOMPARE(column_texts(data_table(*page.w), 1), QStringList(3, "A"));
    QCOMPARE(page.count_of(0), QStringLiteral("3"));
    QCOMPARE(stored_named_sets(page.db(), page.workflow).first().at(2), QStringLiteral("3"));
    QCOMPARE(statistic(*page.w, "count", page.workflow), QStringLiteral("3"));
    QCOMPARE(statistic(*page.w, "max", page.workflow), ms[2].shown);
    QVERIFY(page.f.answerer.seen().isEmpty());
}

void TestLiveIntake::aBadFrameBetweenGoodOnesIsToldAndTheGoodOnesStored_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<int>("workflow");
    QTest::newRow("USB coating") << Attach::Usb << 1;
    QTest::newRow("serial hardness") << Attach::Serial << 2;
}

void TestLiveIntake::aBadFrameBetweenGoodOnesIsToldAndTheGoodOnesStored()
{
    QFETCH(Attach, attach);
    QFETCH(int, workflow);
    LivePage page(attach, Workflow(workflow));
    QVERIFY(page.connected());
    const QList<Measurement> ms = three_values(page.workflow);
    page.f.instrument->push_bytes(ms[0].frame + bad_crc(ms[1].frame) + ms[2].frame);
    QVERIFY(page.stored(2));
    QVERIFY(page.f.answerer.wait_for(1));
    QTest::qWait(200);
    QCOMPARE(page.f.answerer.texts(), QStringList{VERIFY_FAILED});
    QCOMPARE(page.values(), rows_of({ms[0], ms[2]}, "A"));
    QCOMPARE(page.shown(), shown_of({ms[0], ms[2]}));
    QCOMPARE(page.count_of(0), QStringLiteral("2"));
}

void TestLiveIntake::noCurrentNamedSetDropsTheValue_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QString>("text");
    QTest::newRow("coating") << 1 << QStringLiteral("请先选择一个组！");
    QTest::newRow("hardness") << 2 << QStringLiteral("请先选择一个样品！");
}

void TestLiveIntake::noCurrentNamedSetDropsTheValue()
{
    QFETCH(int, workflow);
    QFETCH(QString, text);
    LivePage page(Attach::Usb, Workflow(workflow), {}); // no named set at all
    QVERIFY(page.connected());
    page.f.instrument->push_bytes(three_values(page.workflow).first().frame);
    QVERIFY(page.f.answerer.wait_for(1));
    QCOMPARE(page.f.answerer.texts(), QStringList{text});
    QVERIFY(page.values().isEmpty());
    QCOMPARE(data_table(*page.w).rowCount(), 0);
}

// The note has no button and closes itself; a good frame behind it in the same chunk waits
// for the next chunk, which may come while the note is still open.
void TestLiveIntake::overRangeNoteClosesItselfAndValuesArrivingMeanwhileAreStored()
{
    LivePage page(Attach::Usb, Workflow::Coating);
    QVERIFY(page.connected());
    const QList<Measurement> ms = three_values(Workflow::Coating);
    bool buttonless = false;
    qsizetype stored_before_next_chunk = -1;
    qsizetype stored_while_open = -1;
    // Timed from before the marker is sent to the box's end: the box opens after the push, so
    // a box that lived its full time always passes, however late the answerer sees it.
    QElapsedTimer since_push;
    qint64 closed_after = -1;
    page.f.answerer.set_seen_hook([&](QWidget* modal) {
        auto* note = qobject_cast<QMessageBox*>(modal);
        if (!note || note->text() != OVER_RANGE_NOTE)
            return;
        QObject::connect(note, &QDialog::finished, note, [&] { closed_after = since_push.elapsed(); });
        buttonless = note->buttons().isEmpty();
        QTest::qWait(300);
        stored_before_next_chunk = page.values().size();
        page.f.instrument->push_bytes(ms[1].frame);
        QVERIFY(page.stored(2));
        stored_while_open = page.values().size();
        QVERIFY(note->isVisible());
    });
    InstrumentModel model;
    since_push.start();
    page.f.instrument->push_bytes(model.live_special(LiveSpecial::OverRange, 1) + ms[0].frame);
    QVERIFY(QTest::qWaitFor([&] { return stored_while_open >= 0 && !QApplication::activeModalWidget(); }, 6000));

    QVERIFY(buttonless);
    // Nobody closed it early; a coarse timer of that length may fire up to 5 % early.
    QVERIFY(closed_after >= FirstPage::AUTO_CLOSE_MS - FirstPage::AUTO_CLOSE_MS / 20);
    QCOMPARE(stored_before_next_chunk, 0); // the value behind the marker waited
    QCOMPARE(stored_while_open, 2);
    QCOMPARE(page.values(), rows_of({ms[0], ms[1]}, "A"));
    QCOMPARE(page.f.answerer.texts(), QStringList{OVER_RANGE_NOTE});
    QCOMPARE(page.f.answerer.seen().first().title, QStringLiteral("提示"));
}

void TestLiveIntake::settingsChange_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<bool>("rows");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("exported");

    QTest::newRow("coating, empty table: no question") << 1 << false << int(QMessageBox::No) << false;
    QTest::newRow("coating, No") << 1 << true << int(QMessageBox::No) << false;
    QTest::newRow("coating, Yes exports first") << 1 << true << int(QMessageBox::Yes) << true;
    QTest::newRow("hardness, No") << 2 << true << int(QMessageBox::No) << false;
}

void TestLiveIntake::settingsChange()
{
    QFETCH(int, workflow);
    QFETCH(bool, rows);
    QFETCH(int, answer);
    QFETCH(bool, exported);

    LivePage page(Attach::Usb, Workflow(workflow));
    QVERIFY(page.connected());
    const QList<Measurement> ms = three_values(page.workflow);
    if (rows) {
        page.f.instrument->push_bytes(ms[0].frame);
        QVERIFY(page.stored(1));
    }
    // The operator switches the gauge to mil.
    QList<std::uint16_t> units(60, 0);
    units[0] = 1;
    page.f.instrument->set_units(units);
    page.f.instrument->clear_requests();

    const QString workbook = page.f.app_dir.file("settings.xls");
    QStringList order; // what happened, in order
    FileDialogAnswers files(page.f.answerer, {workbook});
    page.f.answerer.set_seen_hook([&](QWidget* modal) {
        if (qobject_cast<QFileDialog*>(modal))
            order << "file dialog";
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            order << box->text();
            if (box->text() == SETTINGS_CHANGED) {
                // Values measured while the question is open are stored at once.
                page.f.instrument->push_bytes(ms[1].frame);
                QVERIFY(page.stored(2));
                order << "value stored";
            }
        }
    });
    page.f.answerer.queue(QMessageBox::StandardButton(answer));
    page.f.answerer.set_default_button(QMessageBox::Ok);
    InstrumentModel model;
    model.workflow = SimWorkflow(workflow);
    page.f.instrument->push_bytes(model.live_special(LiveSpecial::ParamChange));

    if (workflow == 1) {
        QVERIFY(QTest::qWaitFor([&] { return header_of_value(*page.w).contains("mil"); }, ARRIVE_MS));
    }
    QTest::qWait(300);
    QTRY_VERIFY(!page.w->session().busy());

    QStringList expected;
    if (rows)
        expected << SETTINGS_CHANGED << "value stored";
    if (exported)
        expected << "file dialog" << QStringLiteral("导出数据成功！");
    QCOMPARE(order, expected);
    QCOMPARE(QFileInfo::exists(workbook), exported);
    int unit_reads = 0;
    for (const SimRequest& r : page.f.instrument->requests())
        unit_reads += r.function == FN_DYNAMIC_READ && r.target == 97 ? 1 : 0;
    QCOMPARE(unit_reads, workflow == 1 ? 1 : 0);
    if (workflow == 1) {
        QCOMPARE(page.w->page->book.unit_numbers, units);
        // Stored in tenths of a micrometre, shown again in the new unit.
        QCOMPARE(page.values().size(), rows ? 2 : 0);
        if (rows)
            QCOMPARE(page.shown(), (QStringList{"1.18", "-0.10"}));
    } else {
        QCOMPARE(page.shown(), shown_of({ms[0], ms[1]}));
    }
}

void TestLiveIntake::hardnessScaleChange_data()
{
    QTest::addColumn<bool>("create");
    QTest::newRow("cancelled: the value is dropped") << false;
    QTest::newRow("a new sample takes the value") << true;
}

void TestLiveIntake::hardnessScaleChange()
{
    QFETCH(bool, create);
    LivePage page(Attach::Serial, Workflow::Hardness);
    QVERIFY(page.connected());
    NameDialogAnswerer names(page.f.answerer);
    const Measurement first = hardness(50.0f, HRC, "50.0", "50.0");
    const Measurement other_scale = hardness(300.0f, HV, "300.0", "300");
    const Measurement same_scale = hardness(51.5f, HRC, "51.5", "51.5");
    page.f.instrument->push_bytes(first.frame); // the first value makes no check
    QVERIFY(page.stored(1));

    // While the dialog is open, a value of the first scale still goes to "A".
    page.f.answerer.set_seen_hook([&](QWidget* modal) {
        if (QString::fromLatin1(modal->metaObject()->className()).endsWith(QLatin1String("SampleDialog"))) {
            page.f.instrument->push_bytes(same_scale.frame);
            QVERIFY(page.stored(2));
        }
    });
    if (create)
        names.save(QStringLiteral("B"));
    else
        names.cancel();
    page.f.instrument->push_bytes(other_scale.frame);
    QVERIFY(QTest::qWaitFor([&] { return names.seen().size() == 1 && !QApplication::activeModalWidget(); },
                            ARRIVE_MS));
    QTest::qWait(200);

    QCOMPARE(names.seen().first().tip, QStringLiteral("标尺已更改，需要新建样品！"));
    QVERIFY(names.seen().first().tip_shown);
    QCOMPARE(page.f.answerer.texts(), QStringList{QString()}); // the dialog only, no message
    if (create) {
        QCOMPARE(page.values(), rows_of({first, same_scale}, "A") + rows_of({other_scale}, "B"));
        QCOMPARE(current_name(*page.w, Workflow::Hardness), QStringLiteral("B"));
        QCOMPARE(page.shown(), QStringList{"300"});
        QCOMPARE(page.count_of(0), QStringLiteral("2"));
        QCOMPARE(page.count_of(1), QStringLiteral("1"));
    } else {
        QCOMPARE(page.values(), rows_of({first, same_scale}, "A"));
        QCOMPARE(current_name(*page.w, Workflow::Hardness), QStringLiteral("A"));
        QCOMPARE(page.shown(), shown_of({first, same_scale}));
        QCOMPARE(page.count_of(0), QStringLiteral("2"));
    }
}

// Chunks the reader queued before its link closed are delivered after the page was cleared.
// A hardness frame's head (its whole prefix) would wait in the buffer, and the next
// instrument's first frame would be cut together with it.
void TestLiveIntake::bytesOfAClosedLinkNeverReachTheNextInstrument()
{
    LivePage page(Attach::Usb, Workflow::Hardness);
    QVERIFY(page.connected());
    const QList<Measurement> ms = three_values(Workflow::Hardness);
    // Queued from the reader's thread just before the close, as the reader does.
    const QByteArray head = ms[0].frame.first(100);
    LiveReader* reader = page.w->session().reader();
    std::thread([reader, head] { emit reader->received(head); }).join();
    page.w->close_link();
    QCoreApplication::processEvents(); // the queued chunk is delivered now
    QVERIFY(page.w->session().live_buffer().isEmpty());

    QVERIFY(page.connected()); // the next instrument (here the same one again)
    page.f.instrument->push_bytes(ms[1].frame);
    QVERIFY(page.stored(1));
    QTest::qWait(150);
    QCOMPARE(page.values(), rows_of({ms[1]}, "A"));
    QVERIFY(page.f.answerer.seen().isEmpty());
}

void TestLiveIntake::theChosenNamedSetStaysCurrentAcrossAReconnection_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<int>("workflow");
    QTest::addColumn<bool>("deleted"); // the chosen set deleted from the file while unplugged
    QTest::newRow("USB, coating") << Attach::Usb << 1 << false;
    QTest::newRow("serial, hardness") << Attach::Serial << 2 << false;
    QTest::newRow("USB, coating, the chosen set gone: the last one") << Attach::Usb << 1 << true;
}

// A cable pulled and put back in: the next values go on into the named set the operator chose,
// not into the last one of the table.
void TestLiveIntake::theChosenNamedSetStaysCurrentAcrossAReconnection()
{
    QFETCH(Attach, attach);
    QFETCH(int, workflow);
    QFETCH(bool, deleted);
    const QString chosen = QStringLiteral("Lot 4711-A2");
    LivePage page(attach, Workflow(workflow), {{"A", {}}, {chosen, {}}, {"C", {}}});
    QVERIFY(page.connected());
    QCOMPARE(current_name(*page.w, page.workflow), QStringLiteral("C"));
    page.f.answerer.queue(QMessageBox::Yes);
    click_named_select(&named_table(*page.w, page.workflow), 1);
    QCOMPARE(current_name(*page.w, page.workflow), chosen);
    const QStringList first = page.measure(0, chosen);
    QCOMPARE(page.values().last(), first);

    page.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!page.w->is_connected(), CONNECT_MS);
    if (deleted) {
        RecordDatabase file(page.serial, page.workflow);
        for (const NamedSetRow& set : page.workflow == Workflow::Coating ? file.groups() : file.samples()) {
            if (set.name == chosen)
                page.workflow == Workflow::Coating ? file.delete_group(set.key, set.name)
                                                   : file.delete_sample(set.key, set.name);
        }
    }
    page.plug();
    QVERIFY(page.connected());

    const QString current = deleted ? QStringLiteral("C") : chosen;
    QCOMPARE(current_name(*page.w, page.workflow), current);
    const int current_row = int(page.table_names().indexOf(current));
    QVERIFY(row_selected(&named_table(*page.w, page.workflow), current_row));
    const QStringList next = page.measure(1, current);
    QCOMPARE(page.values().last(), next);
    QCOMPARE(page.stored_count(current), deleted ? QStringLiteral("1") : QStringLiteral("2"));
    QCOMPARE(page.stored_count(QStringLiteral("C")), deleted ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(column_texts(data_table(*page.w), 2).size(), deleted ? 1 : 2);
}

void TestLiveIntake::limitsFollowTheDisplayUnit_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("shown"); // the value 30.0 μm in the new unit
    QTest::newRow("mil") << 1 << "1.18" << "1.57" << "1.18";
    QTest::newRow("mm") << 2 << "0.0300" << "0.0400" << "0.0300";
    QTest::newRow("g/m²") << 3 << "213.9" << "285.2" << "213.9";
}

// Limits typed for μm, the gauge switched to another unit: the limits are converted before the
// values are judged again, so a value inside them stays inside; switched back, they read as typed.
void TestLiveIntake::limitsFollowTheDisplayUnit()
{
    QFETCH(int, unit);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, shown);
    LivePage page(Attach::Usb, Workflow::Coating);
    QVERIFY(page.connected());
    auto* lower_edit = page.w->findChild<QLineEdit*>("lineEdit_lower1");
    auto* upper_edit = page.w->findChild<QLineEdit*>("lineEdit_upper1");
    QTest::keyClicks(lower_edit, "30");
    QTest::keyClicks(upper_edit, "40");
    page.f.instrument->push_bytes(InstrumentModel::live_coating(300, 1)); // 30.0 μm
    QVERIFY(page.stored(1));
    QTRY_COMPARE(column_texts(data_table(*page.w), 4), QStringList{"合格"});

    InstrumentModel model;
    const auto switch_to = [&](std::uint16_t number) {
        QList<std::uint16_t> units(60, 0);
        units[0] = number;
        page.f.instrument->set_units(units);
        page.f.answerer.queue(QMessageBox::No); // no export first
        page.f.instrument->push_bytes(model.live_special(LiveSpecial::ParamChange));
        QTRY_VERIFY(page.w->page->book.unit_numbers == units);
        QTRY_VERIFY(!page.w->session().busy());
    };
    switch_to(std::uint16_t(unit));
    QCOMPARE(lower_edit->text(), lower);
    QCOMPARE(upper_edit->text(), upper);
    QTRY_COMPARE(column_texts(data_table(*page.w), 2), QStringList{shown});
    QCOMPARE(column_texts(data_table(*page.w), 4), QStringList{"合格"});
    QCOMPARE(statistic(*page.w, "pass", Workflow::Coating), QStringLiteral("1"));

    switch_to(0);
    QCOMPARE(lower_edit->text(), QStringLiteral("30.0"));
    QCOMPARE(upper_edit->text(), QStringLiteral("40.0"));
    QCOMPARE(column_texts(data_table(*page.w), 4), QStringList{"合格"});
}

QTEST_MAIN(TestLiveIntake)
#include "tst_live_intake.moc"
