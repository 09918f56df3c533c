#pragma once
#include <QString>

namespace orvalis {

// The program directory: where the executable lies (links resolved). An external meterno
// lives here, and the DB folder too while the program runs in place (see database_dir).
QString app_dir();
// The folder of the per-instrument databases. Every reader and writer of database files, and
// the lock that keeps a second copy away from them, asks here, so where the data lives is
// decided in one place. Chosen the first time it is asked and kept for the run:
// choose_database_dir over the program directory and the user's data location.
QString database_dir();
// The read-only files' root joined with a relative path written with forward slashes.
QString resource_path(const QString& relative);

// Where the read-only files lie: beside the executable when it runs in place (the build
// folder, a Windows installation), else in ../share/orvalis (an installed Linux package).
// `beside_executable` and `in_share` say whether the files are found at either place.
QString choose_resource_root(const QString& executable_dir, bool beside_executable, bool in_share);

// The databases stay in DB/ of the program directory while the program runs in place and the
// operator can write there, so existing databases are found where they always were. An
// installed program's folder (read-only for the operator, or a system folder) sends them to
// DB/ of the user's data location instead.
QString choose_database_dir(const QString& program_dir, bool runs_in_place, bool program_dir_takes_files,
                            const QString& user_data_dir);
// Whether database files can be written under `program_dir`: into its DB/ folder when that
// exists, else into the folder itself. Tried by creating and removing a file, the only answer
// that holds for every kind of right (a Windows ACL, a read-only mount).
bool program_dir_takes_files(const QString& program_dir);

// Tests point the program directory at a temporary folder; nothing else calls this. It also
// forgets the chosen database folder, so the next question chooses afresh.
void set_app_dir_override(const QString& dir);

} // namespace orvalis
