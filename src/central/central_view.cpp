/*
 * Reads the central database for the window: a list of instruments with their counts, and a local
 * SQLite copy of one instrument's sets and values. CentralViewThread owns a QThread and a
 * CentralViewer moved onto it, and queues its public calls to the viewer, which marks what is
 * wanted and runs refresh. refresh connects on demand and writes the copy before the list. On a
 * server failure it drops the connection, marks both requests again and retries after five seconds
 * unless a password is needed. Notifications on the change channel mark the list, and the copy
 * when they name its serial number, then refresh after a short delay.
 */
#include "central/central_view.h"

#include "central/central_error.h"
#include "core/record_database.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace orvalis {

namespace {

// Must match the channel the version 2 trigger notifies on.
const QString CHANNEL = QStringLiteral("orvalis_changes");
// A burst of batches from several stations is read once, shortly after it ends.
constexpr int SETTLE_MS = 150;
// Delay before a new connection attempt after any failure other than a missing or refused
// password.
constexpr int RETRY_MS = 5000;

// Any workflow other than Coating maps to "hardness"; the text must match what the workflow column
// holds.
QString workflow_text(Workflow workflow)
{
    return workflow == Workflow::Coating ? QStringLiteral("coating") : QStringLiteral("hardness");
}

// The static atomic counter gives each connection a distinct name across threads, e.g.
// "orvalis-central-view-server-1" and then "orvalis-central-view-copy-2", since Qt connection
// names must be unique within the process.
QString next_name(const char* what)
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("orvalis-central-view-%1-%2").arg(QLatin1String(what)).arg(++counter);
}

// Runs a read with bound values; the server's text on failure.
QSqlQuery read(QSqlDatabase& server, const QString& sql, const QVariantList& values)
{
    // Forward-only, so rows are read once without being cached; values are bound by position, in
    // the order of the placeholders.
    QSqlQuery query(server);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw CentralError(query.lastError().databaseText(), query.lastError().driverText());
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        throw CentralError(query.lastError().databaseText(), query.lastError().driverText());
    return query;
}

// Instruments with the stations they came from, and what is live of them.
const QString SELECT_INSTRUMENTS = QStringLiteral(R"sql(
SELECT i.serial_number, i.workflow, count(DISTINCT i.station_id),
       COALESCE(max(l.n), 0), max(l.last),
       (SELECT count(DISTINCT COALESCE((SELECT n.name FROM set_names n WHERE n.set_id = s.set_id
                                        ORDER BY n.seq DESC LIMIT 1), s.name))
        FROM named_sets s
        WHERE s.serial_number = i.serial_number AND s.workflow = i.workflow
          AND NOT EXISTS (SELECT 1 FROM tombstones t WHERE t.kind = 'set_deleted' AND t.target = s.set_id))
FROM instruments i
LEFT JOIN (SELECT serial_number, workflow, count(*) AS n, max(made_at) AS last
           FROM live_values GROUP BY serial_number, workflow) l
       ON l.serial_number = i.serial_number AND l.workflow = i.workflow
GROUP BY i.serial_number, i.workflow
ORDER BY length(i.serial_number), i.serial_number, i.workflow)sql");

// The named sets as named now: one line per name over the stations, in the order first made.
const QString SELECT_SETS = QStringLiteral(R"sql(
SELECT name, min(identifier), min(made_at) AS first
FROM (SELECT COALESCE((SELECT n.name FROM set_names n WHERE n.set_id = s.set_id ORDER BY n.seq DESC LIMIT 1),
                      s.name) AS name, s.identifier, s.made_at
      FROM named_sets s
      WHERE s.serial_number = ? AND s.workflow = ?
        AND NOT EXISTS (SELECT 1 FROM tombstones t WHERE t.kind = 'set_deleted' AND t.target = s.set_id)) sets
GROUP BY name ORDER BY first, name)sql");

const QString SELECT_VALUES = QStringLiteral(
    "SELECT identifier, set_name, measured_value, extra FROM live_values "
    "WHERE serial_number = ? AND workflow = ? ORDER BY made_at, station_id, seq");

} // namespace

// Columns by position: serial number, workflow, number of distinct stations, live value count (0
// when there are none), time of the latest live value (NULL then), and the number of distinct
// current names among the instrument's sets that were not deleted.
QList<CentralInstrument> central_instruments(QSqlDatabase& server)
{
    QList<CentralInstrument> instruments;
    QSqlQuery query = read(server, SELECT_INSTRUMENTS, {});
    while (query.next()) {
        CentralInstrument instrument;
        instrument.serial_number = query.value(0).toString();
        // Any workflow text other than "coating" reads as Hardness.
        instrument.workflow =
            query.value(1).toString() == QLatin1String("coating") ? Workflow::Coating : Workflow::Hardness;
        instrument.stations = query.value(2).toInt();
        instrument.values = query.value(3).toLongLong();
        // A NULL time leaves last_value at its default.
        if (!query.value(4).isNull())
            instrument.last_value = query.value(4).toDateTime().toLocalTime();
        instrument.named_sets = query.value(5).toInt();
        instruments.append(instrument);
    }
    return instruments;
}

// Reads everything from the server before touching the file, then writes the sets and values into
// the SQLite file at `path` in one transaction, replacing its rows. Because the old rows are
// deleted inside that transaction, a failure keeps the previous copy.
void write_central_copy(QSqlDatabase& server, const QString& serial_number, Workflow workflow, const QString& path)
{
    const QVariantList key{serial_number, workflow_text(workflow)};
    QList<NamedSetRow> sets;
    QHash<QString, qsizetype> set_of;
    {
        QSqlQuery query = read(server, SELECT_SETS, key);
        while (query.next()) {
            // set_of maps a set name to its index in `sets`. SELECT_SETS groups by name, so sets
            // of the same name from several stations become one row carrying the smallest
            // identifier.
            set_of.insert(query.value(0).toString(), sets.size());
            sets.append({query.value(1).toString(), query.value(0).toString(), QString()});
        }
    }
    QList<DataRow> values;
    QHash<qsizetype, qint64> counts;
    {
        QSqlQuery query = read(server, SELECT_VALUES, key);
        while (query.next()) {
            DataRow row{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                        query.value(3).toString()};
            // A value whose set never arrived (it was made before the station kept an outbox,
            // on a file since replaced) still shows, under its own name.
            auto set = set_of.find(row.name);
            // Example: values under "A" and "B" when only "A" came back as a set. "B" is appended
            // with an empty id, and both sets then count their values.
            if (set == set_of.end()) {
                set = set_of.insert(row.name, sets.size());
                sets.append({QString(), row.name, QString()});
            }
            // Counts are keyed by the set's index, not its name.
            ++counts[*set];
            values.append(row);
        }
    }
    // Sets with no live values get "0", since QHash::value returns 0 for a missing key.
    for (qsizetype i = 0; i < sets.size(); ++i)
        sets[i].count = QString::number(counts.value(i));

    // Creates the file's folder first; SQLite does not create missing directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString name = next_name("copy");
    {
        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        file.setDatabaseName(path);
        // Waits up to 5 s for a lock held by a reader before a statement fails.
        file.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // The error is copied into the exception before rollback and close run, since they may
        // change the connection's last error.
        const auto fail = [&](const QSqlError& error) {
            const DatabaseError failure(error.databaseText(), error.driverText());
            file.rollback();
            file.close();
            throw failure;
        };
        if (!file.open())
            fail(file.lastError());
        QSqlQuery query(file);
        const auto run = [&](const QString& sql) {
            if (!query.exec(sql))
                fail(query.lastError());
        };
        // The browser reads while this writes: the log lets it go on with the old copy.
        run(QStringLiteral("PRAGMA journal_mode = WAL"));
        // Runs RecordDatabase's table statements for this workflow before the transaction begins.
        for (const QString& statement : RecordDatabase::table_statements(workflow))
            run(statement);
        if (!file.transaction())
            fail(file.lastError());
        // Coating keeps its sets in Groups with groupid and groupname, and substrate as the extra
        // value column; hardness uses Samples with sampleid and samplename, and scale. For coating
        // the first insert becomes "INSERT INTO Groups (groupid, groupname, datacount) VALUES (?,
        // ?, ?)".
        const bool coating = workflow == Workflow::Coating;
        const QString table = coating ? QStringLiteral("Groups") : QStringLiteral("Samples");
        const QString prefix = coating ? QStringLiteral("group") : QStringLiteral("sample");
        const QString extra = coating ? QStringLiteral("substrate") : QStringLiteral("scale");
        // Deleting inside the same transaction means readers see either the old rows or the new,
        // never an empty table.
        run(QStringLiteral("DELETE FROM %1").arg(table));
        run(QStringLiteral("DELETE FROM Datas"));
        if (!query.prepare(QStringLiteral("INSERT INTO %1 (%2id, %2name, datacount) VALUES (?, ?, ?)").arg(table, prefix)))
            fail(query.lastError());
        for (const NamedSetRow& set : sets) {
            query.bindValue(0, set.id);
            query.bindValue(1, set.name);
            query.bindValue(2, set.count);
            if (!query.exec())
                fail(query.lastError());
        }
        if (!query.prepare(QStringLiteral("INSERT INTO Datas (dataid, %1name, measuredvalue, %2) VALUES (?, ?, ?, ?)")
                               .arg(prefix, extra)))
            fail(query.lastError());
        for (const DataRow& value : values) {
            query.bindValue(0, value.id);
            query.bindValue(1, value.name);
            query.bindValue(2, value.measured_value);
            query.bindValue(3, value.extra);
            if (!query.exec())
                fail(query.lastError());
        }
        // The statement is finished before the commit and the query released before close, so no
        // statement is still open on the connection when it closes.
        query.finish();
        if (!file.commit())
            fail(file.lastError());
        query = QSqlQuery();
        file.close();
    }
    // Removed only after the block, once the last handle to the connection has gone out of scope.
    QSqlDatabase::removeDatabase(name);
}

// --- the reader on its thread ---------------------------------------------------------------

CentralViewer::CentralViewer(const CentralSettings& settings, const std::atomic_bool& stop)
    : settings_(settings),
      stop_(stop)
{
}

// Closes and removes a connection still open, with the handle reset first so Qt finds no copy in
// use.
CentralViewer::~CentralViewer()
{
    if (!connection_name_.isEmpty()) {
        server_.close();
        server_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_name_);
    }
}

// Tries again at once with the new password; refresh does nothing unless a list or a copy is
// wanted.
void CentralViewer::set_password(const QString& password)
{
    password_ = password;
    refresh();
}

void CentralViewer::list()
{
    list_wanted_ = true;
    refresh();
}

void CentralViewer::follow(const QString& serial_number, Workflow workflow, const QString& path)
{
    serial_ = serial_number;
    workflow_ = workflow;
    path_ = path;
    copy_wanted_ = true;
    refresh();
}

// Reuses an open connection. Otherwise it makes the timers on first use, opens a connection under
// a fresh name and subscribes to the change channel. Any failure goes through lost, which
// schedules a retry unless a password is needed.
bool CentralViewer::ensure_connected()
{
    if (server_.isValid() && server_.isOpen())
        return true;
    if (!settle_) {
        // Made here, on the reader's thread, where they run.
        settle_ = new QTimer(this);
        // Both timers are single-shot and call refresh; only the settle interval is fixed here,
        // and the retry interval is given when lost starts it.
        settle_->setSingleShot(true);
        settle_->setInterval(SETTLE_MS);
        connect(settle_, &QTimer::timeout, this, &CentralViewer::refresh);
        retry_ = new QTimer(this);
        retry_->setSingleShot(true);
        connect(retry_, &QTimer::timeout, this, &CentralViewer::refresh);
    }
    try {
        connection_name_ = next_name("server");
        server_ = open_connection(settings_, connection_name_, password_);
    } catch (const CentralError& error) {
        // open_connection already removed the connection on failure, so the name is cleared and
        // lost and the destructor do not remove it again.
        connection_name_.clear();
        lost(QString::fromUtf8(error.what()), error.password_needed());
        return false;
    }
    QSqlDriver* driver = server_.driver();
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString& channel, QSqlDriver::NotificationSource, const QVariant& payload) {
                if (channel == CHANNEL)
                    changes_arrived(payload.toString());
            });
    // Without a subscription no changes would be heard, so the connection is dropped through lost
    // and tried again later.
    if (!driver->subscribeToNotification(CHANNEL)) {
        lost(driver->lastError().text(), false);
        return false;
    }
    return true;
}

// Example: payload "S12,S7" while following S7 marks the copy, unless no path is set. The list is
// marked for any payload. A running settle timer is not restarted, so the refresh comes 150 ms
// after the first notification of a burst.
void CentralViewer::changes_arrived(const QString& serial_numbers)
{
    // The instrument list changes with any arrival; the copy only with its instrument's.
    if (serial_numbers.split(QLatin1Char(',')).contains(serial_))
        copy_wanted_ = !path_.isEmpty();
    list_wanted_ = true;
    if (!settle_->isActive())
        settle_->start();
}

// Does nothing after stop or when nothing is wanted. Each flag is cleared before its work, so a
// notification arriving meanwhile marks it again for the next run. The copy goes first, and stop
// is checked again before the list.
void CentralViewer::refresh()
{
    if (stop_ || (!list_wanted_ && !copy_wanted_))
        return;
    if (!ensure_connected())
        return;
    try {
        if (copy_wanted_ && !path_.isEmpty()) {
            copy_wanted_ = false;
            write_central_copy(server_, serial_, workflow_, path_);
            emit copied(serial_, path_);
        }
        if (list_wanted_ && !stop_) {
            list_wanted_ = false;
            emit listed(central_instruments(server_));
        }
    } catch (const CentralError& error) {
        // A server failure keeps both requests for the retry, and the copy is wanted again
        // whenever a path is set.
        copy_wanted_ = copy_wanted_ || !path_.isEmpty();
        list_wanted_ = true;
        lost(QString::fromUtf8(error.what()), error.password_needed());
    } catch (const DatabaseError& error) {
        emit failed(QString::fromUtf8(error.what()), false);
    }
}

// Drops the current connection, if any, so the next refresh opens a new one, then reports the
// failure.
void CentralViewer::lost(const QString& error, bool password)
{
    if (!connection_name_.isEmpty()) {
        server_.close();
        server_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_name_);
        connection_name_.clear();
    }
    emit failed(error, password);
    // A password is waited for; anything else is tried again.
    if (!password && retry_ && !stop_)
        retry_->start(RETRY_MS);
}

// Registers the metatypes so that listed's QList<CentralInstrument> can cross threads in queued
// connections. The viewer has no parent and holds stop_ by reference, so the flag is shared with
// it.
CentralViewThread::CentralViewThread(const CentralSettings& settings)
    : thread_(std::make_unique<QThread>())
{
    qRegisterMetaType<CentralInstrument>();
    qRegisterMetaType<QList<CentralInstrument>>();
    viewer_ = new CentralViewer(settings, stop_);
    viewer_->moveToThread(thread_.get());
    // Destroyed on its own thread as that ends, so its connection closes where it was made.
    QObject::connect(thread_.get(), &QThread::finished, viewer_, &QObject::deleteLater);
}

// stop() waits for the thread to end, and the viewer is then deleted through deleteLater on
// finished. A thread that was never started never finishes, so in that case the viewer is deleted
// here.
CentralViewThread::~CentralViewThread()
{
    stop();
    if (!thread_->isRunning() && !thread_->isFinished())
        delete viewer_;
}

void CentralViewThread::start()
{
    // Clears stop_ so a restarted thread serves calls again.
    stop_ = false;
    // Below the window's thread, like the sender.
    thread_->start(QThread::LowPriority);
}

void CentralViewThread::stop()
{
    stop_ = true;
    // stop_ is set before quit, so a refresh that is still running skips the list and schedules no
    // retry, and wait returns only once the thread has finished.
    if (thread_->isRunning()) {
        thread_->quit();
        thread_->wait();
    }
}

void CentralViewThread::set_password(const QString& password)
{
    // Runs on the viewer's thread through the queue; calls after stop are dropped. The lambda
    // holds its own copy of the password, so the caller's string may change or go away.
    if (!stop_)
        QMetaObject::invokeMethod(viewer_, [viewer = viewer_, password] { viewer->set_password(password); },
                                  Qt::QueuedConnection);
}

void CentralViewThread::list()
{
    if (!stop_)
        QMetaObject::invokeMethod(viewer_, &CentralViewer::list, Qt::QueuedConnection);
}

void CentralViewThread::follow(const QString& serial_number, Workflow workflow, const QString& path)
{
    if (!stop_)
        QMetaObject::invokeMethod(
            viewer_, [viewer = viewer_, serial_number, workflow, path] { viewer->follow(serial_number, workflow, path); },
            Qt::QueuedConnection);
}

} // namespace orvalis
