/*
 * Builds BIFF8 records in one QByteArray. begin writes the record id and a zero length, fields are
 * then appended in little-endian order, and end goes back to write the real length. Only one
 * record may be open at a time; a record_start_ of -1 means none is open.
 */
#include "core/biff_stream.h"

#include "core/xls_writer.h"

namespace orvalis {

void BiffStream::begin(std::uint16_t id)
{
    // Opening a record while another is open throws rather than nesting.
    if (record_start_ >= 0)
        throw XlsError("workbook record started inside another");
    record_start_ = data_.size();
    u16(id);
    u16(0);
}

qsizetype BiffStream::record_size() const
{
    // Subtracts the 4-byte header (id and length) from the bytes written since begin.
    return record_start_ < 0 ? 0 : data_.size() - record_start_ - 4;
}

qsizetype BiffStream::room() const
{
    return BIFF_MAX_RECORD_DATA - record_size();
}

void BiffStream::end()
{
    const qsizetype size = record_size();
    // end with no open record throws as well, with the same message.
    if (record_start_ < 0 || size > BIFF_MAX_RECORD_DATA)
        throw XlsError("workbook record too long");
    // Writes the length into header bytes 2 and 3, low byte first.
    data_[record_start_ + 2] = char(size & 0xFF);
    data_[record_start_ + 3] = char(size >> 8);
    record_start_ = -1;
}

void BiffStream::continue_record()
{
    end();
    begin(BIFF_CONTINUE);
}

void BiffStream::u16(std::uint16_t value)
{
    const char bytes[2] = {char(value & 0xFF), char(value >> 8)};
    data_.append(bytes, 2);
}

void BiffStream::u32(std::uint32_t value)
{
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char(value >> 24)};
    data_.append(bytes, 4);
}

// Overwrites bytes already written; `at` must be an existing position with four bytes after it.
void BiffStream::patch_u32(qsizetype at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data_[at + i] = char((value >> (8 * i)) & 0xFF);
}

void BiffStream::record(std::uint16_t id, const QByteArray& data)
{
    begin(id);
    raw(data.constData(), data.size());
    end();
}

} // namespace orvalis
