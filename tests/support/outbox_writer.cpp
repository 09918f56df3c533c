/*
 * Writes and reads the Outbox table of one instrument file through short-lived SQLite connections.
 * with_file opens a uniquely named connection, runs one piece of work and removes the connection
 * again, so no handle stays open between steps. The constructor builds the file path from the
 * serial number and creates the tables. append and restore each insert their rows in one
 * transaction and roll back on the first failure, while count and rows read the table back. The
 * static makers build OutboxChange values with a fresh UUID as change_id and a payload specific to
 * the kind.
 */
#include "outbox_writer.h"

#include <QDir>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <functional>

namespace orvalis::test {

namespace {

const char* const OUTBOX = "CREATE TABLE IF NOT EXISTS Outbox ("
                           " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " change_id TEXT NOT NULL UNIQUE,"
                           " station_id TEXT NOT NULL,"
                           " serial_number TEXT NOT NULL,"
                           " workflow TEXT NOT NULL,"
                           " kind TEXT NOT NULL,"
                           " at TEXT NOT NULL,"
                           " payload TEXT NOT NULL)";
// OutboxIds allows one uuid for each pair of what and row_key.
const char* const OUTBOX_IDS = "CREATE TABLE IF NOT EXISTS OutboxIds ("
                               " what TEXT NOT NULL, row_key INTEGER NOT NULL, uuid TEXT NOT NULL,"
                               " PRIMARY KEY (what, row_key))";

// One connection per use, closed again, so the file is never held between the test's steps.
bool with_file(const QString& path, const std::function<bool(QSqlDatabase&, QString*)>& work, QString* problem)
{
    // Qt connection names must be unique; the counter gives each call its own name, and because it
    // is atomic the names stay distinct across threads.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("outbox-writer-%1").arg(++counter);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The busy timeout lets statements wait up to 5000 ms for a lock another connection holds
        // instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            if (problem)
                *problem = db.lastError().text();
        } else {
            ok = work(db, problem);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// On failure the driver's error text goes into problem when a pointer is given; with a null
// pointer only the false is returned.
bool exec(QSqlQuery& query, QString* problem)
{
    if (query.exec())
        return true;
    if (problem)
        *problem = query.lastError().text();
    return false;
}

OutboxChange change(const QString& kind, const QJsonObject& payload)
{
    return {OutboxWriter::new_uuid(), kind, payload};
}

} // namespace

OutboxWriter::OutboxWriter(const QString& folder, const QString& station_id, const QString& serial_number,
                           const QString& workflow)
    : path_(QDir(folder).filePath(serial_number + QStringLiteral(".db"))),
      station_id_(station_id),
      serial_(serial_number),
      workflow_(workflow)
{
    // The folder is made first so that opening the database creates the file inside it.
    QDir().mkpath(folder);
    with_file(path_, [](QSqlDatabase& db, QString*) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        return query.exec(QString::fromLatin1(OUTBOX)) && query.exec(QString::fromLatin1(OUTBOX_IDS));
    }, nullptr);
}

QString OutboxWriter::new_uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool OutboxWriter::append(const QList<OutboxChange>& changes, QString* problem)
{
    return with_file(path_, [&](QSqlDatabase& db, QString* why) {
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO Outbox (change_id, station_id, serial_number, workflow, kind, at, "
                                     "payload) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        // Every change gets the writer's station, serial and workflow; only the id, kind, time and
        // payload vary, and the payload is stored as compact JSON text.
        for (const OutboxChange& c : changes) {
            query.addBindValue(c.change_id);
            query.addBindValue(station_id_);
            query.addBindValue(serial_);
            query.addBindValue(workflow_);
            query.addBindValue(c.kind);
            query.addBindValue(c.at);
            query.addBindValue(QString::fromUtf8(QJsonDocument(c.payload).toJson(QJsonDocument::Compact)));
            // The first failing insert rolls back the whole batch, so either every change lands or
            // none does; an empty list inserts nothing and returns commit's result.
            if (!exec(query, why)) {
                db.rollback();
                return false;
            }
        }
        return db.commit();
    }, problem);
}

qint64 OutboxWriter::count() const
{
    // The count stays -1 when the file cannot be opened or the query fails, which tells those
    // cases apart from an empty table's 0.
    qint64 rows = -1;
    with_file(path_, [&](QSqlDatabase& db, QString*) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) FROM Outbox")) || !query.next())
            return false;
        rows = query.value(0).toLongLong();
        return true;
    }, nullptr);
    return rows;
}

QList<QStringList> OutboxWriter::rows() const
{
    QList<QStringList> all;
    with_file(path_, [&](QSqlDatabase& db, QString*) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT seq, change_id, station_id, serial_number, workflow, kind, at, payload "
                                       "FROM Outbox ORDER BY seq")))
            return false;
        while (query.next()) {
            QStringList row;
            // All eight columns come back as text, in the order restore binds them back.
            for (int i = 0; i < 8; ++i)
                row << query.value(i).toString();
            all << row;
        }
        return true;
    }, nullptr);
    return all;
}

bool OutboxWriter::restore(const QList<QStringList>& rows, QString* problem)
{
    return with_file(path_, [&](QSqlDatabase& db, QString* why) {
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO Outbox (seq, change_id, station_id, serial_number, workflow, kind, "
                                     "at, payload) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const QStringList& row : rows) {
            // Keeping seq puts rows back with their old sequence numbers. A row whose seq or
            // change_id is already present breaks the primary key or UNIQUE rule and undoes the
            // whole batch. Each row needs at least eight entries.
            query.addBindValue(row[0].toLongLong());
            for (int i = 1; i < 8; ++i)
                query.addBindValue(row[i]);
            if (!exec(query, why)) {
                db.rollback();
                return false;
            }
        }
        return db.commit();
    }, problem);
}

OutboxChange OutboxWriter::set_made(const QString& set_id, const QString& identifier, const QString& name,
                                    const QString& count)
{
    return change(QStringLiteral("set_made"),
                  {{"set_id", set_id}, {"identifier", identifier}, {"name", name}, {"count", count}});
}

OutboxChange OutboxWriter::set_renamed(const QString& set_id, const QString& name)
{
    return change(QStringLiteral("set_renamed"), {{"set_id", set_id}, {"name", name}});
}

OutboxChange OutboxWriter::set_deleted(const QString& set_id)
{
    return change(QStringLiteral("set_deleted"), {{"set_id", set_id}});
}

OutboxChange OutboxWriter::set_cleared(const QString& set_id)
{
    return change(QStringLiteral("set_cleared"), {{"set_id", set_id}});
}

OutboxChange OutboxWriter::value_stored(const QString& set_id, const QString& set_name, const QString& identifier,
                                        const QString& measured_value, const QString& extra)
{
    // The change is made first so its change_id can also serve as the value_id in the payload.
    OutboxChange c = change(QStringLiteral("value_stored"), {});
    c.payload = {{"value_id", c.change_id},
                 {"set_id", set_id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(set_id)},
                 {"set_name", set_name},
                 {"identifier", identifier},
                 {"measured_value", measured_value},
                 {"extra", extra}};
    return c;
}

OutboxChange OutboxWriter::value_deleted(const QString& value_id)
{
    return change(QStringLiteral("value_deleted"), {{"value_id", value_id}});
}

} // namespace orvalis::test
