#pragma once
// The "Workbook" stream of a BIFF8 workbook of centred text cells: the table's sheet, and any
// further sheets after it.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "core/xls_writer.h"

namespace orvalis {

struct XlsSheet;

// Header texts go to row 0, data row k to row k + 1, on "Sheet1". Without further sheets the
// bytes are those of a one-sheet workbook; with them, the first sheet's own records stay
// exactly as they are (its texts come first in the shared string table). Throws XlsError
// when a table does not fit one sheet (rows, columns or the length of a text) or a sheet's
// name is not one a spreadsheet takes.
QByteArray biff_workbook(const QStringList& headers, const QList<QStringList>& rows,
                         const QList<XlsSheet>& more = {});

} // namespace orvalis
