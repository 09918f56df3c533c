// The live-frame decoders of both workflows on arbitrary frames: a frame decodes or is
// refused with ProtocolError, a marker never carries a code, and a hardness value is
// exactly the frame's single-precision number.
//
// Input: one operation byte (bit 0: hardness workflow; bit 0x80: seal the frame with its
// CRC), then the frame.
//
// The cutting of frames out of polled bytes has its own target, fuzz_live_stream.cpp.

#include "fuzz_input.h"
#include "protocol/frame.h"
#include "protocol/live_frame.h"

#include <algorithm>
#include <cmath>

using namespace orvalis;
using orvalis::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t operation = in.u8();
    QByteArray frame_data = in.rest();
    if (operation & 0x80)
        orvalis::fuzz::seal(frame_data);
    const bool special = frame_data.size() >= 12
                         && std::find(SPECIAL_VALUES.begin(), SPECIAL_VALUES.end(),
                                      QByteArrayView(frame_data).sliced(8, 4))
                                != SPECIAL_VALUES.end();
    try {
        if (operation & 1) {
            const Mode2Live live = parse_mode2_live(frame_data);
            FUZZ_CHECK(live.marker().has_value() == special);
            if (live.marker()) {
                FUZZ_CHECK(live.extra == 0);
            } else {
                const double value = std::get<double>(live.measured);
                FUZZ_CHECK(std::isnan(value) || double(float(value)) == value);
                FUZZ_CHECK(live.extra >= 0 && live.extra <= 510);
            }
        } else {
            const Mode1Live live = parse_mode1_live(frame_data);
            FUZZ_CHECK(live.marker().has_value() == special);
            if (live.marker()) {
                FUZZ_CHECK(live.extra == 0);
            } else {
                FUZZ_CHECK(std::get<std::int32_t>(live.measured) == std::int32_t(le32(frame_data, 8)));
                FUZZ_CHECK(live.extra >= 0 && live.extra <= 255);
            }
        }
    } catch (const ProtocolError&) {
        // A frame that fails the check or is too short for its fields.
    }
    return 0;
}
