#include "views/value_charts.h"

#include "core/chart_data.h"
#include "core/page_rules.h"
#include "core/value_text.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QHelpEvent>
#include <QToolTip>
#include <QLegendMarker>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace orvalis {

namespace {

const QColor VALUE_COLOUR(0x2d, 0x7b, 0xe5);
const QColor FAILED_COLOUR(0xd6, 0x33, 0x33);
const QColor LIMIT_COLOUR(0xe8, 0x59, 0x0c);
const QColor MEAN_COLOUR(0x2b, 0x8a, 0x3e);
const QColor BIN_FILL(0x9e, 0xc5, 0xf4);
const QColor CONTROL_COLOUR(0x7b, 0x2f, 0xbe);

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
const TextPair NELSON_NAME{QStringLiteral("判异点"), QStringLiteral("Nelson rules")};
// The control limits keep their usual abbreviations in either language.
const QString UPPER_CONTROL = QStringLiteral("UCL");
const QString LOWER_CONTROL = QStringLiteral("LCL");

constexpr int FAILED_MARKER = 7;
// A ring wide enough to hold an NG dot: a value can be both.
constexpr int NELSON_MARKER = 13;
// How near the pointer must come to a ring or a control line for its tooltip, in pixels.
constexpr double TIP_REACH = 7;
// Below this height the charts squeeze their axes (an axis gets at most two fifths of the plot's
// height or width), which cuts the axis titles and labels to "...".
constexpr int PANEL_HEIGHT = 240;

// A red dot with a darker rim, at the marker's size: copied without scaling, it is quick to
// draw hundreds of times.
QImage failed_marker()
{
    QImage image(FAILED_MARKER, FAILED_MARKER, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(FAILED_COLOUR.darker(130), 1));
    painter.setBrush(FAILED_COLOUR);
    painter.drawEllipse(QRectF(0.5, 0.5, FAILED_MARKER - 1, FAILED_MARKER - 1));
    return image;
}

// A ring around a value that breaks a Nelson rule, drawn as a picture for the same reason.
QImage nelson_marker()
{
    QImage image(NELSON_MARKER, NELSON_MARKER, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CONTROL_COLOUR, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1, 1, NELSON_MARKER - 2, NELSON_MARKER - 2));
    return image;
}

QChart* new_chart()
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Legend texts a little smaller than the titles: every entry stays whole on one line.
    QFont legend = chart->legend()->font();
    legend.setPointSizeF(legend.pointSizeF() * 0.85);
    chart->legend()->setFont(legend);
    QFont title = chart->titleFont();
    title.setBold(true);
    chart->setTitleFont(title);
    return chart;
}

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

QString value_format(int decimals)
{
    return QStringLiteral("%.%1f").arg(std::clamp(decimals, 0, 6));
}

// Replaces the points only when they differ: every replacement lays the series out again.
void set_points(QXYSeries* series, const QList<QPointF>& points)
{
    if (series->points() != points)
        series->replace(points);
}

// A horizontal line at `y` across [x0, x1], or no points without a value.
void set_level(QXYSeries* series, std::optional<double> y, double x0, double x1)
{
    set_points(series, y ? QList<QPointF>{{x0, *y}, {x1, *y}} : QList<QPointF>{});
}

void set_upright(QXYSeries* series, std::optional<double> x, double y0, double y1)
{
    set_points(series, x ? QList<QPointF>{{*x, y0}, {*x, y1}} : QList<QPointF>{});
}

// The points from x = `from` on become `points`: the last bucket of the run chart, point by
// point, so the rest of a long series stays as it is.
void replace_tail(QXYSeries* series, double from, const QList<QPointF>& points)
{
    qsizetype keep = series->count();
    while (keep > 0 && series->at(keep - 1).x() >= from)
        --keep;
    const qsizetype old = series->count() - keep;
    const qsizetype common = std::min(old, points.size());
    for (qsizetype k = 0; k < common; ++k) {
        if (series->at(keep + k) != points[k])
            series->replace(keep + k, points[k]);
    }
    if (old > common)
        series->removePoints(keep + common, old - common);
    for (qsizetype k = common; k < points.size(); ++k)
        series->append(points[k]);
}

// The fewest decimals that write `step` exactly (up to 6).
int step_digits(double step)
{
    for (int digits = 0; digits < 6; ++digits) {
        const double scaled = step * std::pow(10.0, digits);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled)
            return digits;
    }
    return 6;
}

// applyNiceNumbers starts from the axis's tick count, which it changes: the count is set first,
// so the same range always gives the same axis.
void set_nice_range(QValueAxis* axis, const AxisRange& range, int decimals)
{
    axis->setTickCount(5);
    axis->setRange(range.low, range.high);
    axis->applyNiceNumbers();
    // Nice numbers may take more ticks than the panel at its smallest has height for, and the
    // axis then cuts every label to "...": every other tick goes while their intervals pair up
    // (70 to 130 by 10 becomes by 20).
    while (axis->tickCount() > 6 && (axis->tickCount() - 1) % 2 == 0)
        axis->setTickCount((axis->tickCount() - 1) / 2 + 1);
    // Labels with the digits their step needs, not every value decimal: "100" rather than
    // "100.0", so a narrow chart shows them whole; but every digit it needs, so no two labels
    // read the same ("0.25" and "0.75" on an empty chart's 0 to 1 axis, not "0" and "1").
    const double step = (axis->max() - axis->min()) / std::max(1, axis->tickCount() - 1);
    axis->setLabelFormat(value_format(step > 0 ? step_digits(step) : decimals));
}

double value_step(int decimals)
{
    return std::pow(10.0, -std::clamp(decimals, 0, 6));
}

// A series without points has no place in the legend. The legend lays itself out again at
// every change, so only a change is made.
void show_marker_if(QChart* chart, QAbstractSeries* series, bool drawn)
{
    for (QLegendMarker* marker : chart->legend()->markers(series)) {
        if (marker->isVisible() != drawn) {
            marker->setVisible(drawn);
            // The legend does not give a hidden entry's room back by itself; at once, since a
            // chart drawn right after its layout (the report's) would keep the gap.
            chart->legend()->layout()->invalidate();
            chart->legend()->layout()->activate();
        }
    }
}

void show_marker_if_drawn(QChart* chart, QXYSeries* series)
{
    show_marker_if(chart, series, series->count() > 0);
}

// Limit lines share one legend entry, "Limits", on the lower line's marker.
void show_limits_marker(QChart* chart, QXYSeries* lower, QXYSeries* upper)
{
    show_marker_if(chart, lower, lower->count() > 0 || upper->count() > 0);
    show_marker_if(chart, upper, false);
}

QFont scaled(QFont font, double factor)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// In the page's panel, a chart a few hundred pixels high: texts a little smaller than the
// page's and no room around the chart's parts, so the plot keeps its height and the axes their
// labels whole. The report lays its charts out larger and keeps the defaults.
void fit_chart_in_panel(QChart* chart)
{
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setMargins(QMargins(2, 2, 8, 2));
    chart->setTitleFont(scaled(chart->titleFont(), 0.9));
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLabelsFont(scaled(axis->labelsFont(), 0.85));
        axis->setTitleFont(scaled(axis->titleFont(), 0.85));
    }
}

} // namespace

ValueCharts::ValueCharts()
{
    run_ = new_chart();
    run_->setObjectName(QStringLiteral("chart_run"));
    values_ = new_series<QLineSeries>(run_, "series_values", VALUE_COLOUR, 1, Qt::SolidLine);
    failed_ = new_series<QScatterSeries>(run_, "series_failed", FAILED_COLOUR, 1, Qt::SolidLine);
    failed_->setColor(FAILED_COLOUR);
    failed_->setMarkerSize(FAILED_MARKER);
    // Drawn as one picture per point: a marker item per point is laid out, restyled and
    // painted as a path at every change, which cost a live value tens of milliseconds with
    // hundreds of NG points.
    failed_->setLightMarker(failed_marker());
    failed_->setPointsVisible(false);
    // Over the NG dots, so that a value both NG and out of control shows the dot in its ring.
    nelson_ = new_series<QScatterSeries>(run_, "series_nelson", CONTROL_COLOUR, 1, Qt::SolidLine);
    nelson_->setColor(CONTROL_COLOUR);
    nelson_->setMarkerSize(NELSON_MARKER);
    nelson_->setLightMarker(nelson_marker());
    nelson_->setPointsVisible(false);
    lower_ = new_series<QLineSeries>(run_, "series_lower", LIMIT_COLOUR, 1.5, Qt::DashLine);
    upper_ = new_series<QLineSeries>(run_, "series_upper", LIMIT_COLOUR, 1.5, Qt::DashLine);
    mean_ = new_series<QLineSeries>(run_, "series_mean", MEAN_COLOUR, 1.5, Qt::DashDotLine);
    // Dashed like the limits, in their own colour, and named on the plot rather than in the
    // legend: the legend of the page's panel has no room left, and the label carries the value.
    control_lower_ = new_series<QLineSeries>(run_, "series_controlLower", CONTROL_COLOUR, 1.2, Qt::DashLine);
    control_upper_ = new_series<QLineSeries>(run_, "series_controlUpper", CONTROL_COLOUR, 1.2, Qt::DashLine);
    for (QGraphicsSimpleTextItem** label : {&lower_label_, &upper_label_}) {
        *label = new QGraphicsSimpleTextItem(run_);
        (*label)->setBrush(CONTROL_COLOUR);
        (*label)->setZValue(10); // over the series
        (*label)->hide();
    }
    run_x_ = new QValueAxis;
    run_y_ = new QValueAxis;
    run_x_->setLabelFormat(QStringLiteral("%.0f"));
    run_x_->setTickType(QValueAxis::TicksDynamic);
    run_x_->setTickAnchor(0);
    run_->addAxis(run_x_, Qt::AlignBottom);
    run_->addAxis(run_y_, Qt::AlignLeft);
    for (QAbstractSeries* series : run_->series())
        attach(series, run_x_, run_y_);

    histogram_ = new_chart();
    histogram_->setObjectName(QStringLiteral("chart_histogram"));
    // An area series does not own the line that bounds it: the line is its child instead.
    bins_series_ = new QAreaSeries;
    outline_ = new QLineSeries(bins_series_);
    outline_->setObjectName(QStringLiteral("series_histogramOutline"));
    bins_series_->setUpperSeries(outline_);
    bins_series_->setObjectName(QStringLiteral("series_histogram"));
    bins_series_->setBrush(BIN_FILL);
    bins_series_->setPen(QPen(VALUE_COLOUR, 1));
    histogram_->addSeries(bins_series_);
    bins_lower_ = new_series<QLineSeries>(histogram_, "series_histogramLower", LIMIT_COLOUR, 2, Qt::DashLine);
    bins_upper_ = new_series<QLineSeries>(histogram_, "series_histogramUpper", LIMIT_COLOUR, 2, Qt::DashLine);
    bins_x_ = new QValueAxis;
    bins_y_ = new QValueAxis;
    bins_y_->setLabelFormat(QStringLiteral("%.0f"));
    histogram_->addAxis(bins_x_, Qt::AlignBottom);
    histogram_->addAxis(bins_y_, Qt::AlignLeft);
    for (QAbstractSeries* series : histogram_->series())
        attach(series, bins_x_, bins_y_);
    bins_y_->setTickType(QValueAxis::TicksDynamic);
    bins_y_->setTickAnchor(0);

    // A legend laid out anew (charts shown before a scene takes them, as the report's) shows
    // every entry again: the hidden ones are hidden again.
    for (QChart* chart : {run_, histogram_})
        relayouts_ << QObject::connect(chart, &QChart::plotAreaChanged, chart, [this] { show_markers(); });
    relayouts_ << QObject::connect(run_, &QChart::plotAreaChanged, run_, [this] { place_control_labels(); });
}

ValueCharts::~ValueCharts()
{
    // The charts may outlive this object (a scene owns them).
    for (const QMetaObject::Connection& connection : relayouts_)
        QObject::disconnect(connection);
}

void ValueCharts::show(const ChartInput& input)
{
    input_ = input;
    input_.failed.resize(input_.values.size(), false);
    if (input_.values.isEmpty())
        input_.mean.reset();
    if (!input_.values.isEmpty()) {
        const auto [low, high] = std::minmax_element(input_.values.begin(), input_.values.end());
        run_low_ = *low;
        run_high_ = *high;
    }
    show_texts();
    show_run();
    show_histogram();
    show_markers();
}

void ValueCharts::append(double value, bool failed, std::optional<double> mean)
{
    const qsizetype n = input_.values.size(); // the new value's place
    input_.values.append(value);
    input_.failed.append(failed);
    input_.mean = mean;
    run_low_ = n == 0 ? value : std::min(run_low_, value);
    run_high_ = n == 0 ? value : std::max(run_high_, value);
    show_control();

    const qsizetype size = run_chart_bucket(n + 1);
    if (size != bucket_) {
        show_run();
    } else {
        const qsizetype first = n / size * size;
        const RunChartPoints last = run_chart_bucket_points(input_.values, input_.failed, first, n + 1);
        replace_tail(values_, double(first + 1), last.values);
        replace_tail(failed_, double(first + 1), last.failed);
        fit_run_axes();
    }

    const qsizetype bin = histogram_bin_of(bins_, value, n + 1);
    if (bin < 0) {
        show_histogram();
    } else {
        const double height = double(++bins_.counts[bin]);
        const double left = bins_.low + bins_.width * double(bin);
        outline_->replace(2 * bin + 1, QPointF(left, height));
        outline_->replace(2 * bin + 2, QPointF(left + bins_.width, height));
        fit_histogram_axes();
    }
    show_markers();
}

void ValueCharts::set_limits(std::optional<double> lower, std::optional<double> upper, const QList<bool>& failed)
{
    input_.lower = lower;
    input_.upper = upper;
    input_.failed = failed;
    input_.failed.resize(input_.values.size(), false);
    set_points(failed_, run_chart_points(input_.values, input_.failed).failed);
    fit_run_axes();
    fit_histogram_axes();
    show_markers();
}

void ValueCharts::show_run()
{
    show_control();
    bucket_ = run_chart_bucket(input_.values.size());
    const RunChartPoints points = run_chart_points(input_.values, input_.failed);
    values_->replace(points.values);
    failed_->replace(points.failed);
    fit_run_axes();
}

void ValueCharts::fit_run_axes()
{
    const AxisTicks x = run_chart_axis(input_.values.size());
    if (run_x_shown_ != x) {
        // The axis lays out a tick per interval at once: the interval set first, from a range
        // that could hold tens of thousands of ticks, would make as many items. Through a
        // single tick neither order can do that.
        run_x_->setTickInterval(x.top + 1);
        run_x_->setRange(0, x.top);
        run_x_->setTickInterval(x.interval);
        run_x_shown_ = x;
    }
    // The lines run across the whole axis, so a value appended leaves them where they are.
    set_level(lower_, input_.lower, 0, x.top);
    set_level(upper_, input_.upper, 0, x.top);
    set_level(mean_, input_.mean, 0, x.top);
    const std::optional<ControlLimits>& control = control_.limits;
    set_level(control_lower_, control ? std::optional(control->lower) : std::nullopt, 0, x.top);
    set_level(control_upper_, control ? std::optional(control->upper) : std::nullopt, 0, x.top);

    // The control limits are part of what the chart is read against: always in view.
    QList<std::optional<double>> extremes{input_.lower, input_.upper};
    if (!input_.values.isEmpty())
        extremes << run_low_ << run_high_;
    if (control)
        extremes << control->lower << control->upper;
    const AxisRange y = padded_range(extremes, value_step(input_.decimals));
    if (run_y_shown_ != y) {
        set_nice_range(run_y_, y, input_.decimals);
        run_y_shown_ = y;
    }
    place_control_labels();
}

void ValueCharts::show_control()
{
    // Centred on the mean line.
    control_ = run_chart_control(input_.values, input_.mean);
    set_points(nelson_, control_.marked);
    if (const std::optional<ControlLimits>& control = control_.limits) {
        lower_label_->setText(LOWER_CONTROL + QLatin1Char(' ') + fixed_text(control->lower, input_.decimals));
        upper_label_->setText(UPPER_CONTROL + QLatin1Char(' ') + fixed_text(control->upper, input_.decimals));
    }
}

void ValueCharts::place_control_labels()
{
    const QRectF plot = run_->plotArea();
    const std::optional<ControlLimits>& control = control_.limits;
    for (QGraphicsSimpleTextItem* label : {lower_label_, upper_label_}) {
        const bool upper = label == upper_label_;
        if (!control || plot.isEmpty()) {
            label->hide();
            continue;
        }
        // At the right end of the line, outside the band: above the UCL, below the LCL.
        label->setFont(run_->legend()->font());
        const QSizeF size = label->boundingRect().size();
        const QPointF end = run_->mapToPosition(QPointF(run_x_->max(), upper ? control->upper : control->lower),
                                                upper ? control_upper_ : control_lower_);
        const double y = upper ? end.y() - size.height() : end.y() + 1;
        label->setPos(plot.right() - size.width() - 2, y);
        label->setVisible(plot.contains(end.x() - 1, end.y()));
    }
}

QString ValueCharts::tip_at(const QPointF& at) const
{
    const std::optional<ControlLimits>& control = control_.limits;
    if (!control)
        return {};
    // The nearest ring within reach.
    qsizetype nearest = -1;
    double best = TIP_REACH;
    for (const QPointF& point : control_.marked) {
        const QPointF shown = run_->mapToPosition(point, nelson_);
        const double distance = std::hypot(shown.x() - at.x(), shown.y() - at.y());
        if (distance <= best) {
            best = distance;
            nearest = qsizetype(point.x()) - 1;
        }
    }
    const bool zh = input_.chinese;
    if (nearest >= 0 && nearest < control_.marks.size())
        return nelson_tip(nearest + 1, input_.values[nearest], control_.marks[nearest], input_.decimals, zh);
    if (!run_->plotArea().contains(at))
        return {};
    const int places = input_.decimals + 1;
    for (const bool upper : {true, false}) {
        const double level = upper ? control->upper : control->lower;
        const QPointF shown = run_->mapToPosition(QPointF(run_x_->min(), level), upper ? control_upper_ : control_lower_);
        if (std::abs(shown.y() - at.y()) > TIP_REACH)
            continue;
        return (zh ? QStringLiteral("%1 = 平均值 %2 3σ = %3\nσ = MR̄/1.128 = %4（MR̄ = %5）")
                   : QStringLiteral("%1 = mean %2 3σ = %3\nσ = MR̄/1.128 = %4 (MR̄ = %5)"))
            .arg(upper ? UPPER_CONTROL : LOWER_CONTROL, upper ? QStringLiteral("+") : QStringLiteral("−"),
                 fixed_text(level, places), fixed_text(control->sigma, places),
                 fixed_text(control->mean_moving_range, places));
    }
    return {};
}

void ValueCharts::show_histogram()
{
    bins_ = histogram(input_.values, value_step(input_.decimals));
    outline_->replace(histogram_outline(bins_));
    fit_histogram_axes();
}

void ValueCharts::fit_histogram_axes()
{
    qsizetype tallest = 0;
    for (const qsizetype count : bins_.counts)
        tallest = std::max(tallest, count);
    // Whole counts on the axis: a nice step, and the top on a tick.
    const AxisTicks y = count_axis(tallest);
    if (bins_y_shown_ != y) {
        bins_y_->setTickInterval(y.top);
        bins_y_->setRange(0, y.top);
        bins_y_->setTickInterval(y.interval);
        bins_y_shown_ = y;
    }
    set_upright(bins_lower_, input_.lower, 0, y.top);
    set_upright(bins_upper_, input_.upper, 0, y.top);

    QList<std::optional<double>> edges{input_.lower, input_.upper};
    if (!bins_.counts.isEmpty())
        edges << bins_.low << bins_.high();
    const AxisRange x = padded_range(edges, value_step(input_.decimals));
    if (bins_x_shown_ != x) {
        set_nice_range(bins_x_, x, input_.decimals);
        bins_x_shown_ = x;
    }
}

void ValueCharts::show_markers()
{
    show_marker_if_drawn(run_, failed_);
    show_marker_if_drawn(run_, nelson_);
    show_marker_if_drawn(run_, mean_);
    show_marker_if(run_, control_lower_, false);
    show_marker_if(run_, control_upper_, false);
    show_limits_marker(run_, lower_, upper_);
    show_limits_marker(histogram_, bins_lower_, bins_upper_);
}

void ValueCharts::show_texts()
{
    const bool zh = input_.chinese;
    const QString value_axis = input_.unit.isEmpty()
        ? VALUE_AXIS.in(zh)
        : QStringLiteral("%1 (%2)").arg(VALUE_AXIS.in(zh), input_.unit);
    run_->setTitle(RUN_TITLE.in(zh));
    run_x_->setTitleText(READING_AXIS.in(zh));
    // Upright, the title has only the plot's height: several units go on a line of their own.
    run_y_->setTitleText(input_.unit.contains(QLatin1Char(','))
                             ? QStringLiteral("%1<br>(%2)").arg(VALUE_AXIS.in(zh), input_.unit)
                             : value_axis);
    values_->setName(VALUES_NAME.in(zh));
    failed_->setName(FAILED_NAME.in(zh));
    lower_->setName(LIMITS_NAME.in(zh));
    upper_->setName(UPPER_NAME.in(zh));
    mean_->setName(MEAN_NAME.in(zh));
    nelson_->setName(NELSON_NAME.in(zh));
    control_lower_->setName(LOWER_CONTROL);
    control_upper_->setName(UPPER_CONTROL);

    histogram_->setTitle(HISTOGRAM_TITLE.in(zh));
    bins_x_->setTitleText(value_axis);
    bins_y_->setTitleText(FREQUENCY_AXIS.in(zh));
    bins_series_->setName(BINS_NAME.in(zh));
    bins_lower_->setName(LIMITS_NAME.in(zh));
    bins_upper_->setName(UPPER_NAME.in(zh));
    // A full show sets every range anew.
    run_y_shown_.reset();
    bins_x_shown_.reset();
}

ChartPanel::ChartPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("widget_charts"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The run chart gets about three fifths of the width: a trend reads along it.
    for (const auto& [chart, name, stretch] : {std::tuple{charts_.run_chart(), "chartView_run", 8},
                                               std::tuple{charts_.histogram_chart(), "chartView_histogram", 5}}) {
        fit_chart_in_panel(chart);
        auto* view = new QChartView(chart, this);
        view->setObjectName(QString::fromLatin1(name));
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(240, PANEL_HEIGHT);
        layout->addWidget(view, stretch);
        if (chart == charts_.run_chart())
            run_view_ = view;
    }
    run_view_->viewport()->installEventFilter(this);
}

bool ChartPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != run_view_->viewport() || event->type() != QEvent::ToolTip)
        return QWidget::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QPointF at = charts_.run_chart()->mapFromScene(run_view_->mapToScene(help->pos()));
    const QString tip = charts_.tip_at(at);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, run_view_->viewport());
    return true;
}

QSize ChartPanel::sizeHint() const
{
    return {QWidget::sizeHint().width(), PANEL_HEIGHT};
}

} // namespace orvalis
