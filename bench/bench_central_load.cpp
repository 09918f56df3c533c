// Eight stations at once against one central database: each a real window (offscreen) in a
// process of its own, with its instrument's file holding one .xls sheet's worth of values that
// were never mirrored (65,510 queued when the file opens, 25 more measured live while they are
// sent). Prints each station's live-value handling at the window while its sender works, when
// its outbox was empty, the values on the server (exactly 8 × 65,535 = 524,280) and the
// throughput. Over loopback to a throw-away PostgreSQL server; run on demand.
//
//   bench_central_load                   the whole run (starts the server and the stations)
//   bench_central_load --station N URL   one station (started by the run)

#include "app/central_link.h"
#include "app/window_environment.h"
#include "central/central_schema.h"
#include "config/catalogue.h"
#include "core/record_database.h"
#include "sim/absent_backends.h"
#include "sim/fake_hid_backend.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include "bench_support.h"
#include "pg_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTableWidget>

#include <cstdio>
#include <memory>
#include <vector>

using namespace orvalis;
using namespace orvalis::bench;

namespace {

// ORVALIS_STATIONS runs fewer, to tell the stations' sharing of this machine from the link.
int stations_to_run()
{
    const int asked = qEnvironmentVariableIntValue("ORVALIS_STATIONS");
    return asked > 0 ? asked : 8;
}
constexpr int PER_STATION = 65535;
constexpr int LIVE = 25;
constexpr int QUEUED = PER_STATION - LIVE;
constexpr int SETTLE_MS = 20 * 60 * 1000;

std::uint32_t serial_of(int station)
{
    return 5100 + std::uint32_t(station);
}

int run_station(int argc, char** argv, int station, const QString& url)
{
    WindowBench bench(argc, argv);
    const std::uint32_t serial = serial_of(station);
    seed_coating_group(serial, QUEUED, [](int i) { return 1000 + (i * 37) % 20000 - 500; });

    QString problem;
    const CentralSettings central = CentralSettings::from_url(url, &problem);
    if (!problem.isEmpty()) {
        std::printf("station %d: %s\n", station, qPrintable(problem));
        return 1;
    }
    const auto instrument = coating_instrument(serial, false);
    set_window_environment({std::make_shared<FakeHidBackend>(instrument), std::make_shared<AbsentSerialBackend>(), central});
    MainWindow window;
    window.show();
    QElapsedTimer clock;
    clock.start();
    const auto rows = [&] {
        return window.page->findChild<QTableWidget*>(QStringLiteral("tableWidget_data"))->rowCount();
    };
    if (!wait_for([&] { return window.is_connected() && !window.session().busy() && rows() == QUEUED; }, SETTLE_MS)) {
        std::printf("station %d: the window did not connect and show %d rows\n", station, QUEUED);
        return 1;
    }
    const double connected_ms = ms_since(clock);

    // Live values while the sender works through the queue on its own thread.
    QList<double> handling;
    for (int run = 0; run < LIVE; ++run) {
        const QByteArray frame = InstrumentModel::live_coating(500 + run, 1);
        QElapsedTimer one;
        one.start();
        window.page->receive_live(frame);
        handling << ms_since(one);
        wait_ms(40);
    }
    // The file's own outbox says when all went: the line may lag behind a sender that had
    // little of the processor.
    const QString path = RecordDatabase::file_path(QString::number(serial));
    const auto outbox_rows = [&] {
        qint64 rows = -1;
        {
            QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-outbox"));
            file.setDatabaseName(path);
            if (file.open()) {
                QSqlQuery query(file);
                if (query.exec(QStringLiteral("SELECT count(*) FROM Outbox")) && query.next())
                    rows = query.value(0).toLongLong();
            }
            file.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-outbox"));
        return rows;
    };
    if (!wait_for(
            [&] {
                const CentralState& state = window.central()->state();
                return state.phase == CentralState::Online && state.queued == 0 && outbox_rows() == 0;
            },
            SETTLE_MS)) {
        std::printf("station %d: the outbox was not emptied: %s\n", station,
                    qPrintable(central_state_text(window.central()->state(), false)));
        return 1;
    }
    std::printf("station %d: connected and %d rows shown after %.0f ms; live value at the window while sending: "
                "median %.2f ms, max %.2f ms (goal <= 10 ms); outbox empty %.1f s after start\n",
                station, QUEUED, connected_ms, median(handling), maximum(handling), ms_since(clock) / 1000.0);
    std::fflush(stdout);
    return 0;
}

qint64 count(test::PgServer& server, const QString& sql)
{
    qint64 n = -1;
    {
        QSqlDatabase db = server.admin(QStringLiteral("bench-count"));
        QSqlQuery query(db);
        if (query.exec(sql) && query.next())
            n = query.value(0).toLongLong();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-count"));
    return n;
}

int run_all(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::PgServer server;
    QString problem;
    if (!server.start(&problem)) {
        std::printf("the test server did not start: %s\n", qPrintable(problem));
        return 1;
    }
    if (!server.migrate(QStringLiteral("orvalis"), &problem)) {
        std::printf("%s\n", qPrintable(problem));
        return 1;
    }
    if (!server.create_login(QStringLiteral("station"), QStringLiteral("orvalis_station"), QString(), &problem)) {
        std::printf("%s\n", qPrintable(problem));
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> stations;
    const int STATIONS = stations_to_run();
    for (int i = 0; i < STATIONS; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--station"), QString::number(i), server.url(QStringLiteral("station"))});
        stations.push_back(std::move(process));
    }
    int failed = 0;
    for (auto& process : stations) {
        if (!process->waitForFinished(SETTLE_MS) || process->exitCode() != 0)
            ++failed;
    }
    const double seconds = ms_since(clock) / 1000.0;
    const qint64 values = count(server, QStringLiteral("SELECT count(*) FROM value_rows"));
    const qint64 distinct = count(server, QStringLiteral("SELECT count(DISTINCT (serial_number, identifier, seq)) FROM value_rows"));
    const qint64 changes = count(server, QStringLiteral("SELECT count(*) FROM changes"));
    std::printf("%d stations, %d failed; on the server: %lld values (%lld distinct; expected %d), %lld changes\n",
                STATIONS, failed, values, distinct, STATIONS * PER_STATION, changes);
    // The server's own clock: from the first batch committed to the last.
    const qint64 span_ms = count(server, QStringLiteral("SELECT (extract(epoch FROM max(received_at) - "
                                                        "min(received_at)) * 1000)::bigint FROM changes"));
    std::printf("the server took them in over %.1f s (first batch to last): %.0f changes a second\n",
                double(span_ms) / 1000.0, span_ms > 0 ? double(changes) * 1000.0 / double(span_ms) : 0.0);
    std::printf("the whole run (stations started, files filled, windows connected, outboxes sent): %.1f s\n", seconds);
    return failed == 0 && values == STATIONS * PER_STATION ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--station")
        return run_station(argc, argv, QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]));
    return run_all(argc, argv);
}
