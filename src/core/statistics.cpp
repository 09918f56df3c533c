#include "core/statistics.h"

#include "core/process_control.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace orvalis {

namespace {

// Compensated sum of term(0) .. term(n - 1), in that order, so that long runs of
// similar values or large values mixed with small ones keep their low digits.
template <typename Term>
double neumaier_sum(qsizetype n, Term term)
{
    double s = term(0);
    double c = 0;
    for (qsizetype i = 1; i < n; ++i) {
        const double x = term(i);
        const double t = s + x;
        c += std::abs(s) >= std::abs(x) ? (s - t) + x : (x - t) + s;
        s = t;
    }
    // An overflowed sum leaves an infinite or NaN correction; adding it would
    // only turn an infinite result into NaN.
    if (c != 0 && std::isfinite(c))
        s += c;
    return s;
}

} // namespace

Statistics statistics(const QList<double>& all_values)
{
    // Shared, not copied, when every value is a number (the usual case): the statistics and
    // the run chart's centre line are computed for every live value of a long run.
    const auto finite = [](double v) { return std::isfinite(v); };
    QList<double> values;
    if (std::all_of(all_values.begin(), all_values.end(), finite)) {
        values = all_values;
    } else {
        values.reserve(all_values.size());
        std::copy_if(all_values.begin(), all_values.end(), std::back_inserter(values), finite);
    }
    if (values.isEmpty())
        throw std::invalid_argument("statistics of no values");
    const qsizetype n = values.size();
    Statistics result;
    result.count = n;
    result.maximum = values.front();
    result.minimum = values.front();
    for (const double v : values) {
        if (v > result.maximum)
            result.maximum = v;
        if (v < result.minimum)
            result.minimum = v;
    }
    result.average = neumaier_sum(n, [&](qsizetype i) { return values[i]; }) / double(n);
    const double squares = neumaier_sum(n, [&](qsizetype i) {
        const double d = values[i] - result.average;
        return d * d;
    });
    result.standard_deviation = std::sqrt(squares / double(n));
    return result;
}

double Statistics::sample_standard_deviation() const
{
    if (count < 2)
        return 0;
    // From the population form: both divide the same sum of squares.
    return standard_deviation * std::sqrt(double(count) / double(count - 1));
}

namespace {

// (upper - lower) / 6σ and min(upper - mean, mean - lower) / 3σ, or none without limits that
// make a band or without a spread to measure it by.
void band_figures(double mean, std::optional<double> lower, std::optional<double> upper, std::optional<double> sigma,
                  std::optional<double>& whole, std::optional<double>& nearer)
{
    if (!lower || !upper || !(*upper > *lower) || !sigma || !(*sigma > 0) || !std::isfinite(*sigma))
        return;
    whole = (*upper - *lower) / (6 * *sigma);
    nearer = std::min(*upper - mean, mean - *lower) / (3 * *sigma);
}

} // namespace

Capability capability(const Statistics& figures, std::optional<double> lower, std::optional<double> upper,
                      std::optional<double> within_sigma)
{
    Capability result;
    result.range = figures.maximum - figures.minimum;
    if (figures.count < 2)
        return result;
    band_figures(figures.average, lower, upper, figures.sample_standard_deviation(), result.pp, result.ppk);
    band_figures(figures.average, lower, upper, within_sigma, result.cp, result.cpk);
    return result;
}

Capability capability(const QList<double>& values, std::optional<double> lower, std::optional<double> upper)
{
    if (std::none_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }))
        return {};
    return capability(statistics(values), lower, upper, within_sigma_moving_range(values));
}

} // namespace orvalis
