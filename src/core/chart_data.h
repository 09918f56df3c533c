#pragma once
// The points of the run chart and the histogram of the shown values: plain numbers, no
// widgets, so that the page, the report and the tests share one computation.

#include <QList>
#include <QPointF>

#include <optional>

namespace orvalis {

// Above this many values the run chart keeps, for each run of consecutive values, its lowest
// and highest: a chart a few hundred pixels wide shows the same line, and redrawing stays
// quick at tens of thousands of values.
inline constexpr qsizetype RUN_CHART_MAX_POINTS = 2000;

// The run chart: value k (from 0) at x = k + 1, in table order. `failed` (same length as
// `values`, or shorter: missing ones passed) marks the NG values, drawn again as red points.
struct RunChartPoints {
    QList<QPointF> values;
    QList<QPointF> failed;
};
RunChartPoints run_chart_points(const QList<double>& values, const QList<bool>& failed,
                                qsizetype max_points = RUN_CHART_MAX_POINTS);

// Equal-width bins from `low`; the last bin includes its upper edge.
struct Histogram {
    double low = 0;
    double width = 1;
    QList<qsizetype> counts;
    double high() const { return low + width * double(counts.size()); }
};

// Sturges' rule, ceil(log2 n) + 1, kept between 1 and 40.
int histogram_bin_count(qsizetype values);

// The values binned in one pass between their minimum and maximum. Equal values (or a single
// one) make one bin `fallback_width` wide centred on them; no values, no bins.
Histogram histogram(const QList<double>& values, double fallback_width);

// The bins' outline as steps, from (low, 0) up and across each bin and down to (high, 0):
// what an area series fills.
QList<QPointF> histogram_outline(const Histogram& bins);

// An axis range that holds every number given (values' extremes, limits, mean) with a margin
// of 5 % of the span on each side; a zero span gets `fallback_width` each side.
struct AxisRange {
    double low = 0;
    double high = 1;
};
AxisRange padded_range(const QList<std::optional<double>>& numbers, double fallback_width);

} // namespace orvalis
