/*
 * Tests the outbox sender against a real PostgreSQL server. Each case gets its own database and
 * station login from init(), writes changes into a station's outbox folder with OutboxWriter, and
 * runs a sender thread. It waits until the sender's reported states settle, then reads the
 * server's tables over an admin connection. RunningSender feeds every state_changed report into a
 * StateLog, so the QTRY macros on the test thread can poll the history of phases and queue counts.
 * The cases cover a server that is away, a refused batch, a resend after a lost local delete,
 * tombstones, two stations sharing one serial number, password prompts, a killed child process,
 * and the status texts.
 */
#include "central/central_schema.h"
#include "central/central_settings.h"
#include "central/outbox_sender.h"
#include "outbox_writer.h"
#include "pg_server.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Two distinct station identities; the cases compare them with the server's station_id columns, so
// they must differ.
const QString STATION_A = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString STATION_B = QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
// A generous limit for every QTRY wait, which must cover a server restart and the large bulk send
// in the kill case.
constexpr int WAIT_MS = 60000;

// Every state a sender reported, in order, seen on the test's thread.
struct StateLog : QObject {
    // Filled only by the lambda connected in RunningSender, which uses this object as its context,
    // so Qt delivers each report in this object's thread; the list grows while QTRY processes
    // events.
    QList<CentralState> states;
    // Gives a default-constructed state before any report, so settled() and the error checks need
    // no empty test.
    CentralState last() const { return states.isEmpty() ? CentralState{} : states.last(); }
    // Searches the whole history, not just the latest report, so a phase that has already been
    // replaced still counts; a queued of -1 matches any count. For example, reached(Offline, 120)
    // holds only if some Offline report carried exactly 120 queued.
    bool reached(CentralState::Phase phase, qint64 queued = -1) const
    {
        for (const CentralState& state : states)
            if (state.phase == phase && (queued < 0 || state.queued == queued))
                return true;
        return false;
    }
    // Finished means the latest report is Online with nothing queued; an Online report that still
    // has rows queued (sending) does not count.
    bool settled() const { return last().phase == CentralState::Online && last().queued == 0; }
};

// A sender on its thread, with its states logged.
struct RunningSender {
    // log is declared before thread, so it exists when the connection is made and is destroyed
    // after the thread. The connection is made before start() so that the first report is not
    // lost.
    RunningSender(const CentralSettings& settings, const QString& folder, int batch_rows = 5000)
        : thread(settings, folder, batch_rows)
    {
        QObject::connect(thread.sender(), &OutboxSender::state_changed, &log,
                         [this](const CentralState& state) { log.states.append(state); });
        thread.start();
    }
    StateLog log;
    OutboxSenderThread thread;
};

} // namespace

class TestOutboxSender : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void valuesArriveOnceWithEveryField();
    void serverAwayWhileQueued();
    void refusedBatchStaysQueued();
    void crashBetweenCommitAndDeleteDoublesNothing();
    void tombstonesHideExactlyTheirRows();
    void twoStationsWithOneInstrument();
    void passwordAskedOnceThenOnline();
    void killedMidBatchSendsEachChangeOnce();
    void stateTexts_data();
    void stateTexts();

private:
    // One outbox folder per station inside a folder per case database, so cases never share outbox
    // files under the one temporary directory.
    QString folder(const QString& station) const { return files_.filePath(database_ + '/' + station); }
    // Connects with this case's login to this case's database.
    CentralSettings station_settings() const { return server_.settings(login_, database_); }
    QVariant value(const QString& statement);
    QStringList column(const QString& statement);

    PgServer server_;
    QTemporaryDir files_;
    QString database_;
    QString login_;
    // Counts the cases run so far; init() builds unique database and login names from it, because
    // the server runs for the whole test.
    int cases_ = 0;
};

void TestOutboxSender::initTestCase()
{
    // The server is started once and shared by every case; isolation comes from the fresh database
    // made in init().
    ORVALIS_START_PG_SERVER(server_);
}

void TestOutboxSender::init()
{
    // Runs before every case: the new database is migrated, and the login gets the orvalis_station
    // role with an empty password.
    ++cases_;
    database_ = QStringLiteral("sender_case_%1").arg(cases_);
    login_ = QStringLiteral("station_login_%1").arg(cases_);
    QString problem;
    QVERIFY2(server_.create_database(database_, &problem), qPrintable(problem));
    QVERIFY2(server_.migrate(database_, &problem), qPrintable(problem));
    QVERIFY2(server_.create_login(login_, QStringLiteral("orvalis_station"), {}, &problem), qPrintable(problem));
}

// The first column of the first row as a string, or an invalid QVariant when the statement returns
// no rows.
QVariant TestOutboxSender::value(const QString& statement)
{
    const QStringList values = column(statement);
    return values.isEmpty() ? QVariant() : QVariant(values.first());
}

// Opens an admin connection under a fixed name. The inner block destroys the query and the handle
// before removeDatabase, which keeps Qt from reporting a connection still in use. A failed
// statement is only warned about and yields an empty list, so the caller's QCOMPARE shows the
// difference.
QStringList TestOutboxSender::column(const QString& statement)
{
    QStringList out;
    {
        QSqlDatabase db = server_.admin(QStringLiteral("sender-test-read"), database_);
        QSqlQuery query(db);
        if (!query.exec(statement))
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        while (query.next())
            out << query.value(0).toString();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sender-test-read"));
    return out;
}

void TestOutboxSender::valuesArriveOnceWithEveryField()
{
    OutboxWriter writer(folder(QStringLiteral("a")), STATION_A, QStringLiteral("3300101"));
    const QString set = OutboxWriter::new_uuid();
    // Fixed timestamps on two of the changes let the case check that made_at reaches the server
    // intact to the millisecond.
    OutboxChange made = OutboxWriter::set_made(set, "G20261217", "Line 3", "5");
    made.at = QStringLiteral("2026-12-17T08:00:00.001Z");
    OutboxChange first = OutboxWriter::value_stored(set, "Line 3", "D1", "12.5", "Fe");
    first.at = QStringLiteral("2026-12-17T08:00:01.250Z");
    // A value outside any set: an empty set id and an empty set name.
    OutboxChange loose = OutboxWriter::value_stored(QString(), "", "D2", "-0.4", "NFe");
    OutboxChange renamed = OutboxWriter::set_renamed(set, "Line 3 (east)");
    QVERIFY(writer.append({made, first, loose, renamed}));

    RunningSender sender(station_settings(), folder(QStringLiteral("a")));
    // Settled means all four changes are on the server, and writer.count() then shows that the
    // outbox rows were removed.
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.settled(), WAIT_MS);
    QCOMPARE(writer.count(), 0);

    // 4 changes, each once, in the file's order (seq 1..4).
    QCOMPARE(column("SELECT kind || ':' || seq FROM changes ORDER BY seq"),
             (QStringList{"set_made:1", "value_stored:2", "value_stored:3", "set_renamed:4"}));
    // Joins every field of the first value into one string. It expects seq 2, its place in the
    // file, and the given time read back in UTC.
    QCOMPARE(column(QStringLiteral("SELECT concat_ws('|', station_id, serial_number, workflow, set_id, set_name, "
                                   "identifier, measured_value, extra, seq, "
                                   "to_char(made_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')) "
                                   "FROM value_rows WHERE value_id = '%1'").arg(first.change_id)),
             (QStringList{QStringLiteral("%1|3300101|coating|%2|Line 3|D1|12.5|Fe|2|2026-12-17T08:00:01.250")
                              .arg(STATION_A, set)}));
    // concat_ws skips NULL arguments but keeps empty strings, so "true||-0.4|NFe" shows a NULL
    // set_id and a set_name stored as an empty string.
    QCOMPARE(column(QStringLiteral("SELECT concat_ws('|', (set_id IS NULL)::text, set_name, measured_value, extra) "
                                   "FROM value_rows WHERE value_id = '%1'").arg(loose.change_id)),
             (QStringList{"true||-0.4|NFe"}));
    // named_sets keeps the name from set_made, while live_values below shows the renamed one.
    QCOMPARE(column(QStringLiteral("SELECT concat_ws('|', identifier, name, count) FROM named_sets")),
             (QStringList{"G20261217|Line 3|5"}));
    // The set's current name is the rename's.
    QCOMPARE(column(QStringLiteral("SELECT set_name FROM live_values WHERE set_id IS NOT NULL")),
             (QStringList{"Line 3 (east)"}));
    QCOMPARE(column("SELECT station_id || '|' || serial_number || '|' || workflow FROM instruments"),
             (QStringList{STATION_A + "|3300101|coating"}));
}

void TestOutboxSender::serverAwayWhileQueued()
{
    OutboxWriter writer(folder(QStringLiteral("a")), STATION_A, QStringLiteral("3300102"));
    QList<OutboxChange> changes;
    for (int i = 0; i < 120; ++i)
        changes << OutboxWriter::value_stored(QString(), "Free", QStringLiteral("D%1").arg(i), "10", "Fe");
    QVERIFY(writer.append(changes));

    // The server is stopped before the sender starts, so its first attempt already fails.
    server_.stop();
    RunningSender sender(station_settings(), folder(QStringLiteral("a")));
    // 120 values written, none sent.
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.reached(CentralState::Offline, 120), WAIT_MS);
    const CentralState offline = sender.log.last();
    // An Offline report must carry the time it went offline and the connection error.
    QVERIFY(offline.offline_since.isValid());
    QVERIFY(!offline.error.isEmpty());
    QCOMPARE(writer.count(), 120);

    QString problem;
    QVERIFY2(server_.start(&problem), qPrintable(problem));
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.settled(), WAIT_MS);
    QCOMPARE(writer.count(), 0);
    // Equal total and distinct counts (120/120) mean that no value arrived twice after the
    // reconnect.
    QCOMPARE(value("SELECT count(*) || '/' || count(DISTINCT identifier) FROM value_rows").toString(),
             QStringLiteral("120/120"));
    // Offline first, then online: never online before the server came back.
    qsizetype first_online = -1;
    // Finds the first Online report. Index > 0 proves a report came before it, and the check below
    // requires that report to be Offline.
    for (qsizetype i = 0; i < sender.log.states.size() && first_online < 0; ++i)
        if (sender.log.states[i].phase == CentralState::Online)
            first_online = i;
    QVERIFY(first_online > 0);
    QCOMPARE(sender.log.states[first_online - 1].phase, CentralState::Offline);
}

void TestOutboxSender::refusedBatchStaysQueued()
{
    OutboxWriter writer(folder(QStringLiteral("a")), STATION_A, QStringLiteral("3300107"));
    QVERIFY(writer.append({OutboxWriter::value_stored(QString(), "S", "first", "1", "Fe")}));
    RunningSender sender(station_settings(), folder(QStringLiteral("a")));
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.settled(), WAIT_MS);

    // Connected, and then the server refuses the next batch: its rows must stay in the outbox.
    QVERIFY(server_.admin_sql(QStringLiteral("REVOKE INSERT ON changes FROM orvalis_station"), database_));
    QVERIFY(writer.append({OutboxWriter::value_stored(QString(), "S", "second", "2", "Fe"),
                           OutboxWriter::value_stored(QString(), "S", "third", "3", "Fe")}));
    // Asks the sender to send the new rows now, without waiting for whatever would otherwise make
    // it send.
    sender.thread.wake();
    // The refused batch leaves the sender Offline with both rows still queued, and the server's
    // permission error becomes its error text.
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.reached(CentralState::Offline, 2), WAIT_MS);
    QVERIFY2(sender.log.last().error.contains(QLatin1String("permission denied")),
             qPrintable(sender.log.last().error));
    QCOMPARE(writer.count(), 2);

    // No wake here: the sender reaches Online with nothing queued again without being asked.
    QVERIFY(server_.admin_sql(QStringLiteral("GRANT INSERT ON changes TO orvalis_station"), database_));
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.settled(), WAIT_MS);
    QCOMPARE(column("SELECT identifier FROM value_rows ORDER BY identifier"),
             (QStringList{"first", "second", "third"}));
}

void TestOutboxSender::crashBetweenCommitAndDeleteDoublesNothing()
{
    OutboxWriter writer(folder(QStringLiteral("a")), STATION_A, QStringLiteral("3300103"));
    const QString set = OutboxWriter::new_uuid();
    QList<OutboxChange> changes{OutboxWriter::set_made(set, "G1", "Group", "30")};
    for (int i = 0; i < 30; ++i)
        changes << OutboxWriter::value_stored(set, "Group", QStringLiteral("D%1").arg(i), QString::number(i), "Fe");
    changes << OutboxWriter::set_renamed(set, "Group again");
    QVERIFY(writer.append(changes));
    // Snapshot of all 32 outbox rows, taken before they are sent.
    const QList<QStringList> sent = writer.rows();
    QCOMPARE(sent.size(), 32);
    {
        // With batches of 7 rows, 32 rows go as 7+7+7+7+4, so the resend also spans several
        // batches. The inner block ends this sender before the rows are put back.
        RunningSender sender(station_settings(), folder(QStringLiteral("a")), 7);
        QTRY_VERIFY_WITH_TIMEOUT(sender.log.settled(), WAIT_MS);
    }
    // As if the process had ended after the server's commit and before the local delete.
    QVERIFY(writer.restore(sent));
    QCOMPARE(writer.count(), 32);
    RunningSender again(station_settings(), folder(QStringLiteral("a")), 7);
    QTRY_VERIFY_WITH_TIMEOUT(again.log.settled(), WAIT_MS);
    // The resend must be accepted without any Offline report, and the counts below show no second
    // copy of any change.
    QVERIFY(!again.log.reached(CentralState::Offline));
    QCOMPARE(writer.count(), 0);
    // 1 set + 30 values + 1 rename = 32 changes; 30 values; 1 rename.
    QCOMPARE(value("SELECT count(*) FROM changes").toInt(), 32);
    QCOMPARE(value("SELECT count(*) FROM value_rows").toInt(), 30);
    QCOMPARE(value("SELECT count(*) FROM set_names").toInt(), 1);
    QCOMPARE(value("SELECT count(*) FROM named_sets").toInt(), 1);
}

void TestOutboxSender::tombstonesHideExactlyTheirRows()
{
    OutboxWriter writer(folder(QStringLiteral("a")), STATION_A, QStringLiteral("3300104"));
    const QString a = OutboxWriter::new_uuid();
    const QString b = OutboxWriter::new_uuid();
    const QString c = OutboxWriter::new_uuid();
    const OutboxChange b1 = OutboxWriter::value_stored(b, "B", "b1", "1", "Fe");
    QVERIFY(writer.append({OutboxWriter::set_made(a, "A", "A", "3"), OutboxWriter::set_made(b, "B", "B", "2"),
                           OutboxWriter::set_made(c, "C", "C", "1"),
                           OutboxWriter::value_stored(a, "A", "a1", "1", "Fe"),
                           OutboxWriter::value_stored(a, "A", "a2", "2", "Fe"), b1,
                           OutboxWriter::value_stored(b, "B", "b2", "2", "Fe"),
                           OutboxWriter::value_stored(c, "C", "c1", "1", "Fe"),
                           OutboxWriter::value_stored(QString(), "", "n1", "1", "Fe"),
                           OutboxWriter::set_cleared(a),
                           OutboxWriter::value_stored(a, "A", "a3", "3", "Fe"),
                           OutboxWriter::value_deleted(b1.change_id), OutboxWriter::set_deleted(c)}));
    RunningSender sender(station_settings(), folder(QStringLiteral("a")));
    // Settled means all 13 changes are on the server.
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.settled(), WAIT_MS);
    // a1, a2: stored before A was cleared; a3 after it. b1 deleted. c1 went with C.
    QCOMPARE(column("SELECT identifier FROM live_values ORDER BY identifier"), (QStringList{"a3", "b2", "n1"}));
    // Every value is still kept beneath, nothing deleted on the server: a1 a2 a3 b1 b2 c1 n1 = 7.
    QCOMPARE(value("SELECT count(*) FROM value_rows").toInt(), 7);
    // 3 sets made + 7 values + 1 clear + 1 value deletion + 1 set deletion = 13 changes.
    QCOMPARE(value("SELECT count(*) FROM changes").toInt(), 13);
}

void TestOutboxSender::twoStationsWithOneInstrument()
{
    OutboxWriter first(folder(QStringLiteral("a")), STATION_A, QStringLiteral("4711"));
    OutboxWriter second(folder(QStringLiteral("b")), STATION_B, QStringLiteral("4711"));
    QVERIFY(first.append({OutboxWriter::value_stored(QString(), "S", "from-a", "1", "Fe")}));
    QVERIFY(second.append({OutboxWriter::value_stored(QString(), "S", "from-b", "2", "Fe")}));
    RunningSender sender_a(station_settings(), folder(QStringLiteral("a")));
    RunningSender sender_b(station_settings(), folder(QStringLiteral("b")));
    // Both senders write to the same database with the same login, each from its own folder.
    QTRY_VERIFY_WITH_TIMEOUT(sender_a.log.settled() && sender_b.log.settled(), WAIT_MS);
    QCOMPARE(column("SELECT station_id || ':' || identifier FROM live_values WHERE serial_number = '4711' "
                    "ORDER BY identifier"),
             (QStringList{STATION_A + ":from-a", STATION_B + ":from-b"}));
    // The same serial number gives one instruments row per station.
    QCOMPARE(value("SELECT count(*) FROM instruments WHERE serial_number = '4711'").toInt(), 2);
    QCOMPARE(value("SELECT count(*) FROM stations").toInt(), 2);
}

void TestOutboxSender::passwordAskedOnceThenOnline()
{
    // A login name unique to this case, made with a password, unlike the login from init().
    const QString login = QStringLiteral("guarded_%1").arg(cases_);
    QString problem;
    QVERIFY2(server_.create_login(login, QStringLiteral("orvalis_station"), QStringLiteral("s3cret'pw"), &problem),
             qPrintable(problem));
    OutboxWriter writer(folder(QStringLiteral("a")), STATION_A, QStringLiteral("3300105"));
    QVERIFY(writer.append({OutboxWriter::value_stored(QString(), "S", "D1", "1", "Fe"),
                           OutboxWriter::value_stored(QString(), "S", "D2", "2", "Fe")}));
    RunningSender sender(server_.settings(login, database_), folder(QStringLiteral("a")));
    // With no password given, the sender asks for one and keeps both values queued.
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.reached(CentralState::PasswordNeeded, 2), WAIT_MS);

    // A wrong password leaves it in PasswordNeeded with the server's authentication error, and
    // nothing is sent.
    sender.thread.set_password(QStringLiteral("wrong"));
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.last().error.contains(QLatin1String("password authentication failed")),
                             WAIT_MS);
    QCOMPARE(sender.log.last().phase, CentralState::PasswordNeeded);
    QCOMPARE(writer.count(), 2);

    // The right password is set on the running thread, and the queued values then go without a
    // restart.
    sender.thread.set_password(QStringLiteral("s3cret'pw"));
    QTRY_VERIFY_WITH_TIMEOUT(sender.log.settled(), WAIT_MS);
    QCOMPARE(column("SELECT identifier FROM value_rows ORDER BY identifier"), (QStringList{"D1", "D2"}));
}

void TestOutboxSender::killedMidBatchSendsEachChangeOnce()
{
#ifdef Q_OS_WIN
    QSKIP("SIGKILL does not exist on Windows");
#else
    // One .xls sheet's worth of values.
    constexpr int VALUES = 65535;
    // 65535 values, so the child process needs many batches and can be killed while it is still
    // sending.
    OutboxWriter writer(folder(QStringLiteral("a")), STATION_A, QStringLiteral("3300106"));
    QList<OutboxChange> changes;
    changes.reserve(VALUES);
    for (int i = 0; i < VALUES; ++i)
        changes << OutboxWriter::value_stored(QString(), "Bulk", QStringLiteral("D%1").arg(i), QString::number(i), "Fe");
    QVERIFY(writer.append(changes));

    // The child program is run from the folder of the test binary, with the server's address,
    // port, database, login and outbox folder.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/central_send_child");
    const QStringList arguments{QStringLiteral("127.0.0.1"), QString::number(server_.port()), database_, login_,
                                folder(QStringLiteral("a")), QStringLiteral("2000")};
    QProcess child;
    child.start(program, arguments);
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // Killed once the first batches have gone and more are on their way.
    QByteArray said;
    // The comma expression appends the child's new output on each poll and then waits until it has
    // printed at least three lines.
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput(), said.count('\n') >= 3), WAIT_MS);
    // The child must still be running here; if it had already finished, the kill would not
    // interrupt anything.
    QVERIFY2(child.state() == QProcess::Running, said.constData());
    child.kill();
    QVERIFY(child.waitForFinished());
    const qint64 left = writer.count();
    // Some but not all rows remain, so the kill landed partway through the send.
    QVERIFY2(left > 0 && left < VALUES, qPrintable(QString::number(left)));

    QProcess again;
    again.start(program, arguments);
    // A second run on the same folder sends what is left and must exit normally with code 0.
    QVERIFY(again.waitForFinished(WAIT_MS));
    QCOMPARE(again.exitStatus(), QProcess::NormalExit);
    QVERIFY2(again.exitCode() == 0, again.readAllStandardError().constData());
    QCOMPARE(writer.count(), 0);
    // Total changes, distinct change ids and distinct identifiers must all equal 65535, so no
    // change was lost or sent twice across the kill.
    const QString expected = QStringLiteral("%1/%1/%1").arg(VALUES);
    QCOMPARE(value("SELECT count(*) || '/' || count(DISTINCT change_id) || '/' || count(DISTINCT payload->>'identifier') "
                   "FROM changes").toString(), expected);
    QCOMPARE(value("SELECT count(*) FROM value_rows").toInt(), VALUES);
#endif
}

void TestOutboxSender::stateTexts_data()
{
    // Phase is kept as an int so the enum needs no metatype registration in the data table.
    QTest::addColumn<int>("phase");
    QTest::addColumn<qint64>("queued");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("idle") << int(CentralState::Online) << qint64(0) << ""
                          << "Central database: connected, nothing queued" << "中央数据库：已连接，无待发送";
    // The English text groups 1234 as "1,234"; the Chinese text prints it without a separator.
    QTest::newRow("sending") << int(CentralState::Online) << qint64(1234) << ""
                             << "Central database: sending (1,234 queued)" << "中央数据库：正在发送（1234 条待发送）";
    // Only the Offline texts add the error; the time shows hours and minutes of offline_since, so
    // 18:02:40 appears as 18:02.
    QTest::newRow("offline") << int(CentralState::Offline) << qint64(57) << "could not connect to server"
                             << "Central database: offline since 18:02, 57 queued — could not connect to server"
                             << "中央数据库：自 18:02 起离线，57 条待发送——could not connect to server";
    // The password text leaves out the error message, even though one is given.
    QTest::newRow("password") << int(CentralState::PasswordNeeded) << qint64(3) << "fe_sendauth: no password supplied"
                              << "Central database: password needed, 3 queued" << "中央数据库：需要密码，3 条待发送";
    QTest::newRow("not configured") << int(CentralState::Disabled) << qint64(0) << ""
                                    << "Central database: not configured" << "中央数据库：未配置";
}

void TestOutboxSender::stateTexts()
{
    QFETCH(int, phase);
    QFETCH(qint64, queued);
    QFETCH(QString, error);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    CentralState state;
    state.phase = CentralState::Phase(phase);
    state.queued = queued;
    state.error = error;
    // The time is set in local time, so the shown hour does not depend on the machine's time zone.
    if (state.phase == CentralState::Offline)
        state.offline_since = QDateTime(QDate(2026, 12, 17), QTime(18, 2, 40), Qt::LocalTime);
    // false asks for the English text and true for the Chinese text.
    QCOMPARE(central_state_text(state, false), english);
    QCOMPARE(central_state_text(state, true), chinese);
}

QTEST_GUILESS_MAIN(TestOutboxSender)
#include "tst_outbox_sender.moc"
