#pragma once
// Writes a table of texts to an Excel 97-2003 workbook (.xls): the sheet "Sheet1", the
// header texts in row 0, data row k in row k + 1, every cell a centred text; further sheets
// of the same kind may follow it.

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace orvalis {

// A workbook that cannot be built or saved; nothing is left at the path then.
class XlsError : public std::runtime_error {
public:
    explicit XlsError(const char* text) : std::runtime_error(text) {}
    explicit XlsError(const std::string& text) : std::runtime_error(text) {}
    explicit XlsError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// One sheet holds 65,536 rows and 256 columns; a cell holds 32,767 UTF-16 units.
inline constexpr qsizetype XLS_MAX_DATA_ROWS = 65535;
inline constexpr qsizetype XLS_MAX_COLUMNS = 256;
inline constexpr qsizetype XLS_MAX_CELL_TEXT = 32767;

// A further sheet: its name (at most 31 characters, none of : \ / ? * [ ]) and its table.
struct XlsSheet {
    QString name;
    QStringList headers;
    QList<QStringList> rows;
};

// Builds the whole workbook in memory, then creates or replaces `path` in one save.
// The rows are read in place (taken by reference, never copied). Throws XlsError
// when the table does not fit one sheet or the file cannot be written; the table
// limits are checked before anything touches the file system.
void export_xls(const QString& path, const QStringList& headers, const QList<QStringList>& rows,
                const QList<XlsSheet>& more = {});

} // namespace orvalis
