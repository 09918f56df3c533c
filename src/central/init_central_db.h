#pragma once
// The administrator's command: `orvalis --init-central-db postgresql://admin@host/db` makes or
// brings the central database to this program's schema version.

#include <QString>
#include <QTextStream>

#include <functional>

namespace orvalis {

// Connects (password from PGPASSWORD or the password file, through libpq; when libpq says one
// is needed and `ask_password` is given, asks it once), migrates to the current version and
// says "Central database at version N" on `out`, or what failed, with the server's text, on
// `err`. Returns the exit status, 0 or 1. Without `ask_password` a terminal is asked when
// standard input is one.
int init_central_db(const QString& url, QTextStream& out, QTextStream& err,
                    const std::function<QString()>& ask_password = {});

// The URL after --init-central-db among the program's arguments (argv[0] first), if the option
// is there; `present` says whether it is, so a missing URL can be told from no option.
QString init_central_db_argument(const QStringList& arguments, bool* present);

} // namespace orvalis
