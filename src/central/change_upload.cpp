/*
 * Each batch is applied whole or not at all: the server unpacks the bound jsonb text into rows
 * itself, inserts them in one statement and commits, and any failure rolls back and throws
 * CentralError.
 */
#include "central/change_upload.h"

#include "central/central_error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace orvalis {

namespace {

// The record's `at` field fills the `made_at` column; the other fields keep their names.
const QString INSERT_CHANGES = QStringLiteral(
    "INSERT INTO changes (change_id, station_id, serial_number, workflow, seq, kind, made_at, payload) "
    "SELECT x.change_id, x.station_id, x.serial_number, x.workflow, x.seq, x.kind, x.at, x.payload "
    "FROM jsonb_to_recordset(CAST(? AS jsonb)) AS x(change_id uuid, station_id uuid, serial_number text, "
    "workflow text, seq bigint, kind text, at timestamptz, payload jsonb) "
    "ON CONFLICT (change_id) DO NOTHING");

[[noreturn]] void fail(const QSqlError& error)
{
    throw CentralError(error.databaseText().trimmed(), error.driverText().trimmed());
}

} // namespace

void upload_changes(QSqlDatabase& server, const QByteArray& json)
{
    if (!server.transaction())
        fail(server.lastError());
    QSqlQuery query(server);
    if (!query.prepare(INSERT_CHANGES) || (query.addBindValue(QString::fromUtf8(json)), !query.exec())) {
        // Copied before rollback, which could replace the query's error.
        const QSqlError error = query.lastError();
        // Ended before the statement is released, which the aborted transaction would refuse.
        server.rollback();
        fail(error);
    }
    if (!server.commit()) {
        // Taken before rollback so the commit's own error is the one thrown.
        const QSqlError error = server.lastError();
        server.rollback();
        fail(error);
    }
}

} // namespace orvalis
