#pragma once
// The central database's tables, roles and trigger, made by numbered migrations. Each
// migration runs in one transaction and records its number in orvalis_schema, so a database
// is always at one whole version and a migration interrupted leaves the one before.
//
// Stations hold INSERT on `changes` only; everything a reader needs is derived from it by
// a trigger that runs with the schema owner's rights. Nothing is updated in place: a
// deletion is a tombstone, a rename or an exclusion another row, the latest by seq winning.

#include <QSqlDatabase>

namespace orvalis {

// The version this program's migrations lead to.
int central_schema_version();

// The version recorded in the database; 0 where none is.
int central_schema_version_of(QSqlDatabase& db);

// Brings the database to `up_to` (never down), applying each missing migration in its own
// transaction; one already applied is not run again. `admin` must own the schema or be able
// to create in it, and to create roles where they are missing. Throws CentralError with the
// server's text; the migration that failed is rolled back.
void migrate_central_db(QSqlDatabase& admin, int up_to = central_schema_version());

// Channel of the notification sent once per INSERT into changes, carrying the serial numbers
// of that statement's changes, comma-separated (version 2 onward).
inline constexpr const char* CENTRAL_NOTIFY_CHANNEL = "orvalis_changes";

} // namespace orvalis
