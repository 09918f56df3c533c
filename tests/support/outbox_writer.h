#pragma once
// Writes an instrument file's outbox as the station does (the table layout the sender reads),
// through a connection of its own, for the central database's tests and benchmark.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace orvalis::test {

struct OutboxChange {
    QString change_id;
    QString kind;
    QJsonObject payload;
    // UTC, ISO 8601 with milliseconds
    QString at = QStringLiteral("2026-12-17T18:30:00.123Z");
};

class OutboxWriter {
public:
    // The file `folder`/<serial>.db; its Outbox and OutboxIds tables are made when missing.
    OutboxWriter(const QString& folder, const QString& station_id, const QString& serial_number,
                 const QString& workflow = QStringLiteral("coating"));

    QString path() const { return path_; }
    QString station_id() const { return station_id_; }
    QString serial_number() const { return serial_; }

    // Appends the changes in one transaction; false with SQLite's text in `problem`.
    bool append(const QList<OutboxChange>& changes, QString* problem = nullptr);
    qint64 count() const;
    // Every row as it stands, to put back after the sender removed them.
    QList<QStringList> rows() const;
    bool restore(const QList<QStringList>& rows, QString* problem = nullptr);

    // The changes of the table (value_id = change_id for a stored value).
    static OutboxChange set_made(const QString& set_id, const QString& identifier, const QString& name,
                                 const QString& count);
    static OutboxChange set_renamed(const QString& set_id, const QString& name);
    static OutboxChange set_deleted(const QString& set_id);
    static OutboxChange set_cleared(const QString& set_id);
    static OutboxChange value_stored(const QString& set_id, const QString& set_name, const QString& identifier,
                                     const QString& measured_value, const QString& extra);
    static OutboxChange value_deleted(const QString& value_id);
    static QString new_uuid();

private:
    QString path_;
    QString station_id_;
    QString serial_;
    QString workflow_;
};

} // namespace orvalis::test
