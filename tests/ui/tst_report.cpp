// The report: how its table is spread over pages and its columns over the width, a 65,535-row
// PDF read back by poppler (pdfinfo, pdftotext) with every row on it exactly once, every text
// of a report reading back exactly as drawn in either language, and the page's own report with
// its statistics, capability figures and table in either language.
#include "file_dialogs.h"
#include "independent_readers.h"
#include "page_fixture.h"

#include "ui/first_page.h"
#include "ui/main_window.h"
#include "views/report.h"
#include "views/report_fonts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <set>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Builds a synthetic report of `rows` rows with fixed details and figures, and fills the table and
// the chart series from the same values so both always agree. Every row's third column and its
// chart failure flag come from the same test against 60.
ReportContent content_of(qsizetype rows, bool chinese)
{
    ReportContent content;
    content.chinese = chinese;
    content.title = chinese ? QStringLiteral("测量报告 - 批次7") : QStringLiteral("Measurement Report - Lot 7");
    content.details = {{"Model", "1101"}, {"SN", "20261216"}, {"Firmware Version", "1.31"}, {"Group", "Lot 7"}};
    content.figures = {{"Max", "61.3"}, {"Min", "44.0"}, {"Avg", "52.7"}, {"Stdev", "3.1"}, {"Pass", "60000"},
                       {"NG", "5535"}, {"Count", "65535"}, {"Range", "17.3"}, {"Pp", "1.08"}, {"Ppk", "0.97"},
                       {"Cp", "1.21"}, {"Cpk", "1.09"}};
    content.headers = {"Value(μm)", "Substrate", "Result"};
    content.fail_text = "NG";
    content.rows.reserve(rows);
    for (qsizetype k = 0; k < rows; ++k) {
        // Steps through the range 44.0 to 61.3 in tenths. 37 and 174 share no factor, so each of
        // the 174 values turns up once in every 174 rows. For example, k = 1 gives 47.7, k = 4
        // gives 58.8, and k = 5 gives 185 % 174 = 11, which is 45.1.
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

// A report with the texts that once read back wrong: digits in a named set's name, ideographs
// that some CJK fonts share with radicals (工日大小行方非页), the Greek letters.
ReportContent realistic_content(bool chinese, qsizetype rows)
{
    // Needs at least six rows, since index 5 is overwritten below. Calls pass 40.
    ReportContent content = content_of(rows, chinese);
    // A sixth value rising (44.0, 47.7, 51.4, 55.1, 58.8, 62.5): Nelson's rule 3 rings the first
    // six, which brings the rings' legend entry.
    content.charts.values[5] = 62.5;
    // 62.5 is above the upper limit of 60, so the chart flag is set to match the table's result
    // column, which is recomputed from it below.
    content.charts.failed[5] = true;
    // Only the value text changes here; the row's result text is set from `failed` in the loop
    // further down.
    content.rows[5][0] = QStringLiteral("62.5");
    // Picks the Chinese or the English UTF-8 literal by the captured flag, so one table of pairs
    // serves both languages.
    const auto zh = [chinese](const char* c, const char* e) {
        return chinese ? QString::fromUtf8(c) : QString::fromUtf8(e);
    };
    // The named set's name stays Latin in both languages; it is later searched for with its spaces
    // kept.
    content.title = zh("测量报告", "Measurement Report") + " - Lot 4711-A2 rev1";
    content.details = {{zh("型号", "Model"), zh("涂层测厚仪", "Coating thickness gauge")},
                       {zh("型号编号", "Meter number"), "1101"},
                       {zh("SN号", "SN"), "20261216"},
                       {zh("版本号", "Firmware Version"), "1.31"},
                       {zh("工作模式", "Workflow"), zh("涂层测厚", "Coating thickness")},
                       {zh("组名称", "Group"), "Lot 4711-A2 rev1"},
                       {zh("日期时间", "Date and Time"), "2026-12-17 08:15:42"},
                       {zh("下限值", "Lower"), "45.0"},
                       {zh("上限值", "Upper"), "60.0"},
                       {zh("单位", "Unit"), "μm"}};
    // These captions carry σ and the combined MR̄, so their read-back is checked as well.
    content.figures = {{zh("最大值", "Max"), "61.3"},        {zh("最小值", "Min"), "44.0"},
                       {zh("平均值", "Avg"), "52.7"},        {zh("标准差 σ", "Stdev σ"), "3.1"},
                       {zh("合格数", "Pass"), "36"},         {zh("不合格数", "NG"), "4"},
                       {zh("总数", "Count"), "40"},          {zh("极差", "Range"), "17.3"},
                       {"Pp (s)", "1.08"},                   {"Ppk (s)", "0.97"},
                       {"Cp (MR̄)", "1.21"},                  {"Cpk (MR̄)", "1.09"}};
    // Two long paragraphs, one for each language, that the report must wrap over several lines.
    content.notes = {zh("标准差 σ 为总体标准差（除以 n）；Pp、Ppk 由全部测量值的样本标准差 s（除以 n-1）计算；"
                        "Cp、Cpk 由组内标准差 MR̄/1.128 计算，MR̄ 为相邻测量值之差的绝对值的平均值。",
                        "Stdev σ is the population standard deviation (divided by n); Pp and Ppk are computed from "
                        "the overall sample standard deviation s (divided by n-1); Cp and Cpk from the within "
                        "spread MR̄/1.128, MR̄ being the mean absolute difference of consecutive values."),
                     zh("运行图：UCL、LCL 为控制限（平均值 ± 3·MR̄/1.128）；圆圈标出违反 Nelson 准则 1–4 的点："
                        "1 点距中心线超过 3σ；连续 9 点在中心线同一侧；连续 6 点递增或递减；连续 14 点交替上下。",
                        "Run chart: UCL and LCL are the control limits (mean ± 3·MR̄/1.128); rings mark the values "
                        "that break Nelson's rules 1–4: a point more than 3σ from the centre line; 9 in a row on one "
                        "side of it; 6 in a row rising or falling; 14 in a row alternating up and down.")};
    // Longer headers than content_of's, for the header-overlap and whole-header checks.
    content.headers = {zh("测量值(μm)", "Measured Value(μm)"), zh("基材", "Substrate"), zh("是否合格", "Pass or Not")};
    content.fail_text = zh("不合格", "NG");
    const QString pass = zh("合格", "Pass");
    // Replaces the R tokens with alternating Fe/NFe by row parity, so this content cannot be
    // counted by token. The result text follows `failed`, which makes row 5 read as the fail text.
    for (qsizetype k = 0; k < content.rows.size(); ++k) {
        content.rows[k][1] = k % 2 ? zh("非铁", "NFe") : zh("铁", "Fe");
        content.rows[k][2] = content.charts.failed[k] ? content.fail_text : pass;
    }
    return content;
}

// The texts of the charts as the report draws them.
QStringList chart_texts(bool chinese)
{
    // The histogram's count axis title, "频数", is not here: the chart's own layout cuts it to
    // "…" (in the page's panel as well), and what is shown reads back.
    // With the six rising values of realistic_content the run chart has rings and their legend
    // entry; the control limits are labelled.
    return chinese ? QStringList{"运行图", "直方图", "序号", "测量值 (μm)", "测量值", "不合格", "上下限", "平均值",
                                 "分布", "判异点", "UCL", "LCL"}
                   : QStringList{"Run Chart", "Histogram", "No.", "Value (μm)", "Frequency", "Values", "NG",
                                 "Limits", "Mean", "Distribution", "Nelson rules", "UCL", "LCL"};
}

// Takes its argument by value and drops every whitespace character, including the newlines and
// form feeds pdftotext writes. For example, "Page 1 of 3" becomes "Page1of3".
QString without_blanks(QString text)
{
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

} // namespace

// Lets the QTest data columns and QFETCH hold these two types.
Q_DECLARE_METATYPE(orvalis::ReportPage)
Q_DECLARE_METATYPE(orvalis::TableLayout)

class TstReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void tableLayout_data();
    void tableLayout();
    void longReportHasEveryRowOnceOverItsPages();
    void everyTextReadsBackExactly_data();
    void everyTextReadsBackExactly();
    void reportFontsReadBack();
    void pageReportShowsTheNamedSet_data();
    void pageReportShowsTheNamedSet();
    void unwritableReportIsTold();
};

// Native dialogs are turned off so file dialogs are Qt's own widgets. Every case reads PDFs back
// through poppler, so a missing poppler fails the run here at once.
void TstReport::initTestCase()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY2(have_poppler(), "pdfinfo and pdftotext are needed (Debian package poppler-utils)");
}

void TstReport::pages_data()
{
    // `first` is the number of rows that fit on the first page under the summary, and `capacity`
    // the rows of each later page. Each expected ReportPage holds a start row and a count.
    QTest::addColumn<qsizetype>("rows");
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("capacity");
    QTest::addColumn<QList<ReportPage>>("expected");
    // Even with no rows the report keeps one, empty, first page.
    QTest::newRow("no rows") << qsizetype(0) << qsizetype(30) << qsizetype(150) << QList<ReportPage>{{0, 0}};
    QTest::newRow("first page only") << qsizetype(12) << qsizetype(30) << qsizetype(150) << QList<ReportPage>{{0, 12}};
    QTest::newRow("first page full") << qsizetype(30) << qsizetype(30) << qsizetype(150) << QList<ReportPage>{{0, 30}};
    QTest::newRow("one more") << qsizetype(31) << qsizetype(30) << qsizetype(150)
                              << QList<ReportPage>{{0, 30}, {30, 1}};
    // 330 rows: 30 go on the first page, and the other 300 fill two pages of 150 that start at
    // rows 30 and 180.
    QTest::newRow("full pages") << qsizetype(330) << qsizetype(30) << qsizetype(150)
                                << QList<ReportPage>{{0, 30}, {30, 150}, {180, 150}};
    // With no room under the summary, the first page holds no rows and the table starts on the
    // second page.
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

void TstReport::tableLayout_data()
{
    // The natural column widths, the width available, and the most bands of the table to place
    // side by side, each band separated by a gap of 4. Spare width is shared equally among all
    // columns of all bands.
    QTest::addColumn<QList<double>>("natural");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("max_bands");
    QTest::addColumn<TableLayout>("expected");
    // Gap 4 throughout.
    QTest::newRow("three bands, spare shared") << QList<double>{10, 20, 20, 10} << 200.0 << 3
                                               << TableLayout{3, {11, 21, 21, 11}};
    QTest::newRow("three bands exactly") << QList<double>{20, 20, 20, 4} << 200.0 << 3
                                         << TableLayout{3, {20, 20, 20, 4}};
    // Three bands would need 3·90 + 8 = 278. Two need 184, and the spare 16 over 8 columns adds 2
    // to each.
    QTest::newRow("too wide for three") << QList<double>{10, 40, 20, 20} << 200.0 << 3
                                        << TableLayout{2, {12, 42, 22, 22}};
    // One band leaves 140 spare, and 140/4 adds 35 to each column.
    QTest::newRow("one band at most") << QList<double>{10, 20, 20, 10} << 200.0 << 1
                                      << TableLayout{1, {45, 55, 55, 45}};
    // Even one band of 250 is too wide, so every column is scaled by 200/250 = 0.8.
    QTest::newRow("one band too narrow shrinks") << QList<double>{50, 100, 50, 50} << 200.0 << 3
                                                 << TableLayout{1, {40, 80, 40, 40}};
}

void TstReport::tableLayout()
{
    QFETCH(QList<double>, natural);
    QFETCH(double, width);
    QFETCH(int, max_bands);
    QFETCH(TableLayout, expected);
    const TableLayout layout = table_layout(natural, width, 4, max_bands);
    QCOMPARE(layout.bands, expected.bands);
    QCOMPARE(layout.columns.size(), expected.columns.size());
    // Widths are doubles, so they are compared within a tolerance instead of exactly.
    for (qsizetype c = 0; c < layout.columns.size(); ++c)
        QVERIFY2(qAbs(layout.columns[c] - expected.columns[c]) < 1e-9, qPrintable(QString::number(c)));
    // Whatever the case, the bands never need more than the width.
    double band = 0;
    for (const double column : layout.columns)
        band += column;
    // The first case gives 64·3 + 4·2 = 200, exactly the width, which the 1e-9 slack allows.
    QVERIFY(band * layout.bands + 4 * (layout.bands - 1) <= width + 1e-9);
}

void TstReport::longReportHasEveryRowOnceOverItsPages()
{
    // 65,535 rows, so the table runs over many pages; the count must pass a hundred.
    constexpr qsizetype ROWS = 65535;
    QTemporaryDir dir;
    const QString path = dir.filePath("long.pdf");
    const int pages = write_report_pdf(path, content_of(ROWS, false));
    QVERIFY(pages > 100);
    const PdfReadBack pdf = read_pdf(path);
    QCOMPARE(pdf.pages, pages);

    // pdftotext ends each page with a form feed. The trailing one leaves an extra piece, so there
    // can be more pieces than pages.
    const QStringList page_texts = pdf.text.split(QChar('\f'));
    QVERIFY(page_texts.size() >= pages);
    std::set<qsizetype> seen;
    qsizetype tokens = 0;
    // \b keeps a token from matching inside longer words. The pattern is static so it is compiled
    // only once.
    static const QRegularExpression row_token(QStringLiteral("\\bR(\\d+)\\b"));
    for (int k = 0; k < pages; ++k) {
        QVERIFY2(page_texts[k].contains(QStringLiteral("Page %1 of %2").arg(k + 1).arg(pages)),
                 qPrintable(QStringLiteral("footer of page %1").arg(k + 1)));
        for (const QRegularExpressionMatch& match : row_token.globalMatch(page_texts[k])) {
            seen.insert(match.captured(1).toLongLong());
            ++tokens;
        }
    }
    // Counting every match and also the distinct ones tells a repeated row apart from a missing
    // one. With 65,535 distinct integers, the least being 1 and the greatest 65,535, the rows seen
    // are exactly R1 to R65535.
    QCOMPARE(tokens, ROWS);
    QCOMPARE(qsizetype(seen.size()), ROWS);
    QCOMPARE(*seen.begin(), qsizetype(1));
    QCOMPARE(*seen.rbegin(), ROWS);
    // The summary on the first page.
    for (const char* text : {"Measurement Report - Lot 7", "20261216", "Cpk", "0.97", "Stdev", "3.1", "65535"})
        QVERIFY2(page_texts[0].contains(text), qPrintable(text));
}

void TstReport::everyTextReadsBackExactly_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Chinese") << true;
    QTest::newRow("English") << false;
}

void TstReport::everyTextReadsBackExactly()
{
    QFETCH(bool, chinese);
    // Forty rows fit the summary, the charts and the table into a few pages.
    const ReportContent content = realistic_content(chinese, 40);
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    const int pages = write_report_pdf(path, content);
    const PdfReadBack pdf = read_pdf(path);
    QCOMPARE(pdf.pages, pages);
    // ORVALIS_REPORT_SAMPLES names a folder that keeps the reports, to look at.
    const QString samples = qEnvironmentVariable("ORVALIS_REPORT_SAMPLES");
    if (!samples.isEmpty())
        QFile::copy(path, QDir(samples).filePath(chinese ? "report-zh.pdf" : "report-en.pdf"));

    // "No."/"序号" heads the table's number column, which is not among content.headers.
    QStringList expected{content.title, chinese ? "序号" : "No."};
    for (const auto& [caption, value] : content.details + content.figures)
        expected << caption << value;
    expected << content.notes << content.headers << chart_texts(chinese);
    for (const QStringList& row : content.rows)
        expected << row;
    // Only page 1's footer is checked, with the real page count filled in.
    expected << (chinese ? QStringLiteral("第 1 页，共 %1 页") : QStringLiteral("Page 1 of %1")).arg(pages);
    // Readers place spaces by the gaps between glyphs, so only the characters are compared.
    const QString text = without_blanks(pdf.text);
    for (const QString& shown : expected)
        QVERIFY2(text.contains(without_blanks(shown)), qPrintable(shown + " does not read back from:\n" + pdf.text));
    // The title with its spaces, as a search for the named set would type it.
    QVERIFY2(pdf.text.contains("Lot 4711-A2 rev1"), qPrintable(pdf.text));
    for (const QChar c : pdf.text) {
        // No radical look-alikes (U+2E80 to U+2FDF), no glyph read as nothing.
        QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF, qPrintable(QString("U+%1 in the text").arg(c.unicode(), 4, 16)));
        QVERIFY(c != QChar::ReplacementCharacter);
    }
    // One legend entry for both limits: the upper line's own name stays out of the legends.
    if (chinese)
        QCOMPARE(pdf.text.count("上限"), pdf.text.count("上限值"));
    else
        QVERIFY2(!pdf.text.contains("Upper limit"), qPrintable(pdf.text));

    // No two words of a page print over each other (the table's headers once did). The charts
    // are left out: their axes' end labels may touch at the corner, as Qt Charts lays them out.
    QString error;
    const QList<PdfWord> words = read_pdf_words(path, &error);
    QVERIFY2(!words.isEmpty(), qPrintable(error));
    const QString chart_title = chinese ? "运行图" : "Run";
    const QString number_header = chinese ? "序号" : "No.";
    double charts_top = -1;
    double table_top = -1;
    for (const PdfWord& word : words) {
        // The first word equal to the chart title on page 1 marks the top of the chart area.
        if (word.page == 0 && word.text == chart_title && charts_top < 0)
            charts_top = word.box.top();
        // The run chart's axis title is also "No."/"序号", so the largest top is taken to get the
        // table header rather than the axis.
        if (word.page == 0 && word.text == number_header)
            table_top = std::max(table_top, word.box.top());
    }
    // The test requires the table header's top to be greater than the chart title's, and both to
    // have been found.
    QVERIFY(charts_top > 0 && table_top > charts_top);
    // A word is in the chart area if it lies on page 1 between the chart title and the table
    // header, with half a unit of slack.
    const auto in_charts = [&](const PdfWord& word) {
        return word.page == 0 && word.box.top() >= charts_top - 0.5 && word.box.top() < table_top - 0.5;
    };
    // Compares every pair of words on the same page. A pair counts as overlapping only when the
    // intersection of their boxes is at least 0.5 both wide and high.
    for (qsizetype a = 0; a < words.size(); ++a) {
        for (qsizetype b = a + 1; b < words.size(); ++b) {
            if (words[a].page != words[b].page || in_charts(words[a]) || in_charts(words[b]))
                continue;
            const QRectF both = words[a].box.intersected(words[b].box);
            QVERIFY2(both.width() < 0.5 || both.height() < 0.5,
                     qPrintable(QStringLiteral("\"%1\" and \"%2\" overlap on page %3")
                                    .arg(words[a].text, words[b].text)
                                    .arg(words[a].page + 1)));
        }
    }
    // The header row, read left to right, holds every header whole.
    QList<PdfWord> header_row;
    for (const PdfWord& word : words) {
        // The words whose top lies within 1 unit of the header's are taken as the header row.
        if (word.page == 0 && qAbs(word.box.top() - table_top) < 1)
            header_row << word;
    }
    std::sort(header_row.begin(), header_row.end(),
              [](const PdfWord& a, const PdfWord& b) { return a.box.left() < b.box.left(); });
    QString row_text;
    // Joined with no spaces, so a header that the reader split into several words still matches
    // whole.
    for (const PdfWord& word : header_row)
        row_text += word.text;
    for (const QString& header : content.headers)
        QVERIFY2(row_text.contains(without_blanks(header)), qPrintable(row_text));
}

void TstReport::reportFontsReadBack()
{
    // The fonts the report chooses give its texts back; Debian's Noto CJK alone does not, which
    // is why they are chosen (checked only where that font is installed).
    const QStringList texts{"最大值", "非铁", "工作模式", "第 1 页，共 2 页", "Lot 4711-A2 rev1", "μm σ"};
    // Chooses families for the given texts, then builds the report font from them. Every text must
    // read back, or the chosen families are printed.
    const QStringList families = report_families(texts);
    QVERIFY(!families.isEmpty());
    const QFont font = report_font(QFont(), families);
    GlyphReadings readings;
    QVERIFY2(texts_read_back(readings, font, texts), qPrintable(families.join(", ")));
    // The read-back drops spaces, so the expected text has none.
    QCOMPARE(readings.read_back(font, "最大值 Lot 4711"), QString("最大值Lot4711"));
    // Ligatures read back as compatibility characters: the report's fonts go without them.
    QFont ligatures("DejaVu Sans");
    // Checked only when DejaVu Sans is really installed. Its "fl" reads back as the single
    // ligature character U+FB02.
    if (QFontInfo(ligatures).family() == "DejaVu Sans")
        QCOMPARE(readings.read_back(ligatures, "Workflow"), QString::fromUtf8("Work\uFB02ow"));
    // Even with no families given, report_font turns the same text back into plain "Workflow".
    QCOMPARE(readings.read_back(report_font(ligatures, {}), "Workflow"), QString("Workflow"));
    if (QFontDatabase::families().contains("Noto Sans CJK SC")) {
        QFont noto("Noto Sans CJK SC");
        // With Noto alone, 大 reads back as a character in the radical range that
        // everyTextReadsBackExactly forbids, and 页 does not read back at all.
        QCOMPARE(readings.read_back(noto, "最大值"), QString::fromUtf8("最\u2F24值"));
        QVERIFY(!texts_read_back(readings, noto, {"页"}));
    }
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
    // The values stored below come back in the report divided by ten: 300 as 30.0, -25 as -2.5,
    // 1234 as 123.4 and 500 as 50.0.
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
    // The action is found by its object name and triggered. The dialog is answered with `path`,
    // and its title and the success message must be in the chosen language.
    QAction* save = f.page->findChild<QAction*>("action_reportPdf");
    QVERIFY(save);
    save->trigger();
    QCOMPARE(files.seen().size(), 1);
    QCOMPARE(files.seen()[0].title, chinese ? QString("保存报告为PDF") : QString("Save Report as PDF"));
    QCOMPARE(f.answerer.texts().last(), chinese ? QString("保存报告成功！") : QString("Report saved!"));

    const PdfReadBack pdf = read_pdf(path);
    // Four values fit on a single page, so its footer reads "1 of 1".
    QCOMPARE(pdf.pages, 1);
    QStringList expected =
        chinese ? QStringList{"测量报告 - Lot 42", "涂层测厚", "合格", "不合格", "运行图", "直方图", "极差", "非铁",
                              "工作模式", "最大值", "第 1 页，共 1 页", "型号: 涂层测厚仪", "型号编号: 1001",
                              "标准差 σ:", "Pp (s):", "Ppk (s):", "Cp (MR̄):", "Cpk (MR̄):",
                              "标准差 σ 为总体标准差（除以 n）；Pp、Ppk 由全部测量值的样本标准差 s（除以 n-1）计算；"
                              "Cp、Cpk 由组内标准差 MR̄/1.128 计算，MR̄ 为相邻测量值之差的绝对值的平均值。",
                              "运行图：UCL、LCL 为控制限（平均值 ± 3·MR̄/1.128）"}
                : QStringList{"Measurement Report - Lot 42", "Coating thickness", "Pass", "NG", "Run Chart",
                              "Histogram", "Range", "NFe", "Workflow", "Max", "Page 1 of 1",
                              "Model: Coating thickness gauge", "Meter number: 1001", "Stdev σ:", "Pp (s):",
                              "Ppk (s):", "Cp (MR̄):", "Cpk (MR̄):",
                              "Stdev σ is the population standard deviation (divided by n); Pp and Ppk are computed "
                              "from the overall sample standard deviation s (divided by n-1); Cp and Cpk from the "
                              "within spread MR̄/1.128, MR̄ being the mean absolute difference of consecutive "
                              "values.",
                              "Run chart: UCL and LCL are the control limits (mean ± 3·MR̄/1.128)"};
    expected << "Lot 42" << "5001" << "1001" << "30.0" << "-2.5" << "123.4" << "50.0";
    // The report's figures must be the same texts the page shows in its statistics panel.
    for (const char* key : {"max", "min", "avg", "stdev", "count", "range", "pp", "ppk", "cp", "cpk"})
        expected << f.page->_statistics_value(key, Workflow::Coating)->text();
    // Sample s = √(8543.6/3) ≈ 53.37 about the mean 50.225, so Pp = 100/(6·53.37) ≈ 0.31.
    QCOMPARE(f.page->_statistics_value("pp", Workflow::Coating)->text(), QString("0.31"));
    // 30.0 -2.5 123.4 50.0: MR̄ = (32.5 + 125.9 + 73.4)/3 = 77.267, Cp = 100·1.128/(6·77.267) =
    // 0.2433; mean 50.225, Cpk = (100 - 50.225)·1.128/(3·77.267) = 0.2422.
    QCOMPARE(f.page->_statistics_value("cp", Workflow::Coating)->text(), QString("0.24"));
    QCOMPARE(f.page->_statistics_value("cpk", Workflow::Coating)->text(), QString("0.24"));
    const QString text = without_blanks(pdf.text);
    for (const QString& shown : expected)
        QVERIFY2(text.contains(without_blanks(shown)), qPrintable(shown + " is not in the report:\n" + pdf.text));
}

// A path below a regular file cannot be created. No language is set here, and the failure message
// is expected in Chinese.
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
    // The existing file must still hold its four bytes: the failed save must not have changed it.
    QFile file(plain);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept"));
}

QTEST_MAIN(TstReport)
#include "tst_report.moc"
