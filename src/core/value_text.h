#pragma once
// The text forms of measured values: one implementation each, shared by storage,
// display, statistics and export.

#include <QString>

namespace orvalis {

// Shortest decimal text that reads back as the same double. Plain notation with at
// least one digit after the point when the decimal exponent lies in [-4, 15]
// ("45.29999923706055", "45.0", "0.0001"); otherwise the significant digits, a point
// only when there is more than one, "e", a sign and at least two exponent digits
// ("1e-05", "1.5e+16"). Zeros are "0.0" and "-0.0"; non-finite values "inf", "-inf", "nan".
QString hardness_value_text(double value);

// Fixed-point text with `decimals` digits after the point (none and no point for 0),
// rounded from the exact double to the nearest such decimal, an exact tie going to the
// even last digit. A negative value that rounds to zero keeps its sign ("-0.000").
// Non-finite values are "inf", "-inf", "nan"; a negative `decimals` counts as 0.
QString fixed_text(double value, int decimals);

} // namespace orvalis
