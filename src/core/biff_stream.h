#pragma once
// A BIFF8 record stream built in memory: record headers, little-endian fields, the
// stream positions that other records point at, and records continued by CONTINUE.

#include <QByteArray>
#include <cstdint>

namespace orvalis {

// A record's data never exceeds this; longer content goes on in CONTINUE records.
inline constexpr qsizetype BIFF_MAX_RECORD_DATA = 8224;
inline constexpr std::uint16_t BIFF_CONTINUE = 0x003C;

class BiffStream {
public:
    // Stream position where the next byte goes.
    qsizetype pos() const { return data_.size(); }
    const QByteArray& bytes() const { return data_; }
    void reserve(qsizetype size) { data_.reserve(size); }

    void begin(std::uint16_t id);
    // Ends the open record, writing its length; refuses one longer than a record may be.
    void end();
    // Ends the open record and opens a CONTINUE record after it.
    void continue_record();
    // Data bytes still free in the open record.
    qsizetype room() const;
    // Data bytes already in the open record.
    qsizetype record_size() const;

    void u8(std::uint8_t value) { data_.append(char(value)); }
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void raw(const char* data, qsizetype size) { data_.append(data, size); }
    void patch_u32(qsizetype at, std::uint32_t value);

    // A whole record in one call.
    void record(std::uint16_t id, const QByteArray& data);

private:
    QByteArray data_;
    qsizetype record_start_ = -1;
};

} // namespace orvalis
