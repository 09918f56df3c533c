// The value texts read back: the hardness text of a finite value is read by the page's
// own number reader as exactly that value, and a fixed-point text is within half a unit
// of its last digit of the value, carries the value's sign and, read back and written
// again with the same decimals, is the same text.
//
// Input: one operation byte (bit 0: the value is a single-precision number, as the
// instrument sends it; else a double), two bytes of decimals, then the value's bytes.

#include "core/page_rules.h"
#include "core/value_text.h"
#include "fuzz_input.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace orvalis;
using orvalis::fuzz::Input;

namespace {

// Decimals asked for reach past the formatter's clamp, so the clamp is exercised too.
constexpr int ASKED_DECIMALS_MAX = MAX_DECIMALS + 40;

void check_hardness_text(double value)
{
    const QString text = hardness_value_text(value);
    if (std::isnan(value)) {
        FUZZ_CHECK(text == QStringLiteral("nan"));
        return;
    }
    if (std::isinf(value)) {
        FUZZ_CHECK(text == (value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf")));
        return;
    }
    const std::optional<double> back = parse_decimal(text);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(std::bit_cast<std::uint64_t>(*back) == std::bit_cast<std::uint64_t>(value));
}

void check_fixed_text(double value, int asked_decimals)
{
    const QString text = fixed_text(value, asked_decimals);
    const int decimals = std::clamp(asked_decimals, 0, MAX_DECIMALS);
    if (!std::isfinite(value)) {
        FUZZ_CHECK(text == QStringLiteral("nan") || text == QStringLiteral("inf") || text == QStringLiteral("-inf"));
        return;
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    FUZZ_CHECK(decimals == 0 ? point < 0 : text.size() - point - 1 == decimals);
    FUZZ_CHECK(text.startsWith(QLatin1Char('-')) == std::signbit(value));

    const std::optional<double> back = parse_decimal(text);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(fixed_text(*back, decimals) == text);
    // |back - value| <= |back - text| + |text - value|: at most a unit in the last place
    // of the read-back double (never less than the smallest one) plus half a unit of the
    // text's last digit.
    const double half_digit = 0.5 * std::pow(10.0, -decimals);
    const double ulp = std::max(std::abs(std::nextafter(*back, 0.0) - *back), std::numeric_limits<double>::denorm_min());
    FUZZ_CHECK(std::abs(*back - value) <= (half_digit + ulp) * (1 + 1e-12));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const bool single = in.u8() & 1;
    const int decimals = in.u16() % (ASKED_DECIMALS_MAX + 1);
    const double value = single ? double(std::bit_cast<float>(in.u32()))
                                : std::bit_cast<double>(std::uint64_t(in.u32()) | (std::uint64_t(in.u32()) << 32));
    check_hardness_text(value);
    check_fixed_text(value, decimals);
    return 0;
}
