/*
 * Keeps one SQLite file of readings per serial number through a named Qt SQL connection, with
 * table sets for the coating workflow (Groups and Datas) and the hardness workflow (Samples and
 * Datas). The writable constructor checks the serial number, opens or creates the file, checks
 * that its tables fit the workflow, makes sure it accepts writes and switches it to the
 * write-ahead log; the read-only constructor only opens and checks. Every statement goes through
 * run, run_insert or select, which turn any SQL error into a thrown DatabaseError, and
 * in_transaction groups writes, with nested calls joining the outer transaction. Tables for
 * inspection plans and excluded values are made only on first use. Once keep_outbox has run, each
 * change also adds a JSON row to the Outbox table in the same transaction, and the `written`
 * callback hears how many rows were added after the commit.
 */
#include "core/record_database.h"

#include "config/paths.h"
#include "core/outbox.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace orvalis {

namespace {

const QString DRIVER = QStringLiteral("QSQLITE");
// Another process holding the file's lock is waited for this long before a statement fails.
const QString CONNECT_OPTIONS = QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
// A reader takes no lock a writer in the write-ahead log waits for; a file still in the rollback
// journal lets its writer wait for a read that is under way, at most briefly.
const QString READ_ONLY_OPTIONS = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000");
// The message of every write refused by writable() on a connection opened with the ReadOnly
// constructor.
const QString READ_ONLY_REFUSAL = QStringLiteral("the file is open for reading only");

// A table of ours: its name, its columns in order and the statement that makes it.
struct TableSchema {
    QString name;
    QStringList columns;
    QString create;
};

// Both workflows have a table named Datas, so check_tables tells them apart by the named table
// (Groups or Samples) and by the last column of Datas.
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
    // Any workflow value other than Coating gets the hardness tables, the same choice that
    // statements() and the constructor make.
    return workflow == Workflow::Coating ? COATING_TABLES : HARDNESS_TABLES;
}

QStringList lowered(const QStringList& names)
{
    // SQLite matches table and column names without regard to case, so both sides of a comparison
    // are lowered first.
    QStringList out;
    for (const QString& name : names)
        out << name.toLower();
    return out;
}

// What differs between the two workflows' tables is only their names: one set of statements each.
struct Statements {
    // Its columns are the set's own id, its name, datacount and the row key, in the order that
    // named_set_at reads them.
    QString select_named;
    QString select_values;
    QString insert_named;
    QString insert_value;
    // Copies the staged rows into main.Datas in the order they were staged, so their new keys rise
    // in that order.
    QString store_stage;
    QString rename_named;
    // Moves values by their set name, not by a key: every value stored under the old name takes
    // the new one.
    QString rename_values;
    QString set_count;
    QString delete_named;
    QString delete_values;
    // The lowest key among the sets with that name, so when names repeat, the earliest set is the
    // one taken.
    QString select_named_key;
    // Gives every value with a key above the bound one, which is how store_stage and keep_outbox
    // find the rows to queue.
    QString select_values_after;
};

Statements statements_for(const QString& table, const QString& prefix, const QString& extra)
{
    // Example: table "Groups", prefix "group" and extra "substrate" give the name column
    // "groupname" and the statement "SELECT groupid, groupname, datacount, id FROM Groups ORDER BY
    // id".
    const QString name = prefix + QStringLiteral("name");
    return {
        QStringLiteral("SELECT %1id, %2, datacount, id FROM %3 ORDER BY id").arg(prefix, name, table),
        QStringLiteral("SELECT dataid, %1, measuredvalue, %2, id FROM Datas WHERE %1 = ? ORDER BY id").arg(name, extra),
        QStringLiteral("INSERT INTO %3 (%1id, %2, datacount) VALUES (?, ?, ?)").arg(prefix, name, table),
        QStringLiteral("INSERT INTO Datas (dataid, %1, measuredvalue, %2) VALUES (?, ?, ?, ?)").arg(name, extra),
        QStringLiteral("INSERT INTO main.Datas (dataid, %1, measuredvalue, %2) "
                       "SELECT dataid, name, measuredvalue, extra FROM temp.ImportStage ORDER BY rowid")
            .arg(name, extra),
        QStringLiteral("UPDATE %2 SET %1 = ? WHERE id = ?").arg(name, table),
        QStringLiteral("UPDATE Datas SET %1 = ? WHERE %1 = ?").arg(name),
        QStringLiteral("UPDATE %1 SET datacount = ? WHERE id = ?").arg(table),
        QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table),
        QStringLiteral("DELETE FROM Datas WHERE %1 = ?").arg(name),
        QStringLiteral("SELECT id FROM %2 WHERE %1 = ? ORDER BY id LIMIT 1").arg(name, table),
        QStringLiteral("SELECT dataid, %1, measuredvalue, %2, id FROM Datas WHERE id > ? ORDER BY id").arg(name, extra),
    };
}

// Coating for workflow 1, hardness for any other, as the tables were made.
const Statements& statements(Workflow workflow)
{
    // Function-local statics: each set of strings is built once, on the first call.
    static const Statements coating =
        statements_for(QStringLiteral("Groups"), QStringLiteral("group"), QStringLiteral("substrate"));
    static const Statements hardness =
        statements_for(QStringLiteral("Samples"), QStringLiteral("sample"), QStringLiteral("scale"));
    return workflow == Workflow::Coating ? coating : hardness;
}

// The stage lives in the connection's temporary schema: never in the file, gone with the connection.
const QString DROP_STAGE = QStringLiteral("DROP TABLE IF EXISTS temp.ImportStage");
// Has no IF NOT EXISTS, so begin_stage drops any earlier stage before running it.
const QString CREATE_STAGE =
    QStringLiteral("CREATE TEMP TABLE ImportStage (dataid TEXT, name TEXT, measuredvalue TEXT, extra TEXT)");
const QString INSERT_STAGE =
    QStringLiteral("INSERT INTO temp.ImportStage (dataid, name, measuredvalue, extra) VALUES (?, ?, ?, ?)");
const QString DELETE_DATA = QStringLiteral("DELETE FROM Datas WHERE id = ?");

// Plans and exclusions keep the file's habit: every figure is text ("" for none), so a reader
// of the file sees the numbers as typed and nothing depends on SQLite's number formats.
const QString PLAN_TABLE = QStringLiteral("InspectionPlans");
const QString EXCLUSION_TABLE = QStringLiteral("ExcludedValues");
// groupkey is the primary key, so a group holds at most one plan, and STORE_PLAN's INSERT OR
// REPLACE overwrites the plan it already has.
const QString CREATE_PLANS = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS InspectionPlans (groupkey INTEGER PRIMARY KEY, rule TEXT, ndft TEXT, "
    "maximum TEXT, minimum TEXT, area TEXT, typedcount TEXT, roughness TEXT, profilegrade TEXT, "
    "spotreadings TEXT, spotsperarea TEXT, spotlow TEXT, spothigh TEXT, atleast TEXT, nonebelow TEXT, "
    "project TEXT, structure TEXT, coat TEXT, procedure TEXT, inspector TEXT, laboratory TEXT, notes TEXT)");
const QString CREATE_EXCLUSIONS =
    QStringLiteral("CREATE TABLE IF NOT EXISTS ExcludedValues (datakey INTEGER PRIMARY KEY, reason TEXT)");
const QString PLAN_COLUMNS = QStringLiteral(
    "rule, ndft, maximum, minimum, area, typedcount, roughness, profilegrade, spotreadings, spotsperarea, "
    "spotlow, spothigh, atleast, nonebelow, project, structure, coat, procedure, inspector, laboratory, notes");
const QString SELECT_PLAN = QStringLiteral("SELECT %1 FROM InspectionPlans WHERE groupkey = ?").arg(PLAN_COLUMNS);
const QString SELECT_PLANNED = QStringLiteral("SELECT groupkey FROM InspectionPlans ORDER BY groupkey");
// PLAN_COLUMNS has 20 commas, so 21 columns: the leading "?" for groupkey and ", ?" repeated 21
// times give 22 placeholders.
const QString STORE_PLAN =
    QStringLiteral("INSERT OR REPLACE INTO InspectionPlans (groupkey, %1) VALUES (?%2)")
        .arg(PLAN_COLUMNS, QStringLiteral(", ?").repeated(int(PLAN_COLUMNS.count(QLatin1Char(','))) + 1));
const QString DELETE_PLAN = QStringLiteral("DELETE FROM InspectionPlans WHERE groupkey = ?");
const QString EXCLUDE_VALUE = QStringLiteral("INSERT OR REPLACE INTO ExcludedValues (datakey, reason) VALUES (?, ?)");
const QString INCLUDE_VALUE = QStringLiteral("DELETE FROM ExcludedValues WHERE datakey = ?");
// Keys are never used again (AUTOINCREMENT): an exclusion left behind could not mark another
// value, but the file should not keep what no longer means anything.
const QString FORGET_LOST_EXCLUSIONS =
    QStringLiteral("DELETE FROM ExcludedValues WHERE datakey NOT IN (SELECT id FROM Datas)");

// The seven placeholders are bound by position in queue(), which must keep this column order.
const QString INSERT_OUTBOX = QStringLiteral(
    "INSERT INTO Outbox (change_id, station_id, serial_number, workflow, kind, at, payload) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)");

QJsonValue id_or_null(const QString& id)
{
    // An empty id (no outbox, or no set with that name) is sent as JSON null rather than as "".
    return id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id);
}

QJsonObject named_set_payload(const QString& set_id, const NamedSetRow& row)
{
    return {{QStringLiteral("set_id"), set_id},
            {QStringLiteral("identifier"), row.id},
            {QStringLiteral("name"), row.name},
            {QStringLiteral("count"), row.count}};
}

QJsonObject value_payload(const QString& value_id, const QString& set_id, const DataRow& row)
{
    // set_id is null when no set bears the value's name at the time it is queued.
    return {{QStringLiteral("value_id"), value_id},
            {QStringLiteral("set_id"), id_or_null(set_id)},
            {QStringLiteral("set_name"), row.name},
            {QStringLiteral("identifier"), row.id},
            {QStringLiteral("measured_value"), row.measured_value},
            {QStringLiteral("extra"), row.extra}};
}

QString number_text(double value)
{
    // 17 significant digits are enough for any double to read back from the text to the same
    // value.
    return QString::number(value, 'g', 17);
}

QString number_text(std::optional<double> value)
{
    // An empty optional gives a null QString, which bind_all stores as "", the file's way of
    // writing "none".
    return value ? number_text(*value) : QString();
}

QString number_text(std::optional<int> value)
{
    return value ? QString::number(*value) : QString();
}

QStringList plan_values(const InspectionPlan& plan)
{
    const AcceptancePlan& a = plan.acceptance;
    const PlanHeader& h = plan.header;
    // The order must match PLAN_COLUMNS: STORE_PLAN binds these values after groupkey, and
    // plan_payload pairs them with the column names by index.
    return {rule_key(a.rule), number_text(a.ndft), number_text(a.maximum), number_text(a.minimum),
            number_text(a.area), number_text(a.typed_count), number_text(a.roughness_correction),
            plan.profile_grade, QString::number(a.spot_readings), QString::number(a.spots_per_area),
            number_text(a.spot_low_percent), number_text(a.spot_high_percent), number_text(a.at_least_percent),
            number_text(a.none_below_percent), h.project, h.structure, h.coat, h.procedure, h.inspector,
            h.laboratory, h.notes};
}

QJsonObject plan_payload(const QString& set_id, const InspectionPlan& plan)
{
    // Splitting on ", " gives the 21 column names, each at the index of its value from
    // plan_values.
    const QStringList names = PLAN_COLUMNS.split(QStringLiteral(", "));
    const QStringList values = plan_values(plan);
    QJsonObject fields;
    for (qsizetype i = 0; i < names.size(); ++i)
        fields.insert(names[i], values[i]);
    return {{QStringLiteral("set_id"), set_id}, {QStringLiteral("plan"), fields}};
}

[[noreturn]] void fail(const QSqlError& error)
{
    // The exception's message is the database's text, or the driver's text when the database gave
    // none.
    throw DatabaseError(error.databaseText(), error.driverText());
}

QString next_connection_name()
{
    // Qt keeps connections by name, so each instance gets its own; the counter is atomic, so
    // instances made at the same time on different threads still get distinct names.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("orvalis-records-%1").arg(++counter);
}

// The file name is made from the serial number: anything but decimal digits could
// reach outside the DB folder.
bool is_decimal(const QString& text)
{
    // An empty name is refused as well, so the file name is never only ".db".
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // Only the ASCII digits 0-9 pass, so a separator or a dot such as in "../7" is refused.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QStringList named_set_values(const NamedSetRow& row)
{
    // Bound by position: the order is that of the insert_named placeholders (id, name, datacount).
    return {row.id, row.name, row.count};
}

QStringList data_values(const DataRow& row)
{
    // The order of the insert_value and INSERT_STAGE placeholders: identifier, set name, measured
    // value, extra.
    return {row.id, row.name, row.measured_value, row.extra};
}

NamedSetRow named_set_at(const QSqlQuery& query)
{
    // Column 3 is the row key, which select_named puts after datacount.
    return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toLongLong()};
}

DataRow data_row_at(const QSqlQuery& query)
{
    // Column 4 is the row key; both select_values and select_values_after put it last.
    return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toLongLong()};
}

// Everything is stored as text: a null string would go in as NULL, which no name matches.
void bind_all(QSqlQuery& query, const QStringList& values)
{
    // The values fill the placeholders in order; positions beyond the list stay unbound.
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values[i].isNull() ? QStringLiteral("") : values[i]);
}

} // namespace

// Present only between keep_outbox and stop_outbox or close; while outbox_ is empty, queue() does
// nothing and every uuid is empty.
struct RecordDatabase::OutboxWriter {
    QString station_id;
    // Read from or written to OutboxFile; outbox::row_id uses it with a letter and a row key to
    // make the ids of sets and values.
    QUuid file_id;
    // Called once after each commit that queued rows, with their number; never for a rollback.
    std::function<void(qint64)> written;
    // Prepared once: a value stored live costs one more bound insert, not a parse.
    std::optional<QSqlQuery> insert;
    // The changes the running transaction queued.
    qint64 queued = 0;
};

DatabaseError::DatabaseError(const QString& database_text, const QString& driver_text)
    : std::runtime_error((database_text.isEmpty() ? driver_text : database_text).toStdString()),
      database_text_(database_text),
      driver_text_(driver_text)
{
}

QString RecordDatabase::file_path(const QString& serial_number)
{
    // Does no checking itself: the constructor checks the serial number before it builds the path.
    return QDir(database_dir()).filePath(serial_number + QStringLiteral(".db"));
}

QStringList RecordDatabase::table_statements(Workflow workflow)
{
    // The same statements the constructor runs to make the tables of a new file.
    QStringList statements;
    for (const TableSchema& table : schema_of(workflow))
        statements << table.create;
    return statements;
}

RecordDatabase::RecordDatabase(const QString& serial_number, Workflow workflow)
{
    // Comes first, because the serial number becomes the file name.
    if (!is_decimal(serial_number))
        throw DatabaseError(QStringLiteral("invalid serial number: %1").arg(serial_number));
    const QString folder = database_dir();
    if (!QDir().mkpath(folder))
        throw DatabaseError(QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(folder)));
    path_ = file_path(serial_number);
    serial_number_ = serial_number;
    // Any value other than Coating is stored as Hardness, so queue() writes one of only two
    // workflow names.
    workflow_ = workflow == Workflow::Coating ? Workflow::Coating : Workflow::Hardness;

    connection_name_ = next_connection_name();
    connection_ = QSqlDatabase::addDatabase(DRIVER, connection_name_);
    connection_.setDatabaseName(path_);
    // Sets the wait for another process's lock, described at CONNECT_OPTIONS.
    connection_.setConnectOptions(CONNECT_OPTIONS);
    try {
        if (!connection_.open())
            fail(connection_.lastError());
        // A file that is not a database is only found out by the first statement.
        if (holds_tables()) {
            check_tables(workflow);
            check_writable();
            QStringList tables;
            select(SELECT_TABLES, {}, [&](const QSqlQuery& query) { tables << query.value(0).toString().toLower(); });
            // Plan support counts only when both tables exist; otherwise ensure_plan_tables makes
            // both when first needed.
            plan_tables_ = tables.contains(PLAN_TABLE.toLower()) && tables.contains(EXCLUSION_TABLE.toLower());
        } else {
            // Both tables are made in one transaction, so a failure leaves the file with neither.
            in_transaction([&] {
                for (const TableSchema& table : schema_of(workflow))
                    run(table.create, {});
            });
        }
        // Comes after the tables exist and after the write probe, so a file refused above is not
        // switched to the log.
        use_write_ahead_log();
    } catch (...) {
        // Removes the named connection before rethrowing, because the destructor does not run for
        // an object whose constructor threw.
        close();
        throw;
    }
}

// Opens any path given, with no serial number check, no writability probe and no switch to the
// log; read_only_ is set from the start, so every write is refused.
RecordDatabase::RecordDatabase(ReadOnly, const QString& path, Workflow workflow) : path_(path), read_only_(true)
{
    // SQLite would make an empty file for a missing one before refusing to read it.
    if (!QFileInfo(path).isFile())
        throw DatabaseError(QStringLiteral("unable to open database file: %1 does not exist")
                                .arg(QDir::toNativeSeparators(path)));
    connection_name_ = next_connection_name();
    connection_ = QSqlDatabase::addDatabase(DRIVER, connection_name_);
    connection_.setDatabaseName(path_);
    connection_.setConnectOptions(READ_ONLY_OPTIONS);
    try {
        if (!connection_.open())
            fail(connection_.lastError());
        check_tables(workflow);
        // Called for its effect: it sets plan_tables_ if the file already holds the plan tables.
        has_plan_tables();
    } catch (...) {
        close();
        throw;
    }
}

// SQLite changes this value when another connection commits to the file, so comparing two readings
// shows whether the file was changed from outside.
qint64 RecordDatabase::data_version()
{
    qint64 version = 0;
    select(QStringLiteral("PRAGMA data_version"), {}, [&](const QSqlQuery& query) {
        version = query.value(0).toLongLong();
    });
    return version;
}

void RecordDatabase::writable() const
{
    if (read_only_)
        throw DatabaseError(READ_ONLY_REFUSAL);
}

bool RecordDatabase::has_plan_tables()
{
    // A writable connection trusts its flag, which it sets itself; a read-only one looks again
    // until it finds the tables, since another writer may make them later.
    if (read_only_ && !plan_tables_) {
        QStringList tables;
        select(SELECT_TABLES, {}, [&](const QSqlQuery& query) { tables << query.value(0).toString().toLower(); });
        plan_tables_ = tables.contains(PLAN_TABLE.toLower()) && tables.contains(EXCLUSION_TABLE.toLower());
    }
    return plan_tables_;
}

bool RecordDatabase::holds_tables()
{
    bool any = false;
    // Any row is enough; the names are not looked at.
    select(SELECT_TABLES, {}, [&](const QSqlQuery&) { any = true; });
    return any;
}

void RecordDatabase::check_tables(Workflow workflow)
{
    QStringList tables;
    select(SELECT_TABLES, {}, [&](const QSqlQuery& query) { tables << query.value(0).toString().toLower(); });
    // Tables other than the workflow's are allowed, which is how plan, exclusion and outbox tables
    // pass.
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
    // An empty name means already closed, so the destructor may call this after the constructor's
    // failure path has closed.
    if (connection_name_.isEmpty())
        return;
    // Its prepared statement belongs to the connection.
    outbox_.reset();
    connection_.close();
    // The handle must be gone before the connection name can be removed.
    connection_ = QSqlDatabase();
    // Qt only lets a name be removed once no handle to it is left, hence the reset just above.
    QSqlDatabase::removeDatabase(connection_name_);
    connection_name_.clear();
}

QSqlDatabase& RecordDatabase::db()
{
    // Every statement goes through here, so a closed database throws instead of running.
    if (!connection_.isOpen())
        throw DatabaseError(QStringLiteral("database is closed"));
    return connection_;
}

void RecordDatabase::run(const QString& sql, const QStringList& values)
{
    // The same path as run_insert, with the row key dropped.
    run_insert(sql, values);
}

RowKey RecordDatabase::run_insert(const QString& sql, const QStringList& values)
{
    writable();
    QSqlQuery query(db());
    if (!query.prepare(sql))
        fail(query.lastError());
    bind_all(query, values);
    if (!query.exec())
        fail(query.lastError());
    // The key of the row just inserted; for a statement that inserts nothing, its value is not
    // used by the callers here.
    return query.lastInsertId().toLongLong();
}

void RecordDatabase::select(const QString& sql, const QStringList& values,
                            const std::function<void(const QSqlQuery&)>& take_row)
{
    QSqlQuery query(db());
    // Rows are only read once, in order, so Qt keeps no cache of them.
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
    // Refused on a read-only connection even when the body would only read.
    writable();
    // Inside a running transaction the body joins it; what it throws rolls back the outer one.
    if (transaction_depth_ > 0) {
        body();
        return;
    }
    QSqlDatabase& database = db();
    if (!database.transaction())
        fail(database.lastError());
    // The depth is only ever 0 or 1: nested calls only check it and join.
    transaction_depth_ = 1;
    try {
        body();
        if (!database.commit())
            fail(database.lastError());
    } catch (...) {
        transaction_depth_ = 0;
        // Rows queued by a body that failed are rolled back with it, so their count must not be
        // reported.
        if (outbox_)
            outbox_->queued = 0;
        database.rollback();
        throw;
    }
    transaction_depth_ = 0;
    // The callback runs only after a commit has succeeded, and the count is cleared first, so a
    // callback that starts another write begins from zero.
    if (outbox_ && outbox_->queued > 0) {
        const qint64 queued = outbox_->queued;
        outbox_->queued = 0;
        if (outbox_->written)
            outbox_->written(queued);
    }
}

void RecordDatabase::write(const std::function<void()>& body)
{
    // With an outbox, the change and its outbox row must commit together; without one, the single
    // statement runs on its own.
    if (outbox_)
        in_transaction(body);
    else
        body();
}

QList<RowKey> RecordDatabase::run_batch(const QString& sql, qsizetype count,
                                        const std::function<QStringList(qsizetype)>& values_of,
                                        const std::function<void(qsizetype, RowKey)>& stored)
{
    // Checks that the connection is open before the read-only check, so a closed database fails
    // with "database is closed".
    db();
    writable();
    QList<RowKey> keys;
    // No rows: no transaction is opened and the list is empty.
    if (count == 0)
        return keys;
    keys.reserve(count);
    in_transaction([&] {
        // Prepared once and bound again for each row; every row goes in one transaction, so one
        // failing row rolls back the whole batch.
        QSqlQuery query(db());
        if (!query.prepare(sql))
            fail(query.lastError());
        for (qsizetype i = 0; i < count; ++i) {
            bind_all(query, values_of(i));
            if (!query.exec())
                fail(query.lastError());
            // Keys come in the order of the rows; `stored` runs inside the transaction, so what it
            // queues commits or rolls back with the rows.
            keys.append(query.lastInsertId().toLongLong());
            if (stored)
                stored(i, keys.last());
        }
    });
    return keys;
}

QList<NamedSetRow> RecordDatabase::named_sets(Workflow workflow)
{
    QList<NamedSetRow> rows;
    select(statements(workflow).select_named, {}, [&](const QSqlQuery& query) { rows.append(named_set_at(query)); });
    return rows;
}

QList<DataRow> RecordDatabase::values(Workflow workflow, const QString& name)
{
    QList<DataRow> rows;
    // Only the values whose set name equals `name`, in the order they were stored.
    select(statements(workflow).select_values, {name}, [&](const QSqlQuery& query) { rows.append(data_row_at(query)); });
    return rows;
}

RowKey RecordDatabase::insert_named(Workflow workflow, const NamedSetRow& row)
{
    RowKey key = 0;
    write([&] {
        // The key is needed first, because the set's outbox id is made from it.
        key = run_insert(statements(workflow).insert_named, named_set_values(row));
        if (outbox_)
            queue(outbox::SET_MADE, named_set_payload(set_uuid(key), row));
    });
    return key;
}

RowKey RecordDatabase::insert_value(Workflow workflow, const DataRow& row)
{
    RowKey key = 0;
    write([&] {
        key = run_insert(statements(workflow).insert_value, data_values(row));
        if (outbox_) {
            const QString id = value_uuid(key);
            // The value's own id is also the change id, so its outbox row can be told apart by
            // that id.
            queue(outbox::VALUE_STORED, value_payload(id, set_uuid(named_key(workflow, row.name)), row), id);
        }
    });
    return key;
}

// Changes only the stored count and queues nothing in the outbox.
void RecordDatabase::set_named_count(Workflow workflow, RowKey key, qint64 count)
{
    run(statements(workflow).set_count, {QString::number(count), QString::number(key)});
}

void RecordDatabase::delete_data(RowKey key)
{
    // With neither plan tables nor an outbox, the single delete needs no transaction.
    if (!plan_tables_ && !outbox_) {
        run(DELETE_DATA, {QString::number(key)});
        return;
    }
    in_transaction([&] {
        run(DELETE_DATA, {QString::number(key)});
        if (plan_tables_)
            run(INCLUDE_VALUE, {QString::number(key)});
        // queue() does nothing without an outbox, so with only plan tables this line is harmless.
        queue(outbox::VALUE_DELETED, {{QStringLiteral("value_id"), value_uuid(key)}});
    });
}

void RecordDatabase::clear_values(Workflow workflow, const QString& name)
{
    if (!plan_tables_ && !outbox_) {
        run(statements(workflow).delete_values, {name});
        return;
    }
    in_transaction([&] {
        run(statements(workflow).delete_values, {name});
        // Exclusions of the deleted values no longer point at any value and are removed in the
        // same transaction.
        forget_lost_exclusions();
        if (outbox_)
            queue(outbox::SET_CLEARED, {{QStringLiteral("set_id"), id_or_null(set_uuid(named_key(workflow, name)))},
                                        {QStringLiteral("set_name"), name}});
    });
}

QList<RowKey> RecordDatabase::insert_named_many(Workflow workflow, const QList<NamedSetRow>& rows)
{
    // All sets go in one transaction; each set's SET_MADE row is queued as soon as its key is
    // known.
    return run_batch(
        statements(workflow).insert_named, rows.size(), [&](qsizetype i) { return named_set_values(rows[i]); },
        [&](qsizetype i, RowKey key) {
            // Without an outbox, no payload is made for nothing.
            if (outbox_)
                queue(outbox::SET_MADE, named_set_payload(set_uuid(key), rows[i]));
        });
}

QList<RowKey> RecordDatabase::insert_values(Workflow workflow, const QList<DataRow>& rows)
{
    // Caches the set id per name, so a hundred values of one set cost one key lookup, not a
    // hundred.
    QHash<QString, QString> set_ids;
    return run_batch(
        statements(workflow).insert_value, rows.size(), [&](qsizetype i) { return data_values(rows[i]); },
        [&](qsizetype i, RowKey key) {
            if (!outbox_)
                return;
            auto set = set_ids.find(rows[i].name);
            if (set == set_ids.end())
                set = set_ids.insert(rows[i].name, set_uuid(named_key(workflow, rows[i].name)));
            const QString id = value_uuid(key);
            queue(outbox::VALUE_STORED, value_payload(id, *set, rows[i]), id);
        });
}

void RecordDatabase::begin_stage()
{
    // A stage left over from an earlier import is dropped first, because CREATE_STAGE fails if the
    // table exists.
    run(DROP_STAGE, {});
    run(CREATE_STAGE, {});
}

void RecordDatabase::stage_rows(const QList<DataRow>& rows)
{
    // Staged rows are queued to no outbox; they are queued only once store_stage copies them into
    // Datas.
    run_batch(INSERT_STAGE, rows.size(), [&](qsizetype i) { return data_values(rows[i]); });
}

void RecordDatabase::store_stage(Workflow workflow)
{
    in_transaction([&] {
        // Values copied in get keys above the largest one present. Example: with keys up to 40 and
        // three staged rows, the new keys are 41 to 43, and only those are queued.
        const RowKey before = outbox_ ? last_value_key() : 0;
        run(statements(workflow).store_stage, {});
        // Dropped inside the same transaction, so the stage is gone only if the copy committed.
        run(DROP_STAGE, {});
        if (outbox_)
            queue_values_after(workflow, before);
    });
}

void RecordDatabase::drop_stage()
{
    run(DROP_STAGE, {});
}

void RecordDatabase::rename_named(Workflow workflow, RowKey key, const QString& old_name, const QString& new_name)
{
    const Statements& sql = statements(workflow);
    in_transaction([&] {
        // The set and all values under its old name are renamed in one transaction, so values
        // never stay apart from their set.
        run(sql.rename_named, {new_name, QString::number(key)});
        run(sql.rename_values, {new_name, old_name});
        queue(outbox::SET_RENAMED, {{QStringLiteral("set_id"), set_uuid(key)}, {QStringLiteral("name"), new_name}});
    });
}

void RecordDatabase::delete_named(Workflow workflow, RowKey key, const QString& name)
{
    const Statements& sql = statements(workflow);
    in_transaction([&] {
        // The set, its values, its plan and exclusions that no longer point at a value go in one
        // transaction, before the change is queued.
        run(sql.delete_named, {QString::number(key)});
        run(sql.delete_values, {name});
        forget_plan_of(workflow, key);
        forget_lost_exclusions();
        queue(outbox::SET_DELETED, {{QStringLiteral("set_id"), set_uuid(key)}});
    });
}

void RecordDatabase::ensure_plan_tables()
{
    // Refused on a read-only connection even when the tables already exist.
    writable();
    if (plan_tables_)
        return;
    in_transaction([&] {
        run(CREATE_PLANS, {});
        run(CREATE_EXCLUSIONS, {});
    });
    // Set only after the commit, so a failed creation leaves the flag off and a later call tries
    // again.
    plan_tables_ = true;
}

void RecordDatabase::forget_plan_of(Workflow workflow, RowKey group_key)
{
    // Plans belong to groups; a sample's key may equal a group's in a file of both workflows.
    if (plan_tables_ && workflow == Workflow::Coating)
        run(DELETE_PLAN, {QString::number(group_key)});
}

void RecordDatabase::forget_lost_exclusions()
{
    if (plan_tables_)
        run(FORGET_LOST_EXCLUSIONS, {});
}

std::optional<InspectionPlan> RecordDatabase::plan(RowKey group_key)
{
    // Throws if the database is closed, before the check for plan tables could return nothing.
    db();
    if (!has_plan_tables())
        return std::nullopt;
    std::optional<InspectionPlan> found;
    QString unknown_rule;
    select(SELECT_PLAN, {QString::number(group_key)}, [&](const QSqlQuery& query) {
        const auto text = [&](int column) { return query.value(column).toString(); };
        // A field with text that is no number ("" among them) takes the given default.
        const auto number = [&](int column, double otherwise) {
            bool ok = false;
            const double value = text(column).toDouble(&ok);
            return ok ? value : otherwise;
        };
        const auto optional_number = [&](int column) {
            bool ok = false;
            const double value = text(column).toDouble(&ok);
            return ok ? std::optional<double>(value) : std::nullopt;
        };
        const std::optional<AcceptanceRule> rule = rule_of_key(text(0));
        // The name of the unknown rule is kept and the throw comes after select, so the query is
        // finished first.
        if (!rule) {
            unknown_rule = text(0);
            return;
        }
        InspectionPlan plan;
        AcceptancePlan& a = plan.acceptance;
        const AcceptancePlan defaults;
        a.rule = *rule;
        a.ndft = number(1, 0);
        a.maximum = optional_number(2);
        a.minimum = number(3, 0);
        a.area = number(4, 0);
        // An empty typed count leaves the plan's own default in place.
        if (const std::optional<double> count = optional_number(5))
            a.typed_count = int(*count);
        a.roughness_correction = number(6, 0);
        plan.profile_grade = text(7);
        // Spot settings that are empty fall back to the values of a default AcceptancePlan.
        a.spot_readings = int(number(8, defaults.spot_readings));
        a.spots_per_area = int(number(9, defaults.spots_per_area));
        a.spot_low_percent = number(10, defaults.spot_low_percent);
        a.spot_high_percent = number(11, defaults.spot_high_percent);
        a.at_least_percent = number(12, defaults.at_least_percent);
        a.none_below_percent = number(13, defaults.none_below_percent);
        plan.header = {text(14), text(15), text(16), text(17), text(18), text(19), text(20)};
        found = plan;
    });
    // A null string means no unknown rule was seen; no plan row at all gives an empty result.
    if (!unknown_rule.isNull())
        throw DatabaseError(QStringLiteral("the inspection plan has the rule %1, which this version does not know")
                                .arg(unknown_rule));
    return found;
}

QList<RowKey> RecordDatabase::planned_groups()
{
    db();
    QList<RowKey> keys;
    // Without plan tables, no group has a plan: an empty list, not an error.
    if (has_plan_tables())
        select(SELECT_PLANNED, {}, [&](const QSqlQuery& query) { keys.append(query.value(0).toLongLong()); });
    return keys;
}

void RecordDatabase::store_plan(const QList<RowKey>& group_keys, const InspectionPlan& plan)
{
    db();
    // Makes the tables in their own transaction if needed, before the batch's transaction.
    ensure_plan_tables();
    const QStringList values = plan_values(plan);
    // Every group gets the same 21 values after its own key, all in one transaction that replaces
    // any plan it had.
    run_batch(
        STORE_PLAN, group_keys.size(), [&](qsizetype i) { return QStringList{QString::number(group_keys[i])} + values; },
        [&](qsizetype i, RowKey) {
            if (outbox_)
                queue(outbox::PLAN_STORED, plan_payload(set_uuid(group_keys[i]), plan));
        });
}

void RecordDatabase::remove_plan(RowKey group_key)
{
    writable();
    // The PLAN_REMOVED change is queued even when the file has no plan tables.
    write([&] {
        if (plan_tables_)
            run(DELETE_PLAN, {QString::number(group_key)});
        queue(outbox::PLAN_REMOVED, {{QStringLiteral("set_id"), set_uuid(group_key)}});
    });
}

QHash<RowKey, QString> RecordDatabase::excluded_values(Workflow workflow, const QString& name)
{
    db();
    QHash<RowKey, QString> excluded;
    if (!has_plan_tables())
        return excluded;
    // Datas names the set column by workflow; the join keeps only exclusions of values in the
    // named set.
    const QString column = workflow == Workflow::Coating ? QStringLiteral("groupname") : QStringLiteral("samplename");
    select(QStringLiteral("SELECT e.datakey, e.reason FROM ExcludedValues e JOIN Datas d ON d.id = e.datakey "
                          "WHERE d.%1 = ?")
               .arg(column),
           {name}, [&](const QSqlQuery& query) { excluded.insert(query.value(0).toLongLong(), query.value(1).toString()); });
    return excluded;
}

void RecordDatabase::exclude_value(RowKey key, const QString& reason)
{
    db();
    // The tables must exist before the write; an exclusion already kept for this value has its
    // reason replaced.
    ensure_plan_tables();
    write([&] {
        run(EXCLUDE_VALUE, {QString::number(key), reason});
        queue(outbox::VALUE_EXCLUDED, {{QStringLiteral("value_id"), value_uuid(key)}, {QStringLiteral("reason"), reason}});
    });
}

void RecordDatabase::include_value(RowKey key)
{
    writable();
    write([&] {
        // Without plan tables no value is excluded, so there is nothing to delete, but the change
        // is still queued.
        if (plan_tables_)
            run(INCLUDE_VALUE, {QString::number(key)});
        queue(outbox::VALUE_INCLUDED, {{QStringLiteral("value_id"), value_uuid(key)}});
    });
}

// --- the outbox ---------------------------------------------------------------------------


void RecordDatabase::keep_outbox(const QString& station_id, std::function<void(qint64)> written)
{
    db();
    writable();
    // A second call keeps the first writer, its station id and its callback.
    if (outbox_)
        return;
    QStringList tables;
    select(SELECT_TABLES, {}, [&](const QSqlQuery& query) { tables << query.value(0).toString().toLower(); });
    // An outbox counts as kept only when both its tables exist.
    const bool kept_before = tables.contains(QStringLiteral("outbox")) && tables.contains(QStringLiteral("outboxfile"));

    auto writer = std::make_unique<OutboxWriter>();
    writer->station_id = station_id;
    writer->written = std::move(written);
    const auto prepare = [&] {
        writer->insert.emplace(db());
        if (!writer->insert->prepare(INSERT_OUTBOX))
            fail(writer->insert->lastError());
    };
    if (kept_before) {
        select(QStringLiteral("SELECT file_id FROM OutboxFile LIMIT 1"), {},
               [&](const QSqlQuery& query) { writer->file_id = QUuid::fromString(query.value(0).toString()); });
        // A file with outbox tables but no readable file id is refused: every id depends on that
        // file id.
        if (writer->file_id.isNull())
            throw DatabaseError(QStringLiteral("the outbox of %1 has no file identifier").arg(path_));
        prepare();
        outbox_ = std::move(writer);
        return;
    }
    // The first outbox takes in what the file already holds, in the same transaction that
    // makes it: a file is either wholly queued or not at all.
    try {
        in_transaction([&] {
            run(outbox::CREATE_OUTBOX, {});
            run(outbox::CREATE_OUTBOX_FILE, {});
            // A new file id is made only together with the outbox tables, so all the outbox rows
            // of a file share it.
            writer->file_id = QUuid::createUuid();
            run(QStringLiteral("INSERT INTO OutboxFile (file_id) VALUES (?)"),
                {writer->file_id.toString(QUuid::WithoutBraces)});
            prepare();
            // Set inside the transaction so the queue() calls below write; if the transaction
            // fails, it is reset below.
            outbox_ = std::move(writer);
            for (const NamedSetRow& row : named_sets(workflow_))
                queue(outbox::SET_MADE, named_set_payload(set_uuid(row.key), row));
            // Row keys start above 0, so this queues every value the file holds.
            queue_values_after(workflow_, 0);
        });
    } catch (...) {
        outbox_.reset();
        throw;
    }
}

void RecordDatabase::stop_outbox()
{
    // Later changes are no longer queued; the outbox tables and their rows stay in the file.
    outbox_.reset();
}

void RecordDatabase::queue(const QString& kind, const QJsonObject& payload, const QString& change_id)
{
    // Without an outbox nothing is queued, which lets the writing methods call this whether one is
    // kept or not.
    if (!outbox_)
        return;
    QSqlQuery& insert = *outbox_->insert;
    // Without a given change id, each outbox row gets a new one from outbox::new_id.
    insert.bindValue(0, change_id.isEmpty() ? outbox::new_id() : change_id);
    insert.bindValue(1, outbox_->station_id);
    insert.bindValue(2, serial_number_);
    insert.bindValue(3, workflow_ == Workflow::Coating ? QStringLiteral("coating") : QStringLiteral("hardness"));
    insert.bindValue(4, kind);
    insert.bindValue(5, outbox::now_text());
    insert.bindValue(6, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    if (!insert.exec())
        fail(insert.lastError());
    // Counted for in_transaction, which reports the count after the commit.
    ++outbox_->queued;
}

void RecordDatabase::queue_values_after(Workflow workflow, RowKey after)
{
    QList<DataRow> rows;
    select(statements(workflow).select_values_after, {QString::number(after)},
           [&](const QSqlQuery& query) { rows.append(data_row_at(query)); });
    QHash<QString, QString> set_ids;
    // Set ids are cached by name, as in insert_values, so each set name is looked up once.
    for (const DataRow& row : rows) {
        auto set = set_ids.find(row.name);
        if (set == set_ids.end())
            set = set_ids.insert(row.name, set_uuid(named_key(workflow, row.name)));
        const QString id = value_uuid(row.key);
        queue(outbox::VALUE_STORED, value_payload(id, *set, row), id);
    }
}

QString RecordDatabase::set_uuid(RowKey key) const
{
    // Key 0 means no set was found, so the id is empty and the payload carries null.
    return outbox_ && key != 0 ? outbox::row_id(outbox_->file_id, 's', key) : QString();
}

QString RecordDatabase::value_uuid(RowKey key) const
{
    return outbox_ ? outbox::row_id(outbox_->file_id, 'v', key) : QString();
}

RowKey RecordDatabase::named_key(Workflow workflow, const QString& name)
{
    RowKey key = 0;
    // Stays 0 when no set has that name.
    select(statements(workflow).select_named_key, {name}, [&](const QSqlQuery& query) { key = query.value(0).toLongLong(); });
    return key;
}

RowKey RecordDatabase::last_value_key()
{
    RowKey key = 0;
    // COALESCE turns the NULL that MAX gives for an empty table into 0.
    select(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM Datas"), {},
           [&](const QSqlQuery& query) { key = query.value(0).toLongLong(); });
    return key;
}

} // namespace orvalis
