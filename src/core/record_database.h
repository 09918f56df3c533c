#pragma once
// The per-instrument database: DB/<serial number>.db in the program directory, an
// SQLite 3 file holding the named sets and values of one workflow. Everything stored is
// text. GUI thread only. While the file is open its write-ahead log lies beside it
// (<serial number>.db-wal and -shm): committed values may be there alone until the last
// connection closes and folds them into the file, and after a crash the next opening takes
// them in. The three files belong together: never remove or copy the .db alone while in use.

#include "config/workflow.h"
#include "core/coating_plan.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QJsonObject;
class QSqlQuery;

namespace orvalis {

// A failure of the database file or a statement. what() is the database's own message
// ("no such column: scale", "database is locked", "file is not a database"), passed on
// unchanged; the driver's text is kept beside it.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& database_text, const QString& driver_text = QString());
    QString database_text() const { return database_text_; }
    QString driver_text() const { return driver_text_; }

private:
    QString database_text_;
    QString driver_text_;
};

// Where a row is stored: the table's own integer key. Identifiers are not unique (two rows
// made in the same second can share one), so every change to one chosen row goes by this
// key. 0 for a row that is not stored yet.
using RowKey = qint64;

// A group or a sample: identifier, name, count as decimal text.
struct NamedSetRow {
    QString id;
    QString name;
    QString count;
    RowKey key = 0;
    // What the row holds; where it is stored does not take part.
    friend bool operator==(const NamedSetRow& a, const NamedSetRow& b)
    {
        return a.id == b.id && a.name == b.name && a.count == b.count;
    }
};

// A stored value: identifier, name of its named set, measured-value text and the
// substrate text (coating) or scale text (hardness).
struct DataRow {
    QString id;
    QString name;
    QString measured_value;
    QString extra;
    RowKey key = 0;
    friend bool operator==(const DataRow& a, const DataRow& b)
    {
        return a.id == b.id && a.name == b.name && a.measured_value == b.measured_value && a.extra == b.extra;
    }
};

class RecordDatabase {
public:
    // Creates the DB folder when missing, opens or creates the file and the two tables of
    // the workflow (coating, or hardness for any other workflow), in one transaction. A file
    // that already holds tables must hold those two with exactly their columns, and must be
    // writable; otherwise it is not ours (another program's file, the other workflow's, a
    // read-only one) and is refused untouched. Throws DatabaseError with the cause.
    RecordDatabase(const QString& serial_number, Workflow workflow);
    // Opens an existing file at `path` for reading only, as another connection may be writing
    // it meanwhile: nothing is created, the journal mode is left as the file has it, and every
    // write throws DatabaseError without reaching SQLite. The file must hold the workflow's
    // two tables. Throws DatabaseError with the cause.
    struct ReadOnly {};
    RecordDatabase(ReadOnly, const QString& path, Workflow workflow);

    // Where the database of this serial number lies.
    static QString file_path(const QString& serial_number);
    // The statements that make the workflow's two tables, for a file made elsewhere in this
    // same shape (a copy of another station's values to show).
    static QStringList table_statements(Workflow workflow);
    ~RecordDatabase();
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    void close();
    bool is_open() const { return connection_.isValid(); }
    bool is_read_only() const { return read_only_; }
    QString path() const { return path_; }
    // SQLite's count of commits made by other connections to the file: it changes when another
    // connection (or process) has committed since this one last asked, and costs no file read.
    qint64 data_version();

    // Every operation takes the workflow whose tables it works on (coating, or hardness for
    // any other workflow): the two differ only in their tables' and columns' names. The
    // shorter names below are the same operations on one workflow's tables.
    //
    // Reads, in stored order, each row with its key. Every operation throws DatabaseError on failure.
    QList<NamedSetRow> named_sets(Workflow workflow);
    QList<DataRow> values(Workflow workflow, const QString& name);
    QList<NamedSetRow> groups() { return named_sets(Workflow::Coating); }
    QList<NamedSetRow> samples() { return named_sets(Workflow::Hardness); }
    QList<DataRow> data_mode1(const QString& name) { return values(Workflow::Coating, name); }
    QList<DataRow> data_mode2(const QString& name) { return values(Workflow::Hardness, name); }

    // Single writes, each committed at once; an insert returns the new row's key.
    RowKey insert_named(Workflow workflow, const NamedSetRow& row);
    RowKey insert_value(Workflow workflow, const DataRow& row);
    void set_named_count(Workflow workflow, RowKey key, qint64 count);
    void delete_data(RowKey key);
    void clear_values(Workflow workflow, const QString& name);
    RowKey insert_group(const NamedSetRow& row) { return insert_named(Workflow::Coating, row); }
    RowKey insert_sample(const NamedSetRow& row) { return insert_named(Workflow::Hardness, row); }
    RowKey insert_data1(const DataRow& row) { return insert_value(Workflow::Coating, row); }
    RowKey insert_data2(const DataRow& row) { return insert_value(Workflow::Hardness, row); }
    void set_group_count(RowKey key, qint64 count) { set_named_count(Workflow::Coating, key, count); }
    void set_sample_count(RowKey key, qint64 count) { set_named_count(Workflow::Hardness, key, count); }
    void clear_group_data(const QString& name) { clear_values(Workflow::Coating, name); }
    void clear_sample_data(const QString& name) { clear_values(Workflow::Hardness, name); }

    // One transaction each: all rows or none. An empty list stores nothing and succeeds.
    // The keys of the new rows, in list order.
    QList<RowKey> insert_named_many(Workflow workflow, const QList<NamedSetRow>& rows);
    QList<RowKey> insert_values(Workflow workflow, const QList<DataRow>& rows);
    QList<RowKey> insert_groups(const QList<NamedSetRow>& rows) { return insert_named_many(Workflow::Coating, rows); }
    QList<RowKey> insert_samples(const QList<NamedSetRow>& rows) { return insert_named_many(Workflow::Hardness, rows); }
    QList<RowKey> insert_data1_many(const QList<DataRow>& rows) { return insert_values(Workflow::Coating, rows); }
    QList<RowKey> insert_data2_many(const QList<DataRow>& rows) { return insert_values(Workflow::Hardness, rows); }

    // An import's rows wait in a temporary table of this connection while the instrument
    // is still being read, so that storing them at the end is one copy inside SQLite instead
    // of a statement per row. Only the end touches the file: until then a crash, a closed
    // connection or a dropped stage leaves nothing behind. begin_stage drops whatever an
    // earlier import left; store_stage moves every staged row, in the order staged, into the
    // data table (the coating or the hardness columns) in one transaction and empties the stage.
    void begin_stage();
    void stage_rows(const QList<DataRow>& rows);
    void store_stage(Workflow workflow);
    void drop_stage();

    // Runs `body` as one transaction: its writes are committed together, one wait for the
    // disk instead of one each, or, when `body` throws, none of them. Inside `body`, the
    // operations that are one transaction each join this one.
    void in_transaction(const std::function<void()>& body);

    // One transaction each: the one named-set row by its key, then every value by name
    // (values belong to a named set by name).
    void rename_named(Workflow workflow, RowKey key, const QString& old_name, const QString& new_name);
    void delete_named(Workflow workflow, RowKey key, const QString& name);
    void rename_group(RowKey key, const QString& old_name, const QString& new_name)
    {
        rename_named(Workflow::Coating, key, old_name, new_name);
    }
    void rename_sample(RowKey key, const QString& old_name, const QString& new_name)
    {
        rename_named(Workflow::Hardness, key, old_name, new_name);
    }
    void delete_group(RowKey key, const QString& name) { delete_named(Workflow::Coating, key, name); }
    void delete_sample(RowKey key, const QString& name) { delete_named(Workflow::Hardness, key, name); }

    // Inspection plans of groups (coating) and values left out of acceptance, each in a table
    // of its own that is made when the first one is stored: a file that never had one stays
    // byte for byte as it was, and an older program opens a file that has them as before.
    // A plan belongs to its group by the group's key, so a rename keeps it; deleting the group
    // deletes its plan, and deleting or clearing values forgets their exclusions, in the same
    // transaction.
    //
    // The group's plan; none without one. Throws DatabaseError, also for a plan whose rule
    // this version does not know.
    std::optional<InspectionPlan> plan(RowKey group_key);
    // The keys of the groups that have a plan.
    QList<RowKey> planned_groups();
    // Stores the plan for every group given, replacing theirs, in one transaction.
    void store_plan(const QList<RowKey>& group_keys, const InspectionPlan& plan);
    void remove_plan(RowKey group_key);
    // The values of the named set left out of acceptance, by key, with their reasons.
    QHash<RowKey, QString> excluded_values(Workflow workflow, const QString& name);
    void exclude_value(RowKey key, const QString& reason);
    void include_value(RowKey key);

    // The outbox: while a central database is configured, every change above is also written,
    // in the same transaction as the change itself, as a row of the file's Outbox table, which
    // a sender empties into the central database (see core/outbox.h). Its tables are made when
    // the station first keeps one, and take in everything the file already holds, so the
    // central database ends up with all of it; a file of a station without a central database
    // is left as it was. `written` is told, after each commit that queued changes, how many, on this
    // thread, so the sender can be woken. Throws DatabaseError.
    void keep_outbox(const QString& station_id, std::function<void(qint64 queued)> written = {});
    bool keeps_outbox() const { return outbox_ != nullptr; }
    // Queues no more changes (the station stopped mirroring); what is queued stays for later.
    void stop_outbox();

private:
    struct OutboxWriter;
    // Runs `body` in a transaction of its own while changes are queued, so the change and
    // its outbox row are committed together; as it is otherwise (one statement commits itself).
    void write(const std::function<void()>& body);
    // Queues a change of the outbox, inside the running transaction; nothing without an outbox.
    void queue(const QString& kind, const QJsonObject& payload, const QString& change_id = QString());
    // Queues every value stored after `after` (the key before an import or the outbox began).
    void queue_values_after(Workflow workflow, RowKey after);
    QString set_uuid(RowKey key) const;
    QString value_uuid(RowKey key) const;
    // The key of the named set that holds the name, or 0.
    RowKey named_key(Workflow workflow, const QString& name);
    RowKey last_value_key();

    // Makes the plan and exclusion tables when missing.
    void ensure_plan_tables();
    // Whether the plan and exclusion tables exist; a reader looks again, since the writer may
    // have made them after it opened the file.
    bool has_plan_tables();
    // Throws before any write of a connection that only reads.
    void writable() const;
    // The statements that keep plans and exclusions in step with a deletion, run inside its
    // transaction; nothing while the tables do not exist.
    void forget_plan_of(Workflow workflow, RowKey group_key);
    void forget_lost_exclusions();
    bool holds_tables();
    // The two tables of the workflow with exactly their columns.
    void check_tables(Workflow workflow);
    void check_writable();
    void use_write_ahead_log();
    QSqlDatabase& db();
    void run(const QString& sql, const QStringList& values);
    RowKey run_insert(const QString& sql, const QStringList& values);
    void select(const QString& sql, const QStringList& values,
                const std::function<void(const QSqlQuery&)>& take_row);
    // `stored` is told each new row's key, inside the batch's transaction.
    QList<RowKey> run_batch(const QString& sql, qsizetype count,
                            const std::function<QStringList(qsizetype)>& values_of,
                            const std::function<void(qsizetype, RowKey)>& stored = {});

    QString path_;
    QString serial_number_;
    Workflow workflow_ = Workflow::None;
    int transaction_depth_ = 0;
    std::unique_ptr<OutboxWriter> outbox_;
    QString connection_name_;
    bool plan_tables_ = false;
    bool read_only_ = false;
    QSqlDatabase connection_;
};

} // namespace orvalis
