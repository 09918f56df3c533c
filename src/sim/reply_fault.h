#pragma once
// Faults the virtual instrument can put into its replies, and which requests they hit.

#include "protocol/frame.h"
#include "sim/instrument_model.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace orvalis {

struct RequestMatch {
    std::optional<std::uint8_t> function;
    std::optional<std::uint32_t> target;

    static RequestMatch any() { return {}; }
    static RequestMatch selector(std::uint16_t selector) { return {FN_DYNAMIC_READ, selector}; }
    static RequestMatch address(std::uint32_t address) { return {FN_MEMORY_READ, address}; }

    bool matches(const SimRequest& request) const
    {
        return (!function || *function == request.function) && (!target || *target == request.target);
    }
};

struct ReplyFault {
    enum class Kind {
        NoAnswer, // the request is ignored
        ShortFrame, // a valid frame of `amount` bytes instead: the reply's beginning, re-checksummed
        BadCrc, // the reply's last byte is flipped
        Noise, // `bytes` go out just ahead of the reply
        Delay, // the reply leaves `amount` ms late
        UnplugMidReply, // `amount` bytes of the reply go out, then the cable is pulled
    };
    Kind kind = Kind::NoAnswer;
    int amount = 0;
    QByteArray bytes;

    static ReplyFault no_answer() { return {Kind::NoAnswer, 0, {}}; }
    static ReplyFault short_frame(int length = 10) { return {Kind::ShortFrame, length, {}}; }
    static ReplyFault bad_crc() { return {Kind::BadCrc, 0, {}}; }
    static ReplyFault noise(const QByteArray& bytes = QByteArray::fromHex("00125501FE"))
    {
        return {Kind::Noise, 0, bytes};
    }
    static ReplyFault delay(int ms) { return {Kind::Delay, ms, {}}; }
    static ReplyFault unplug_after(int bytes) { return {Kind::UnplugMidReply, bytes, {}}; }
};

} // namespace orvalis
