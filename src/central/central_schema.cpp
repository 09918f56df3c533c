/*
 * Builds and upgrades the central PostgreSQL schema through numbered migrations, each a fixed list
 * of SQL statements run in order. migrate_central_db reads the recorded version with
 * central_schema_version_of and creates orvalis_schema when it is missing. Then, for each version
 * up to the target, it opens a transaction, locks the version table, rereads the version, runs
 * that migration's statements and replaces the single version row before committing. run and
 * read_version turn any failed statement into a CentralError through fail. The trigger the
 * migrations install fills the derived tables from each INSERT into changes, so readers query only
 * those tables and the live_values view.
 */
#include "central/central_schema.h"

#include "central/central_error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace orvalis {

namespace {

// Every statement here is fixed text: nothing from outside is ever spliced in.
using Migration = std::vector<const char*>;

// PostgreSQL raises an error on CREATE ROLE for a role that already exists, and roles belong to
// the whole cluster rather than one database. The DO block therefore checks pg_roles first, so
// VERSION_1 also runs where another database of the same cluster already made both roles.
const char* const ROLES = R"sql(
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'orvalis_station') THEN
    CREATE ROLE orvalis_station NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'orvalis_reader') THEN
    CREATE ROLE orvalis_reader NOLOGIN;
  END IF;
END
$$)sql";

// The derived tables, filled once per statement from the rows it really inserted (a change
// sent again conflicts and is not in the transition table). Payload fields are read only from
// an object, so a payload of another shape stays in `changes` alone.
const char* const TRIGGER_BODY_V1 = R"sql(
CREATE OR REPLACE FUNCTION orvalis_changes_arrived() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $fn$
BEGIN
  INSERT INTO stations (station_id, first_seen)
    SELECT station_id, min(received_at) FROM arrived GROUP BY station_id
    ON CONFLICT DO NOTHING;
  INSERT INTO instruments (station_id, serial_number, workflow, first_seen)
    SELECT station_id, serial_number, workflow, min(received_at) FROM arrived
    GROUP BY station_id, serial_number, workflow
    ON CONFLICT DO NOTHING;
  INSERT INTO named_sets (set_id, station_id, serial_number, workflow, identifier, name, count, seq, made_at)
    SELECT (payload->>'set_id')::uuid, station_id, serial_number, workflow,
           payload->>'identifier', payload->>'name', payload->>'count', seq, made_at
    FROM arrived WHERE kind = 'set_made' AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO set_names (change_id, set_id, name, seq)
    SELECT change_id, (payload->>'set_id')::uuid, payload->>'name', seq
    FROM arrived WHERE kind = 'set_renamed' AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO value_rows (value_id, station_id, serial_number, workflow, set_id, set_name, identifier,
                          measured_value, extra, seq, made_at)
    SELECT COALESCE((payload->>'value_id')::uuid, change_id), station_id, serial_number, workflow,
           (payload->>'set_id')::uuid, payload->>'set_name', payload->>'identifier',
           payload->>'measured_value', payload->>'extra', seq, made_at
    FROM arrived WHERE kind = 'value_stored' AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO tombstones (change_id, kind, target, seq, station_id, serial_number, workflow)
    SELECT change_id, kind,
           (CASE WHEN kind = 'value_deleted' THEN payload->>'value_id' ELSE payload->>'set_id' END)::uuid,
           seq, station_id, serial_number, workflow
    FROM arrived WHERE kind IN ('set_deleted', 'set_cleared', 'value_deleted')
                   AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO exclusions (change_id, value_id, excluded, reason, seq, station_id, serial_number, workflow, made_at)
    SELECT change_id, (payload->>'value_id')::uuid, kind = 'value_excluded', payload->>'reason',
           seq, station_id, serial_number, workflow, made_at
    FROM arrived WHERE kind IN ('value_excluded', 'value_included') AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO plans (change_id, set_id, plan, seq, station_id, serial_number, workflow, made_at)
    SELECT change_id, (payload->>'set_id')::uuid,
           CASE WHEN kind = 'plan_stored' THEN payload->'plan' END,
           seq, station_id, serial_number, workflow, made_at
    FROM arrived WHERE kind IN ('plan_stored', 'plan_removed') AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  RETURN NULL;
END
$fn$)sql";

// Version 2: the same, and one notification per statement for live readers. Written out whole,
// not built from version 1's text: a released migration stays exactly as it ran.
const char* const TRIGGER_BODY_V2 = R"sql(
CREATE OR REPLACE FUNCTION orvalis_changes_arrived() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $fn$
DECLARE
  serials text;
BEGIN
  INSERT INTO stations (station_id, first_seen)
    SELECT station_id, min(received_at) FROM arrived GROUP BY station_id
    ON CONFLICT DO NOTHING;
  INSERT INTO instruments (station_id, serial_number, workflow, first_seen)
    SELECT station_id, serial_number, workflow, min(received_at) FROM arrived
    GROUP BY station_id, serial_number, workflow
    ON CONFLICT DO NOTHING;
  INSERT INTO named_sets (set_id, station_id, serial_number, workflow, identifier, name, count, seq, made_at)
    SELECT (payload->>'set_id')::uuid, station_id, serial_number, workflow,
           payload->>'identifier', payload->>'name', payload->>'count', seq, made_at
    FROM arrived WHERE kind = 'set_made' AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO set_names (change_id, set_id, name, seq)
    SELECT change_id, (payload->>'set_id')::uuid, payload->>'name', seq
    FROM arrived WHERE kind = 'set_renamed' AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO value_rows (value_id, station_id, serial_number, workflow, set_id, set_name, identifier,
                          measured_value, extra, seq, made_at)
    SELECT COALESCE((payload->>'value_id')::uuid, change_id), station_id, serial_number, workflow,
           (payload->>'set_id')::uuid, payload->>'set_name', payload->>'identifier',
           payload->>'measured_value', payload->>'extra', seq, made_at
    FROM arrived WHERE kind = 'value_stored' AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO tombstones (change_id, kind, target, seq, station_id, serial_number, workflow)
    SELECT change_id, kind,
           (CASE WHEN kind = 'value_deleted' THEN payload->>'value_id' ELSE payload->>'set_id' END)::uuid,
           seq, station_id, serial_number, workflow
    FROM arrived WHERE kind IN ('set_deleted', 'set_cleared', 'value_deleted')
                   AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO exclusions (change_id, value_id, excluded, reason, seq, station_id, serial_number, workflow, made_at)
    SELECT change_id, (payload->>'value_id')::uuid, kind = 'value_excluded', payload->>'reason',
           seq, station_id, serial_number, workflow, made_at
    FROM arrived WHERE kind IN ('value_excluded', 'value_included') AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  INSERT INTO plans (change_id, set_id, plan, seq, station_id, serial_number, workflow, made_at)
    SELECT change_id, (payload->>'set_id')::uuid,
           CASE WHEN kind = 'plan_stored' THEN payload->'plan' END,
           seq, station_id, serial_number, workflow, made_at
    FROM arrived WHERE kind IN ('plan_stored', 'plan_removed') AND jsonb_typeof(payload) = 'object'
    ON CONFLICT DO NOTHING;
  SELECT string_agg(DISTINCT serial_number, ',' ORDER BY serial_number) INTO serials FROM arrived;
  IF serials IS NOT NULL THEN
    PERFORM pg_notify('orvalis_changes', serials);
  END IF;
  RETURN NULL;
END
$fn$)sql";

// Order matters: the tables must exist before the trigger function that fills them, the function
// before the trigger that calls it, and every table and the view before the grants that name them.
// Stations get SELECT everywhere but INSERT only on changes. The function is SECURITY DEFINER, so
// it writes the derived tables with its owner's rights, and EXECUTE on it is revoked from PUBLIC.
// In live_values, a value with seq 7 in a set that the same station, instrument and workflow
// cleared at seq 9 is hidden, while one stored at seq 10 stays live. Its set name is the latest
// rename by seq, then the name the set was made with, then the value's own.
const Migration VERSION_1 = {
    ROLES,
    "REVOKE CREATE ON SCHEMA public FROM PUBLIC",
    R"sql(CREATE TABLE IF NOT EXISTS stations (
      station_id uuid PRIMARY KEY,
      first_seen timestamptz NOT NULL DEFAULT now()))sql",
    R"sql(CREATE TABLE IF NOT EXISTS instruments (
      station_id uuid NOT NULL,
      serial_number text NOT NULL,
      workflow text NOT NULL,
      first_seen timestamptz NOT NULL DEFAULT now(),
      PRIMARY KEY (station_id, serial_number, workflow)))sql",
    R"sql(CREATE TABLE IF NOT EXISTS changes (
      change_id uuid PRIMARY KEY,
      station_id uuid NOT NULL,
      serial_number text NOT NULL,
      workflow text NOT NULL,
      seq bigint NOT NULL,
      kind text NOT NULL,
      made_at timestamptz NOT NULL,
      received_at timestamptz NOT NULL DEFAULT now(),
      payload jsonb NOT NULL))sql",
    R"sql(CREATE TABLE IF NOT EXISTS named_sets (
      set_id uuid PRIMARY KEY,
      station_id uuid NOT NULL,
      serial_number text NOT NULL,
      workflow text NOT NULL,
      identifier text,
      name text,
      count text,
      seq bigint NOT NULL,
      made_at timestamptz NOT NULL))sql",
    R"sql(CREATE TABLE IF NOT EXISTS set_names (
      change_id uuid PRIMARY KEY,
      set_id uuid NOT NULL,
      name text,
      seq bigint NOT NULL))sql",
    R"sql(CREATE TABLE IF NOT EXISTS value_rows (
      value_id uuid PRIMARY KEY,
      station_id uuid NOT NULL,
      serial_number text NOT NULL,
      workflow text NOT NULL,
      set_id uuid,
      set_name text,
      identifier text,
      measured_value text,
      extra text,
      seq bigint NOT NULL,
      made_at timestamptz NOT NULL))sql",
    R"sql(CREATE TABLE IF NOT EXISTS tombstones (
      change_id uuid PRIMARY KEY,
      kind text NOT NULL,
      target uuid NOT NULL,
      seq bigint NOT NULL,
      station_id uuid NOT NULL,
      serial_number text NOT NULL,
      workflow text NOT NULL))sql",
    R"sql(CREATE TABLE IF NOT EXISTS exclusions (
      change_id uuid PRIMARY KEY,
      value_id uuid NOT NULL,
      excluded boolean NOT NULL,
      reason text,
      seq bigint NOT NULL,
      station_id uuid NOT NULL,
      serial_number text NOT NULL,
      workflow text NOT NULL,
      made_at timestamptz NOT NULL))sql",
    R"sql(CREATE TABLE IF NOT EXISTS plans (
      change_id uuid PRIMARY KEY,
      set_id uuid NOT NULL,
      plan jsonb,
      seq bigint NOT NULL,
      station_id uuid NOT NULL,
      serial_number text NOT NULL,
      workflow text NOT NULL,
      made_at timestamptz NOT NULL))sql",
    TRIGGER_BODY_V1,
    "DROP TRIGGER IF EXISTS changes_arrived ON changes",
    R"sql(CREATE TRIGGER changes_arrived AFTER INSERT ON changes
      REFERENCING NEW TABLE AS arrived
      FOR EACH STATEMENT EXECUTE FUNCTION orvalis_changes_arrived())sql",
    // A value is live unless deleted, its set deleted, or its set cleared later in the same file.
    R"sql(CREATE OR REPLACE VIEW live_values AS
      SELECT v.value_id, v.station_id, v.serial_number, v.workflow, v.set_id,
             COALESCE((SELECT n.name FROM set_names n WHERE n.set_id = v.set_id ORDER BY n.seq DESC LIMIT 1),
                      s.name, v.set_name) AS set_name,
             v.identifier, v.measured_value, v.extra, v.seq, v.made_at,
             COALESCE((SELECT e.excluded FROM exclusions e WHERE e.value_id = v.value_id
                       ORDER BY e.seq DESC LIMIT 1), false) AS excluded
      FROM value_rows v LEFT JOIN named_sets s ON s.set_id = v.set_id
      WHERE NOT EXISTS (SELECT 1 FROM tombstones t WHERE t.kind = 'value_deleted' AND t.target = v.value_id)
        AND NOT EXISTS (SELECT 1 FROM tombstones t WHERE t.kind = 'set_deleted' AND t.target = v.set_id)
        AND NOT EXISTS (SELECT 1 FROM tombstones t
                        WHERE t.kind = 'set_cleared' AND t.target = v.set_id AND t.seq > v.seq
                          AND t.station_id = v.station_id AND t.serial_number = v.serial_number
                          AND t.workflow = v.workflow))sql",
    "REVOKE ALL ON stations, instruments, changes, named_sets, set_names, value_rows, tombstones, exclusions, "
    "plans, live_values, orvalis_schema FROM PUBLIC",
    "GRANT SELECT ON stations, instruments, changes, named_sets, set_names, value_rows, tombstones, exclusions, "
    "plans, live_values, orvalis_schema TO orvalis_station, orvalis_reader",
    "GRANT INSERT ON changes TO orvalis_station",
    "GRANT USAGE ON SCHEMA public TO orvalis_station, orvalis_reader",
    "REVOKE ALL ON FUNCTION orvalis_changes_arrived() FROM PUBLIC",
};

// Replaces the trigger function with the version that notifies. The trigger made by version 1
// calls the function by name, so it needs no change, and the REVOKE is repeated after the
// replacement. The indexes serve the lookups live_values and the readers make: values by
// instrument and set, sets by instrument, tombstones by target and kind, and the latest rename or
// exclusion per set or value ordered by seq.
const Migration VERSION_2 = {
    TRIGGER_BODY_V2,
    "REVOKE ALL ON FUNCTION orvalis_changes_arrived() FROM PUBLIC",
    "CREATE INDEX IF NOT EXISTS value_rows_instrument ON value_rows (serial_number, workflow, set_id)",
    "CREATE INDEX IF NOT EXISTS named_sets_instrument ON named_sets (serial_number, workflow)",
    "CREATE INDEX IF NOT EXISTS tombstones_target ON tombstones (target, kind)",
    "CREATE INDEX IF NOT EXISTS set_names_set ON set_names (set_id, seq)",
    "CREATE INDEX IF NOT EXISTS exclusions_value ON exclusions (value_id, seq)",
};

// A migration's position plus one is its version number: MIGRATIONS[0] is version 1 and
// MIGRATIONS[1] is version 2, so central_schema_version() is the list's length, here 2. A new
// migration goes at the end; inserting one earlier would make recorded version numbers name
// different statements.
const std::vector<const Migration*> MIGRATIONS = {&VERSION_1, &VERSION_2};

// Prefers the server's own text. When the server gave none and only the driver reported the
// failure, the message becomes the context `where`, a colon and the driver text, e.g. "reading the
// schema version: <driver text>". The driver text is always passed separately as well, so
// password_needed() can test both texts.
[[noreturn]] void fail(const QSqlError& error, const QString& where)
{
    const QString text = error.databaseText().trimmed();
    throw CentralError(text.isEmpty() ? where + QStringLiteral(": ") + error.driverText() : text,
                       error.driverText());
}

// Executes one statement on `db`, inside whatever transaction is open there. On failure the
// context is the statement's first 60 characters with its whitespace collapsed, so a multi-line
// CREATE TABLE reads "CREATE TABLE IF NOT EXISTS stations ( station_id uuid ...".
void run(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        fail(query.lastError(), statement.simplified().left(60));
}

// Requires orvalis_schema to exist, so callers check for the table first. coalesce turns the max
// over an empty table into 0, and a query returning no row also gives 0.
int read_version(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM orvalis_schema")))
        fail(query.lastError(), QStringLiteral("reading the schema version"));
    return query.next() ? query.value(0).toInt() : 0;
}

} // namespace

// Versions count from 1 without gaps, so the newest one equals the number of migrations.
int central_schema_version()
{
    return int(MIGRATIONS.size());
}

// to_regclass returns NULL instead of raising an error when the table is absent, so a fresh
// database reads as version 0 and the table is only read when it exists.
int central_schema_version_of(QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT to_regclass('orvalis_schema') IS NOT NULL")))
        fail(query.lastError(), QStringLiteral("looking for the schema version"));
    if (!query.next() || !query.value(0).toBool())
        return 0;
    return read_version(db);
}

void migrate_central_db(QSqlDatabase& admin, int up_to)
{
    // qBound clamps the target: a negative request becomes 0, and with two migrations a request
    // for 5 becomes 2. A target at or below the recorded version returns at once, which is why the
    // database is never taken down.
    up_to = qBound(0, up_to, central_schema_version());
    const int found = central_schema_version_of(admin);
    if (found >= up_to)
        return;
    // The version table is made outside any migration transaction so the LOCK TABLE in each step
    // has a table to lock. The check inside the DO block skips creation when the table appeared
    // after central_schema_version_of looked.
    if (found == 0)
        run(admin, QStringLiteral("DO $$ BEGIN IF to_regclass('orvalis_schema') IS NULL THEN "
                                  "CREATE TABLE orvalis_schema (version int NOT NULL); END IF; END $$"));
    // Walks every version from 1, not from `found`: a step already done is skipped after the lock,
    // which covers another administrator who moved the database on since `found` was read. Example
    // with found 1 and up_to 2: version 1 is opened, reread as 1 and rolled back; version 2 runs
    // its seven statements and records 2.
    for (int version = 1; version <= up_to; ++version) {
        // The transaction must start before anything else in the step, since SET LOCAL and the
        // lock both last only until it ends.
        if (!admin.transaction())
            fail(admin.lastError(), QStringLiteral("starting a migration"));
        try {
            // The server's notices of what already exists ("skipping") are no news to the administrator.
            run(admin, QStringLiteral("SET LOCAL client_min_messages = warning"));
            // Two administrators at once: the second waits here and then finds the step done.
            run(admin, QStringLiteral("LOCK TABLE orvalis_schema IN EXCLUSIVE MODE"));
            // Rereads the version under the lock, because the value seen before may be stale. The
            // rollback ends this step's transaction and with it the lock before the loop moves on.
            if (read_version(admin) >= version) {
                admin.rollback();
                continue;
            }
            // version - 1 turns the 1-based version into the vector index.
            for (const char* statement : *MIGRATIONS[size_t(version - 1)])
                run(admin, QString::fromUtf8(statement));
            // The table keeps one row: the old version is deleted and the new one inserted in the
            // same transaction as the migration's statements, so a rollback restores the old row
            // along with everything else.
            run(admin, QStringLiteral("DELETE FROM orvalis_schema"));
            QSqlQuery record(admin);
            record.prepare(QStringLiteral("INSERT INTO orvalis_schema (version) VALUES (?)"));
            record.addBindValue(version);
            if (!record.exec())
                fail(record.lastError(), QStringLiteral("recording the version"));
            // Only a successful commit makes the new version visible, so a failure at this point
            // leaves the previous version recorded.
            if (!admin.commit())
                fail(admin.lastError(), QStringLiteral("committing migration %1").arg(version));
        } catch (...) {
            // Any exception, whether a CentralError from run or fail or anything else, rolls back
            // this step's statements and is rethrown. Steps committed before it stay applied.
            admin.rollback();
            throw;
        }
    }
}

} // namespace orvalis
