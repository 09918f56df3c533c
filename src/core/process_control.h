#pragma once
// Statistical process control of a series of readings in the order they were taken: the
// spread within subgroups (the short-term spread that Cp and Cpk use), the individuals
// control limits of the run chart and the Nelson rules that mark readings out of control.
// Plain functions, no widgets.

#include <QList>

#include <cstdint>
#include <optional>

namespace orvalis {

// The bias constants of the usual SPC tables, for subgroups of n = 2..25 readings drawn from
// a normal distribution (the tables printed in the control-chart handbooks, e.g. the ASTM
// manual on control chart analysis; they match E[range] and E[s] of n standard normal
// readings to the digits given). None outside 2..25.
//   d2(n): the mean range of n readings in units of σ, so σ ≈ R̄ / d2(n); d2(2) = 1.128.
//   c4(n): the mean sample standard deviation in units of σ, so σ ≈ s̄ / c4(n).
inline constexpr int SUBGROUP_MIN = 2;
inline constexpr int SUBGROUP_MAX = 25;
std::optional<double> d2_constant(int n);
std::optional<double> c4_constant(int n);

// The mean moving range MR̄: the mean of |x[i] - x[i-1]| over consecutive readings. Values
// that are no finite number are left out, as statistics() leaves them out, so the readings on
// either side of one count as consecutive. None with fewer than two readings.
std::optional<double> mean_moving_range(const QList<double>& values);

// σ within for individuals (one reading per subgroup): MR̄ / d2(2) = MR̄ / 1.128. Zero when
// every reading is the same; none with fewer than two readings.
std::optional<double> within_sigma_moving_range(const QList<double>& values);

// How the spread of equal subgroups is turned into σ within. The mean of the subgroups'
// sample standard deviations over c4 uses every reading and holds for every size; the mean
// range over d2 is the hand method of the R chart, as good for small subgroups.
enum class SubgroupSpread {
    MeanDeviation, // s̄ / c4(n)
    MeanRange,     // R̄ / d2(n)
};

// σ within for subgroups of `subgroup_size` consecutive readings (a coating spot of n
// readings, say): values[0, n), values[n, 2n), ... An incomplete last subgroup is left out,
// and so is a subgroup holding a value that is no finite number (its place in the series
// still counts, so the later subgroups keep their readings). None when the size is outside
// 2..25 or no complete subgroup is left; zero when every subgroup is free of spread.
std::optional<double> within_sigma_subgroups(const QList<double>& values, int subgroup_size,
                                             SubgroupSpread spread = SubgroupSpread::MeanDeviation);

// The individuals (X) chart's limits: centre = mean of the readings, UCL/LCL = centre ±
// 3·MR̄/1.128 (the 2.66·MR̄ of the tables; 3/1.128 = 2.6596 exactly is used, so that a reading
// beyond a limit is exactly one that breaks Nelson rule 1). `sigma` is MR̄/1.128. None with
// fewer than two finite readings or without spread (every reading the same). `mean`, when
// given, is taken as the readings' mean (a caller that has their statistics already saves a
// pass over a long run); otherwise it is statistics(values).average.
struct ControlLimits {
    double centre = 0;
    double lower = 0;
    double upper = 0;
    double sigma = 0;
    double mean_moving_range = 0;
    bool operator==(const ControlLimits&) const = default;
};
std::optional<ControlLimits> individuals_control_limits(const QList<double>& values,
                                                        std::optional<double> mean = std::nullopt);

// Nelson's tests for special causes, the first four. Each reading gets the bits of the rules
// it takes part in breaking; every reading of a qualifying run is marked, not only the one
// that completes it.
enum class NelsonRule : std::uint8_t {
    BeyondThreeSigma = 1u << 0,    // 1: one reading more than 3σ from the centre
    NineOnOneSide = 1u << 1,       // 2: nine or more in a row on the same side of the centre
    SixTrending = 1u << 2,         // 3: six or more in a row, each above (or each below) the last
    FourteenAlternating = 1u << 3, // 4: fourteen or more in a row, alternating up and down
};
inline constexpr int NELSON_RULE_COUNT = 4;
using NelsonMarks = std::uint8_t; // an OR of NelsonRule bits; 0: no rule broken
constexpr NelsonMarks nelson_bit(NelsonRule rule)
{
    return NelsonMarks(rule);
}
constexpr bool breaks(NelsonMarks marks, NelsonRule rule)
{
    return (marks & nelson_bit(rule)) != 0;
}
// The rule numbered 1..4.
constexpr NelsonRule nelson_rule(int number)
{
    return NelsonRule(1u << (number - 1));
}

// The marks of each reading (same length as `values`), in one pass. A reading exactly 3σ
// away breaks no rule 1, and rule 1 is not applied without a positive σ. A reading on the
// centre is on neither side and ends a run of rule 2; equal neighbours end a run of rules 3
// and 4. A value that is no finite number is marked with nothing and left out, as in
// mean_moving_range(): the readings on either side of it count as consecutive.
QList<NelsonMarks> nelson_rules(const QList<double>& values, double centre, double sigma);

} // namespace orvalis
