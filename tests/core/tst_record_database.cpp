/*
 * Tests for RecordDatabase, which keeps each instrument serial's named sets (Groups for the
 * coating workflow, Samples for hardness) and their data rows in an SQLite file DB/<serial>.db.
 * init gives every test row a fresh temporary application directory, and cleanup drops it. Most
 * cases are data-driven over both workflows: an Ops table of member-function pointers lets one
 * test body call either workflow's operations. RawConnection opens a second SQLite connection to
 * read what was stored, to plant failing triggers, or to hold the write lock as another process
 * would. make_file builds foreign and compatible files to check that opening refuses or accepts
 * them.
 */
#include "core/record_database.h"

#include "temp_app_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <future>
#include <memory>
#include <thread>

using namespace orvalis;

namespace {

// A second, independent connection to a database file, to look at what was stored and
// to play another process holding its lock.
class RawConnection {
public:
    // The connection name is built from the object's address, so two RawConnections alive at once
    // never clash in Qt's registry of named connections.
    explicit RawConnection(const QString& path)
        : name_(QStringLiteral("raw-%1").arg(quintptr(this)))
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        // A busy timeout of 0 makes this connection fail at once on a lock instead of waiting, so
        // it never stalls a test that holds or meets a lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.open();
    }
    ~RawConnection()
    {
        // The handle fetched here without reopening is a temporary that is gone by the next line,
        // so removeDatabase finds no live copy of the connection.
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // Runs one statement; returns its rows as texts, or throws with the database's message.
    QList<QStringList> exec(const QString& sql) const
    {
        // The query is bound to this object's own connection, not to Qt's default one.
        QSqlQuery query(QSqlDatabase::database(name_, false));
        if (!query.exec(sql))
            throw DatabaseError(query.lastError().databaseText(), query.lastError().driverText());
        QList<QStringList> rows;
        while (query.next()) {
            QStringList row;
            // Every column is turned into text, so results compare the same whatever type SQLite
            // holds; a NULL becomes an empty string.
            for (int i = 0; i < query.record().count(); ++i)
                row << query.value(i).toString();
            rows << row;
        }
        return rows;
    }
    // Returns the first column of the first row, or a null QString when the statement gives no
    // rows; a count(*) query always gives exactly one row.
    QString one(const QString& sql) const
    {
        const auto rows = exec(sql);
        return rows.isEmpty() ? QString() : rows.first().value(0);
    }

private:
    QString name_;
};

// The count defaults to "0", the text a named set holds when its count was never set.
NamedSetRow group(const QString& id, const QString& name, const QString& count = QStringLiteral("0"))
{
    return {id, name, count};
}

// The key of the first stored named set with the identifier.
RowKey key_of(const QList<NamedSetRow>& rows, const QString& id)
{
    for (const NamedSetRow& row : rows) {
        if (row.id == id)
            return row.key;
    }
    // When no row matches, key 0 is passed on to the operation under test.
    return 0;
}

// The fourth field is the workflow's extra column: substrate for coating, scale for hardness.
DataRow data(const QString& id, const QString& name, const QString& value, const QString& extra)
{
    return {id, name, value, extra};
}

// A pragma's value on the connection a RecordDatabase opened (the one open here): the
// durability of a commit is a setting of that connection, not of the file.
QString own_pragma(const QString& pragma)
{
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (!name.startsWith(QLatin1String("orvalis-records-")))
            continue;
        QSqlQuery query(QSqlDatabase::database(name, false));
        if (query.exec(QStringLiteral("PRAGMA ") + pragma) && query.next())
            return query.value(0).toString();
    }
    // This text makes a failed comparison show that no RecordDatabase connection was open.
    return QStringLiteral("<no connection>");
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, which the caller's non-empty check turns
    // into a failure.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A database file as something else made it, holding one value where it has a Datas table.
void make_file(const QString& kind, const QString& path)
{
    // "none" leaves no file at all, the case of a serial seen for the first time.
    if (kind == QLatin1String("none"))
        return;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // A zero-byte file, which SQLite opens as a database with no tables.
    if (kind == QLatin1String("empty")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        return;
    }
    // These statements repeat the exact schemas RecordDatabase creates, as
    // createsFolderAndExactTables checks them.
    const QString groups = QStringLiteral(
        "CREATE TABLE Groups (id INTEGER PRIMARY KEY AUTOINCREMENT, groupid TEXT, groupname TEXT, datacount TEXT)");
    const QString datas1 = QStringLiteral("CREATE TABLE Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, "
                                          "groupname TEXT, measuredvalue TEXT, substrate TEXT)");
    const QString samples = QStringLiteral(
        "CREATE TABLE Samples (id INTEGER PRIMARY KEY AUTOINCREMENT, sampleid TEXT, samplename TEXT, datacount TEXT)");
    const QString datas2 = QStringLiteral("CREATE TABLE Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, "
                                          "samplename TEXT, measuredvalue TEXT, scale TEXT)");
    const QString value1 = QStringLiteral("INSERT INTO Datas (dataid, groupname, measuredvalue, substrate) "
                                          "VALUES ('d', 'G', '1234', '1')");
    const QString value2 = QStringLiteral("INSERT INTO Datas (dataid, samplename, measuredvalue, scale) "
                                          "VALUES ('d', 'S', '45.0', '3')");
    QStringList statements;
    if (kind == QLatin1String("coating"))
        statements = {groups, datas1, value1};
    else if (kind == QLatin1String("hardness"))
        statements = {samples, datas2, value2};
    else if (kind == QLatin1String("coating with samples"))
        statements = {groups, datas1, value1, samples};
    else if (kind == QLatin1String("customers"))
        statements = {QStringLiteral("CREATE TABLE Customers (name TEXT, city TEXT)"),
                      QStringLiteral("INSERT INTO Customers VALUES ('Ada', 'London')")};
    else if (kind == QLatin1String("groups without datacount"))
        statements = {QStringLiteral("CREATE TABLE Groups (id INTEGER PRIMARY KEY AUTOINCREMENT, groupid TEXT, "
                                     "groupname TEXT)"),
                      datas1, value1};
    else if (kind == QLatin1String("datas with a note"))
        statements = {samples, QString(datas2).replace(QStringLiteral("scale TEXT)"), QStringLiteral("scale TEXT, note TEXT)")),
                      value2};
    else if (kind == QLatin1String("hardness in capitals"))
        statements = {QString(samples).replace(QStringLiteral("samplename"), QStringLiteral("SampleName")),
                      QString(datas2).replace(QStringLiteral("measuredvalue"), QStringLiteral("MeasuredValue"))};
    // An unknown kind leaves the list empty and fails the test, naming the kind.
    QVERIFY2(!statements.isEmpty(), qPrintable(kind));
    // The connection is opened only after the folder exists; a failing statement throws
    // DatabaseError out of the helper.
    RawConnection raw(path);
    for (const QString& sql : statements)
        raw.exec(sql);
}

// The operations of one workflow, so that the behaviour both share is tested once for each.
struct Ops {
    Workflow workflow;
    QList<NamedSetRow> (RecordDatabase::*named_sets)();
    QList<DataRow> (RecordDatabase::*data)(const QString&);
    RowKey (RecordDatabase::*insert_named)(const NamedSetRow&);
    QList<RowKey> (RecordDatabase::*insert_named_many)(const QList<NamedSetRow>&);
    RowKey (RecordDatabase::*insert_data)(const DataRow&);
    QList<RowKey> (RecordDatabase::*insert_data_many)(const QList<DataRow>&);
    void (RecordDatabase::*rename)(RowKey, const QString&, const QString&);
    void (RecordDatabase::*set_count)(RowKey, qint64);
    void (RecordDatabase::*remove)(RowKey, const QString&);
    void (RecordDatabase::*clear)(const QString&);
    QString named_table;
};

// The coating workflow: Groups, data_mode1 and the group and data1 operations.
const Ops COATING{Workflow::Coating, &RecordDatabase::groups, &RecordDatabase::data_mode1, &RecordDatabase::insert_group,
                  &RecordDatabase::insert_groups, &RecordDatabase::insert_data1, &RecordDatabase::insert_data1_many,
                  &RecordDatabase::rename_group, &RecordDatabase::set_group_count, &RecordDatabase::delete_group,
                  &RecordDatabase::clear_group_data, QStringLiteral("Groups")};
// The hardness workflow: Samples, data_mode2 and the sample and data2 operations.
const Ops HARDNESS{Workflow::Hardness, &RecordDatabase::samples, &RecordDatabase::data_mode2, &RecordDatabase::insert_sample,
                   &RecordDatabase::insert_samples, &RecordDatabase::insert_data2, &RecordDatabase::insert_data2_many,
                   &RecordDatabase::rename_sample, &RecordDatabase::set_sample_count, &RecordDatabase::delete_sample,
                   &RecordDatabase::clear_sample_data, QStringLiteral("Samples")};

} // namespace

// Registers const Ops* as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(const Ops*)

class TestRecordDatabase : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void createsFolderAndExactTables_data();
    void createsFolderAndExactTables();
    void reopenFindsEarlierRows_data();
    void reopenFindsEarlierRows();
    void readsOnlyTheNamedRowsInOrder_data();
    void readsOnlyTheNamedRowsInOrder();
    void storesEverythingAsText_data();
    void storesEverythingAsText();
    void renameMovesEveryValueOfTheOldName_data();
    void renameMovesEveryValueOfTheOldName();
    void deleteRemovesValuesOfEveryNamedSetOfThatName_data();
    void deleteRemovesValuesOfEveryNamedSetOfThatName();
    void deleteActsOnTheChosenRowOnly_data();
    void deleteActsOnTheChosenRowOnly();
    void clearKeepsTheStoredCount_data();
    void clearKeepsTheStoredCount();
    void batchesKeepOrderAndEmptyBatchSucceeds_data();
    void batchesKeepOrderAndEmptyBatchSucceeds();
    void failingBatchStoresNothing_data();
    void failingBatchStoresNothing();
    void failingTransactionIsRolledBackWhole_data();
    void failingTransactionIsRolledBackWhole();
    void filesNotOursAreRefusedUntouched_data();
    void filesNotOursAreRefusedUntouched();
    void filesOfOursAreAccepted_data();
    void filesOfOursAreAccepted();
    void readOnlyFileIsRefusedUntouched_data();
    void readOnlyFileIsRefusedUntouched();
    void lockReleasedDuringTheWait();
    void lockHeldBeyondTheWaitFails();
    void notADatabaseFailsOnOpening();
    void folderThatCannotBeCreatedFailsOnOpening();
    void serialNumberMustBeDecimal_data();
    void serialNumberMustBeDecimal();
    void connectionsAreOwnAndRemovedOnClose();

private:
    // Recreated in init before each test row and dropped in cleanup, so no row sees another's
    // files.
    std::unique_ptr<test::TempAppDir> dir_;
    // The path RecordDatabase::path() is expected to return for the serial, inside the temporary
    // directory.
    QString file(const QString& serial) const { return dir_->file(QStringLiteral("DB/%1.db").arg(serial)); }
};

void TestRecordDatabase::init()
{
    dir_ = std::make_unique<test::TempAppDir>();
    // A directory that could not be made fails the row before any database is opened.
    QVERIFY(dir_->isValid());
}

void TestRecordDatabase::cleanup()
{
    dir_.reset();
}

static void add_workflow_columns()
{
    QTest::addColumn<const Ops*>("ops");
}

// Gives a test one "coating" and one "hardness" row, each carrying a pointer to its Ops.
static void add_workflow_rows()
{
    add_workflow_columns();
    QTest::newRow("coating") << &COATING;
    QTest::newRow("hardness") << &HARDNESS;
}

void TestRecordDatabase::createsFolderAndExactTables_data()
{
    // The workflow is an int, so numbers with no enumerator, such as 0 and 7, can be fed to the
    // constructor.
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QStringList>("tables");
    // Each entry is "name|sql", in the form the test builds by joining a sqlite_master row with
    // '|'.
    const QString groups = QStringLiteral(
        "Groups|CREATE TABLE Groups (id INTEGER PRIMARY KEY AUTOINCREMENT, groupid TEXT, groupname TEXT, "
        "datacount TEXT)");
    const QString datas1 = QStringLiteral(
        "Datas|CREATE TABLE Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, groupname TEXT, "
        "measuredvalue TEXT, substrate TEXT)");
    const QString samples = QStringLiteral(
        "Samples|CREATE TABLE Samples (id INTEGER PRIMARY KEY AUTOINCREMENT, sampleid TEXT, samplename TEXT, "
        "datacount TEXT)");
    const QString datas2 = QStringLiteral(
        "Datas|CREATE TABLE Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, samplename TEXT, "
        "measuredvalue TEXT, scale TEXT)");
    QTest::newRow("coating") << 1 << QStringList{groups, datas1};
    QTest::newRow("hardness") << 2 << QStringList{samples, datas2};
    // Any number other than 1 is expected to give the hardness tables, as 0 and 7 show.
    QTest::newRow("no instrument counts as hardness") << 0 << QStringList{samples, datas2};
    QTest::newRow("unknown number counts as hardness") << 7 << QStringList{samples, datas2};
}

void TestRecordDatabase::createsFolderAndExactTables()
{
    QFETCH(int, workflow);
    QFETCH(QStringList, tables);
    // The DB folder must not exist beforehand, so the constructor is shown to create it.
    QVERIFY(!QDir(dir_->file(QStringLiteral("DB"))).exists());
    {
        // Scoped so the database is closed before the raw connection inspects the file.
        RecordDatabase db(QStringLiteral("12345678"), static_cast<Workflow>(workflow));
        QCOMPARE(db.path(), file(QStringLiteral("12345678")));
    }
    QVERIFY(QFile::exists(file(QStringLiteral("12345678"))));
    RawConnection raw(file(QStringLiteral("12345678")));
    QStringList found;
    // sqlite_sequence is left out because SQLite adds it for any AUTOINCREMENT table; ordering by
    // rowid gives creation order, so the named-set table comes before Datas.
    for (const QStringList& row : raw.exec(QStringLiteral(
             "SELECT name, sql FROM sqlite_master WHERE name <> 'sqlite_sequence' ORDER BY rowid")))
        found << row.join(QLatin1Char('|'));
    QCOMPARE(found, tables);
    // The schema must have no index at all.
    QCOMPARE(raw.one(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index'")), QStringLiteral("0"));
}

void TestRecordDatabase::reopenFindsEarlierRows_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::reopenFindsEarlierRows()
{
    QFETCH(const Ops*, ops);
    {
        // The first scope writes a named set, a value and a count, then closes the file.
        RecordDatabase db(QStringLiteral("42"), ops->workflow);
        (db.*ops->insert_named)(group(QStringLiteral("Group1240611101010"), QStringLiteral("A")));
        (db.*ops->insert_data)(data(QStringLiteral("Data1240611101011"), QStringLiteral("A"), QStringLiteral("1234"),
                                    QStringLiteral("1")));
        (db.*ops->set_count)(key_of((db.*ops->named_sets)(), QStringLiteral("Group1240611101010")), 1);
    }
    {
        // Reopening the same serial must find every row, with the count read back as "1".
        RecordDatabase db(QStringLiteral("42"), ops->workflow);
        QCOMPARE((db.*ops->named_sets)(),
                 QList<NamedSetRow>{group(QStringLiteral("Group1240611101010"), QStringLiteral("A"), QStringLiteral("1"))});
        QCOMPARE((db.*ops->data)(QStringLiteral("A")),
                 QList<DataRow>{data(QStringLiteral("Data1240611101011"), QStringLiteral("A"), QStringLiteral("1234"),
                                     QStringLiteral("1"))});
    }
    // Serial 43 is a different file, so it holds nothing of serial 42's rows.
    RecordDatabase other(QStringLiteral("43"), ops->workflow);
    QVERIFY((other.*ops->named_sets)().isEmpty());
    QVERIFY((other.*ops->data)(QStringLiteral("A")).isEmpty());
}

void TestRecordDatabase::readsOnlyTheNamedRowsInOrder_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::readsOnlyTheNamedRowsInOrder()
{
    QFETCH(const Ops*, ops);
    RecordDatabase db(QStringLiteral("7"), ops->workflow);
    // Inserted in the order a3, b2, a1, spaced; reading "A" must give a3 then a1, which is
    // insertion order and not identifier order.
    const DataRow a3 = data(QStringLiteral("d3"), QStringLiteral("A"), QStringLiteral("-5"), QStringLiteral("2"));
    // A long decimal stays exactly this text, since values are stored as text and never as
    // numbers.
    const DataRow a1 = data(QStringLiteral("d1"), QStringLiteral("A"), QStringLiteral("45.29999923706055"),
                            QStringLiteral("3"));
    const DataRow b2 = data(QStringLiteral("d2"), QStringLiteral("B"), QStringLiteral("7"), QStringLiteral("1"));
    // The name "A " with a trailing space must not match "A": names are compared without trimming.
    const DataRow spaced = data(QStringLiteral("d4"), QStringLiteral("A "), QStringLiteral("8"), QStringLiteral("1"));
    for (const DataRow& row : {a3, b2, a1, spaced})
        (db.*ops->insert_data)(row);
    QCOMPARE((db.*ops->data)(QStringLiteral("A")), (QList<DataRow>{a3, a1}));
    QCOMPARE((db.*ops->data)(QStringLiteral("B")), QList<DataRow>{b2});
    // Lower-case "a" finds nothing, so the name comparison is case-sensitive.
    QVERIFY((db.*ops->data)(QStringLiteral("a")).isEmpty());
}

void TestRecordDatabase::storesEverythingAsText_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::storesEverythingAsText()
{
    QFETCH(const Ops*, ops);
    {
        // An empty name, a count above the 32-bit range and a negative count all go through
        // unchanged.
        RecordDatabase db(QStringLiteral("9"), ops->workflow);
        (db.*ops->insert_named)(group(QStringLiteral("g1"), QString()));
        (db.*ops->set_count)(key_of((db.*ops->named_sets)(), QStringLiteral("g1")), 4294967295LL);
        (db.*ops->insert_data)(data(QStringLiteral("d1"), QString(), QStringLiteral("-1234"), QStringLiteral("2")));
        // A null name is stored as empty text, so that an empty name finds its values.
        QCOMPARE((db.*ops->data)(QStringLiteral("")).size(), 1);
        // 4294967295 is one more than the largest 32-bit signed value doubled, and must come back
        // as the same digits.
        QCOMPARE((db.*ops->named_sets)().first().count, QStringLiteral("4294967295"));
        (db.*ops->set_count)(key_of((db.*ops->named_sets)(), QStringLiteral("g1")), -1);
        QCOMPARE((db.*ops->named_sets)().first().count, QStringLiteral("-1"));
    }
    RawConnection raw(file(QStringLiteral("9")));
    // The column prefix and extra column differ by workflow: groupid/groupname and substrate, or
    // sampleid/samplename and scale.
    const QString name_column = ops->workflow == Workflow::Coating ? QStringLiteral("group") : QStringLiteral("sample");
    const QString extra = ops->workflow == Workflow::Coating ? QStringLiteral("substrate") : QStringLiteral("scale");
    // typeof must be "text" for every column, including the count, which holds "-1" after the
    // second set_count.
    QCOMPARE(raw.exec(QStringLiteral("SELECT typeof(%1id), typeof(%1name), typeof(datacount), datacount FROM %2")
                          .arg(name_column, ops->named_table)),
             (QList<QStringList>{{"text", "text", "text", "-1"}}));
    QCOMPARE(raw.exec(QStringLiteral("SELECT typeof(dataid), typeof(%1name), typeof(measuredvalue), typeof(%2), "
                                     "measuredvalue FROM Datas")
                          .arg(name_column, extra)),
             (QList<QStringList>{{"text", "text", "text", "text", "-1234"}}));
}

void TestRecordDatabase::renameMovesEveryValueOfTheOldName_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::renameMovesEveryValueOfTheOldName()
{
    QFETCH(const Ops*, ops);
    // g1 and g2 share the name A; only g1's key is renamed, yet both of A's values, d1 and d3,
    // move to C in their order.
    RecordDatabase db(QStringLiteral("11"), ops->workflow);
    (db.*ops->insert_named_many)({group(QStringLiteral("g1"), QStringLiteral("A"), QStringLiteral("2")),
                                  group(QStringLiteral("g2"), QStringLiteral("A")),
                                  group(QStringLiteral("g3"), QStringLiteral("B"))});
    (db.*ops->insert_data_many)({data(QStringLiteral("d1"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1")),
                                 data(QStringLiteral("d2"), QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("1")),
                                 data(QStringLiteral("d3"), QStringLiteral("A"), QStringLiteral("3"), QStringLiteral("1"))});
    (db.*ops->rename)(key_of((db.*ops->named_sets)(), QStringLiteral("g1")), QStringLiteral("A"), QStringLiteral("C"));

    // Only the named-set row with the identifier is renamed; every value of the old name moves.
    QCOMPARE((db.*ops->named_sets)(), (QList<NamedSetRow>{group(QStringLiteral("g1"), QStringLiteral("C"), QStringLiteral("2")),
                                                          group(QStringLiteral("g2"), QStringLiteral("A")),
                                                          group(QStringLiteral("g3"), QStringLiteral("B"))}));
    QVERIFY((db.*ops->data)(QStringLiteral("A")).isEmpty());
    const auto moved = (db.*ops->data)(QStringLiteral("C"));
    QCOMPARE(moved.size(), 2);
    QCOMPARE(moved[0].id, QStringLiteral("d1"));
    QCOMPARE(moved[1].id, QStringLiteral("d3"));
    QCOMPARE((db.*ops->data)(QStringLiteral("B")).size(), 1);
}

void TestRecordDatabase::deleteRemovesValuesOfEveryNamedSetOfThatName_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::deleteRemovesValuesOfEveryNamedSetOfThatName()
{
    QFETCH(const Ops*, ops);
    // g1 and g2 both carry the name A; deleting g1 removes g1's row and every value named A, while
    // g2's row stays.
    RecordDatabase db(QStringLiteral("12"), ops->workflow);
    (db.*ops->insert_named_many)({group(QStringLiteral("g1"), QStringLiteral("A")),
                                  group(QStringLiteral("g2"), QStringLiteral("A")),
                                  group(QStringLiteral("g3"), QStringLiteral("B"))});
    (db.*ops->insert_data_many)({data(QStringLiteral("d1"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1")),
                                 data(QStringLiteral("d2"), QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("1"))});
    (db.*ops->remove)(key_of((db.*ops->named_sets)(), QStringLiteral("g1")), QStringLiteral("A"));
    QCOMPARE((db.*ops->named_sets)(), (QList<NamedSetRow>{group(QStringLiteral("g2"), QStringLiteral("A")),
                                                          group(QStringLiteral("g3"), QStringLiteral("B"))}));
    QVERIFY((db.*ops->data)(QStringLiteral("A")).isEmpty());
    QCOMPARE((db.*ops->data)(QStringLiteral("B")).size(), 1);
}

void TestRecordDatabase::deleteActsOnTheChosenRowOnly_data()
{
    add_workflow_rows();
}

// Identifiers carry the time in seconds, so two rows can share one: every change to a
// chosen row must reach that row and no other.
void TestRecordDatabase::deleteActsOnTheChosenRowOnly()
{
    // Keys, not identifiers, pick a row: first and second share the identifier "same".
    QFETCH(const Ops*, ops);
    RecordDatabase db(QStringLiteral("13"), ops->workflow);
    const DataRow first = data(QStringLiteral("same"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1"));
    const DataRow other = data(QStringLiteral("other"), QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1"));
    const DataRow second = data(QStringLiteral("same"), QStringLiteral("A"), QStringLiteral("3"), QStringLiteral("2"));
    const RowKey first_key = (db.*ops->insert_data)(first);
    (db.*ops->insert_data)(other);
    const RowKey second_key = (db.*ops->insert_data)(second);
    // Two inserts with one identifier must get different keys.
    QVERIFY(first_key != second_key);
    const QList<DataRow> stored = (db.*ops->data)(QStringLiteral("A"));
    // The keys returned by the inserts match those the read gives the first and last rows.
    QCOMPARE(stored.first().key, first_key);
    QCOMPARE(stored.last().key, second_key);

    // Deleting by key removes only the second "same" row, leaving first and other.
    db.delete_data(second_key);
    QCOMPARE((db.*ops->data)(QStringLiteral("A")), (QList<DataRow>{first, other}));
    db.delete_data(second_key); // already gone: nothing else goes with it
    QCOMPARE((db.*ops->data)(QStringLiteral("A")).size(), 2);

    // Two named sets with identifier Group1 get their own keys; the count, rename and delete that
    // follow must each reach only g2 or only g1.
    const RowKey g1 = (db.*ops->insert_named)(group(QStringLiteral("Group1"), QStringLiteral("A")));
    const RowKey g2 = (db.*ops->insert_named)(group(QStringLiteral("Group1"), QStringLiteral("B")));
    (db.*ops->set_count)(g2, 5);
    (db.*ops->rename)(g2, QStringLiteral("B"), QStringLiteral("C"));
    QCOMPARE((db.*ops->named_sets)(), (QList<NamedSetRow>{group(QStringLiteral("Group1"), QStringLiteral("A")),
                                                          group(QStringLiteral("Group1"), QStringLiteral("C"),
                                                                QStringLiteral("5"))}));
    (db.*ops->remove)(g1, QStringLiteral("A"));
    QCOMPARE((db.*ops->named_sets)(), QList<NamedSetRow>{group(QStringLiteral("Group1"), QStringLiteral("C"),
                                                               QStringLiteral("5"))});
}

void TestRecordDatabase::clearKeepsTheStoredCount_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::clearKeepsTheStoredCount()
{
    // The named set g1 is stored with count "2"; clearing A's values must leave that count as it
    // was and B's value in place.
    QFETCH(const Ops*, ops);
    RecordDatabase db(QStringLiteral("14"), ops->workflow);
    (db.*ops->insert_named)(group(QStringLiteral("g1"), QStringLiteral("A"), QStringLiteral("2")));
    (db.*ops->insert_data_many)({data(QStringLiteral("d1"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1")),
                                 data(QStringLiteral("d2"), QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1")),
                                 data(QStringLiteral("d3"), QStringLiteral("B"), QStringLiteral("3"), QStringLiteral("1"))});
    (db.*ops->clear)(QStringLiteral("A"));
    QVERIFY((db.*ops->data)(QStringLiteral("A")).isEmpty());
    QCOMPARE((db.*ops->data)(QStringLiteral("B")).size(), 1);
    QCOMPARE((db.*ops->named_sets)(), QList<NamedSetRow>{group(QStringLiteral("g1"), QStringLiteral("A"), QStringLiteral("2"))});
}

void TestRecordDatabase::batchesKeepOrderAndEmptyBatchSucceeds_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::batchesKeepOrderAndEmptyBatchSucceeds()
{
    QFETCH(const Ops*, ops);
    RecordDatabase db(QStringLiteral("15"), ops->workflow);
    // Empty batches return no keys and store nothing.
    QVERIFY((db.*ops->insert_named_many)({}).isEmpty());
    QVERIFY((db.*ops->insert_data_many)({}).isEmpty());
    QVERIFY((db.*ops->named_sets)().isEmpty());

    QList<NamedSetRow> named;
    QList<DataRow> values;
    // Identifiers run g49 down to g0 while names cycle N0 to N6, so a read ordered by identifier
    // or name would differ from insertion order.
    for (int i = 0; i < 50; ++i) {
        named << group(QStringLiteral("g%1").arg(49 - i), QStringLiteral("N%1").arg(i % 7));
        values << data(QStringLiteral("d%1").arg(i), QStringLiteral("A"), QString::number(1000 - i), QStringLiteral("1"));
    }
    const QList<RowKey> named_keys = (db.*ops->insert_named_many)(named);
    const QList<RowKey> value_keys = (db.*ops->insert_data_many)(values);
    // Batch reads come back in insertion order.
    QCOMPARE((db.*ops->named_sets)(), named);
    QCOMPARE((db.*ops->data)(QStringLiteral("A")), values);
    // Each key is the one the reads give that row.
    QList<RowKey> stored_named_keys, stored_value_keys;
    for (const NamedSetRow& row : (db.*ops->named_sets)())
        stored_named_keys << row.key;
    for (const DataRow& row : (db.*ops->data)(QStringLiteral("A")))
        stored_value_keys << row.key;
    QCOMPARE(named_keys, stored_named_keys);
    QCOMPARE(value_keys, stored_value_keys);
    // Committed: another connection sees every row while this one stays open.
    RawConnection raw(db.path());
    QCOMPARE(raw.one(QStringLiteral("SELECT count(*) FROM %1").arg(ops->named_table)), QStringLiteral("50"));
    QCOMPARE(raw.one(QStringLiteral("SELECT count(*) FROM Datas")), QStringLiteral("50"));
}

namespace {

// A trigger stands in for any statement that fails inside a transaction.
void refuse(const QString& path, const QString& table, const QString& event, const QString& when)
{
    RawConnection raw(path);
    // The trigger is named after its table and event, so a DELETE and an UPDATE refusal on Datas
    // can exist together; WHEN 1 refuses every row.
    raw.exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 WHEN %3 BEGIN SELECT RAISE(ABORT, "
                            "'refused by test'); END")
                 .arg(table, event, when));
}

} // namespace

void TestRecordDatabase::failingBatchStoresNothing_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::failingBatchStoresNothing()
{
    QFETCH(const Ops*, ops);
    RecordDatabase db(QStringLiteral("16"), ops->workflow);
    // The middle row's count 'bad' fails after g1 was already written, so an empty table
    // afterwards shows the whole batch was undone.
    refuse(db.path(), ops->named_table, QStringLiteral("INSERT"), QStringLiteral("NEW.datacount = 'bad'"));
    refuse(db.path(), QStringLiteral("Datas"), QStringLiteral("INSERT"), QStringLiteral("NEW.measuredvalue = 'bad'"));

    try {
        (db.*ops->insert_named_many)({group(QStringLiteral("g1"), QStringLiteral("A")),
                                      group(QStringLiteral("g2"), QStringLiteral("B"), QStringLiteral("bad")),
                                      group(QStringLiteral("g3"), QStringLiteral("C"))});
        QFAIL("the batch went through");
    } catch (const DatabaseError& e) {
        // The error's text is exactly the trigger's message.
        QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("refused by test"));
    }
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (db.*ops->insert_data_many)(
        {data(QStringLiteral("d1"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1")),
         data(QStringLiteral("d2"), QStringLiteral("A"), QStringLiteral("bad"), QStringLiteral("1"))}));
    // A single insert meeting the trigger throws and stores nothing as well.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (db.*ops->insert_data)(
        data(QStringLiteral("d3"), QStringLiteral("A"), QStringLiteral("bad"), QStringLiteral("1"))));
    QVERIFY((db.*ops->named_sets)().isEmpty());
    QVERIFY((db.*ops->data)(QStringLiteral("A")).isEmpty());

    // The connection is usable again after the rollback.
    (db.*ops->insert_named_many)({group(QStringLiteral("g1"), QStringLiteral("A"))});
    QCOMPARE((db.*ops->named_sets)().size(), 1);
}

void TestRecordDatabase::failingTransactionIsRolledBackWhole_data()
{
    add_workflow_rows();
}

void TestRecordDatabase::failingTransactionIsRolledBackWhole()
{
    QFETCH(const Ops*, ops);
    RecordDatabase db(QStringLiteral("17"), ops->workflow);
    (db.*ops->insert_named)(group(QStringLiteral("g1"), QStringLiteral("A"), QStringLiteral("1")));
    const DataRow value = data(QStringLiteral("d1"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("1"));
    (db.*ops->insert_data)(value);
    // The named-set statement runs first and succeeds; the one on the values fails.
    refuse(db.path(), QStringLiteral("Datas"), QStringLiteral("DELETE"), QStringLiteral("1"));
    refuse(db.path(), QStringLiteral("Datas"), QStringLiteral("UPDATE"), QStringLiteral("1"));

    // The named-set row is deleted first; the value deletion then fails, and the whole removal
    // must be undone.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (db.*ops->remove)(key_of((db.*ops->named_sets)(), QStringLiteral("g1")), QStringLiteral("A")));
    // The rename likewise fails on updating Datas, and the named set keeps the name A.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, (db.*ops->rename)(key_of((db.*ops->named_sets)(), QStringLiteral("g1")), QStringLiteral("A"),
                                                               QStringLiteral("B")));
    QCOMPARE((db.*ops->named_sets)(), QList<NamedSetRow>{group(QStringLiteral("g1"), QStringLiteral("A"), QStringLiteral("1"))});
    QCOMPARE((db.*ops->data)(QStringLiteral("A")), QList<DataRow>{value});

    // A caller's own transaction of single writes: all of them, or none when one fails.
    const DataRow second = data(QStringLiteral("d2"), QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("1"));
    // An exception from the lambda leaves in_transaction and undoes the insert made inside it.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.in_transaction([&] {
        (db.*ops->insert_data)(second);
        throw DatabaseError(QStringLiteral("a later write failed"));
    }));
    QCOMPARE((db.*ops->data)(QStringLiteral("A")), QList<DataRow>{value});
    // A lambda that returns normally commits its write.
    db.in_transaction([&] { (db.*ops->insert_data)(second); });
    QCOMPARE((db.*ops->data)(QStringLiteral("A")), QList<DataRow>({value, second}));
}

void TestRecordDatabase::filesNotOursAreRefusedUntouched_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QString>("made_as");
    QTest::addColumn<QString>("cause");
    // The cause is matched as a prefix of the error message.
    QTest::newRow("coating file, hardness instrument") << 2 << "coating" << "the file has no table Samples";
    QTest::newRow("hardness file, coating instrument") << 1 << "hardness" << "the file has no table Groups";
    QTest::newRow("another program's database") << 1 << "customers" << "the file has no table Groups";
    QTest::newRow("Groups without its count column")
        << 1 << "groups without datacount"
        << "the table Groups has the columns id, groupid, groupname where id, groupid, groupname, datacount "
           "were expected";
    QTest::newRow("Datas with a column more")
        << 2 << "datas with a note"
        << "the table Datas has the columns id, dataid, samplename, measuredvalue, scale, note where id, dataid, "
           "samplename, measuredvalue, scale were expected";
    // What an earlier version left after a hardness instrument met a coating file: the
    // hardness operations on it would all fail.
    QTest::newRow("coating file with an added Samples table, hardness instrument")
        << 2 << "coating with samples" << "the table Datas has the columns id, dataid, groupname";
}

// A file named <serial>.db that is not a database of this workflow is left byte for byte as
// it was: no table added, nothing written; the failure names the cause.
void TestRecordDatabase::filesNotOursAreRefusedUntouched()
{
    QFETCH(int, workflow);
    QFETCH(QString, made_as);
    QFETCH(QString, cause);
    // Serial 500 is used so the expected file name is 500.db.
    const QString path = file(QStringLiteral("500"));
    make_file(made_as, path);
    const QByteArray before = contents(path);
    // A non-empty file before opening makes the byte comparison below mean something.
    QVERIFY(!before.isEmpty());
    const QStringList connections = QSqlDatabase::connectionNames();
    try {
        RecordDatabase db(QStringLiteral("500"), Workflow(workflow));
        QFAIL("a file that is not ours was opened");
    } catch (const DatabaseError& e) {
        QVERIFY2(QString::fromStdString(e.what()).startsWith(cause), e.what());
    }
    // Not a byte of the refused file may change.
    QCOMPARE(contents(path), before);
    // No other file may appear, such as a journal or log beside the database.
    QCOMPARE(QDir(dir_->file(QStringLiteral("DB"))).entryList(QDir::Files), QStringList{QStringLiteral("500.db")});
    // A refused open leaves Qt's connection list as it was.
    QCOMPARE(QSqlDatabase::connectionNames(), connections);
}

void TestRecordDatabase::filesOfOursAreAccepted_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QString>("made_as");
    QTest::addColumn<int>("values");
    // A missing file and a zero-byte file are both accepted as new databases with no values.
    QTest::newRow("no file yet") << 1 << "none" << 0;
    QTest::newRow("coating file") << 1 << "coating" << 1;
    QTest::newRow("hardness file") << 2 << "hardness" << 1;
    QTest::newRow("coating file with an added Samples table") << 1 << "coating with samples" << 1;
    QTest::newRow("empty file") << 1 << "empty" << 0;
    // This row expects the column check to accept names that differ only in case.
    QTest::newRow("column names in capitals") << 2 << "hardness in capitals" << 0;
}

void TestRecordDatabase::filesOfOursAreAccepted()
{
    QFETCH(int, workflow);
    QFETCH(QString, made_as);
    QFETCH(int, values);
    const QString path = file(QStringLiteral("501"));
    make_file(made_as, path);
    {
        RecordDatabase db(QStringLiteral("501"), Workflow(workflow));
        // The names "G" and "S" are the ones make_file used for its stored value.
        const QList<DataRow> stored =
            workflow == 1 ? db.data_mode1(QStringLiteral("G")) : db.data_mode2(QStringLiteral("S"));
        QCOMPARE(stored.size(), values);
        if (workflow == 1)
            db.insert_data1(data(QStringLiteral("d2"), QStringLiteral("G"), QStringLiteral("7"), QStringLiteral("1")));
        else
            db.insert_data2(data(QStringLiteral("d2"), QStringLiteral("S"), QStringLiteral("7.0"), QStringLiteral("3")));
        // Files of earlier versions (rollback journal) too: each commit waits for the disk once,
        // in the write-ahead log, and every time (a build may lower that for the log).
        QCOMPARE(own_pragma(QStringLiteral("journal_mode")), QStringLiteral("wal"));
        QCOMPARE(own_pragma(QStringLiteral("synchronous")), QStringLiteral("2")); // FULL
    }
    // Closed, the log is folded into the file and gone: the file alone holds every value,
    // and keeps the mode for the next opening.
    QCOMPARE(QDir(dir_->file(QStringLiteral("DB"))).entryList(QDir::Files), QStringList{QStringLiteral("501.db")});
    RawConnection raw(path);
    // The file holds the values it had plus the one inserted here.
    QCOMPARE(raw.one(QStringLiteral("SELECT COUNT(*) FROM Datas")), QString::number(values + 1));
    QCOMPARE(raw.one(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
}

void TestRecordDatabase::readOnlyFileIsRefusedUntouched_data()
{
    QTest::addColumn<bool>("this_version");
    QTest::newRow("an earlier version's file (rollback journal)") << false;
    QTest::newRow("this version's file (write-ahead log)") << true;
}

void TestRecordDatabase::readOnlyFileIsRefusedUntouched()
{
    QFETCH(bool, this_version);
    const QString path = file(QStringLiteral("502"));
    // One row has RecordDatabase itself make the file in write-ahead mode; the other uses
    // make_file's file, which SQLite leaves in its default rollback-journal mode.
    if (this_version) {
        RecordDatabase db(QStringLiteral("502"), Workflow::Coating);
        db.insert_data1(data(QStringLiteral("d"), QStringLiteral("G"), QStringLiteral("1234"), QStringLiteral("1")));
    } else {
        make_file(QStringLiteral("coating"), path);
    }
    const QByteArray before = contents(path);
    // The guard clears the immutable flag and restores write permission on any exit, including
    // QSKIP and QFAIL, so the temporary directory can be removed.
    const auto restore = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    // Read rights only, for owner, group and others.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Rights that write any file (root) still stop at an immutable one, where it can be set.
    if (QFile(path).open(QIODevice::ReadWrite))
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path});
    // If the file can still be opened for writing, the case cannot be tested with these rights.
    if (QFile(path).open(QIODevice::ReadWrite))
        QSKIP("no way to make a file read-only for these rights");
    try {
        RecordDatabase db(QStringLiteral("502"), Workflow::Coating);
        QFAIL("a read-only file was opened: its values would be dropped at the first insert");
    } catch (const DatabaseError& e) {
        // The exact SQLite message for a write refused on a read-only file.
        QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("attempt to write a readonly database"));
    }
    QCOMPARE(contents(path), before);
}

// Another writer holds the lock for about 800 ms; the insert must wait until it is released and
// then succeed.
void TestRecordDatabase::lockReleasedDuringTheWait()
{
    RecordDatabase db(QStringLiteral("600"), Workflow::Coating);
    const QString path = db.path();
    std::promise<void> locked;
    std::thread holder([&] {
        // Another writer, as another process would be: its own connection on its own thread.
        RawConnection raw(path);
        try {
            // BEGIN IMMEDIATE takes the write lock at once, and the insert keeps it held until
            // COMMIT.
            raw.exec(QStringLiteral("BEGIN IMMEDIATE"));
            raw.exec(QStringLiteral("INSERT INTO Groups (groupid, groupname, datacount) VALUES ('h', 'H', '0')"));
        } catch (...) {
            // A failure to take the lock reaches the main thread through the promise.
            locked.set_exception(std::current_exception());
            return;
        }
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        try {
            raw.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // The waiting write then fails after its full wait, which the test reports.
        }
    });
    try {
        // get() rethrows the holder's exception; the thread is joined first, because destroying a
        // joinable std::thread calls std::terminate.
        locked.get_future().get();
    } catch (...) {
        holder.join();
        throw;
    }
    QElapsedTimer timer;
    timer.start();
    try {
        db.insert_group(group(QStringLiteral("g"), QStringLiteral("G")));
    } catch (...) {
        holder.join();
        throw;
    }
    const qint64 waited = timer.elapsed();
    holder.join();
    // At least 500 ms waited shows the insert waited for the lock instead of failing at once.
    QVERIFY2(waited >= 500, qPrintable(QString::number(waited)));
    // The holder's row h was committed before the waiting insert ran, so it comes first.
    QCOMPARE(db.groups(), (QList<NamedSetRow>{group(QStringLiteral("h"), QStringLiteral("H")),
                                              group(QStringLiteral("g"), QStringLiteral("G"))}));
}

void TestRecordDatabase::lockHeldBeyondTheWaitFails()
{
    // The holder lives on this thread and keeps the lock for the whole wait.
    RecordDatabase db(QStringLiteral("601"), Workflow::Hardness);
    RawConnection holder(db.path());
    holder.exec(QStringLiteral("BEGIN IMMEDIATE"));
    holder.exec(QStringLiteral("INSERT INTO Samples (sampleid, samplename, datacount) VALUES ('h', 'H', '0')"));

    QElapsedTimer timer;
    timer.start();
    try {
        // With the lock never released, the insert must give up after waiting.
        db.insert_sample(group(QStringLiteral("s"), QStringLiteral("S")));
        QFAIL("the write went through a held lock");
    } catch (const DatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("database is locked"));
    }
    const qint64 waited = timer.elapsed();
    // The wait must last at least 4.5 seconds and end within a minute.
    QVERIFY2(waited >= 4500 && waited < 60000, qPrintable(QString::number(waited)));

    // Rolling back drops the holder's row h, so no sample is stored before the retry.
    holder.exec(QStringLiteral("ROLLBACK"));
    QVERIFY(db.samples().isEmpty());
    // Once the lock is gone, the same write succeeds.
    db.insert_sample(group(QStringLiteral("s"), QStringLiteral("S")));
    QCOMPARE(db.samples().size(), 1);
}

void TestRecordDatabase::notADatabaseFailsOnOpening()
{
    QVERIFY(QDir().mkpath(dir_->file(QStringLiteral("DB"))));
    // A text file repeated 200 times, which SQLite must reject as not a database.
    const QByteArray junk = QByteArray("this is a text file, not a database\n").repeated(200);
    {
        QFile f(file(QStringLiteral("77")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    const QStringList before = QSqlDatabase::connectionNames();
    try {
        RecordDatabase db(QStringLiteral("77"), Workflow::Coating);
        QFAIL("a text file opened as a database");
    } catch (const DatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("file is not a database"));
    }
    // The failed open removes the connection it added.
    QCOMPARE(QSqlDatabase::connectionNames(), before);
    QFile f(file(QStringLiteral("77")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The text file is left exactly as written.
    QCOMPARE(f.readAll(), junk);
}

void TestRecordDatabase::folderThatCannotBeCreatedFailsOnOpening()
{
    // A plain file named DB stands where the folder should go, so the folder cannot be created.
    QFile blocker(dir_->file(QStringLiteral("DB")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, RecordDatabase(QStringLiteral("1"), Workflow::Coating));
}

void TestRecordDatabase::serialNumberMustBeDecimal_data()
{
    QTest::addColumn<QString>("serial");
    // Empty, path-bearing, signed and space-padded serials must all be refused.
    QTest::newRow("empty") << QString();
    QTest::newRow("parent folder") << QStringLiteral("../12");
    QTest::newRow("separator") << QStringLiteral("1/2");
    QTest::newRow("sign") << QStringLiteral("-1");
    QTest::newRow("space") << QStringLiteral("12 ");
}

void TestRecordDatabase::serialNumberMustBeDecimal()
{
    QFETCH(QString, serial);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, RecordDatabase(serial, Workflow::Coating));
    // "../12" would resolve to a file in the directory root; no file may appear there.
    QVERIFY(QDir(dir_->path()).entryList(QDir::Files).isEmpty());
}

void TestRecordDatabase::connectionsAreOwnAndRemovedOnClose()
{
    const QStringList before = QSqlDatabase::connectionNames();
    // Two databases on the same serial each get their own connection.
    auto first = std::make_unique<RecordDatabase>(QStringLiteral("800"), Workflow::Coating);
    auto second = std::make_unique<RecordDatabase>(QStringLiteral("800"), Workflow::Coating);
    QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 2);
    first->insert_group(group(QStringLiteral("g"), QStringLiteral("G")));
    // The second connection sees the first one's committed write.
    QCOMPARE(second->groups().size(), 1);

    // close removes this object's connection and leaves the other's.
    first->close();
    QVERIFY(!first->is_open());
    QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 1);
    // After close, reads and even an empty batch throw.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, first->groups());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, first->insert_groups({}));
    // A second close on a closed database is harmless.
    first->close();
    QCOMPARE(second->groups().size(), 1);
    second.reset();
    first.reset();
    // Destroying both leaves no connection behind.
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestRecordDatabase)
#include "tst_record_database.moc"
