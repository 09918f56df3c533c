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

const QStringList COATING_TABLES = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS Groups (id INTEGER PRIMARY KEY AUTOINCREMENT, groupid TEXT, "
                   "groupname TEXT, datacount TEXT)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, "
                   "groupname TEXT, measuredvalue TEXT, substrate TEXT)"),
};
const QStringList HARDNESS_TABLES = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS Samples (id INTEGER PRIMARY KEY AUTOINCREMENT, sampleid TEXT, "
                   "samplename TEXT, datacount TEXT)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS Datas (id INTEGER PRIMARY KEY AUTOINCREMENT, dataid TEXT, "
                   "samplename TEXT, measuredvalue TEXT, scale TEXT)"),
};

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

RecordDatabase::RecordDatabase(const QString& serial_number, Workflow workflow)
{
    if (!is_decimal(serial_number))
        throw DatabaseError(QStringLiteral("invalid serial number: %1").arg(serial_number));
    const QString folder = database_dir();
    if (!QDir().mkpath(folder))
        throw DatabaseError(QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(folder)));
    path_ = QDir(folder).filePath(serial_number + QStringLiteral(".db"));

    connection_name_ = next_connection_name();
    connection_ = QSqlDatabase::addDatabase(DRIVER, connection_name_);
    connection_.setDatabaseName(path_);
    connection_.setConnectOptions(CONNECT_OPTIONS);
    try {
        if (!connection_.open())
            fail(connection_.lastError());
        // A file that is not a database is only found out by the first statement.
        for (const QString& sql : workflow == Workflow::Coating ? COATING_TABLES : HARDNESS_TABLES)
            run(sql, {});
    } catch (...) {
        close();
        throw;
    }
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

void RecordDatabase::run_batch(const QString& sql, qsizetype count,
                               const std::function<QStringList(qsizetype)>& values_of)
{
    db();
    if (count == 0)
        return;
    in_transaction([&] {
        QSqlQuery query(db());
        if (!query.prepare(sql))
            fail(query.lastError());
        for (qsizetype i = 0; i < count; ++i) {
            bind_all(query, values_of(i));
            if (!query.exec())
                fail(query.lastError());
        }
    });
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

void RecordDatabase::insert_groups(const QList<NamedSetRow>& rows)
{
    run_batch(INSERT_GROUP, rows.size(), [&](qsizetype i) { return named_set_values(rows[i]); });
}

void RecordDatabase::insert_samples(const QList<NamedSetRow>& rows)
{
    run_batch(INSERT_SAMPLE, rows.size(), [&](qsizetype i) { return named_set_values(rows[i]); });
}

void RecordDatabase::insert_data1_many(const QList<DataRow>& rows)
{
    run_batch(INSERT_DATA1, rows.size(), [&](qsizetype i) { return data_values(rows[i]); });
}

void RecordDatabase::insert_data2_many(const QList<DataRow>& rows)
{
    run_batch(INSERT_DATA2, rows.size(), [&](qsizetype i) { return data_values(rows[i]); });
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
