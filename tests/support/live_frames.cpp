/*
 * Builds live frames through the instrument model's own encoders, spoils a frame's last byte, and
 * turns a decoded live event into one short line that tests compare against.
 */
#include "live_frames.h"

namespace orvalis::test {

QByteArray coating_frame(qint32 tenths, std::uint8_t substrate)
{
    return InstrumentModel::live_coating(tenths, substrate);
}

QByteArray hardness_frame(float value, int scale)
{
    return InstrumentModel::live_hardness(value, scale);
}

QByteArray special_frame(SimWorkflow workflow, LiveSpecial kind)
{
    InstrumentModel model;
    model.workflow = workflow;
    // The model carries the workflow, so the marker frame is built for the workflow asked.
    return model.live_special(kind, 7);
}

QByteArray with_bad_crc(QByteArray frame)
{
    // XOR with a nonzero constant always changes the byte, so the check no longer matches.
    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x5A);
    return frame;
}

QString describe_live(const LiveEvent& event)
{
    switch (event.kind) {
    case LiveEvent::Kind::Value:
        return live_value_text(event.measured) + QLatin1Char('/') + QString::number(event.extra);
    case LiveEvent::Kind::ParameterChange:
        return QStringLiteral("parameter-change");
    case LiveEvent::Kind::OverRange:
        return QStringLiteral("over-range");
    case LiveEvent::Kind::Invalid:
        return QStringLiteral("invalid");
    }
    return {};
}

} // namespace orvalis::test
