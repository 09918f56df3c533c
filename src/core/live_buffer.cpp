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
LiveEvent event_of(const Live& live, QString measured)
{
    if (const auto marker = live.marker())
        return {*marker == LiveMarker::ParameterChange ? LiveEvent::Kind::ParameterChange : LiveEvent::Kind::OverRange,
                {}, {}, {}};
    return {LiveEvent::Kind::Value, std::move(measured), QString::number(live.extra), {}};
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
        while (keep > 0 && !bytes_.endsWith(prefix.first(keep)))
            --keep;
        bytes_.remove(0, bytes_.size() - keep);
        return std::nullopt;
    }
    bytes_.remove(0, start);
    const qsizetype length = le16(bytes_, LENGTH_AT) + FRAME_OVERHEAD;
    if (bytes_.size() < length)
        return std::nullopt;
    QByteArray frame = bytes_.first(length);
    bytes_.remove(0, length);
    return frame;
}

void LiveBuffer::return_unchecked(const QByteArray& frame)
{
    if (!frame.isEmpty())
        bytes_.prepend(QByteArrayView(frame).sliced(1));
}

LiveEvent decode_live_frame(Workflow workflow, const QByteArray& frame)
{
    try {
        if (workflow == Workflow::Coating) {
            const Mode1Live live = parse_mode1_live(frame);
            const auto* value = std::get_if<std::int32_t>(&live.measured);
            return event_of(live, value ? QString::number(*value) : QString());
        }
        const Mode2Live live = parse_mode2_live(frame);
        const auto* value = std::get_if<double>(&live.measured);
        return event_of(live, value ? hardness_value_text(*value) : QString());
    } catch (const std::exception& failure) {
        return {LiveEvent::Kind::Invalid, {}, {}, QString::fromUtf8(failure.what())};
    }
}

} // namespace orvalis
