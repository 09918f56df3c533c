/*
 * Turns a list of readings into the plain numbers a run chart and a histogram are drawn from, with
 * no widgets involved. Long runs are thinned into fixed-size buckets that keep each bucket's
 * lowest and highest points, so the NG points and the Nelson-marked points are thinned the same
 * way as the line. Axis helpers round tick spacing to 1, 2 or 5 times a power of ten. The
 * histogram functions share one bin layout, so a later value can be placed without binning
 * everything again.
 */
#include "core/chart_data.h"

#include "core/value_text.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

// An index past the end of `failed` counts as passed, so a shorter flag list is accepted.
bool failed_at(const QList<bool>& failed, qsizetype k)
{
    return k < failed.size() && failed[k];
}

// The lowest and the highest of values[first, last) for which `taken(k)` holds, as points, in
// the order they occur.
template <class Taken>
void append_extremes(QList<QPointF>& points, const QList<double>& values, qsizetype first, qsizetype last,
                     Taken taken)
{
    // -1 means no index has been taken yet. When nothing in the range is taken, no point is added.
    qsizetype low = -1;
    qsizetype high = -1;
    for (qsizetype k = first; k < last; ++k) {
        if (!taken(k))
            continue;
        if (low < 0 || values[k] < values[low])
            low = k;
        if (high < 0 || values[k] > values[high])
            high = k;
    }
    if (low < 0)
        return;
    // The two extremes are added in index order, not in value order, so the line still runs left
    // to right. x is the index plus 1, so value 0 sits at x = 1.
    const qsizetype a = std::min(low, high);
    const qsizetype b = std::max(low, high);
    points.append(QPointF(double(a + 1), values[a]));
    // A bucket whose lowest and highest are the same index, such as a single value, gives one
    // point and not two.
    if (b != a)
        points.append(QPointF(double(b + 1), values[b]));
}

} // namespace

qsizetype run_chart_bucket(qsizetype n, qsizetype max_points)
{
    // With too few points allowed to hold a pair, or few enough values, nothing is thinned.
    if (n <= max_points || max_points < 2)
        return 1;
    const qsizetype buckets = max_points / 2;
    qsizetype size = 2;
    // Doubling keeps bucket starts at multiples of the size. For n = 5000 and max 1000 there are
    // 500 buckets: 2 gives 2500 and 4 gives 1250, both too many; 8 gives 625, still too many; 16
    // gives 313, so the size is 16.
    while ((n + size - 1) / size > buckets)
        size *= 2;
    return size;
}

RunChartPoints run_chart_bucket_points(const QList<double>& values, const QList<bool>& failed, qsizetype first,
                                       qsizetype last)
{
    RunChartPoints points;
    append_extremes(points.values, values, first, last, [](qsizetype) { return true; });
    append_extremes(points.failed, values, first, last, [&](qsizetype k) { return failed_at(failed, k); });
    return points;
}

RunChartPoints run_chart_points(const QList<double>& values, const QList<bool>& failed, qsizetype max_points)
{
    RunChartPoints points;
    const qsizetype n = values.size();
    const qsizetype size = run_chart_bucket(n, max_points);
    // One point per value when not thinned, otherwise at most two per bucket.
    points.values.reserve(size == 1 ? n : 2 * ((n + size - 1) / size));
    for (qsizetype first = 0; first < n; first += size) {
        const qsizetype last = std::min(n, first + size);
        // The line and the NG points are both thinned over the same buckets, so each red point
        // lies on a drawn extreme of its bucket or between them.
        append_extremes(points.values, values, first, last, [](qsizetype) { return true; });
        append_extremes(points.failed, values, first, last, [&](qsizetype k) { return failed_at(failed, k); });
    }
    return points;
}

RunChartControl run_chart_control(const QList<double>& values, std::optional<double> mean, qsizetype max_points)
{
    RunChartControl control;
    control.limits = individuals_control_limits(values, mean);
    // Without limits every value gets empty marks and `marked` stays empty, so callers can still
    // index `marks` by value.
    if (!control.limits) {
        control.marks = QList<NelsonMarks>(values.size(), 0);
        return control;
    }
    control.marks = nelson_rules(values, control.limits->centre, control.limits->sigma);
    const qsizetype n = values.size();
    const qsizetype size = run_chart_bucket(n, max_points);
    const QList<NelsonMarks>& marks = control.marks;
    // The buckets match those of run_chart_points for the same n and max_points, so the marked
    // points line up with the thinned line.
    for (qsizetype first = 0; first < n; first += size)
        append_extremes(control.marked, values, first, std::min(n, first + size),
                        [&](qsizetype k) { return marks[k] != 0; });
    return control;
}

TextPair nelson_rule_text(NelsonRule rule)
{
    switch (rule) {
    case NelsonRule::BeyondThreeSigma:
        return {QStringLiteral("准则1：1点距中心线超过3σ"), QStringLiteral("Rule 1: a point more than 3σ from the centre line")};
    case NelsonRule::NineOnOneSide:
        return {QStringLiteral("准则2：连续9点落在中心线同一侧"),
                QStringLiteral("Rule 2: 9 points in a row on one side of the centre line")};
    case NelsonRule::SixTrending:
        return {QStringLiteral("准则3：连续6点递增或递减"), QStringLiteral("Rule 3: 6 points in a row rising or falling")};
    case NelsonRule::FourteenAlternating:
        return {QStringLiteral("准则4：连续14点交替上下"),
                QStringLiteral("Rule 4: 14 points in a row alternating up and down")};
    }
    return {};
}

QString nelson_tip(qsizetype number, double value, NelsonMarks marks, int decimals, bool chinese)
{
    QStringList lines{(chinese ? QStringLiteral("序号 %1：%2") : QStringLiteral("No. %1: %2"))
                          .arg(number)
                          .arg(fixed_text(value, decimals))};
    // Rules are numbered from 1. Each rule the value breaks adds one line, in rule order.
    for (int k = 1; k <= NELSON_RULE_COUNT; ++k) {
        if (breaks(marks, nelson_rule(k)))
            lines << nelson_rule_text(nelson_rule(k)).in(chinese);
    }
    return lines.join(QLatin1Char('\n'));
}

double nice_step(double raw)
{
    if (!(raw > 0))
        return 1;
    // The power of ten at or below `raw`. For raw = 37 it is 10, and 50 is the first of 10, 20 and
    // 50 that reaches 37. For raw = 95 none of 10, 20 or 50 does, so the result is 100.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw)
            return factor * power;
    }
    return 10 * power;
}

AxisTicks run_chart_axis(qsizetype n)
{
    const double last = double(n + 1);
    // For n = 20, last = 21 and 21 / 6 = 3.5 rounds up to a step of 5. The top is ceil(21 / 5) × 5
    // = 25, giving {25, 5}.
    const double interval = std::max(1.0, nice_step(last / 6));
    return {std::max(interval, std::ceil(last / interval) * interval), interval};
}

AxisTicks count_axis(qsizetype tallest)
{
    const double interval = std::max(1.0, nice_step(double(tallest) / 4));
    // The extra 10 % leaves room above the tallest bin. For tallest = 17 the step is
    // nice_step(4.25) = 5, and 18.7 rounds up to a top of 20.
    return {std::max(interval, std::ceil(double(tallest) * 1.1 / interval) * interval), interval};
}

int histogram_bin_count(qsizetype values)
{
    if (values <= 1)
        return 1;
    // For 100 values, log2 100 ≈ 6.64 rounds up to 7, plus 1 gives 8 bins.
    const int bins = int(std::ceil(std::log2(double(values)))) + 1;
    return std::clamp(bins, 1, 40);
}

Histogram histogram(const QList<double>& values, double fallback_width)
{
    Histogram bins;
    if (values.isEmpty())
        return bins;
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    bins.lowest = *lowest;
    bins.highest = *highest;
    const double span = *highest - *lowest;
    // All values are equal, or the span is not a number. One bin of the fallback width holds them
    // all, centred on the value.
    if (!(span > 0)) {
        bins.width = fallback_width > 0 ? fallback_width : 1;
        bins.low = *lowest - bins.width / 2;
        bins.counts = {values.size()};
        return bins;
    }
    const int count = histogram_bin_count(values.size());
    bins.low = *lowest;
    bins.width = span / count;
    bins.counts = QList<qsizetype>(count, 0);
    for (const double v : values) {
        // The maximum, and rounding at a bin's upper edge, land in the last bin.
        ++bins.counts[histogram_bin_of(bins, v, values.size())];
    }
    return bins;
}

qsizetype histogram_bin_of(const Histogram& bins, double value, qsizetype n)
{
    const qsizetype count = bins.counts.size();
    // A value beyond the extremes, or another bin count, lays every bin out anew.
    if (count == 0 || histogram_bin_count(n) != count || !(value >= bins.lowest && value <= bins.highest))
        return -1;
    if (!(bins.highest > bins.lowest))
        return 0; // equal values: their one bin
    // The maximum gives exactly `count` and is clamped into the last bin. With low 0, width 2.5
    // and 4 bins, the value 10 gives 4, which becomes 3.
    return std::clamp<qsizetype>(qsizetype((value - bins.low) / bins.width), 0, count - 1);
}

QList<QPointF> histogram_outline(const Histogram& bins)
{
    QList<QPointF> outline;
    if (bins.counts.isEmpty())
        return outline;
    outline.reserve(2 * bins.counts.size() + 2);
    // The outline starts and ends on the axis so that a filled area series closes on y = 0.
    outline.append(QPointF(bins.low, 0));
    for (qsizetype k = 0; k < bins.counts.size(); ++k) {
        const double left = bins.low + bins.width * double(k);
        const double height = double(bins.counts[k]);
        outline.append(QPointF(left, height));
        outline.append(QPointF(left + bins.width, height));
    }
    outline.append(QPointF(bins.high(), 0));
    return outline;
}

AxisRange padded_range(const QList<std::optional<double>>& numbers, double fallback_width)
{
    std::optional<double> low;
    std::optional<double> high;
    for (const std::optional<double>& number : numbers) {
        // Missing, infinite and NaN numbers are ignored. When none are left the default range {0,
        // 1} is returned.
        if (!number || !std::isfinite(*number))
            continue;
        low = low ? std::min(*low, *number) : *number;
        high = high ? std::max(*high, *number) : *number;
    }
    if (!low)
        return {};
    const double span = *high - *low;
    // For numbers from 10 to 20 the margin is 0.5, giving {9.5, 20.5}.
    const double margin = span > 0 ? span * 0.05 : (fallback_width > 0 ? fallback_width : 1);
    return {*low - margin, *high + margin};
}

} // namespace orvalis
