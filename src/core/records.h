#pragma once
// Named blocks and measurement records as the instrument keeps them in memory.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace orvalis {

inline constexpr qsizetype NAMED_BLOCK_SIZE = 36;
inline constexpr qsizetype MODE1_RECORD_SIZE = 6;
inline constexpr qsizetype MODE2_RECORD_SIZE = 8;

// One group or sample block.
struct NamedBlock {
    QString name;
    std::uint32_t count = 0;
    std::uint16_t scale = 0; // sample blocks only; 0 for groups

    bool operator==(const NamedBlock&) const = default;
};

// Coating record: (named-set number, thickness, substrate code).
struct Mode1Record {
    int named_set = 0;  // 1-based block position, passed on unchecked
    std::int32_t value = 0; // tenths of a micrometre
    int substrate = 0;

    bool operator==(const Mode1Record&) const = default;
};

// Hardness record: (named-set number, hardness, scale number).
struct Mode2Record {
    int named_set = 0;
    double value = 0; // exactly the stored float
    int scale = 0;

    bool operator==(const Mode2Record&) const = default;
};

// Each decodes the first `count` blocks or records of `bytes`, in memory order.
// Bytes beyond them are ignored; fewer bytes than they need throw ProtocolError,
// and a count below 0 or above 2^32 - 1 throws std::out_of_range.
QList<NamedBlock> parse_group_blocks(const QByteArray& bytes, qint64 count);
QList<NamedBlock> parse_sample_blocks(const QByteArray& bytes, qint64 count);
QList<Mode1Record> parse_mode1_records(const QByteArray& bytes, qint64 count);
QList<Mode2Record> parse_mode2_records(const QByteArray& bytes, qint64 count);

} // namespace orvalis
