/*
 * Builds two charts once, in the constructor, and keeps their series and axes as members, so each
 * later show only replaces points, ranges and texts. The run chart draws the readings in order,
 * with failed readings as dots and dashed lines for the limits and the mean. The histogram draws
 * bins as a filled outline between upright limit lines. show refills the run chart, then the
 * histogram, then every title and series name in the chosen language. ChartPanel stacks a view of
 * each chart.
 */
#include "ui/value_charts.h"

#include "core/chart_data.h"
#include "core/page_rules.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

const QColor VALUE_COLOUR(0x2d, 0x7b, 0xe5);
const QColor FAILED_COLOUR(0xd6, 0x33, 0x33);
const QColor LIMIT_COLOUR(0xe8, 0x59, 0x0c);
const QColor MEAN_COLOUR(0x2b, 0x8a, 0x3e);
const QColor BIN_FILL(0x9e, 0xc5, 0xf4);

const TextPair RUN_TITLE{QStringLiteral("运行图"), QStringLiteral("Run Chart")};
const TextPair HISTOGRAM_TITLE{QStringLiteral("直方图"), QStringLiteral("Histogram")};
const TextPair READING_AXIS{QStringLiteral("序号"), QStringLiteral("No.")};
const TextPair VALUE_AXIS{QStringLiteral("测量值"), QStringLiteral("Value")};
const TextPair FREQUENCY_AXIS{QStringLiteral("频数"), QStringLiteral("Frequency")};
const TextPair VALUES_NAME{QStringLiteral("测量值"), QStringLiteral("Values")};
const TextPair FAILED_NAME{QStringLiteral("不合格"), QStringLiteral("NG")};
const TextPair LIMITS_NAME{QStringLiteral("上下限"), QStringLiteral("Limits")};
const TextPair UPPER_NAME{QStringLiteral("上限"), QStringLiteral("Upper limit")};
const TextPair MEAN_NAME{QStringLiteral("平均值"), QStringLiteral("Mean")};
const TextPair BINS_NAME{QStringLiteral("分布"), QStringLiteral("Distribution")};

// Both charts share these settings; without animation a refill shows its final state at once.
QChart* new_chart()
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    // A narrow panel must still hold every entry of the legend on its one line.
    QFont legend = chart->legend()->font();
    // For example, a 10-point legend font becomes 8.5 points.
    legend.setPointSizeF(legend.pointSizeF() * 0.85);
    chart->legend()->setFont(legend);
    QFont title = chart->titleFont();
    title.setBold(true);
    chart->setTitleFont(title);
    return chart;
}

// Gives the series a name and pen and adds it to the chart; axes are attached separately, after
// every series is added.
template <class Series>
Series* new_series(QChart* chart, const char* name, const QColor& colour, qreal width, Qt::PenStyle style)
{
    auto* series = new Series;
    series->setObjectName(QString::fromLatin1(name));
    QPen pen(colour, width, style);
    series->setPen(pen);
    chart->addSeries(series);
    return series;
}

void attach(QAbstractSeries* series, QValueAxis* x, QValueAxis* y)
{
    series->attachAxis(x);
    series->attachAxis(y);
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double nice_step(double raw)
{
    // Zero, negative and NaN input all give 1. Traces: 2.5 has power 1, and 1 and 2 fall short, so
    // the result is 5; 0.3 has power 0.1 and gives 0.5.
    if (!(raw > 0))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw)
            return factor * power;
    }
    return 10 * power;
}

QString value_format(int decimals)
{
    // Decimals are clamped to 0–6: 2 gives "%.2f", 9 gives "%.6f".
    return QStringLiteral("%.%1f").arg(std::clamp(decimals, 0, 6));
}

// A horizontal line at `y` across [x0, x1], or no points without a value.
void set_level(QLineSeries* series, std::optional<double> y, double x0, double x1)
{
    if (y)
        series->replace(QList<QPointF>{{x0, *y}, {x1, *y}});
    else
        series->clear();
}

// A vertical line at `x` across [y0, y1], or no points without a value.
void set_upright(QLineSeries* series, std::optional<double> x, double y0, double y1)
{
    if (x)
        series->replace(QList<QPointF>{{*x, y0}, {*x, y1}});
    else
        series->clear();
}

// A series without points has no place in the legend.
void show_marker_if(QChart* chart, QAbstractSeries* series, bool drawn)
{
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(drawn);
}

void show_marker_if_drawn(QChart* chart, QXYSeries* series)
{
    show_marker_if(chart, series, series->count() > 0);
}

// Limit lines share one legend entry, "Limits", on the lower line's marker.
void show_limits_marker(QChart* chart, QXYSeries* lower, QXYSeries* upper)
{
    // The lower line's marker stands for both lines, so a chart with only an upper limit still
    // lists "Limits"; the upper line's own marker is always hidden.
    show_marker_if(chart, lower, lower->count() > 0 || upper->count() > 0);
    show_marker_if(chart, upper, false);
}

} // namespace

ValueCharts::ValueCharts()
{
    run_ = new_chart();
    run_->setObjectName(QStringLiteral("chart_run"));
    values_ = new_series<QLineSeries>(run_, "series_values", VALUE_COLOUR, 1.5, Qt::SolidLine);
    // The pen from new_series outlines the dots; setColor fills them.
    failed_ = new_series<QScatterSeries>(run_, "series_failed", FAILED_COLOUR, 1, Qt::SolidLine);
    failed_->setColor(FAILED_COLOUR);
    failed_->setMarkerSize(7);
    lower_ = new_series<QLineSeries>(run_, "series_lower", LIMIT_COLOUR, 1.5, Qt::DashLine);
    upper_ = new_series<QLineSeries>(run_, "series_upper", LIMIT_COLOUR, 1.5, Qt::DashLine);
    mean_ = new_series<QLineSeries>(run_, "series_mean", MEAN_COLOUR, 1.5, Qt::DashDotLine);
    run_x_ = new QValueAxis;
    run_y_ = new QValueAxis;
    // Whole-number reading labels, with dynamic ticks counted from 0.
    run_x_->setLabelFormat(QStringLiteral("%.0f"));
    run_x_->setTickType(QValueAxis::TicksDynamic);
    run_x_->setTickAnchor(0);
    run_->addAxis(run_x_, Qt::AlignBottom);
    run_->addAxis(run_y_, Qt::AlignLeft);
    for (QAbstractSeries* series : run_->series())
        attach(series, run_x_, run_y_);

    histogram_ = new_chart();
    histogram_->setObjectName(QStringLiteral("chart_histogram"));
    outline_ = new QLineSeries;
    outline_->setObjectName(QStringLiteral("series_histogramOutline"));
    // With no lower series the area runs from the outline down to zero. Only bins_ is added to the
    // chart, not outline_, so the attach loop below covers bins_ and the two limit lines.
    bins_ = new QAreaSeries(outline_);
    bins_->setObjectName(QStringLiteral("series_histogram"));
    bins_->setBrush(BIN_FILL);
    bins_->setPen(QPen(VALUE_COLOUR, 1));
    histogram_->addSeries(bins_);
    bins_lower_ = new_series<QLineSeries>(histogram_, "series_histogramLower", LIMIT_COLOUR, 2, Qt::DashLine);
    bins_upper_ = new_series<QLineSeries>(histogram_, "series_histogramUpper", LIMIT_COLOUR, 2, Qt::DashLine);
    bins_x_ = new QValueAxis;
    bins_y_ = new QValueAxis;
    bins_y_->setLabelFormat(QStringLiteral("%.0f"));
    histogram_->addAxis(bins_x_, Qt::AlignBottom);
    histogram_->addAxis(bins_y_, Qt::AlignLeft);
    for (QAbstractSeries* series : histogram_->series())
        attach(series, bins_x_, bins_y_);
    // Set after the axes are attached, like the run chart's x axis.
    bins_y_->setTickType(QValueAxis::TicksDynamic);
    bins_y_->setTickAnchor(0);
}

void ValueCharts::show(const ChartInput& input)
{
    show_run(input);
    show_histogram(input);
    show_texts(input);
}

void ValueCharts::show_run(const ChartInput& input)
{
    const RunChartPoints points = run_chart_points(input.values, input.failed);
    values_->replace(points.values);
    failed_->replace(points.failed);

    const double n = double(input.values.size());
    // With n readings the x axis and the level lines span 0 to n+1: 20 readings give 0 to 21.
    const double x1 = n + 1;
    set_level(lower_, input.lower, 0, x1);
    set_level(upper_, input.upper, 0, x1);
    // The mean line appears only when there are readings, even if a mean is given.
    set_level(mean_, input.values.isEmpty() ? std::nullopt : input.mean, 0, x1);

    // The axis lays out a tick per interval at once: the interval set first, from a range that
    // could hold tens of thousands of ticks, would make as many items. Through a single tick
    // neither order can do that.
    run_x_->setTickInterval(x1 + 1);
    run_x_->setRange(0, x1);
    // Continuing the example, x1 = 21: the first interval of 22 leaves one tick at 0, then
    // nice_step(3.5) = 5 gives ticks at 0, 5, 10, 15 and 20.
    run_x_->setTickInterval(nice_step(x1 / 6));
    // The smallest shown unit: 2 decimals give 0.01.
    const double step = std::pow(10.0, -std::clamp(input.decimals, 0, 6));
    // The y range must hold both limits and the lowest and highest reading; without readings only
    // the limits enter.
    QList<std::optional<double>> extremes{input.lower, input.upper};
    if (!input.values.isEmpty()) {
        const auto [low, high] = std::minmax_element(input.values.begin(), input.values.end());
        extremes << *low << *high;
    }
    const AxisRange range = padded_range(extremes, step);
    run_y_->setRange(range.low, range.high);
    // applyNiceNumbers may widen the padded range so that ticks fall on round values.
    run_y_->applyNiceNumbers();
    run_y_->setLabelFormat(value_format(input.decimals));
    show_marker_if_drawn(run_, failed_);
    show_marker_if_drawn(run_, mean_);
    show_limits_marker(run_, lower_, upper_);
}

void ValueCharts::show_histogram(const ChartInput& input)
{
    const double step = std::pow(10.0, -std::clamp(input.decimals, 0, 6));
    const Histogram bins = histogram(input.values, step);
    outline_->replace(histogram_outline(bins));
    // The tallest bin's count; 0 when there are no bins.
    qsizetype tallest = 0;
    for (const qsizetype count : bins.counts)
        tallest = std::max(tallest, count);
    // Whole counts on the axis: a nice step, and the top on a tick.
    const double interval = std::max(1.0, nice_step(double(tallest) / 4));
    // Trace: a tallest bin of 13 gives nice_step(3.25) = 5 and a top of ceil(14.3 / 5) × 5 = 15.
    // With no bins, nice_step(0) = 1 gives an interval of 1 and a top of 1.
    const double top = std::max(interval, std::ceil(double(tallest) * 1.1 / interval) * interval);
    // The limit lines run the full height of the count axis.
    set_upright(bins_lower_, input.lower, 0, top);
    set_upright(bins_upper_, input.upper, 0, top);

    // The x range holds both limits and the outer edges of the bins, the edges only when there are
    // bins.
    QList<std::optional<double>> edges{input.lower, input.upper};
    if (!bins.counts.isEmpty())
        edges << bins.low << bins.high();
    const AxisRange range = padded_range(edges, step);
    bins_x_->setRange(range.low, range.high);
    bins_x_->applyNiceNumbers();
    bins_x_->setLabelFormat(value_format(input.decimals));
    // The same single-tick order as the run chart's x axis: an interval of `top` over 0 to `top`
    // lays out only the ticks 0 and `top` before the real interval applies. A top of 15 with
    // interval 5 ends at 0, 5, 10 and 15.
    bins_y_->setTickInterval(top);
    bins_y_->setRange(0, top);
    bins_y_->setTickInterval(interval);
    show_limits_marker(histogram_, bins_lower_, bins_upper_);
}

void ValueCharts::show_texts(const ChartInput& input)
{
    const bool zh = input.chinese;
    // A unit is added in brackets: unit "N" gives "Value (N)". Both charts use this title for
    // their value axes.
    const QString value_axis = input.unit.isEmpty()
        ? VALUE_AXIS.in(zh)
        : QStringLiteral("%1 (%2)").arg(VALUE_AXIS.in(zh), input.unit);
    run_->setTitle(RUN_TITLE.in(zh));
    run_x_->setTitleText(READING_AXIS.in(zh));
    run_y_->setTitleText(value_axis);
    values_->setName(VALUES_NAME.in(zh));
    failed_->setName(FAILED_NAME.in(zh));
    // The lower line carries the shared "Limits" name that show_limits_marker leaves in the
    // legend.
    lower_->setName(LIMITS_NAME.in(zh));
    upper_->setName(UPPER_NAME.in(zh));
    mean_->setName(MEAN_NAME.in(zh));

    histogram_->setTitle(HISTOGRAM_TITLE.in(zh));
    bins_x_->setTitleText(value_axis);
    bins_y_->setTitleText(FREQUENCY_AXIS.in(zh));
    bins_->setName(BINS_NAME.in(zh));
    bins_lower_->setName(LIMITS_NAME.in(zh));
    bins_upper_->setName(UPPER_NAME.in(zh));
}

// The two views stack vertically with equal stretch, sharing the height evenly, and neither
// shrinks below 260 by 200 pixels.
ChartPanel::ChartPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("widget_charts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const auto& [chart, name] : {std::pair{charts_.run_chart(), "chartView_run"},
                                      std::pair{charts_.histogram_chart(), "chartView_histogram"}}) {
        auto* view = new QChartView(chart, this);
        view->setObjectName(QString::fromLatin1(name));
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(260, 200);
        layout->addWidget(view, 1);
    }
}

} // namespace orvalis
