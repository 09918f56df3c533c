// The page's cutting of live frames out of polled bytes (LiveBuffer), chunk by chunk as
// the reader hands them over, a refused frame's tail going back as the page does it: every
// frame taken starts with the workflow's header and has its full length, the frames come
// out in stream order and exactly as they stood in the stream (only a refused frame may
// overlap the next), what stays behind is never more than one frame still arriving, and
// every frame taken decodes or is refused as Invalid without throwing.
//
// Input: one operation byte (bit 0: hardness workflow), then chunks, each a length byte
// and its bytes; a chunk whose length byte has bit 0x80 set is instead a frame of the
// workflow, its header and the next (length & 0x7F) bytes as body, sealed with its CRC,
// so the fuzzer reaches frames that pass the check.

#include "core/live_buffer.h"
#include "fuzz_input.h"
#include "protocol/frame.h"

using namespace orvalis;
using orvalis::fuzz::Input;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const Workflow workflow = (in.u8() & 1) ? Workflow::Hardness : Workflow::Coating;
    const QByteArrayView prefix = live_prefix(workflow);
    const qsizetype frame_length = le16(prefix.toByteArray(), 6) + 10;

    LiveBuffer buffer;
    QByteArray stream;      // every byte appended so far
    qsizetype consumed = 0; // where in `stream` the last frame taken ended
    while (!in.empty()) {
        const std::uint8_t length = in.u8();
        QByteArray chunk;
        if (length & 0x80) {
            chunk = prefix.toByteArray() + in.bytes(length & 0x7F);
            chunk.resize(std::max(chunk.size(), frame_length));
            orvalis::fuzz::seal(chunk, frame_length);
        } else {
            chunk = in.bytes(length);
        }
        stream += chunk;
        buffer.append(chunk);

        while (const std::optional<QByteArray> frame = buffer.take_frame(prefix)) {
            FUZZ_CHECK(frame->startsWith(prefix));
            FUZZ_CHECK(frame->size() == frame_length);
            const qsizetype at = stream.indexOf(*frame, consumed);
            FUZZ_CHECK(at >= consumed);
            const LiveEvent event = decode_live_frame(workflow, *frame);
            if (event.kind == LiveEvent::Kind::Invalid) {
                buffer.return_unchecked(*frame);
                consumed = at + 1;
            } else {
                consumed = at + frame->size();
            }
            // A value is of its workflow's type and always has a stored text.
            FUZZ_CHECK(event.kind != LiveEvent::Kind::Value ||
                       (std::holds_alternative<double>(event.measured) == (workflow != Workflow::Coating) &&
                        !live_value_text(event.measured).isEmpty()));
            FUZZ_CHECK((event.kind == LiveEvent::Kind::Invalid) != event.problem.isEmpty());
        }
        // Left behind: a frame still arriving at the front, or a tail shorter than a header.
        const QByteArray& rest = buffer.bytes();
        FUZZ_CHECK(rest.startsWith(prefix) ? rest.size() < frame_length : rest.size() < prefix.size());
        FUZZ_CHECK(stream.endsWith(rest));
    }
    return 0;
}
