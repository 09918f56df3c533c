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

// How the summarised values sit within two limits. `range` is maximum - minimum. Cp and Cpk
// need both limits, the upper above the lower, at least two values and a non-zero spread:
// Cp = (upper - lower) / 6s, Cpk = min(upper - average, average - lower) / 3s, s the sample
// standard deviation; otherwise they are absent.
struct Capability {
    double range = 0;
    std::optional<double> cp;
    std::optional<double> cpk;
};
Capability capability(const Statistics& figures, std::optional<double> lower, std::optional<double> upper);

} // namespace orvalis
