#include "core/chart_data.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

bool failed_at(const QList<bool>& failed, qsizetype k)
{
    return k < failed.size() && failed[k];
}

// The lowest and the highest of values[first, last) as points, in the order they occur.
void append_extremes(QList<QPointF>& points, const QList<double>& values, qsizetype first, qsizetype last,
                     const QList<bool>* only)
{
    qsizetype low = -1;
    qsizetype high = -1;
    for (qsizetype k = first; k < last; ++k) {
        if (only && !failed_at(*only, k))
            continue;
        if (low < 0 || values[k] < values[low])
            low = k;
        if (high < 0 || values[k] > values[high])
            high = k;
    }
    if (low < 0)
        return;
    const qsizetype a = std::min(low, high);
    const qsizetype b = std::max(low, high);
    points.append(QPointF(double(a + 1), values[a]));
    if (b != a)
        points.append(QPointF(double(b + 1), values[b]));
}

} // namespace

qsizetype run_chart_bucket(qsizetype n, qsizetype max_points)
{
    if (n <= max_points || max_points < 2)
        return 1;
    const qsizetype buckets = max_points / 2;
    qsizetype size = 2;
    while ((n + size - 1) / size > buckets)
        size *= 2;
    return size;
}

RunChartPoints run_chart_bucket_points(const QList<double>& values, const QList<bool>& failed, qsizetype first,
                                       qsizetype last)
{
    RunChartPoints points;
    append_extremes(points.values, values, first, last, nullptr);
    append_extremes(points.failed, values, first, last, &failed);
    return points;
}

RunChartPoints run_chart_points(const QList<double>& values, const QList<bool>& failed, qsizetype max_points)
{
    RunChartPoints points;
    const qsizetype n = values.size();
    const qsizetype size = run_chart_bucket(n, max_points);
    points.values.reserve(size == 1 ? n : 2 * ((n + size - 1) / size));
    for (qsizetype first = 0; first < n; first += size) {
        const qsizetype last = std::min(n, first + size);
        append_extremes(points.values, values, first, last, nullptr);
        append_extremes(points.failed, values, first, last, &failed);
    }
    return points;
}

double nice_step(double raw)
{
    if (!(raw > 0))
        return 1;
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
    const double interval = std::max(1.0, nice_step(last / 6));
    return {std::max(interval, std::ceil(last / interval) * interval), interval};
}

AxisTicks count_axis(qsizetype tallest)
{
    const double interval = std::max(1.0, nice_step(double(tallest) / 4));
    return {std::max(interval, std::ceil(double(tallest) * 1.1 / interval) * interval), interval};
}

int histogram_bin_count(qsizetype values)
{
    if (values <= 1)
        return 1;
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
    return std::clamp<qsizetype>(qsizetype((value - bins.low) / bins.width), 0, count - 1);
}

QList<QPointF> histogram_outline(const Histogram& bins)
{
    QList<QPointF> outline;
    if (bins.counts.isEmpty())
        return outline;
    outline.reserve(2 * bins.counts.size() + 2);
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
        if (!number || !std::isfinite(*number))
            continue;
        low = low ? std::min(*low, *number) : *number;
        high = high ? std::max(*high, *number) : *number;
    }
    if (!low)
        return {};
    const double span = *high - *low;
    const double margin = span > 0 ? span * 0.05 : (fallback_width > 0 ? fallback_width : 1);
    return {*low - margin, *high + margin};
}

} // namespace orvalis
