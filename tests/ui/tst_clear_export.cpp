// Clearing the current named set's values and exporting the data table, on the real page:
// every question, dialog and message answered from inside its nested event loop, and the
// workbook read back with an independent reader.
#include "data_table.h"
#include "file_dialogs.h"
#include "page_fixture.h"
#include "xls_read_back.h"

#include "core/xls_writer.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Builds one row per value, paired by index with extras, so extras must be at least as long as
// values. The first field is "Data", the 1-based index and a fixed timestamp, so the second row
// gets Data2240611101010.
QList<DataRow> rows_of(const QString& name, const QStringList& values, const QStringList& extras)
{
    QList<DataRow> rows;
    for (int i = 0; i < values.size(); ++i)
        rows.append({"Data" + QString::number(i + 1) + "240611101010", name, values[i], extras[i]});
    return rows;
}

// A marker instead of an empty result, so a missing file never equals an empty expectation.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// True only when the file opens and every byte is written.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The boxes and dialogs that asked something, in order. A short export's progress dialog may
// come and go between two looks of the answerer: it is left out.
QStringList modal_kinds(const ModalAnswerer& answerer)
{
    QStringList out;
    for (const SeenModal& modal : answerer.seen()) {
        if (modal.kind != QLatin1String("QProgressDialog"))
            out << modal.kind;
    }
    return out;
}

// The statistics shown when no values are loaded: seven fields of dashes.
const QStringList NONE_YET{"----", "----", "----", "----", "----", "----", "----"};
// The Chinese retry question asked after a failed export, compared with the last box's text.
const QString RETRY = QStringLiteral("导出数据失败，是否重新保存数据？");

} // namespace

class TstClearExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clear_answered_yes_data();
    void clear_answered_yes();
    void clear_answered_no();
    void clear_with_an_empty_table_asks_nothing();
    void clear_without_a_current_name();
    void clear_without_an_instrument();
    void clear_failure_changes_nothing();

    void export_writes_what_the_table_shows_data();
    void export_writes_what_the_table_shows();
    void export_of_an_empty_table();
    void export_retry_loop_data();
    void export_retry_loop();
    void export_replaces_an_existing_file();
    void failed_export_keeps_the_old_file();
    void too_many_rows_keep_the_old_file();

private:
    QString target(const QString& name) const { return out_->filePath(name); }

    std::unique_ptr<PageFixture> f;
    std::unique_ptr<QTemporaryDir> out_;
};

void TstClearExport::initTestCase()
{
    // Qt's own file dialog, which the test can answer, wherever the tests run.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Checked once for the whole run, so a missing interpreter fails at once with an install hint
    // rather than in every read-back.
    QVERIFY2(!python_with_xlrd().isEmpty(), "no python3 with xlrd (Debian package python3-xlrd)");
}

void TstClearExport::init()
{
    // A fresh page fixture and output folder for each test function and data row, so stored rows,
    // queued answers and files never carry over.
    f = std::make_unique<PageFixture>();
    out_ = std::make_unique<QTemporaryDir>();
    QVERIFY(out_->isValid());
}

void TstClearExport::cleanup()
{
    // The fixture goes before the folder it may have written into.
    f.reset();
    out_.reset();
}

void TstClearExport::clear_answered_yes_data()
{
    QTest::addColumn<bool>("coating");
    QTest::addColumn<QString>("question");
    QTest::newRow("coating") << true << "清除数据将会清除当前组的所有记录，是否确认清除?";
    QTest::newRow("hardness") << false << "清除数据将会清除当前样品的所有记录，是否确认清除?";
}

void TstClearExport::clear_answered_yes()
{
    QFETCH(bool, coating);
    QFETCH(QString, question);
    QVERIFY(coating ? f->open_coating() : f->open_hardness());
    // Two named rows, only n1 shown. After Yes only n1's values go, n2 keeps its one row, and the
    // counts in column 2 go from 2 and 1 to 0 and 1.
    const int named = f->add_named_row("n1", "2", true);
    const int other = f->add_named_row("n2", "1", false);
    const QString extra = coating ? "1" : "16";
    f->store(rows_of("n1", {"100", "200"}, {extra, extra}));
    f->store(rows_of("n2", {"300"}, {extra}));
    QVERIFY(f->show("n1"));

    f->answerer.queue(QMessageBox::Yes);
    f->page->clear_data();

    QCOMPARE(f->answerer.seen().size(), 1);
    QCOMPARE(f->answerer.seen()[0].title, QString("提示"));
    QCOMPARE(f->answerer.seen()[0].text, question);
    QCOMPARE(f->data_table().rowCount(), 0);
    QCOMPARE(f->statistics(), NONE_YET);
    QVERIFY(f->stored("n1").isEmpty());
    QCOMPARE(f->stored("n2").size(), 1);
    QCOMPARE(column_texts(f->named_table(), 2), QStringList({"0", "1"}));
    // Each named row's stored count is looked up by the id kept in its first cell's user data.
    QCOMPARE(f->stored_count(f->named_table().item(named, 0)->data(Qt::UserRole).toLongLong()), QString("0"));
    QCOMPARE(f->stored_count(f->named_table().item(other, 0)->data(Qt::UserRole).toLongLong()), QString("1"));
}

void TstClearExport::clear_answered_no()
{
    QVERIFY(f->open_coating());
    f->add_named_row("g1", "2", true);
    f->store(rows_of("g1", {"100", "200"}, {"1", "1"}));
    QVERIFY(f->show("g1"));
    const QStringList statistics = f->statistics();
    // No leaves the table, the database, the statistics and the count untouched.
    f->answerer.queue(QMessageBox::No);
    f->page->clear_data();
    QCOMPARE(f->answerer.seen().size(), 1);
    QCOMPARE(f->data_table().rowCount(), 2);
    QCOMPARE(f->stored("g1").size(), 2);
    QCOMPARE(f->statistics(), statistics);
    QCOMPARE(column_texts(f->named_table(), 2), QStringList{"2"});
}

void TstClearExport::clear_with_an_empty_table_asks_nothing()
{
    QVERIFY(f->open_coating());
    f->add_named_row("g1", "2", true);
    f->store(rows_of("g1", {"100", "200"}, {"1", "1"}));
    // The name is current but its rows are not loaded, so the table is empty: the stored rows are
    // deleted without a question and the count becomes 0.
    f->page->findChild<QLabel*>("label_currentName1")->setText("g1"); // current, not loaded
    f->page->clear_data();
    QVERIFY(f->answerer.seen().isEmpty());
    QVERIFY(f->stored("g1").isEmpty());
    QCOMPARE(column_texts(f->named_table(), 2), QStringList{"0"});
}

void TstClearExport::clear_without_a_current_name()
{
    QVERIFY(f->open_coating());
    // With no rows shown and an empty current name, nothing is asked and nothing is deleted.
    f->store(rows_of("", {"100"}, {"1"})); // values stored under the empty name stay
    f->page->clear_data();
    QVERIFY(f->answerer.seen().isEmpty());
    QCOMPARE(f->stored("").size(), 1);

    // With rows shown the question comes first; the empty name then ends it.
    QVERIFY(f->show(""));
    f->answerer.queue(QMessageBox::Yes);
    f->page->clear_data();
    QCOMPARE(f->answerer.seen().size(), 1);
    QCOMPARE(f->stored("").size(), 1);
    QCOMPARE(f->data_table().rowCount(), 1);
}

void TstClearExport::clear_without_an_instrument()
{
    f->page->clear_data();
    // No instrument is opened; the short wait gives any box a chance to appear, and none must.
    QTest::qWait(20);
    QVERIFY(f->answerer.seen().isEmpty());
}

void TstClearExport::clear_failure_changes_nothing()
{
    QVERIFY(f->open_coating());
    f->add_named_row("g1", "1", true);
    f->store(rows_of("g1", {"100"}, {"1"}));
    QVERIFY(f->show("g1"));
    const QStringList statistics = f->statistics();
    // Dropping the table makes the delete fail after Yes; the page must report it and keep the
    // table, statistics and count as they were.
    QVERIFY(f->run_sql("DROP TABLE Datas"));
    f->answerer.queue(QMessageBox::Yes);
    f->page->clear_data();
    QCOMPARE(f->answerer.texts().last(), QString("清除数据失败！"));
    QCOMPARE(f->data_table().rowCount(), 1);
    QCOMPARE(f->statistics(), statistics);
    QCOMPARE(column_texts(f->named_table(), 2), QStringList{"1"});
}

void TstClearExport::export_writes_what_the_table_shows_data()
{
    QTest::addColumn<bool>("coating");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QStringList>("headers");
    QTest::newRow("coating, Chinese") << true << true << QStringList{"测量值(μm)", "基材", "是否合格"};
    QTest::newRow("coating, English") << true << false << QStringList{"Measured Value(μm)", "Substrate", "Pass or Not"};
    QTest::newRow("hardness, English") << false << false << QStringList{"Measured Value", "Scale", "Pass or Not"};
}

void TstClearExport::export_writes_what_the_table_shows()
{
    QFETCH(bool, coating);
    QFETCH(bool, chinese);
    QFETCH(QStringList, headers);
    QVERIFY(coating ? f->open_coating() : f->open_hardness());
    // Limits 10 and 50, with mixed values including one that is not a number and unusual extras,
    // so the table shows varied cells; the workbook is compared with whatever the table shows, not
    // with fixed text.
    f->limit(true).setText("10");
    f->limit(false).setText("50");
    if (coating)
        f->store(rows_of("n1", {"987", "-25", "x", "300"}, {"1", "2", "1", "9"}));
    else
        f->store(rows_of("n1", {"45.29999923706055", "612.5", "x", "20"}, {"16", "21", "16", "99"}));
    QVERIFY(f->show("n1"));
    // Loaded in Chinese, switched afterwards: the export takes what is shown now.
    f->window->set_language(chinese);

    const QString path = target("book.xls");
    // Answers the file dialog with path and records what the dialog was shown.
    const FileDialogAnswers dialogs(f->answerer, {path});
    QVERIFY(f->page->export_excel());

    QCOMPARE(dialogs.seen().size(), 1);
    const SeenFileDialog& dialog = dialogs.seen().first();
    QCOMPARE(dialog.title, QString(chinese ? "保存数据到Excel" : "Save Data to Excel"));
    QCOMPARE(dialog.filters, QStringList{"Excel(*.xls)"});
    QVERIFY(dialog.save);
    // The proposed name is Data and a 14-digit local timestamp, such as Data20240611101010, which
    // must lie within a minute of now.
    QVERIFY2(QRegularExpression("^Data\\d{14}$").match(dialog.proposed).hasMatch(), qPrintable(dialog.proposed));
    const QDateTime proposed = QDateTime::fromString(dialog.proposed.mid(4), "yyyyMMddHHmmss");
    QVERIFY(proposed.isValid());
    QVERIFY(qAbs(proposed.secsTo(QDateTime::currentDateTime())) <= 60); // the local time of the export

    // With the progress dialog left out, exactly the file dialog and the success box remain.
    QCOMPARE(modal_kinds(f->answerer), QStringList({"QFileDialog", "QMessageBox"}));
    const SeenModal& success = f->answerer.seen().last();
    QCOMPARE(success.title, QString(chinese ? "提示" : "Tip"));
    QCOMPARE(success.text, QString(chinese ? "导出数据成功！" : "Exporting data success!"));

    const XlsReadBack book = read_xls(path);
    QVERIFY2(book.sound(), qPrintable(book.log));
    QCOMPARE(book.sheets, QStringList{"Sheet1"});
    // Expected rows: the header row, then columns 2 to 4 of each table row as the page's _cell
    // reads them.
    QList<QStringList> shown{headers};
    const QTableWidget& table = f->data_table();
    for (int row = 0; row < table.rowCount(); ++row)
        shown << QStringList{f->page->_cell(row, 2), f->page->_cell(row, 3), f->page->_cell(row, 4)};
    QCOMPARE(book.values.size(), shown.size());
    for (int row = 0; row < shown.size(); ++row) {
        // A reader may leave trailing empty cells out of a row.
        QStringList expected = shown[row];
        QStringList got = book.values[row];
        while (got.size() < expected.size())
            got << QString();
        QCOMPARE(got, expected);
    }
}

// With no rows the export returns false before any dialog, and no file appears.
void TstClearExport::export_of_an_empty_table()
{
    QVERIFY(f->open_coating());
    const FileDialogAnswers dialogs(f->answerer, {target("never.xls")});
    QVERIFY(!f->page->export_excel());
    QTest::qWait(20);
    QVERIFY(f->answerer.seen().isEmpty());
    QVERIFY(!QFile::exists(target("never.xls")));
}

void TstClearExport::export_retry_loop_data()
{
    QTest::addColumn<QStringList>("paths");   // file dialog answers in turn; empty cancels
    QTest::addColumn<QList<int>>("answers");  // retry questions: 1 Yes, 0 No
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<bool>("written");
    // Each cancelled dialog or failed write is followed by the retry question; Yes opens the file
    // dialog again and No ends the export. The third row first aims beneath a plain file, which
    // cannot be written.
    QTest::newRow("cancelled, Yes, cancelled, No")
        << QStringList{"", ""} << QList<int>{1, 0}
        << QStringList{"QFileDialog", "QMessageBox", "QFileDialog", "QMessageBox"} << false;
    QTest::newRow("cancelled, Yes, written")
        << QStringList{"", "book.xls"} << QList<int>{1}
        << QStringList{"QFileDialog", "QMessageBox", "QFileDialog", "QMessageBox"} << true;
    QTest::newRow("unwritable folder, Yes, written")
        << QStringList{"plain-file/book.xls", "book.xls"} << QList<int>{1}
        << QStringList{"QFileDialog", "QMessageBox", "QFileDialog", "QMessageBox"} << true;
}

void TstClearExport::export_retry_loop()
{
    QFETCH(QStringList, paths);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, kinds);
    QFETCH(bool, written);
    QVERIFY(f->open_coating());
    f->store(rows_of("g1", {"100"}, {"1"}));
    QVERIFY(f->show("g1"));
    // Not a folder: nothing can be written beneath it, not even by an administrator.
    QVERIFY(write_file(target("plain-file"), "a file, not a folder"));
    f->window->set_language(false);

    QStringList answers_in_turn;
    // Relative names are resolved into the output folder.
    for (const QString& path : paths)
        answers_in_turn << (path.isEmpty() ? QString() : target(path));
    const FileDialogAnswers dialogs(f->answerer, answers_in_turn);
    for (const int answer : answers)
        f->answerer.queue(answer ? QMessageBox::Yes : QMessageBox::No);

    QCOMPARE(f->page->export_excel(), written);
    QCOMPARE(modal_kinds(f->answerer), kinds);
    QCOMPARE(dialogs.seen().size(), paths.size());
    // Every box other than the success message must be the English retry question.
    for (const SeenModal& modal : f->answerer.seen()) {
        if (modal.kind == "QMessageBox" && modal.text != "Exporting data success!") {
            QCOMPARE(modal.title, QString("Tip"));
            QCOMPARE(modal.text, QString("Exporting data failed, do you want to save the data again?"));
        }
    }
    QCOMPARE(QFile::exists(target("book.xls")), written);
    // The plain file must survive the failed write beneath it unchanged.
    QCOMPARE(contents(target("plain-file")), QByteArray("a file, not a folder"));
    // The value stored as 100 must read back as 10.0 in the first data row.
    if (written)
        QCOMPARE(read_xls(target("book.xls")).values.value(1).value(0), QString("10.0"));
}

void TstClearExport::export_replaces_an_existing_file()
{
    QVERIFY(f->open_coating());
    f->store(rows_of("g1", {"100", "200"}, {"1", "2"}));
    QVERIFY(f->show("g1"));
    const QString path = target("old.xls");
    // A 50000-byte junk file stands at the target; once the replace question is answered Yes it
    // must hold a sound workbook of a header and two rows.
    QVERIFY(write_file(path, QByteArray(50000, 'x')));
    const FileDialogAnswers dialogs(f->answerer, {path});
    f->answerer.queue(QMessageBox::Yes); // the file dialog asks whether to replace it
    QVERIFY(f->page->export_excel());
    const XlsReadBack book = read_xls(path);
    QVERIFY2(book.sound(), qPrintable(book.log));
    QCOMPARE(book.values.size(), 3);
    // The second value, stored as 200, reads back as 20.0.
    QCOMPARE(book.values[2].value(0), QString("20.0"));
}

void TstClearExport::failed_export_keeps_the_old_file()
{
    // An existing workbook whose folder has since become unwritable is the same case as a
    // path beneath a file: the write fails, so the old file must still be there.
    QVERIFY(f->open_coating());
    f->store(rows_of("g1", {"100"}, {"1"}));
    QVERIFY(f->show("g1"));
    QVERIFY(write_file(target("plain-file"), "kept"));
    const FileDialogAnswers dialogs(f->answerer, {target("plain-file/book.xls")});
    f->answerer.queue(QMessageBox::No);
    QVERIFY(!f->page->export_excel());
    // The last box is the retry question, answered No, so the export ends there.
    QCOMPARE(f->answerer.texts().last(), RETRY);
    // The question says why the export failed.
    const QString cause = f->answerer.seen().last().informative;
    // The informative text starts with the cause label and then the writer's own message.
    QVERIFY2(cause.startsWith(QStringLiteral("原因：cannot create ")), qPrintable(cause));
    QCOMPARE(contents(target("plain-file")), QByteArray("kept"));
}

void TstClearExport::too_many_rows_keep_the_old_file()
{
    QVERIFY(f->open_coating());
    QList<DataRow> rows;
    // One row more than XLS_MAX_DATA_ROWS, inserted in one batch; the export must fail after the
    // replace question and leave the old file exactly as it was.
    for (qsizetype i = 0; i <= XLS_MAX_DATA_ROWS; ++i)
        rows.append({"Data" + QString::number(i + 1) + "240611101010", "g1", "100", "1"});
    f->page->database()->insert_data1_many(rows);
    QVERIFY(f->show("g1"));
    QCOMPARE(f->data_table().rowCount(), XLS_MAX_DATA_ROWS + 1);
    // Boxes from loading are forgotten, so only those of the export are examined.
    f->answerer.clear();

    const QString path = target("old.xls");
    QVERIFY(write_file(path, "the previous export"));
    const FileDialogAnswers dialogs(f->answerer, {path});
    f->answerer.queue(QMessageBox::Yes); // replace it
    f->answerer.queue(QMessageBox::No);  // no second try
    QVERIFY(!f->page->export_excel());
    QCOMPARE(f->answerer.texts().last(), RETRY);
    // Long enough to be seen: the export's progress dialog, in the page's language.
    const auto progress = std::find_if(f->answerer.seen().begin(), f->answerer.seen().end(),
                                       [](const SeenModal& modal) { return modal.kind == "QProgressDialog"; });
    QVERIFY(progress != f->answerer.seen().end());
    QCOMPARE(progress->text, QString("正在导出数据，请等待……"));
    QCOMPARE(progress->title, QString(" "));
    QVERIFY(progress->modal);
    QCOMPARE(contents(path), QByteArray("the previous export"));
    // No temporary or partial file is left beside the old one.
    QCOMPARE(QDir(out_->path()).entryList(QDir::Files), QStringList{"old.xls"}); // nothing left beside it
}

QTEST_MAIN(TstClearExport)
#include "tst_clear_export.moc"
