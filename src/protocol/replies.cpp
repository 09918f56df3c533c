/*
 * Requests and decoders for the firmware version, the unit list, the group and record counts, and
 * memory-read payloads. Every decoder verifies the reply at its fixed size, applies the lenient
 * two-byte test where there is one, and reads little-endian values from the data offset. Each size
 * is header, data and a 2-byte CRC: 6 + 2 + 2 = 10 for the version, 6 + 120 + 2 = 128 for the
 * units, 6 + 8 + 2 = 16 for the counts.
 */
#include "protocol/replies.h"

#include "protocol/frame.h"
#include "protocol/pair_test.h"

#include <stdexcept>
#include <string>

namespace orvalis {

namespace {

// Offset of the first data byte: 6 in a dynamic-read reply, 8 in a memory-read reply.
constexpr qsizetype DYNAMIC_DATA = 6;
constexpr qsizetype MEMORY_DATA = 8;

constexpr std::uint8_t VERSION_SELECTOR = 12;
constexpr std::uint8_t VERSION_COUNT = 2;
constexpr std::uint8_t UNITS_SELECTOR = 97;
// 60 units at 2 bytes each: 120 bytes requested.
constexpr std::uint8_t UNITS_COUNT = 2 * UNIT_COUNT;
constexpr std::uint8_t COUNTS_SELECTOR = 15;
constexpr std::uint8_t COUNTS_COUNT = 8;

} // namespace

QByteArray version_request()
{
    return dynamic_read(VERSION_SELECTOR, VERSION_COUNT);
}

QByteArray units_request()
{
    return dynamic_read(UNITS_SELECTOR, UNITS_COUNT);
}

QByteArray counts_request()
{
    return dynamic_read(COUNTS_SELECTOR, COUNTS_COUNT);
}

std::uint16_t parse_version(const QByteArray& reply)
{
    const QByteArray r = verify(reply, VERSION_REPLY_SIZE);
    // Unlike the other decoders, this test looks at the function byte (byte 1) rather than the
    // selector.
    detail::require_either_byte(r, 1, FN_DYNAMIC_READ, 4, VERSION_COUNT, "version response mismatch");
    return le16(r, DYNAMIC_DATA);
}

QList<std::uint16_t> parse_units(const QByteArray& reply)
{
    const QByteArray r = verify(reply, UNITS_REPLY_SIZE);
    detail::require_either_byte(r, 2, UNITS_SELECTOR, 4, UNITS_COUNT, "unit response mismatch");
    QList<std::uint16_t> units;
    units.reserve(UNIT_COUNT);
    for (int i = 0; i < UNIT_COUNT; ++i)
        units.append(le16(r, DYNAMIC_DATA + 2 * i));
    return units;
}

GroupRecordCounts parse_group_record_counts(const QByteArray& reply)
{
    const QByteArray r = verify(reply, COUNTS_REPLY_SIZE);
    detail::require_either_byte(r, 2, COUNTS_SELECTOR, 4, COUNTS_COUNT, "count response mismatch");
    return {le32(r, DYNAMIC_DATA), le32(r, DYNAMIC_DATA + 4)};
}

QByteArray parse_memory_payload(const QByteArray& reply, qint64 count)
{
    // The count is checked before it is used to size the reply.
    if (count < 0 || count > 0xFFFF)
        throw std::out_of_range("count " + std::to_string(count) + " does not fit in 16 bits");
    // The 10-byte overhead is the 8 header bytes plus the CRC; a count of 0 expects a 10-byte
    // reply and returns an empty payload.
    const QByteArray r = verify(reply, count + MEMORY_REPLY_OVERHEAD);
    return r.sliced(MEMORY_DATA, count);
}

} // namespace orvalis
