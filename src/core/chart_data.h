#pragma once
// The points of the run chart and the histogram of the shown values: plain numbers, no
// widgets, so that the page, the report and the tests share one computation.

#include "core/page_rules.h"
#include "core/process_control.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace orvalis {

// Above this many values the run chart keeps, for each bucket of consecutive values, its
// lowest and highest: a chart a few hundred pixels wide shows the same line, and drawing stays
// quick at tens of thousands of values.
inline constexpr qsizetype RUN_CHART_MAX_POINTS = 1000;

// The run chart: value k (from 0) at x = k + 1, in table order. `failed` (same length as
// `values`, or shorter: missing ones passed) marks the NG values, drawn again as red points.
struct RunChartPoints {
    QList<QPointF> values;
    QList<QPointF> failed;
};
// How many consecutive values share a bucket at n values: 1 up to `max_points` values, else
// the smallest power of two that keeps two points per bucket within `max_points`. Buckets
// start at multiples of the size, so a value appended changes the last bucket only, until the
// size doubles.
qsizetype run_chart_bucket(qsizetype n, qsizetype max_points = RUN_CHART_MAX_POINTS);
// The points of the bucket values[first, last): its lowest and highest value in table order
// (one point when they are the same value), and the same among its NG values.
RunChartPoints run_chart_bucket_points(const QList<double>& values, const QList<bool>& failed, qsizetype first,
                                       qsizetype last);
RunChartPoints run_chart_points(const QList<double>& values, const QList<bool>& failed,
                                qsizetype max_points = RUN_CHART_MAX_POINTS);

// What the run chart adds as a control chart of individuals: the control limits (none
// without them, see individuals_control_limits), each value's Nelson marks against them (all
// none without limits) and the points of the marked values, kept per bucket as the NG points
// are (a bucket's lowest and highest marked value).
struct RunChartControl {
    std::optional<ControlLimits> limits;
    QList<NelsonMarks> marks;
    QList<QPointF> marked;
};
// `mean` as for individuals_control_limits: the mean line's value, when the chart has it.
RunChartControl run_chart_control(const QList<double>& values, std::optional<double> mean = std::nullopt,
                                  qsizetype max_points = RUN_CHART_MAX_POINTS);

// A Nelson rule as the chart names it: "准则1：…" / "Rule 1: …".
TextPair nelson_rule_text(NelsonRule rule);
// The tooltip of a marked value: its number (from 1) and value with `decimals`, then one line
// per rule it breaks, in rule order.
QString nelson_tip(qsizetype number, double value, NelsonMarks marks, int decimals, bool chinese);
// An axis from 0 to `top` with a tick every `interval`, both whole numbers.
struct AxisTicks {
    double top = 1;
    double interval = 1;
    bool operator==(const AxisTicks&) const = default;
};
// The run chart's axis of reading numbers at n values: about six ticks, ending on a tick past
// the last value, so that further values fit in without moving the axis.
AxisTicks run_chart_axis(qsizetype n);
// The histogram's count axis: about four ticks, the top on a tick above the tallest bin.
AxisTicks count_axis(qsizetype tallest);
// 1, 2 or 5 times a power of ten, at least `raw`; 1 for no positive `raw`.
double nice_step(double raw);

// Equal-width bins from `low`; the last bin includes its upper edge.
struct Histogram {
    double low = 0;
    double width = 1;
    QList<qsizetype> counts;
    double lowest = 0; // the binned values' extremes
    double highest = 0;
    double high() const { return low + width * double(counts.size()); }
};

// Sturges' rule, ceil(log2 n) + 1, kept between 1 and 40.
int histogram_bin_count(qsizetype values);

// The values binned in one pass between their minimum and maximum. Equal values (or a single
// one) make one bin `fallback_width` wide centred on them; no values, no bins.
Histogram histogram(const QList<double>& values, double fallback_width);
// The bin that `value` falls in when it joins the binned values as the n-th; -1 when the
// bins would be laid out anew (another bin count, or a value beyond the extremes).
qsizetype histogram_bin_of(const Histogram& bins, double value, qsizetype n);

// The bins' outline as steps, from (low, 0) up and across each bin and down to (high, 0):
// what an area series fills.
QList<QPointF> histogram_outline(const Histogram& bins);

// An axis range that holds every number given (values' extremes, limits, mean) with a margin
// of 5 % of the span on each side; a zero span gets `fallback_width` each side.
struct AxisRange {
    double low = 0;
    double high = 1;
    bool operator==(const AxisRange&) const = default;
};
AxisRange padded_range(const QList<std::optional<double>>& numbers, double fallback_width);

} // namespace orvalis
