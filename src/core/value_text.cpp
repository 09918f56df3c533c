#include "core/value_text.h"

#include "core/page_rules.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <string>
#include <vector>

namespace orvalis {

namespace {

// NaN prints without a sign whatever its sign bit, as a reader would write it.
QString non_finite_text(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

} // namespace

QString hardness_value_text(double value)
{
    if (!std::isfinite(value))
        return non_finite_text(value);

    // Scientific form without a precision gives the shortest round-trip digits,
    // whatever layout we then choose for them.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);

    const bool negative = sci.front() == '-';
    const auto e_at = sci.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e_at; ++i) {
        if (sci[i] != '.')
            digits += sci[i];
    }
    const int exponent = std::stoi(sci.substr(e_at + 1));
    const int n = int(digits.size());

    std::string out;
    if (negative)
        out.push_back('-');
    if (exponent >= -4 && exponent <= 15) {
        if (exponent < 0) {
            out.append("0.").append(std::size_t(-exponent - 1), '0').append(digits);
        } else if (n <= exponent + 1) {
            out.append(digits).append(std::size_t(exponent + 1 - n), '0').append(".0");
        } else {
            out.append(digits, 0, std::size_t(exponent + 1)).push_back('.');
            out.append(digits, std::size_t(exponent + 1));
        }
    } else {
        out.push_back(digits.front());
        if (n > 1)
            out.append(".").append(digits, 1);
        const int magnitude = exponent < 0 ? -exponent : exponent;
        out.append(exponent < 0 ? "e-" : "e+");
        if (magnitude < 10)
            out.push_back('0');
        out.append(std::to_string(magnitude));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString fixed_text(double value, int decimals)
{
    if (!std::isfinite(value))
        return non_finite_text(value);
    // A catalogue that asked for 2^31 - 1 decimals would have this allocate gigabytes.
    decimals = std::clamp(decimals, 0, MAX_DECIMALS);

    // to_chars with a precision rounds the exact binary value, ties to even, and keeps
    // the sign of a negative value that rounds to zero, as printf does.
    std::vector<char> buf(std::size_t(decimals) + 330);
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf.data(), qsizetype(res.ptr - buf.data()));
}

std::optional<double> parse_value_text(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (trimmed == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (trimmed == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    return parse_decimal(text);
}

} // namespace orvalis
