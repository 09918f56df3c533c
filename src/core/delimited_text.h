#pragma once
// Tables as delimited text: tab-separated for the clipboard, comma-separated (CSV) for files.
// One quoting rule for both, RFC 4180's, which spreadsheet programs read in either form.

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace orvalis {

// A CSV file that cannot be written; the file at the path is then left as it was.
class CsvError : public std::runtime_error {
public:
    explicit CsvError(const std::string& text) : std::runtime_error(text) {}
};

// A field quoted (its quotes doubled) when it holds the separator, a quote, CR or LF;
// otherwise as it is.
QString delimited_field(const QString& field, QChar separator);

// Each row's fields joined by the separator, each row ended by CR LF.
QString delimited_text(const QList<QStringList>& rows, QChar separator);

// The header row and the rows as a comma-separated file in UTF-8 with a byte-order mark (by
// which spreadsheet programs know the encoding). The file is replaced only once the whole
// text is written. Throws CsvError.
void export_csv(const QString& path, const QStringList& headers, const QList<QStringList>& rows);

} // namespace orvalis
