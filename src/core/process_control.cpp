#include "core/process_control.h"

#include "core/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvalis {

namespace {

// Indexed by n - SUBGROUP_MIN. The published tables: d2 to three decimals, c4 to four.
constexpr std::array<double, SUBGROUP_MAX - SUBGROUP_MIN + 1> D2 = {
    1.128, 1.693, 2.059, 2.326, 2.534, 2.704, 2.847, 2.970, 3.078, 3.173, 3.258, 3.336,
    3.407, 3.472, 3.532, 3.588, 3.640, 3.689, 3.735, 3.778, 3.819, 3.858, 3.895, 3.931,
};
constexpr std::array<double, SUBGROUP_MAX - SUBGROUP_MIN + 1> C4 = {
    0.7979, 0.8862, 0.9213, 0.9400, 0.9515, 0.9594, 0.9650, 0.9693, 0.9727, 0.9754, 0.9776, 0.9794,
    0.9810, 0.9823, 0.9835, 0.9845, 0.9854, 0.9862, 0.9869, 0.9876, 0.9882, 0.9887, 0.9892, 0.9896,
};

// Individuals: the moving range spans two readings.
constexpr double D2_INDIVIDUALS = D2[0];

constexpr int RUN_SAME_SIDE = 9;
constexpr int RUN_TREND = 6;
constexpr int RUN_ALTERNATING = 14;

int sign(double x)
{
    return (x > 0) - (x < 0);
}

// The mean and sample standard deviation, or the range, of values[first, first + n); none
// when one of them is no finite number.
std::optional<double> subgroup_spread(const QList<double>& values, qsizetype first, int n, SubgroupSpread spread)
{
    double low = values[first];
    double high = low;
    double sum = 0;
    for (qsizetype k = first; k < first + n; ++k) {
        const double v = values[k];
        if (!std::isfinite(v))
            return std::nullopt;
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
    }
    if (spread == SubgroupSpread::MeanRange)
        return high - low;
    const double mean = sum / n;
    double squares = 0;
    for (qsizetype k = first; k < first + n; ++k)
        squares += (values[k] - mean) * (values[k] - mean);
    return std::sqrt(squares / (n - 1));
}

// Marks `bit` on the finite readings of a run that has reached its length: the whole run when
// it has just reached it, afterwards only the reading that extends it. Each reading is marked
// once per rule, so a pass stays linear however long the runs are.
void mark_run(NelsonMarks* marks, const QList<double>& values, qsizetype start, qsizetype at, int length,
              int needed, NelsonMarks bit)
{
    if (length < needed)
        return;
    const qsizetype from = length == needed ? start : at;
    for (qsizetype k = from; k <= at; ++k) {
        if (std::isfinite(values[k]))
            marks[k] |= bit;
    }
}

} // namespace

std::optional<double> d2_constant(int n)
{
    if (n < SUBGROUP_MIN || n > SUBGROUP_MAX)
        return std::nullopt;
    return D2[std::size_t(n - SUBGROUP_MIN)];
}

std::optional<double> c4_constant(int n)
{
    if (n < SUBGROUP_MIN || n > SUBGROUP_MAX)
        return std::nullopt;
    return C4[std::size_t(n - SUBGROUP_MIN)];
}

std::optional<double> mean_moving_range(const QList<double>& values)
{
    std::optional<double> previous;
    double sum = 0;
    qsizetype ranges = 0;
    for (const double v : values) {
        if (!std::isfinite(v))
            continue;
        if (previous) {
            sum += std::abs(v - *previous);
            ++ranges;
        }
        previous = v;
    }
    if (ranges == 0)
        return std::nullopt;
    return sum / double(ranges);
}

std::optional<double> within_sigma_moving_range(const QList<double>& values)
{
    const std::optional<double> mr = mean_moving_range(values);
    if (!mr)
        return std::nullopt;
    return *mr / D2_INDIVIDUALS;
}

std::optional<double> within_sigma_subgroups(const QList<double>& values, int subgroup_size, SubgroupSpread spread)
{
    const std::optional<double> constant =
        spread == SubgroupSpread::MeanRange ? d2_constant(subgroup_size) : c4_constant(subgroup_size);
    if (!constant)
        return std::nullopt;
    double sum = 0;
    qsizetype subgroups = 0;
    for (qsizetype first = 0; first + subgroup_size <= values.size(); first += subgroup_size) {
        if (const std::optional<double> one = subgroup_spread(values, first, subgroup_size, spread)) {
            sum += *one;
            ++subgroups;
        }
    }
    if (subgroups == 0)
        return std::nullopt;
    return sum / double(subgroups) / *constant;
}

std::optional<ControlLimits> individuals_control_limits(const QList<double>& values, std::optional<double> mean)
{
    const std::optional<double> mr = mean_moving_range(values);
    if (!mr || !(*mr > 0) || !std::isfinite(*mr))
        return std::nullopt;
    ControlLimits limits;
    // The same mean as the statistics fields, to the last bit.
    limits.centre = mean ? *mean : statistics(values).average;
    limits.mean_moving_range = *mr;
    limits.sigma = *mr / D2_INDIVIDUALS;
    limits.lower = limits.centre - 3 * limits.sigma;
    limits.upper = limits.centre + 3 * limits.sigma;
    return limits;
}

QList<NelsonMarks> nelson_rules(const QList<double>& values, double centre, double sigma)
{
    QList<NelsonMarks> result(values.size(), 0);
    NelsonMarks* marks = result.data(); // detached once, not at every mark
    const bool spread = sigma > 0 && std::isfinite(sigma);
    // Each run: where it starts and how many readings it holds; a step's direction is the
    // sign of the difference from the previous finite reading.
    qsizetype side_start = 0;
    int side_length = 0;
    int side = 0;
    qsizetype trend_start = 0;
    int trend_length = 0;
    qsizetype alternating_start = 0;
    int alternating_length = 0;
    int last_step = 0;
    qsizetype previous = -1;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double x = values[i];
        if (!std::isfinite(x))
            continue;

        if (spread && std::abs(x - centre) > 3 * sigma)
            marks[i] |= nelson_bit(NelsonRule::BeyondThreeSigma);

        const int here = sign(x - centre);
        if (here != 0 && here == side) {
            ++side_length;
        } else {
            side = here;
            side_start = i;
            side_length = here != 0 ? 1 : 0;
        }
        mark_run(marks, values, side_start, i, side_length, RUN_SAME_SIDE, nelson_bit(NelsonRule::NineOnOneSide));

        const int step = previous < 0 ? 0 : sign(x - values[previous]);
        if (step == 0) {
            // A first reading, or one equal to the last: a run of one from here.
            trend_start = alternating_start = i;
            trend_length = alternating_length = 1;
        } else {
            if (step == last_step) {
                ++trend_length;
            } else {
                trend_start = previous;
                trend_length = 2;
            }
            if (step == -last_step) {
                ++alternating_length;
            } else {
                alternating_start = previous;
                alternating_length = 2;
            }
        }
        mark_run(marks, values, trend_start, i, trend_length, RUN_TREND, nelson_bit(NelsonRule::SixTrending));
        mark_run(marks, values, alternating_start, i, alternating_length, RUN_ALTERNATING,
                 nelson_bit(NelsonRule::FourteenAlternating));
        last_step = step;
        previous = i;
    }
    return result;
}

} // namespace orvalis
