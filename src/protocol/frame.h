#pragma once
// Frame shape shared by every message on either link: 0xAB, function byte,
// little-endian fields, CRC-16/MODBUS low byte first.

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvalis {

// A frame or reply that fails a check: a data-format error, never a link failure.
class ProtocolError : public std::runtime_error {
public:
    explicit ProtocolError(const std::string& text) : std::runtime_error(text) {}
};

inline constexpr std::uint8_t START_BYTE = 0xAB;
inline constexpr std::uint8_t FN_DYNAMIC_READ = 0x20;
inline constexpr std::uint8_t FN_MEMORY_READ = 0x41;
inline constexpr std::uint8_t FN_LIVE = 0x44;

std::uint16_t crc16(const QByteArray& data);
std::uint16_t crc16(const char* data, qsizetype size);

// `body` followed by its CRC, low byte first.
QByteArray frame(const QByteArray& body);

// Checks length, start byte and CRC, in that order; returns the first
// `expected_size` bytes (or the whole reply when it is absent or zero). An expected size
// from 1 to 3 or below 0 is refused with std::invalid_argument: no frame is that short.
QByteArray verify(const QByteArray& reply, std::optional<qint64> expected_size = std::nullopt);

// Requests refuse values that do not fit their field rather than truncate them.
QByteArray dynamic_read(qint64 selector, qint64 count);
QByteArray memory_read(qint64 address, qint64 count, qint64 function = FN_MEMORY_READ);

// Little-endian field readers for decoders; the caller has checked the length.
inline std::uint16_t le16(const QByteArray& b, qsizetype at)
{
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}
inline std::uint32_t le32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(le16(b, at)) | (std::uint32_t(le16(b, at + 2)) << 16);
}

} // namespace orvalis
