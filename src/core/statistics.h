#pragma once
// Summary figures of the values in the data table.

#include <QList>

namespace orvalis {

struct Statistics {
    double maximum = 0;
    double minimum = 0;
    double average = 0;
    double standard_deviation = 0; // population form: divided by n
    qsizetype count = 0;           // the values summarised

    bool operator==(const Statistics&) const = default;
};

// Sums with Neumaier's compensation, in list order. A value that is not a finite number
// (an instrument can send NaN or an infinity) is no measurement: it is left out, so one of
// them cannot turn a whole group's figures into "nan"; `count` says how many were used.
// Throws std::invalid_argument when no finite value is left (callers show no statistics then).
Statistics statistics(const QList<double>& values);

} // namespace orvalis
