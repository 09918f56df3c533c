// The charts changed in place (a value appended, limits moved) show exactly what charts drawn
// afresh from the same values show: every series' points and every axis's range, across the
// run chart's bucket size doubling, the histogram's bins being laid out again and NG flags
// changing; the control limits, their labels and the Nelson rings included. The run chart as a
// control chart, with its tooltips.
#include "core/chart_data.h"
#include "ui/startup.h"
#include "views/value_charts.h"

#include <QAreaSeries>
#include <QLineSeries>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHelpEvent>
#include <QToolTip>
#include <QLegend>
#include <QLegendMarker>
#include <QRandomGenerator>
#include <QTest>
#include <QValueAxis>
#include <QXYSeries>

#include <memory>

using namespace orvalis;

namespace {

// The texts the run chart writes on its plot: the control limits' labels, when shown.
QStringList plot_labels(QChart* chart)
{
    QStringList labels;
    for (QGraphicsItem* item : chart->childItems()) {
        if (const auto* label = dynamic_cast<QGraphicsSimpleTextItem*>(item); label && label->isVisible())
            labels << label->text();
    }
    labels.sort();
    return labels;
}

// Everything the two charts draw, by name: series' points and axes' ranges and ticks, and the
// control limits' labels (their texts: where they stand depends on the chart's layout).
QStringList drawn(const ValueCharts& charts)
{
    QStringList out;
    for (QGraphicsItem* item : charts.run_chart()->childItems()) {
        if (const auto* label = dynamic_cast<QGraphicsSimpleTextItem*>(item))
            out << QStringLiteral("label: ") + label->text();
    }
    for (QChart* chart : {charts.run_chart(), charts.histogram_chart()}) {
        for (QAbstractSeries* series : chart->series()) {
            auto* xy = qobject_cast<QXYSeries*>(series);
            if (auto* area = qobject_cast<QAreaSeries*>(series))
                xy = area->upperSeries();
            QStringList points;
            for (const QPointF& p : xy->points())
                points << QStringLiteral("(%1,%2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
            out << series->objectName() + QLatin1Char(':') + points.join(QLatin1Char(' '));
        }
        for (QAbstractAxis* axis : chart->axes()) {
            const auto* value = static_cast<QValueAxis*>(axis);
            out << QStringLiteral("axis %1: %2..%3 ticks %4/%5 %6")
                       .arg(axis->titleText())
                       .arg(value->min(), 0, 'g', 17)
                       .arg(value->max(), 0, 'g', 17)
                       .arg(value->tickCount())
                       .arg(value->tickInterval())
                       .arg(value->labelFormat());
        }
    }
    return out;
}

// A fresh pair of charts in a scene, which owns them.
struct Charts {
    QGraphicsScene scene;
    ValueCharts charts;
    Charts()
    {
        scene.addItem(charts.run_chart());
        scene.addItem(charts.histogram_chart());
    }
};

QStringList drawn_afresh(const ChartInput& input)
{
    Charts fresh;
    fresh.charts.show(input);
    return drawn(fresh.charts);
}

double mean_of(const QList<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    return sum / double(values.size());
}

#define COMPARE_DRAWN(actual, expected, step)                                                                 \
    do {                                                                                                       \
        const QStringList a_ = (actual);                                                                       \
        const QStringList e_ = (expected);                                                                     \
        for (qsizetype k_ = 0; k_ < std::max(a_.size(), e_.size()); ++k_) {                                    \
            const QString av_ = a_.value(k_);                                                                  \
            const QString ev_ = e_.value(k_);                                                                  \
            QVERIFY2(av_ == ev_, qPrintable(QStringLiteral("%1: %2\n  != %3").arg(step, av_.left(400), ev_.left(400)))); \
        }                                                                                                      \
    } while (false)

// The texts a chart shows now: titles, axis titles and labels, legend entries.
QStringList shown_texts(QChart* chart)
{
    QStringList texts;
    QList<QGraphicsItem*> items = chart->childItems();
    for (qsizetype k = 0; k < items.size(); ++k) {
        items += items[k]->childItems();
        if (const auto* text = dynamic_cast<QGraphicsTextItem*>(items[k]); text && text->isVisible())
            texts << text->toPlainText();
    }
    return texts;
}

// The labels a value axis with fixed ticks writes, bottom to top.
QStringList fixed_tick_labels(const QValueAxis& axis)
{
    QStringList labels;
    const int count = axis.tickCount();
    for (int k = 0; k < count; ++k) {
        const double at = axis.min() + (axis.max() - axis.min()) * k / std::max(1, count - 1);
        labels << QString::asprintf(qPrintable(axis.labelFormat()), at);
    }
    return labels;
}

} // namespace

class TestValueCharts : public QObject {
    Q_OBJECT
private slots:
    void appendedEqualsAfresh_data();
    void appendedEqualsAfresh();
    void limitsMovedEqualAfresh();
    void textsWholeInTheSmallestPanel_data();
    void textsWholeInTheSmallestPanel();
    void limitsHaveOneLegendEntry();
    void controlLimitsAndNelsonRings();
};

void TestValueCharts::appendedEqualsAfresh_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("check_every");
    // From nothing: every value is a point, the histogram goes 1, 2, 3... bins, the axes grow.
    QTest::newRow("from empty") << 0 << 300 << 1;
    // Across the step from every value to buckets (past RUN_CHART_MAX_POINTS), doublings of
    // the bucket and a new bin count at 2,048 values.
    QTest::newRow("into buckets") << int(RUN_CHART_MAX_POINTS) - 10 << 2300 << 7;
    // A long run: the bucket size stays, new extremes move the histogram's bins.
    QTest::newRow("long run") << 65500 << 80 << 1;
}

void TestValueCharts::appendedEqualsAfresh()
{
    QFETCH(int, start);
    QFETCH(int, appended);
    QFETCH(int, check_every);
    QRandomGenerator random(start + 7);
    const auto next_value = [&](int k) {
        // Mostly 40.0 to 60.0; now and then a new extreme, and runs of equal values.
        if (k % 53 == 0)
            return 20.0 + double(random.bounded(60000)) / 1000;
        if (k % 11 < 3)
            return 50.0;
        return 40.0 + double(random.bounded(200)) / 10;
    };
    ChartInput input;
    input.lower = 42;
    input.upper = 58;
    input.unit = QStringLiteral("μm");
    input.decimals = 1;
    for (int k = 0; k < start; ++k) {
        input.values << next_value(k);
        input.failed << (input.values.last() < 42 || input.values.last() > 58);
    }
    if (!input.values.isEmpty())
        input.mean = mean_of(input.values);

    Charts shown;
    shown.charts.show(input);
    COMPARE_DRAWN(drawn(shown.charts), drawn_afresh(input), QStringLiteral("start"));
    for (int k = 0; k < appended; ++k) {
        const double value = next_value(start + k);
        const bool failed = value < 42 || value > 58;
        input.values << value;
        input.failed << failed;
        input.mean = mean_of(input.values);
        shown.charts.append(value, failed, input.mean);
        if (k % check_every == 0 || k + 1 == appended)
            COMPARE_DRAWN(drawn(shown.charts), drawn_afresh(input), QStringLiteral("value %1").arg(start + k + 1));
    }
    QCOMPARE(shown.charts.input().values, input.values);
}

void TestValueCharts::limitsMovedEqualAfresh()
{
    ChartInput input;
    input.unit = QStringLiteral("HV");
    input.decimals = 0;
    for (int k = 0; k < 5000; ++k)
        input.values << double(100 + (k * 37) % 200);
    input.mean = mean_of(input.values);
    Charts shown;
    shown.charts.show(input);
    // Limits set, narrowed, reversed, moved outside every value, and taken away again.
    const QList<QPair<std::optional<double>, std::optional<double>>> limits = {
        {120, 280}, {150, 250}, {250, 150}, {-50, 1000}, {std::nullopt, 200}, {std::nullopt, std::nullopt}};
    for (const auto& [lower, upper] : limits) {
        input.lower = lower;
        input.upper = upper;
        input.failed.clear();
        for (const double v : input.values)
            input.failed << (v < lower.value_or(0) || v > upper.value_or(0));
        shown.charts.set_limits(lower, upper, input.failed);
        COMPARE_DRAWN(drawn(shown.charts), drawn_afresh(input),
                      QStringLiteral("limits %1..%2").arg(lower.value_or(-1)).arg(upper.value_or(-1)));
    }
}

void TestValueCharts::textsWholeInTheSmallestPanel_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<bool>("limits");
    const QList<double> few{45.3, 46.1, 44.0, 47.2};
    const QList<double> many{612, 598, 640, 587, 605, 611, 620, 633, 590, 602, 615, 609};
    for (const bool chinese : {true, false}) {
        const char* language = chinese ? "zh" : "en";
        QTest::addRow("%s empty, no limits", language) << chinese << QString() << 0 << QList<double>{} << false;
        QTest::addRow("%s empty, limits", language) << chinese << QStringLiteral("μm") << 1 << QList<double>{} << true;
        QTest::addRow("%s one value", language) << chinese << QStringLiteral("HRC") << 1 << QList<double>{45.3} << false;
        QTest::addRow("%s coating", language) << chinese << QStringLiteral("μm") << 1 << few << true;
        QTest::addRow("%s hardness", language) << chinese << QStringLiteral("HV") << 0 << many << true;
        QTest::addRow("%s mixed scales", language) << chinese << QStringLiteral("HRC, HV") << 0 << many << false;
        // Control limits well beyond the values widen the value axis to three-digit labels
        // with a decimal ("125.0").
        QTest::addRow("%s control limits beyond the values", language)
            << chinese << QStringLiteral("μm") << 1 << QList<double>{101.7, 94.5, 106.1, 97.3, 101.5} << true;
    }
}

// In the panel at its smallest, every title, axis title, label and legend entry is shown
// whole, and the ticks of an axis never read alike (an empty chart's 0 to 1 axis included).
void TestValueCharts::textsWholeInTheSmallestPanel()
{
    QFETCH(bool, chinese);
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(QList<double>, values);
    QFETCH(bool, limits);
    set_application_look(); // the program's fonts: their heights decide what fits
    ChartPanel panel;
    panel.resize(panel.minimumSizeHint());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    ChartInput input;
    input.chinese = chinese;
    input.unit = unit;
    input.decimals = decimals;
    input.values = values;
    if (!values.isEmpty())
        input.mean = mean_of(values);
    if (limits) {
        input.lower = values.isEmpty() ? 40.0 : values.first() - 1;
        input.upper = values.isEmpty() ? 60.0 : values.first() + 1;
    }
    panel.charts().show(input);
    // The charts lay their texts out at the event loop's next turns.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    for (QChart* chart : {panel.charts().run_chart(), panel.charts().histogram_chart()}) {
        const QStringList texts = shown_texts(chart);
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts) {
            QVERIFY2(!text.contains(QStringLiteral("...")) && !text.contains(QChar(0x2026)),
                     qPrintable(chart->objectName() + QStringLiteral(" shows a cut text: ") + texts.join(" | ")));
        }
        for (QAbstractAxis* axis : chart->axes()) {
            const QString title = QString(axis->titleText()).replace(QStringLiteral("<br>"), QStringLiteral("\n"));
            QVERIFY2(texts.contains(title), qPrintable(title + " missing: " + texts.join(" | ")));
            const auto* value = static_cast<QValueAxis*>(axis);
            if (value->tickType() != QValueAxis::TicksFixed)
                continue;
            const QStringList labels = fixed_tick_labels(*value);
            QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
        }
    }
}

// The two limit lines share one legend entry, also in charts shown before a scene takes them
// (as the report draws them).
void TestValueCharts::limitsHaveOneLegendEntry()
{
    ChartInput input;
    input.values = {45.3, 46.1, 44.0};
    input.lower = 44.5;
    input.upper = 46.0;
    ValueCharts charts;
    charts.show(input);
    QGraphicsScene scene;
    for (QChart* chart : {charts.run_chart(), charts.histogram_chart()}) {
        scene.addItem(chart);
        chart->setGeometry(QRectF(0, 0, 480, 370));
    }
    QCoreApplication::processEvents();
    for (QChart* chart : {charts.run_chart(), charts.histogram_chart()}) {
        QStringList entries;
        for (QLegendMarker* marker : chart->legend()->markers()) {
            if (marker->isVisible())
                entries << marker->label();
        }
        QCOMPARE(entries.count(QStringLiteral("上下限")), 1);
        QVERIFY2(!entries.contains(QStringLiteral("上限")), qPrintable(entries.join(" | ")));
    }
}

// The run chart as a control chart: the control limits as lines across it with their labels,
// rings on the values that break a rule, a legend entry for the rings only, and tooltips that
// say what a ring breaks and how a limit was found.
void TestValueCharts::controlLimitsAndNelsonRings()
{
    set_application_look();
    ChartPanel panel;
    panel.resize(900, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Nine readings of 1.0, then 100.0: mean 109/10 = 10.9; MR̄ = 99/9 = 11, σ = 11/1.128,
    // 3σ = 33/1.128 = 29.255: UCL 40.155, LCL -18.355. The nine lie on one side (rule 2),
    // 100 is 89.1 from the centre (rule 1).
    ChartInput input;
    input.chinese = false;
    input.unit = QStringLiteral("μm");
    input.decimals = 1;
    input.values = QList<double>(9, 1.0) << 100.0;
    input.failed = QList<bool>(10, false);
    input.mean = 10.9;
    panel.charts().show(input);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    QChart* run = panel.charts().run_chart();
    const auto series = [run](const char* name) {
        for (QAbstractSeries* s : run->series())
            if (s->objectName() == QLatin1String(name))
                return static_cast<QXYSeries*>(s);
        return static_cast<QXYSeries*>(nullptr);
    };
    const double ucl = 10.9 + 33 / 1.128;
    const double lcl = 10.9 - 33 / 1.128;
    const auto level = [&](const char* name, double y) {
        const QList<QPointF> points = series(name)->points();
        return points.size() == 2 && std::abs(points[0].y() - y) < 1e-9 && std::abs(points[1].y() - y) < 1e-9
            && points[0].x() == 0 && points[1].x() >= 11;
    };
    QVERIFY(level("series_controlUpper", ucl));
    QVERIFY(level("series_controlLower", lcl));
    // The axis holds them.
    const auto* y = static_cast<QValueAxis*>(run->axes(Qt::Vertical).first());
    QVERIFY2(y->min() <= lcl && y->max() >= ucl, qPrintable(QStringLiteral("%1..%2").arg(y->min()).arg(y->max())));
    QCOMPARE(plot_labels(run), (QStringList{"LCL -18.4", "UCL 40.2"}));

    QList<QPointF> rings;
    for (int k = 1; k <= 9; ++k)
        rings << QPointF(k, 1.0);
    rings << QPointF(10, 100.0);
    QCOMPARE(series("series_nelson")->points(), rings);
    QStringList entries;
    for (QLegendMarker* marker : run->legend()->markers()) {
        if (marker->isVisible())
            entries << marker->label();
    }
    QCOMPARE(entries, (QStringList{"Values", "Nelson rules", "Mean"}));

    // What a tooltip request over a point of the plot shows, once any earlier tip has gone.
    auto* view = panel.findChild<QChartView*>(QStringLiteral("chartView_run"));
    const auto tip_over = [&](const QPointF& value, const char* name) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("<an earlier tip stayed>");
        const QPoint at = view->mapFromScene(run->mapToScene(run->mapToPosition(value, series(name))));
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tip_over({10, 100}, "series_nelson"),
             QStringLiteral("No. 10: 100.0\nRule 1: a point more than 3σ from the centre line"));
    QCOMPARE(tip_over({3, 1}, "series_nelson"),
             QStringLiteral("No. 3: 1.0\nRule 2: 9 points in a row on one side of the centre line"));
    // σ = 11/1.128 = 9.752 and the limits with one more decimal than the values.
    QCOMPARE(tip_over({6, ucl}, "series_controlUpper"),
             QStringLiteral("UCL = mean + 3σ = 40.16\nσ = MR̄/1.128 = 9.75 (MR̄ = 11.00)"));
    QCOMPARE(tip_over({6, lcl}, "series_controlLower"),
             QStringLiteral("LCL = mean − 3σ = -18.36\nσ = MR̄/1.128 = 9.75 (MR̄ = 11.00)"));
    // Between the lines and away from the rings: nothing.
    QCOMPARE(tip_over({6, 70}, "series_values"), QString());
    QToolTip::hideText();

    // One more 1.0 appended: mean 110/11 = 10; MR̄ = (99 + 99)/10 = 19.8; the last reading
    // starts a new run below. The chart follows as if drawn afresh (appendedEqualsAfresh).
    panel.charts().append(1.0, false, 10.0);
    QVERIFY(level("series_controlUpper", 10 + 3 * 19.8 / 1.128));
    QCOMPARE(plot_labels(run), (QStringList{"LCL -42.7", "UCL 62.7"}));

    // Control limits beyond every value and limit still lie within the value axis: 10 12 11 13
    // alone would give an axis of about 9 to 14, their limits are 11.5 ± 3·(5/3)/1.128 =
    // 11.5 ± 4.433.
    input.values = {10, 12, 11, 13};
    input.failed = QList<bool>(4, false);
    input.mean = 11.5;
    panel.charts().show(input);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    QVERIFY2(y->min() <= 11.5 - 5 / 1.128 && y->max() >= 11.5 + 5 / 1.128,
             qPrintable(QStringLiteral("%1..%2").arg(y->min()).arg(y->max())));
    QCOMPARE(plot_labels(run), (QStringList{"LCL 7.1", "UCL 15.9"}));

    // Without spread there are no control limits, no labels, no rings and no legend entry.
    input.values = QList<double>(5, 3.0);
    input.failed = QList<bool>(5, false);
    input.mean = 3.0;
    panel.charts().show(input);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(series("series_controlUpper")->points().isEmpty());
    QVERIFY(series("series_nelson")->points().isEmpty());
    QCOMPARE(plot_labels(run), QStringList{});
    for (QLegendMarker* marker : run->legend()->markers()) {
        if (marker->isVisible())
            QVERIFY2(marker->label() != QStringLiteral("Nelson rules"), "a legend entry for no rings");
    }
}

QTEST_MAIN(TestValueCharts)
#include "tst_value_charts.moc"
