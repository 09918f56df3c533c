#pragma once
// Summary figures of the values in the data table.

#include <QList>

namespace orvalis {

struct Statistics {
    double maximum = 0;
    double minimum = 0;
    double average = 0;
    double standard_deviation = 0; // population form: divided by n

    bool operator==(const Statistics&) const = default;
};

// Sums with Neumaier's compensation, in list order. Throws std::invalid_argument
// for an empty list (callers show no statistics then).
Statistics statistics(const QList<double>& values);

} // namespace orvalis
