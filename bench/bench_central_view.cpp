// From one station to another's window: a value stored at one station (committed with its
// outbox row, the sender woken) until it shows in the data browser of another, which follows
// that instrument from the central database (the server's notification, the copy written, the
// browser's look at the file). Median and maximum of 30, over loopback to a throw-away server.

#include "central/central_schema.h"
#include "central/outbox_sender.h"
#include "config/catalogue.h"
#include "ui/data_browser.h"
#include "ui/first_page.h"

#include "bench_support.h"
#include "central_station.h"
#include "pg_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>

#include <cstdio>

using namespace orvalis;
using namespace orvalis::bench;

namespace {

constexpr int RUNS = 30;

} // namespace

int main(int argc, char** argv)
{
    WindowBench bench(argc, argv);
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
    server.create_login(QStringLiteral("station"), QStringLiteral("orvalis_station"));
    server.create_login(QStringLiteral("office"), QStringLiteral("orvalis_reader"));

    const QString serial = QStringLiteral("97531");
    test::CentralStation station(serial);
    station.set(QStringLiteral("Deck"));
    station.value(QStringLiteral("Deck"), QStringLiteral("1000"));
    OutboxSenderThread sender(server.settings(QStringLiteral("station")), station.folder());
    sender.start();
    sender.wake();

    QTemporaryDir office_folder;
    DataBrowser browser(office_folder.path(), Language::English, nullptr, server.settings(QStringLiteral("office")));
    browser.show();
    if (!wait_for([&] { return !browser.central_instruments().isEmpty(); }, 30000)) {
        std::printf("the browser did not list the central instrument\n");
        return 1;
    }
    browser.list()->setCurrentCell(int(browser.instruments().size()), DataBrowser::KIND_COLUMN);
    auto* data = browser.page()->findChild<QTableWidget*>(QStringLiteral("tableWidget_data"));
    if (!wait_for([&] { return data->rowCount() == 1; }, 30000)) {
        std::printf("the browser did not show the instrument's value\n");
        return 1;
    }

    QList<double> shown;
    for (int run = 0; run < RUNS; ++run) {
        const int before = data->rowCount();
        QElapsedTimer clock;
        clock.start();
        station.value(QStringLiteral("Deck"), QString::number(1001 + run));
        sender.wake(); // as the window's link does after each commit that queued a change
        if (!wait_for([&] { return data->rowCount() == before + 1; }, 10000)) {
            std::printf("run %d: the value did not show\n", run + 1);
            return 1;
        }
        shown << ms_since(clock);
        wait_ms(100 + 37 * (run % 5)); // at different points of the browser's look
    }
    std::printf("one value stored at a station until shown in another station's data browser: median %.0f ms, "
                "max %.0f ms (%d runs; the browser looks every %d ms)\n",
                median(shown), maximum(shown), RUNS, DataBrowser::POLL_MS);
    return 0;
}
