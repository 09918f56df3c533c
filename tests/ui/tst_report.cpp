// The report: how its table is spread over pages, a 65,535-row PDF read back by poppler
// (pdfinfo, pdftotext) with every row on it exactly once, and the page's own report with its
// statistics, capability figures and table in either language.
#include "file_dialogs.h"
#include "independent_readers.h"
#include "page_fixture.h"

#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/report.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>

using namespace orvalis;
using namespace orvalis::test;

namespace {

ReportContent content_of(qsizetype rows, bool chinese)
{
    ReportContent content;
    content.chinese = chinese;
    content.title = chinese ? QStringLiteral("测量报告 - 批次7") : QStringLiteral("Measurement Report - Lot 7");
    content.details = {{"Model", "1101"}, {"SN", "20261216"}, {"Firmware Version", "1.31"}, {"Group", "Lot 7"}};
    content.figures = {{"Max", "61.3"}, {"Min", "44.0"}, {"Avg", "52.7"}, {"Stdev", "3.1"}, {"Pass", "60000"},
                       {"NG", "5535"}, {"Count", "65535"}, {"Range", "17.3"}, {"Cp", "1.08"}, {"Cpk", "0.97"}};
    content.headers = {"Value(μm)", "Substrate", "Result"};
    content.fail_text = "NG";
    content.rows.reserve(rows);
    for (qsizetype k = 0; k < rows; ++k) {
        const double value = 44.0 + double((k * 37) % 174) / 10;
        // The substrate column carries a token naming the row, so the read-back can count rows.
        content.rows << QStringList{QString::number(value, 'f', 1), QStringLiteral("R%1").arg(k + 1),
                                    value > 60 ? "NG" : "Pass"};
        content.charts.values << value;
        content.charts.failed << (value > 60);
    }
    content.charts.lower = 45;
    content.charts.upper = 60;
    content.charts.mean = 52.7;
    content.charts.unit = QStringLiteral("μm");
    content.charts.chinese = chinese;
    return content;
}

} // namespace

Q_DECLARE_METATYPE(orvalis::ReportPage)

class TstReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void longReportHasEveryRowOnceOverItsPages();
    void pageReportShowsTheNamedSet_data();
    void pageReportShowsTheNamedSet();
    void unwritableReportIsTold();
};

void TstReport::initTestCase()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY2(have_poppler(), "pdfinfo and pdftotext are needed (Debian package poppler-utils)");
}

void TstReport::pages_data()
{
    QTest::addColumn<qsizetype>("rows");
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<QList<ReportPage>>("expected");
    QTest::newRow("no rows") << qsizetype(0) << qsizetype(30) << qsizetype(150) << QList<ReportPage>{{0, 0}};
    QTest::newRow("first page only") << qsizetype(12) << qsizetype(30) << qsizetype(150) << QList<ReportPage>{{0, 12}};
    QTest::newRow("first page full") << qsizetype(30) << qsizetype(30) << qsizetype(150) << QList<ReportPage>{{0, 30}};
    QTest::newRow("one more") << qsizetype(31) << qsizetype(30) << qsizetype(150)
                              << QList<ReportPage>{{0, 30}, {30, 1}};
    QTest::newRow("full pages") << qsizetype(330) << qsizetype(30) << qsizetype(150)
                                << QList<ReportPage>{{0, 30}, {30, 150}, {180, 150}};
    QTest::newRow("summary fills the first page") << qsizetype(5) << qsizetype(0) << qsizetype(150)
                                                  << QList<ReportPage>{{0, 0}, {0, 5}};
}

void TstReport::pages()
{
    QFETCH(qsizetype, rows);
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, capacity);
    QFETCH(QList<ReportPage>, expected);
    QCOMPARE(report_pages(rows, first, capacity), expected);
}

void TstReport::longReportHasEveryRowOnceOverItsPages()
{
    constexpr qsizetype ROWS = 65535;
    QTemporaryDir dir;
    const QString path = dir.filePath("long.pdf");
    const int pages = write_report_pdf(path, content_of(ROWS, false));
    QVERIFY(pages > 100);
    const PdfReadBack pdf = read_pdf(path);
    QCOMPARE(pdf.pages, pages);

    const QStringList page_texts = pdf.text.split(QChar('\f'));
    QVERIFY(page_texts.size() >= pages);
    std::set<qsizetype> seen;
    qsizetype tokens = 0;
    static const QRegularExpression row_token(QStringLiteral("\\bR(\\d+)\\b"));
    for (int k = 0; k < pages; ++k) {
        QVERIFY2(page_texts[k].contains(QStringLiteral("Page %1 of %2").arg(k + 1).arg(pages)),
                 qPrintable(QStringLiteral("footer of page %1").arg(k + 1)));
        for (const QRegularExpressionMatch& match : row_token.globalMatch(page_texts[k])) {
            seen.insert(match.captured(1).toLongLong());
            ++tokens;
        }
    }
    QCOMPARE(tokens, ROWS);
    QCOMPARE(qsizetype(seen.size()), ROWS);
    QCOMPARE(*seen.begin(), qsizetype(1));
    QCOMPARE(*seen.rbegin(), ROWS);
    // The summary on the first page.
    for (const char* text : {"Measurement Report - Lot 7", "20261216", "Cpk", "0.97", "Stdev", "3.1", "65535"})
        QVERIFY2(page_texts[0].contains(text), qPrintable(text));
}

void TstReport::pageReportShowsTheNamedSet_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Chinese") << true;
    QTest::newRow("English") << false;
}

void TstReport::pageReportShowsTheNamedSet()
{
    QFETCH(bool, chinese);
    PageFixture f;
    QVERIFY(f.open_coating(MICROMETRE, 5001));
    f.add_named_row("Lot 42", "4", true);
    f.store({{"Data1", "Lot 42", "300", "1"}, {"Data2", "Lot 42", "-25", "2"}, {"Data3", "Lot 42", "1234", "1"},
             {"Data4", "Lot 42", "500", "2"}});
    f.limit(true).setText("0");
    f.limit(false).setText("100");
    QVERIFY(f.show("Lot 42"));
    f.window->set_language(chinese);

    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    FileDialogAnswers files(f.answerer, {path});
    QAction* save = f.page->findChild<QAction*>("action_reportPdf");
    QVERIFY(save);
    save->trigger();
    QCOMPARE(files.seen().size(), 1);
    QCOMPARE(files.seen()[0].title, chinese ? QString("保存报告为PDF") : QString("Save Report as PDF"));
    QCOMPARE(f.answerer.texts().last(), chinese ? QString("保存报告成功！") : QString("Report saved!"));

    const PdfReadBack pdf = read_pdf(path);
    QCOMPARE(pdf.pages, 1);
    QStringList expected = chinese ? QStringList{"测量报告", "涂层测厚", "合格", "不合格", "运行图", "直方图", "极差"}
                                   : QStringList{"Measurement Report", "Coating thickness", "Pass", "NG",
                                                 "Run Chart", "Histogram", "Range"};
    expected << "Lot 42" << "5001" << "1001" << "30.0" << "-2.5" << "123.4" << "50.0";
    for (const char* key : {"max", "min", "avg", "stdev", "count", "range", "cp", "cpk"})
        expected << f.page->_statistics_value(key, Workflow::Coating)->text();
    QCOMPARE(f.page->_statistics_value("cp", Workflow::Coating)->text(), QString("0.31"));
    for (const QString& text : expected)
        QVERIFY2(pdf.text.contains(text), qPrintable(text + " is not in the report:\n" + pdf.text));
}

void TstReport::unwritableReportIsTold()
{
    PageFixture f;
    QVERIFY(f.open_coating());
    f.add_named_row("g1", "1", true);
    f.store({{"Data1", "g1", "300", "1"}});
    QVERIFY(f.show("g1"));
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain-file");
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
    }
    FileDialogAnswers files(f.answerer, {plain + "/report.pdf"});
    QVERIFY(!f.page->save_report_pdf());
    QCOMPARE(f.answerer.texts().last(), QStringLiteral("保存报告失败！"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept"));
}

QTEST_MAIN(TstReport)
#include "tst_report.moc"
