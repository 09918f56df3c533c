#pragma once
// Measurement frames the instrument pushes by itself (function 0x44).

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace orvalis {

// Value-field patterns that stand for an event rather than a measurement; each
// is the little-endian float nearest to 1.4e28, 1.5e28, 1.6e28 and 1.7e28.
inline constexpr QByteArrayView PARAM_CHANGE("\x1D\xF2\x34\x6E", 4);
inline constexpr QByteArrayView INF_NEGATIVE("\xD6\xDE\x41\x6E", 4);
inline constexpr QByteArrayView INF_POSITIVE("\x8F\xCB\x4E\x6E", 4);
inline constexpr QByteArrayView OVER_RANGE("\x48\xB8\x5B\x6E", 4);
inline constexpr std::array<QByteArrayView, 4> SPECIAL_VALUES{PARAM_CHANGE, INF_NEGATIVE, INF_POSITIVE, OVER_RANGE};

// The first 8 bytes of every live frame of the coating and the hardness workflow;
// bytes 6 and 7 are the payload length (frame length minus 10).
inline constexpr QByteArrayView LIVE_MODE1_PREFIX("\xAB\x44\x00\x00\x00\x00\x05\x00", 8);
inline constexpr QByteArrayView LIVE_MODE2_PREFIX("\xAB\x44\x00\x00\x00\x00\xF0\x00", 8);
inline constexpr qsizetype LIVE_MODE1_FRAME_SIZE = 15;
inline constexpr qsizetype LIVE_MODE2_FRAME_SIZE = 250;

enum class LiveMarker { ParameterChange, OverRange };

// "parameter-change" or "over-range".
const char* live_marker_text(LiveMarker marker);

// (measured, extra): measured is a marker or the value; extra is the substrate
// code (coating) or the scale (hardness), and 0 with a marker.
template <typename Value>
struct LiveResult {
    std::variant<LiveMarker, Value> measured;
    int extra = 0;

    std::optional<LiveMarker> marker() const
    {
        if (const auto* m = std::get_if<LiveMarker>(&measured))
            return *m;
        return std::nullopt;
    }
    bool operator==(const LiveResult&) const = default;
};

using Mode1Live = LiveResult<std::int32_t>; // thickness in tenths of a micrometre
using Mode2Live = LiveResult<double>;       // hardness, exactly the frame's float
// A measured value of either workflow.
using LiveMeasurement = std::variant<std::int32_t, double>;

// Each takes one complete frame and throws ProtocolError when it fails the
// frame check or is too short for its fields.
Mode1Live parse_mode1_live(const QByteArray& frame_data);
Mode2Live parse_mode2_live(const QByteArray& frame_data);

} // namespace orvalis
