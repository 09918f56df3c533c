#pragma once
// Decoders of the fixed-length replies other than the identity.

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace orvalis {

inline constexpr qsizetype VERSION_REPLY_SIZE = 10;
inline constexpr qsizetype UNITS_REPLY_SIZE = 128;
inline constexpr qsizetype COUNTS_REPLY_SIZE = 16;
inline constexpr qsizetype MEMORY_REPLY_OVERHEAD = 10;
inline constexpr int UNIT_COUNT = 60;

struct GroupRecordCounts {
    std::uint32_t named_sets = 0; // groups or samples
    std::uint32_t records = 0;

    bool operator==(const GroupRecordCounts&) const = default;
};

// Each request beside the decoder of its reply.

// Firmware version times 100 (selector 12, 2 bytes).
QByteArray version_request();
std::uint16_t parse_version(const QByteArray& reply);

// The 60 unit numbers in reply order, zeros included (selector 97, 120 bytes).
QByteArray units_request();
QList<std::uint16_t> parse_units(const QByteArray& reply);

// Named sets and records stored in the instrument (selector 15, 8 bytes).
QByteArray counts_request();
GroupRecordCounts parse_group_record_counts(const QByteArray& reply);

// The `count` data bytes of a memory-read reply; `count` is the one requested
// (0 to 65535, else std::out_of_range).
QByteArray parse_memory_payload(const QByteArray& reply, qint64 count);

} // namespace orvalis
