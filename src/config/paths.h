#pragma once
#include <QString>

namespace orvalis {

// The program directory: where the executable lies (links resolved). Writable data
// (the DB folder, an external meterno) lives here.
QString app_dir();
// The folder of the per-instrument databases: DB/ under the program directory. Every
// reader and writer of database files, and the lock that keeps a second copy away from
// them, asks here, so where the data lives is decided in one place.
QString database_dir();
// The read-only files' root joined with a relative path written with forward slashes.
QString resource_path(const QString& relative);

// Tests point the program directory at a temporary folder; nothing else calls this.
void set_app_dir_override(const QString& dir);

} // namespace orvalis
