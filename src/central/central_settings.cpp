/*
 * Turns a postgres URL or the stored "central" settings group into CentralSettings, writes them
 * back, and opens a QPSQL connection from them. from_url checks the scheme, then passwords, the
 * path, options and required parts in turn, and reports the first problem through the optional
 * out-parameter while returning empty settings. open_connection checks the TLS mode again before
 * it goes into the driver's option string, and removes the named connection on each failure so the
 * name can be used again.
 */
#include "central/central_settings.h"

#include <QSettings>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>

namespace orvalis {

namespace {

const QString GROUP = QStringLiteral("central");
constexpr int CONNECT_TIMEOUT_S = 5;

// `problem` may be null; the caller then sees only the empty settings, for which configured() is
// false.
CentralSettings refuse(QString* problem, const QString& reason)
{
    if (problem)
        *problem = reason;
    return {};
}

} // namespace

bool CentralSettings::configured() const
{
    return !host.isEmpty() && !database.isEmpty() && !user.isEmpty();
}

bool valid_sslmode(const QString& sslmode)
{
    static const QStringList modes = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
    return modes.contains(sslmode);
}

CentralSettings CentralSettings::from_url(const QString& text, QString* problem)
{
    if (problem)
        problem->clear();
    // StrictMode makes QUrl reject malformed text instead of correcting it, so errorString() names
    // the fault.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return refuse(problem, QStringLiteral("not a URL: %1").arg(url.errorString()));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))
        return refuse(problem, QStringLiteral("the URL must begin with postgresql://"));
    if (!url.password().isEmpty() || url.authority().section('@', 0, -2).contains(':'))
        return refuse(problem, QStringLiteral("a password does not belong in the URL, where every user of the "
                                              "machine can read it: give it in PGPASSWORD or the password file"));
    CentralSettings settings;
    settings.host = url.host();
    settings.user = url.userName();
    // The path starts with '/': mid(1) drops it, so "/lab" gives "lab", while "/lab/x" keeps a '/'
    // and is refused below.
    settings.database = url.path().mid(1);
    settings.port = url.port(5432);
    if (settings.database.contains('/'))
        return refuse(problem, QStringLiteral("the database name cannot contain '/'"));
    const QUrlQuery query(url);
    // Only sslmode is accepted; any other key is refused, even one libpq knows. When sslmode
    // appears twice, each value is checked and the last wins.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key != QLatin1String("sslmode"))
            return refuse(problem, QStringLiteral("unknown URL option: %1").arg(key));
        if (!valid_sslmode(value))
            return refuse(problem, QStringLiteral("sslmode must be one of disable, allow, prefer, require, "
                                                  "verify-ca, verify-full, not %1").arg(value));
        settings.sslmode = value;
    }
    // The required parts are checked after the options, so an unknown option is reported before a
    // missing host.
    if (settings.host.isEmpty())
        return refuse(problem, QStringLiteral("the URL names no host"));
    if (settings.user.isEmpty())
        return refuse(problem, QStringLiteral("the URL names no user (postgresql://user@host/database)"));
    if (settings.database.isEmpty())
        return refuse(problem, QStringLiteral("the URL names no database (postgresql://user@host/database)"));
    return settings;
}

// Missing keys give empty strings, port 5432 and sslmode "prefer". Stored values are not validated
// here, which is one reason open_connection checks sslmode itself.
CentralSettings CentralSettings::load(QSettings& store)
{
    store.beginGroup(GROUP);
    CentralSettings settings;
    settings.host = store.value(QStringLiteral("host")).toString();
    settings.port = store.value(QStringLiteral("port"), 5432).toInt();
    settings.database = store.value(QStringLiteral("database")).toString();
    settings.user = store.value(QStringLiteral("user")).toString();
    settings.sslmode = store.value(QStringLiteral("sslmode"), QStringLiteral("prefer")).toString();
    store.endGroup();
    return settings;
}

void CentralSettings::save(QSettings& store) const
{
    store.beginGroup(GROUP);
    store.setValue(QStringLiteral("host"), host);
    store.setValue(QStringLiteral("port"), port);
    store.setValue(QStringLiteral("database"), database);
    store.setValue(QStringLiteral("user"), user);
    store.setValue(QStringLiteral("sslmode"), sslmode);
    store.endGroup();
}

QSqlDatabase open_connection(const CentralSettings& settings, const QString& connection_name,
                             const QString& password)
{
    // The mode goes into libpq's option string: only its own words may.
    if (!valid_sslmode(settings.sslmode))
        throw CentralError(QStringLiteral("invalid sslmode: %1").arg(settings.sslmode));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_name);
        // An invalid handle means the QPSQL driver could not be loaded. The local handle is reset
        // before removeDatabase so no copy of the connection is still held when it is removed.
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection_name);
            throw CentralError(QStringLiteral("the PostgreSQL driver (QPSQL) is not installed"));
        }
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setDatabaseName(settings.database);
        db.setUserName(settings.user);
        // An empty password is left unset, so libpq looks it up itself.
        if (!password.isEmpty())
            db.setPassword(password);
        // Keep-alives find a server that went silent in the middle of a statement (a cable pulled,
        // a laptop's network gone) in about 25 s instead of the system's two hours.
        db.setConnectOptions(QStringLiteral("sslmode=%1;connect_timeout=%2;keepalives=1;keepalives_idle=10;"
                                            "keepalives_interval=5;keepalives_count=3")
                                 .arg(settings.sslmode)
                                 .arg(CONNECT_TIMEOUT_S));
        if (db.open())
            return db;
        // The error is copied out before the handle is dropped, since it is read from that
        // connection.
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_name);
        throw CentralError(error.databaseText().trimmed(), error.driverText().trimmed());
    }
}

} // namespace orvalis
