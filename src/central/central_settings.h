#pragma once
// Where the station's central PostgreSQL database is: host, port, database, login and the
// TLS mode libpq is to use. A password is never kept here: it comes from libpq's own sources
// (PGPASSWORD, the password file) or is asked for and held in memory only.

#include "central/central_error.h"

#include <QSqlDatabase>
#include <QString>

class QSettings;

namespace orvalis {

struct CentralSettings {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString sslmode = QStringLiteral("prefer");

    // Host, database and user are set: a central database is to be used.
    bool configured() const;

    // postgresql://user@host:port/db?sslmode=require (or postgres://). Port and sslmode may be
    // left out. A URL that cannot be used gives empty settings and the reason in `problem`; a
    // password in it is refused, since a command line is seen by every user of the machine.
    static CentralSettings from_url(const QString& url, QString* problem);

    // Group "central": host, port, database, user, sslmode.
    static CentralSettings load(QSettings& settings);
    void save(QSettings& settings) const;

    friend bool operator==(const CentralSettings&, const CentralSettings&) = default;
};

// libpq's six TLS modes.
bool valid_sslmode(const QString& sslmode);

// Adds a QPSQL connection named `connection_name` and opens it (connect time-out 5 s, TCP
// keep-alives that give up on a silent server after about 25 s). An
// empty password leaves it to libpq (PGPASSWORD, then the password file). Throws CentralError
// with libpq's text when the connection cannot be made; the connection is then removed again.
QSqlDatabase open_connection(const CentralSettings& settings, const QString& connection_name,
                             const QString& password);

} // namespace orvalis
