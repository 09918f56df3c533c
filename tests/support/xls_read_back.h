#pragma once
// Reads a workbook back with an independent reader (xlrd, through tests/core/read_xls.py),
// and a bare compound file with its container reader (tests/core/read_compound.py).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace orvalis::test {

// What xlrd makes of a workbook file.
struct XlsReadBack {
    QStringList sheets;
    QList<QStringList> values; // the first sheet's cells; a cell that is not text reads "<not text>"
    QList<QList<QStringList>> further; // the cells of the sheets after the first, the same way
    QList<QList<int>> types;
    QList<QList<int>> aligns;
    QString log; // xlrd's complaints; "reader failed: ..." or "*** ..." when the file is not sound
    QByteArray stream; // the raw "Workbook" stream
    bool sound() const { return !log.startsWith(QLatin1String("reader failed")) && !log.contains(QLatin1String("***")); }
};

inline constexpr int XLRD_TEXT = 1;
inline constexpr int XLRD_CENTRED = 2;

// The python interpreter that has xlrd (the one on PATH may be a private one without it);
// empty when there is none. The reader script's path, found from ORVALIS_SOURCE_DIR.
QString python_with_xlrd();
QString xls_reader_script();

XlsReadBack read_xls(const QString& path);

// What xlrd's container reader, in its checking mode, makes of a compound file.
struct CompoundReadBack {
    QString log; // "reader failed: ..." when it refuses; "***" or "===>>>" mark its complaints
    QByteArray stream;
    QList<int> unaccounted; // sectors that belong to nothing
    QList<int> mismarked; // table or extension sectors the table does not mark as such
    bool sound() const
    {
        return !log.startsWith(QLatin1String("reader failed")) && !log.contains(QLatin1String("***"))
               && !log.contains(QLatin1String("===>>>"));
    }
};

CompoundReadBack read_compound(const QString& path, const QString& stream_name);

} // namespace orvalis::test
