/*
 * Cuts live frames out of the received bytes and turns each one into a LiveEvent. take_frame finds
 * the workflow's prefix and takes the frame length from bytes 6 and 7 past it, plus 10. It removes
 * only whole frames and hands them out. decode_live_frame picks the coating or hardness parser by
 * workflow, maps a marker to its event kind and turns a parser exception into an Invalid event.
 */
#include "core/live_buffer.h"

#include "core/value_text.h"
#include "protocol/frame.h"
#include "protocol/live_frame.h"

#include <algorithm>
#include <exception>

namespace orvalis {

namespace {

constexpr qsizetype LENGTH_AT = 6;
constexpr qsizetype FRAME_OVERHEAD = 10;

template <typename Live>
LiveEvent event_of(const Live& live)
{
    // A marker frame carries no value, so the value fields stay empty and zero.
    if (const auto marker = live.marker())
        return {*marker == LiveMarker::ParameterChange ? LiveEvent::Kind::ParameterChange : LiveEvent::Kind::OverRange,
                {}, 0, {}};
    return {LiveEvent::Kind::Value, std::get<1>(live.measured), live.extra, {}};
}

} // namespace

QByteArrayView live_prefix(Workflow workflow)
{
    return workflow == Workflow::Coating ? LIVE_MODE1_PREFIX : LIVE_MODE2_PREFIX;
}

std::optional<QByteArray> LiveBuffer::take_frame(QByteArrayView prefix)
{
    const qsizetype start = bytes_.indexOf(prefix);
    if (start < 0) {
        // Keep the longest tail that a prefix could still grow from; drop the rest.
        qsizetype keep = std::min(prefix.size() - 1, bytes_.size());
        // With a 4-byte prefix, at most 3 trailing bytes are kept, and only as many as equal the
        // prefix's first bytes.
        while (keep > 0 && !bytes_.endsWith(prefix.first(keep)))
            --keep;
        bytes_.remove(0, bytes_.size() - keep);
        return std::nullopt;
    }
    // Bytes in front of the prefix are dropped even when the frame turns out to be incomplete.
    bytes_.remove(0, start);
    const qsizetype length = le16(bytes_, LENGTH_AT) + FRAME_OVERHEAD;
    // An incomplete frame stays at the front of the buffer until the rest of its bytes arrive.
    if (bytes_.size() < length)
        return std::nullopt;
    QByteArray frame = bytes_.first(length);
    bytes_.remove(0, length);
    return frame;
}

void LiveBuffer::return_unchecked(const QByteArray& frame)
{
    // The first byte is left out, so the search does not find this frame's prefix again at the
    // same place.
    if (!frame.isEmpty())
        bytes_.prepend(QByteArrayView(frame).sliced(1));
}

LiveEvent decode_live_frame(Workflow workflow, const QByteArray& frame)
{
    try {
        if (workflow == Workflow::Coating)
            return event_of(parse_mode1_live(frame));
        return event_of(parse_mode2_live(frame));
    } catch (const std::exception& failure) {
        // The parser's message becomes the event's problem text.
        return {LiveEvent::Kind::Invalid, {}, 0, QString::fromUtf8(failure.what())};
    }
}

QString live_value_text(const LiveMeasurement& value)
{
    // A thickness is kept as its integer tenths; any other value is taken as the hardness double.
    if (const auto* tenths = std::get_if<std::int32_t>(&value))
        return QString::number(*tenths);
    return hardness_value_text(std::get<double>(value));
}

} // namespace orvalis
