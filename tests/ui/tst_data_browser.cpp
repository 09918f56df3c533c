// The data browser: the folder's instruments listed with their problems, a stored file shown on
// the read-only page with the page's figures and exports, what another connection or process
// writes meanwhile followed without hindering it, and the book refusing every write.
#include "app/measurement_book.h"
#include "config/paths.h"
#include "core/record_database.h"
#include "ui/data_browser.h"
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/views.h"

#include "file_dialogs.h"
#include "independent_readers.h"
#include "named_set_ui.h"
#include "page_fixture.h"
#include "xls_read_back.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// List rows, by serial number as numbers: 9, 10, 12.
constexpr int HARDNESS_LINE = 0;
constexpr int COATING_LINE = 1;
constexpr int BROKEN_LINE = 2;

// Stored values with identifiers ending in their local time (yymmddHHMMSS).
DataRow value(const QString& name, const QString& measured, const QString& extra, const QString& time)
{
    return {QStringLiteral("Data1") + time, name, measured, extra};
}

QString cell(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Rows counted on a connection of the test's own.
qint64 count_rows(const QString& path, const QString& table)
{
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("browser-probe"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) && query.next())
                count = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("browser-probe"));
    return count;
}

} // namespace

class TstDataBrowser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lists_the_instruments_and_the_file_that_cannot_be_read();
    void a_named_set_shows_the_page_figures_data();
    void a_named_set_shows_the_page_figures();
    void the_page_offers_nothing_that_writes();
    void the_read_only_book_refuses_every_write_data();
    void the_read_only_book_refuses_every_write();
    void a_file_is_opened_as_it_is();
    void values_the_page_stores_appear_at_the_next_look();
    void another_process_writes_while_the_browser_reads();
    void a_language_switch_redraws();
    void exports_write_the_stored_values();
    void the_main_window_opens_one_browser();

private:
    // The list and the page of the main window's browser.
    DataBrowser& browser();
    QTableWidget& shown_table(const QString& name) { return *browser().page()->findChild<QTableWidget*>(name); }
    QStringList statistics(FirstPage& page, Workflow workflow) const;
    QStringList shown_values() { return column_of(shown_table("tableWidget_data"), FirstPage::DATA_VALUE_COLUMN); }
    static QStringList column_of(const QTableWidget& table, int column);
    QString path(const QString& serial) const { return database_dir() + "/" + serial + ".db"; }

    std::unique_ptr<PageFixture> f;
    std::unique_ptr<QTemporaryDir> out_;
};

void TstDataBrowser::initTestCase()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TstDataBrowser::init()
{
    f = std::make_unique<PageFixture>();
    out_ = std::make_unique<QTemporaryDir>();
    // Coating thickness in tenths of a micrometre, on iron (1): Deck 25.0, 30.0, 35.0 μm, Hull 100.0.
    RecordDatabase coating(QStringLiteral("10"), Workflow::Coating);
    coating.insert_named(Workflow::Coating, {"Group1261217093000", "Deck", "3"});
    coating.insert_named(Workflow::Coating, {"Group2261217093001", "Hull", "1"});
    coating.insert_values(Workflow::Coating, {value("Deck", "250", "1", "261217093010"), value("Deck", "300", "1", "261217093020"),
                                              value("Deck", "350", "1", "261217093030"),
                                              value("Hull", "1000", "2", "261217093100")});
    // Hardness on HRC (16, one decimal): 45.0, 47.0, 52.0.
    RecordDatabase hardness(QStringLiteral("9"), Workflow::Hardness);
    hardness.insert_named(Workflow::Hardness, {"Sample1261216080000", "Shaft", "3"});
    hardness.insert_values(Workflow::Hardness, {value("Shaft", "45.0", "16", "261216080010"),
                                                value("Shaft", "47.0", "16", "261216080020"),
                                                value("Shaft", "52.0", "16", "261216080030")});
    QFile broken(path("12"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'z'));
}

void TstDataBrowser::cleanup()
{
    f.reset();
    out_.reset();
}

DataBrowser& TstDataBrowser::browser()
{
    if (!f->window->data_browser)
        f->window->open_data_browser();
    return *f->window->data_browser;
}

QStringList TstDataBrowser::statistics(FirstPage& page, Workflow workflow) const
{
    QStringList texts;
    for (const char* key : {"max", "min", "avg", "stdev", "count"})
        texts << page._statistics_value(QString::fromLatin1(key), workflow)->text();
    return texts;
}

QStringList TstDataBrowser::column_of(const QTableWidget& table, int column)
{
    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row)
        texts << cell(&table, row, column);
    return texts;
}

void TstDataBrowser::lists_the_instruments_and_the_file_that_cannot_be_read()
{
    const QTableWidget* list = browser().list();
    QCOMPARE(browser().windowTitle(), QString("数据浏览"));
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(column_of(*list, DataBrowser::SERIAL_COLUMN), (QStringList{"9", "10", "12"}));
    QCOMPARE(cell(list, HARDNESS_LINE, DataBrowser::KIND_COLUMN), QString("硬度计"));
    QCOMPARE(cell(list, COATING_LINE, DataBrowser::KIND_COLUMN), QString("涂层测厚仪"));
    QCOMPARE(cell(list, HARDNESS_LINE, DataBrowser::NAMED_COLUMN), QString("1"));
    QCOMPARE(cell(list, COATING_LINE, DataBrowser::NAMED_COLUMN), QString("2"));
    QCOMPARE(cell(list, HARDNESS_LINE, DataBrowser::VALUES_COLUMN), QString("3"));
    QCOMPARE(cell(list, COATING_LINE, DataBrowser::VALUES_COLUMN), QString("4"));
    // The newest value is the last stored, its time at the end of its identifier.
    QCOMPARE(cell(list, HARDNESS_LINE, DataBrowser::NEWEST_COLUMN), QString("2026-12-16 08:00:30"));
    QCOMPARE(cell(list, COATING_LINE, DataBrowser::NEWEST_COLUMN), QString("2026-12-17 09:31:00"));
    const QString problem = cell(list, BROKEN_LINE, DataBrowser::KIND_COLUMN);
    QVERIFY2(problem.startsWith("无法读取：") && problem.size() > QString("无法读取：").size(), qPrintable(problem));
    QVERIFY(cell(list, BROKEN_LINE, DataBrowser::VALUES_COLUMN).isEmpty());

    // Choosing it shows nothing; the page says what to do.
    QVERIFY(!browser().open_instrument(BROKEN_LINE));
    QVERIFY(!browser().page()->book.is_open());
    QCOMPARE(browser().shown(), -1);
    QVERIFY(f->answerer.seen().isEmpty());
}

void TstDataBrowser::a_named_set_shows_the_page_figures_data()
{
    QTest::addColumn<bool>("coating");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("figures"); // max, min, avg, stdev, count
    // The page's σ is the population's. Deck: mean (25 + 30 + 35) / 3 = 30.0; squares
    // 25 + 0 + 25 = 50 over 3 = 16.667, σ 4.082 -> 4.1.
    QTest::newRow("coating") << true << "Deck" << QStringList{"25.0", "30.0", "35.0"}
                             << QStringList{"35.0", "25.0", "30.0", "4.1", "3"};
    // Shaft: mean (45 + 47 + 52) / 3 = 48.0; squares 9 + 1 + 16 = 26 over 3 = 8.667, σ 2.944 -> 2.9.
    QTest::newRow("hardness") << false << "Shaft" << QStringList{"45.0", "47.0", "52.0"}
                              << QStringList{"52.0", "45.0", "48.0", "2.9", "3"};
}

void TstDataBrowser::a_named_set_shows_the_page_figures()
{
    QFETCH(bool, coating);
    QFETCH(QString, name);
    QFETCH(QStringList, values);
    QFETCH(QStringList, figures);
    const Workflow workflow = coating ? Workflow::Coating : Workflow::Hardness;
    QTableWidget* list = browser().list();
    // The operator's choice of the line opens the file.
    list->setCurrentCell(coating ? COATING_LINE : HARDNESS_LINE, 0);
    QCOMPARE(browser().shown(), coating ? COATING_LINE : HARDNESS_LINE);
    FirstPage& page = *browser().page();
    QVERIFY(page.book.is_read_only());
    QCOMPARE(page.ui_index, workflow);
    QTableWidget& named = shown_table(coating ? "tableWidget_group" : "tableWidget_sample");
    QCOMPARE(column_of(named, FirstPage::NAMED_NAME_COLUMN),
             coating ? QStringList({"Deck", "Hull"}) : QStringList({"Shaft"}));

    // Hull, the last group, is current as on the page; the operator ticks Deck.
    if (coating) {
        QCOMPARE(shown_values(), QStringList{"100.0"});
        click_named_select(&named, 0);
    }
    QVERIFY(row_selected(&named, 0));
    QCOMPARE(page.book.current_name(), name);
    QCOMPARE(shown_values(), values);
    QCOMPARE(statistics(page, workflow), figures);
    QVERIFY(f->answerer.seen().isEmpty()); // a choice that changes nothing asks nothing

    // The main window's page shows the same file the same way.
    QVERIFY(coating ? f->open_coating(MICROMETRE, 10) : f->open_hardness(9));
    QVERIFY(f->show(name));
    QCOMPARE(column_of(f->data_table(), FirstPage::DATA_VALUE_COLUMN), values);
    QCOMPARE(statistics(*f->page, workflow), figures);
}

void TstDataBrowser::the_page_offers_nothing_that_writes()
{
    QVERIFY(browser().open_instrument(COATING_LINE));
    FirstPage& page = *browser().page();
    click_named_select(&shown_table("tableWidget_group"), 0);
    QCOMPARE(shown_values().size(), 3);
    for (const char* name : {"pushButton_newGroup", "pushButton_newSample", "pushButton_readRecords",
                             "pushButton_clearData", "pushButton_plan"})
        QVERIFY2(page.findChild<QPushButton*>(name)->isHidden(), name);
    for (const char* name : {"pushButton_exportExcel", "pushButton_exportCsv", "pushButton_printReport",
                             "pushButton_charts"})
        QVERIFY2(!page.findChild<QPushButton*>(name)->isHidden(), name);
    QVERIFY(shown_table("tableWidget_group").isColumnHidden(FirstPage::NAMED_OPERATION_COLUMN));
    QVERIFY(!shown_table("tableWidget_group").isColumnHidden(FirstPage::NAMED_SELECT_COLUMN));
    QTableWidget& data = shown_table("tableWidget_data");
    QVERIFY(data.isColumnHidden(FirstPage::DATA_DELETE_COLUMN));
    QVERIFY(!data.isColumnHidden(FirstPage::DATA_VERDICT_COLUMN));
    QStringList offered;
    for (const QAction* action : data.actions()) {
        if (action->isVisible())
            offered << action->objectName();
    }
    QCOMPARE(offered, (QStringList{"action_copyRows", "action_exportCsv", "action_reportPdf", "action_reportPrint"}));
    QCOMPARE(shown_table("tableWidget_group").contextMenuPolicy(), Qt::NoContextMenu);

    // Commands that reach it anyway change nothing and ask nothing.
    page.new_group();
    page.clear_data();
    page.exclude_selected_rows();
    QVERIFY(f->answerer.seen().isEmpty());
    QCOMPARE(count_rows(path("10"), "Datas"), 4);
    QCOMPARE(count_rows(path("10"), "Groups"), 2);

    // Limits stay typeable and judge: below 28 μm, 25.0 is NG; the others pass.
    auto* lower = page.findChild<QLineEdit*>("lineEdit_lower1");
    auto* upper = page.findChild<QLineEdit*>("lineEdit_upper1");
    QVERIFY(!lower->isReadOnly());
    QTest::keyClicks(lower, "28");
    QTest::keyClicks(upper, "40");
    QCOMPARE(column_of(data, FirstPage::DATA_VERDICT_COLUMN), (QStringList{"不合格", "合格", "合格"}));
    QCOMPARE(page._statistics_value("pass", Workflow::Coating)->text(), QString("2"));
    QCOMPARE(page._statistics_value("ng", Workflow::Coating)->text(), QString("1"));
}

void TstDataBrowser::the_read_only_book_refuses_every_write_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("new named set") << 0;
    QTest::newRow("value") << 1;
    QTest::newRow("rename") << 2;
    QTest::newRow("delete named set") << 3;
    QTest::newRow("count") << 4;
    QTest::newRow("delete value") << 5;
    QTest::newRow("exclude") << 6;
    QTest::newRow("plan") << 7;
    QTest::newRow("import stage") << 8;
}

void TstDataBrowser::the_read_only_book_refuses_every_write()
{
    QFETCH(int, operation);
    MeasurementBook book;
    book.open_stored(path("10"), "10", Workflow::Coating);
    QVERIFY(book.is_read_only());
    QCOMPARE(book.serial_text(), QString("10"));
    QVERIFY(book.meter_text().isEmpty()); // not in the file
    QList<NamedSetRow> named = book.read_named_sets();
    for (int row = 0; row < named.size(); ++row)
        book.insert_named_at(row, named[row]);
    book.set_current(0);
    book.set_rows(book.read_current_values(), 0, 0);
    QCOMPARE(book.row_count(), 3);
    const std::function<void()> writes[] = {
        [&] { book.create_named("Group3261217100000", "Keel"); },
        [&] { book.store_value({"Data4261217100000", "", "400", "1"}, 0, 0); },
        [&] { book.rename_named(0, "Bow"); },
        [&] { book.delete_named(0); },
        [&] { book.set_current_count(9); },
        [&] {
            bool count_failed = false;
            book.delete_value(0, count_failed);
        },
        [&] { book.exclude(0, "probe touched the edge"); },
        [&] {
            InspectionPlan plan;
            plan.acceptance.rule = AcceptanceRule::Iso19840;
            plan.acceptance.ndft = 30;
            book.store_plan({0}, plan);
        },
        [&] { book.database()->begin_stage(); },
    };
    try {
        writes[operation]();
        QFAIL("the write was not refused");
    } catch (const DatabaseError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString("the file is open for reading only"));
    }
    // What the book shows and what the file holds are as they were.
    QCOMPARE(book.named_sets().size(), 2);
    QCOMPARE(book.named_sets()[0].name, QString("Deck"));
    QCOMPARE(book.named_sets()[0].count, QString("3"));
    QCOMPARE(book.row_count(), 3);
    QCOMPARE(count_rows(path("10"), "Datas"), 4);
    QCOMPARE(count_rows(path("10"), "Groups"), 2);
    QCOMPARE(count_rows(path("10"), "ExcludedValues"), -1); // never made
}

void TstDataBrowser::a_file_is_opened_as_it_is()
{
    // A file in the rollback journal that another version wrote: read, and left in its journal.
    const QString old_file = path("30");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-writer"));
        db.setDatabaseName(old_file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("CREATE TABLE Samples (id INTEGER PRIMARY KEY AUTOINCREMENT, sampleid TEXT, "
                           "samplename TEXT, datacount TEXT)"));
        QVERIFY(query.exec("CREATE TABLE Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, "
                           "samplename TEXT, measuredvalue TEXT, scale TEXT)"));
        QVERIFY(query.exec("INSERT INTO Samples (sampleid, samplename, datacount) VALUES ('S1', 'Pin', '1')"));
        QVERIFY(query.exec("INSERT INTO Datas (dataid, samplename, measuredvalue, scale) VALUES ('D1', 'Pin', '60.0', '16')"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old-writer"));
    {
        MeasurementBook book;
        book.open_stored(old_file, "30", Workflow::Hardness);
        QCOMPARE(book.read_named_sets().size(), 1);
    }
    QVERIFY(!QFile::exists(old_file + "-wal"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-reader"));
        db.setDatabaseName(old_file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("PRAGMA journal_mode") && query.next());
        QCOMPARE(query.value(0).toString(), QString("delete"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old-reader"));

    // A file without the workflow's tables gets none made; a missing file is not created.
    const QString empty_file = path("31");
    {
        QFile empty(empty_file);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    MeasurementBook book;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, book.open_stored(empty_file, "31", Workflow::Coating));
    QVERIFY(!book.is_open());
    QCOMPARE(QFileInfo(empty_file).size(), 0);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, book.open_stored(path("32"), "32", Workflow::Coating));
    QVERIFY(!QFile::exists(path("32")));
}

void TstDataBrowser::values_the_page_stores_appear_at_the_next_look()
{
    // The main window's page measures into Deck while the browser shows it.
    QVERIFY(f->open_coating(MICROMETRE, 10));
    QVERIFY(f->show("Deck"));
    // Enough values that the table scrolls: 60 more of 20.0 μm.
    QList<DataRow> more;
    for (int k = 0; k < 60; ++k)
        more << value("Deck", "200", "1", "261217094000");
    f->store(more);
    browser().show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser()));
    QVERIFY(browser().open_instrument(COATING_LINE));
    click_named_select(&shown_table("tableWidget_group"), 0);
    QTableWidget& data = shown_table("tableWidget_data");
    QCOMPARE(data.rowCount(), 63);
    QScrollBar* scroll = data.verticalScrollBar();
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());

    // A look with nothing written changes nothing.
    browser().poll();
    QCOMPARE(data.rowCount(), 63);

    // The page's live value: stored and counted in one commit on the page's connection.
    f->page->_save_live_value("500", "1");
    QCOMPARE(f->stored("Deck").size(), 64);
    browser().poll();
    QCOMPARE(data.rowCount(), 64);
    QCOMPARE(cell(&data, 63, FirstPage::DATA_VALUE_COLUMN), QString("50.0"));
    QCOMPARE(scroll->value(), scroll->maximum()); // still at the bottom
    // 25 + 30 + 35 + 60 × 20 + 50 = 1340 over 64 = 20.9375 -> 20.9.
    FirstPage& page = *browser().page();
    QCOMPARE(page._statistics_value("count", Workflow::Coating)->text(), QString("64"));
    QCOMPARE(page._statistics_value("avg", Workflow::Coating)->text(), QString("20.9"));
    QCOMPARE(page._statistics_value("max", Workflow::Coating)->text(), QString("50.0"));
    // The group's stored count as the page raised it (3, not 63: the fixture stored values alone).
    QCOMPARE(cell(&shown_table("tableWidget_group"), 0, FirstPage::NAMED_COUNT_COLUMN), QString("4"));
    QCOMPARE(cell(browser().list(), COATING_LINE, DataBrowser::VALUES_COLUMN), QString("65"));

    // Scrolled up, the table stays where the operator left it.
    scroll->setValue(0);
    f->page->_save_live_value("510", "1");
    browser().poll();
    QCOMPARE(data.rowCount(), 65);
    QCOMPARE(scroll->value(), 0);

    // A new group the page makes is listed; the shown one stays current.
    f->add_named_row("Keel", "0", true);
    browser().poll();
    QCOMPARE(column_of(shown_table("tableWidget_group"), FirstPage::NAMED_NAME_COLUMN),
             (QStringList{"Deck", "Hull", "Keel"}));
    QCOMPARE(page.book.current_name(), QString("Deck"));
    QVERIFY(row_selected(&shown_table("tableWidget_group"), 0));

    // The page goes on writing while the browser holds the file: nothing refused, nothing asked.
    f->page->_save_live_value("520", "1");
    QCOMPARE(f->stored("Keel").size(), 1);
    QVERIFY2(f->answerer.seen().isEmpty(), qPrintable(f->answerer.texts().join('\n')));

    // While a dialog runs its own event loop (an export reading the rows, say), the table is not
    // drawn anew under it; the first look after it closes catches up.
    f->store({value("Deck", "530", "1", "261217095000")});
    int rows_while_open = -1;
    f->answerer.set_box_handler([&](QMessageBox*) {
        browser().poll();
        rows_while_open = data.rowCount();
        return true;
    });
    f->page->message("请稍候", "Please wait");
    f->answerer.set_box_handler({});
    QCOMPARE(rows_while_open, 65);
    browser().poll();
    QCOMPARE(data.rowCount(), 66);

    // Changes other than values added are drawn anew: a value the page leaves out of acceptance
    // keeps its row without a verdict and leaves the figures; one deleted leaves the table.
    QVERIFY(f->show("Deck"));
    f->page->book.exclude(0, "probe on the weld");
    browser().poll();
    QCOMPARE(data.rowCount(), 66);
    QCOMPARE(cell(&data, 0, FirstPage::DATA_VERDICT_COLUMN), EXCLUDED_TEXT.chinese);
    QCOMPARE(cell(&data, 0, FirstPage::DATA_VALUE_COLUMN), QString("25.0"));
    QCOMPARE(page._statistics_value("count", Workflow::Coating)->text(), QString("65"));
    QVERIFY(f->run_sql("DELETE FROM Datas WHERE id = (SELECT max(id) FROM Datas WHERE groupname = 'Deck')"));
    browser().poll();
    QCOMPARE(data.rowCount(), 65);
    QCOMPARE(cell(&data, 64, FirstPage::DATA_VALUE_COLUMN), QString("51.0"));
    QCOMPARE(page._statistics_value("count", Workflow::Coating)->text(), QString("64"));
    // The second value (30.0) gone and one added between two looks: as many rows, other values.
    QVERIFY(f->run_sql("DELETE FROM Datas WHERE id = (SELECT id FROM Datas WHERE groupname = 'Deck' "
                       "ORDER BY id LIMIT 1 OFFSET 1)"));
    f->store({value("Deck", "600", "1", "261217095500")});
    browser().poll();
    QCOMPARE(data.rowCount(), 65);
    QCOMPARE(cell(&data, 1, FirstPage::DATA_VALUE_COLUMN), QString("35.0"));
    QCOMPARE(cell(&data, 64, FirstPage::DATA_VALUE_COLUMN), QString("60.0"));
    QCOMPARE(page._statistics_value("max", Workflow::Coating)->text(), QString("60.0"));
}

void TstDataBrowser::another_process_writes_while_the_browser_reads()
{
    const QString python = QStandardPaths::findExecutable("python3");
    QVERIFY2(!python.isEmpty(), "no python3");
    // Another program commits 300 values to Deck, one transaction each, refusing to wait for
    // any lock (timeout 0): a commit that found the file locked by the reader counts as refused.
    const QString script = QStringLiteral(
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1], timeout=0)\n"
        "refused = 0\n"
        "for k in range(300):\n"
        "    try:\n"
        "        with db:\n"
        "            db.execute(\"INSERT INTO Datas (dataid, groupname, measuredvalue, substrate) "
        "VALUES (?, 'Deck', '400', '1')\", ('Data%d261217100000' % (k + 4),))\n"
        "            db.execute(\"UPDATE Groups SET datacount = CAST(datacount AS INTEGER) + 1 "
        "WHERE groupname = 'Deck'\")\n"
        "    except sqlite3.OperationalError as error:\n"
        "        refused += 1\n"
        "        print(error)\n"
        "print('refused', refused)\n"
        "sys.exit(1 if refused else 0)\n");
    QVERIFY(browser().open_instrument(COATING_LINE));
    click_named_select(&shown_table("tableWidget_group"), 0);
    QProcess writer;
    writer.start(python, {"-c", script, path("10")});
    QVERIFY(writer.waitForStarted());
    // The browser opens the file again and again and looks for changes while the writer runs.
    int reads = 0;
    while (writer.state() != QProcess::NotRunning) {
        browser().poll();
        if (++reads % 4 == 0) {
            QVERIFY(browser().open_instrument(COATING_LINE));
            click_named_select(&shown_table("tableWidget_group"), 0);
        }
        writer.waitForFinished(5);
    }
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QVERIFY2(writer.exitCode() == 0, writer.readAllStandardOutput().constData());
    browser().poll();
    // 3 values and 300 of 40.0: (75 + 12000) / 303 = 39.851... -> 39.9.
    FirstPage& page = *browser().page();
    QCOMPARE(shown_table("tableWidget_data").rowCount(), 303);
    QCOMPARE(page._statistics_value("count", Workflow::Coating)->text(), QString("303"));
    QCOMPARE(page._statistics_value("avg", Workflow::Coating)->text(), QString("39.9"));
    QCOMPARE(cell(&shown_table("tableWidget_group"), 0, FirstPage::NAMED_COUNT_COLUMN), QString("303"));
    QCOMPARE(cell(browser().list(), COATING_LINE, DataBrowser::VALUES_COLUMN), QString("304"));
}

void TstDataBrowser::a_language_switch_redraws()
{
    QVERIFY(browser().open_instrument(COATING_LINE));
    FirstPage& page = *browser().page();
    click_named_select(&shown_table("tableWidget_group"), 0);
    QTest::keyClicks(page.findChild<QLineEdit*>("lineEdit_lower1"), "28");
    QTableWidget& data = shown_table("tableWidget_data");
    QCOMPARE(cell(&data, 0, FirstPage::DATA_VERDICT_COLUMN), QString("不合格"));

    f->window->set_language(false);
    QCOMPARE(browser().windowTitle(), QString("Data Browser"));
    QCOMPARE(browser().list()->horizontalHeaderItem(DataBrowser::KIND_COLUMN)->text(), QString("Instrument"));
    QCOMPARE(cell(browser().list(), COATING_LINE, DataBrowser::KIND_COLUMN), QString("Coating gauge"));
    QVERIFY(cell(browser().list(), BROKEN_LINE, DataBrowser::KIND_COLUMN).startsWith("Cannot read: "));
    QVERIFY(!page.chinese());
    QCOMPARE(data.horizontalHeaderItem(FirstPage::DATA_VALUE_COLUMN)->text(), QString("Measured Value(μm)"));
    QCOMPARE(cell(&data, 0, FirstPage::DATA_VERDICT_COLUMN), QString("NG"));
    QCOMPARE(cell(&data, 0, FirstPage::DATA_EXTRA_COLUMN), QString("Fe"));
    QCOMPARE(page._statistics_caption("avg", Workflow::Coating)->text(), QString("Avg"));
    QVERIFY(data.isColumnHidden(FirstPage::DATA_DELETE_COLUMN));

    f->window->set_language(true);
    QCOMPARE(browser().windowTitle(), QString("数据浏览"));
    QCOMPARE(cell(&data, 0, FirstPage::DATA_VERDICT_COLUMN), QString("不合格"));
}

void TstDataBrowser::exports_write_the_stored_values()
{
    QVERIFY2(!python_with_xlrd().isEmpty(), "no python3 with xlrd (Debian package python3-xlrd)");
    QVERIFY2(have_poppler(), "pdfinfo and pdftotext are needed (Debian package poppler-utils)");
    QVERIFY(browser().open_instrument(HARDNESS_LINE));
    FirstPage& page = *browser().page();
    // Limits typed in the browser judge the export: 46 to 50 HRC.
    QTest::keyClicks(page.findChild<QLineEdit*>("lineEdit_lower2"), "46");
    QTest::keyClicks(page.findChild<QLineEdit*>("lineEdit_upper2"), "50");
    const QString xls = out_->filePath("shaft.xls");
    const QString csv = out_->filePath("shaft.csv");
    {
        const FileDialogAnswers dialogs(f->answerer, {xls});
        QVERIFY(page.export_excel());
    }
    {
        const FileDialogAnswers dialogs(f->answerer, {csv});
        QVERIFY(page.export_csv_data());
    }
    // The values with their scale and verdict, under the page's headers.
    const QList<QStringList> expected{
        {"测量值", "标尺", "是否合格"}, {"45.0", "HRC", "不合格"}, {"47.0", "HRC", "合格"}, {"52.0", "HRC", "不合格"}};
    const XlsReadBack book = read_xls(xls);
    QVERIFY2(book.sound(), qPrintable(book.log));
    QCOMPARE(book.values.size(), expected.size());
    for (int row = 0; row < expected.size(); ++row) {
        QStringList got = book.values[row];
        while (got.size() < expected[row].size())
            got << QString(); // a reader may leave trailing empty cells out
        QCOMPARE(got, expected[row]);
    }
    QString error;
    QCOMPARE(read_delimited(file_bytes(csv), ',', &error), expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Ctrl+C copies the selected rows' cells, tab-separated.
    QTableWidget& data = shown_table("tableWidget_data");
    data.clearSelection();
    for (const int row : {0, 2})
        data.selectionModel()->select(data.model()->index(row, FirstPage::DATA_VALUE_COLUMN),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QGuiApplication::clipboard()->setText("before");
    data.setFocus();
    QTest::keyClick(&data, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(read_delimited(QGuiApplication::clipboard()->text().toUtf8(), '\t', &error),
             (QList<QStringList>{expected[1], expected[3]}));

    // The charts draw the values with their verdicts and the mean (45 + 47 + 52) / 3 = 48.
    QVERIFY(page.chart_panel);
    const ChartInput charts = page._chart_input();
    QCOMPARE(charts.values, (QList<double>{45.0, 47.0, 52.0}));
    QCOMPARE(charts.failed, (QList<bool>{true, false, true}));
    QCOMPARE(charts.mean, std::optional<double>(48.0));
    QCOMPARE(charts.unit, QString("HRC"));

    // The report names the instrument's serial number and lists every value.
    const QString pdf = out_->filePath("shaft.pdf");
    {
        const FileDialogAnswers dialogs(f->answerer, {pdf});
        QVERIFY(page.save_report_pdf());
    }
    const PdfReadBack report = read_pdf(pdf);
    QCOMPARE(report.pages, 1);
    for (const char* text : {"Shaft", "45.0", "47.0", "52.0", "48.0"})
        QVERIFY2(report.text.contains(text), text);
    QVERIFY(report.text.contains(QRegularExpression("SN\\S*\\s+9\\b")));

    // Exporting read the file and wrote nothing to it.
    QCOMPARE(count_rows(path("9"), "Datas"), 3);
}

void TstDataBrowser::the_main_window_opens_one_browser()
{
    auto* button = f->window->findChild<QPushButton*>("btnDataBrowser");
    QVERIFY(button);
    QCOMPARE(button->text(), QString("数据浏览…"));
    QVERIFY(!f->window->data_browser);
    // No instrument is connected.
    QVERIFY(!f->window->is_connected());
    QTest::mouseClick(button, Qt::LeftButton);
    QPointer<DataBrowser> first = f->window->data_browser;
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(first->isWindow());
    QCOMPARE(first->list()->rowCount(), 3);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f->window->data_browser, first);
    QCOMPARE(f->window->findChildren<DataBrowser*>().size(), 1);
    f->window->set_language(false);
    QCOMPARE(button->text(), QString("Data Browser…"));
    // Closed, it goes; the next click makes a new one.
    first->close();
    QTRY_VERIFY(!first);
    QVERIFY(!f->window->data_browser);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(f->window->data_browser);
    QCOMPARE(f->window->data_browser->windowTitle(), QString("Data Browser"));
    // The program ends with its window: the browser does not keep it running.
    QPointer<DataBrowser> second = f->window->data_browser;
    QVERIFY(second->isVisible());
    f->window->close();
    QTRY_VERIFY(!second);
}

QTEST_MAIN(TstDataBrowser)
#include "tst_data_browser.moc"
