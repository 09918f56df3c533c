/*
 * Parses the URL, then migrates once with no password; only when that failure says a password is
 * needed is one asked for, once, and the migration tried again. A second failure of any kind is
 * reported like the first, on `err` with status 1.
 */
#include "central/init_central_db.h"

#include "central/central_error.h"
#include "central/central_schema.h"
#include "central/central_settings.h"
#include "central/terminal_password.h"

#include <QSqlDatabase>
#include <QStringList>

namespace orvalis {

namespace {

const QString CONNECTION = QStringLiteral("orvalis-central-admin");

int migrate(const CentralSettings& settings, const QString& password, QTextStream& out)
{
    QSqlDatabase admin = open_connection(settings, CONNECTION, password);
    try {
        migrate_central_db(admin);
        const int version = central_schema_version_of(admin);
        out << QStringLiteral("Central database at version %1").arg(version) << Qt::endl;
    } catch (...) {
        admin.close();
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(CONNECTION);
        throw;
    }
    admin.close();
    admin = QSqlDatabase();
    QSqlDatabase::removeDatabase(CONNECTION);
    return 0;
}

} // namespace

int init_central_db(const QString& url, QTextStream& out, QTextStream& err,
                    const std::function<QString()>& ask_password)
{
    QString problem;
    const CentralSettings settings = CentralSettings::from_url(url, &problem);
    if (!settings.configured()) {
        err << QStringLiteral("Cannot use %1: %2").arg(url, problem) << Qt::endl;
        return 1;
    }
    try {
        try {
            return migrate(settings, QString(), out);
        } catch (const CentralError& error) {
            if (!error.password_needed())
                throw;
            // Copied so a terminal prompt can stand in when no callback was given.
            std::function<QString()> ask = ask_password;
            if (!ask && stdin_is_terminal())
                ask = [&settings] {
                    return read_password_from_terminal(
                        QStringLiteral("Password for %1@%2: ").arg(settings.user, settings.host));
                };
            if (!ask)
                throw;
            const QString password = ask();
            // An empty answer ends with the original error rather than a retry that would fail the
            // same way.
            if (password.isEmpty())
                throw;
            return migrate(settings, password, out);
        }
    } catch (const CentralError& error) {
        err << QStringLiteral("The central database could not be prepared: %1").arg(QString::fromUtf8(error.what()))
            << Qt::endl;
        return 1;
    }
}

QString init_central_db_argument(const QStringList& arguments, bool* present)
{
    const QString option = QStringLiteral("--init-central-db");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == option) {
            *present = true;
            return i + 1 < arguments.size() ? arguments[i + 1] : QString();
        }
        if (arguments[i].startsWith(option + '=')) {
            *present = true;
            return arguments[i].mid(option.size() + 1);
        }
    }
    *present = false;
    return {};
}

} // namespace orvalis
