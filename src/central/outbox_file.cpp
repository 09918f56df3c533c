#include "central/outbox_file.h"

#include "central/central_error.h"

#include <QJsonArray>
#include <atomic>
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

// A JSON string of the text, escaped as RFC 8259 asks.
void append_string(QByteArray& json, const QString& text)
{
    json += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                json += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                json += c;
        }
    }
    json += '"';
}

// The payload goes as the station wrote it, unparsed into objects and written again: that was
// most of a batch's cost. One that is not a JSON object still travels, as a string, so that
// nothing is lost; the server keeps it in `changes` and derives nothing from it.
void append_payload(QByteArray& json, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        json += bytes;
    else
        append_string(json, text);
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
        // Asked first: setting the mode a file already has still asks for its lock, which the
        // page may be holding.
        QSqlQuery mode(db_);
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode")))
            fail(mode.lastError());
        const bool wal = mode.next() && mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        mode.finish();
        if (!wal)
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

OutboxBatch OutboxFile::read(int limit, qint64 after)
{
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT seq, change_id, station_id, serial_number, workflow, kind, at, payload "
                                 "FROM Outbox WHERE seq > ? ORDER BY seq LIMIT ?"));
    query.addBindValue(after);
    query.addBindValue(limit);
    if (!query.exec())
        fail(query.lastError());
    OutboxBatch batch;
    QByteArray& json = batch.json;
    json.reserve(qsizetype(limit) * 512);
    json += '[';
    static const char* const NAMES[] = {"change_id", "station_id", "serial_number", "workflow", "kind", "at"};
    while (query.next()) {
        batch.last_seq = query.value(0).toLongLong();
        json += batch.rows == 0 ? "{\"seq\":" : ",{\"seq\":";
        json += QByteArray::number(batch.last_seq);
        for (int column = 1; column <= 6; ++column) {
            json += ",\"";
            json += NAMES[column - 1];
            json += "\":";
            append_string(json, query.value(column).toString());
        }
        json += ",\"payload\":";
        append_payload(json, query.value(7).toString());
        json += '}';
        ++batch.rows;
    }
    if (query.lastError().isValid())
        fail(query.lastError());
    json += ']';
    if (batch.rows == 0)
        json.clear();
    return batch;
}

OutboxBatch read_outbox_batch(const QString& path, qint64 after, int limit)
{
    static std::atomic<quint64> counter{0};
    OutboxFile file(path, QStringLiteral("orvalis-outbox-ahead-%1").arg(++counter));
    return file.read(limit, after);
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
