#include "protocol/replies.h"

#include "protocol/frame.h"
#include "protocol/pair_test.h"

#include <stdexcept>
#include <string>

namespace orvalis {

namespace {

constexpr qsizetype DYNAMIC_DATA = 6;
constexpr qsizetype MEMORY_DATA = 8;

} // namespace

std::uint16_t parse_version(const QByteArray& reply)
{
    const QByteArray r = verify(reply, VERSION_REPLY_SIZE);
    detail::require_either_byte(r, 1, FN_DYNAMIC_READ, 4, 2, "version response mismatch");
    return le16(r, DYNAMIC_DATA);
}

QList<std::uint16_t> parse_units(const QByteArray& reply)
{
    const QByteArray r = verify(reply, UNITS_REPLY_SIZE);
    detail::require_either_byte(r, 2, 97, 4, 120, "unit response mismatch");
    QList<std::uint16_t> units;
    units.reserve(UNIT_COUNT);
    for (int i = 0; i < UNIT_COUNT; ++i)
        units.append(le16(r, DYNAMIC_DATA + 2 * i));
    return units;
}

GroupRecordCounts parse_group_record_counts(const QByteArray& reply)
{
    const QByteArray r = verify(reply, COUNTS_REPLY_SIZE);
    detail::require_either_byte(r, 2, 15, 4, 8, "count response mismatch");
    return {le32(r, DYNAMIC_DATA), le32(r, DYNAMIC_DATA + 4)};
}

QByteArray parse_memory_payload(const QByteArray& reply, qint64 count)
{
    if (count < 0 || count > 0xFFFF)
        throw std::out_of_range("count " + std::to_string(count) + " does not fit in 16 bits");
    const QByteArray r = verify(reply, count + MEMORY_REPLY_OVERHEAD);
    return r.sliced(MEMORY_DATA, count);
}

} // namespace orvalis
