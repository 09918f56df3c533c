#pragma once
// Shared by the fuzz targets: an input read as a stream of small fields, a frame sealed
// with its CRC so the fuzzer gets past the frame check, and a property check that stops
// the run with the failed condition (libFuzzer then keeps the input as a crash).

#include "protocol/frame.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orvalis::fuzz {

// Fields taken from the front of the input; past its end every field reads as 0 and
// every byte run as empty, so any input is a valid one.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t remaining() const { return size_ - at_; }
    bool empty() const { return at_ == size_; }

    std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16()
    {
        const std::uint16_t low = u8();
        return std::uint16_t(low | (u8() << 8));
    }
    std::uint32_t u32()
    {
        const std::uint32_t low = u16();
        return low | (std::uint32_t(u16()) << 16);
    }
    QByteArray bytes(std::size_t n)
    {
        n = std::min(n, remaining());
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(n));
        at_ += n;
        return out;
    }
    QByteArray rest() { return bytes(remaining()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Writes the CRC of the first `size - 2` bytes into bytes `size - 2` and `size - 1`
// (the whole frame when `size` is 0); a frame too short for that stays as it is.
inline void seal(QByteArray& frame, qsizetype size = 0)
{
    if (size == 0)
        size = frame.size();
    if (size < 4 || size > frame.size())
        return;
    const std::uint16_t crc = crc16(frame.constData(), size - 2);
    frame[size - 2] = char(crc & 0xFF);
    frame[size - 1] = char(crc >> 8);
}

[[noreturn]] inline void property_failed(const char* file, int line, const char* condition)
{
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
    std::abort();
}

} // namespace orvalis::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::orvalis::fuzz::property_failed(__FILE__, __LINE__, #condition))
