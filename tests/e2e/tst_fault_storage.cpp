// Faults of the database file, end to end on both links with the virtual instrument: the file
// locked by another process while a live value or an import is stored, the disk full while
// storing, a read-only file, and the process killed in the middle of an import's store or right
// after a live value is shown. For each: what the operator is told, that the window carries on
// once the fault is gone, and that no stored value is lost or half stored.
//
// The test binary plays the other processes itself (see main): one that holds the file's lock,
// and one that runs the window and is killed while it stores an import or once it shows a value.
#include "data_table.h"
#include "instrument_page.h"

#include "core/record_import.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// The test binary runs itself as another process with one of these first arguments.
const char* const ROLE_HOLD_LOCK = "--orvalis-role=hold-lock";
const char* const ROLE_IMPORT = "--orvalis-role=import";
const char* const ROLE_MEASURE = "--orvalis-role=measure";
// The importing process keeps its databases here.
const char* const APP_DIR_VARIABLE = "ORVALIS_TEST_APP_DIR";
// Enough records that the store goes on well after it has begun writing into the file.
constexpr int KILLED_IMPORT_RECORDS = 12000;
// The write-ahead log holds this much once the records' store writes into it: far more than
// the commit of the import's named set before, far less than the whole store.
constexpr qint64 STORE_BEGUN_LOG_SIZE = 128 * 1024;

const QString DATA_NOT_STORED = QStringLiteral("插入数据失败！");
const QString INSERT_GROUP_FAILED = QStringLiteral("插入组失败！");
const QString OPEN_FAILED = QStringLiteral("打开数据库失败！");
const QString OVERWRITE_GROUPS = QStringLiteral("已存在相同的组，是否覆盖?");

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The window's own connection to the instrument's database (the only one of the program's
// open): page limits and cache sizes hold per connection.
QSqlDatabase window_connection()
{
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith(QLatin1String("orvalis-records-")))
            return QSqlDatabase::database(name, false);
    return {};
}

bool exec(QSqlDatabase db, const QString& sql, QString* error = nullptr)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = query.lastError().databaseText();
    return false;
}

// Stands in for a full disk: the file may not grow by another page, and the last page of
// `table` is filled with the smallest rows until not one more fits. Gives the database's
// text for the last row refused.
QString fill_up(QSqlDatabase db, const QString& table, const QStringList& columns)
{
    QSqlQuery count(QStringLiteral("PRAGMA page_count"), db);
    if (!count.next())
        return QStringLiteral("no page count");
    exec(db, QStringLiteral("PRAGMA max_page_count = %1").arg(count.value(0).toLongLong() + 2));
    QStringList empty;
    for (qsizetype i = 0; i < columns.size(); ++i)
        empty << QStringLiteral("''");
    QString refused;
    for (int n = 4096; n > 0;) {
        const QString sql = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                           "INSERT INTO %2 (%3) SELECT %4 FROM n")
                                .arg(n)
                                .arg(table, columns.join(QStringLiteral(", ")), empty.join(QStringLiteral(", ")));
        if (!exec(db, sql, &refused))
            n /= 2;
    }
    return refused;
}

void lift_page_limit(QSqlDatabase db)
{
    exec(db, QStringLiteral("PRAGMA max_page_count = 1073741823"));
}

// The rows a test put in to fill the file have no name; the operator's rows always have one.
QList<QStringList> named_only(const QList<QStringList>& rows)
{
    QList<QStringList> out;
    for (const QStringList& row : rows)
        if (!row[0].isEmpty())
            out << row;
    return out;
}

// The names of the stored named sets, those without a name left out.
QStringList named_sets(const InstrumentPage& page)
{
    QStringList names = page.stored_names();
    names.removeAll(QString());
    return names;
}

// Another program that holds the file's write lock (BEGIN EXCLUSIVE) until released.
class LockHolder {
public:
    ~LockHolder()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }
    // Blocks (running no events) until the other process holds the lock.
    bool take(const QString& path)
    {
        process_.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ROLE_HOLD_LOCK), path});
        QDeadlineTimer deadline(30000);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        }
        return process_.readLine().trimmed() == "locked";
    }
    // The other program ends its transaction and goes.
    bool release()
    {
        process_.closeWriteChannel();
        return process_.waitForFinished(30000) && process_.exitCode() == 0;
    }

private:
    QProcess process_;
};

int hold_lock(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    int status = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(QString::fromLocal8Bit(argv[2]));
        // The window may be reading the file at that moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        QString error;
        if (!db.open() || !exec(db, QStringLiteral("BEGIN EXCLUSIVE"), &error)) {
            say("refused " + error.toUtf8());
            return 1;
        }
        say("locked");
        // Held until the test closes this process's input.
        while (std::getchar() != EOF) {
        }
        status = exec(db, QStringLiteral("ROLLBACK")) ? 0 : 1;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    return status;
}

// The window in a process of its own, on the link named by the second argument, its
// databases where the test keeps them, the instrument holding `records`: connected, it does
// `act` and is killed by the test meanwhile.
int run_program(int argc, char** argv, const QList<QPair<QString, int>>& records,
                const std::function<void(InstrumentPage&)>& act)
{
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const Attach attach = argc >= 3 && QByteArray(argv[2]) == "serial" ? Attach::Serial : Attach::Usb;
    InstrumentPage page(attach, Workflow::Coating);
    set_app_dir_override(qEnvironmentVariable(APP_DIR_VARIABLE));
    if (!records.isEmpty())
        page.hold(records);
    if (!page.open()) {
        say("not connected");
        return 1;
    }
    act(page);
    say("still running"); // too late: the test kills it before
    return 0;
}

// The program reading the instrument's records, killed by the test while it stores them.
int import_until_killed(int argc, char** argv)
{
    return run_program(argc, argv, {{"G1", KILLED_IMPORT_RECORDS}}, [](InstrumentPage& page) {
        // A small page cache: the store writes into the file long before it commits, as the
        // store of a large import does.
        exec(window_connection(), QStringLiteral("PRAGMA cache_size = 16"));
        say("connected");
        page.press();
        page.settle(120000);
    });
}

// The program taking one live value, killed by the test as soon as the value is shown.
int measure_until_killed(int argc, char** argv)
{
    return run_program(argc, argv, {}, [](InstrumentPage& page) {
        QTableWidget& table = data_table(*page.w);
        const int before = table.rowCount();
        page.f.instrument->push_bytes(live_value(page.workflow, 0, QStringLiteral("A")).frame);
        say(QTest::qWaitFor([&] { return table.rowCount() == before + 1; }, IMPORT_MS) ? "shown" : "not shown");
        QTest::qWait(120000);
    });
}

// Starts the test binary as the program in `role` on `attach`, its databases in `app_dir`;
// killed when the guard goes.
void start_program(QProcess& child, const char* role, Attach attach, const QString& app_dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(APP_DIR_VARIABLE), app_dir);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(role), QString::fromLatin1(attach == Attach::Usb ? "usb" : "serial")});
}

void stop_program(QProcess& child)
{
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(30000);
    }
}

// The file after the program was killed: opened as the next start opens it, is it whole?
bool whole(const QString& path)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("after-kill"));
        db.setDatabaseName(path);
        QSqlQuery check(db);
        ok = db.open() && check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next() &&
            check.value(0).toString() == QLatin1String("ok") && !check.next();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("after-kill"));
    return ok;
}

} // namespace

Q_DECLARE_METATYPE(orvalis::test::Attach)

class TestFaultStorage : public QObject {
    Q_OBJECT
public:
    enum class Store { LiveValue, NamedSets, Records };

private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }
    void databaseLockedByAnotherProcess_data();
    void databaseLockedByAnotherProcess();
    void diskFullWhileStoring_data();
    void diskFullWhileStoring();
    void readOnlyDatabaseFile_data();
    void readOnlyDatabaseFile();
    void killedInTheMiddleOfAnImportsStore_data();
    void killedInTheMiddleOfAnImportsStore();
    void killedRightAfterAValueIsShown_data();
    void killedRightAfterAValueIsShown();

private:
    void add_links();
    void add_rows(bool named_sets);
    void check_recovery(InstrumentPage& page, Store store, const QList<QStringList>& before, const QString& text);
};

Q_DECLARE_METATYPE(TestFaultStorage::Store)

void TestFaultStorage::add_links()
{
    QTest::addColumn<Attach>("attach");
    QTest::newRow("USB") << Attach::Usb;
    QTest::newRow("serial") << Attach::Serial;
}

void TestFaultStorage::add_rows(bool named_sets)
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<Store>("store");
    QTest::addColumn<QString>("text");
    for (const Attach attach : {Attach::Usb, Attach::Serial}) {
        const char* link = link_name(attach);
        QTest::addRow("%s, a live value", link) << attach << Store::LiveValue << DATA_NOT_STORED;
        if (named_sets)
            QTest::addRow("%s, an import's named sets", link) << attach << Store::NamedSets << INSERT_GROUP_FAILED;
        QTest::addRow("%s, an import's records", link) << attach << Store::Records << DATA_NOT_STORED;
    }
}

// After the fault: the operator was told `text` once; nothing stored before is lost and
// nothing of the failed store is there (an import's named sets stay when its records failed);
// the import read again and a later value are stored once each.
void TestFaultStorage::check_recovery(InstrumentPage& page, Store store, const QList<QStringList>& before,
                                      const QString& text)
{
    QVERIFY(page.settle());
    QCOMPARE(page.message_texts(), QStringList{text});
    QCOMPARE(named_only(page.values()), before);
    QCOMPARE(named_sets(page), store == Store::Records ? (QStringList{"A", "G1", "G2"}) : QStringList{"A"});
    QCOMPARE(page.stored_count(QStringLiteral("A")), QStringLiteral("2"));
    QVERIFY(page.w->is_connected());

    QList<QStringList> expected = before;
    QString current = QStringLiteral("A");
    if (store != Store::LiveValue) {
        if (store == Store::Records)
            page.f.answerer.queue(QMessageBox::Yes);
        page.press();
        QVERIFY(page.settle());
        QCOMPARE(named_sets(page), (QStringList{"A", "G1", "G2"}));
        const QList<QStringList> values = named_only(page.values());
        QCOMPARE(values.size(), 2 + 2 * 20);
        QCOMPARE(values.first(2), before);
        QCOMPARE(measured_of(values, "G1").size(), 20);
        QCOMPARE(measured_of(values, "G2").size(), 20);
        expected = values;
        current = QStringLiteral("G2");
    }
    const QStringList later = page.measure(5, current);
    QCOMPARE(named_only(page.values()), expected << later);
    QCOMPARE(page.stored_count(current), store == Store::LiveValue ? QStringLiteral("3") : QStringLiteral("21"));
    QStringList told{text};
    if (store == Store::Records)
        told << OVERWRITE_GROUPS;
    if (store != Store::LiveValue)
        told << import_summary(Workflow::Coating, 2, 40).chinese;
    QCOMPARE(page.message_texts(), told);
}

void TestFaultStorage::databaseLockedByAnotherProcess_data()
{
    // The named sets are stored as the records are (one transaction): the disk-full case below
    // has them, and each row here waits out the full 5 s.
    add_rows(false);
}

// The store waits for the lock as long as it may (5 s), then fails and says so; the other
// program lets go while the message is open.
void TestFaultStorage::databaseLockedByAnotherProcess()
{
    QFETCH(Attach, attach);
    QFETCH(Store, store);
    QFETCH(QString, text);
    InstrumentPage page(attach, Workflow::Coating, {{QStringLiteral("A"), seed_values(2, "1")}});
    page.hold({{"G1", 20}, {"G2", 20}});
    QVERIFY(page.open());
    const QList<QStringList> before = page.values();

    LockHolder holder;
    bool released = false;
    page.f.answerer.set_seen_hook([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box->text() == text && !released)
            released = holder.release();
    });
    ImportDialogs dialogs;
    bool locked = false;
    if (store == Store::Records) {
        // Taken as phase two's dialog opens: the records arrive after, and find the file locked.
        dialogs.on_show = [&] {
            if (dialogs.shown == 2)
                locked = holder.take(page.db());
        };
    } else {
        locked = holder.take(page.db());
        QVERIFY(locked);
    }
    if (store == Store::LiveValue)
        page.f.instrument->push_bytes(live_value(page.workflow, 0, QStringLiteral("A")).frame);
    else
        page.press();
    QVERIFY(QTest::qWaitFor([&] { return page.message_texts().contains(text); }, IMPORT_MS));
    QVERIFY(locked);
    QVERIFY(released);
    check_recovery(page, store, before, text);
}

void TestFaultStorage::diskFullWhileStoring_data()
{
    add_rows(true);
}

void TestFaultStorage::diskFullWhileStoring()
{
    QFETCH(Attach, attach);
    QFETCH(Store, store);
    QFETCH(QString, text);
    InstrumentPage page(attach, Workflow::Coating, {{QStringLiteral("A"), seed_values(2, "1")}});
    page.hold({{"G1", 20}, {"G2", 20}});
    QVERIFY(page.open());
    const QList<QStringList> before = page.values();

    QSqlDatabase db = window_connection();
    QVERIFY(db.isOpen());
    const QString full = store == Store::NamedSets
        ? fill_up(db, QStringLiteral("Groups"), {"groupid", "groupname", "datacount"})
        : fill_up(db, QStringLiteral("Datas"), {"dataid", "groupname", "measuredvalue", "substrate"});
    QCOMPARE(full, QStringLiteral("database or disk is full"));
    page.f.answerer.set_seen_hook([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box->text() == text)
            lift_page_limit(db);
    });
    if (store == Store::LiveValue)
        page.f.instrument->push_bytes(live_value(page.workflow, 0, QStringLiteral("A")).frame);
    else
        page.press();
    QVERIFY(QTest::qWaitFor([&] { return page.message_texts().contains(text); }, IMPORT_MS));
    check_recovery(page, store, before, text);
}

void TestFaultStorage::readOnlyDatabaseFile_data()
{
    add_links();
}

// The file is refused untouched: told on the third attempt (with the file and the cause), the
// LED stays dark. Writable again, the next attempt connects and values are stored.
void TestFaultStorage::readOnlyDatabaseFile()
{
    QFETCH(Attach, attach);
    InstrumentPage page(attach, Workflow::Coating, {{QStringLiteral("A"), seed_values(2, "1")}});
    const QString path = page.db();
    const QByteArray before = contents(path);
    const QList<QStringList> rows_before = page.values();
    const auto make_writable = [&] {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    const auto restore = qScopeGuard(make_writable);
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Rights that write any file (root) still stop at an immutable one, where it can be set.
    if (QFile(path).open(QIODevice::ReadWrite))
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
    if (QFile(path).open(QIODevice::ReadWrite))
        QSKIP("no way to make a file read-only for these rights");

    page.w = &page.f.open_window();
    QVERIFY(QTest::qWaitFor([&] { return page.message_texts().contains(OPEN_FAILED); }, 4 * 1200 + CONNECT_MS));
    QVERIFY(page.settle());
    QVERIFY(!page.w->is_connected());
    QCOMPARE(page.message_texts(), QStringList{OPEN_FAILED});
    QCOMPARE(page.f.answerer.seen().first().detail,
             QDir::toNativeSeparators(path) + QStringLiteral("\nattempt to write a readonly database"));
    QCOMPARE(contents(path), before);

    make_writable();
    QVERIFY(page.connected(2 * 1200 + CONNECT_MS));
    QCOMPARE(page.table_names(), QStringList{"A"});
    QCOMPARE(data_table(*page.w).rowCount(), 2);
    const QStringList later = page.measure(0, QStringLiteral("A"));
    QCOMPARE(page.values(), rows_before + QList<QStringList>{later});
    QCOMPARE(page.stored_count(QStringLiteral("A")), QStringLiteral("3"));
    QCOMPARE(page.message_texts(), QStringList{OPEN_FAILED});
}

void TestFaultStorage::killedInTheMiddleOfAnImportsStore_data()
{
    add_links();
}

// Another process runs the window and reads the instrument's records; it is killed once the
// store of the records has begun writing into the file (its write-ahead log has grown well
// past the named set committed before). The file is whole afterwards: it holds that named set
// and no record of the batch; the program started again opens it and stores values.
void TestFaultStorage::killedInTheMiddleOfAnImportsStore()
{
    QFETCH(Attach, attach);
    InstrumentPage page(attach, Workflow::Coating, {{QStringLiteral("A"), seed_values(2, "1")}});
    const QString path = page.db();
    const QString log = path + QStringLiteral("-wal");
    const QList<QStringList> before = page.values();

    QProcess child;
    start_program(child, ROLE_IMPORT, attach, page.f.app_dir.path());
    const auto stop = qScopeGuard([&] { stop_program(child); });
    QVERIFY(child.waitForStarted(30000));
    QDeadlineTimer deadline(120000);
    while (QFileInfo(log).size() < STORE_BEGUN_LOG_SIZE) {
        // Waiting a millisecond at a time also notices the child's end.
        if (child.waitForFinished(1) || deadline.hasExpired())
            QFAIL(qPrintable(QStringLiteral("not killed while storing: ") + child.readAllStandardOutput()));
    }
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(!child.readAllStandardOutput().contains("still running"));
    // Left behind: the next opening takes in what it holds committed and drops the rest.
    QVERIFY(QFile::exists(log));

    QVERIFY(whole(path));
    QCOMPARE(page.values(), before);
    // Phase one's named set was committed before the records were read.
    QCOMPARE(page.stored_names(), (QStringList{"A", "G1"}));

    QVERIFY(page.open());
    QCOMPARE(page.table_names(), (QStringList{"A", "G1"}));
    const QStringList later = page.measure(0, QStringLiteral("G1"));
    QCOMPARE(page.values(), before + QList<QStringList>{later});
    QVERIFY(page.message_texts().isEmpty());
}

void TestFaultStorage::killedRightAfterAValueIsShown_data()
{
    add_links();
}

// A value the window has shown is stored for good: the program killed at once (no chance to
// close the file) leaves the file with the value and its group's count raised.
void TestFaultStorage::killedRightAfterAValueIsShown()
{
    QFETCH(Attach, attach);
    InstrumentPage page(attach, Workflow::Coating, {{QStringLiteral("A"), seed_values(2, "1")}});
    const QList<QStringList> before = page.values();

    QProcess child;
    start_program(child, ROLE_MEASURE, attach, page.f.app_dir.path());
    const auto stop = qScopeGuard([&] { stop_program(child); });
    QVERIFY(child.waitForStarted(30000));
    QDeadlineTimer deadline(60000);
    while (!child.canReadLine()) {
        if (deadline.hasExpired() || !child.waitForReadyRead(int(deadline.remainingTime())))
            QFAIL("the program did not show the value");
    }
    const QByteArray line = child.readLine().trimmed();
    QCOMPARE(line, QByteArray("shown"));
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QVERIFY(whole(page.db()));
    QCOMPARE(page.values(), before + QList<QStringList>{live_value(page.workflow, 0, QStringLiteral("A")).row});
    QCOMPARE(page.stored_count(QStringLiteral("A")), QStringLiteral("3"));

    QVERIFY(page.open());
    QCOMPARE(data_table(*page.w).rowCount(), 3);
    QCOMPARE(page.table_names(), QStringList{"A"});
    QVERIFY(page.message_texts().isEmpty());
}

int main(int argc, char** argv)
{
    if (argc >= 2) {
        const QByteArray role = argv[1];
        if (role == ROLE_HOLD_LOCK)
            return hold_lock(argc, argv);
        if (role == ROLE_IMPORT)
            return import_until_killed(argc, argv);
        if (role == ROLE_MEASURE)
            return measure_until_killed(argc, argv);
    }
    QApplication app(argc, argv);
    TestFaultStorage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fault_storage.moc"
