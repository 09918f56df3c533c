/*
 * Runs a private PostgreSQL server as a child process for tests. binaries() finds the programs,
 * and the constructor makes the temporary folder and keeps libpq from finding stored passwords.
 * start() runs initdb and writes pg_hba.conf once, then launches postgres on a kept or fresh
 * loopback port, polls pg_isready, and ensures the orvalis database and the password-login role.
 * Superuser work goes through admin(); each use gets its own connection name, which is removed
 * afterwards. dir_, port_ and initialised_ outlive stop() and kill(), so restart() brings back the
 * same cluster on the same port.
 */
#include "pg_server.h"

#include "central/central_schema.h"

#include "central/central_error.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QVersionNumber>

#include <atomic>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace orvalis::test {

namespace {

// Total time wait_ready keeps polling; each probe may take up to 10 s, with 100 ms between probes.
constexpr int READY_TIMEOUT_MS = 60000;

// PostgreSQL refuses to run as root, and CI runs as root: the server then runs as `nobody`,
// which every Debian system has, rather than as an account the tests would have to add to the
// machine and leave behind. Its temporary folder is handed to that account.
struct RunAs {
    bool needed = false;
    unsigned uid = 0;
    unsigned gid = 0;
};

// Decided afresh on each call. Off Windows, for a non-root user, or when the system has no
// `nobody` entry, `needed` stays false and the server runs as the test's own user.
RunAs run_as()
{
    RunAs as;
#ifndef Q_OS_WIN
    if (::geteuid() == 0) {
        if (const passwd* nobody = ::getpwnam("nobody")) {
            as.needed = true;
            as.uid = nobody->pw_uid;
            as.gid = nobody->pw_gid;
        }
    }
#endif
    return as;
}

QString next_name()
{
    // Shared by every PgServer in the process, so connection names never repeat. The destructor
    // matches the same prefix.
    static std::atomic<int> counter{0};
    return QStringLiteral("pg-fixture-%1").arg(++counter);
}

int free_port()
{
    // Port 0 lets the system pick any free loopback port. The probe closes on return, which frees
    // the port for postgres. The result is 0 if listening fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool run_tool(QProcess& process, const QString& program, const QStringList& arguments, QString* problem)
{
    // Merged so that readAll gives stdout and stderr together for the failure text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A timeout, a crash and a non-zero exit code all count as failure.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (problem)
            *problem = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

} // namespace

PgServer::PgServer() : bin_(binaries())
{
    // Only what a test gives decides whether a password is sent.
    qunsetenv("PGPASSWORD");
    // The folder holds the cluster's data, the unix socket and server.log. QTemporaryDir deletes
    // it with its contents when dir_ is destroyed.
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvalis-pg-XXXXXX"));
    // libpq reads stored passwords from PGPASSFILE. Pointing it at a file this code never writes
    // keeps the user's own password file out of every test.
    qputenv("PGPASSFILE", QFile::encodeName(dir_->filePath(QStringLiteral("no-password-file"))));
}

PgServer::~PgServer()
{
    // kill rather than stop, so teardown does not wait for a clean shutdown.
    if (running())
        kill();
    // Drops any remaining connection named by next_name, so no open QSqlDatabase outlives the
    // server.
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(QLatin1String("pg-fixture-")))
            QSqlDatabase::removeDatabase(name);
    }
}

QString PgServer::binaries()
{
#ifdef Q_OS_WIN
    return {};
#else
    // When set, ORVALIS_PG_BIN decides alone. Without initdb in that folder the result is empty,
    // even if a system install exists.
    const QString chosen = qEnvironmentVariable("ORVALIS_PG_BIN");
    if (!chosen.isEmpty())
        return QFile::exists(chosen + QStringLiteral("/initdb")) ? chosen : QString();
    // The newest major version installed.
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber best_version;
    // Each entry is a major-version folder. QVersionNumber compares numerically, so "16" beats
    // "9", where comparing strings would pick "9". A folder must have both initdb and postgres to
    // count.
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(entry + QStringLiteral("/bin"));
        const QVersionNumber version = QVersionNumber::fromString(entry);
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/postgres"))
            && (best.isEmpty() || version > best_version)) {
            best = bin;
            best_version = version;
        }
    }
    return best;
#endif
}

void PgServer::prepare_process(QProcess& process) const
{
#ifndef Q_OS_WIN
    // Computed in the parent. The lambda runs in the child after fork and before exec.
    const RunAs as = run_as();
    process.setChildProcessModifier([as] {
        if (as.needed) {
            // The group goes first because a process that has already dropped to `nobody` may no
            // longer change its group. On failure the child exits with 127, which run_tool reports
            // as a failed tool.
            if (::setgid(as.gid) != 0 || ::setuid(as.uid) != 0)
                ::_exit(127);
        }
#ifdef Q_OS_LINUX
        // After the change of user, which clears it: a test that dies takes the server along.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
#endif
    });
#else
    Q_UNUSED(process);
#endif
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sanitizers' settings are the tests' own, not the server's.
    environment.remove(QStringLiteral("LD_PRELOAD"));
    // A fixed C locale keeps the tools' messages and behaviour independent of the machine's
    // settings.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
}

QString PgServer::socket_dir() const
{
    // The folder given to postgres with -k, where it puts its socket.
    return dir_->path();
}

bool PgServer::init_cluster(QString* problem)
{
    if (!dir_->isValid()) {
        if (problem)
            *problem = QStringLiteral("no temporary folder: %1").arg(dir_->errorString());
        return false;
    }
#ifndef Q_OS_WIN
    const RunAs as = run_as();
    // Only the top folder is handed over. initdb, already running as `nobody`, then creates the
    // data folder inside it.
    if (as.needed && ::chown(QFile::encodeName(dir_->path()).constData(), as.uid, as.gid) != 0) {
        if (problem)
            *problem = QStringLiteral("cannot hand %1 to nobody").arg(dir_->path());
        return false;
    }
#endif
    QProcess initdb;
    prepare_process(initdb);
    const QString data = dir_->filePath(QStringLiteral("data"));
    // Makes ADMIN the superuser with trust as the default method, UTF8 encoding and no locale.
    // --no-sync skips flushing to disk, for speed.
    if (!run_tool(initdb, bin_ + QStringLiteral("/initdb"),
                  {QStringLiteral("-D"), data, QStringLiteral("-U"), QString::fromLatin1(ADMIN),
                   QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                   QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
                  problem))
        return false;
    // First match wins: the logins that must give a password, then everyone else on trust.
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (problem)
            *problem = hba.errorString();
        return false;
    }
    // "+orvalis_password_logins" matches members of that role, which start creates and
    // create_login grants. With the trust lines first, password logins would get in without a
    // password.
    hba.write("local all +orvalis_password_logins scram-sha-256\n"
              "host  all +orvalis_password_logins 127.0.0.1/32 scram-sha-256\n"
              "local all all trust\n"
              "host  all all 127.0.0.1/32 trust\n");
    hba.close();
    // Set only after every step succeeded, so a later start runs init_cluster again after a
    // failure.
    initialised_ = true;
    return true;
}

bool PgServer::launch(QString* problem)
{
    // A restarted server keeps its port, as a real one does, so clients find it again.
    if (port_ == 0)
        port_ = free_port();
    postgres_ = std::make_unique<QProcess>();
    prepare_process(*postgres_);
    postgres_->setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of every launch; log() reads the tail.
    postgres_->setStandardOutputFile(dir_->filePath(QStringLiteral("server.log")), QIODevice::Append);
    // Listens on loopback and on the socket in the folder. fsync and full_page_writes are off for
    // speed. Passwords are stored as scram-sha-256 to match the pg_hba lines.
    postgres_->start(bin_ + QStringLiteral("/postgres"),
                     {QStringLiteral("-D"), dir_->filePath(QStringLiteral("data")), QStringLiteral("-p"),
                      QString::number(port_), QStringLiteral("-k"), dir_->path(), QStringLiteral("-c"),
                      QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"), QStringLiteral("fsync=off"),
                      QStringLiteral("-c"), QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                      QStringLiteral("max_connections=40"), QStringLiteral("-c"),
                      QStringLiteral("password_encryption=scram-sha-256")});
    // This only confirms the program was started; readiness is checked by wait_ready.
    if (!postgres_->waitForStarted(10000)) {
        if (problem)
            *problem = QStringLiteral("postgres did not start: %1").arg(postgres_->errorString());
        return false;
    }
    return wait_ready(problem);
}

bool PgServer::wait_ready(QString* problem)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < READY_TIMEOUT_MS) {
        // A postmaster that has already exited, for instance on a taken port, ends the wait early
        // with the log's tail.
        if (postgres_->state() == QProcess::NotRunning) {
            if (problem)
                *problem = QStringLiteral("postgres ended: %1").arg(log());
            return false;
        }
        QProcess ready;
        ready.start(bin_ + QStringLiteral("/pg_isready"),
                    {QStringLiteral("-q"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(port_)});
        // pg_isready exits 0 only when the server accepts connections. Any other result, or no
        // answer within 10 s, means another try.
        if (ready.waitForFinished(10000) && ready.exitCode() == 0)
            return true;
        QThread::msleep(100);
    }
    if (problem)
        *problem = QStringLiteral("postgres did not become ready: %1").arg(log());
    return false;
}

bool PgServer::start(QString* problem)
{
    if (bin_.isEmpty()) {
        if (problem)
            *problem = QStringLiteral("PostgreSQL is not installed");
        return false;
    }
    // An already running server is taken as ready, without checking the database again.
    if (running())
        return true;
    if (!initialised_ && !init_cluster(problem))
        return false;
    // A port taken between choosing it and binding it, or the shared memory of a killed
    // server's last sessions not yet released: a few tries.
    QString last;
    // Five tries, 500 ms apart. Tries 0 to 2 reuse one port; after the third failure port_ is
    // cleared, so tries 3 and 4 each pick a fresh port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (launch(&last)) {
            // A server that answered pg_isready but refuses this query ends the tries at once.
            if (!admin_sql(QStringLiteral("SELECT 1"), QStringLiteral("postgres"), &last))
                break;
            bool made = true;
            QString ignored;
            // After a restart the data folder, and with it the orvalis database, is kept. The
            // connection test decides whether to create it, and its error is ignored.
            if (!admin_sql(QStringLiteral("SELECT 1"), QStringLiteral("orvalis"), &ignored))
                made = create_database(QStringLiteral("orvalis"), &last);
            if (made) {
                QString exists;
                // The DO block creates the role only if it is missing; its result is not checked.
                admin_sql(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                                         "'orvalis_password_logins') THEN CREATE ROLE orvalis_password_logins "
                                         "NOLOGIN; END IF; END $$"),
                          QStringLiteral("postgres"), &exists);
                return true;
            }
            break;
        }
        // A postmaster that launched but failed a later check is killed before the next try.
        if (postgres_ && postgres_->state() != QProcess::NotRunning)
            kill();
        // Another process may have taken the port meanwhile.
        if (attempt >= 2)
            port_ = 0;
        QThread::msleep(500);
    }
    if (problem)
        *problem = last;
    return false;
}

bool PgServer::running() const
{
    // A process that is still starting counts as running.
    return postgres_ && postgres_->state() != QProcess::NotRunning;
}

void PgServer::stop()
{
    if (!running())
        return;
#ifndef Q_OS_WIN
    ::kill(pid_t(postgres_->processId()), SIGINT);
#endif
    // If the server has not ended within 60 s, it is killed.
    if (!postgres_->waitForFinished(60000))
        kill();
}

void PgServer::kill()
{
    if (!running())
        return;
    postgres_->kill();
    // Waits so that running() is false on return.
    postgres_->waitForFinished(30000);
}

bool PgServer::restart(QString* problem)
{
    // dir_, port_ and initialised_ are kept, so start relaunches the same cluster on the same port
    // without initdb.
    stop();
    return start(problem);
}

bool PgServer::migrate(const QString& database, QString* problem) const
{
    // A fixed name, removed once the try block has released the connection. Failures from admin or
    // migrate_central_db arrive as CentralError.
    const QString name = QStringLiteral("pg-server-migrate");
    bool done = true;
    try {
        QSqlDatabase db = admin(name, database);
        migrate_central_db(db);
        db.close();
    } catch (const CentralError& failure) {
        done = false;
        if (problem)
            *problem = QString::fromUtf8(failure.what());
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

QString PgServer::url(const QString& user, const QString& database) const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3?sslmode=disable").arg(user).arg(port_).arg(database);
}

CentralSettings PgServer::settings(const QString& user, const QString& database) const
{
    CentralSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port_;
    settings.database = database;
    settings.user = user;
    settings.sslmode = QStringLiteral("disable");
    return settings;
}

QSqlDatabase PgServer::admin(const QString& connection_name, const QString& database) const
{
    // An empty password; the trust lines in pg_hba.conf let ADMIN in.
    return open_connection(settings(QString::fromLatin1(ADMIN), database), connection_name, QString());
}

bool PgServer::admin_sql(const QString& statement, const QString& database, QString* problem) const
{
    // A fresh name on each call, so this works even while another connection of this class is
    // open.
    const QString name = next_name();
    bool ok = false;
    try {
        QSqlDatabase db = admin(name, database);
        {
            QSqlQuery query(db);
            ok = query.exec(statement);
            if (!ok && problem)
                *problem = query.lastError().text();
        }
        db.close();
    } catch (const CentralError& error) {
        if (problem)
            *problem = QString::fromUtf8(error.what());
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool PgServer::create_database(const QString& name, QString* problem)
{
    // Names come from the tests themselves; quoted all the same.
    QString quoted = name;
    // Doubling quotes keeps the name one identifier: a"b becomes "a""b".
    quoted.replace('"', QStringLiteral("\"\""));
    return admin_sql(QStringLiteral("CREATE DATABASE \"%1\"").arg(quoted), QStringLiteral("postgres"), problem);
}

bool PgServer::create_login(const QString& user, const QString& role, const QString& password, QString* problem)
{
    const QString name = next_name();
    bool ok = false;
    try {
        QSqlDatabase db = admin(name, QStringLiteral("postgres"));
        // Role statements take no parameters: format() quotes what the test gave.
        QStringList statements;
        {
            QSqlQuery make(db);
        make.prepare(QStringLiteral("SELECT format('CREATE ROLE %I LOGIN IN ROLE %I', CAST(? AS text), CAST(? AS text)), "
                                    "format('ALTER ROLE %I PASSWORD %L', CAST(? AS text), CAST(? AS text)), "
                                    "format('GRANT orvalis_password_logins TO %I', CAST(? AS text))"));
            make.addBindValue(user);
            make.addBindValue(role);
            make.addBindValue(user);
            make.addBindValue(password);
            make.addBindValue(user);
            // Succeeds only if the statement ran and returned its row.
            ok = make.exec() && make.next();
            if (ok) {
                statements << make.value(0).toString();
                // Without a password only CREATE ROLE runs, so the login stays outside
                // orvalis_password_logins and uses trust. With one, the password is set and the
                // role granted, so the scram-sha-256 lines apply.
                if (!password.isEmpty())
                    statements << make.value(1).toString() << make.value(2).toString();
            } else if (problem) {
                *problem = make.lastError().text();
            }
        }
        // Stops at the first failure. Statements already run stay done, such as a role created
        // without its password.
        for (const QString& statement : std::as_const(statements)) {
            QSqlQuery run(db);
            if (!run.exec(statement)) {
                ok = false;
                if (problem)
                    *problem = run.lastError().text();
                break;
            }
        }
        db.close();
    } catch (const CentralError& error) {
        if (problem)
            *problem = QString::fromUtf8(error.what());
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QString PgServer::log() const
{
    QFile file(dir_->filePath(QStringLiteral("server.log")));
    // The last 4000 bytes of server.log, or empty if the file cannot be read.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().right(4000)) : QString();
}

} // namespace orvalis::test
