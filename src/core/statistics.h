#pragma once
// Summary figures of the values in the data table.

#include <QList>

#include <optional>

namespace orvalis {

struct Statistics {
    double maximum = 0;
    double minimum = 0;
    double average = 0;
    double standard_deviation = 0; // population form: divided by n
    qsizetype count = 0;           // the values summarised

    // The sample form, divided by n - 1; 0 for a single value.
    double sample_standard_deviation() const;

    bool operator==(const Statistics&) const = default;
};

// Sums with Neumaier's compensation, in list order. A value that is not a finite number
// (an instrument can send NaN or an infinity) is no measurement: it is left out, so one of
// them cannot turn a whole group's figures into "nan"; `count` says how many were used.
// Throws std::invalid_argument when no finite value is left (callers show no statistics then).
Statistics statistics(const QList<double>& values);

// How the summarised values sit within two limits, the two ways a quality engineer reads it:
//   Pp  = (upper - lower) / 6s,  Ppk = min(upper - mean, mean - lower) / 3s, s the overall
//         sample standard deviation of every value (the long-term performance);
//   Cp  = (upper - lower) / 6σw, Cpk = min(upper - mean, mean - lower) / 3σw, σw the spread
//         within subgroups (the short-term capability; see process_control.h).
// Each figure is present only when its inputs are: `range` (maximum - minimum) with at least
// one value; the others with both limits, the upper above the lower, at least two values and
// a positive finite spread (s for Pp and Ppk, σw for Cp and Cpk). With one limit only there is
// no figure: Ppk and Cpk of one side are not given.
struct Capability {
    std::optional<double> range;
    std::optional<double> pp;
    std::optional<double> ppk;
    std::optional<double> cp;
    std::optional<double> cpk;
};
// From the figures of the values and a σ within computed from the same values (none: no Cp
// and Cpk).
Capability capability(const Statistics& figures, std::optional<double> lower, std::optional<double> upper,
                      std::optional<double> within_sigma);
// Individual readings in the order taken: σ within from their moving ranges (MR̄ / 1.128).
// No values, no figures.
Capability capability(const QList<double>& values, std::optional<double> lower, std::optional<double> upper);

} // namespace orvalis
