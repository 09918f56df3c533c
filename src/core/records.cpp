/*
 * Decodes the raw bytes read from the instrument's memory into named blocks and the two kinds of
 * measurement records. Each public function first goes through require_size, which refuses a bad
 * count or a short buffer before any byte is indexed. It then walks fixed-size items at i times
 * the item size. Group and sample blocks share one layout and one parser, and only sample blocks
 * have their scale field read.
 */
#include "core/records.h"

#include "protocol/frame.h"
#include "protocol/gbk.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace orvalis {

namespace {

// Offsets inside one 36-byte block: the name fills bytes 0 to 15, the count sits at 20 and the
// scale at 32. Block 2, for example, starts at 72, so its count is read at 92 and its scale at
// 104.
constexpr qsizetype NAME_SIZE = 16;
constexpr qsizetype BLOCK_COUNT_AT = 20;
constexpr qsizetype BLOCK_SCALE_AT = 32;

// Refuses to read past the data: a short read must not turn into garbage records.
void require_size(const QByteArray& bytes, qint64 count, qsizetype item_size, const char* what)
{
    // The upper bound keeps count times item_size far inside qint64, so the product below cannot
    // overflow; a count of 0 needs 0 bytes and passes even on an empty array.
    if (count < 0 || count > qint64(0xFFFFFFFF))
        throw std::out_of_range(std::string(what) + " count " + std::to_string(count) + " out of range");
    const qint64 needed = count * item_size;
    if (bytes.size() < needed)
        throw ProtocolError(std::string(what) + " data length " + std::to_string(bytes.size()) + "; expected "
                            + std::to_string(needed));
}

QList<NamedBlock> parse_blocks(const QByteArray& bytes, qint64 count, bool with_scale)
{
    require_size(bytes, count, NAMED_BLOCK_SIZE, "named block");
    QList<NamedBlock> blocks;
    blocks.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype at = i * NAMED_BLOCK_SIZE;
        NamedBlock block;
        block.name = decode_c_string(bytes.sliced(at, NAME_SIZE));
        block.count = le32(bytes, at + BLOCK_COUNT_AT);
        if (with_scale)
            block.scale = le16(bytes, at + BLOCK_SCALE_AT);
        blocks.append(block);
    }
    return blocks;
}

} // namespace

QList<NamedBlock> parse_group_blocks(const QByteArray& bytes, qint64 count)
{
    return parse_blocks(bytes, count, false);
}

QList<NamedBlock> parse_sample_blocks(const QByteArray& bytes, qint64 count)
{
    return parse_blocks(bytes, count, true);
}

QList<Mode1Record> parse_mode1_records(const QByteArray& bytes, qint64 count)
{
    require_size(bytes, count, MODE1_RECORD_SIZE, "record");
    QList<Mode1Record> records;
    records.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype at = i * MODE1_RECORD_SIZE;
        // A 6-byte record: byte 0 is the named-set number, bytes 1 to 4 the signed value, byte 5
        // the substrate code. The uint8_t casts keep bytes from 128 to 255 positive.
        records.append({std::uint8_t(bytes[at]), std::int32_t(le32(bytes, at + 1)), std::uint8_t(bytes[at + 5])});
    }
    return records;
}

QList<Mode2Record> parse_mode2_records(const QByteArray& bytes, qint64 count)
{
    require_size(bytes, count, MODE2_RECORD_SIZE, "record");
    QList<Mode2Record> records;
    records.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype at = i * MODE2_RECORD_SIZE;
        // Bytes 2 to 5 are taken bit for bit as a float and widened to double without change;
        // bytes 0 and 1 hold the named-set number, bytes 6 and 7 the scale.
        const double value = std::bit_cast<float>(le32(bytes, at + 2));
        records.append({le16(bytes, at), value, le16(bytes, at + 6)});
    }
    return records;
}

} // namespace orvalis
