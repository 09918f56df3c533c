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
    return model.live_special(kind, 7);
}

QByteArray with_bad_crc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x5A);
    return frame;
}

} // namespace orvalis::test
