#pragma once
// A throw-away PostgreSQL server for the central database's tests: made with initdb in a
// temporary folder, listening on a unix socket in that folder and on a free loopback TCP port,
// with fsync off. Everything goes with the fixture, also when a test fails; a test process that
// dies takes its server along (it is started as the postmaster's parent-death signal's target).
//
// Logins: the superuser `orvalis_admin` and every login made by create_login without a
// password are let in without one on loopback and the socket; a login made with a password
// must give it (scram-sha-256), as on a real server.

#include "central/central_settings.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orvalis::test {

class PgServer {
public:
    static constexpr const char* ADMIN = "orvalis_admin";

    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // The folder of the newest installed PostgreSQL's programs (initdb, pg_ctl, postgres);
    // empty when there is none. ORVALIS_PG_BIN names another.
    static QString binaries();

    // Makes the cluster on first use and starts the server; false with the reason in `problem`.
    bool start(QString* problem = nullptr);
    // Fast shutdown: sessions are ended, the server stops cleanly.
    void stop();
    // SIGKILL to the postmaster, as a crash of the server's machine would look to a client.
    void kill();
    bool restart(QString* problem = nullptr);
    bool running() const;

    int port() const { return port_; }
    QString socket_dir() const;
    // postgresql://user@127.0.0.1:port/database
    QString url(const QString& user, const QString& database = QStringLiteral("orvalis")) const;
    CentralSettings settings(const QString& user, const QString& database = QStringLiteral("orvalis")) const;

    // A database made fresh (an empty schema to migrate); false on failure.
    bool create_database(const QString& name, QString* problem = nullptr);
    // Brings `database` to the program's central schema, as --init-central-db does; false with
    // the server's text in `problem`.
    bool migrate(const QString& database = QStringLiteral("orvalis"), QString* problem = nullptr) const;
    // A login that is a member of `role`; with a password it must give it.
    bool create_login(const QString& user, const QString& role, const QString& password = QString(),
                      QString* problem = nullptr);
    // A connection as the superuser to `database`, named `connection_name`; throws CentralError.
    QSqlDatabase admin(const QString& connection_name, const QString& database = QStringLiteral("orvalis")) const;
    // Runs statements as the superuser; false with the server's text in `problem`.
    bool admin_sql(const QString& statement, const QString& database = QStringLiteral("orvalis"),
                   QString* problem = nullptr) const;

    QString log() const;

private:
    bool init_cluster(QString* problem);
    bool launch(QString* problem);
    bool wait_ready(QString* problem);
    void prepare_process(QProcess& process) const;

    std::unique_ptr<QTemporaryDir> dir_;
    QString bin_;
    std::unique_ptr<QProcess> postgres_;
    int port_ = 0;
    bool initialised_ = false;
};

} // namespace orvalis::test

// Ends the test with a clear reason where no PostgreSQL is installed; fails it when one is but
// will not start.
#define ORVALIS_START_PG_SERVER(server)                                                                        \
    do {                                                                                                       \
        if (orvalis::test::PgServer::binaries().isEmpty())                                                     \
            QSKIP("PostgreSQL's server programs are not installed (Debian: postgresql); the central database " \
                  "tests need them");                                                                          \
        QString pg_problem_;                                                                                   \
        QVERIFY2((server).start(&pg_problem_), qPrintable(pg_problem_));                                       \
    } while (false)
