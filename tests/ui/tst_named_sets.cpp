// The group and sample tables and their name dialogs on the real page, with a database in a
// temporary program folder; every question, message and dialog is answered from inside its
// nested event loop, and rows are clicked with the mouse.
#include "data_table.h"
#include "modal_answerer.h"
#include "named_set_ui.h"
#include "sql_file.h"
#include "temp_app_dir.h"
#include "window_fixture.h"

#include "config/catalogue.h"
#include "core/page_rules.h"
#include "core/record_database.h"
#include "protocol/identity.h"
#include "ui/first_page.h"
#include "ui/group_dialog.h"
#include "ui/main_window.h"
#include "ui/operator_widget.h"
#include "ui/sample_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QToolTip>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// The progress dialogs shown while it lives, as they were when shown: a fast fill opens and
// closes its dialog between two looks of the modal answerer.
class ShownProgress : public QObject {
public:
    // Installed on the application, the filter sees the Show event of every dialog, even one
    // opened and closed within one call. Destroying the filter object removes it.
    ShownProgress() { qApp->installEventFilter(this); }
    // One entry per progress dialog shown, in the same form the modal answerer records.
    QList<SeenModal> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            // Title, label, whether the dialog has a parent and whether it is modal, as they were
            // at the moment of showing; the last two fields stay empty.
            if (auto* dialog = qobject_cast<QProgressDialog*>(watched))
                seen.append({QStringLiteral("QProgressDialog"), dialog->windowTitle(), dialog->labelText(),
                             dialog->parentWidget() != nullptr, dialog->isModal(), QString(), QString()});
        }
        // Passes every event on; nothing is ever filtered out.
        return QObject::eventFilter(watched, event);
    }
};

// Meter numbers of the three catalogue devices, one per workflow.
constexpr int COATING = 1001;
constexpr int HARDNESS = 2002;
constexpr int THIRD_WORKFLOW = 3003;
// Every identity carries this serial, so every test opens the same database file, named after it,
// inside its own temporary folder.
constexpr quint32 SERIAL = 4711;

Catalogue test_catalogue()
{
    Catalogue catalogue;
    // Each meter maps to its workflow. The third uses `Workflow(3)`, a value without a named
    // enumerator here.
    catalogue.devices = {{COATING, DeviceModel{COATING, Workflow::Coating, 100}},
                         {HARDNESS, DeviceModel{HARDNESS, Workflow::Hardness, 0}},
                         {THIRD_WORKFLOW, DeviceModel{THIRD_WORKFLOW, Workflow(3), 0}}};
    catalogue.units = {{1, Unit{1, QString::fromUtf8("μm"), 1}}, {20, Unit{20, QStringLiteral("HRC"), 1}}};
    return catalogue;
}

// Only the meter number differs between identities. It selects the device and through it the
// workflow, and so which table is filled.
Identity identity_of(int meter)
{
    Identity id;
    id.serial_number = SERIAL;
    id.meter_number = quint32(meter);
    id.firmware = 200;
    return id;
}

// A failing `QVERIFY` here returns only from this helper, so the calling test goes on after
// logging the failure.
void sql(const QString& path, const QString& statement)
{
    QString error;
    QVERIFY2(sql_on_file(path, statement, &error), qPrintable(error));
}

// Makes the given kind of statement on the table fail in the file; the failure tests use it for
// INSERT, UPDATE and DELETE.
void refuse(const QString& path, const QString& table, const QString& event)
{
    QVERIFY(refuse_on_file(path, table, event));
}

// Row indexes whose selection box is checked, from top to bottom.
QList<int> checked_rows(QTableWidget* table)
{
    QList<int> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (row_selected(table, row))
            rows << row;
    }
    return rows;
}

QStringList stored_names(RecordDatabase& db, int workflow)
{
    QStringList names;
    // Workflow 1 reads the groups; any other workflow reads the samples, matching `table()`.
    for (const NamedSetRow& row : workflow == 1 ? db.groups() : db.samples())
        names << row.name;
    return names;
}

QList<NamedSetRow> named(const QStringList& names)
{
    QList<NamedSetRow> rows;
    // Identifiers and counts are numbered by position: {"a", "b"} gives ("Id1", "a", "0") and
    // ("Id2", "b", "1").
    for (int i = 0; i < names.size(); ++i)
        rows << NamedSetRow{QStringLiteral("Id%1").arg(i + 1), names[i], QString::number(i)};
    return rows;
}

// The statistics labels that `show_values` sets to "7" and that `expect_statistics` checks.
const QStringList STATISTICS_KEYS = {"max", "min", "avg", "stdev", "pass", "ng", "count"};

} // namespace

// Drives the real page inside a shown main window, answering every modal through the two
// answerers.
class TstNamedSets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialog_texts_data();
    void dialog_texts();
    void save_check_data();
    void save_check();
    void renaming_to_the_unchanged_name_is_refused();
    void dialog_shows_a_present_name_unchanged();
    void sample_dialog_tip();

    void initialize_fills_the_table_data();
    void initialize_fills_the_table();
    void unreadable_named_sets_refuse_the_instrument();

    void new_named_set_becomes_current_data();
    void new_named_set_becomes_current();
    void cancelled_dialog_changes_nothing();
    void failed_insert_adds_no_row_data();
    void failed_insert_adds_no_row();
    void identifier_number_recurs_after_a_deletion();

    void selecting_asks_first_data();
    void selecting_asks_first();
    void unchecking_the_current_row();
    void the_current_named_set_shows_its_values();

    void deleting_data();
    void deleting();
    void renaming_data();
    void renaming();
    void failed_change_changes_nothing_data();
    void failed_change_changes_nothing();

    void rows_sharing_a_name();
    void rows_sharing_an_identifier();
    void count_follows_only_its_own_row();

    void language_switch_reaches_every_row();
    void cut_names_show_whole_in_their_tooltip_data();
    void cut_names_show_whole_in_their_tooltip();

    void page_cleared_while_asking_data();
    void page_cleared_while_asking();
    void page_cleared_while_filling();

private:
    // Looks up widgets inside the page only, so window-level widgets of the same name are not
    // found.
    template <typename T>
    T* widget(const QString& name) const
    {
        return page->findChild<T*>(name);
    }
    // Workflow 1 uses the group table; any other workflow, the third included, uses the sample
    // table.
    QTableWidget* table(int workflow) const
    {
        return widget<QTableWidget>(workflow == 1 ? "tableWidget_group" : "tableWidget_sample");
    }
    // The label naming the current named set of the workflow, "label_currentName1" or
    // "label_currentName2".
    QLabel* current_label(int workflow) const
    {
        return widget<QLabel>(QStringLiteral("label_currentName%1").arg(workflow));
    }
    QTableWidget* data_table() const { return widget<QTableWidget>("tableWidget_data"); }
    // The page's own name list, which must agree with the table and the database.
    QStringList names(int workflow) const { return workflow == 1 ? page->group_names() : page->sample_names(); }
    // Opens the instrument of the workflow with these named sets stored beforehand.
    void open(int workflow, const QList<NamedSetRow>& stored = {});
    // Data rows of a name, stored and shown, and filled statistics: what a change of the
    // current named set has to clear.
    void show_values(int workflow, const QString& name, int count);
    // Every statistics label of the workflow shows `value`.
    void expect_statistics(int workflow, const QString& value);
    // The table, its name list and the database agree, row by row.
    void expect_rows(int workflow, const QStringList& expected);

    // Created in this order in `init` and destroyed in reverse in `cleanup`, so the name answerer,
    // which is built on the modal answerer, goes first.
    std::unique_ptr<TempAppDir> app_dir;
    std::unique_ptr<MainWindow> main_window;
    FirstPage* page = nullptr;
    std::unique_ptr<ModalAnswerer> answerer;
    std::unique_ptr<NameDialogAnswerer> names_answerer;
};

void TstNamedSets::initTestCase()
{
    // Once for the whole run: the three-device catalogue and no instrument.
    install_catalogue(test_catalogue());
    use_no_instrument();
}

void TstNamedSets::init()
{
    app_dir = std::make_unique<TempAppDir>();
    QVERIFY(app_dir->isValid());
    main_window = std::make_unique<MainWindow>();
    // Shown, so that mouse clicks and tooltip events reach painted widgets.
    main_window->show();
    page = main_window->page;
    answerer = std::make_unique<ModalAnswerer>();
    // Ok is the modal answerer's default button.
    answerer->set_default_button(QMessageBox::Ok);
    names_answerer = std::make_unique<NameDialogAnswerer>(*answerer);
}

void TstNamedSets::cleanup()
{
    names_answerer.reset();
    answerer.reset();
    page = nullptr;
    main_window.reset();
    app_dir.reset();
}

void TstNamedSets::open(int workflow, const QList<NamedSetRow>& stored)
{
    // Picks the meter of the workflow's device.
    const int meter = workflow == 1 ? COATING : workflow == 2 ? HARDNESS : THIRD_WORKFLOW;
    if (!stored.isEmpty()) {
        // Rows are written through a separate database object that is closed at the end of the
        // block, before the page opens the same file.
        RecordDatabase db(QString::number(SERIAL), Workflow(workflow));
        if (workflow == 1)
            db.insert_groups(stored);
        else
            db.insert_samples(stored);
    }
    // Opening must succeed for the test to go on.
    QVERIFY(page->initialize(identity_of(meter), {1}));
    // Forgets what opening showed, such as its progress dialog, so a test sees only the modals it
    // causes itself.
    answerer->clear();
}

void TstNamedSets::show_values(int workflow, const QString& name, int count)
{
    // Stores `count` values under `name`, with identifiers "Data0" onward and values from 100
    // upward.
    for (int i = 0; i < count; ++i) {
        const DataRow row{QStringLiteral("Data%1").arg(i), name, QString::number(100 + i), QStringLiteral("1")};
        if (workflow == 1)
            page->database()->insert_data1(row);
        else
            page->database()->insert_data2(row);
    }
    // The shown data table is filled by hand to match, with the name in column 1.
    QTableWidget* data = data_table();
    data->setRowCount(count);
    for (int i = 0; i < count; ++i)
        FirstPage::_set_item(data, i, 1, name);
    // "7" marks the statistics as filled; a reset to "----" or a kept "7" shows afterwards whether
    // a change cleared them.
    for (const QString& key : STATISTICS_KEYS)
        page->_statistics_value(key, Workflow(workflow))->setText("7");
}

void TstNamedSets::expect_statistics(int workflow, const QString& value)
{
    for (const QString& key : STATISTICS_KEYS)
        QCOMPARE(page->_statistics_value(key, Workflow(workflow))->text(), value);
}

void TstNamedSets::expect_rows(int workflow, const QStringList& expected)
{
    // Column 1 of the table, the page's list and the stored names must all equal `expected`, in
    // the same order.
    QCOMPARE(column_texts(*table(workflow), 1), expected);
    QCOMPARE(names(workflow), expected);
    QCOMPARE(stored_names(*page->database(), workflow), expected);
}

// --- name dialogs ---------------------------------------------------------------------------

void TstNamedSets::dialog_texts_data()
{
    // Eight rows: new or modify, for groups and samples, in Chinese and English. The modify title
    // is the same for both kinds, and the English sample caption ends in a full-width colon.
    QTest::addColumn<int>("workflow");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QStringList>("texts"); // kind, title, caption, placeholder, save, cancel
    const QString zh_placeholder = QString::fromUtf8("字母、数字、中线、下划线、空格");
    const QString en_placeholder = "a-z, A-Z, 0-9, -, _, ";
    for (const bool modify : {false, true}) {
        const char* action = modify ? "modify" : "new";
        QTest::addRow("group, Chinese, %s", action)
            << 1 << true << modify
            << QStringList{"GroupDialog", modify ? "修改" : "新建组", "组名：", zh_placeholder, "保存", "取消"};
        QTest::addRow("group, English, %s", action)
            << 1 << false << modify
            << QStringList{"GroupDialog", modify ? "Modify" : "New Group", "Group Name:", en_placeholder, "Save", "Cancel"};
        QTest::addRow("sample, Chinese, %s", action)
            << 2 << true << modify
            << QStringList{"SampleDialog", modify ? "修改" : "新建样品", "样品名称：", zh_placeholder, "保存", "取消"};
        QTest::addRow("sample, English, %s", action)
            << 2 << false << modify
            << QStringList{"SampleDialog", modify ? "Modify" : "New Sample", QString::fromUtf8("Sample Name："),
                           en_placeholder, "Save", "Cancel"};
    }
}

void TstNamedSets::dialog_texts()
{
    QFETCH(int, workflow);
    QFETCH(bool, chinese);
    QFETCH(bool, modify);
    QFETCH(QStringList, texts);
    open(workflow, named({"first"}));
    main_window->set_language(chinese);
    // Cancel is queued before the click, so the dialog is answered from inside its own event loop.
    names_answerer->cancel();
    if (modify)
        click_named_modify(table(workflow), 0);
    else
        QTest::mouseClick(widget<QPushButton>(workflow == 1 ? "pushButton_newGroup" : "pushButton_newSample"),
                          Qt::LeftButton);
    QCOMPARE(names_answerer->seen().size(), 1);
    const SeenNameDialog& seen = names_answerer->seen().first();
    QCOMPARE((QStringList{seen.kind, seen.title, seen.caption, seen.placeholder, seen.save_text, seen.cancel_text}),
             texts);
    // Modify shows the present name; a new one starts empty.
    QCOMPARE(seen.name, modify ? QString("first") : QString());
    QVERIFY(!seen.tip_shown);
    // The first modal the answerer saw is the name dialog, parented and modal.
    QCOMPARE(answerer->seen().first().has_parent, true);
    QVERIFY(answerer->seen().first().modal);
    expect_rows(workflow, {"first"}); // cancelled: nothing changed
}

void TstNamedSets::save_check_data()
{
    // Each typed entry is one Save. A refused name keeps the dialog open, so the next entry goes
    // into the same dialog, and the final Cancel closes it if nothing was accepted.
    QTest::addColumn<int>("workflow");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QStringList>("typed");    // one Save per entry, then Cancel
    QTest::addColumn<QStringList>("messages"); // the refusals shown
    QTest::addColumn<QString>("created");      // empty: nothing created
    const QString zh_empty_group = QString::fromUtf8("请输入组名！");
    const QString zh_taken_group = QString::fromUtf8("该组名已存在，请重新输入！");
    QTest::newRow("empty name") << 1 << true << QStringList{""} << QStringList{zh_empty_group} << QString();
    QTest::newRow("name in use, then another")
        << 1 << true << QStringList{"Alpha", "Beta"} << QStringList{zh_taken_group} << "Beta";
    // "" is refused as empty and "Alpha" as taken, while "alpha" is accepted: the check is
    // case-sensitive.
    QTest::newRow("empty, then in use, then new, English")
        << 1 << false << QStringList{"", "Alpha", "alpha"}
        << QStringList{"Please input group name!", "The group name already exists. Please re-enter it!"} << "alpha";
    // Leading, trailing and space-only names are kept untrimmed.
    QTest::newRow("leading space") << 1 << true << QStringList{" Alpha"} << QStringList() << " Alpha";
    QTest::newRow("trailing space") << 1 << true << QStringList{"Alpha "} << QStringList() << "Alpha ";
    QTest::newRow("spaces only") << 1 << true << QStringList{"   "} << QStringList() << "   ";
    // The validator drops the dot, the slash and the non-ASCII letter as they are typed, leaving
    // "abc-_ 1".
    QTest::newRow("other characters do not type") << 1 << true << QStringList{QString::fromUtf8("a.b/c组-_ 1")}
                                                   << QStringList() << "abc-_ 1";
    QTest::newRow("sample, empty, Chinese") << 2 << true << QStringList{""}
                                            << QStringList{QString::fromUtf8("请输入样品名称！")} << QString();
    QTest::newRow("sample, in use, Chinese")
        << 2 << true << QStringList{"Alpha", "S2"} << QStringList{QString::fromUtf8("该样品名称已存在，请重新输入！")}
        << "S2";
    QTest::newRow("sample, English")
        << 2 << false << QStringList{"", "Alpha", "S 3"}
        << QStringList{"Please input sample name!", "The sample name already exists. Please re-enter it!"} << "S 3";
}

void TstNamedSets::save_check()
{
    QFETCH(int, workflow);
    QFETCH(bool, chinese);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, messages);
    QFETCH(QString, created);
    open(workflow, named({"Alpha"}));
    main_window->set_language(chinese);
    for (const QString& name : typed)
        names_answerer->save(name);
    names_answerer->cancel();

    // The group call's result is not used; success is read from the name list growing to two. The
    // sample call returns it.
    const bool made = workflow == 1 ? (page->new_group(), names(1).size() == 2) : page->new_sample();
    QCOMPARE(made, !created.isEmpty());

    QStringList shown;
    // Only message boxes count as refusals; the name dialog itself is also among the answerer's
    // modals.
    for (const SeenModal& seen : answerer->seen()) {
        if (seen.kind == "QMessageBox") {
            shown << seen.text;
            QCOMPARE(seen.title, QString(chinese ? "提示" : "Tip"));
        }
    }
    QCOMPARE(shown, messages);
    // One dialog all along: it stayed open after every refusal.
    QCOMPARE(names_answerer->seen().size(), 1);
    expect_rows(workflow, created.isEmpty() ? QStringList{"Alpha"} : QStringList{"Alpha", created});
}

void TstNamedSets::renaming_to_the_unchanged_name_is_refused()
{
    open(1, named({"Alpha", "Beta"}));
    // Saving the row's own name "Beta" is refused as taken; "Gamma" is then accepted in the same
    // dialog.
    names_answerer->save("Beta");
    names_answerer->save("Gamma");
    click_named_modify(table(1), 1);
    // The empty entry is the name dialog, followed by the one refusal.
    QCOMPARE(answerer->texts(), (QStringList{QString(), QString::fromUtf8("该组名已存在，请重新输入！")}));
    QCOMPARE(names_answerer->seen().size(), 1);
    expect_rows(1, {"Alpha", "Gamma"});
}

void TstNamedSets::dialog_shows_a_present_name_unchanged()
{
    // A name read from an instrument may hold characters the edit refuses to type.
    const QString present = QString::fromUtf8("组 1.a/b");
    const QStringList in_use{present};
    // Built directly, with the in-use list and the present name.
    GroupDialog dialog("t", true, in_use, present);
    auto* edit = dialog.findChild<QLineEdit*>("lineEdit_groupName");
    QCOMPARE(edit->text(), present);
    // The validator only filters typing, so a present name given at construction shows and is
    // returned unchanged.
    QCOMPARE(dialog.value(), present);
    QCOMPARE(dialog.property("value").toString(), present);
    const auto* validator = qobject_cast<const QRegularExpressionValidator*>(edit->validator());
    QVERIFY(validator);
    QCOMPARE(validator->regularExpression().pattern(), QString("^[a-zA-Z0-9-_ ]+$"));
    // The dialog reads the caller's list itself, not a copy.
    QCOMPARE(&dialog.names, &in_use);
}

void TstNamedSets::sample_dialog_tip()
{
    open(2, named({"S1"}));
    const QString tip = QString::fromUtf8("标尺已更改，需要新建样品！");
    names_answerer->cancel();
    // A sample dialog given a tip shows it; one without a tip shows none.
    QVERIFY(!page->new_sample(tip));
    names_answerer->cancel();
    QVERIFY(!page->new_sample());
    QCOMPARE(names_answerer->seen().size(), 2);
    QVERIFY(names_answerer->seen().at(0).tip_shown);
    QCOMPARE(names_answerer->seen().at(0).tip, tip);
    QVERIFY(!names_answerer->seen().at(1).tip_shown);
}

// --- loading --------------------------------------------------------------------------------

void TstNamedSets::initialize_fills_the_table_data()
{
    // The third workflow is listed in the sample table.
    QTest::addColumn<int>("workflow");     // of the instrument
    QTest::addColumn<int>("table_of");     // the table that shows its named sets
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("progress"); // the progress dialog's label
    QTest::newRow("coating") << 1 << 1 << true << QString::fromUtf8("正在更新组，请等待……");
    QTest::newRow("coating, English") << 1 << 1 << false << "Updating group, please wait...";
    QTest::newRow("hardness") << 2 << 2 << true << QString::fromUtf8("正在更新样品，请等待……");
    QTest::newRow("hardness, English") << 2 << 2 << false << "Updating sample, please wait...";
    QTest::newRow("third workflow uses the samples") << 3 << 2 << false << "Updating sample, please wait...";
}

void TstNamedSets::initialize_fills_the_table()
{
    QFETCH(int, workflow);
    QFETCH(int, table_of);
    QFETCH(bool, chinese);
    QFETCH(QString, progress);
    main_window->set_language(chinese);
    QStringList stored;
    // Forty names, plus a second "set 3" below: 41 rows, with identifiers "Id1" to "Id41" and
    // counts "0" to "40".
    for (int i = 0; i < 40; ++i)
        stored << QStringLiteral("set %1").arg(i);
    {
        RecordDatabase db(QString::number(SERIAL), Workflow(workflow));
        // The same name twice is possible in a file: both rows show.
        stored << "set 3";
        const QList<NamedSetRow> rows = named(stored);
        table_of == 1 ? db.insert_groups(rows) : db.insert_samples(rows);
    }
    // Created before opening, so the progress dialog is recorded even if it closes before the
    // answerer looks.
    const ShownProgress shown;
    QVERIFY(page->initialize(identity_of(workflow == 1 ? COATING : workflow == 2 ? HARDNESS : THIRD_WORKFLOW), {1}));

    QTableWidget* filled = table(table_of);
    QCOMPARE(column_texts(*filled, 0), [&] {
        QStringList ids;
        for (const NamedSetRow& row : named(stored))
            ids << row.id;
        return ids;
    }());
    QCOMPARE(column_texts(*filled, 1), stored);
    // Counts run from "0" in the first row to "40" in the last.
    QCOMPARE(column_texts(*filled, 2).first(), QString("0"));
    QCOMPARE(column_texts(*filled, 2).last(), QString::number(stored.size() - 1));
    QCOMPARE(names(table_of), stored);
    // 3 - table_of gives the other table, which stays empty.
    QVERIFY(table(3 - table_of)->rowCount() == 0);
    // The last row is current and the only one checked.
    QCOMPARE(current_label(table_of)->text(), stored.last());
    // Row 40, the last, is the only checked one.
    QCOMPARE(checked_rows(filled), QList<int>{int(stored.size()) - 1});
    // No widget per row: one hidden OperatorWidget lends its buttons to every painted row.
    QCOMPARE(filled->findChildren<OperatorWidget*>().size(), 1);
    QCOMPARE(select_box_style(filled), QString("QCheckBox{padding:50px;}QCheckBox::indicator{width:20px;height:20px;}"));
    for (int row = 0; row < filled->rowCount(); ++row) {
        // Columns 3 and 4 hold no cell widgets: their buttons are painted, and each row still
        // reads its button texts in the current language.
        QVERIFY(!filled->cellWidget(row, 3) && !filled->cellWidget(row, 4));
        QCOMPARE(row_delete_text(filled, row), QString(chinese ? "删除" : "Delete"));
        QCOMPARE(row_modify_text(filled, row), QString(chinese ? "修改" : "Modify"));
        QCOMPARE(filled->item(row, 1)->textAlignment(), int(Qt::AlignCenter));
    }
    // Scrolled to the bottom, where the current last row is.
    QCOMPARE(filled->verticalScrollBar()->value(), filled->verticalScrollBar()->maximum());

    // One progress dialog, and no selection question for the boxes the program set.
    for (const SeenModal& modal : answerer->seen())
        QCOMPARE(modal.kind, QString("QProgressDialog"));
    QCOMPARE(shown.seen.size(), 1);
    const SeenModal& seen = shown.seen.first();
    QCOMPARE(seen.kind, QString("QProgressDialog"));
    // The progress dialog's title is a single space, and it has a parent.
    QCOMPARE(seen.title, QString(" "));
    QCOMPARE(seen.text, progress);
    QVERIFY(seen.has_parent);
}

void TstNamedSets::unreadable_named_sets_refuse_the_instrument()
{
    // The file opens, but its Groups is a view without the group columns: reading fails.
    const QString path = app_dir->file(QStringLiteral("DB/%1.db").arg(SERIAL));
    // The DB folder must exist before `sql` creates the file in it.
    QVERIFY(QDir().mkpath(app_dir->file("DB")));
    sql(path, "CREATE VIEW Groups AS SELECT 1 AS other");
    main_window->set_language(false);
    // Opening fails, and the failure message comes in English as set; no row is shown.
    QVERIFY(!page->initialize(identity_of(COATING), {1}));
    QCOMPARE(answerer->texts(), QStringList{"Open database fail!"});
    QCOMPARE(table(1)->rowCount(), 0);
}

// --- creating -------------------------------------------------------------------------------

void TstNamedSets::new_named_set_becomes_current_data()
{
    QTest::addColumn<int>("workflow");
    QTest::newRow("group") << 1;
    QTest::newRow("sample") << 2;
}

void TstNamedSets::new_named_set_becomes_current()
{
    QFETCH(int, workflow);
    open(workflow, named({"old 1", "old 2"}));
    show_values(workflow, "old 2", 3);
    // The two times bracket the click. The identifier is the kind's prefix, the row number (3,
    // after two rows) and the time as yyMMddHHmmss. Either bracket may match if the second changed
    // during the click.
    const QDateTime before = QDateTime::currentDateTime();
    names_answerer->save("fresh");
    QTest::mouseClick(widget<QPushButton>(workflow == 1 ? "pushButton_newGroup" : "pushButton_newSample"),
                      Qt::LeftButton);
    const QDateTime after = QDateTime::currentDateTime();

    expect_rows(workflow, {"old 1", "old 2", "fresh"});
    QCOMPARE(current_label(workflow)->text(), QString("fresh"));
    QCOMPARE(checked_rows(table(workflow)), QList<int>{2});
    // "fresh" has no values, so the data table empties and the statistics reset to "----".
    QCOMPARE(data_table()->rowCount(), 0);
    expect_statistics(workflow, "----");
    // A new named set starts with a count of "0".
    QCOMPARE(FirstPage::_cell_at(table(workflow), 2, 2), QString("0"));

    const QString id = FirstPage::_cell_at(table(workflow), 2, 0);
    const QString prefix = workflow == 1 ? "Group3" : "Sample3";
    QVERIFY2(id == prefix + before.toString("yyMMddHHmmss") || id == prefix + after.toString("yyMMddHHmmss"),
             qPrintable(id));
    const QList<NamedSetRow> stored = workflow == 1 ? page->database()->groups() : page->database()->samples();
    QCOMPARE(stored.last().id, id);
    QCOMPARE(stored.last().count, QString("0"));
    // Only the dialog: no question for the boxes the program set.
    QCOMPARE(answerer->texts(), QStringList{QString()});
}

void TstNamedSets::cancelled_dialog_changes_nothing()
{
    open(1, named({"a", "b"}));
    show_values(1, "b", 2);
    // Cancelling the dialog keeps the rows, the current row "b", its two values and the filled
    // statistics.
    names_answerer->cancel();
    page->new_group();
    expect_rows(1, {"a", "b"});
    QCOMPARE(current_label(1)->text(), QString("b"));
    QCOMPARE(checked_rows(table(1)), QList<int>{1});
    QCOMPARE(data_table()->rowCount(), 2);
    expect_statistics(1, "7");
}

void TstNamedSets::failed_insert_adds_no_row_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("text");
    QTest::newRow("group refused") << 1 << true << QString::fromUtf8("插入组失败！");
    QTest::newRow("group refused, English") << 1 << false << "Insert group fail!";
    QTest::newRow("sample refused") << 2 << true << QString::fromUtf8("插入样品失败！");
    QTest::newRow("sample refused, English") << 2 << false << "Insert sample fail!";
}

void TstNamedSets::failed_insert_adds_no_row()
{
    QFETCH(int, workflow);
    QFETCH(bool, chinese);
    QFETCH(QString, text);
    open(workflow, named({"a"}));
    main_window->set_language(chinese);
    // The refusal is set up after opening, so the initial load still succeeds.
    refuse(page->database()->path(), workflow == 1 ? "Groups" : "Samples", "INSERT");
    names_answerer->save("b");
    // As in `save_check`, the group result is read from the table reaching two rows.
    const bool made = workflow == 1 ? (page->new_group(), table(1)->rowCount() == 2) : page->new_sample();
    QVERIFY(!made);
    QCOMPARE(answerer->seen().last().text, text);
    QCOMPARE(answerer->seen().last().title, QString(chinese ? "提示" : "Tip"));
    QCOMPARE(column_texts(*table(workflow), 1), QStringList{"a"});
    QCOMPARE(names(workflow), QStringList{"a"});
    // The existing row stays the current one and the only checked one.
    QCOMPARE(current_label(workflow)->text(), QString("a"));
    QCOMPARE(checked_rows(table(workflow)), QList<int>{0});
}

void TstNamedSets::identifier_number_recurs_after_a_deletion()
{
    open(1);
    // Each new group is numbered by row count plus one: g1 gets 1, g2 gets 2 and g3 gets 3.
    for (const QString name : {"g1", "g2", "g3"}) {
        names_answerer->save(name);
        page->new_group();
    }
    answerer->queue(QMessageBox::Yes);
    // After g2 is deleted two rows remain, so g4 is numbered 3 again. Rows 1 (g3) and 2 (g4) both
    // start with "Group3".
    click_named_delete(table(1), 1);
    names_answerer->save("g4");
    page->new_group();
    expect_rows(1, {"g1", "g3", "g4"});
    // "Group3" followed by the twelve digits of the time.
    const QRegularExpression form("^Group3\\d{12}$");
    QVERIFY2(form.match(FirstPage::_cell_at(table(1), 1, 0)).hasMatch(), qPrintable(FirstPage::_cell_at(table(1), 1, 0)));
    QVERIFY2(form.match(FirstPage::_cell_at(table(1), 2, 0)).hasMatch(), qPrintable(FirstPage::_cell_at(table(1), 2, 0)));
}

// --- selecting ------------------------------------------------------------------------------

void TstNamedSets::selecting_asks_first_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Eight rows: groups and samples, both languages, Yes and No. The question's text is the
    // caption with a full-width colon, followed by the row's name.
    for (const bool yes : {true, false}) {
        const char* answer = yes ? "Yes" : "No";
        QTest::addRow("group, Chinese, %s", answer) << 1 << true << yes << "选择组" << QString::fromUtf8("组名：two");
        QTest::addRow("group, English, %s", answer)
            << 1 << false << yes << "Selection Group" << QString::fromUtf8("Group Name：two");
        QTest::addRow("sample, Chinese, %s", answer)
            << 2 << true << yes << "选择样品" << QString::fromUtf8("样品名称：two");
        QTest::addRow("sample, English, %s", answer)
            << 2 << false << yes << "Selection Sample" << QString::fromUtf8("Sample Name：two");
    }
}

void TstNamedSets::selecting_asks_first()
{
    QFETCH(int, workflow);
    QFETCH(bool, chinese);
    QFETCH(bool, yes);
    QFETCH(QString, title);
    QFETCH(QString, text);
    open(workflow, named({"one", "two", "three"}));
    main_window->set_language(chinese);
    // "three" is current and holds four values.
    show_values(workflow, "three", 4);

    // The answer is queued before clicking row 1, "two".
    answerer->queue(yes ? QMessageBox::Yes : QMessageBox::No);
    click_named_select(table(workflow), 1);

    QCOMPARE(answerer->seen().size(), 1);
    QCOMPARE(answerer->seen().first().title, title);
    QCOMPARE(answerer->seen().first().text, text);
    QVERIFY(answerer->seen().first().has_parent);
    // Yes makes "two" current and clears the values; No keeps "three" and its four values.
    if (yes) {
        QCOMPARE(current_label(workflow)->text(), QString("two"));
        QCOMPARE(checked_rows(table(workflow)), QList<int>{1});
        QCOMPARE(data_table()->rowCount(), 0); // "two" has no stored values
        expect_statistics(workflow, "----");
    } else {
        // The previous named set stays current with its values.
        QCOMPARE(current_label(workflow)->text(), QString("three"));
        QCOMPARE(checked_rows(table(workflow)), QList<int>{2});
        QCOMPARE(data_table()->rowCount(), 4);
        expect_statistics(workflow, "7");
    }
}

void TstNamedSets::unchecking_the_current_row()
{
    open(2, named({"one", "two"}));
    show_values(2, "two", 3);
    // Clicking the box of the current, checked row unchecks it without asking. This leaves no
    // current named set and clears the values.
    click_named_select(table(2), 1);
    QVERIFY(answerer->seen().isEmpty()); // nothing is asked
    QCOMPARE(current_label(2)->text(), QString());
    QVERIFY(checked_rows(table(2)).isEmpty());
    QCOMPARE(data_table()->rowCount(), 0);
    expect_statistics(2, "----");
    // Choosing again makes one current.
    answerer->queue(QMessageBox::Yes);
    click_named_select(table(2), 0);
    QCOMPARE(current_label(2)->text(), QString("one"));
    QCOMPARE(checked_rows(table(2)), QList<int>{0});
}

void TstNamedSets::the_current_named_set_shows_its_values()
{
    {
        RecordDatabase db(QString::number(SERIAL), Workflow::Coating);
        db.insert_groups(named({"a", "b", "c"}));
        // Each stored value shows as a tenth of it with one decimal, so 400 shows as "40.0".
        db.insert_data1_many({{"Data1", "a", "100", "1"}, {"Data2", "b", "200", "1"}, {"Data3", "a", "300", "2"},
                              {"Data4", "c", "400", "1"}});
    }
    // Opening makes the last group, "c", current.
    QVERIFY(page->initialize(identity_of(COATING), {1}));
    // The last group is current with its one value.
    QCOMPARE(column_texts(*data_table(), 2), QStringList{"40.0"});
    QCOMPARE(page->_statistics_value("count", Workflow::Coating)->text(), QString("1"));

    answerer->queue(QMessageBox::Yes);
    click_named_select(table(1), 0);
    // "a" has two values, 100 and 300, shown as "10.0" and "30.0".
    QCOMPARE(column_texts(*data_table(), 2), (QStringList{"10.0", "30.0"}));
    QCOMPARE(column_texts(*data_table(), 1), (QStringList{"a", "a"}));
    QCOMPARE(page->_statistics_value("count", Workflow::Coating)->text(), QString("2"));

    // Deleting it makes the first remaining group current, with its values.
    answerer->queue(QMessageBox::Yes);
    // Deleting the current "a" makes "b" current, with its one value 200 shown as "20.0".
    click_named_delete(table(1), 0);
    QCOMPARE(current_label(1)->text(), QString("b"));
    QCOMPARE(checked_rows(table(1)), QList<int>{0});
    QCOMPARE(column_texts(*data_table(), 2), QStringList{"20.0"});
    QCOMPARE(page->_statistics_value("max", Workflow::Coating)->text(), QString("20.0"));
    // The deleted group's values are gone from the database.
    QVERIFY(page->database()->data_mode1("a").isEmpty());
}

// --- deleting and renaming ------------------------------------------------------------------

void TstNamedSets::deleting_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QStringList>("rows");
    // `current` is the row made current before deleting (-1 for none), and `deleted` is the row
    // deleted. `label` is the expected current name, empty for none, and `data_rows` the data rows
    // left shown.
    QTest::addColumn<int>("current"); // -1: none
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("data_rows");
    const QStringList three{"a", "b", "c"};
    // Deleting the only row, which is current, leaves nothing current.
    QTest::newRow("current and only") << 1 << QStringList{"a"} << 0 << 0 << true << QStringList() << "" << 0;
    QTest::newRow("current, others remain: the first becomes current")
        << 1 << three << 1 << 1 << true << QStringList{"a", "c"} << "a" << 0;
    QTest::newRow("current is the first") << 2 << three << 0 << 0 << true << QStringList{"b", "c"} << "b" << 0;
    // Deleting "a" while "c" is current keeps "c" and its three shown values.
    QTest::newRow("not current") << 1 << three << 2 << 0 << true << QStringList{"b", "c"} << "c" << 3;
    QTest::newRow("none current") << 2 << three << -1 << 1 << true << QStringList{"a", "c"} << "" << 0;
    QTest::newRow("answered No") << 2 << three << 2 << 2 << false << three << "c" << 3;
}

void TstNamedSets::deleting()
{
    QFETCH(int, workflow);
    QFETCH(QStringList, rows);
    QFETCH(int, current);
    QFETCH(int, deleted);
    QFETCH(bool, yes);
    QFETCH(QStringList, remaining);
    QFETCH(QString, label);
    QFETCH(int, data_rows);
    open(workflow, named(rows));
    // With -1, clicking the checked last row unchecks it without a question.
    if (current < 0) {
        click_named_select(table(workflow), int(rows.size()) - 1); // unchecks the last row
    } else if (current != rows.size() - 1) {
        answerer->queue(QMessageBox::Yes);
        click_named_select(table(workflow), current);
    }
    if (current >= 0)
        show_values(workflow, rows[current], 3);
    const QString deleted_name = rows[deleted];
    // One value under the deleted name, to check that it is removed together with the named set.
    const DataRow own{"own", deleted_name, "5", "1"};
    workflow == 1 ? page->database()->insert_data1(own) : page->database()->insert_data2(own);
    // Forgets the selection question, so only the delete question is counted.
    answerer->clear();

    answerer->queue(yes ? QMessageBox::Yes : QMessageBox::No);
    click_named_delete(table(workflow), deleted);

    QCOMPARE(answerer->seen().size(), 1); // the question only; a new current row is not asked for
    QCOMPARE(answerer->seen().first().text,
             workflow == 1 ? QString::fromUtf8("删除组，该组所有数据将被删除，是否确认删除？")
                           : QString::fromUtf8("删除样品，该样品所有数据将被删除，是否确认删除？"));
    // The title is in Chinese because no language was set.
    QCOMPARE(answerer->seen().first().title, QString("提示"));
    expect_rows(workflow, remaining);
    QCOMPARE(current_label(workflow)->text(), label);
    QCOMPARE(checked_rows(table(workflow)),
             label.isEmpty() ? QList<int>() : QList<int>{int(remaining.indexOf(label))});
    QCOMPARE(data_table()->rowCount(), data_rows);
    // The values of the deleted named set went with it.
    const QList<DataRow> values =
        workflow == 1 ? page->database()->data_mode1(deleted_name) : page->database()->data_mode2(deleted_name);
    // The values are gone exactly when the deletion was confirmed.
    QCOMPARE(values.isEmpty(), yes);
}

void TstNamedSets::renaming_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<int>("renamed");
    // Only "b", row 1, is current; renaming row 0 renames a set that is not current.
    QTest::addColumn<bool>("current");
    QTest::newRow("current sample") << 2 << 1 << true;
    QTest::newRow("current group") << 1 << 1 << true;
    QTest::newRow("sample not current") << 2 << 0 << false;
}

void TstNamedSets::renaming()
{
    QFETCH(int, workflow);
    QFETCH(int, renamed);
    QFETCH(bool, current);
    open(workflow, named({"a", "b"}));
    show_values(workflow, "b", 3);
    const QString old_name = renamed == 0 ? "a" : "b";
    // The identifier and count must survive the rename.
    const QString id = FirstPage::_cell_at(table(workflow), renamed, 0);
    const QString count = FirstPage::_cell_at(table(workflow), renamed, 2);
    names_answerer->save("renamed");
    click_named_modify(table(workflow), renamed);

    QStringList expected{"a", "b"};
    expected[renamed] = "renamed";
    expect_rows(workflow, expected);
    QCOMPARE(FirstPage::_cell_at(table(workflow), renamed, 0), id);
    QCOMPARE(FirstPage::_cell_at(table(workflow), renamed, 2), count);
    // Row 1 stays checked either way; the current label and the data table's names follow only a
    // rename of the current row.
    QCOMPARE(checked_rows(table(workflow)), QList<int>{1});
    QCOMPARE(current_label(workflow)->text(), current ? QString("renamed") : QString("b"));
    QCOMPARE(data_table()->rowCount(), 3);
    QCOMPARE(column_texts(*data_table(), 1), QStringList(3, current ? QString("renamed") : QString("b")));
    expect_statistics(workflow, "7");
    // The stored values moved with the name.
    const auto values = [&](const QString& name) {
        return workflow == 1 ? page->database()->data_mode1(name) : page->database()->data_mode2(name);
    };
    // The three values stored under "b" move to the new name when "b" is renamed. Renaming "a",
    // which had none, moves nothing.
    QCOMPARE(values("renamed").size(), current ? 3 : 0);
    QCOMPARE(values(old_name).size(), 0);
}

void TstNamedSets::failed_change_changes_nothing_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("rename"); // else delete
    QTest::addColumn<QString>("text");
    QTest::newRow("delete group") << 1 << true << false << QString::fromUtf8("删除组失败！");
    QTest::newRow("delete group, English") << 1 << false << false << "Delete group fail!";
    QTest::newRow("delete sample") << 2 << true << false << QString::fromUtf8("删除样品失败！");
    QTest::newRow("delete sample, English") << 2 << false << false << "Delete sample fail!";
    QTest::newRow("rename group") << 1 << true << true << QString::fromUtf8("修改组名失败！");
    QTest::newRow("rename group, English") << 1 << false << true << "Modify group name fail!";
    QTest::newRow("rename sample") << 2 << true << true << QString::fromUtf8("修改样品名失败！");
    QTest::newRow("rename sample, English") << 2 << false << true << "Modify sample name fail!";
}

void TstNamedSets::failed_change_changes_nothing()
{
    QFETCH(int, workflow);
    QFETCH(bool, chinese);
    QFETCH(bool, rename);
    QFETCH(QString, text);
    open(workflow, named({"a", "b"}));
    main_window->set_language(chinese);
    show_values(workflow, "b", 2);
    // The named-set row is refused; the values' part of the transaction goes back with it.
    refuse(page->database()->path(), workflow == 1 ? "Groups" : "Samples", rename ? "UPDATE" : "DELETE");
    if (rename) {
        names_answerer->save("c");
        click_named_modify(table(workflow), 1);
    } else {
        answerer->queue(QMessageBox::Yes);
        click_named_delete(table(workflow), 1);
    }
    QCOMPARE(answerer->seen().last().text, text);
    QCOMPARE(answerer->seen().last().title, QString(chinese ? "提示" : "Tip"));
    expect_rows(workflow, {"a", "b"});
    QCOMPARE(current_label(workflow)->text(), QString("b"));
    QCOMPARE(checked_rows(table(workflow)), QList<int>{1});
    // The failed change leaves the data table, the statistics and the two stored values of "b" as
    // they were.
    QCOMPARE(column_texts(*data_table(), 1), (QStringList{"b", "b"}));
    expect_statistics(workflow, "7");
    QCOMPARE((workflow == 1 ? page->database()->data_mode1("b") : page->database()->data_mode2("b")).size(), 2);
}

// --- rows that share a name or an identifier ------------------------------------------------

void TstNamedSets::rows_sharing_a_name()
{
    open(1, named({"twin", "other", "twin"}));
    QCOMPARE(page->group_names(), (QStringList{"twin", "other", "twin"}));
    answerer->queue(QMessageBox::Yes);
    // Deleting the first "twin" leaves "other" and the second "twin".
    click_named_delete(table(1), 0);
    expect_rows(1, {"other", "twin"});
    // The name is still in use, so a new group of that name is refused.
    names_answerer->save("twin");
    page->new_group();
    QCOMPARE(answerer->texts().last(), QString::fromUtf8("该组名已存在，请重新输入！"));
    expect_rows(1, {"other", "twin"});
    // The twin that was current stays current.
    QCOMPARE(current_label(1)->text(), QString("twin"));
    // The second twin was current from the start and is now row 1.
    QCOMPARE(checked_rows(table(1)), QList<int>{1});
}

void TstNamedSets::rows_sharing_an_identifier()
{
    // Identifiers made in the same second with the same number: the database holds both.
    const QList<NamedSetRow> stored{{"Group1240101120000", "first", "2"},
                                    {"Group1240101120000", "second", "5"},
                                    {"Group2240101120000", "third", "0"}};
    open(1, stored);

    names_answerer->save("second renamed");
    // Renaming row 1 changes only that row's name, although its identifier equals row 0's.
    click_named_modify(table(1), 1);
    QCOMPARE(stored_names(*page->database(), 1), (QStringList{"first", "second renamed", "third"}));

    answerer->queue(QMessageBox::Yes);
    // Deleting row 0 removes only "first". The remaining row with that identifier has count "5",
    // which shows it is the renamed second row.
    click_named_delete(table(1), 0);
    expect_rows(1, {"second renamed", "third"});
    const QList<NamedSetRow> left = page->database()->groups();
    QCOMPARE(left.first().id, QString("Group1240101120000"));
    QCOMPARE(left.first().count, QString("5"));

    answerer->queue(QMessageBox::Yes);
    click_named_delete(table(1), 0);
    expect_rows(1, {"third"});
}

void TstNamedSets::count_follows_only_its_own_row()
{
    // Two groups with one identifier; "y", the last one, is current and has one value.
    const QList<NamedSetRow> stored{{"Group1240101120000", "x", "2"}, {"Group1240101120000", "y", "1"}};
    {
        RecordDatabase db(QString::number(SERIAL), Workflow::Coating);
        db.insert_groups(stored);
        db.insert_data1({"Data1240101120001", "y", "100", "1"});
    }
    QVERIFY(page->initialize(identity_of(COATING), {1}));
    QCOMPARE(data_table()->rowCount(), 1);
    answerer->queue(QMessageBox::Yes);
    // Deleting that value lowers the count of "y" from 1 to 0, while the count of "x" stays at 2.
    click_data_delete(*data_table(), 0);
    QCOMPARE(data_table()->rowCount(), 0);
    QCOMPARE(column_texts(*table(1), 2), (QStringList{"2", "0"}));
    const QList<NamedSetRow> counts = page->database()->groups();
    QCOMPARE(counts.at(0).count, QString("2"));
    QCOMPARE(counts.at(1).count, QString("0"));
}

// --- language -------------------------------------------------------------------------------

void TstNamedSets::language_switch_reaches_every_row()
{
    open(1, named({"a", "b", "c"}));
    page->set_language(false);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(row_delete_text(table(1), row), QString("Delete"));
        QCOMPARE(row_modify_text(table(1), row), QString("Modify"));
    }
    // A row added while English is chosen gets English button texts, and switching back to Chinese
    // reaches it too.
    names_answerer->save("d");
    page->new_group();
    QCOMPARE(row_delete_text(table(1), 3), QString("Delete"));
    page->set_language(true);
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(row_delete_text(table(1), row), QString("删除"));
        QCOMPARE(row_modify_text(table(1), row), QString("修改"));
    }
}

void TstNamedSets::cut_names_show_whole_in_their_tooltip_data()
{
    QTest::addColumn<int>("workflow");
    QTest::newRow("groups") << 1;
    QTest::newRow("samples") << 2;
}

void TstNamedSets::cut_names_show_whole_in_their_tooltip()
{
    QFETCH(int, workflow);
    // A name long enough to be cut in its column.
    const QString whole = QStringLiteral("Lot_4711-A2_rev1_second_shift_line3_of_the_night_crew");
    open(workflow, named({"a", whole}));
    QTableWidget* named_table = table(workflow);
    // What a tooltip request over the row's name shows, once any earlier tip has gone.
    const auto tip_at = [named_table](int row) {
        // An earlier tip is hidden and its disappearance awaited; otherwise its text could be read
        // as the new one.
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("<an earlier tip stayed>");
        const QRect cell = named_table->visualRect(named_table->model()->index(row, 1));
        // A tooltip help event at the centre of the name cell, sent straight to the viewport as a
        // real hover would arrive.
        QHelpEvent help(QEvent::ToolTip, cell.center(), named_table->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(named_table->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // If the name fit its column, the tooltip checks would prove nothing.
    QVERIFY2(named_table->columnWidth(1) < named_table->fontMetrics().horizontalAdvance(whole),
             "the long name fits its column: nothing to show");
    QCOMPARE(tip_at(1), whole);
    // A name shown whole gets no tooltip.
    QCOMPARE(tip_at(0), QString()); // shown whole: no tooltip
    // A renamed row's tooltip follows its name.
    const QString renamed = whole + QStringLiteral("_b");
    names_answerer->save(renamed);
    click_named_modify(named_table, 1);
    QCOMPARE(tip_at(1), renamed);
    // No tip is left visible for the next test.
    QToolTip::hideText();
}

// --- the page cleared while a nested loop runs ----------------------------------------------

void TstNamedSets::page_cleared_while_asking_data()
{
    QTest::addColumn<QString>("action");
    // For "new", the insert failure message still appears after the name dialog, once the page has
    // been cleared.
    QTest::addColumn<QStringList>("texts"); // what the answerer saw
    QTest::newRow("delete question") << "delete" << QStringList{QString::fromUtf8("删除组，该组所有数据将被删除，是否确认删除？")};
    QTest::newRow("selection question") << "select" << QStringList{QString::fromUtf8("组名：a")};
    QTest::newRow("rename dialog") << "modify" << QStringList{QString()};
    QTest::newRow("new group dialog") << "new" << QStringList{QString(), QString::fromUtf8("插入组失败！")};
}

void TstNamedSets::page_cleared_while_asking()
{
    QFETCH(QString, action);
    QFETCH(QStringList, texts);
    open(1, named({"a", "b"}));
    const QString path = page->database()->path();
    // A Yes and a name are queued, so any path finds an answer after the clearing.
    answerer->queue(QMessageBox::Yes);
    names_answerer->save("x");
    bool cleared = false;
    // The first modal seen, while its nested loop runs, triggers `close_link`; later modals do
    // not.
    answerer->set_seen_hook([&](QWidget*) {
        if (!cleared) {
            cleared = true;
            main_window->close_link(); // the instrument went away meanwhile
        }
    });
    if (action == "delete")
        click_named_delete(table(1), 0);
    else if (action == "select")
        click_named_select(table(1), 0);
    else if (action == "modify")
        click_named_modify(table(1), 0);
    else
        page->new_group();

    // The page ends empty with its database closed, whatever question or dialog was open.
    QVERIFY(cleared);
    QCOMPARE(answerer->texts(), texts);
    QCOMPARE(table(1)->rowCount(), 0);
    QVERIFY(page->group_names().isEmpty());
    QCOMPARE(current_label(1)->text(), QString());
    QVERIFY(!page->database());
    // The file was left as it was.
    RecordDatabase db(QString::number(SERIAL), Workflow::Coating);
    QCOMPARE(db.path(), path);
    QCOMPARE(stored_names(db, 1), (QStringList{"a", "b"}));
}

void TstNamedSets::page_cleared_while_filling()
{
    // Enough rows that the fill runs the progress dialog's events several times on any machine
    // (a painted row is cheap), so the answerer's hook comes round in the middle of it.
    QStringList stored;
    // Twenty thousand groups written before opening.
    for (int i = 0; i < 20000; ++i)
        stored << QStringLiteral("g%1").arg(i);
    {
        RecordDatabase db(QString::number(SERIAL), Workflow::Coating);
        db.insert_groups(named(stored));
    }
    bool cleared = false;
    // Clears the page the first time the progress dialog is seen, while the fill is still running.
    answerer->set_seen_hook([&](QWidget* modal) {
        if (qobject_cast<QProgressDialog*>(modal) && !cleared) {
            cleared = true;
            page->clear_page();
        }
    });
    // Opening reports failure and leaves the table, the name list and the current label empty.
    QVERIFY(!page->initialize(identity_of(COATING), {1}));
    QVERIFY(cleared);
    QCOMPARE(table(1)->rowCount(), 0);
    QVERIFY(page->group_names().isEmpty());
    QCOMPARE(current_label(1)->text(), QString());

    // Applied again, the page fills completely.
    answerer->set_seen_hook({});
    QVERIFY(page->initialize(identity_of(COATING), {1}));
    QCOMPARE(page->group_names(), stored);
    QCOMPARE(table(1)->rowCount(), stored.size());
    QCOMPARE(current_label(1)->text(), stored.last());
}

QTEST_MAIN(TstNamedSets)
#include "tst_named_sets.moc"
