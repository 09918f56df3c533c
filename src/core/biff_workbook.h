#pragma once
// The "Workbook" stream of a BIFF8 workbook with one sheet of centred text cells.

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace orvalis {

// Header texts go to row 0, data row k to row k + 1. Throws XlsError when the table
// does not fit one sheet (rows, columns or the length of a text).
QByteArray biff_workbook(const QStringList& headers, const QList<QStringList>& rows);

} // namespace orvalis
