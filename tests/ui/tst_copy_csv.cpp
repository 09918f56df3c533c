// Copying data rows (Ctrl+C and the table's context menu) and the CSV export, on the real page,
// read back with an independent CSV reader (Python's csv module): quotes, commas and CJK in
// cells, empty cells.
#include "data_table.h"
#include "file_dialogs.h"
#include "independent_readers.h"
#include "page_fixture.h"

#include "config/catalogue.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// A scale whose name needs quoting in both forms.
constexpr std::uint16_t ODD_SCALE = 30;
// The name holds a double quote, a comma and CJK text, so a CSV field with it must be quoted with
// the quote doubled, and a tab-separated copy must keep it whole.
const QString ODD_NAME = QStringLiteral("H\"R,C 洛氏");

// What the hardness rows show with the limits 46 to 55: a failed value, a passed one of the
// odd scale, a scale that is no number (empty cells) and a stored NaN (no verdict).
const QList<QStringList> HARDNESS_SHOWN = {
    {"45.5", "HRC", "不合格"},
    {"50.0", ODD_NAME, "合格"},
    {"", "", ""},
    {"nan", "HRC", ""},
};
// With the limits 0..50, the stored tenths 300, -25 and 123 show as 30.0, -2.5 and 12.3, so only
// -2.5 fails. Substrate codes 1 and 2 show their names, while code 7 leaves the substrate cell
// empty.
const QList<QStringList> COATING_SHOWN = {
    {"30.0", "铁", "合格"},
    {"-2.5", "非铁", "不合格"},
    {"12.3", "", "合格"},
};

} // namespace

// Each test opens a hardness or coating set on a fresh page fixture, then reads back what was
// copied or exported with the independent reader and compares it with the rows the table shows.
class TstCopyCsv : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Builds a new fixture, a new temporary directory and a catalogue that includes the odd scale,
    // so no state carries over between test functions.
    void init();
    void cleanup();

    void ctrlCCopiesTheSelectedRows_data();
    void ctrlCCopiesTheSelectedRows();
    void contextMenuCopiesAndOffersTheCommands();
    void csvHoldsWhatTheTableShows_data();
    void csvHoldsWhatTheTableShows();
    void csvCancelledWritesNothing();
    void csvFailureIsTold();
    void aNameWithoutExtensionGetsTheFileType_data();
    void aNameWithoutExtensionGetsTheFileType();

private:
    // A hardness or coating set with the rows above, shown with the limits 46..55 or 0..50.
    void open(bool hardness);
    // Puts the table's header texts for columns 2..4 in front of the given rows, which is the
    // layout an exported CSV is expected to have.
    QList<QStringList> headers_and(const QList<QStringList>& rows) const;

    std::unique_ptr<PageFixture> f;
    // The output directory; tests check that it stays empty or holds exactly the expected file.
    std::unique_ptr<QTemporaryDir> out_;
};

void TstCopyCsv::initTestCase()
{
    // Non-native dialogs are needed so the fixture's answerer can find and answer the file
    // dialogs.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QString error;
    // A one-cell parse probes the Python reader once, so a missing reader fails the run here
    // instead of inside every test.
    read_delimited("a\r\n", ',', &error);
    QVERIFY2(error.isEmpty(), qPrintable("no independent CSV reader: " + error));
}

void TstCopyCsv::init()
{
    f = std::make_unique<PageFixture>();
    out_ = std::make_unique<QTemporaryDir>();
    Catalogue catalogue;
    catalogue.devices = DEVICES();
    catalogue.units = UNITS();
    // Registers scale 30 under the odd name before the catalogue is installed, so the Data2 row
    // shows that name.
    catalogue.units[ODD_SCALE] = Unit{ODD_SCALE, ODD_NAME, 1};
    install_catalogue(catalogue);
}

void TstCopyCsv::cleanup()
{
    // The fixture goes first, which closes the page while the temporary directory still exists.
    f.reset();
    out_.reset();
}

void TstCopyCsv::open(bool hardness)
{
    // On failure, QVERIFY returns from open() only, so the caller's checks that follow still run.
    QVERIFY(hardness ? f->open_hardness() : f->open_coating());
    f->add_named_row("S1", "4", true);
    if (hardness) {
        // The four values line up with HARDNESS_SHOWN: 45.5 is below 46 and fails, 50 on scale 30
        // passes, scale "x9" gives empty cells, and "nan" gets no verdict.
        f->store({{"Data1", "S1", "45.5", "16"}, {"Data2", "S1", "50", "30"}, {"Data3", "S1", "60", "x9"},
                  {"Data4", "S1", "nan", "16"}});
        f->limit(true).setText("46");
        f->limit(false).setText("55");
    } else {
        f->store({{"Data1", "S1", "300", "1"}, {"Data2", "S1", "-25", "2"}, {"Data3", "S1", "123", "7"}});
        f->limit(true).setText("0");
        f->limit(false).setText("50");
    }
    // The rows appear in the data table only once S1 is shown.
    QVERIFY(f->show("S1"));
}

QList<QStringList> TstCopyCsv::headers_and(const QList<QStringList>& rows) const
{
    QStringList headers;
    for (const int column : {2, 3, 4})
        headers << f->data_table().horizontalHeaderItem(column)->text();
    QList<QStringList> all{headers};
    all += rows;
    return all;
}

void TstCopyCsv::ctrlCCopiesTheSelectedRows_data()
{
    QTest::addColumn<bool>("hardness");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("one row") << true << QList<int>{1};
    // The selection order must not matter: rows 3 and 0 are expected back in table order, row 0
    // first.
    QTest::newRow("rows apart, picked last first") << true << QList<int>{3, 0};
    QTest::newRow("every row") << true << QList<int>{0, 1, 2, 3};
    QTest::newRow("coating substrates") << false << QList<int>{0, 1, 2};
}

void TstCopyCsv::ctrlCCopiesTheSelectedRows()
{
    QFETCH(bool, hardness);
    QFETCH(QList<int>, rows);
    open(hardness);
    QTableWidget& table = f->data_table();
    QCOMPARE(table.rowCount(), hardness ? 4 : 3);
    table.clearSelection();
    for (const int row : rows)
        table.selectionModel()->select(table.model()->index(row, 2),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Seeding the clipboard means a copy that does nothing cannot match old contents by chance.
    QGuiApplication::clipboard()->setText("before");
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);

    // The copy follows table order, so the expected rows are the picked rows sorted; for example
    // {3, 0} becomes {0, 3}.
    QList<int> in_order = rows;
    std::sort(in_order.begin(), in_order.end());
    QList<QStringList> expected;
    for (const int row : in_order)
        expected << (hardness ? HARDNESS_SHOWN : COATING_SHOWN)[row];
    QString error;
    QCOMPARE(read_delimited(QGuiApplication::clipboard()->text().toUtf8(), '\t', &error), expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TstCopyCsv::contextMenuCopiesAndOffersTheCommands()
{
    open(true);
    QTableWidget& table = f->data_table();
    // ActionsContextMenu builds the menu from the table's actions, so the order of actions() is
    // the menu order checked below.
    QCOMPARE(table.contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList texts;
    for (const QAction* action : table.actions())
        texts << action->text();
    QCOMPARE(texts, QStringList({"复制", "导出CSV", "保存为PDF…", "打印…", "排除出验收…", "恢复参与验收"}));
    // Switching to English relabels the same actions in place; their number and order stay the
    // same.
    f->window->set_language(false);
    texts.clear();
    for (const QAction* action : table.actions())
        texts << action->text();
    QCOMPARE(texts, QStringList({"Copy", "Export CSV", "Save as PDF…", "Print…", "Exclude from acceptance…",
                                 "Include in acceptance"}));

    table.selectRow(1);
    // The first action is Copy. It copies row 1, and the verdict comes out in the current
    // language, here Pass.
    table.actions().first()->trigger();
    QString error;
    QCOMPARE(read_delimited(QGuiApplication::clipboard()->text().toUtf8(), '\t', &error),
             QList<QStringList>({{"50.0", ODD_NAME, "Pass"}}));
}

void TstCopyCsv::csvHoldsWhatTheTableShows_data()
{
    QTest::addColumn<bool>("hardness");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("hardness") << true << true;
    QTest::newRow("coating") << false << true;
    QTest::newRow("coating in English") << false << false;
}

void TstCopyCsv::csvHoldsWhatTheTableShows()
{
    QFETCH(bool, hardness);
    QFETCH(bool, chinese);
    open(hardness);
    // The language is set even for the Chinese rows, so each data row starts from the stated
    // language.
    f->window->set_language(chinese);
    const QString path = out_->filePath("data.csv");
    // The next save dialog gets this path as its answer, and its title, proposed name and filters
    // are recorded.
    FileDialogAnswers files(f->answerer, {path});
    QTest::mouseClick(f->page->findChild<QPushButton*>("pushButton_exportCsv"), Qt::LeftButton);

    QCOMPARE(files.seen().size(), 1);
    QCOMPARE(files.seen()[0].title, chinese ? QString("保存数据到CSV") : QString("Save Data to CSV"));
    QVERIFY(files.seen()[0].proposed.endsWith(".csv"));
    QCOMPARE(files.seen()[0].filters, QStringList{"CSV(*.csv)"});
    QVERIFY(f->answerer.texts().contains(chinese ? "导出数据成功！" : "Exporting data success!"));

    const QByteArray bytes = file_bytes(path);
    // The file must begin with the UTF-8 byte order mark and end with CRLF.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.endsWith("\r\n"));
    QList<QStringList> shown;
    for (int row = 0; row < f->data_table().rowCount(); ++row) {
        QStringList cells;
        for (const int column : {2, 3, 4})
            cells << (f->data_table().item(row, column) ? f->data_table().item(row, column)->text() : QString());
        shown << cells;
    }
    // Only the Chinese table is compared with the constants, because in English the verdict texts
    // differ.
    if (chinese)
        QCOMPARE(shown, hardness ? HARDNESS_SHOWN : COATING_SHOWN);
    QString error;
    QCOMPARE(read_delimited(bytes, ',', &error), headers_and(shown));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TstCopyCsv::csvCancelledWritesNothing()
{
    open(true);
    // An empty answer stands for a cancelled dialog: no file is written and no success or failure
    // box is shown.
    FileDialogAnswers files(f->answerer, {QString()});
    f->page->export_csv_data();
    QCOMPARE(files.seen().size(), 1);
    QVERIFY(QDir(out_->path()).isEmpty());
    QVERIFY(!f->answerer.texts().contains("导出数据成功！"));
    QVERIFY(!f->answerer.texts().contains("导出数据失败！"));
}

void TstCopyCsv::csvFailureIsTold()
{
    // A path beneath a plain file cannot be written: told, and the file stays as it was.
    open(true);
    const QString plain = out_->filePath("plain-file");
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
    }
    // The parent of this path is an ordinary file, so the directory cannot be created and the
    // export has to fail.
    FileDialogAnswers files(f->answerer, {plain + "/data.csv"});
    QVERIFY(!f->page->export_csv_data());
    QCOMPARE(f->answerer.texts().last(), QStringLiteral("导出数据失败！"));
    // The box says why, not only that it failed.
    const QString cause = f->answerer.seen().last().informative;
    // The informative text carries the writer's cause after the localized reason prefix.
    QVERIFY2(cause.startsWith(QStringLiteral("原因：cannot create ")), qPrintable(cause));
    // The blocking file still holds its 4 bytes.
    QCOMPARE(file_bytes(plain), QByteArray("kept"));
}

void TstCopyCsv::aNameWithoutExtensionGetsTheFileType_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("workbook") << "xls" << "Lot 7" << "Lot 7.xls";
    QTest::newRow("CSV") << "csv" << "Lot 7" << "Lot 7.csv";
    QTest::newRow("report") << "pdf" << "Lot 7" << "Lot 7.pdf";
    // A name that already ends in the extension is kept as typed; no second extension is added.
    QTest::newRow("an extension typed stays") << "csv" << "Lot 7.csv" << "Lot 7.csv";
}

// As the system's save dialog does: the chosen type's extension goes onto a bare name.
void TstCopyCsv::aNameWithoutExtensionGetsTheFileType()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    open(false);
    FileDialogAnswers files(f->answerer, {out_->filePath(typed)});
    if (command == "xls")
        QVERIFY(f->page->export_excel());
    else if (command == "csv")
        QVERIFY(f->page->export_csv_data());
    else
        QVERIFY(f->page->save_report_pdf());
    // Exactly one file must exist, with the extension added only where the typed name had none.
    QCOMPARE(QDir(out_->path()).entryList(QDir::Files), QStringList{saved});
    // A zero-size file would mean only the name was created.
    QVERIFY(QFileInfo(out_->filePath(saved)).size() > 0);
}

QTEST_MAIN(TstCopyCsv)
#include "tst_copy_csv.moc"
