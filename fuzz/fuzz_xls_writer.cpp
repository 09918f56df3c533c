// The workbook writer: any table that fits one sheet gives a "Workbook" stream that the
// strict reader of the workbook tests walks without a fault and reads back as the same
// cells; a table that does not fit is refused with XlsError.
//
// Input: a program that builds the table, one operation byte at a time. The first row
// built is the header row. Repeats reach long texts, wide rows and many rows, so that
// string-table continuations, row blocks and the sheet's limits are all in reach.

#include "biff_check.h"
#include "core/biff_workbook.h"
#include "core/xls_writer.h"
#include "fuzz_input.h"

#include <QList>
#include <QStringList>

using namespace orvalis;
using orvalis::fuzz::Input;
using Table = QList<QStringList>;

namespace {

// Enough for texts beyond a cell's limit, string tables over several CONTINUE records,
// rows wider than a sheet and many row blocks; small enough for many runs a second.
constexpr qsizetype MAX_UNITS = 120'000;
constexpr qsizetype MAX_CELLS = 8'000;

struct Builder {
    Table table{QStringList()};
    qsizetype units = 0;
    qsizetype cells = 0;

    bool room(qsizetype more_units, qsizetype more_cells) const
    {
        return units + more_units <= MAX_UNITS && cells + more_cells <= MAX_CELLS;
    }
    // By value: the text may be a cell of the row it is added to.
    void add(QString text)
    {
        if (!room(text.size(), 1))
            return;
        units += text.size();
        ++cells;
        table.last() << std::move(text);
    }
};

QString utf16_text(const QByteArray& bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(std::uint8_t(bytes[i]) | (std::uint8_t(bytes[i + 1]) << 8)));
    return text;
}

Table build(Input& in)
{
    Builder b;
    while (!in.empty()) {
        switch (in.u8() % 7) {
        case 0:
            b.table << QStringList();
            break;
        case 1:
            b.add(QString::fromLatin1(in.bytes(in.u8())));
            break;
        case 2:
            b.add(utf16_text(in.bytes(2 * std::size_t(in.u8()))));
            break;
        case 3:
            b.add(QString::fromUtf8(in.bytes(in.u8())));
            break;
        case 4: { // the last cell's text, repeated
            const qsizetype times = in.u16() % 4096 + 1;
            QStringList& row = b.table.last();
            if (!row.isEmpty() && b.room(row.last().size() * (times - 1), 0)) {
                b.units += row.last().size() * (times - 1);
                row.last() = row.last().repeated(times);
            }
            break;
        }
        case 5: { // the last cell again, in new columns
            const qsizetype times = in.u16() % 300;
            for (qsizetype i = 0; i < times && !b.table.last().isEmpty(); ++i)
                b.add(b.table.last().last());
            break;
        }
        case 6: { // the current row again, in new rows
            const qsizetype times = in.u16() % 2048;
            const QStringList row = b.table.last();
            qsizetype row_units = 0;
            for (const QString& text : row)
                row_units += text.size();
            for (qsizetype i = 0; i < times && b.room(row_units, row.size()); ++i) {
                b.table << row;
                b.units += row_units;
                b.cells += row.size();
            }
            break;
        }
        }
    }
    return b.table;
}

bool fits(const Table& table)
{
    if (table.size() - 1 > XLS_MAX_DATA_ROWS)
        return false;
    for (const QStringList& row : table) {
        if (row.size() > XLS_MAX_COLUMNS)
            return false;
        for (const QString& text : row)
            if (text.size() > XLS_MAX_CELL_TEXT)
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    Table table = build(in);
    const QStringList headers = table.takeFirst();
    const Table& rows = table;

    QByteArray stream;
    try {
        stream = biff_workbook(headers, rows);
    } catch (const XlsError&) {
        FUZZ_CHECK(!fits(Table{headers} + rows));
        return 0;
    }
    FUZZ_CHECK(fits(Table{headers} + rows));

    // What the sheet holds: every row, less the trailing ones without cells.
    Table expected = Table{headers} + rows;
    while (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    const test::BiffCheck check = test::check_biff(stream);
    if (!check.faults.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(check.faults.join(QLatin1Char('\n'))));
        FUZZ_CHECK(check.faults.isEmpty());
    }
    FUZZ_CHECK(check.sheet_name == QStringLiteral("Sheet1"));
    FUZZ_CHECK(check.table == expected);
    return 0;
}
