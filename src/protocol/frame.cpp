/*
 * Builds and checks the frames of both links. crc16 is the bitwise CRC-16 with reflected
 * polynomial 0xA001 and start value 0xFFFF, and frame appends it to a body low byte first.
 * dynamic_read and memory_read lay out a request as start byte, function byte and little-endian
 * fields, and require_fits refuses any value too wide for its field before the request is framed.
 * Decoders call verify on a reply first, which undoes frame by checking size, start byte and CRC,
 * and only then read fields with le16 and le32.
 */
#include "protocol/frame.h"

#include <stdexcept>
#include <string>

namespace orvalis {

// Each byte is XORed into the low byte, then shifted out one bit at a time, applying the
// polynomial whenever a 1 bit falls off; with size 0 the loop never runs and the result is 0xFFFF.
std::uint16_t crc16(const char* data, qsizetype size)
{
    std::uint16_t crc = 0xFFFF;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= std::uint8_t(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

std::uint16_t crc16(const QByteArray& data)
{
    return crc16(data.constData(), data.size());
}

QByteArray frame(const QByteArray& body)
{
    const std::uint16_t crc = crc16(body);
    QByteArray out = body;
    // A CRC of 0x1234 appends 0x34 and then 0x12, the order le16 reads back in verify.
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
}

QByteArray verify(const QByteArray& reply, std::optional<qint64> expected_size)
{
    // No frame is shorter than 4 bytes: a smaller expected size would check bytes that are
    // not there. Zero keeps its meaning of "the whole reply".
    if (expected_size && *expected_size != 0 && *expected_size < 4)
        throw std::invalid_argument("expected size " + std::to_string(*expected_size)
                                    + " is below the 4 bytes of the shortest frame");
    // The length is checked before the start byte, so an empty reply with expected size 10 is
    // reported as "reply length 0; expected 10" rather than as a bad header.
    if (expected_size && reply.size() < *expected_size)
        throw ProtocolError("reply length " + std::to_string(reply.size()) + "; expected "
                            + std::to_string(*expected_size));
    if (reply.size() < 4 || std::uint8_t(reply[0]) != START_BYTE)
        throw ProtocolError("invalid frame header");
    // Bytes past the expected size are dropped without being checked; with no expected size the
    // whole reply is the frame.
    const QByteArray checked = (expected_size && *expected_size != 0) ? reply.first(*expected_size) : reply;
    // The last two bytes of the checked frame hold its CRC: for a 10-byte frame, bytes 0 to 7 are
    // hashed and compared with le16 at 8.
    if (crc16(checked.constData(), checked.size() - 2) != le16(checked, checked.size() - 2))
        throw ProtocolError("CRC mismatch");
    return checked;
}

namespace {

// Writes `width` bytes, least significant first: 0x0102 at width 2 gives 0x02, 0x01.
void put_le(QByteArray& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// Negative values are always refused; at 63 bits or more only the sign is checked, since the shift
// would overflow. For 16 bits, 65535 passes and 65536 throws.
void require_fits(qint64 value, int bits, const char* what)
{
    if (value < 0 || (bits < 63 && value >= (qint64(1) << bits)))
        throw std::out_of_range(std::string(what) + " " + std::to_string(value) + " does not fit in "
                                + std::to_string(bits) + " bits");
}

} // namespace

// Six body bytes plus the CRC make an 8-byte request.
QByteArray dynamic_read(qint64 selector, qint64 count)
{
    require_fits(selector, 16, "selector");
    require_fits(count, 16, "count");
    QByteArray body;
    body.append(char(START_BYTE));
    body.append(char(FN_DYNAMIC_READ));
    put_le(body, std::uint64_t(selector), 2);
    put_le(body, std::uint64_t(count), 2);
    return frame(body);
}

// Eight body bytes plus the CRC make a 10-byte request; `function` is range-checked like the other
// fields because it is written into the function byte.
QByteArray memory_read(qint64 address, qint64 count, qint64 function)
{
    require_fits(address, 32, "address");
    require_fits(count, 16, "count");
    require_fits(function, 8, "function");
    QByteArray body;
    body.append(char(START_BYTE));
    body.append(char(function));
    put_le(body, std::uint64_t(address), 4);
    put_le(body, std::uint64_t(count), 2);
    return frame(body);
}

} // namespace orvalis
