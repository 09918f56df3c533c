#pragma once
// The changes a station queues for the central database, as the Outbox table of each
// instrument's file holds them: one row per change, in the order made (seq), each with an
// identifier made on the station, the station's and the instrument's identity, the time and
// a JSON payload. The file writes them in the same transaction as the change itself, and the
// sender deletes them only after the central database has committed them, so a change is
// never lost and, the identifier being the central key, never stored twice.

#include <QString>
#include <QUuid>

namespace orvalis::outbox {

inline const QString SET_MADE = QStringLiteral("set_made");
inline const QString SET_RENAMED = QStringLiteral("set_renamed");
inline const QString SET_DELETED = QStringLiteral("set_deleted");
// Hides every value of the set that the same file queued before it.
inline const QString SET_CLEARED = QStringLiteral("set_cleared");
inline const QString VALUE_STORED = QStringLiteral("value_stored");
inline const QString VALUE_DELETED = QStringLiteral("value_deleted");
inline const QString VALUE_EXCLUDED = QStringLiteral("value_excluded");
inline const QString VALUE_INCLUDED = QStringLiteral("value_included");
inline const QString PLAN_STORED = QStringLiteral("plan_stored");
inline const QString PLAN_REMOVED = QStringLiteral("plan_removed");

inline const QString CREATE_OUTBOX = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS Outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, change_id TEXT NOT NULL UNIQUE, "
    "station_id TEXT NOT NULL, serial_number TEXT NOT NULL, workflow TEXT NOT NULL, kind TEXT NOT NULL, "
    "at TEXT NOT NULL, payload TEXT NOT NULL)");
// The file's own namespace for the identifiers of its rows (see row_id).
inline const QString CREATE_OUTBOX_FILE = QStringLiteral("CREATE TABLE IF NOT EXISTS OutboxFile (file_id TEXT NOT NULL)");

// A new random identifier: lower case, without braces.
QString new_id();
// The identifier that stands for one stored row of a file on the central side. Made from the
// file's namespace, the kind of row ('s' named set, 'v' value) and its key, which the file's
// tables never give out twice: the same row always has the same identifier, so no table of
// identifiers is kept and a deletion can name what it deletes.
QString row_id(const QUuid& file_id, char what, qint64 key);
// Now, in UTC with milliseconds: 2026-12-17T18:30:00.123Z.
QString now_text();

} // namespace orvalis::outbox
