// Figures for the station's link to the central database, over loopback to a throw-away
// PostgreSQL server: the time to mirror one .xls sheet's worth of queued values (65,535; goal
// 2 s or less), and the latency of one value from wake() to the server's notification that it
// is committed (median of 50).

#include "central/central_schema.h"
#include "central/outbox_sender.h"
#include "bench_figures.h"
#include "outbox_writer.h"
#include "pg_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// All of these changes are written to the outbox before the sender starts.
constexpr int VALUES = 65535;
// With 50 runs, the median printed is the 26th sorted value, ms[25], the upper of the two middle
// ones.
constexpr int LATENCY_RUNS = 50;
// The same station identity is given to every OutboxWriter, one per database folder.
const QString STATION = QStringLiteral("11111111-2222-4333-8444-555555555555");

// Runs the event loop until `done` holds or `timeout_ms` passed; false on the time-out.
template <typename Done>
bool run_until(Done done, int timeout_ms = 120000)
{
    // Blocked in the event loop between looks: a loop that spun here would take a core from
    // the sender and the server it measures.
    QEventLoop loop;
    // The timer checks done every 2 ms. done is also checked once before the loop, so a condition
    // that already holds returns at once without entering exec.
    QTimer look;
    QElapsedTimer waited;
    waited.start();
    bool met = done();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        met = done();
        // The time-out is checked only on a tick, so the return can be up to one tick late. met is
        // still false then, and that is what the caller receives.
        if (met || waited.elapsed() > timeout_ms)
            loop.quit();
    });
    if (!met) {
        look.start(2);
        loop.exec();
    }
    return met;
}

// Each measurement gets a fresh database with the migrations applied and its own login with the
// orvalis_station role. A false return makes the caller skip that measurement.
bool prepare(PgServer& server, const QString& database, const QString& login)
{
    QString problem;
    if (!server.create_database(database, &problem)) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return false;
    }
    if (!server.migrate(database, &problem)) {
        std::printf("%s\n", qPrintable(problem));
        return false;
    }
    return server.create_login(login, QStringLiteral("orvalis_station"));
}

void mirror(PgServer& server, const QTemporaryDir& dir, int batch_rows)
{
    // The batch size goes into the database, login and folder names, so the two mirror runs on one
    // server do not share queued values or rows.
    const QString database = QStringLiteral("bench_mirror_%1").arg(batch_rows);
    const QString login = QStringLiteral("bench_station_%1").arg(batch_rows);
    if (!prepare(server, database, login))
        return;
    const QString folder = dir.filePath(database);
    OutboxWriter writer(folder, STATION, QStringLiteral("3300101"));
    QList<OutboxChange> changes;
    changes.reserve(VALUES);
    for (int i = 0; i < VALUES; ++i)
        changes << OutboxWriter::value_stored(QString(), QStringLiteral("Group%1").arg(i % 20),
                                              QStringLiteral("Data%1240611101010").arg(i),
                                              QString::number(1000 + (i * 37) % 20000 - 500), QStringLiteral("1"));
    writer.append(changes);

    OutboxSenderThread sender(server.settings(login, database), folder, batch_rows);
    CentralState last;
    // With the application object as context, the lambda runs on the main thread. There
    // run_until's event loop delivers each state, and the latest one is kept in last.
    QObject::connect(sender.sender(), &OutboxSender::state_changed, QCoreApplication::instance(),
                     [&last](const CentralState& state) { last = state; });
    bench::Stopwatch timer;
    timer.start();
    sender.start();
    const bool done = run_until([&] { return last.phase == CentralState::Online && last.queued == 0; });
    // CPU time covers only this process; the server's work shows only in the wall time.
    std::printf("mirror %d queued values, batches of %5d: %s %6.2f s (CPU of this process %5lld ms)  peak RSS %s\n",
                VALUES, batch_rows, done ? "" : "(timed out)", double(timer.wall_ms()) / 1000.0, timer.cpu_ms(),
                qPrintable(bench::peak_rss()));
    // Stopped before returning, because the sender and the last state it writes to are locals of
    // this function.
    sender.stop();
}

void latency(PgServer& server, const QTemporaryDir& dir)
{
    const QString database = QStringLiteral("bench_latency");
    const QString login = QStringLiteral("bench_station_latency");
    if (!prepare(server, database, login))
        return;
    const QString folder = dir.filePath(database);
    OutboxWriter writer(folder, STATION, QStringLiteral("3300102"));

    // A separate admin connection listens on the central channel. Every notification it hears
    // increments heard, whatever the notification carries.
    QSqlDatabase listener = server.admin(QStringLiteral("bench-listener"), database);
    int heard = 0;
    QObject::connect(listener.driver(), &QSqlDriver::notification, QCoreApplication::instance(),
                     [&heard] { ++heard; });
    listener.driver()->subscribeToNotification(QString::fromLatin1(CENTRAL_NOTIFY_CHANNEL));

    OutboxSenderThread sender(server.settings(login, database), folder);
    CentralState last;
    QObject::connect(sender.sender(), &OutboxSender::state_changed, QCoreApplication::instance(),
                     [&last](const CentralState& state) { last = state; });
    sender.start();
    // Waiting for Online first keeps connecting out of the timed runs; the result is not checked.
    run_until([&] { return last.phase == CentralState::Online; });

    QList<double> ms;
    for (int run = 0; run < LATENCY_RUNS; ++run) {
        // The station commits its value, then wakes the sender: only the sending is timed.
        writer.append({OutboxWriter::value_stored(QString(), "Live", QStringLiteral("L%1").arg(run), "12", "Fe")});
        const int before = heard;
        QElapsedTimer timer;
        timer.start();
        sender.wake();
        // On a time-out the runs stop, and the figures below use only the values that arrived.
        if (!run_until([&] { return heard > before; }, 30000)) {
            std::printf("latency: value %d never arrived\n", run);
            break;
        }
        ms << double(timer.nsecsElapsed()) / 1e6;
    }
    sender.stop();
    // Sorted once, so the median, min and max are read by position.
    std::sort(ms.begin(), ms.end());
    if (!ms.isEmpty())
        std::printf("latency of one value, wake() to committed on the server: median %.1f ms, min %.1f ms, "
                    "max %.1f ms (%lld runs)\n",
                    ms[ms.size() / 2], ms.first(), ms.last(), static_cast<long long>(ms.size()));
    listener.close();
    // The handle is dropped before removeDatabase, because Qt does not remove a connection while a
    // QSqlDatabase still refers to it.
    listener = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-listener"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (PgServer::binaries().isEmpty()) {
        std::fprintf(stderr, "PostgreSQL's server programs are not installed (Debian: postgresql)\n");
        return 1;
    }
    QTemporaryDir dir;
    PgServer server;
    QString problem;
    if (!dir.isValid() || !server.start(&problem)) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(problem));
        return 1;
    }
    // The default batch size, then 20,000 rows per batch, on separate databases for comparison.
    mirror(server, dir, OutboxSender::DEFAULT_BATCH_ROWS);
    mirror(server, dir, 20000);
    latency(server, dir);
    return 0;
}
