// The inspection plan's pages of the report, read back by poppler in either language: the
// header fields, the rule's figures, the verdict of each condition, the excluded readings
// with their reasons and the signature lines; a long spot table keeps its header on every
// page it runs to, each spot once.
#include "file_dialogs.h"
#include "independent_readers.h"
#include "page_fixture.h"
#include "xls_read_back.h"

#include "ui/first_page.h"
#include "ui/main_window.h"
#include "views/report.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

QString without_blanks(QString text)
{
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

} // namespace

class TstPlanReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(have_poppler(), "pdfinfo and pdftotext are needed (Debian package poppler-utils)"); }
    void thePlanReadsBack_data();
    void thePlanReadsBack();
    void aLongSpotTableKeepsItsHeader();
    void theExportsCarryThePlan();
};

void TstPlanReport::thePlanReadsBack_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::newRow("Chinese") << true;
    QTest::newRow("English") << false;
}

void TstPlanReport::thePlanReadsBack()
{
    QFETCH(bool, chinese);
    const auto zh_en = [chinese](const char* zh, const char* en) { return QString::fromUtf8(chinese ? zh : en); };
    PageFixture f;
    QVERIFY(f.open_coating(MICROMETRE, 5001));
    const int row = f.add_named_row("Pile 12", "11", true);
    QList<DataRow> values;
    for (const char* tenths : {"2600", "1900", "2700", "2550", "2800", "2450", "2650", "2500", "2750", "2600", "2620"})
        values.append({"D", "Pile 12", tenths, "1"});
    f.store(values);
    QVERIFY(f.show("Pile 12"));

    InspectionPlan plan;
    plan.acceptance.rule = AcceptanceRule::Iso19840;
    plan.acceptance.ndft = 250;
    plan.acceptance.maximum = 750;
    plan.acceptance.area = 2; // 10 readings
    plan.header = {"Jetty 4", "Splash zone", "Topcoat", "CS-07 rev. 2", "L. Wang", "Lab 3", "after repair"};
    f.page->book.store_plan({row}, plan);
    // 190 μm is a slip: left out, ten readings remain.
    f.data_table().selectRow(1);
    f.answerer.set_dialog_handler([](QWidget* modal) {
        auto* ask = qobject_cast<QInputDialog*>(modal);
        if (!ask)
            return false;
        ask->setTextValue("probe slipped");
        ask->accept();
        return true;
    });
    f.page->exclude_selected_rows();
    f.window->set_language(chinese);

    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    FileDialogAnswers files(f.answerer, {path});
    f.page->findChild<QAction*>("action_reportPdf")->trigger();
    QCOMPARE(f.answerer.texts().last(), zh_en("保存报告成功！", "Report saved!"));
    const PdfReadBack pdf = read_pdf(path);
    // ORVALIS_REPORT_SAMPLES names a folder that keeps the reports, to look at.
    const QString samples = qEnvironmentVariable("ORVALIS_REPORT_SAMPLES");
    if (!samples.isEmpty())
        QFile::copy(path, QDir(samples).filePath(chinese ? "plan-report-zh.pdf" : "plan-report-en.pdf"));
    QCOMPARE(pdf.pages, 2); // the readings' page, then the plan's
    // Readings 260 270 255 280 245 265 250 275 260 262: mean 2622 / 10 = 262.2; lowest 245;
    // one of ten (245) in [200, 250): 10 %; highest 280.
    const QStringList expected{
        zh_en("验收结论: 合格（ISO 19840）", "Acceptance: Pass by ISO 19840"),
        zh_en("检验计划与验收", "Inspection plan and acceptance"),
        "Jetty 4", "Splash zone", "Topcoat", "CS-07 rev. 2", "L. Wang", "Lab 3", "after repair",
        zh_en("仪器: 涂层测厚仪 1001", "Instrument: Coating thickness gauge 1001"),
        zh_en("SN号: 5001", "SN: 5001"),
        zh_en("额定干膜厚度 NDFT: 250.0 μm", "Nominal dry film thickness (NDFT): 250.0 μm"),
        zh_en("最大厚度: 750.0 μm", "Maximum thickness: 750.0 μm"),
        zh_en("所需读数: 10", "Readings needed: 10"),
        zh_en("已测读数: 10 / 10 个读数", "Readings taken: 10 of 10 readings"),
        zh_en("平均值 ≥ NDFT（250.0 μm）: 262.2 μm — 满足", "Mean ≥ NDFT (250.0 μm): 262.2 μm — met"),
        zh_en("每个读数 ≥ 80 % NDFT（200.0 μm）: 最低 245.0 μm — 满足",
              "Every reading ≥ 80 % of NDFT (200.0 μm): lowest 245.0 μm — met"),
        zh_en("在 80 %～100 % NDFT 之间的读数 ≤ 20 %: 10 % — 满足",
              "Readings between 80 % and 100 % of NDFT ≤ 20 %: 10 % — met"),
        zh_en("每个读数 ≤ 最大厚度（750.0 μm）: 最高 280.0 μm — 满足",
              "Every reading ≤ the maximum (750.0 μm): highest 280.0 μm — met"),
        zh_en("排除出验收的读数", "Readings excluded from acceptance"),
        "probe slipped", "190.0", zh_en("已排除", "Excluded"),
        zh_en("审核人签名：", "Reviewed by:"), zh_en("检验员签名：", "Inspector's signature:"),
        zh_en("第 2 页，共 2 页", "Page 2 of 2"),
    };
    const QString text = without_blanks(pdf.text);
    for (const QString& shown : expected)
        QVERIFY2(text.contains(without_blanks(shown)), qPrintable(shown + " is not in the report:\n" + pdf.text));
    for (const QChar c : pdf.text)
        QVERIFY(c != QChar::ReplacementCharacter);
}

void TstPlanReport::aLongSpotTableKeepsItsHeader()
{
    ReportContent content;
    content.chinese = false;
    content.title = "Measurement Report - Deck";
    content.headers = {"Value(μm)", "Substrate", "Result"};
    ReportPlan plan;
    plan.heading = "Inspection plan and acceptance";
    plan.verdict = "Fail by SSPC-PA 2";
    plan.failed = true;
    ReportPlan::Table spots{"Spots", {"Spot", "Readings (rows)", "Mean (μm)", "Area"}, {}};
    constexpr int SPOTS = 300;
    for (int k = 1; k <= SPOTS; ++k)
        spots.rows.append({QStringLiteral("S%1").arg(k), "x", "101.0", QString::number((k - 1) / 5 + 1)});
    plan.tables.append(spots);
    plan.signature = {"Reviewed by:"};
    content.plan = plan;
    QTemporaryDir dir;
    const QString path = dir.filePath("spots.pdf");
    const int pages = write_report_pdf(path, content);
    const PdfReadBack pdf = read_pdf(path);
    QCOMPARE(pdf.pages, pages);
    // The readings' page, then more than one page of spots.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    static const QRegularExpression spot(QStringLiteral("\\bS(\\d+)\\b"));
    QList<int> seen(SPOTS + 1, 0);
    for (auto match = spot.globalMatch(pdf.text); match.hasNext();)
        ++seen[match.next().captured(1).toInt()];
    for (int k = 1; k <= SPOTS; ++k)
        QVERIFY2(seen[k] == 1, qPrintable(QStringLiteral("spot %1 read %2 times").arg(k).arg(seen[k])));
    // Every page the spots run on opens with their header.
    QCOMPARE(pdf.text.count("Readings (rows)"), pages - 1);
    QVERIFY(pdf.text.contains("Reviewed by:"));
}

// The workbook's first sheet is the values as without a plan; the plan follows on a sheet of
// its own, and in the CSV file after a blank line.
void TstPlanReport::theExportsCarryThePlan()
{
    PageFixture f;
    QVERIFY(f.open_coating(MICROMETRE, 5001));
    const int row = f.add_named_row("Deck", "3", true);
    f.store({{"D", "Deck", "1050", "1"}, {"D", "Deck", "980", "1"}, {"D", "Deck", "1010", "2"}});
    QVERIFY(f.show("Deck"));
    f.window->set_language(false);
    f.limit(true).setText("90");
    f.limit(false).setText("200");
    QTemporaryDir dir;
    const QString before = dir.filePath("before.xls");
    {
        FileDialogAnswers files(f.answerer, {before});
        f.page->findChild<QPushButton*>("pushButton_exportExcel")->click();
    }
    InspectionPlan plan;
    plan.acceptance.rule = AcceptanceRule::SspcPa2;
    plan.acceptance.minimum = 100;
    plan.acceptance.maximum = 150;
    plan.acceptance.area = 10; // one area of 5 spots of 3 readings: 15
    f.page->book.store_plan({row}, plan);
    const QString with = dir.filePath("with.xls");
    const QString csv = dir.filePath("with.csv");
    {
        FileDialogAnswers files(f.answerer, {with, csv});
        f.page->findChild<QPushButton*>("pushButton_exportExcel")->click();
        f.page->findChild<QPushButton*>("pushButton_exportCsv")->click();
    }
    const XlsReadBack plain = read_xls(before);
    const XlsReadBack planned = read_xls(with);
    QVERIFY2(planned.sound(), qPrintable(planned.log));
    // The limits are the plan's now (80..180 for one reading), and judge alike here as 90..200
    // did: 105.0, 98.0 and 101.0 pass both.
    QCOMPARE(planned.values, plain.values);
    QCOMPARE(planned.sheets, (QStringList{"Sheet1", "Inspection plan"}));
    QCOMPARE(planned.further.size(), 1);
    const QList<QStringList>& sheet = planned.further[0];
    QCOMPARE(sheet.value(0), QStringList{"Inspection plan and acceptance"});
    // One spot of (105 + 98 + 101) / 3 = 101.3, a third of what the plan needs.
    QVERIFY(sheet.contains(QStringList({"Acceptance", "Incomplete"})));
    QVERIFY(sheet.contains(QStringList({"Readings taken", "3 of 15 readings"})));
    QVERIFY(sheet.contains(QStringList({"Spots"})));
    QVERIFY(sheet.contains(QStringList({"1", "1–3", "101.3", "1"})));
    QFile text(csv);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(text.readAll());
    QVERIFY2(content.contains("\r\n\r\nInspection plan and acceptance\r\n") ||
                 content.contains("\n\nInspection plan and acceptance\n"),
             qPrintable(content));
    QVERIFY(content.contains("Acceptance,Incomplete"));
}

QTEST_MAIN(TstPlanReport)
#include "tst_plan_report.moc"
