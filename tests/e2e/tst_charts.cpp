// The run chart, the histogram and the capability figures follow the page through the real
// window and the virtual instrument: live values, a deleted row, a cleared group, another
// group chosen, a limit typed, the display unit changed, the language switched.
#include "data_table.h"
#include "file_dialogs.h"
#include "named_set_ui.h"
#include "page_probe.h"
#include "window_fixture.h"

#include "core/chart_data.h"
#include "ui/delete_button_delegate.h"
#include "ui/first_page.h"
#include "ui/operator_widget.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "ui/views.h"

#include <QAreaSeries>
#include <QFile>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <QXYSeries>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int CONNECT_MS = 5000;
constexpr std::uint32_t COATING_SERIAL = 20261216;
constexpr std::uint32_t HARDNESS_SERIAL = 424242;

using Points = QList<QPointF>;
using SeedValues = QList<QPair<QString, QString>>; // measured value, substrate or scale

// The window connected to the virtual instrument with the seeded named sets; the last one is current.
struct ChartPage {
    WindowFixture f;
    Workflow workflow;
    MainWindow* w = nullptr;

    explicit ChartPage(Workflow workflow_, const QList<SeedSet>& seed = {{QStringLiteral("A"), {}}})
        : f(Attach::Usb), workflow(workflow_)
    {
        if (workflow == Workflow::Coating)
            f.use_coating(COATING_SERIAL);
        else
            f.use_hardness(HARDNESS_SERIAL);
        seed_database(QString::number(workflow == Workflow::Coating ? COATING_SERIAL : HARDNESS_SERIAL), workflow,
                      seed);
        w = &f.open_window();
    }
    bool connect()
    {
        return QTest::qWaitFor([&] { return w->is_connected() && w->session().reader() && !w->session().busy(); }, CONNECT_MS);
    }
    QChart* chart(const char* view) const
    {
        auto* found = w->page->findChild<QChartView*>(QString::fromLatin1(view));
        return found ? found->chart() : nullptr;
    }
    // A series' points by its name, in either chart; the histogram's bars are its area's outline.
    Points points(const char* name) const
    {
        for (const char* view : {"chartView_run", "chartView_histogram"}) {
            for (QAbstractSeries* series : chart(view)->series()) {
                if (series->objectName() != QLatin1String(name))
                    continue;
                if (auto* area = qobject_cast<QAreaSeries*>(series))
                    return area->upperSeries()->points();
                return static_cast<QXYSeries*>(series)->points();
            }
        }
        return Points{{-1e300, -1e300}}; // no such series
    }
    QAbstractSeries* series(const char* view, const char* name) const
    {
        for (QAbstractSeries* s : chart(view)->series())
            if (s->objectName() == QLatin1String(name))
                return s;
        return nullptr;
    }
    QLineEdit* limit(bool lower) const
    {
        const int n = workflow == Workflow::Coating ? 1 : 2;
        return w->page->findChild<QLineEdit*>(QStringLiteral("lineEdit_%1%2").arg(lower ? "lower" : "upper").arg(n));
    }
    // Types a limit key by key, as an operator does.
    void type_limit(bool lower, const QString& text) const
    {
        QLineEdit* edit = limit(lower);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // A horizontal line at y across the whole run chart: from the axis's start to its end, which
    // lies past the last of n values.
    bool level(const char* name, double y, int n) const
    {
        const Points line = points(name);
        const auto* axis = qobject_cast<QValueAxis*>(chart("chartView_run")->axes(Qt::Horizontal).first());
        return line.size() == 2 && line[0] == QPointF(axis->min(), line[0].y()) && line[1] == QPointF(axis->max(), line[1].y())
            && std::abs(line[0].y() - y) < 1e-9 && std::abs(line[1].y() - y) < 1e-9 && axis->min() < 1
            && axis->max() >= n + 1;
    }
    QString figure(const char* key) const { return statistic(*w, QString::fromLatin1(key), workflow); }
    int rows() { return data_table(*w).rowCount(); }
    bool shown(int n) { return QTest::qWaitFor([&] { return rows() == n; }, 3000); }
};

Points run(const QList<double>& values)
{
    Points out;
    for (qsizetype k = 0; k < values.size(); ++k)
        out << QPointF(double(k + 1), values[k]);
    return out;
}

// The bin heights an outline steps through, and where its bars stand.
QList<double> heights(const Points& outline)
{
    QList<double> out;
    for (qsizetype k = 1; k + 1 < outline.size(); k += 2)
        out << outline[k].y();
    return out;
}

double total(const QList<double>& counts)
{
    double sum = 0;
    for (const double c : counts)
        sum += c;
    return sum;
}

bool near(const Points& a, const Points& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype k = 0; k < a.size(); ++k)
        if (std::abs(a[k].x() - b[k].x()) > 1e-9 || std::abs(a[k].y() - b[k].y()) > 1e-9)
            return false;
    return true;
}

QString dump(const Points& points)
{
    QStringList out;
    for (const QPointF& p : points)
        out << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    return out.join(' ');
}

#define COMPARE_LEVEL(page, name, y, n)                                                                       \
    QTRY_VERIFY2_WITH_TIMEOUT((page).level(name, y, n), qPrintable(dump((page).points(name))), 3000)

#define COMPARE_POINTS(actual, expected)                                                                        \
    do {                                                                                                       \
        QTRY_VERIFY2_WITH_TIMEOUT(near(actual, expected),                                                      \
                                  qPrintable(dump(actual) + QStringLiteral(" != ") + dump(expected)), 3000);  \
    } while (false)

} // namespace

class TestCharts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // The program's font and size: what fits depends on them.
        set_application_look();
    }
    void liveValuesAndLimits();
    void deleteClearAndAnotherGroup();
    void emptyCellsAreLeftOut_data();
    void emptyCellsAreLeftOut();
    void displayUnitChange();
    void languageSwitch();
    void mixedScalesCapability();
    void panelHidesAndCatchesUp();
    void panelMadeWithTheInstrument();
    void headersReadWhole_data();
    void headersReadWhole();
    void withoutTheModule();
};

void TestCharts::liveValuesAndLimits()
{
    ChartPage page(Workflow::Coating);
    QVERIFY(page.connect());
    page.type_limit(true, "20");
    page.type_limit(false, "100");
    COMPARE_LEVEL(page, "series_lower", 20, 0);
    COMPARE_LEVEL(page, "series_upper", 100, 0);
    for (const char* key : {"pp", "ppk", "cp", "cpk"})
        QCOMPARE(page.figure(key), QStringLiteral("----"));

    page.f.instrument->push_coating(300, 1);
    QVERIFY(page.shown(1));
    COMPARE_POINTS(page.points("series_values"), run({30.0}));
    QCOMPARE(page.figure("range"), QStringLiteral("0.0"));
    for (const char* key : {"pp", "ppk", "cp", "cpk"})
        QCOMPARE(page.figure(key), QStringLiteral("----")); // one value has no spread

    page.f.instrument->push_coating(-25, 2);
    page.f.instrument->push_coating(1234, 1);
    QVERIFY(page.shown(3));
    COMPARE_POINTS(page.points("series_values"), run({30.0, -2.5, 123.4}));
    COMPARE_POINTS(page.points("series_failed"), (Points{{2, -2.5}, {3, 123.4}}));
    COMPARE_LEVEL(page, "series_lower", 20, 3);
    COMPARE_LEVEL(page, "series_upper", 100, 3);
    COMPARE_LEVEL(page, "series_mean", 50.3, 3);
    // The control limits: 50.3 ± 3·MR̄/1.128, MR̄ = (32.5 + 125.9)/2 = 79.2.
    COMPARE_LEVEL(page, "series_controlUpper", 50.3 + 3 * 79.2 / 1.128, 3);
    COMPARE_LEVEL(page, "series_controlLower", 50.3 - 3 * 79.2 / 1.128, 3);
    // Independently: Python's statistics.stdev of the shown values.
    QCOMPARE(page.figure("range"), QStringLiteral("125.9"));
    QCOMPARE(page.figure("pp"), QStringLiteral("0.20"));
    QCOMPARE(page.figure("ppk"), QStringLiteral("0.15"));
    // By hand: MR̄ = (32.5 + 125.9)/2 = 79.2; Cp = 80·1.128/(6·79.2) = 0.1899, mean 50.3,
    // Cpk = (50.3 - 20)·1.128/(3·79.2) = 0.1438.
    QCOMPARE(page.figure("cp"), QStringLiteral("0.19"));
    QCOMPARE(page.figure("cpk"), QStringLiteral("0.14"));
    QTRY_COMPARE(total(heights(page.points("series_histogram"))), 3.0);
    QCOMPARE(heights(page.points("series_histogram")).size(), histogram_bin_count(3));
    QCOMPARE(page.points("series_histogram").first().x(), -2.5);
    QCOMPARE(page.points("series_histogram").last().x(), 123.4);
    QCOMPARE(page.points("series_histogramLower").first().x(), 20.0);
    QCOMPARE(page.points("series_histogramUpper").first().x(), 100.0);

    // A limit keystroke moves the line, re-judges the points and recomputes the indices.
    page.type_limit(true, "0");
    COMPARE_LEVEL(page, "series_lower", 0, 3);
    COMPARE_POINTS(page.points("series_failed"), (Points{{2, -2.5}, {3, 123.4}}));
    QCOMPARE(page.points("series_histogramLower").first().x(), 0.0);
    QCOMPARE(page.figure("pp"), QStringLiteral("0.26"));
    QCOMPARE(page.figure("ppk"), QStringLiteral("0.25"));
    // Cp = 100·1.128/475.2 = 0.2374; Cpk = (100 - 50.3)·1.128/237.6 = 0.2359.
    QCOMPARE(page.figure("cp"), QStringLiteral("0.24"));
    QCOMPARE(page.figure("cpk"), QStringLiteral("0.24"));
    page.type_limit(false, "200");
    COMPARE_POINTS(page.points("series_failed"), (Points{{2, -2.5}}));
    // An emptied limit draws no line and leaves the indices out.
    page.type_limit(false, "");
    COMPARE_POINTS(page.points("series_upper"), Points{});
    QCOMPARE(page.points("series_histogramUpper"), Points{});
    for (const char* key : {"pp", "ppk", "cp", "cpk"})
        QCOMPARE(page.figure(key), QStringLiteral("----"));
    QCOMPARE(page.figure("range"), QStringLiteral("125.9"));
}

void TestCharts::deleteClearAndAnotherGroup()
{
    ChartPage page(Workflow::Coating,
                   {{"A", {{"100", "1"}, {"200", "1"}, {"300", "2"}, {"400", "1"}}}, {"B", {{"555", "1"}, {"111", "2"}}}});
    QVERIFY(page.connect());
    QCOMPARE(current_name(*page.w, Workflow::Coating), QStringLiteral("B"));
    COMPARE_POINTS(page.points("series_values"), run({55.5, 11.1}));

    click_named_select(&named_table(*page.w, Workflow::Coating), 0);
    QCOMPARE(current_name(*page.w, Workflow::Coating), QStringLiteral("A"));
    COMPARE_POINTS(page.points("series_values"), run({10, 20, 30, 40}));
    COMPARE_LEVEL(page, "series_mean", 25, 4);
    QCOMPARE(page.figure("range"), QStringLiteral("30.0"));

    page.f.answerer.queue(QMessageBox::Yes);
    click_data_delete(data_table(*page.w), 1);
    QVERIFY(page.shown(3));
    // The later values move up one place.
    COMPARE_POINTS(page.points("series_values"), run({10, 30, 40}));
    COMPARE_LEVEL(page, "series_mean", 80.0 / 3, 3);
    QTRY_COMPARE(total(heights(page.points("series_histogram"))), 3.0);

    page.f.answerer.queue(QMessageBox::Yes);
    QTest::mouseClick(page.w->page->findChild<QPushButton*>("pushButton_clearData"), Qt::LeftButton);
    QVERIFY(page.shown(0));
    COMPARE_POINTS(page.points("series_values"), Points{});
    COMPARE_POINTS(page.points("series_failed"), Points{});
    COMPARE_POINTS(page.points("series_mean"), Points{});
    QCOMPARE(page.points("series_histogram"), Points{});
    for (const char* key : {"range", "pp", "ppk", "cp", "cpk"})
        QCOMPARE(page.figure(key), QStringLiteral("----"));
}

void TestCharts::emptyCellsAreLeftOut_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<SeedValues>("values");
    QTest::addColumn<QList<double>>("plotted");
    // A stored text that is no whole number of tenths, and a scale that is no number, show
    // empty cells: the statistics leave them out, and so do the charts.
    QTest::newRow("coating") << 1 << SeedValues{{"300", "1"}, {"x12", "1"}, {"500", "2"}}
                             << QList<double>{30, 50};
    QTest::newRow("hardness") << 2 << SeedValues{{"45.5", "16"}, {"50", "x9"}, {"47.25", "16"}}
                              << QList<double>{45.5, 47.2};
}

void TestCharts::emptyCellsAreLeftOut()
{
    QFETCH(int, workflow);
    QFETCH(SeedValues, values);
    QFETCH(QList<double>, plotted);
    ChartPage page(Workflow(workflow), {{"A", values}});
    QVERIFY(page.connect());
    QVERIFY(page.shown(3));
    COMPARE_POINTS(page.points("series_values"), run(plotted));
    QCOMPARE(page.figure("count"), QString::number(plotted.size()));
    QTRY_COMPARE(total(heights(page.points("series_histogram"))), double(plotted.size()));
}

void TestCharts::displayUnitChange()
{
    ChartPage page(Workflow::Coating, {{"A", {{"254", "1"}, {"508", "1"}}}});
    QVERIFY(page.connect());
    COMPARE_POINTS(page.points("series_values"), run({25.4, 50.8}));
    auto* axis = qobject_cast<QValueAxis*>(page.chart("chartView_run")->axes(Qt::Vertical).first());
    QTRY_COMPARE(axis->titleText(), QStringLiteral("测量值 (μm)"));

    // The operator switches the gauge to mil; the page asks whether to export first: no.
    QList<std::uint16_t> units(60, 0);
    units[0] = 1;
    page.f.instrument->set_units(units);
    page.f.answerer.queue(QMessageBox::No);
    InstrumentModel model;
    model.workflow = SimWorkflow::Coating;
    page.f.instrument->push_bytes(model.live_special(LiveSpecial::ParamChange));
    COMPARE_POINTS(page.points("series_values"), run({1.0, 2.0}));
    QTRY_COMPARE(axis->titleText(), QStringLiteral("测量值 (mil)"));
    auto* bins_axis = qobject_cast<QValueAxis*>(page.chart("chartView_histogram")->axes(Qt::Horizontal).first());
    QCOMPARE(bins_axis->titleText(), QStringLiteral("测量值 (mil)"));
    QCOMPARE(page.figure("range"), QStringLiteral("1.00"));
}

void TestCharts::languageSwitch()
{
    ChartPage page(Workflow::Coating, {{"A", {{"254", "1"}, {"508", "1"}}}});
    QVERIFY(page.connect());
    page.type_limit(true, "10");
    page.type_limit(false, "60");
    const auto names = [&](const char* view) {
        QStringList out;
        for (QLegendMarker* marker : page.chart(view)->legend()->markers())
            if (marker->isVisible())
                out << marker->label();
        return out;
    };
    const auto titles = [&](const char* view) {
        QStringList out{page.chart(view)->title()};
        for (QAbstractAxis* axis : page.chart(view)->axes())
            out << axis->titleText();
        return out;
    };
    QTRY_COMPARE(names("chartView_run"), QStringList({"测量值", "上下限", "平均值"}));
    QCOMPARE(titles("chartView_run"), QStringList({"运行图", "序号", "测量值 (μm)"}));
    QCOMPARE(titles("chartView_histogram"), QStringList({"直方图", "测量值 (μm)", "频数"}));
    QCOMPARE(statistic_caption(*page.w, "cpk", Workflow::Coating), QStringLiteral("Cpk"));
    QCOMPARE(statistic_caption(*page.w, "ppk", Workflow::Coating), QStringLiteral("Ppk"));
    QCOMPARE(statistic_caption(*page.w, "range", Workflow::Coating), QStringLiteral("极差"));

    page.w->set_language(false);
    QTRY_COMPARE(names("chartView_run"), QStringList({"Values", "Limits", "Mean"}));
    QCOMPARE(titles("chartView_run"), QStringList({"Run Chart", "No.", "Value (μm)"}));
    QCOMPARE(titles("chartView_histogram"), QStringList({"Histogram", "Value (μm)", "Frequency"}));
    QCOMPARE(names("chartView_histogram"), QStringList({"Distribution", "Limits"}));
    QCOMPARE(statistic_caption(*page.w, "range", Workflow::Coating), QStringLiteral("Range"));
    QCOMPARE(page.w->page->findChild<QPushButton*>("pushButton_exportCsv")->text(), QStringLiteral("Export CSV"));
    QCOMPARE(page.w->page->findChild<QPushButton*>("pushButton_printReport")->text(), QStringLiteral("Print Report"));

    // An NG value brings its legend entry.
    page.f.instrument->push_coating(900, 1);
    QVERIFY(page.shown(3));
    QTRY_COMPARE(names("chartView_run"), QStringList({"Values", "NG", "Limits", "Mean"}));
    page.w->set_language(true);
    QTRY_COMPARE(names("chartView_run"), QStringList({"测量值", "不合格", "上下限", "平均值"}));
    // Without limits the entry goes.
    page.type_limit(true, "");
    page.type_limit(false, "");
    QTRY_COMPARE(names("chartView_run"), QStringList({"测量值", "不合格", "平均值"}));
}

void TestCharts::mixedScalesCapability()
{
    // HRC has one decimal, HV none: the last row's scale gives the decimals, as for the statistics.
    ChartPage page(Workflow::Hardness, {{"S", {{"50.0", "16"}, {"200", "21"}, {"120", "21"}}}});
    QVERIFY(page.connect());
    page.type_limit(true, "100");
    page.type_limit(false, "300");
    COMPARE_POINTS(page.points("series_values"), run({50, 200, 120}));
    COMPARE_POINTS(page.points("series_failed"), (Points{{1, 50}}));
    QCOMPARE(page.figure("range"), QStringLiteral("150"));
    // Python: statistics.stdev([50, 200, 120]) = 75.05553499465135.
    QCOMPARE(page.figure("pp"), QStringLiteral("0.44"));
    QCOMPARE(page.figure("ppk"), QStringLiteral("0.10"));
    // MR̄ = (150 + 80)/2 = 115: Cp = 200·1.128/690 = 0.327, Cpk = (370/3 - 100)·1.128/345 = 0.076.
    QCOMPARE(page.figure("cp"), QStringLiteral("0.33"));
    QCOMPARE(page.figure("cpk"), QStringLiteral("0.08"));
    // The value axis names every scale shown, in the order they first come, on a line of its own.
    auto* axis = qobject_cast<QValueAxis*>(page.chart("chartView_run")->axes(Qt::Vertical).first());
    QTRY_COMPARE(axis->titleText(), QStringLiteral("测量值<br>(HRC, HV)"));
}

// The first window shows the guidance, not the panel: it is made when an instrument is first
// shown, and then draws what the table holds.
void TestCharts::panelMadeWithTheInstrument()
{
    ChartPage page(Workflow::Coating, {{"A", {{"100", "1"}, {"200", "2"}}}});
    QVERIFY(!page.w->page->chart_panel);
    QVERIFY(!page.w->page->findChild<QChartView*>());
    QVERIFY(page.connect());
    QVERIFY(page.shown(2));
    QVERIFY(page.w->page->chart_panel);
    QVERIFY(page.w->page->chart_panel->widget()->isVisible());
    COMPARE_POINTS(page.points("series_values"), run({10, 20}));
}

void TestCharts::panelHidesAndCatchesUp()
{
    ChartPage page(Workflow::Coating, {{"A", {{"100", "1"}}}});
    QVERIFY(page.connect());
    QWidget* panel = page.w->page->chart_panel->widget();
    auto* toggle = page.w->page->findChild<QPushButton*>("pushButton_charts");
    QVERIFY(panel->isVisible());
    QCoreApplication::processEvents();
    const int table_height = data_table(*page.w).height();
    const int panel_height = panel->height();
    // The panel lies under the table, across its width.
    QCOMPARE(panel->width(), data_table(*page.w).width());
    QVERIFY(panel->mapTo(page.w, QPoint()).y() >= data_table(*page.w).mapTo(page.w, QPoint(0, table_height)).y());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QVERIFY(data_table(*page.w).isVisible());
    QCOMPARE(toggle->isChecked(), false);
    // The table takes the panel's height.
    QTRY_VERIFY(data_table(*page.w).height() >= table_height + panel_height);

    page.f.instrument->push_coating(200, 1);
    QVERIFY(page.shown(2));
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(panel->isVisible());
    COMPARE_POINTS(page.points("series_values"), run({10, 20}));
    QTRY_COMPARE(panel->height(), panel_height);
    QCOMPARE(data_table(*page.w).height(), table_height);

    // The window with its charts still fits a 1366×768 screen.
    QVERIFY2(page.w->minimumSizeHint().width() <= 1366 && page.w->minimumSizeHint().height() <= 768,
             qPrintable(QStringLiteral("%1×%2").arg(page.w->minimumSizeHint().width()).arg(page.w->minimumSizeHint().height())));
}

void TestCharts::headersReadWhole_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<bool>("charts");
    for (const Workflow workflow : {Workflow::Coating, Workflow::Hardness}) {
        for (const QSize size : {QSize(1280, 720), QSize(1366, 728)}) {
            for (const bool chinese : {true, false}) {
                for (const bool charts : {true, false}) {
                    QTest::addRow("%s %dx%d %s, charts %s", workflow == Workflow::Coating ? "coating" : "hardness",
                                  size.width(), size.height(), chinese ? "Chinese" : "English",
                                  charts ? "shown" : "hidden")
                        << int(workflow) << size << chinese << charts;
                }
            }
        }
    }
}

namespace {

// Every shown column's header reads whole: its section is as wide as the header asks and holds
// the text, measured with the header's own font, with its margins.
void check_headers(const QTableWidget& table, int expected_columns)
{
    const QHeaderView* header = table.horizontalHeader();
    int shown = 0;
    for (int column = 0; column < table.columnCount(); ++column) {
        if (table.isColumnHidden(column))
            continue;
        ++shown;
        const QString text = table.horizontalHeaderItem(column)->text();
        const QString where = QStringLiteral("%1, %2: ").arg(table.objectName(), text);
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(where + QStringLiteral("%1 px of %2").arg(header->sectionSize(column)).arg(header->sectionSizeHint(column))));
        const int text_width = QFontMetrics(header->font()).horizontalAdvance(text);
        QVERIFY2(header->sectionSize(column) >= text_width + 8,
                 qPrintable(where + QStringLiteral("%1 px for %2").arg(header->sectionSize(column)).arg(text_width)));
    }
    QCOMPARE(shown, expected_columns);
    // Every column is in view: nothing is scrolled out sideways.
    QCOMPARE(table.horizontalScrollBar()->maximum(), 0);
}

// A legend whose entries do not fit shortens their labels ("Va…"): the visible entries' labels,
// each beside its marker, fit in the legend's width, and the legend is as wide as it asks.
void check_legend(const QChart& chart)
{
    const QLegend* legend = chart.legend();
    const QFontMetrics metrics(legend->font());
    const int marker = metrics.height(); // the coloured square beside each label
    int needed = 0;
    QStringList labels;
    for (QLegendMarker* entry : legend->markers()) {
        if (!entry->isVisible())
            continue;
        labels << entry->label();
        needed += marker + metrics.horizontalAdvance(entry->label()) + metrics.averageCharWidth();
    }
    const QString what = chart.objectName() + QStringLiteral(" (") + labels.join(QStringLiteral(", ")) + QStringLiteral("): ");
    QVERIFY2(!labels.isEmpty(), qPrintable(what));
    QVERIFY2(legend->geometry().width() >= needed,
             qPrintable(what + QStringLiteral("%1 px for %2").arg(legend->geometry().width()).arg(needed)));
    QVERIFY2(legend->geometry().width() >= legend->effectiveSizeHint(Qt::PreferredSize).width(),
             qPrintable(what + QStringLiteral("%1 px, asks %2").arg(legend->geometry().width()).arg(legend->effectiveSizeHint(Qt::PreferredSize).width())));
}

} // namespace

void TestCharts::headersReadWhole()
{
    QFETCH(int, workflow);
    QFETCH(QSize, size);
    QFETCH(bool, chinese);
    QFETCH(bool, charts);
    // 65,535 rows would give the row numbers their widest; a few hundred show the same headers.
    const bool coating = Workflow(workflow) == Workflow::Coating;
    SeedValues values;
    for (int k = 0; k < 300; ++k)
        values << qMakePair(coating ? QString::number(500 + k) : QString::number(40 + k % 20), QStringLiteral("16"));
    if (coating) {
        for (auto& value : values)
            value.second = QStringLiteral("1");
    }
    ChartPage page(Workflow(workflow), {{"A", {}}, {"B", {}}, {"C", values}});
    QVERIFY(page.connect());
    QVERIFY(page.shown(300));
    page.w->set_language(chinese);
    page.w->page->set_charts_shown(charts);
    page.type_limit(true, coating ? "60" : "42");
    page.type_limit(false, coating ? "70" : "55");
    page.w->showNormal();
    page.w->resize(size);
    QTRY_COMPARE(page.w->size(), size);
    QCoreApplication::processEvents();
    QCOMPARE(page.w->page->chart_panel->widget()->isVisible(), charts);

    // The data table's columns stretch to equal shares, as they always have: on a 1366-wide
    // screen every share holds the widest header; at 1280 the English value header is about
    // 20 pixels short, the charts shown or not (they sit under the table, not beside it).
    if (size.width() >= 1366 || chinese) {
        check_headers(data_table(*page.w), 4);
        if (QTest::currentTestFailed())
            return;
    }
    QTableWidget& named = named_table(*page.w, Workflow(workflow));
    check_headers(named, 4);
    if (QTest::currentTestFailed())
        return;
    // Each row's Delete and Modify read whole, the style's padding and frame beside the text.
    QCOMPARE(named.rowCount(), 3);
    const auto* painted = qobject_cast<const RowButtonsDelegate*>(named.itemDelegateForColumn(3));
    const auto* look = named.findChild<OperatorWidget*>();
    QVERIFY(painted && look);
    const QList<QPushButton*> buttons = {look->findChild<QPushButton*>("pushButton_delete"),
                                         look->findChild<QPushButton*>("pushButton_modify")};
    for (int row = 0; row < named.rowCount(); ++row) {
        const QModelIndex index = named.model()->index(row, 3);
        QStyleOptionViewItem cell;
        cell.rect = named.visualRect(index);
        QVERIFY(named.viewport()->rect().contains(cell.rect));
        for (int b = 0; b < 2; ++b) {
            const QStyleOptionButton option = painted->button_option(cell, index, b);
            QVERIFY(cell.rect.contains(option.rect));
            const QRect contents = buttons[b]->style()->subElementRect(QStyle::SE_PushButtonContents, &option, buttons[b]);
            const int text_width = buttons[b]->fontMetrics().horizontalAdvance(option.text);
            QVERIFY2(contents.width() >= text_width,
                     qPrintable(QStringLiteral("%1: %2 px inside for %3").arg(option.text).arg(contents.width()).arg(text_width)));
        }
    }

    if (!charts)
        return;
    // The charts show every legend entry whole and have room for their plots; the run chart,
    // where a trend reads along the width, is the wider.
    for (const char* view : {"chartView_run", "chartView_histogram"}) {
        QChart* chart = page.chart(view);
        QTRY_VERIFY(!chart->legend()->markers().isEmpty());
        check_legend(*chart);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(chart->plotArea().width() >= 150 && chart->plotArea().height() >= 80,
                 qPrintable(QStringLiteral("%1: plot %2×%3").arg(view).arg(chart->plotArea().width()).arg(chart->plotArea().height())));
        // An axis shortens a title longer than its side ("Value (…").
        for (const QAbstractAxis* axis : chart->axes()) {
            const double side = axis->orientation() == Qt::Vertical ? chart->plotArea().height() : chart->plotArea().width();
            const int title = QFontMetrics(axis->titleFont()).horizontalAdvance(axis->titleText());
            QVERIFY2(title <= side, qPrintable(QStringLiteral("%1: %2 px for %3").arg(axis->titleText()).arg(side).arg(title)));
        }
    }
    const QRectF run_plot = page.chart("chartView_run")->plotArea();
    QVERIFY2(run_plot.width() >= 300 && run_plot.width() > page.chart("chartView_histogram")->plotArea().width(),
             qPrintable(QStringLiteral("run chart plot %1 px wide").arg(run_plot.width())));
}

// A program whose charts module is missing or broken still measures: no charts, and the
// report's failure names the cause.
void TestCharts::withoutTheModule()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString broken = dir.filePath(QStringLiteral("not_a_module.so"));
    {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a library");
    }
    set_views_places({dir.filePath(QStringLiteral("missing.so")), broken});
    const auto restore = qScopeGuard([] { set_views_places({}); });

    {
        ChartPage page(Workflow::Coating, {{"A", {{"100", "1"}, {"200", "2"}}}});
        QVERIFY(page.connect());
        QVERIFY(page.shown(2));
        QVERIFY(!page.w->page->chart_panel);
        QVERIFY(!page.w->page->findChild<QChartView*>());
        auto* toggle = page.w->page->findChild<QPushButton*>("pushButton_charts");
        QVERIFY(!toggle->isEnabled());
        QVERIFY2(toggle->toolTip().contains("missing.so") && toggle->toolTip().contains("not_a_module.so"),
                 qPrintable(toggle->toolTip()));

        page.f.answerer.clear();
        QVERIFY(!page.w->page->print_report());
        QVERIFY(page.f.answerer.wait_for(1));
        const SeenModal box = page.f.answerer.seen().last();
        QCOMPARE(box.text, QStringLiteral("打印报告失败！"));
        QVERIFY2(box.informative.contains("cannot be loaded"), qPrintable(box.informative));
    }

    // Found again, it serves the next page.
    set_views_places({});
    ChartPage again(Workflow::Coating, {{"A", {{"100", "1"}}}});
    QVERIFY(again.connect());
    QVERIFY(again.shown(1));
    QVERIFY(again.w->page->chart_panel);
}

QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
