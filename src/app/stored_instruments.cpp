/*
 * Lists the instrument database files in a folder and reads each one through a SQLite connection
 * of its own that only reads. stored_instruments keeps only names made of digits plus ".db" and
 * sorts them by serial number. For each file, read_file finds the workflow from which table pair
 * has the needed columns. It then counts the values per name in Datas, lists the named sets in id
 * order, and takes the newest value's time from its identifier. Failures are written into problem
 * instead of thrown, so an instrument may come back partly filled.
 */
#include "app/stored_instruments.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>

namespace orvalis {

namespace {

// Only reading: no lock is taken that a writer would wait for, and nothing in the file or
// its log changes. A writer holding the file makes a reader wait briefly at most.
const QString READ_ONLY_OPTIONS = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000");

// The named-set table and the column that names a set, both there and in Datas; only the two
// constants below are ever used, so their texts can go straight into the SQL.
struct Tables {
    const char* named;
    const char* name_column;
};
constexpr Tables COATING{"Groups", "groupname"};
constexpr Tables HARDNESS{"Samples", "samplename"};

// Each read gets a fresh name from an atomic counter, so reads on several threads never share one
// of Qt's named connections.
QString next_connection_name()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("orvalis-stored-%1").arg(++counter);
}

// The found names are lower-cased, so the columns asked for must be lower case. A missing table
// yields no rows and a failed query returns false, so either answers false unless no columns are
// asked for.
bool has_columns(QSqlDatabase& db, const QString& table, const QStringList& columns)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    query.addBindValue(table);
    if (!query.exec())
        return false;
    QStringList found;
    while (query.next())
        found << query.value(0).toString().toLower();
    return std::all_of(columns.cbegin(), columns.cend(), [&](const QString& c) { return found.contains(c); });
}

// Reads one file; the connection is made and removed here.
void read_file(StoredInstrument& instrument)
{
    const QString connection = next_connection_name();
    {
        // The block makes sure this QSqlDatabase handle is destroyed before removeDatabase below;
        // removing a connection still held by a handle is not allowed by Qt.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(instrument.path);
        db.setConnectOptions(READ_ONLY_OPTIONS);
        // Prefers the database's own message over the driver's; a later failure overwrites an
        // earlier one, so problem holds the last.
        const auto fail = [&](const QSqlError& error) {
            instrument.problem = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
        };
        if (!db.open()) {
            fail(db.lastError());
        } else {
            // The workflow by the tables: the named-set table with the Datas column that names it.
            std::optional<Tables> tables;
            // The coating pair is tried first, so a file holding both pairs counts as coating.
            if (has_columns(db, QStringLiteral("Groups"), {"groupname", "datacount"})
                && has_columns(db, QStringLiteral("Datas"), {"dataid", "groupname", "measuredvalue"}))
                tables = COATING;
            else if (has_columns(db, QStringLiteral("Samples"), {"samplename", "datacount"})
                     && has_columns(db, QStringLiteral("Datas"), {"dataid", "samplename", "measuredvalue"}))
                tables = HARDNESS;
            if (!tables) {
                instrument.problem = QStringLiteral("the file holds no named sets and values of either workflow");
            } else {
                // Compares the pointers, not the texts: it tells which of the two constants was
                // chosen.
                instrument.workflow = tables->named == COATING.named ? Workflow::Coating : Workflow::Hardness;
                const QString name = QLatin1String(tables->name_column);
                // Table and column names come from the two fixed pairs above, never from the file.
                QSqlQuery counts(db);
                QHash<QString, qint64> per_name;
                // The total adds up every name found in Datas, including names that have no row in
                // the named-set table.
                if (counts.exec(QStringLiteral("SELECT %1, count(*) FROM Datas GROUP BY %1").arg(name))) {
                    while (counts.next()) {
                        per_name.insert(counts.value(0).toString(), counts.value(1).toLongLong());
                        instrument.values += counts.value(1).toLongLong();
                    }
                } else {
                    fail(counts.lastError());
                }
                QSqlQuery named(db);
                if (named.exec(QStringLiteral("SELECT %1, datacount FROM %2 ORDER BY id")
                                   .arg(name, QLatin1String(tables->named)))) {
                    while (named.next()) {
                        const QString set = named.value(0).toString();
                        // A set with no values in Datas gets 0; its stored count is kept as text,
                        // whatever it holds.
                        instrument.named_sets.append({set, named.value(1).toString(), per_name.value(set)});
                    }
                } else {
                    fail(named.lastError());
                }
                QSqlQuery last(db);
                // The newest value is the highest id. If this query fails or the table is empty,
                // last_value stays none and no problem is recorded.
                if (last.exec(QStringLiteral("SELECT dataid FROM Datas ORDER BY id DESC LIMIT 1")) && last.next())
                    instrument.last_value = identifier_time(last.value(0).toString());
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

std::optional<QDateTime> identifier_time(const QString& identifier)
{
    // Only the last 12 digits count, so a longer run of digits at the end is cut to its final
    // twelve. The first two digits become 2000 plus them, so "99" reads as 2099. A month such as
    // 13 makes the date invalid and the result none.
    static const QRegularExpression stamp(QStringLiteral("(\\d{12})$"));
    const QRegularExpressionMatch match = stamp.match(identifier);
    if (!match.hasMatch())
        return std::nullopt;
    const QString digits = match.captured(1);
    const QDateTime time(QDate(2000 + digits.mid(0, 2).toInt(), digits.mid(2, 2).toInt(), digits.mid(4, 2).toInt()),
                         QTime(digits.mid(6, 2).toInt(), digits.mid(8, 2).toInt(), digits.mid(10, 2).toInt()));
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

StoredInstrument stored_instrument(const QString& path)
{
    StoredInstrument instrument;
    // Everything before the last dot becomes the serial number, so "12.db" gives "12", whether or
    // not the name is all digits.
    instrument.serial_number = QFileInfo(path).completeBaseName();
    instrument.path = path;
    read_file(instrument);
    return instrument;
}

QList<StoredInstrument> stored_instruments(const QString& folder)
{
    // Anchored at both ends: "12.db" is kept, while "12a.db" and "backup_12.db" are skipped.
    static const QRegularExpression name(QStringLiteral("^(\\d+)\\.db$"));
    QList<StoredInstrument> found;
    const QDir dir(folder);
    for (const QString& file : dir.entryList({QStringLiteral("*.db")}, QDir::Files)) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        StoredInstrument instrument;
        instrument.serial_number = match.captured(1);
        instrument.path = dir.filePath(file);
        read_file(instrument);
        found.append(instrument);
    }
    // Serial numbers as numbers: 9 before 10.
    std::sort(found.begin(), found.end(), [](const StoredInstrument& a, const StoredInstrument& b) {
        // Shorter text first, then by text, which orders digit strings numerically: "9" before
        // "10". A leading zero makes a name longer, so "09" sorts after "9".
        return a.serial_number.size() != b.serial_number.size() ? a.serial_number.size() < b.serial_number.size()
                                                                : a.serial_number < b.serial_number;
    });
    return found;
}

} // namespace orvalis
