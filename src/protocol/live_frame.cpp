#include "protocol/live_frame.h"

#include "protocol/frame.h"

#include <bit>
#include <string>

namespace orvalis {

namespace {

constexpr qsizetype VALUE_AT = 8;

QByteArray checked_frame(const QByteArray& frame_data, qsizetype needed)
{
    const QByteArray f = verify(frame_data);
    if (f.size() < needed)
        throw ProtocolError("live frame length " + std::to_string(f.size()) + "; expected at least "
                            + std::to_string(needed));
    return f;
}

// Patterns are compared as bytes before any number is read, so they can never
// pass for a thickness in the coating workflow.
std::optional<LiveMarker> special_value(const QByteArray& f)
{
    const QByteArrayView value = QByteArrayView(f).sliced(VALUE_AT, 4);
    if (value == PARAM_CHANGE)
        return LiveMarker::ParameterChange;
    if (value == OVER_RANGE || value == INF_NEGATIVE || value == INF_POSITIVE)
        return LiveMarker::OverRange;
    return std::nullopt;
}

} // namespace

const char* live_marker_text(LiveMarker marker)
{
    return marker == LiveMarker::ParameterChange ? "parameter-change" : "over-range";
}

Mode1Live parse_mode1_live(const QByteArray& frame_data)
{
    const QByteArray f = checked_frame(frame_data, 13);
    if (const auto marker = special_value(f))
        return {*marker, 0};
    return {std::int32_t(le32(f, VALUE_AT)), std::uint8_t(f[12])};
}

Mode2Live parse_mode2_live(const QByteArray& frame_data)
{
    const QByteArray f = checked_frame(frame_data, 14);
    if (const auto marker = special_value(f))
        return {*marker, 0};
    // float to double is exact; the scale is the sum of its two bytes, not a 16-bit word.
    const double value = std::bit_cast<float>(le32(f, VALUE_AT));
    return {value, int(std::uint8_t(f[12])) + int(std::uint8_t(f[13]))};
}

} // namespace orvalis
