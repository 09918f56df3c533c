#pragma once
// The text forms of measured values: one implementation each, shared by storage,
// display, statistics and export.

#include "config/decimals.h"

#include <QString>

#include <optional>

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
// Non-finite values are "inf", "-inf", "nan"; `decimals` is clamped to 0..MAX_DECIMALS.
QString fixed_text(double value, int decimals);

// A stored value text read back: a decimal number as parse_decimal reads it, or one of the
// forms "inf", "-inf", "nan" that hardness_value_text writes for values that are not finite.
// Nothing else is a value. What the page shows for such a value is fixed_text of it ("nan",
// "inf", "-inf"): shown as the instrument sent it, but no measurement, since parse_decimal
// refuses those texts (no verdict, not counted) and statistics leaves them out.
std::optional<double> parse_value_text(const QString& text);

} // namespace orvalis
