#include "central/central_error.h"
#include "central/central_schema.h"
#include "central/central_settings.h"
#include "central/change_upload.h"
#include "central/init_central_db.h"
#include "central/outbox_file.h"
#include "outbox_writer.h"
#include "pg_server.h"

#include <QSettings>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvalis;
using namespace orvalis::test;

namespace {

const QString STATION = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab");
const QStringList TABLES = {"stations", "instruments", "changes", "named_sets", "set_names",
                            "value_rows", "tombstones", "exclusions", "plans", "live_values"};

// A connection removed with the test's scope, whatever happens in between.
class Connection {
public:
    Connection(const PgServer& server, const QString& user, const QString& database)
        : name_(QStringLiteral("schema-test-%1").arg(++counter_))
    {
        db_ = open_connection(server.settings(user, database), name_, QString());
    }
    ~Connection()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase& db() { return db_; }
    // The first column of the first row; an invalid value where the statement failed.
    QVariant value(const QString& statement)
    {
        QSqlQuery query(db_);
        if (!query.exec(statement) || !query.next())
            return {};
        return query.value(0);
    }
    bool exec(const QString& statement, QString* error = nullptr)
    {
        QSqlQuery query(db_);
        const bool ok = query.exec(statement);
        if (!ok && error)
            *error = query.lastError().databaseText();
        return ok;
    }

private:
    static inline int counter_ = 0;
    QString name_;
    QSqlDatabase db_;
};

// The changes of one small outbox as the sender would send them: read from a real outbox file.
QByteArray batch_of(const QTemporaryDir& dir, const QList<OutboxChange>& changes, const QString& serial)
{
    OutboxWriter writer(dir.filePath(QStringLiteral("DB")), STATION, serial);
    if (!writer.append(changes))
        return {};
    OutboxFile file(writer.path(), QStringLiteral("schema-test-outbox"));
    return file.read(1000).json;
}

} // namespace

class TestCentralSchema : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void freshDatabaseReachesTheCurrentVersion();
    void migratingTwiceChangesNothing();
    void versionOneWithDataMigratesToVersionTwo();
    void privilegesOfTheRoles_data();
    void privilegesOfTheRoles();
    void hostileNamesAreStoredAsText_data();
    void hostileNamesAreStoredAsText();
    void initCommandMigratesAndSaysTheVersion();
    void initCommandAsksThePasswordOnce_data();
    void initCommandAsksThePasswordOnce();
    void initCommandSaysWhatFailed_data();
    void initCommandSaysWhatFailed();
    void initCommandArgument_data();
    void initCommandArgument();
    void urls_data();
    void urls();
    void settingsKeepNoPassword();
    void badSslmodeIsRefusedBeforeConnecting();

private:
    std::unique_ptr<Connection> admin();
    PgServer server_;
    QTemporaryDir files_;
    QString database_;
    int databases_ = 0;
};

void TestCentralSchema::initTestCase()
{
    ORVALIS_START_PG_SERVER(server_);
}

void TestCentralSchema::init()
{
    // A database of its own for every case: each starts from an empty schema.
    database_ = QStringLiteral("schema_case_%1").arg(++databases_);
    QString problem;
    QVERIFY2(server_.create_database(database_, &problem), qPrintable(problem));
}

std::unique_ptr<Connection> TestCentralSchema::admin()
{
    return std::make_unique<Connection>(server_, QString::fromLatin1(PgServer::ADMIN), database_);
}

void TestCentralSchema::freshDatabaseReachesTheCurrentVersion()
{
    auto db = admin();
    QCOMPARE(central_schema_version_of(db->db()), 0);
    migrate_central_db(db->db());
    QCOMPARE(central_schema_version(), 2);
    QCOMPARE(central_schema_version_of(db->db()), 2);
    for (const QString& table : TABLES)
        QVERIFY2(db->value(QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(table)).toBool(),
                 qPrintable(table));
    QCOMPARE(db->value(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname IN "
                                      "('orvalis_station', 'orvalis_reader') AND NOT rolcanlogin")).toInt(), 2);
    QVERIFY(db->value(QStringLiteral("SELECT to_regclass('value_rows_instrument') IS NOT NULL")).toBool());
}

void TestCentralSchema::migratingTwiceChangesNothing()
{
    auto db = admin();
    migrate_central_db(db->db());
    QVERIFY(db->exec(QStringLiteral("INSERT INTO changes (change_id, station_id, serial_number, workflow, seq, kind, "
                                    "made_at, payload) VALUES (gen_random_uuid(), '%1', '7', 'coating', 1, "
                                    "'set_made', now(), '{\"set_id\": \"%1\", \"name\": \"G\"}')").arg(STATION)));
    migrate_central_db(db->db());
    migrate_central_db(db->db());
    QCOMPARE(db->value(QStringLiteral("SELECT count(*) FROM orvalis_schema")).toInt(), 1);
    QCOMPARE(central_schema_version_of(db->db()), 2);
    QCOMPARE(db->value(QStringLiteral("SELECT count(*) FROM changes")).toInt(), 1);
    QCOMPARE(db->value(QStringLiteral("SELECT name FROM named_sets")).toString(), QStringLiteral("G"));
    // One trigger, not one per run, and still the current version's function (the one that notifies).
    QCOMPARE(db->value(QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgrelid = 'changes'::regclass "
                                      "AND NOT tgisinternal")).toInt(), 1);
    QVERIFY(db->value(QStringLiteral("SELECT prosrc LIKE '%pg_notify%' FROM pg_proc "
                                     "WHERE proname = 'orvalis_changes_arrived'")).toBool());
}

void TestCentralSchema::versionOneWithDataMigratesToVersionTwo()
{
    auto db = admin();
    migrate_central_db(db->db(), 1);
    QCOMPARE(central_schema_version_of(db->db()), 1);
    QVERIFY(!db->value(QStringLiteral("SELECT to_regclass('value_rows_instrument') IS NOT NULL")).toBool());

    const QString set = OutboxWriter::new_uuid();
    const QByteArray first = batch_of(files_, {OutboxWriter::set_made(set, "G1", "Group 1", "3"),
                                               OutboxWriter::value_stored(set, "Group 1", "D1", "12.5", "Fe"),
                                               OutboxWriter::value_stored(set, "Group 1", "D2", "13.0", "Fe")},
                                      QStringLiteral("4401"));
    QVERIFY(!first.isEmpty());
    upload_changes(db->db(), first);
    QCOMPARE(db->value(QStringLiteral("SELECT count(*) FROM value_rows")).toInt(), 2);

    migrate_central_db(db->db());
    QCOMPARE(central_schema_version_of(db->db()), 2);
    // 1 set_made + 2 value_stored = 3 changes, 2 values, 1 set: all still there.
    QCOMPARE(db->value(QStringLiteral("SELECT count(*) FROM changes")).toInt(), 3);
    QCOMPARE(db->value(QStringLiteral("SELECT count(*) FROM live_values WHERE set_name = 'Group 1'")).toInt(), 2);
    QVERIFY(db->value(QStringLiteral("SELECT to_regclass('value_rows_instrument') IS NOT NULL")).toBool());

    // Version 2 tells listeners which instruments changed, once per statement.
    Connection listener(server_, QString::fromLatin1(PgServer::ADMIN), database_);
    QSqlDriver* driver = listener.db().driver();
    QVERIFY(driver->subscribeToNotification(QString::fromLatin1(CENTRAL_NOTIFY_CHANNEL)));
    QSignalSpy heard(driver, &QSqlDriver::notification);
    const QByteArray second = batch_of(files_, {OutboxWriter::value_stored(set, "Group 1", "D3", "14.0", "Fe"),
                                                OutboxWriter::value_stored(set, "Group 1", "D4", "14.5", "Fe")},
                                       QStringLiteral("4402"));
    upload_changes(db->db(), second);
    QVERIFY(heard.wait(10000));
    QTest::qWait(200);
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.first().at(2).toString(), QStringLiteral("4402"));
}

void TestCentralSchema::privilegesOfTheRoles_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("allowed");
    const QString insert = QStringLiteral("INSERT INTO changes (change_id, station_id, serial_number, workflow, seq, "
                                          "kind, made_at, payload) VALUES (gen_random_uuid(), '%1', '9', 'coating', "
                                          "1, 'value_stored', now(), '{\"set_name\": \"S\"}')")
                               .arg(STATION);
    QTest::newRow("station inserts a change") << "orvalis_station" << insert << true;
    QTest::newRow("station reads the view") << "orvalis_station" << "SELECT count(*) FROM live_values" << true;
    QTest::newRow("station updates a change") << "orvalis_station" << "UPDATE changes SET kind = 'x'" << false;
    QTest::newRow("station deletes changes") << "orvalis_station" << "DELETE FROM changes" << false;
    QTest::newRow("station truncates changes") << "orvalis_station" << "TRUNCATE changes" << false;
    QTest::newRow("station writes a derived table")
        << "orvalis_station"
        << QStringLiteral("INSERT INTO stations (station_id) VALUES ('%1')").arg(STATION) << false;
    QTest::newRow("station makes a table") << "orvalis_station" << "CREATE TABLE mine (x int)" << false;
    QTest::newRow("reader reads") << "orvalis_reader" << "SELECT count(*) FROM value_rows" << true;
    QTest::newRow("reader inserts a change") << "orvalis_reader" << insert << false;
    QTest::newRow("reader makes a table") << "orvalis_reader" << "CREATE TABLE mine (x int)" << false;
}

void TestCentralSchema::privilegesOfTheRoles()
{
    QFETCH(QString, role);
    QFETCH(QString, statement);
    QFETCH(bool, allowed);
    {
        auto db = admin();
        migrate_central_db(db->db());
    }
    const QString login = QStringLiteral("login_%1").arg(databases_);
    QString problem;
    QVERIFY2(server_.create_login(login, role, {}, &problem), qPrintable(problem));
    Connection as_login(server_, login, database_);
    QString error;
    QCOMPARE(as_login.exec(statement, &error), allowed);
    if (!allowed)
        QVERIFY2(error.contains(QLatin1String("permission denied")), qPrintable(error));
    else if (statement.startsWith(QLatin1String("INSERT")))
        // The trigger fills the derived tables with its owner's rights.
        QCOMPARE(as_login.value(QStringLiteral("SELECT count(*) FROM value_rows")).toInt(), 1);
}

void TestCentralSchema::hostileNamesAreStoredAsText_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quotes") << QStringLiteral("O'Brien \"double\" `back`");
    QTest::newRow("statement") << QStringLiteral("'); DROP TABLE changes; --");
    QTest::newRow("dollar quoting") << QStringLiteral("$$; DROP TABLE changes; $$");
    QTest::newRow("backslashes") << QStringLiteral("C:\\path\\to\\'\\\\n");
    QTest::newRow("placeholders") << QStringLiteral("? :name $1 %s");
    QTest::newRow("unicode") << QStringLiteral("涂层组 Ω 🔬 \u200B tab\there");
}

void TestCentralSchema::hostileNamesAreStoredAsText()
{
    QFETCH(QString, name);
    {
        auto db = admin();
        migrate_central_db(db->db());
    }
    const QString login = QStringLiteral("hostile_%1").arg(databases_);
    QVERIFY(server_.create_login(login, QStringLiteral("orvalis_station")));
    const QString set = OutboxWriter::new_uuid();
    const QByteArray batch = batch_of(files_, {OutboxWriter::set_made(set, name, name, name),
                                               OutboxWriter::value_stored(set, name, name, name, name)},
                                      QStringLiteral("%1").arg(5000 + databases_));
    QVERIFY(!batch.isEmpty());
    Connection station(server_, login, database_);
    upload_changes(station.db(), batch);

    auto db = admin();
    QVERIFY(db->value(QStringLiteral("SELECT to_regclass('changes') IS NOT NULL")).toBool());
    QSqlQuery query(db->db());
    query.prepare(QStringLiteral("SELECT n.identifier, n.name, n.count, v.set_name, v.identifier, v.measured_value, "
                                 "v.extra FROM named_sets n JOIN live_values v ON v.set_id = n.set_id "
                                 "WHERE n.set_id = CAST(? AS uuid)"));
    query.addBindValue(set);
    QVERIFY(query.exec());
    QVERIFY(query.next());
    for (int column = 0; column < 7; ++column)
        QCOMPARE(query.value(column).toString(), name);
}

void TestCentralSchema::initCommandMigratesAndSaysTheVersion()
{
    const QString url = server_.url(QString::fromLatin1(PgServer::ADMIN), database_);
    for (int run = 0; run < 2; ++run) {
        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        QCOMPARE(init_central_db(url, out, err, [] { return QStringLiteral("never asked"); }), 0);
        QCOMPARE(out_text, QStringLiteral("Central database at version 2\n"));
        QCOMPARE(err_text, QString());
    }
    auto db = admin();
    QCOMPARE(central_schema_version_of(db->db()), 2);
}

void TestCentralSchema::initCommandAsksThePasswordOnce_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("right password") << "pa$$ 'word'" << 0 << "Central database at version 2";
    QTest::newRow("wrong password") << "guess" << 1 << "password authentication failed";
    QTest::newRow("nothing typed") << "" << 1 << "no password supplied";
}

void TestCentralSchema::initCommandAsksThePasswordOnce()
{
    QFETCH(QString, given);
    QFETCH(int, status);
    QFETCH(QString, said);
    {
        auto db = admin();
        migrate_central_db(db->db());
    }
    // A login that needs a password; the database is already at the version, so it only checks.
    const QString login = QStringLiteral("admin_pw_%1").arg(databases_);
    QVERIFY(server_.create_login(login, QStringLiteral("orvalis_reader"), QStringLiteral("pa$$ 'word'")));
    int asked = 0;
    QString out_text;
    QString err_text;
    QTextStream out(&out_text);
    QTextStream err(&err_text);
    QCOMPARE(init_central_db(server_.url(login, database_), out, err, [&] { ++asked; return given; }), status);
    QCOMPARE(asked, 1);
    QVERIFY2((out_text + err_text).contains(said), qPrintable(out_text + err_text));
}

void TestCentralSchema::initCommandSaysWhatFailed_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("said");
    // A station's login may not make tables: the server's own words come through.
    QTest::newRow("no right to create") << "orvalis_station" << "" << "permission denied";
    QTest::newRow("password in the URL") << "" << "postgresql://qa:secret@127.0.0.1/orvalis" << "password";
    QTest::newRow("no such database") << "" << "postgresql://orvalis_admin@127.0.0.1:%1/missing_db?sslmode=disable"
                                      << "missing_db";
}

void TestCentralSchema::initCommandSaysWhatFailed()
{
    QFETCH(QString, login);
    QFETCH(QString, url);
    QFETCH(QString, said);
    if (!login.isEmpty()) {
        const QString user = QStringLiteral("weak_%1").arg(databases_);
        QVERIFY(server_.create_login(user, login));
        url = server_.url(user, database_);
    }
    if (url.contains(QLatin1String("%1")))
        url = url.arg(server_.port());
    QString out_text;
    QString err_text;
    QTextStream out(&out_text);
    QTextStream err(&err_text);
    QCOMPARE(init_central_db(url, out, err, [] { return QString(); }), 1);
    QCOMPARE(out_text, QString());
    QVERIFY2(err_text.contains(said), qPrintable(err_text));
    auto db = admin();
    QCOMPARE(central_schema_version_of(db->db()), 0);
}

void TestCentralSchema::initCommandArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("url");
    QTest::newRow("none") << QStringList{"orvalis"} << false << "";
    QTest::newRow("program name only looks alike") << QStringList{"--init-central-db"} << false << "";
    QTest::newRow("separate") << QStringList{"orvalis", "--init-central-db", "postgresql://a@b/c"} << true
                              << "postgresql://a@b/c";
    QTest::newRow("joined") << QStringList{"orvalis", "--init-central-db=postgresql://a@b/c"} << true
                            << "postgresql://a@b/c";
    QTest::newRow("URL missing") << QStringList{"orvalis", "--init-central-db"} << true << "";
}

void TestCentralSchema::initCommandArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, present);
    QFETCH(QString, url);
    bool found = !present;
    QCOMPARE(init_central_db_argument(arguments, &found), url);
    QCOMPARE(found, present);
}

void TestCentralSchema::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("sslmode");
    QTest::addColumn<QString>("problem"); // a word the reason must hold; empty when accepted
    QTest::newRow("everything") << "postgresql://qa@db.plant.local:6432/quality?sslmode=require"
                                << "db.plant.local" << 6432 << "quality" << "qa" << "require" << "";
    QTest::newRow("short scheme, defaults") << "postgres://qa@10.0.0.5/quality"
                                            << "10.0.0.5" << 5432 << "quality" << "qa" << "prefer" << "";
    QTest::newRow("verify-full") << "postgresql://station_7@central/orvalis?sslmode=verify-full"
                                 << "central" << 5432 << "orvalis" << "station_7" << "verify-full" << "";
    QTest::newRow("password") << "postgresql://qa:secret@db/quality" << "" << 5432 << "" << "" << "prefer"
                              << "password";
    QTest::newRow("empty password") << "postgresql://qa:@db/quality" << "" << 5432 << "" << "" << "prefer"
                                    << "password";
    QTest::newRow("bad sslmode") << "postgresql://qa@db/quality?sslmode=always" << "" << 5432 << "" << ""
                                 << "prefer" << "sslmode";
    QTest::newRow("other option") << "postgresql://qa@db/quality?host=evil" << "" << 5432 << "" << "" << "prefer"
                                  << "option";
    QTest::newRow("other scheme") << "mysql://qa@db/quality" << "" << 5432 << "" << "" << "prefer" << "postgresql://";
    QTest::newRow("no user") << "postgresql://db/quality" << "" << 5432 << "" << "" << "prefer" << "user";
    QTest::newRow("no database") << "postgresql://qa@db" << "" << 5432 << "" << "" << "prefer" << "database";
    QTest::newRow("no host") << "postgresql://qa@/quality" << "" << 5432 << "" << "" << "prefer" << "host";
}

void TestCentralSchema::urls()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, sslmode);
    QFETCH(QString, problem);
    QString why;
    const CentralSettings settings = CentralSettings::from_url(url, &why);
    QCOMPARE(settings.host, host);
    QCOMPARE(settings.port, port);
    QCOMPARE(settings.database, database);
    QCOMPARE(settings.user, user);
    QCOMPARE(settings.sslmode, sslmode);
    QCOMPARE(settings.configured(), problem.isEmpty());
    if (problem.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(problem), qPrintable(why));
}

void TestCentralSchema::settingsKeepNoPassword()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const CentralSettings saved{"db.plant.local", 6432, "quality", "qa", "verify-ca"};
    {
        QSettings store(path, QSettings::IniFormat);
        saved.save(store);
    }
    QSettings store(path, QSettings::IniFormat);
    QCOMPARE(CentralSettings::load(store), saved);
    store.beginGroup(QStringLiteral("central"));
    QStringList keys = store.childKeys();
    keys.sort();
    QCOMPARE(keys, (QStringList{"database", "host", "port", "sslmode", "user"}));
}

void TestCentralSchema::badSslmodeIsRefusedBeforeConnecting()
{
    // Spliced into libpq's option string, any other text could add options of its own.
    CentralSettings settings = server_.settings(QString::fromLatin1(PgServer::ADMIN), database_);
    settings.sslmode = QStringLiteral("disable;host=elsewhere");
    try {
        open_connection(settings, QStringLiteral("schema-test-bad-mode"), QString());
        QFAIL("a connection was made with an invalid sslmode");
    } catch (const CentralError& error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(QLatin1String("sslmode")), error.what());
    }
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("schema-test-bad-mode")));
}

QTEST_GUILESS_MAIN(TestCentralSchema)
#include "tst_central_schema.moc"
