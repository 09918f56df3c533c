/*
 * Builds delimited text a row at a time. append_row joins the fields, quotes each through
 * delimited_field and ends each row with CR LF, and export_csv uses the same path for the header
 * row. export_csv writes the UTF-8 text behind a byte-order mark through QSaveFile. The target
 * file is therefore replaced only when commit succeeds.
 */
#include "core/delimited_text.h"

#include <QSaveFile>

namespace orvalis {

namespace {

const QString LINE_END = QStringLiteral("\r\n");

void append_row(QString& text, const QStringList& row, QChar separator)
{
    for (qsizetype k = 0; k < row.size(); ++k) {
        if (k > 0)
            text += separator;
        // Every field is quoted by the same rule, whatever separator is used.
        text += delimited_field(row[k], separator);
    }
    text += LINE_END;
}

} // namespace

QString delimited_field(const QString& field, QChar separator)
{
    // A field is quoted for any of four characters; other fields are written as they are.
    const bool quoted = field.contains(separator) || field.contains(QLatin1Char('"'))
        || field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
    if (!quoted)
        return field;
    QString text = field;
    // Embedded quotes are doubled, so a"b is written as "a""b".
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString delimited_text(const QList<QStringList>& rows, QChar separator)
{
    QString text;
    for (const QStringList& row : rows)
        append_row(text, row, separator);
    return text;
}

void export_csv(const QString& path, const QStringList& headers, const QList<QStringList>& rows)
{
    QString text;
    append_row(text, headers, QLatin1Char(','));
    text += delimited_text(rows, QLatin1Char(','));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw CsvError("cannot create " + path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // A short write and a failed commit both throw. QSaveFile discards an uncommitted file, so the
    // old file stays.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw CsvError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

} // namespace orvalis
