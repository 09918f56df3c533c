// The charts changed in place (a value appended, limits moved) show exactly what charts drawn
// afresh from the same values show: every series' points and every axis's range, across the
// run chart's bucket size doubling, the histogram's bins being laid out again and NG flags
// changing.
#include "core/chart_data.h"
#include "ui/value_charts.h"

#include <QAreaSeries>
#include <QLineSeries>
#include <QChart>
#include <QGraphicsScene>
#include <QRandomGenerator>
#include <QTest>
#include <QValueAxis>
#include <QXYSeries>

#include <memory>

using namespace orvalis;

namespace {

// Everything the two charts draw, by name: series' points and axes' ranges and ticks.
QStringList drawn(const ValueCharts& charts)
{
    QStringList out;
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

} // namespace

class TestValueCharts : public QObject {
    Q_OBJECT
private slots:
    void appendedEqualsAfresh_data();
    void appendedEqualsAfresh();
    void limitsMovedEqualAfresh();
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

QTEST_MAIN(TestValueCharts)
#include "tst_value_charts.moc"
