/*
 * check_biff splits the stream into Record entries, checks the workbook globals up to their EOF,
 * then checks the single sheet that follows. Each rule broken adds a readable text to
 * BiffCheck::faults rather than stopping the walk. read_string_table is called when the globals
 * reach the string table and walks on through the CONTINUE records after it. The StringTable it
 * returns feeds check_extsst, which compares the EXTSST buckets with the text positions, and
 * check_sheet, which resolves each cell's text index into BiffCheck::table. A cut stream, a wrong
 * first BOF, an unfinished string table or a misplaced sheet ends the check early.
 */
#pragma once
// A strict reader of the workbook stream for tests: walks every record, decodes the
// string table by the letter of the CONTINUE rules, follows INDEX, DBCELL and EXTSST
// pointers, and lists every fault found along with the table it decodes.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace orvalis::test {

struct BiffCheck {
    QStringList faults;
    QString sheet_name;
    QList<QStringList> table; // sheet rows, each as long as its last cell
    // Counts every CONTINUE record in the stream, globals and sheet alike.
    qsizetype continue_records = 0;
    // Largest data length seen, header excluded.
    qsizetype longest_record = 0;
    // Number of DBCELL records found in the sheet.
    qsizetype dbcells = 0;
    // Set when some text resumes in a CONTINUE record in two-byte or one-byte form respectively.
    bool wide_string_cut = false;
    bool narrow_string_cut = false;
};

namespace biff_detail {

struct Record {
    std::uint16_t id;
    // data holds the record body without its 4-byte header, so byte k of data lies at stream
    // position pos + 4 + k.
    qsizetype pos; // of the record header
    QByteArray data;
};

// Little-endian, unchecked: at + 1 must lie inside b, and for u32 at + 3 must.
inline std::uint16_t u16(const QByteArray& b, qsizetype at)
{
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}
inline std::uint32_t u32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(u16(b, at)) | (std::uint32_t(u16(b, at + 2)) << 16);
}

// Decodes the string table that starts at records[at], recording where each text's
// header lies (stream position and record) for the EXTSST check.
struct StringTable {
    QStringList texts;
    // Stream position of each text's header, with the index in records of the record holding it.
    // Both are indexed like texts.
    QList<qsizetype> starts;
    QList<qsizetype> start_records;
    // First count of the table, the total number of uses, which check_sheet compares with the
    // cells.
    std::uint32_t total = 0;
    // Stays 0 when decoding stops early, and check_biff takes 0 as a signal to stop.
    qsizetype next = 0; // first record after the table
};

inline StringTable read_string_table(const QList<Record>& records, qsizetype at, BiffCheck& check)
{
    StringTable table;
    qsizetype rec = at;
    // Offset 8 skips the two counts, total uses and unique texts.
    qsizetype off = 8;
    const QByteArray* data = &records[rec].data;
    table.total = u32(*data, 0);
    const std::uint32_t unique = u32(*data, 4);
    // Moves only into a CONTINUE record directly following; any other record means a text was left
    // unfinished.
    auto next_record = [&]() -> bool {
        if (rec + 1 >= records.size() || records[rec + 1].id != 0x003C) {
            check.faults << QStringLiteral("string table ends inside a text");
            return false;
        }
        ++rec;
        off = 0;
        data = &records[rec].data;
        return true;
    };
    for (std::uint32_t i = 0; i < unique; ++i) {
        // A text header may start at the beginning of a CONTINUE record, with no option byte
        // there.
        if (off == data->size() && !next_record())
            return table;
        // A header needs 3 bytes, the u16 character count and the option byte, all in one record.
        if (data->size() - off < 3) {
            check.faults << QStringLiteral("text %1: header cut by a record boundary").arg(i);
            return table;
        }
        table.starts << records[rec].pos + 4 + off;
        table.start_records << rec;
        const qsizetype n = u16(*data, off);
        std::uint8_t flags = std::uint8_t((*data)[off + 2]);
        off += 3;
        // Any flag bit other than bit 0, which selects two bytes per character, is a fault, but
        // the text is still read.
        if (flags & ~1u)
            check.faults << QStringLiteral("text %1: unexpected option flags %2").arg(i).arg(flags);
        QString text;
        bool first_piece = true;
        // n counts UTF-16 units, not bytes, so a text stored in one-byte form grows by one unit
        // per byte.
        while (text.size() < n) {
            const qsizetype unit = (flags & 1) ? 2 : 1;
            if (off == data->size()) {
                // No character was taken from the header's own record, meaning the header was
                // split from its first character.
                if (first_piece) {
                    check.faults << QStringLiteral("text %1: header apart from its first character").arg(i);
                    return table;
                }
                if (!next_record())
                    return table;
                // Each continued piece opens with its own option byte, which may switch the
                // encoding mid-text.
                flags = std::uint8_t((*data)[0]);
                off = 1;
                if (flags > 1)
                    check.faults << QStringLiteral("text %1: continued with option byte %2").arg(i).arg(flags);
                (flags & 1 ? check.wide_string_cut : check.narrow_string_cut) = true;
                // A high surrogate closing the previous piece means a surrogate pair was split
                // across records.
                if (!text.isEmpty() && text.back().isHighSurrogate())
                    check.faults << QStringLiteral("text %1: surrogate pair cut").arg(i);
                continue;
            }
            // A single byte left in two-byte form means a character was split.
            if (data->size() - off < unit) {
                check.faults << QStringLiteral("text %1: UTF-16 unit cut").arg(i);
                return table;
            }
            // Whole units left in the record, capped by the units still owed. Example: 7 bytes
            // left in two-byte form with 5 units owed takes 3 and leaves 1 stray byte for the next
            // check.
            const qsizetype take = std::min<qsizetype>((data->size() - off) / unit, n - text.size());
            // A two-byte text whose header record holds just one unit, a high surrogate, has its
            // leading pair split from the header.
            if (first_piece && unit == 2 && take == 1 && n >= 2 && QChar(u16(*data, off)).isHighSurrogate())
                check.faults << QStringLiteral("text %1: header apart from its leading surrogate pair").arg(i);
            for (qsizetype k = 0; k < take; ++k)
                text += unit == 2 ? QChar(u16(*data, off + 2 * k)) : QChar(std::uint8_t((*data)[off + k]));
            off += take * unit;
            first_piece = false;
        }
        table.texts << text;
    }
    // Stray bytes are looked for only after the last text, in the last record read.
    if (off != data->size())
        check.faults << QStringLiteral("string table has %1 stray bytes").arg(data->size() - off);
    table.next = rec + 1;
    return table;
}

inline void check_extsst(const Record& ext, const QList<Record>& records, const StringTable& sst, BiffCheck& check)
{
    // Data layout: u16 texts per bucket, then 8 bytes per bucket, holding a u32 stream position
    // and a u16 offset within the record.
    const std::uint16_t per_bucket = u16(ext.data, 0);
    const qsizetype buckets = (ext.data.size() - 2) / 8;
    if (per_bucket < 8)
        check.faults << QStringLiteral("EXTSST: %1 texts per bucket").arg(per_bucket);
    else if (buckets != (sst.texts.size() + per_bucket - 1) / per_bucket || buckets > 128)
        check.faults << QStringLiteral("EXTSST: %1 buckets for %2 texts").arg(buckets).arg(sst.texts.size());
    // Bucket b must point at text b * per_bucket; the loop stops at the last bucket or the last
    // text, whichever comes first.
    for (qsizetype b = 0; b < buckets && b * per_bucket < sst.texts.size(); ++b) {
        const qsizetype text = b * per_bucket;
        const qsizetype record_pos = records[sst.start_records[text]].pos;
        // The in-record offset counts from the record header, so it is 4 more than the text's
        // offset within data.
        if (u32(ext.data, 2 + 8 * b) != sst.starts[text]
            || u16(ext.data, 6 + 8 * b) != sst.starts[text] - record_pos)
            check.faults << QStringLiteral("EXTSST bucket %1 does not point at text %2").arg(b).arg(text);
    }
}

inline void check_sheet(const QList<Record>& records, qsizetype at, const StringTable& sst, BiffCheck& check)
{
    // at is the sheet BOF, which must be followed at once by INDEX, WSBOOL and DIMENSIONS.
    if (at + 3 >= records.size() || records[at + 1].id != 0x020B || records[at + 2].id != 0x0081
        || records[at + 3].id != 0x0200) {
        check.faults << QStringLiteral("sheet does not open with BOF, INDEX, WSBOOL, DIMENSIONS");
        return;
    }
    const QByteArray& index = records[at + 1].data;
    const QByteArray& dims = records[at + 3].data;
    // INDEX keeps first row and row-after-last at offsets 4 and 8, and DIMENSIONS keeps them at 0
    // and 4.
    if (u32(index, 4) != u32(dims, 0) || u32(index, 8) != u32(dims, 4))
        check.faults << QStringLiteral("INDEX and DIMENSIONS disagree on the rows");
    QList<qsizetype> dbcell_positions;
    // From offset 16, INDEX holds one u32 stream position per DBCELL, in block order.
    for (qsizetype k = 16; k + 4 <= index.size(); k += 4)
        dbcell_positions << u32(index, k);

    qsizetype cells = 0;
    qsizetype blocks = 0;
    qsizetype max_column = 0;
    QList<const Record*> rows;
    // Position of the first cell record met for each row, which DBCELL offsets are checked
    // against.
    QMap<int, qsizetype> first_cell_of_row; // row → stream position of its first cell
    QMap<int, std::pair<int, int>> row_extent;
    for (qsizetype i = at + 4; i < records.size(); ++i) {
        const Record& r = records[i];
        // Rows of one block must share row / 32. Example: after row 31, row 32 is a fault until a
        // DBCELL closes the block.
        if (r.id == 0x0208) {
            const int row = u16(r.data, 0);
            if (!rows.isEmpty() && row / 32 != u16(rows.first()->data, 0) / 32)
                check.faults << QStringLiteral("row %1 in the block of row %2").arg(row).arg(u16(rows.first()->data, 0));
            rows << &r;
            // Stores the ROW record's first column and the column after its last, both read as
            // u16.
            row_extent[row] = {u16(r.data, 2), u16(r.data, 4)};
        } else if (r.id == 0x00FD) {
            const int row = u16(r.data, 0);
            const int column = u16(r.data, 2);
            const std::uint32_t string_index = u32(r.data, 6);
            ++cells;
            // Each cell must use format 16, the XF check_biff requires to be centred.
            if (u16(r.data, 4) != 16)
                check.faults << QStringLiteral("cell %1,%2 has format %3").arg(row).arg(column).arg(u16(r.data, 4));
            if (!row_extent.contains(row) || column < row_extent[row].first || column >= row_extent[row].second)
                check.faults << QStringLiteral("cell %1,%2 outside its ROW record").arg(row).arg(column);
            if (!first_cell_of_row.contains(row))
                first_cell_of_row[row] = r.pos;
            // A bad text index still counts as a cell and keeps its first-cell position, but fills
            // no entry in the table.
            if (string_index >= std::uint32_t(sst.texts.size())) {
                check.faults << QStringLiteral("cell %1,%2 refers to text %3").arg(row).arg(column).arg(string_index);
                continue;
            }
            // Rows and lines are padded with empty entries, so each row reaches its last cell.
            while (check.table.size() <= row)
                check.table << QStringList();
            QStringList& line = check.table[row];
            while (line.size() <= column)
                line << QString();
            line[column] = sst.texts[string_index];
            max_column = std::max<qsizetype>(max_column, column + 1);
        } else if (r.id == 0x00D7) {
            // DBCELLs must occur in the order and at the positions INDEX lists.
            if (blocks >= dbcell_positions.size() || dbcell_positions[blocks] != r.pos)
                check.faults << QStringLiteral("INDEX does not point at DBCELL %1").arg(blocks);
            ++blocks;
            const std::uint32_t back = u32(r.data, 0);
            // The first u32 is the distance back from the DBCELL to its block's first ROW, or 0
            // for a block with no rows.
            if (rows.isEmpty() ? back != 0 : back != std::uint32_t(r.pos - rows.first()->pos))
                check.faults << QStringLiteral("DBCELL %1 does not point back at its first ROW").arg(blocks - 1);
            if ((r.data.size() - 4) / 2 != rows.size())
                check.faults << QStringLiteral("DBCELL %1 lists %2 rows, the block has %3")
                                    .arg(blocks - 1).arg((r.data.size() - 4) / 2).arg(rows.size());
            // Offsets chain: the first counts from 20 bytes past the first ROW's header, each
            // later one from the previous target. Example: first ROW at 1000 and offsets 40, 20
            // point at 1060, then 1080.
            qsizetype base = rows.isEmpty() ? 0 : rows.first()->pos + 20;
            for (qsizetype k = 0; k < rows.size() && 4 + 2 * k + 2 <= r.data.size(); ++k) {
                const qsizetype target = base + u16(r.data, 4 + 2 * k);
                const int row = u16(rows[k]->data, 0);
                if (first_cell_of_row.value(row, -1) != target)
                    check.faults << QStringLiteral("DBCELL offset %1 misses row %2").arg(k).arg(row);
                base = target;
            }
            // Emptying rows starts the next block.
            rows.clear();
        } else if (r.id == 0x023E || r.id == 0x000A) {
            // Either record ends the cell area; anything else is a fault but the walk goes on.
            break;
        } else {
            check.faults << QStringLiteral("unexpected record %1 among the cells").arg(r.id, 4, 16, QChar('0'));
        }
    }
    check.dbcells = blocks;
    if (blocks != dbcell_positions.size())
        check.faults << QStringLiteral("INDEX lists %1 blocks, found %2").arg(dbcell_positions.size()).arg(blocks);
    if (!rows.isEmpty())
        check.faults << QStringLiteral("ROW records after the last DBCELL");
    if (cells != qsizetype(sst.total))
        check.faults << QStringLiteral("SST counts %1 uses, the sheet has %2 cells").arg(sst.total).arg(cells);
    // DIMENSIONS keeps the column after the last at offset 10, compared with the widest row
    // filled.
    if (u16(dims, 10) != max_column)
        check.faults << QStringLiteral("DIMENSIONS ends at column %1, cells at %2").arg(u16(dims, 10)).arg(max_column);
    // QMap keys come in ascending order, so first and last give the lowest and highest rows
    // holding cells.
    const auto used_rows = first_cell_of_row.keys();
    if (!used_rows.isEmpty()
        && (u32(dims, 0) != std::uint32_t(used_rows.first()) || u32(dims, 4) != std::uint32_t(used_rows.last() + 1)))
        check.faults << QStringLiteral("DIMENSIONS rows do not match the cells");
    if (records.last().id != 0x000A)
        check.faults << QStringLiteral("stream does not end with EOF");
}

} // namespace biff_detail

inline BiffCheck check_biff(const QByteArray& stream)
{
    using namespace biff_detail;
    BiffCheck check;
    QList<Record> records;
    // Each header is a u16 id and a u16 data length. Any header or body cut by the end of the
    // stream ends the check.
    for (qsizetype pos = 0; pos < stream.size();) {
        if (stream.size() - pos < 4) {
            check.faults << QStringLiteral("stream ends inside a record header");
            return check;
        }
        const std::uint16_t length = u16(stream, pos + 2);
        // 8224 bytes is the most a BIFF8 record may hold. A longer one is reported but still read,
        // so the walk keeps its place.
        if (length > 8224)
            check.faults << QStringLiteral("record %1 at %2 holds %3 bytes").arg(u16(stream, pos), 4, 16, QChar('0')).arg(pos).arg(length);
        if (stream.size() - pos - 4 < length) {
            check.faults << QStringLiteral("stream ends inside a record");
            return check;
        }
        records << Record{u16(stream, pos), pos, stream.mid(pos + 4, length)};
        check.longest_record = std::max<qsizetype>(check.longest_record, length);
        if (records.last().id == 0x003C)
            ++check.continue_records;
        pos += 4 + length;
    }
    // The first record must be a BOF whose version and type fields mark BIFF8 workbook globals.
    if (records.isEmpty() || records[0].id != 0x0809 || u16(records[0].data, 0) != 0x0600 || u16(records[0].data, 2) != 5) {
        check.faults << QStringLiteral("stream does not open with a BIFF8 workbook BOF");
        return check;
    }
    qsizetype sheet_pos = -1;
    qsizetype formats = 0;
    StringTable sst;
    qsizetype i = 1;
    // On leaving, i is the index of the globals' EOF, or records.size() when there is none.
    for (; i < records.size() && records[i].id != 0x000A; ++i) {
        const Record& r = records[i];
        if (r.id == 0x0042 && u16(r.data, 0) != 1200)
            check.faults << QStringLiteral("code page %1").arg(u16(r.data, 0));
        if (r.id == 0x00E0) {
            // 15 styles, the default cell format, then the centred one all cells use:
            // a cell format on style 0 whose alignment is its own (flag 0x10).
            const std::uint16_t kind = u16(r.data, 4);
            // Bit 0x0004 marks a style XF. The first 15 must have it; later ones must not, and
            // must name parent style 0 in their upper 12 bits.
            const bool style = kind & 0x0004;
            if (style != (formats < 15) || (!style && kind >> 4 != 0))
                check.faults << QStringLiteral("XF %1: kind %2").arg(formats).arg(kind, 4, 16, QChar('0'));
            // Index 16 is the format every cell has to use, so its alignment is checked here.
            if (formats == 16 && ((r.data[6] & 0x07) != 2 || (r.data[9] & 0x10) == 0))
                check.faults << QStringLiteral("XF 16 is not centred by its own alignment");
            ++formats;
        }
        if (r.id == 0x0085) {
            // A further BOUNDSHEET is reported, and the last one met decides the sheet position
            // and name.
            if (sheet_pos >= 0)
                check.faults << QStringLiteral("more than one sheet");
            sheet_pos = u32(r.data, 0);
            // The name's length is byte 6, and its bytes start at offset 8, each read as one
            // Latin-1 character.
            check.sheet_name = QString::fromLatin1(r.data.mid(8, std::uint8_t(r.data[6])));
        }
        if (r.id == 0x00FC) {
            sst = read_string_table(records, i, check);
            if (sst.next == 0)
                return check;
            // Jumps past the CONTINUE records the table used, so the loop's ++i lands on the first
            // record after them.
            i = sst.next - 1;
        }
        // Checked against the table read so far, so an EXTSST ahead of the string table meets an
        // empty one.
        if (r.id == 0x00FF)
            check_extsst(r, records, sst, check);
    }
    // Exactly 17 XF records: 15 styles, the default cell format and the centred one.
    if (formats != 17)
        check.faults << QStringLiteral("%1 XF records").arg(formats);
    // The sheet must start right after the globals' EOF, at the position BOUNDSHEET gave, with a
    // worksheet BOF.
    const qsizetype sheet = i + 1;
    if (sheet >= records.size() || records[sheet].pos != sheet_pos || records[sheet].id != 0x0809
        || u16(records[sheet].data, 2) != 0x0010) {
        check.faults << QStringLiteral("BOUNDSHEET does not point at the sheet's BOF");
        return check;
    }
    check_sheet(records, sheet, sst, check);
    return check;
}

} // namespace orvalis::test
