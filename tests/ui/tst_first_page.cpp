/*
 * Qt Test suite for the main window's first page. It checks the page's widget layout, the shared
 * limit validator, initialization from an instrument identity (accepted, refused and
 * database-failure cases), page clearing, language switching of captions, headers and cells, limit
 * reading, statistics reset, the cell helpers and its message boxes. A fixed three-meter,
 * three-unit catalogue is installed once in initTestCase and decides which workflow an identity
 * selects. init builds a fresh temporary app folder, MainWindow and ModalAnswerer for every test,
 * and cleanup tears them down in reverse order. The answerer records each modal box and dismisses
 * it with Ok, so tests can assert on its title and text. Data-driven tests pair a *_data row table
 * with QFETCH in the test of the same name.
 */
#include "modal_answerer.h"
#include "temp_app_dir.h"
#include "window_fixture.h"

#include "config/catalogue.h"
#include "core/device_operation_error.h"
#include "core/page_rules.h"
#include "core/record_database.h"
#include "protocol/identity.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace orvalis;

namespace {

// identity() assigns the optional fields only when the argument differs from this sentinel;
// otherwise they keep Identity's defaults.
constexpr int NONE = -1; // an identity field the instrument does not report

// Meter numbers of the test catalogue.
constexpr int COATING = 1001;
// The catalogue gives this model a minimum firmware of 0, so any firmware passes the version
// check.
constexpr int HARDNESS = 2002;
// Maps to workflow number 3, a value outside the two named workflows. The tests expect it to show
// the sample page with the hardness tables but no data headers.
constexpr int THIRD_WORKFLOW = 3003;
// Absent from the catalogue, so only a function code with the software category can select a
// workflow for it.
constexpr int UNLISTED = 7777;

// Each DeviceModel holds a meter number, a workflow and a minimum firmware; the tests refuse
// coating firmware 99 and accept 100. Each Unit holds a number, a name and a display decimal
// count: unit 2 ("mil") gives 2 decimals and unit 1 gives 1.
Catalogue test_catalogue()
{
    Catalogue catalogue;
    catalogue.devices = {{COATING, DeviceModel{COATING, Workflow::Coating, 100}},
                         {HARDNESS, DeviceModel{HARDNESS, Workflow::Hardness, 0}},
                         {THIRD_WORKFLOW, DeviceModel{THIRD_WORKFLOW, static_cast<Workflow>(3), 0}}};
    catalogue.units = {{1, Unit{1, QString::fromUtf8("μm"), 1}},
                       {2, Unit{2, QStringLiteral("mil"), 2}},
                       {20, Unit{20, QStringLiteral("HRC"), 1}}};
    return catalogue;
}

// Firmware is narrowed to 16 bits and the two optional codes to 8 bits, matching the Identity
// field types.
Identity identity(quint32 serial, quint32 meter, int firmware, int function_code = NONE, int category = NONE)
{
    Identity id;
    id.serial_number = serial;
    id.meter_number = meter;
    id.firmware = std::uint16_t(firmware);
    if (function_code != NONE)
        id.function_code = std::uint8_t(function_code);
    if (category != NONE)
        id.software_category = std::uint8_t(category);
    return id;
}

// Gives one entry per column, with an empty string where a column has no header item. A column
// without a label therefore still counts, while a table with no columns gives an empty list.
QStringList header_labels(const QTableWidget* table)
{
    QStringList labels;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* item = table->horizontalHeaderItem(column);
        labels << (item ? item->text() : QString());
    }
    return labels;
}

// Opens the file under its own connection name so the page's own connection is left alone. If the
// open fails, the result is an empty list.
QStringList sorted_tables(const QString& path)
{
    const QString name = QStringLiteral("tst_first_page_probe");
    QStringList tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open())
            tables = db.tables();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // SQLite adds sqlite_sequence for AUTOINCREMENT tables, so it is dropped to compare only the
    // application's own tables.
    tables.removeAll(QStringLiteral("sqlite_sequence"));
    tables.sort();
    return tables;
}

// A group box's title, otherwise a label's, button's or line edit's text.
QString shown_text(const QWidget* widget)
{
    if (const auto* box = qobject_cast<const QGroupBox*>(widget))
        return box->title();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    // A marker that no expected caption equals, so an unsupported widget type fails the comparison
    // instead of matching an empty text.
    return QStringLiteral("<no text>");
}

// The middle part of the object names lineEdit_<key>Name<n> and lineEdit_<key>Value<n>. The order
// matches the caption lists in language_statistics_captions_data.
const QStringList STATISTICS_KEYS = {"max", "min", "avg", "stdev", "pass", "ng", "count"};

} // namespace

// Registering these types lets QTest::addColumn and QFETCH carry unit lists and captured
// exceptions in data rows.
Q_DECLARE_METATYPE(QList<std::uint16_t>)
Q_DECLARE_METATYPE(std::exception_ptr)

class TstFirstPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void form_widgets_data();
    void form_widgets();
    void construction();
    void limit_validator_data();
    void limit_validator();
    void typing_into_a_limit_edit();

    void initialize_accepts_data();
    void initialize_accepts();
    void initialize_refuses_data();
    void initialize_refuses();
    void database_cannot_be_opened_data();
    void database_cannot_be_opened();
    void reinitialize_closes_the_previous_database();
    void database_of_another_workflow_is_refused_with_details();
    void unknown_first_unit_keeps_the_previous_display_unit();

    void clear_page_forgets_the_instrument();

    void language_widget_texts_data();
    void language_widget_texts();
    void language_statistics_captions_data();
    void language_statistics_captions();
    void deviation_fields_name_their_basis();
    void language_table_headers_data();
    void language_table_headers();
    void language_substrate_cells();
    void language_leaves_hardness_scales();

    void limits_data();
    void limits();
    void reset_statistics_touches_one_workflow();
    void cells();

    void message_box_shape_data();
    void message_box_shape();
    void show_device_error_data();
    void show_device_error();

private:
    // findChild searches the page's whole subtree by object name and returns null when no child
    // has that name and type.
    template <typename T>
    T* widget(const QString& name) const
    {
        return page->findChild<T*>(name);
    }
    QTableWidget* data_table() const { return widget<QTableWidget>("tableWidget_data"); }
    QStackedWidget* stack() const { return widget<QStackedWidget>("stackedWidget"); }
    // The path at which the tests expect the page's database for a given serial: DB/<serial>.db
    // inside the temporary app folder.
    QString db_path(quint32 serial) const { return app_dir->file(QStringLiteral("DB/%1.db").arg(serial)); }

    // Created anew for each test, so database files from one test are not seen by the next.
    std::unique_ptr<test::TempAppDir> app_dir;
    std::unique_ptr<MainWindow> main_window;
    // Not owned; it points into main_window and is cleared before the window is destroyed.
    FirstPage* page = nullptr;
    // Records every modal box shown during a test and answers it, so tests never block on a
    // dialog.
    std::unique_ptr<test::ModalAnswerer> answerer;
};

void TstFirstPage::initTestCase()
{
    // Done once, before any MainWindow exists, because every test resolves meter and unit numbers
    // through this catalogue.
    install_catalogue(test_catalogue());
    test::use_no_instrument();
}

void TstFirstPage::init()
{
    // Created before the window, so the page's files are expected under this folder (see db_path).
    app_dir = std::make_unique<test::TempAppDir>();
    QVERIFY(app_dir->isValid());
    main_window = std::make_unique<MainWindow>();
    page = main_window->page;
    QVERIFY(page);
    answerer = std::make_unique<test::ModalAnswerer>();
    // Any box the code under test opens is accepted with Ok.
    answerer->set_default_button(QMessageBox::Ok);
}

void TstFirstPage::cleanup()
{
    // Reverse order of init. The answerer goes first, the page pointer is cleared before its
    // window is destroyed, and the window goes before the folder, so the page's database is
    // released before the folder is removed.
    answerer.reset();
    page = nullptr;
    main_window.reset();
    app_dir.reset();
}

// One row per object name, with the class the widget must inherit. Names ending in 1 belong to the
// coating (group) page and names ending in 2 to the hardness (sample) page.
void TstFirstPage::form_widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    // The object name doubles as the data tag, so a failure names the widget.
    const auto row = [](const QString& name, const char* kind) { QTest::newRow(qPrintable(name)) << name << kind; };
    row("stackedWidget", "QStackedWidget");
    row("groupBox_deviceInformation", "QGroupBox");
    for (const QString name : {"label_serialNo", "label_firmwareVersion"})
        row(name, "QLabel");
    for (const QString name : {"lineEdit_serialNo", "lineEdit_firmwareVersion"})
        row(name, "QLineEdit");
    for (const QString name : {"groupBox_allGroup", "groupBox_allSample"})
        row(name, "QGroupBox");
    for (const QString name : {"tableWidget_group", "tableWidget_sample", "tableWidget_data"})
        row(name, "QTableWidget");
    for (const QString name : {"pushButton_newGroup", "pushButton_newSample", "pushButton_readRecords",
                               "pushButton_clearData", "pushButton_exportExcel"})
        row(name, "QPushButton");
    // For each page this adds 14 statistics edits, 2 group boxes, 4 labels and 2 limit edits,
    // which is 22 rows per page.
    for (const int n : {1, 2}) {
        for (const QString& key : STATISTICS_KEYS) {
            row(QStringLiteral("lineEdit_%1Name%2").arg(key).arg(n), "QLineEdit");
            row(QStringLiteral("lineEdit_%1Value%2").arg(key).arg(n), "QLineEdit");
        }
        for (const char* name : {"groupBox_statisticalResults%1", "groupBox_limitSetting%1"})
            row(QString::fromLatin1(name).arg(n), "QGroupBox");
        for (const char* name : {"label_current%1", "label_currentName%1", "label_lower%1", "label_upper%1"})
            row(QString::fromLatin1(name).arg(n), "QLabel");
        for (const char* name : {"lineEdit_lower%1", "lineEdit_upper%1"})
            row(QString::fromLatin1(name).arg(n), "QLineEdit");
    }
}

void TstFirstPage::form_widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    // findChildren rather than findChild, so that a duplicated object name fails the size check.
    const QList<QWidget*> found = page->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    // On failure the message shows the widget's actual class name.
    QVERIFY2(found.first()->inherits(qPrintable(kind)), qPrintable(found.first()->metaObject()->className()));
    // Widgets ending in 1 live on the group page, those ending in 2 on the sample page,
    // the rest (the data table included) outside both.
    auto* group_page = widget<QWidget>("page_group");
    auto* sample_page = widget<QWidget>("page_sample");
    // For example, "lineEdit_lower1" ends in 1 and must sit on the group page only, while
    // "tableWidget_data" matches neither flag and must sit outside both pages.
    const bool coating = name.endsWith('1') || name == "groupBox_allGroup" || name == "tableWidget_group" ||
                         name == "pushButton_newGroup";
    const bool hardness = name.endsWith('2') || name == "groupBox_allSample" || name == "tableWidget_sample" ||
                          name == "pushButton_newSample";
    QCOMPARE(group_page->isAncestorOf(found.first()), coating);
    QCOMPARE(sample_page->isAncestorOf(found.first()), hardness);
}

// State of a page before any initialize: it shares the window's book and session, starts in
// Chinese with workflow 0 and no database, and keeps its stack hidden. Index 0 of the stack is the
// group page, index 1 is the sample page, and the data table is outside the stack.
void TstFirstPage::construction()
{
    QCOMPARE(&page->book, &main_window->book);
    QCOMPARE(page->session, &main_window->session());
    QCOMPARE(page->parentWidget() != nullptr, true);
    QVERIFY(page->chinese());
    QCOMPARE(workflow_number(page->ui_index), 0);
    QVERIFY(page->book.unit_numbers.isEmpty());
    QVERIFY(page->book.unit_name.isEmpty());
    QCOMPARE(page->book.decimals, 0);
    QVERIFY(page->group_names().isEmpty());
    QVERIFY(page->sample_names().isEmpty());
    QVERIFY(!page->database());
    QVERIFY(main_window->session().live_buffer().isEmpty());
    QVERIFY(!page->book.pending_import);

    QVERIFY(stack()->isHidden());
    QCOMPARE(stack()->count(), 2);
    QCOMPARE(stack()->widget(0), widget<QWidget>("page_group"));
    QCOMPARE(stack()->widget(1), widget<QWidget>("page_sample"));
    QVERIFY(!stack()->isAncestorOf(data_table()));

    // Group and sample tables have five columns: a hidden ID column 0, stretched columns 1 to 3,
    // and a fixed 120-pixel column 4.
    for (const QString name : {"tableWidget_group", "tableWidget_sample"}) {
        auto* table = widget<QTableWidget>(name);
        QCOMPARE(table->columnCount(), 5);
        QVERIFY(table->isColumnHidden(0));
        for (const int column : {1, 2, 3}) {
            QVERIFY(!table->isColumnHidden(column));
            QCOMPARE(table->horizontalHeader()->sectionResizeMode(column), QHeaderView::Stretch);
        }
        QCOMPARE(table->columnWidth(4), 120);
        QCOMPARE(table->rowCount(), 0);
    }
    // The data table gets no columns until initialize picks a workflow and a unit.
    QCOMPARE(data_table()->columnCount(), 0);
    QCOMPARE(data_table()->rowCount(), 0);

    for (const int n : {1, 2}) {
        for (const QString& key : STATISTICS_KEYS) {
            QCOMPARE(widget<QLineEdit>(QStringLiteral("lineEdit_%1Value%2").arg(key).arg(n))->text(), QString("----"));
            // _statistics_value maps a key and a workflow number (1 coating, 2 hardness) to the
            // same value edit the naming scheme gives.
            QCOMPARE(page->_statistics_value(key, static_cast<Workflow>(n)), widget<QLineEdit>(QStringLiteral("lineEdit_%1Value%2").arg(key).arg(n)));
        }
        QVERIFY(widget<QLabel>(QStringLiteral("label_currentName%1").arg(n))->text().isEmpty());
    }
}

// Expected validator states for the pattern checked in limit_validator. Text that may still become
// a match, such as "" or "12.", is Intermediate. Text no continuation can fix is Invalid: in "01"
// the leading 0 completes the first alternative, and a digit may not follow it.
void TstFirstPage::limit_validator_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    const int invalid = QValidator::Invalid, partial = QValidator::Intermediate, ok = QValidator::Acceptable;
    QTest::newRow("empty") << "" << partial;
    QTest::newRow("zero") << "0" << ok;
    QTest::newRow("digit") << "7" << ok;
    QTest::newRow("integer") << "120" << ok;
    QTest::newRow("zero point five") << "0.5" << ok;
    QTest::newRow("fraction") << "12.75" << ok;
    QTest::newRow("point typed last") << "12." << partial;
    QTest::newRow("zero and point") << "0." << partial;
    QTest::newRow("leading zero") << "01" << invalid;
    QTest::newRow("two zeros") << "00" << invalid;
    QTest::newRow("negative") << "-1" << invalid;
    QTest::newRow("plus sign") << "+1" << invalid;
    QTest::newRow("leading point") << ".5" << invalid;
    QTest::newRow("two points") << "1.2.3" << invalid;
    QTest::newRow("exponent") << "1e3" << invalid;
    QTest::newRow("letters") << "abc" << invalid;
    QTest::newRow("leading blank") << " 1" << invalid;
    QTest::newRow("comma") << "1,5" << invalid;
    // Non-ASCII digits are expected to be Invalid, because \d in QRegularExpression matches ASCII
    // digits only unless its Unicode-properties option is set.
    QTest::newRow("full-width digit") << QString::fromUtf8("１") << invalid;
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("٣") << invalid;
}

void TstFirstPage::limit_validator()
{
    QFETCH(QString, input);
    QFETCH(int, state);
    // All four limit edits must hold this very validator object, not merely equal ones.
    const QValidator* shared = widget<QLineEdit>("lineEdit_lower1")->validator();
    for (const QString name : {"lineEdit_lower1", "lineEdit_upper1", "lineEdit_lower2", "lineEdit_upper2"}) {
        const auto* validator = qobject_cast<const QRegularExpressionValidator*>(widget<QLineEdit>(name)->validator());
        QVERIFY2(validator, qPrintable(name));
        QCOMPARE(validator, shared);
    }
    const auto* validator = qobject_cast<const QRegularExpressionValidator*>(shared);
    QCOMPARE(validator->regularExpression().pattern(), QString(R"(^(0|[1-9]\d*)(\.\d+)?$)"));
    QString text = input;
    // The cursor goes at the end, as after typing the whole input.
    int position = int(text.size());
    QCOMPARE(int(validator->validate(text, position)), state);
}

void TstFirstPage::typing_into_a_limit_edit()
{
    auto* edit = widget<QLineEdit>("lineEdit_upper2");
    // QLineEdit drops each keystroke the validator rejects. For "0a1.-5": "0" is kept, "0a" and
    // "01" are Invalid and dropped, "0." is Intermediate and kept, "0.-" is dropped and "0.5" is
    // Acceptable, so "0.5" remains.
    QTest::keyClicks(edit, "0a1.-5");
    QCOMPARE(edit->text(), QString("0.5"));
    edit->clear();
    // Intermediate text stays in the edit, so a trailing point is allowed while typing.
    QTest::keyClicks(edit, "12.");
    QCOMPARE(edit->text(), QString("12."));
}

// Each row gives an identity and its unit list, then everything initialize is expected to set up.
// The firmware text is the firmware divided by 100 with two decimals, so 130 gives "1.30" and 5
// gives "0.05". ui_index is the workflow number: 1 coating, 2 hardness.
void TstFirstPage::initialize_accepts_data()
{
    QTest::addColumn<quint32>("serial");
    QTest::addColumn<int>("meter");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("function_code");
    QTest::addColumn<int>("category");
    QTest::addColumn<QList<std::uint16_t>>("units");
    QTest::addColumn<bool>("units_ok");
    QTest::addColumn<QString>("firmware_text");
    QTest::addColumn<QString>("page_name");
    QTest::addColumn<int>("ui_index");
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("unit_name");
    QTest::addColumn<int>("decimals");

    const QStringList coating_tables{"Datas", "Groups"};
    const QStringList hardness_tables{"Datas", "Samples"};
    const QStringList hardness_headers{"数据ID", "样品名称", "测量值", "标尺", "是否合格", "操作"};
    const auto coating_headers = [](const QString& unit) {
        return QStringList{"数据ID", "组名", "测量值(" + unit + ")", "基材", "是否合格", "操作"};
    };
    const QString micrometre = QString::fromUtf8("μm");

    QTest::newRow("coating") << quint32(123456) << COATING << 130 << NONE << NONE << QList<std::uint16_t>{1, 2}
                             << true << "1.30" << "page_group" << 1 << coating_tables << coating_headers(micrometre)
                             << micrometre << 1;
    // Firmware 100 equals the catalogue minimum for coating and is accepted; unit 2 sets "mil"
    // with 2 decimals.
    QTest::newRow("coating at its minimum version")
        << quint32(7) << COATING << 100 << NONE << NONE << QList<std::uint16_t>{2} << true << "1.00" << "page_group"
        << 1 << coating_tables << coating_headers("mil") << "mil" << 2;
    // A listed meter number decides the workflow by itself, so the hardness function code passed
    // here is ignored.
    QTest::newRow("listed meter number wins over its function code")
        << quint32(8) << COATING << 123 << 1 << SOFTWARE_CATEGORY << QList<std::uint16_t>{1} << true << "1.23"
        << "page_group" << 1 << coating_tables << coating_headers(micrometre) << micrometre << 1;
    // Only the first unit number counts. 99 is not in the catalogue, so the data table gets no
    // headers and the display unit stays empty, yet initialize still succeeds.
    QTest::newRow("coating, first unit unknown")
        << quint32(9) << COATING << 150 << NONE << NONE << QList<std::uint16_t>{99, 1} << true << "1.50"
        << "page_group" << 1 << coating_tables << QStringList() << QString() << 0;
    QTest::newRow("coating without unit numbers")
        << quint32(10) << COATING << 150 << NONE << NONE << QList<std::uint16_t>{} << true << "1.50"
        << "page_group" << 1 << coating_tables << QStringList() << QString() << 0;
    QTest::newRow("hardness, firmware 5") << quint32(42) << HARDNESS << 5 << NONE << NONE << QList<std::uint16_t>{}
                                          << true << "0.05" << "page_sample" << 2 << hardness_tables
                                          << hardness_headers << QString() << 0;
    // units_ok false does not refuse a hardness instrument, unlike a coating one (see
    // initialize_refuses_data).
    QTest::newRow("hardness needs no unit numbers")
        << quint32(43) << HARDNESS << 200 << NONE << NONE << QList<std::uint16_t>{} << false << "2.00"
        << "page_sample" << 2 << hardness_tables << hardness_headers << QString() << 0;
    // With an unlisted meter number, function code 1 and the software category select the hardness
    // workflow.
    QTest::newRow("unlisted, by function code")
        << quint32(44) << UNLISTED << 101 << 1 << SOFTWARE_CATEGORY << QList<std::uint16_t>{} << true << "1.01"
        << "page_sample" << 2 << hardness_tables << hardness_headers << QString() << 0;
    QTest::newRow("workflow number 3") << quint32(45) << THIRD_WORKFLOW << 100 << NONE << NONE
                                       << QList<std::uint16_t>{} << true << "1.00" << "page_sample" << 3
                                       << hardness_tables << QStringList() << QString() << 0;
}

void TstFirstPage::initialize_accepts()
{
    QFETCH(quint32, serial);
    QFETCH(int, meter);
    QFETCH(int, firmware);
    QFETCH(int, function_code);
    QFETCH(int, category);
    QFETCH(QList<std::uint16_t>, units);
    QFETCH(bool, units_ok);
    QFETCH(QString, firmware_text);
    QFETCH(QString, page_name);
    QFETCH(int, ui_index);
    QFETCH(QStringList, tables);
    QFETCH(QStringList, headers);
    QFETCH(QString, unit_name);
    QFETCH(int, decimals);

    // On this success path initialize gets the unit list and units_ok, and notify keeps its
    // default.
    QVERIFY(page->initialize(identity(serial, meter, firmware, function_code, category), units, units_ok));

    // A successful initialize opens no box.
    QCOMPARE(answerer->seen().size(), 0);
    QCOMPARE(widget<QLineEdit>("lineEdit_serialNo")->text(), QString::number(serial));
    QCOMPARE(widget<QLineEdit>("lineEdit_firmwareVersion")->text(), firmware_text);
    QCOMPARE(workflow_number(page->ui_index), ui_index);
    QCOMPARE(page->book.unit_numbers, units);
    QVERIFY(!stack()->isHidden());
    QCOMPARE(stack()->currentWidget(), widget<QWidget>(page_name));

    QVERIFY(page->database());
    QVERIFY(page->database()->is_open());
    // Canonical paths are compared so that separator or symlink differences in the temporary
    // folder do not matter.
    QCOMPARE(QFileInfo(page->database()->path()).canonicalFilePath(), QFileInfo(db_path(serial)).canonicalFilePath());
    // Coating databases hold Groups and hardness ones Samples, next to Datas; workflow 3 gets the
    // hardness tables.
    QCOMPARE(sorted_tables(db_path(serial)), tables);

    QCOMPARE(header_labels(data_table()), headers);
    QCOMPARE(page->book.unit_name, unit_name);
    QCOMPARE(page->book.decimals, decimals);
    // The data table hides the ID and name columns 0 and 1 and stretches the rest; for coating
    // that is columns 2 to 5.
    if (!headers.isEmpty()) {
        QVERIFY(data_table()->isColumnHidden(0));
        QVERIFY(data_table()->isColumnHidden(1));
        for (int column = 2; column < headers.size(); ++column) {
            QVERIFY(!data_table()->isColumnHidden(column));
            QCOMPARE(data_table()->horizontalHeader()->sectionResizeMode(column), QHeaderView::Stretch);
        }
    }
}

// Five refusal causes, each in two languages, with and without notification: 20 rows. ui_index is
// 0 when no workflow was found and 1 when coating was found before a later check refused it, so
// the workflow is set before the version and unit checks.
void TstFirstPage::initialize_refuses_data()
{
    QTest::addColumn<int>("meter");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("function_code");
    QTest::addColumn<int>("category");
    QTest::addColumn<bool>("units_ok");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ui_index");

    struct Case {
        const char* name;
        int meter, firmware, function_code, category;
        bool units_ok;
        const char* chinese;
        const char* english;
        int ui_index;
    };
    const Case cases[] = {
        {"unknown meter number", 9999, 200, NONE, NONE, true, "仪器与当前软件不匹配！",
         "The instrument does not match the current software!", 0},
        {"unknown function code", UNLISTED, 200, 9, SOFTWARE_CATEGORY, true, "仪器与当前软件不匹配！",
         "The instrument does not match the current software!", 0},
        {"other software category", UNLISTED, 200, 1, SOFTWARE_CATEGORY + 1, true, "仪器与当前软件不匹配！",
         "The instrument does not match the current software!", 0},
        {"firmware too low", COATING, 99, NONE, NONE, true, "仪器版本过低!", "The instrument version is too low!", 1},
        {"coating units unread", COATING, 100, NONE, NONE, false, "读取单位编号失败!", "Failed to read unit no!", 1},
    };
    for (const Case& c : cases) {
        for (const bool chinese : {true, false}) {
            for (const bool notify : {true, false}) {
                QTest::addRow("%s, %s, %s", c.name, chinese ? "Chinese" : "English", notify ? "notify" : "silent")
                    << c.meter << c.firmware << c.function_code << c.category << c.units_ok << chinese << notify
                    << QString::fromUtf8(chinese ? c.chinese : c.english) << c.ui_index;
            }
        }
    }
}

void TstFirstPage::initialize_refuses()
{
    QFETCH(int, meter);
    QFETCH(int, firmware);
    QFETCH(int, function_code);
    QFETCH(int, category);
    QFETCH(bool, units_ok);
    QFETCH(bool, chinese);
    QFETCH(bool, notify);
    QFETCH(QString, text);
    QFETCH(int, ui_index);

    page->set_language(chinese);
    const quint32 serial = 31337;
    // Unit 1 is passed so that only units_ok decides the unit check; notify controls whether the
    // box is shown.
    QVERIFY(!page->initialize(identity(serial, meter, firmware, function_code, category), {1}, units_ok, notify));

    if (notify) {
        QCOMPARE(answerer->seen().size(), 1);
        QCOMPARE(answerer->seen().first().kind, QString("QMessageBox"));
        QCOMPARE(answerer->seen().first().title, QString(chinese ? "提示" : "Tip"));
        QCOMPARE(answerer->seen().first().text, text);
    } else {
        QTest::qWait(30); // a box would have been seen by now, had one been shown
        QCOMPARE(answerer->seen().size(), 0);
    }
    // The fields set before the refusal stay for the caller's clear_page.
    QCOMPARE(widget<QLineEdit>("lineEdit_serialNo")->text(), QString::number(serial));
    // The expected text comes from the same firmware_text formatting the page uses.
    QCOMPARE(widget<QLineEdit>("lineEdit_firmwareVersion")->text(), firmware_text(std::uint16_t(firmware)));
    QCOMPARE(workflow_number(page->ui_index), ui_index);
    QVERIFY(stack()->isHidden());
    QVERIFY(!page->database());
    // No database file is created, so every refusal happens before the file would be opened.
    QVERIFY(!QFile::exists(db_path(serial)));
}

void TstFirstPage::database_cannot_be_opened_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QString>("text");
    QTest::newRow("Chinese") << true << true << "打开数据库失败！";
    QTest::newRow("English") << false << true << "Open database fail!";
    // The silent row's text is never compared, since no box is expected.
    QTest::newRow("silent") << true << false << QString();
}

void TstFirstPage::database_cannot_be_opened()
{
    QFETCH(bool, chinese);
    QFETCH(bool, notify);
    QFETCH(QString, text);

    // A file where the DB folder should be.
    QFile blocker(app_dir->file("DB"));
    // With a plain file named DB, the page cannot use DB as the database folder, so opening must
    // fail for any serial.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    page->set_language(chinese);
    QVERIFY(!page->initialize(identity(55, HARDNESS, 100), {}, true, notify));
    if (notify) {
        QCOMPARE(answerer->seen().size(), 1);
        QCOMPARE(answerer->seen().first().title, QString(chinese ? "提示" : "Tip"));
        QCOMPARE(answerer->seen().first().text, text);
    } else {
        QTest::qWait(30);
        QCOMPARE(answerer->seen().size(), 0);
    }
    QVERIFY(!page->database());
    // Hardness was selected before the open failed, and ui_index keeps it.
    QCOMPARE(workflow_number(page->ui_index), 2);
}

// A second initialize that fails to open its file must also leave the first instrument's database
// closed, not still attached.
void TstFirstPage::reinitialize_closes_the_previous_database()
{
    QVERIFY(page->initialize(identity(5, COATING, 100), {1}));
    QVERIFY(page->database());
    // A folder where the second instrument's file should be cannot be opened as a database.
    QVERIFY(QDir().mkpath(db_path(6)));
    // notify and the language keep their defaults here, so the Chinese open-failure box is
    // expected.
    QVERIFY(!page->initialize(identity(6, HARDNESS, 100)));
    QCOMPARE(answerer->seen().size(), 1);
    QCOMPARE(answerer->seen().first().text, QString("打开数据库失败！"));
    QVERIFY(!page->database());
}

// The coating instrument's file met by a hardness instrument of the same serial number: the
// operator is told which file and why, and the file stays as it was.
void TstFirstPage::database_of_another_workflow_is_refused_with_details()
{
    // Steps: create a coating file with one group, release it, snapshot its bytes, then present a
    // hardness instrument with the same serial.
    QVERIFY(page->initialize(identity(5150, COATING, 100), {1}));
    page->database()->insert_group({QStringLiteral("Group1"), QStringLiteral("G"), QStringLiteral("0")});
    // Releases the file so it can be read here and reopened by the next initialize.
    page->clear_page();
    QFile file(db_path(5150));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The byte snapshot proves that the refused open writes nothing to the file.
    const QByteArray before = file.readAll();
    file.close();

    page->set_language(false);
    QVERIFY(!page->initialize(identity(5150, HARDNESS, 100)));
    QCOMPARE(answerer->seen().size(), 1);
    const test::SeenModal& box = answerer->seen().first();
    QCOMPARE(box.title, QString("Tip"));
    QCOMPARE(box.text, QString("Open database fail!"));
    // The detail line gives the native path of the file, a newline, and the missing table with the
    // reason.
    QCOMPARE(box.detail, QDir::toNativeSeparators(db_path(5150)) + "\nthe file has no table Samples: it belongs to "
                                                                  "another workflow or program");
    QVERIFY(!page->database());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(sorted_tables(db_path(5150)), (QStringList{"Datas", "Groups"}));
}

// A fresh page starts with an empty unit name and 0 decimals (see initialize_accepts). Here unit 2
// sets "mil", 2 decimals and six data columns before the page is cleared.
void TstFirstPage::unknown_first_unit_keeps_the_previous_display_unit()
{
    QVERIFY(page->initialize(identity(5, COATING, 100), {2}));
    QCOMPARE(page->book.unit_name, QString("mil"));
    QCOMPARE(data_table()->columnCount(), 6);
    page->clear_page();

    QVERIFY(page->initialize(identity(5, COATING, 100), {99}));
    // clear_page alone keeps the data columns (see clear_page_forgets_the_instrument), so it is
    // this initialize with an unknown first unit that leaves zero columns while the book keeps
    // "mil" and 2.
    QCOMPARE(data_table()->columnCount(), 0);
    QCOMPARE(page->book.unit_name, QString("mil"));
    QCOMPARE(page->book.decimals, 2);
    // The database works as usual.
    QVERIFY(page->database());
    page->database()->insert_group({"Group1", "g", "0"});
    QCOMPARE(page->database()->groups().size(), 1);
}

void TstFirstPage::clear_page_forgets_the_instrument()
{
    // Fills every kind of page state, then checks which parts clear_page resets and which it
    // keeps.
    QVERIFY(page->initialize(identity(77, COATING, 120), {1}));
    // The language is switched after initialize to show that clear_page keeps it.
    page->set_language(false);
    const QMap<QString, QString> limits{
        {"lineEdit_lower1", "1.5"}, {"lineEdit_upper1", "9"}, {"lineEdit_lower2", "12."}, {"lineEdit_upper2", "40"}};
    for (auto it = limits.begin(); it != limits.end(); ++it)
        widget<QLineEdit>(it.key())->setText(it.value());

    for (const QString name : {"tableWidget_group", "tableWidget_sample"})
        widget<QTableWidget>(name)->setRowCount(2);
    // group_names and sample_names return modifiable references, so these lists are set directly.
    page->group_names() = {"a", "b"};
    page->sample_names() = {"c", "d"};
    widget<QLabel>("label_currentName1")->setText("b");
    widget<QLabel>("label_currentName2")->setText("d");
    for (const int n : {1, 2}) {
        for (const QString& key : STATISTICS_KEYS)
            page->_statistics_value(key, static_cast<Workflow>(n))->setText("5");
    }
    data_table()->setRowCount(3);
    // A pending import of 12 records, kept across clear_page and checked through record_count
    // below.
    page->book.pending_import = PendingImport{12, {"x"}, "20261216", Workflow::Coating};
    // The headers are captured before clearing, to show that clear_page leaves them untouched.
    const QStringList data_headers = header_labels(data_table());

    page->clear_page();

    QVERIFY(widget<QLineEdit>("lineEdit_serialNo")->text().isEmpty());
    QVERIFY(widget<QLineEdit>("lineEdit_firmwareVersion")->text().isEmpty());
    QVERIFY(stack()->isHidden());
    QVERIFY(page->group_names().isEmpty());
    QVERIFY(page->sample_names().isEmpty());
    QCOMPARE(widget<QTableWidget>("tableWidget_group")->rowCount(), 0);
    QCOMPARE(widget<QTableWidget>("tableWidget_sample")->rowCount(), 0);
    QVERIFY(widget<QLabel>("label_currentName1")->text().isEmpty());
    QVERIFY(widget<QLabel>("label_currentName2")->text().isEmpty());
    for (const int n : {1, 2}) {
        for (const QString& key : STATISTICS_KEYS)
            QCOMPARE(page->_statistics_value(key, static_cast<Workflow>(n))->text(), QString("----"));
    }
    QCOMPARE(data_table()->rowCount(), 0);
    QVERIFY(page->book.unit_numbers.isEmpty());
    // Back to workflow 0 and no database, the same state construction checks.
    QCOMPARE(workflow_number(page->ui_index), 0);
    QVERIFY(!page->database());

    // Kept: language, limits, display unit, pending import, data columns and headers.
    QVERIFY(!page->chinese());
    // The English label proves that clear_page neither resets the language nor rewrites the
    // captions.
    QCOMPARE(widget<QLabel>("label_serialNo")->text(), QString("SN:"));
    for (auto it = limits.begin(); it != limits.end(); ++it)
        QCOMPARE(widget<QLineEdit>(it.key())->text(), it.value());
    // The display unit from unit 1 survives clear_page with its single decimal.
    QCOMPARE(page->book.unit_name, QString::fromUtf8("μm"));
    QCOMPARE(page->book.decimals, 1);
    QVERIFY(page->book.pending_import);
    QCOMPARE(page->book.pending_import->record_count, 12);
    QCOMPARE(header_labels(data_table()), data_headers);
    QCOMPARE(data_table()->columnCount(), 6);

    // The file was let go: the same instrument can be opened again.
    QVERIFY(page->initialize(identity(77, COATING, 120), {1}));
}

// Expected captions per widget in both languages; the coating and hardness pages share the
// statistics and limit captions.
void TstFirstPage::language_widget_texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    const auto row = [](const char* name, const char* zh, const char* en) {
        QTest::newRow(name) << QString(name) << QString::fromUtf8(zh) << QString(en);
    };
    row("groupBox_deviceInformation", "仪器信息", "Device information");
    row("label_serialNo", "SN号：", "SN:");
    row("label_firmwareVersion", "版本号：", "Firmware Version:");
    row("groupBox_allGroup", "所有组", "All Group");
    row("pushButton_newGroup", "新建组", "New Group");
    row("groupBox_statisticalResults1", "统计结果", "Statistical Results");
    row("label_current1", "当前组名称：", "Current Group Name:");
    row("groupBox_limitSetting1", "限值设置", "Limit Setting");
    row("label_lower1", "下限值：", "Lower:");
    row("label_upper1", "上限值：", "Upper:");
    row("groupBox_allSample", "所有样品", "All Sample");
    row("pushButton_newSample", "新建样品", "New Sample");
    row("groupBox_statisticalResults2", "统计结果", "Statistical Results");
    row("label_current2", "当前样品名称：", "Current Sample Name:");
    row("groupBox_limitSetting2", "限值设置", "Limit Setting");
    row("label_lower2", "下限值：", "Lower:");
    row("label_upper2", "上限值：", "Upper:");
    row("pushButton_readRecords", "读取仪器记录", "Read Records");
    row("pushButton_clearData", "清除数据", "Clear Data");
    row("pushButton_exportExcel", "导出Excel", "Export Excel");
}

void TstFirstPage::language_widget_texts()
{
    QFETCH(QString, name);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    const QWidget* target = widget<QWidget>(name);
    QVERIFY(target);
    QCOMPARE(shown_text(target), chinese); // the window starts in Chinese
    // Switching to English and back checks both directions and that the Chinese texts are restored
    // exactly.
    page->set_language(false);
    QVERIFY(!page->chinese());
    QCOMPARE(shown_text(target), english);
    page->set_language(true);
    QVERIFY(page->chinese());
    QCOMPARE(shown_text(target), chinese);
}

// Captions are paired with STATISTICS_KEYS by index, the same for both pages.
void TstFirstPage::language_statistics_captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    const QStringList chinese{"最大值", "最小值", "平均值", "标准差", "合格数", "不合格数", "总数"};
    const QStringList english{"Max", "Min", "Avg", "Stdev", "Pass", "NG", "Count"};
    for (const int n : {1, 2}) {
        for (int i = 0; i < STATISTICS_KEYS.size(); ++i) {
            const QString name = QStringLiteral("lineEdit_%1Name%2").arg(STATISTICS_KEYS[i]).arg(n);
            QTest::newRow(qPrintable(name)) << name << chinese[i] << english[i];
        }
    }
}

void TstFirstPage::language_statistics_captions()
{
    QFETCH(QString, name);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    const QString value_name = QString(name).replace("Name", "Value");
    // A marker value in the coating max field, so the check after the switches can detect any
    // recomputation.
    page->_statistics_value(STATISTICS_KEYS.first(), Workflow::Coating)->setText("3.5");
    QCOMPARE(widget<QLineEdit>(name)->text(), chinese);
    page->set_language(false);
    QCOMPARE(widget<QLineEdit>(name)->text(), english);
    page->set_language(true);
    QCOMPARE(widget<QLineEdit>(name)->text(), chinese);
    // Switching language recomputes nothing.
    QCOMPARE(page->_statistics_value(STATISTICS_KEYS.first(), Workflow::Coating)->text(), QString("3.5"));
}

// σ beside Pp and Cp: each says which deviation it is, in the language shown.
void TstFirstPage::deviation_fields_name_their_basis()
{
    // Gives the tooltips of the name edit and the value edit for a key and page. The keys pp, ppk,
    // cp and cpk are looked up through the same naming scheme.
    const auto tips = [&](const QString& key, int n) {
        return QStringList{widget<QLineEdit>(QStringLiteral("lineEdit_%1Name%2").arg(key).arg(n))->toolTip(),
                           widget<QLineEdit>(QStringLiteral("lineEdit_%1Value%2").arg(key).arg(n))->toolTip()};
    };
    for (const bool chinese : {true, false}) {
        page->set_language(chinese);
        for (const int n : {1, 2}) {
            // Expected tooltip texts are rebuilt for each language, since set_language must
            // replace them.
            const QString population = chinese ? QStringLiteral("总体标准差 σ（除以 n）")
                                               : QStringLiteral("Population standard deviation σ (divided by n)");
            const QString sample = chinese ? QStringLiteral("样本标准差 s（除以 n-1）")
                                           : QStringLiteral("sample standard deviation s (divided by n-1)");
            const QString within = chinese ? QStringLiteral("组内标准差 MR̄/1.128") : QStringLiteral("within spread MR̄/1.128");
            // The stdev fields state the population deviation in both the name and the value
            // tooltip.
            QCOMPARE(tips("stdev", n), (QStringList{population, population}));
            // Pp and Ppk must name the sample deviation and never the within spread; Cp and Cpk
            // must do the reverse.
            for (const QString key : {"pp", "ppk"}) {
                for (const QString& tip : tips(key, n))
                    QVERIFY2(tip.contains(sample) && !tip.contains(within), qPrintable(tip));
            }
            for (const QString key : {"cp", "cpk"}) {
                for (const QString& tip : tips(key, n))
                    QVERIFY2(tip.contains(within) && !tip.contains(sample), qPrintable(tip));
            }
            // Fields without a deviation carry no tooltip; avg is checked as a case.
            QCOMPARE(tips("avg", n), (QStringList{QString(), QString()}));
        }
    }
}

// Group and sample table headers are the same for both workflows. The data table's headers depend
// on the workflow, and only coating shows the unit, here μm from unit 1, in the value header.
void TstFirstPage::language_table_headers_data()
{
    QTest::addColumn<int>("meter");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("chinese");
    QTest::addColumn<QStringList>("english");
    const QString mu = QString::fromUtf8("(μm)");
    for (const int meter : {COATING, HARDNESS}) {
        const char* workflow = meter == COATING ? "coating" : "hardness";
        QTest::addRow("%s, group table", workflow) << meter << "tableWidget_group"
                                                   << QStringList{"组ID", "组名", "数量", "操作", "选择"}
                                                   << QStringList{"Group ID", "Group Name", "Count", "Operation", "Select"};
        QTest::addRow("%s, sample table", workflow)
            << meter << "tableWidget_sample" << QStringList{"样品ID", "样品名称", "数量", "操作", "选择"}
            << QStringList{"Sample ID", "Sample Name", "Count", "Operation", "Select"};
    }
    QTest::newRow("coating, data table")
        << COATING << "tableWidget_data" << QStringList{"数据ID", "组名", "测量值" + mu, "基材", "是否合格", "操作"}
        << QStringList{"Data ID", "Group Name", "Measured Value" + mu, "Substrate", "Pass or Not", "Operation"};
    QTest::newRow("hardness, data table")
        << HARDNESS << "tableWidget_data" << QStringList{"数据ID", "样品名称", "测量值", "标尺", "是否合格", "操作"}
        << QStringList{"Data ID", "Sample Name", "Measured Value", "Scale", "Pass or Not", "Operation"};
}

void TstFirstPage::language_table_headers()
{
    QFETCH(int, meter);
    QFETCH(QString, table);
    QFETCH(QStringList, chinese);
    QFETCH(QStringList, english);
    // Unit 1 gives coating its μm header; hardness does not need it.
    QVERIFY(page->initialize(identity(3, meter, 200), {1}));
    auto* target = widget<QTableWidget>(table);
    QCOMPARE(header_labels(target), chinese);
    page->set_language(false);
    QCOMPARE(header_labels(target), english);
    page->set_language(true);
    QCOMPARE(header_labels(target), chinese);
    // The data table hides ID and name (columns 0 and 1), while the group and sample tables hide
    // only the ID column.
    if (table == "tableWidget_data") {
        QVERIFY(target->isColumnHidden(0));
        QVERIFY(target->isColumnHidden(1));
    } else {
        QVERIFY(target->isColumnHidden(0));
        QVERIFY(!target->isColumnHidden(1));
    }
}

void TstFirstPage::language_substrate_cells()
{
    QVERIFY(page->initialize(identity(3, COATING, 200), {1}));
    QTableWidget* table = data_table();
    // The stored substrate codes: iron, non-ferrous, none, and one no name is known for.
    const QStringList codes{"1", "2", "", "9"};
    const QStringList chinese{"铁", "非铁", "", ""};
    const QStringList english{"Fe", "NFe", "", ""};
    QList<DataRow> rows;
    for (int row = 0; row < codes.size(); ++row)
        rows.append(DataRow{QStringLiteral("Data%1").arg(row), "g", "125", codes[row]});
    // The four rows must all reach the data table, giving four rows.
    QVERIFY(page->_batch_insert_data(rows));
    QCOMPARE(table->rowCount(), 4);
    // The measured value is captured so that the language switch can be shown to leave column 2
    // alone.
    const QString value = page->_cell(0, 2);
    for (int row = 0; row < codes.size(); ++row)
        QCOMPARE(page->_cell(row, 3), chinese[row]);

    page->set_language(false);
    for (int row = 0; row < codes.size(); ++row) {
        QCOMPARE(page->_cell(row, 3), english[row]);
        QCOMPARE(page->_cell(row, 2), value);
    }
    // Retranslated cells keep their centred alignment.
    QCOMPARE(table->item(0, 3)->textAlignment(), int(Qt::AlignCenter));
    QVERIFY(table->isColumnHidden(0));
    QVERIFY(table->isColumnHidden(1));

    page->set_language(true);
    for (int row = 0; row < codes.size(); ++row)
        QCOMPARE(page->_cell(row, 3), chinese[row]);
    QCOMPARE(table->rowCount(), 4);
}

void TstFirstPage::language_leaves_hardness_scales()
{
    // In a hardness data table, column 3 holds scales, not substrates.
    QVERIFY(page->initialize(identity(3, HARDNESS, 200)));
    data_table()->setRowCount(1);
    FirstPage::_set_item(data_table(), 0, 3, "铁");
    page->set_language(false);
    // A scale cell is not translated even when its text equals a substrate name.
    QCOMPARE(page->_cell(0, 3), QString("铁"));
}

// _lower and _upper read the coating edits (suffix 1) when the workflow is coating and the
// hardness edits (suffix 2) otherwise, including 0 and 3. Text that is empty or not a whole number
// reads as 0: "1x" gives 0.0, while "12." gives 12.0. The values come back as typed, a lower value
// above the upper one included.
void TstFirstPage::limits_data()
{
    QTest::addColumn<int>("ui_index");
    QTest::addColumn<QStringList>("texts"); // lower1, upper1, lower2, upper2
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::newRow("coating reads its own") << 1 << QStringList{"12.", "3.5", "7", "8"} << 12.0 << 3.5;
    QTest::newRow("coating, empty") << 1 << QStringList{"", "", "7", "8"} << 0.0 << 0.0;
    QTest::newRow("hardness reads its own") << 2 << QStringList{"1", "2", "0.25", "40"} << 0.25 << 40.0;
    QTest::newRow("hardness, not numbers") << 2 << QStringList{"1", "2", "abc", "1x"} << 0.0 << 0.0;
    QTest::newRow("no workflow reads the hardness edits") << 0 << QStringList{"1", "2", "4", "5"} << 4.0 << 5.0;
    QTest::newRow("workflow 3 reads the hardness edits") << 3 << QStringList{"1", "2", "6", "7."} << 6.0 << 7.0;
}

void TstFirstPage::limits()
{
    QFETCH(int, ui_index);
    QFETCH(QStringList, texts);
    QFETCH(double, lower);
    QFETCH(double, upper);
    const QStringList names{"lineEdit_lower1", "lineEdit_upper1", "lineEdit_lower2", "lineEdit_upper2"};
    for (int i = 0; i < names.size(); ++i)
        widget<QLineEdit>(names[i])->setText(texts[i]);
    // ui_index is set directly, without initialize, to select which edits are read.
    page->ui_index = static_cast<Workflow>(ui_index);
    QCOMPARE(page->_lower(), lower);
    QCOMPARE(page->_upper(), upper);
}

// _reset_statistics writes "----" to the value edits of the given workflow only; the caption edits
// and the other workflow's values keep their text.
void TstFirstPage::reset_statistics_touches_one_workflow()
{
    for (const int n : {1, 2}) {
        for (const QString& key : STATISTICS_KEYS)
            widget<QLineEdit>(QStringLiteral("lineEdit_%1Value%2").arg(key).arg(n))->setText("9");
    }
    page->_reset_statistics(Workflow::Hardness);
    for (const QString& key : STATISTICS_KEYS) {
        QCOMPARE(widget<QLineEdit>(QStringLiteral("lineEdit_%1Value2").arg(key))->text(), QString("----"));
        QCOMPARE(widget<QLineEdit>(QStringLiteral("lineEdit_%1Value1").arg(key))->text(), QString("9"));
        QVERIFY(widget<QLineEdit>(QStringLiteral("lineEdit_%1Name2").arg(key))->text() != "----");
    }
    page->_reset_statistics(Workflow::Coating);
    for (const QString& key : STATISTICS_KEYS)
        QCOMPARE(widget<QLineEdit>(QStringLiteral("lineEdit_%1Value1").arg(key))->text(), QString("----"));
}

// _set_item puts a centred item at a cell and returns it. _cell reads the data table unless
// another table is given, and returns an empty string for a missing item or row; _cell_at does the
// same for any table.
void TstFirstPage::cells()
{
    QTableWidget* data = data_table();
    // QTableWidget::setItem ignores cells outside the current rows and columns, so the table is
    // sized first.
    data->setColumnCount(3);
    data->setRowCount(2);
    QTableWidgetItem* first = FirstPage::_set_item(data, 1, 2, "0.099");
    QCOMPARE(data->item(1, 2), first);
    QCOMPARE(first->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(page->_cell(1, 2), QString("0.099"));
    QCOMPARE(page->_cell(0, 2), QString()); // no item
    QCOMPARE(page->_cell(5, 0), QString()); // no such row
    QCOMPARE(FirstPage::_cell_at(data, 1, 2), QString("0.099"));

    // Setting the same cell again installs and returns a new item instead of editing the first.
    QTableWidgetItem* second = FirstPage::_set_item(data, 1, 2, "NG");
    QCOMPARE(data->item(1, 2), second);
    QCOMPARE(page->_cell(1, 2), QString("NG"));

    auto* groups = widget<QTableWidget>("tableWidget_group");
    groups->setRowCount(1);
    FirstPage::_set_item(groups, 0, 1, "g1");
    QCOMPARE(page->_cell(0, 1, groups), QString("g1"));
    QCOMPARE(FirstPage::_cell_at(groups, 0, 1), QString("g1"));
    // The item was put into the group table, so the default data-table lookup at (0, 1) finds
    // nothing.
    QCOMPARE(page->_cell(0, 1), QString()); // the data table by default
}

void TstFirstPage::message_box_shape_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("Chinese") << true << "提示" << "数据：已保存！";
    QTest::newRow("English") << false << "Tip" << "Data: saved!";
}

void TstFirstPage::message_box_shape()
{
    QFETCH(bool, chinese);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // Without the answerer, the box stays open for the probe below to inspect and close.
    answerer.reset(); // this test answers the box itself
    page->set_language(chinese);

    QString seen_title, seen_text;
    QWidget* seen_parent = nullptr;
    QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons seen_buttons;
    bool seen_modal = false;
    // Polls every 5 ms for the active modal widget. The timer still fires while message() blocks
    // in the box's own event loop; once the box is visible, its properties are recorded and its
    // first button is clicked to end that loop.
    QTimer probe;
    probe.setInterval(5);
    connect(&probe, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        probe.stop();
        seen_title = box->windowTitle();
        seen_text = box->text();
        seen_parent = box->parentWidget();
        seen_icon = box->icon();
        seen_buttons = box->standardButtons();
        seen_modal = box->isModal();
        box->buttons().first()->click();
    });
    probe.start();
    // Takes both texts and shows the one matching the current language; returns after the probe
    // closes the box.
    page->message("数据：已保存！", "Data: saved!");

    QCOMPARE(seen_title, title);
    QCOMPARE(seen_text, text);
    QCOMPARE(seen_parent, static_cast<QWidget*>(page));
    QCOMPARE(seen_icon, QMessageBox::Information);
    QCOMPARE(seen_buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(seen_modal);
}

void TstFirstPage::show_device_error_data()
{
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // A DeviceOperationError carries a text per language. Any other std exception shows its what()
    // text in both languages, and a thrown non-std value shows "unknown failure" even in Chinese.
    const auto device = std::make_exception_ptr(DeviceOperationError("读取记录数据失败!", "Failed to Read Record Data!"));
    const auto plain = std::make_exception_ptr(std::runtime_error("CRC mismatch"));
    const auto database = std::make_exception_ptr(DatabaseError("database is locked"));
    QTest::newRow("device failure, Chinese") << device << true << "提示" << "读取记录数据失败!";
    QTest::newRow("device failure, English") << device << false << "Tip" << "Failed to Read Record Data!";
    QTest::newRow("plain failure, Chinese") << plain << true << "提示" << "CRC mismatch";
    QTest::newRow("plain failure, English") << plain << false << "Tip" << "CRC mismatch";
    QTest::newRow("database failure") << database << false << "Tip" << "database is locked";
    QTest::newRow("not a standard failure") << std::make_exception_ptr(42) << true << "提示" << "unknown failure";
}

void TstFirstPage::show_device_error()
{
    QFETCH(std::exception_ptr, failure);
    QFETCH(bool, chinese);
    QFETCH(QString, title);
    QFETCH(QString, text);
    page->set_language(chinese);
    // Turns the captured failure into one information box, answered by the answerer.
    page->_show_device_error(failure);
    QCOMPARE(answerer->seen().size(), 1);
    QCOMPARE(answerer->seen().first().kind, QString("QMessageBox"));
    QCOMPARE(answerer->seen().first().title, title);
    QCOMPARE(answerer->seen().first().text, text);
    // The failure changes no state.
    QCOMPARE(workflow_number(page->ui_index), 0);
    QVERIFY(stack()->isHidden());

    // No failure, no box.
    page->_show_device_error(nullptr);
    QTest::qWait(30);
    QCOMPARE(answerer->seen().size(), 1);
}

QTEST_MAIN(TstFirstPage)
#include "tst_first_page.moc"
