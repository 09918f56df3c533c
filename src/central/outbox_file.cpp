#include "central/outbox_file.h"

#include "central/central_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace orvalis {

namespace {

[[noreturn]] void fail(const QSqlError& error)
{
    throw CentralError(error.databaseText().isEmpty() ? error.driverText() : error.databaseText(),
                       error.driverText());
}

void run(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        fail(query.lastError());
}

// A payload that is not a JSON object still travels (as a string) so that nothing is lost;
// the server keeps it in `changes` and derives nothing from it.
QJsonValue payload_value(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        return document.object();
    return text;
}

} // namespace

OutboxFile::OutboxFile(const QString& path, const QString& connection_name)
    : path_(path), connection_name_(connection_name)
{
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_name_);
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db_.open()) {
        const QSqlError error = db_.lastError();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_name_);
        fail(error);
    }
}

OutboxFile::~OutboxFile()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_name_);
}

bool OutboxFile::has_outbox()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Outbox'")))
        fail(query.lastError());
    const bool found = query.next();
    if (found && !wal_checked_) {
        // The station makes its files WAL; a file it has not opened yet since is made so here,
        // so this reader never blocks the page's writer.
        query.finish();
        run(db_, QStringLiteral("PRAGMA journal_mode=WAL"));
        wal_checked_ = true;
    }
    return found;
}

qint64 OutboxFile::count()
{
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM Outbox")))
        fail(query.lastError());
    return query.next() ? query.value(0).toLongLong() : 0;
}

OutboxBatch OutboxFile::read(int limit)
{
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT seq, change_id, station_id, serial_number, workflow, kind, at, payload "
                                 "FROM Outbox ORDER BY seq LIMIT ?"));
    query.addBindValue(limit);
    if (!query.exec())
        fail(query.lastError());
    QJsonArray rows;
    OutboxBatch batch;
    while (query.next()) {
        batch.last_seq = query.value(0).toLongLong();
        rows.append(QJsonObject{
            {QStringLiteral("seq"), batch.last_seq},
            {QStringLiteral("change_id"), query.value(1).toString()},
            {QStringLiteral("station_id"), query.value(2).toString()},
            {QStringLiteral("serial_number"), query.value(3).toString()},
            {QStringLiteral("workflow"), query.value(4).toString()},
            {QStringLiteral("kind"), query.value(5).toString()},
            {QStringLiteral("at"), query.value(6).toString()},
            {QStringLiteral("payload"), payload_value(query.value(7).toString())},
        });
    }
    if (query.lastError().isValid())
        fail(query.lastError());
    batch.rows = rows.size();
    if (batch.rows > 0)
        batch.json = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    return batch;
}

void OutboxFile::remove_through(qint64 last_seq)
{
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("DELETE FROM Outbox WHERE seq <= ?"));
    query.addBindValue(last_seq);
    if (!query.exec())
        fail(query.lastError());
}

} // namespace orvalis
