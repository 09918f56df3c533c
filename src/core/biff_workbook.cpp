#include "core/biff_workbook.h"

#include "core/biff_stream.h"
#include "core/xls_writer.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace orvalis {
namespace {

enum RecordId : std::uint16_t {
    BOF = 0x0809,
    CODEPAGE = 0x0042,
    WINDOW1 = 0x003D,
    FONT = 0x0031,
    XF = 0x00E0,
    STYLE = 0x0293,
    BOUNDSHEET = 0x0085,
    SST = 0x00FC,
    EXTSST = 0x00FF,
    END_OF_FILE = 0x000A,
    INDEX = 0x020B,
    WSBOOL = 0x0081,
    DIMENSIONS = 0x0200,
    ROW = 0x0208,
    LABELSST = 0x00FD,
    DBCELL = 0x00D7,
    WINDOW2 = 0x023E,
};

constexpr std::uint16_t UTF16_CODEPAGE = 1200;
constexpr int ROWS_PER_BLOCK = 32;
// 15 style formats, the default cell format, then the centred one every cell uses.
constexpr std::uint16_t CENTRED_XF = 16;

// The header row is sheet row 0, data row k is sheet row k + 1.
class SheetRows {
public:
    SheetRows(const QStringList& headers, const QList<QStringList>& rows) : headers_(&headers), rows_(&rows) {}
    qsizetype count() const { return rows_->size() + 1; }
    const QStringList& at(qsizetype row) const { return row == 0 ? *headers_ : (*rows_)[row - 1]; }

private:
    // Read in place: the tables outlive the workbook's making.
    const QStringList* headers_;
    const QList<QStringList>* rows_;
};

QString place(qsizetype row, qsizetype column)
{
    if (row == 0)
        return QStringLiteral("header %1").arg(column + 1);
    return QStringLiteral("data row %1, column %2").arg(row).arg(column + 1);
}

// Every distinct text once, in order of first use, and each cell's index into them.
struct SharedStrings {
    QList<QString> unique;
    std::vector<std::uint32_t> cell_index;
};

// The sheets' texts in sheet order: the first sheet's indices do not depend on the others.
SharedStrings share_strings(const QList<SheetRows>& sheets)
{
    SharedStrings shared;
    QHash<QString, std::uint32_t> index;
    for (const SheetRows& sheet : sheets)
    for (qsizetype r = 0; r < sheet.count(); ++r) {
        const QStringList& row = sheet.at(r);
        if (row.size() > XLS_MAX_COLUMNS)
            throw XlsError(QStringLiteral("%1 has %2 texts; a sheet holds at most %3 columns")
                               .arg(r == 0 ? QStringLiteral("the header row") : QStringLiteral("data row %1").arg(r))
                               .arg(row.size())
                               .arg(XLS_MAX_COLUMNS));
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QString& text = row[c];
            if (text.size() > XLS_MAX_CELL_TEXT)
                throw XlsError(QStringLiteral("text of %1 characters in %2; a cell holds at most %3")
                                   .arg(text.size())
                                   .arg(place(r, c))
                                   .arg(XLS_MAX_CELL_TEXT));
            auto it = index.constFind(text);
            if (it == index.constEnd()) {
                it = index.insert(text, std::uint32_t(shared.unique.size()));
                shared.unique.append(text);
            }
            shared.cell_index.push_back(*it);
        }
    }
    return shared;
}

void bof(BiffStream& s, std::uint16_t kind)
{
    s.begin(BOF);
    s.u16(0x0600); // BIFF8
    s.u16(kind);
    s.u16(0x0DBB); // build and year of the format's reference version
    s.u16(0x07CC);
    s.u32(0);
    s.u32(6); // lowest version that reads the file: BIFF8
    s.end();
}

void window1(BiffStream& s)
{
    s.begin(WINDOW1);
    s.u16(0);      // position and size in twips
    s.u16(0);
    s.u16(0x3FFF);
    s.u16(0x2328);
    s.u16(0x0038); // scroll bars and sheet tabs shown
    s.u16(0);      // active sheet
    s.u16(0);      // first visible tab
    s.u16(1);      // selected sheets
    s.u16(600);    // tab bar width ratio, per mille
    s.end();
}

void font(BiffStream& s)
{
    s.begin(FONT);
    s.u16(200);    // 10 pt in twentieths of a point
    s.u16(0);      // no italic, strike-out, outline
    s.u16(0x7FFF); // window text colour
    s.u16(400);    // normal weight
    s.u16(0);      // no super- or subscript
    s.u8(0);       // no underline
    s.u8(0);       // family
    s.u8(0);       // character set
    s.u8(0);
    const char name[] = "Arial";
    s.u8(sizeof name - 1);
    s.u8(0); // 8-bit characters
    s.raw(name, sizeof name - 1);
    s.end();
}

void xf(BiffStream& s, std::uint16_t font_index, bool style, std::uint8_t horizontal, std::uint8_t used)
{
    s.begin(XF);
    s.u16(font_index);
    s.u16(0);                                // number format: General
    s.u16(style ? 0xFFF5 : 0x0001);          // locked; a style has no parent, a cell's parent is style 0
    s.u8(std::uint8_t(horizontal | 0x20));   // vertical alignment: bottom
    s.u8(0);                                 // no rotation
    s.u8(0);                                 // no indent
    s.u8(used);
    s.u32(0);                                // no borders
    s.u32(0);
    s.u16(0x20C0);                           // pattern colours: system foreground and background
    s.end();
}

void formats(BiffStream& s)
{
    // The customary 15 style formats: Normal, then the outline-level styles.
    xf(s, 0, true, 0, 0x00);
    for (std::uint16_t i = 1; i < 15; ++i)
        xf(s, i <= 2 ? 1 : (i <= 4 ? 2 : 0), true, 0, 0xF4);
    xf(s, 0, false, 0, 0x00);
    // Horizontal alignment centred; the flag says the alignment is the cell's own.
    xf(s, 0, false, 0x02, 0x10);
}

// A text with no unit above U+00FF is stored one byte per unit (ISO-8859-1).
bool needs_wide_form(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() > 0xFF; });
}

void put_units(BiffStream& s, const QString& text, qsizetype from, qsizetype count, bool wide)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16()) + from;
    for (qsizetype i = 0; i < count; ++i) {
        if (wide)
            s.u16(std::uint16_t(units[i]));
        else
            s.u8(std::uint8_t(units[i]));
    }
}

// The text's header and its first character (both units of a leading surrogate pair),
// which must share a record.
qsizetype opening_size(const QString& text, bool wide)
{
    if (text.isEmpty())
        return 3;
    const bool opens_with_pair = wide && text.size() >= 2 && text[0].isHighSurrogate();
    return 3 + (opens_with_pair ? 2 : 1) * (wide ? 2 : 1);
}

// One text of the string table. Its header stays with its first character (both of a
// surrogate pair); a text cut by a CONTINUE record goes on after a repeated option
// byte, cut between whole UTF-16 units and never inside a surrogate pair.
void shared_string(BiffStream& s, const QString& text)
{
    const bool wide = needs_wide_form(text);
    const qsizetype unit = wide ? 2 : 1;
    const qsizetype n = text.size();
    if (s.room() < opening_size(text, wide))
        s.continue_record();
    s.u16(std::uint16_t(n));
    s.u8(wide ? 1 : 0);
    qsizetype done = 0;
    while (done < n) {
        if (s.room() < unit) {
            s.continue_record();
            s.u8(wide ? 1 : 0);
        }
        qsizetype take = std::min(s.room() / unit, n - done);
        if (wide && done + take < n && text[done + take - 1].isHighSurrogate())
            --take;
        if (take == 0) {
            s.continue_record();
            s.u8(1);
            continue;
        }
        put_units(s, text, done, take, wide);
        done += take;
    }
}

// The string table and its index of every dsst-th text, for readers that seek.
void string_table(BiffStream& s, const SharedStrings& shared)
{
    const qsizetype count = shared.unique.size();
    // About 128 buckets; the bucket size field is 16 bits wide.
    const qsizetype per_bucket = std::clamp<qsizetype>((count + 127) / 128, 8, 0xFFFF);
    struct Bucket {
        qsizetype position;
        qsizetype offset_in_record;
    };
    std::vector<Bucket> buckets;

    s.begin(SST);
    s.u32(std::uint32_t(shared.cell_index.size()));
    s.u32(std::uint32_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QString& text = shared.unique[i];
        if (i % per_bucket == 0) {
            // Where the text's header will land: open the CONTINUE it needs first.
            if (s.room() < opening_size(text, needs_wide_form(text)))
                s.continue_record();
            buckets.push_back({s.pos(), s.record_size() + 4});
        }
        shared_string(s, text);
    }
    s.end();

    s.begin(EXTSST);
    s.u16(std::uint16_t(per_bucket));
    for (const Bucket& b : buckets) {
        s.u32(std::uint32_t(b.position));
        s.u16(std::uint16_t(b.offset_in_record));
        s.u16(0);
    }
    s.end();
}

// Sheet names as spreadsheets take them.
void check_sheet_name(const QString& name)
{
    static const QString refused = QStringLiteral(":\\/?*[]");
    if (name.isEmpty() || name.size() > 31
        || std::any_of(name.cbegin(), name.cend(), [](QChar c) { return refused.contains(c); }))
        throw XlsError(QStringLiteral("a sheet cannot be named \"%1\"").arg(name));
}

void boundsheet(BiffStream& s, const QString& name)
{
    s.begin(BOUNDSHEET);
    s.u32(0); // the sheet's stream position, filled in once known
    s.u8(0);  // visible
    s.u8(0);  // worksheet
    const bool wide = needs_wide_form(name);
    s.u8(std::uint8_t(name.size()));
    s.u8(wide ? 1 : 0);
    put_units(s, name, 0, name.size(), wide);
    s.end();
}

// Globals; returns where each sheet's stream position is to be filled in.
QList<qsizetype> workbook_globals(BiffStream& s, const SharedStrings& shared, const QStringList& names)
{
    bof(s, 0x0005);
    s.begin(CODEPAGE);
    s.u16(UTF16_CODEPAGE);
    s.end();
    window1(s);
    for (int i = 0; i < 4; ++i)
        font(s);
    formats(s);
    s.begin(STYLE);
    s.u16(0x8000); // built-in style on format 0
    s.u8(0);       // Normal
    s.u8(0xFF);
    s.end();

    QList<qsizetype> sheet_positions;
    for (const QString& name : names) {
        sheet_positions << s.pos() + 4;
        boundsheet(s, name);
    }

    string_table(s, shared);
    s.begin(END_OF_FILE);
    s.end();
    return sheet_positions;
}

void row_record(BiffStream& s, qsizetype row, qsizetype columns)
{
    s.begin(ROW);
    s.u16(std::uint16_t(row));
    s.u16(0);
    s.u16(std::uint16_t(columns));
    s.u16(0x00FF);     // default height, 12.75 pt
    s.u16(0);
    s.u16(0);
    s.u32(0x000F0100); // no outline, height not changed by hand
    s.end();
}

void cell(BiffStream& s, qsizetype row, qsizetype column, std::uint32_t string_index)
{
    s.begin(LABELSST);
    s.u16(std::uint16_t(row));
    s.u16(std::uint16_t(column));
    s.u16(CENTRED_XF);
    s.u32(string_index);
    s.end();
}

// Rows in blocks of 32: the block's ROW records, its cells, then a DBCELL that points
// back at the first ROW and at each row's first cell; INDEX lists every DBCELL.
void worksheet(BiffStream& s, const SheetRows& sheet, const SharedStrings& shared, std::size_t& next_cell,
               bool first_sheet)
{
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype columns = 0;
    for (qsizetype r = 0; r < sheet.count(); ++r) {
        const qsizetype n = sheet.at(r).size();
        if (n == 0)
            continue;
        if (first < 0)
            first = r;
        last = r;
        columns = std::max(columns, n);
    }
    const qsizetype row_min = first < 0 ? 0 : first;
    const qsizetype row_end = first < 0 ? 0 : last + 1;
    const qsizetype first_block = row_min / ROWS_PER_BLOCK;
    const qsizetype blocks = first < 0 ? 0 : last / ROWS_PER_BLOCK - first_block + 1;

    bof(s, 0x0010);
    s.begin(INDEX);
    s.u32(0);
    s.u32(std::uint32_t(row_min));
    s.u32(std::uint32_t(row_end));
    s.u32(0); // no DEFCOLWIDTH: column widths are left to the reader
    const qsizetype dbcell_positions = s.pos();
    for (qsizetype b = 0; b < blocks; ++b)
        s.u32(0);
    s.end();

    s.begin(WSBOOL);
    s.u16(0x04C1);
    s.end();
    s.begin(DIMENSIONS);
    s.u32(std::uint32_t(row_min));
    s.u32(std::uint32_t(row_end));
    s.u16(0);
    s.u16(std::uint16_t(columns));
    s.u16(0);
    s.end();

    std::vector<qsizetype> first_cells;
    for (qsizetype b = 0; b < blocks; ++b) {
        const qsizetype begin_row = std::max(row_min, (first_block + b) * ROWS_PER_BLOCK);
        const qsizetype end_row = std::min(row_end, (first_block + b + 1) * ROWS_PER_BLOCK);
        qsizetype first_row_record = -1;
        for (qsizetype r = begin_row; r < end_row; ++r) {
            const qsizetype n = sheet.at(r).size();
            if (n == 0)
                continue;
            if (first_row_record < 0)
                first_row_record = s.pos();
            row_record(s, r, n);
        }
        first_cells.clear();
        for (qsizetype r = begin_row; r < end_row; ++r) {
            const qsizetype n = sheet.at(r).size();
            if (n == 0)
                continue;
            first_cells.push_back(s.pos());
            for (qsizetype c = 0; c < n; ++c)
                cell(s, r, c, shared.cell_index[next_cell++]);
        }

        const qsizetype dbcell = s.pos();
        s.patch_u32(dbcell_positions + 4 * b, std::uint32_t(dbcell));
        s.begin(DBCELL);
        s.u32(first_row_record < 0 ? 0 : std::uint32_t(dbcell - first_row_record));
        const qsizetype first_row_end = first_row_record + 20;
        for (std::size_t i = 0; i < first_cells.size(); ++i)
            s.u16(std::uint16_t(first_cells[i] - (i == 0 ? first_row_end : first_cells[i - 1])));
        s.end();
    }

    s.begin(WINDOW2);
    // Grid lines, headings, zeros, outline symbols; the first sheet is the one selected and shown.
    s.u16(first_sheet ? 0x06B6 : 0x00B6);
    s.u16(0);      // top row
    s.u16(0);      // left column
    s.u32(0x40);   // default grid line colour
    s.u16(0);
    s.u16(0);
    s.u32(0);
    s.end();
    s.begin(END_OF_FILE);
    s.end();
}

} // namespace

QByteArray biff_workbook(const QStringList& headers, const QList<QStringList>& rows, const QList<XlsSheet>& more)
{
    QList<SheetRows> sheets{SheetRows(headers, rows)};
    QStringList names{QStringLiteral("Sheet1")};
    for (const XlsSheet& sheet : more) {
        check_sheet_name(sheet.name);
        if (names.contains(sheet.name, Qt::CaseInsensitive))
            throw XlsError(QStringLiteral("two sheets are named \"%1\"").arg(sheet.name));
        sheets << SheetRows(sheet.headers, sheet.rows);
        names << sheet.name;
    }
    for (const SheetRows& sheet : sheets) {
        if (sheet.count() - 1 > XLS_MAX_DATA_ROWS)
            throw XlsError(QStringLiteral("too many data rows for one sheet: %1, at most %2")
                               .arg(sheet.count() - 1)
                               .arg(XLS_MAX_DATA_ROWS));
    }
    const SharedStrings shared = share_strings(sheets);

    BiffStream s;
    s.reserve(qsizetype(shared.cell_index.size()) * 18 + sheets.first().count() * 22 + 64 * 1024);
    const QList<qsizetype> sheet_positions = workbook_globals(s, shared, names);
    std::size_t next_cell = 0;
    for (qsizetype k = 0; k < sheets.size(); ++k) {
        s.patch_u32(sheet_positions[k], std::uint32_t(s.pos()));
        worksheet(s, sheets[k], shared, next_cell, k == 0);
    }
    // Stream positions are 32-bit fields, and compound files of this version stop at 2 GB.
    if (s.pos() > 0x7FFFFFFF)
        throw XlsError("workbook larger than 2 GB");
    return s.bytes();
}

} // namespace orvalis
