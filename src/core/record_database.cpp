#include "core/record_database.h"

#include "config/paths.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace orvalis {

namespace {

const QString DRIVER = QStringLiteral("QSQLITE");
// Another process holding the file's lock is waited for this long before a statement fails.
const QString CONNECT_OPTIONS = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");

// A table of ours: its name, its columns in order and the statement that makes it.
struct TableSchema {
    QString name;
    QStringList columns;
    QString create;
};

const QList<TableSchema> COATING_TABLES = {
    {QStringLiteral("Groups"),
     {QStringLiteral("id"), QStringLiteral("groupid"), QStringLiteral("groupname"), QStringLiteral("datacount")},
     QStringLiteral("CREATE TABLE IF NOT EXISTS Groups (id INTEGER PRIMARY KEY AUTOINCREMENT, groupid TEXT, "
                    "groupname TEXT, datacount TEXT)")},
    {QStringLiteral("Datas"),
     {QStringLiteral("id"), QStringLiteral("dataid"), QStringLiteral("groupname"), QStringLiteral("measuredvalue"),
      QStringLiteral("substrate")},
     QStringLiteral("CREATE TABLE IF NOT EXISTS Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, "
                    "groupname TEXT, measuredvalue TEXT, substrate TEXT)")},
};
const QList<TableSchema> HARDNESS_TABLES = {
    {QStringLiteral("Samples"),
     {QStringLiteral("id"), QStringLiteral("sampleid"), QStringLiteral("samplename"), QStringLiteral("datacount")},
     QStringLiteral("CREATE TABLE IF NOT EXISTS Samples (id INTEGER PRIMARY KEY AUTOINCREMENT, sampleid TEXT, "
                    "samplename TEXT, datacount TEXT)")},
    {QStringLiteral("Datas"),
     {QStringLiteral("id"), QStringLiteral("dataid"), QStringLiteral("samplename"), QStringLiteral("measuredvalue"),
      QStringLiteral("scale")},
     QStringLiteral("CREATE TABLE IF NOT EXISTS Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, "
                    "samplename TEXT, measuredvalue TEXT, scale TEXT)")},
};

// SQLite's own tables (sqlite_sequence) are not the file's content.
const QString SELECT_TABLES =
    QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
const QString SELECT_COLUMNS = QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid");

const QList<TableSchema>& schema_of(Workflow workflow)
{
    return workflow == Workflow::Coating ? COATING_TABLES : HARDNESS_TABLES;
}

QStringList lowered(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out << name.toLower();
    return out;
}

const QString SELECT_GROUPS = QStringLiteral("SELECT groupid, groupname, datacount, id FROM Groups ORDER BY id");
const QString SELECT_SAMPLES = QStringLiteral("SELECT sampleid, samplename, datacount, id FROM Samples ORDER BY id");
const QString SELECT_DATA1 = QStringLiteral(
    "SELECT dataid, groupname, measuredvalue, substrate, id FROM Datas WHERE groupname = ? ORDER BY id");
const QString SELECT_DATA2 = QStringLiteral(
    "SELECT dataid, samplename, measuredvalue, scale, id FROM Datas WHERE samplename = ? ORDER BY id");

const QString INSERT_GROUP = QStringLiteral("INSERT INTO Groups (groupid, groupname, datacount) VALUES (?, ?, ?)");
const QString INSERT_SAMPLE =
    QStringLiteral("INSERT INTO Samples (sampleid, samplename, datacount) VALUES (?, ?, ?)");
const QString INSERT_DATA1 =
    QStringLiteral("INSERT INTO Datas (dataid, groupname, measuredvalue, substrate) VALUES (?, ?, ?, ?)");
const QString INSERT_DATA2 =
    QStringLiteral("INSERT INTO Datas (dataid, samplename, measuredvalue, scale) VALUES (?, ?, ?, ?)");

// The stage lives in the connection's temporary schema: never in the file, gone with the connection.
const QString DROP_STAGE = QStringLiteral("DROP TABLE IF EXISTS temp.ImportStage");
const QString CREATE_STAGE =
    QStringLiteral("CREATE TEMP TABLE ImportStage (dataid TEXT, name TEXT, measuredvalue TEXT, extra TEXT)");
const QString INSERT_STAGE =
    QStringLiteral("INSERT INTO temp.ImportStage (dataid, name, measuredvalue, extra) VALUES (?, ?, ?, ?)");
const QString STORE_STAGE1 = QStringLiteral(
    "INSERT INTO main.Datas (dataid, groupname, measuredvalue, substrate) "
    "SELECT dataid, name, measuredvalue, extra FROM temp.ImportStage ORDER BY rowid");
const QString STORE_STAGE2 = QStringLiteral(
    "INSERT INTO main.Datas (dataid, samplename, measuredvalue, scale) "
    "SELECT dataid, name, measuredvalue, extra FROM temp.ImportStage ORDER BY rowid");

const QString RENAME_GROUP = QStringLiteral("UPDATE Groups SET groupname = ? WHERE id = ?");
const QString RENAME_GROUP_DATA = QStringLiteral("UPDATE Datas SET groupname = ? WHERE groupname = ?");
const QString RENAME_SAMPLE = QStringLiteral("UPDATE Samples SET samplename = ? WHERE id = ?");
const QString RENAME_SAMPLE_DATA = QStringLiteral("UPDATE Datas SET samplename = ? WHERE samplename = ?");

const QString SET_GROUP_COUNT = QStringLiteral("UPDATE Groups SET datacount = ? WHERE id = ?");
const QString SET_SAMPLE_COUNT = QStringLiteral("UPDATE Samples SET datacount = ? WHERE id = ?");

const QString DELETE_GROUP = QStringLiteral("DELETE FROM Groups WHERE id = ?");
const QString DELETE_SAMPLE = QStringLiteral("DELETE FROM Samples WHERE id = ?");
const QString DELETE_GROUP_DATA = QStringLiteral("DELETE FROM Datas WHERE groupname = ?");
const QString DELETE_SAMPLE_DATA = QStringLiteral("DELETE FROM Datas WHERE samplename = ?");
const QString DELETE_DATA = QStringLiteral("DELETE FROM Datas WHERE id = ?");

[[noreturn]] void fail(const QSqlError& error)
{
    throw DatabaseError(error.databaseText(), error.driverText());
}

QString next_connection_name()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("orvalis-records-%1").arg(++counter);
}

// The file name is made from the serial number: anything but decimal digits could
// reach outside the DB folder.
bool is_decimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QStringList named_set_values(const NamedSetRow& row)
{
    return {row.id, row.name, row.count};
}

QStringList data_values(const DataRow& row)
{
    return {row.id, row.name, row.measured_value, row.extra};
}

NamedSetRow named_set_at(const QSqlQuery& query)
{
    return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toLongLong()};
}

DataRow data_row_at(const QSqlQuery& query)
{
    return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toLongLong()};
}

// Everything is stored as text: a null string would go in as NULL, which no name matches.
void bind_all(QSqlQuery& query, const QStringList& values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i].isNull() ? QStringLiteral("") : values[i]);
}

} // namespace

DatabaseError::DatabaseError(const QString& database_text, const QString& driver_text)
    : std::runtime_error((database_text.isEmpty() ? driver_text : database_text).toStdString()),
      database_text_(database_text),
      driver_text_(driver_text)
{
}

QString RecordDatabase::file_path(const QString& serial_number)
{
    return QDir(database_dir()).filePath(serial_number + QStringLiteral(".db"));
}

RecordDatabase::RecordDatabase(const QString& serial_number, Workflow workflow)
{
    if (!is_decimal(serial_number))
        throw DatabaseError(QStringLiteral("invalid serial number: %1").arg(serial_number));
    const QString folder = database_dir();
    if (!QDir().mkpath(folder))
        throw DatabaseError(QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(folder)));
    path_ = file_path(serial_number);

    connection_name_ = next_connection_name();
    connection_ = QSqlDatabase::addDatabase(DRIVER, connection_name_);
    connection_.setDatabaseName(path_);
    connection_.setConnectOptions(CONNECT_OPTIONS);
    try {
        if (!connection_.open())
            fail(connection_.lastError());
        // A file that is not a database is only found out by the first statement.
        if (holds_tables()) {
            check_tables(workflow);
            check_writable();
        } else {
            in_transaction([&] {
                for (const TableSchema& table : schema_of(workflow))
                    run(table.create, {});
            });
        }
        use_write_ahead_log();
    } catch (...) {
        close();
        throw;
    }
}

bool RecordDatabase::holds_tables()
{
    bool any = false;
    select(SELECT_TABLES, {}, [&](const QSqlQuery&) { any = true; });
    return any;
}

void RecordDatabase::check_tables(Workflow workflow)
{
    QStringList tables;
    select(SELECT_TABLES, {}, [&](const QSqlQuery& query) { tables << query.value(0).toString().toLower(); });
    for (const TableSchema& table : schema_of(workflow)) {
        if (!tables.contains(table.name.toLower()))
            throw DatabaseError(QStringLiteral("the file has no table %1: it belongs to another workflow or program")
                                    .arg(table.name));
        QStringList columns;
        select(SELECT_COLUMNS, {table.name}, [&](const QSqlQuery& query) { columns << query.value(0).toString(); });
        if (lowered(columns) != lowered(table.columns))
            throw DatabaseError(QStringLiteral("the table %1 has the columns %2 where %3 were expected")
                                    .arg(table.name, columns.join(QStringLiteral(", ")),
                                         table.columns.join(QStringLiteral(", "))));
    }
}

void RecordDatabase::check_writable()
{
    // Rewriting the header's user version with its own value is a write that SQLite refuses
    // on a file it could only open for reading (taking the write lock alone does not tell);
    // rolled back, it leaves the file as it was. Such a file would otherwise connect and
    // then drop every value at its first insert.
    QString version;
    select(QStringLiteral("PRAGMA user_version"), {}, [&](const QSqlQuery& query) {
        version = QString::number(query.value(0).toLongLong());
    });
    QSqlDatabase& database = db();
    if (!database.transaction())
        fail(database.lastError());
    QSqlError refused;
    {
        QSqlQuery probe(database);
        if (!probe.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
            refused = probe.lastError();
    }
    database.rollback();
    if (refused.isValid())
        fail(refused);
}

void RecordDatabase::use_write_ahead_log()
{
    // A commit in the rollback journal that SQLite starts with waits for the disk three or
    // four times (journal, its header, the file, the folder) and deletes the journal after;
    // in the write-ahead log it appends to the log and waits once. The mode is kept in the file, so a file of an earlier version is converted
    // here once, and the log is folded back and removed when the last connection closes. A
    // file that cannot be converted now (another program reading it) keeps its journal: as
    // durable, only slower.
    try {
        select(QStringLiteral("PRAGMA journal_mode = WAL"), {}, [](const QSqlQuery&) {});
    } catch (const DatabaseError&) {
    }
    // Every commit waits until the log is on the disk: a value the operator saw stored
    // survives a power cut. Set after the mode, since a build may lower it for the log.
    run(QStringLiteral("PRAGMA synchronous = FULL"), {});
}

RecordDatabase::~RecordDatabase()
{
    close();
}

void RecordDatabase::close()
{
    if (connection_name_.isEmpty())
        return;
    connection_.close();
    // The handle must be gone before the connection name can be removed.
    connection_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_name_);
    connection_name_.clear();
}

QSqlDatabase& RecordDatabase::db()
{
    if (!connection_.isOpen())
        throw DatabaseError(QStringLiteral("database is closed"));
    return connection_;
}

void RecordDatabase::run(const QString& sql, const QStringList& values)
{
    run_insert(sql, values);
}

RowKey RecordDatabase::run_insert(const QString& sql, const QStringList& values)
{
    QSqlQuery query(db());
    if (!query.prepare(sql))
        fail(query.lastError());
    bind_all(query, values);
    if (!query.exec())
        fail(query.lastError());
    return query.lastInsertId().toLongLong();
}

void RecordDatabase::select(const QString& sql, const QStringList& values,
                            const std::function<void(const QSqlQuery&)>& take_row)
{
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(query.lastError());
    bind_all(query, values);
    if (!query.exec())
        fail(query.lastError());
    while (query.next())
        take_row(query);
    // A step that fails midway ends the loop like the last row does.
    if (query.lastError().isValid())
        fail(query.lastError());
}

void RecordDatabase::in_transaction(const std::function<void()>& body)
{
    QSqlDatabase& database = db();
    if (!database.transaction())
        fail(database.lastError());
    try {
        body();
        if (!database.commit())
            fail(database.lastError());
    } catch (...) {
        database.rollback();
        throw;
    }
}

QList<RowKey> RecordDatabase::run_batch(const QString& sql, qsizetype count,
                                        const std::function<QStringList(qsizetype)>& values_of)
{
    db();
    QList<RowKey> keys;
    if (count == 0)
        return keys;
    keys.reserve(count);
    in_transaction([&] {
        QSqlQuery query(db());
        if (!query.prepare(sql))
            fail(query.lastError());
        for (qsizetype i = 0; i < count; ++i) {
            bind_all(query, values_of(i));
            if (!query.exec())
                fail(query.lastError());
            keys.append(query.lastInsertId().toLongLong());
        }
    });
    return keys;
}

QList<NamedSetRow> RecordDatabase::groups()
{
    QList<NamedSetRow> rows;
    select(SELECT_GROUPS, {}, [&](const QSqlQuery& query) { rows.append(named_set_at(query)); });
    return rows;
}

QList<NamedSetRow> RecordDatabase::samples()
{
    QList<NamedSetRow> rows;
    select(SELECT_SAMPLES, {}, [&](const QSqlQuery& query) { rows.append(named_set_at(query)); });
    return rows;
}

QList<DataRow> RecordDatabase::data_mode1(const QString& name)
{
    QList<DataRow> rows;
    select(SELECT_DATA1, {name}, [&](const QSqlQuery& query) { rows.append(data_row_at(query)); });
    return rows;
}

QList<DataRow> RecordDatabase::data_mode2(const QString& name)
{
    QList<DataRow> rows;
    select(SELECT_DATA2, {name}, [&](const QSqlQuery& query) { rows.append(data_row_at(query)); });
    return rows;
}

RowKey RecordDatabase::insert_group(const NamedSetRow& row)
{
    return run_insert(INSERT_GROUP, named_set_values(row));
}

RowKey RecordDatabase::insert_sample(const NamedSetRow& row)
{
    return run_insert(INSERT_SAMPLE, named_set_values(row));
}

RowKey RecordDatabase::insert_data1(const DataRow& row)
{
    return run_insert(INSERT_DATA1, data_values(row));
}

RowKey RecordDatabase::insert_data2(const DataRow& row)
{
    return run_insert(INSERT_DATA2, data_values(row));
}

void RecordDatabase::set_group_count(RowKey key, qint64 count)
{
    run(SET_GROUP_COUNT, {QString::number(count), QString::number(key)});
}

void RecordDatabase::set_sample_count(RowKey key, qint64 count)
{
    run(SET_SAMPLE_COUNT, {QString::number(count), QString::number(key)});
}

void RecordDatabase::delete_data(RowKey key)
{
    run(DELETE_DATA, {QString::number(key)});
}

void RecordDatabase::clear_group_data(const QString& name)
{
    run(DELETE_GROUP_DATA, {name});
}

void RecordDatabase::clear_sample_data(const QString& name)
{
    run(DELETE_SAMPLE_DATA, {name});
}

QList<RowKey> RecordDatabase::insert_groups(const QList<NamedSetRow>& rows)
{
    return run_batch(INSERT_GROUP, rows.size(), [&](qsizetype i) { return named_set_values(rows[i]); });
}

QList<RowKey> RecordDatabase::insert_samples(const QList<NamedSetRow>& rows)
{
    return run_batch(INSERT_SAMPLE, rows.size(), [&](qsizetype i) { return named_set_values(rows[i]); });
}

QList<RowKey> RecordDatabase::insert_data1_many(const QList<DataRow>& rows)
{
    return run_batch(INSERT_DATA1, rows.size(), [&](qsizetype i) { return data_values(rows[i]); });
}

QList<RowKey> RecordDatabase::insert_data2_many(const QList<DataRow>& rows)
{
    return run_batch(INSERT_DATA2, rows.size(), [&](qsizetype i) { return data_values(rows[i]); });
}

void RecordDatabase::begin_stage()
{
    run(DROP_STAGE, {});
    run(CREATE_STAGE, {});
}

void RecordDatabase::stage_rows(const QList<DataRow>& rows)
{
    run_batch(INSERT_STAGE, rows.size(), [&](qsizetype i) { return data_values(rows[i]); });
}

void RecordDatabase::store_stage(Workflow workflow)
{
    in_transaction([&] {
        run(workflow == Workflow::Coating ? STORE_STAGE1 : STORE_STAGE2, {});
        run(DROP_STAGE, {});
    });
}

void RecordDatabase::drop_stage()
{
    run(DROP_STAGE, {});
}

void RecordDatabase::rename_group(RowKey key, const QString& old_name, const QString& new_name)
{
    in_transaction([&] {
        run(RENAME_GROUP, {new_name, QString::number(key)});
        run(RENAME_GROUP_DATA, {new_name, old_name});
    });
}

void RecordDatabase::rename_sample(RowKey key, const QString& old_name, const QString& new_name)
{
    in_transaction([&] {
        run(RENAME_SAMPLE, {new_name, QString::number(key)});
        run(RENAME_SAMPLE_DATA, {new_name, old_name});
    });
}

void RecordDatabase::delete_group(RowKey key, const QString& name)
{
    in_transaction([&] {
        run(DELETE_GROUP, {QString::number(key)});
        run(DELETE_GROUP_DATA, {name});
    });
}

void RecordDatabase::delete_sample(RowKey key, const QString& name)
{
    in_transaction([&] {
        run(DELETE_SAMPLE, {QString::number(key)});
        run(DELETE_SAMPLE_DATA, {name});
    });
}

} // namespace orvalis
