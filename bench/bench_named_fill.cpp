// Figures for filling the group table when an instrument is applied, up to 10,000 named sets
// (goal: at most 0.5 s and 100 MB over the empty page). Each row's Delete, Modify and check box
// are painted, not widgets. Run with QT_QPA_PLATFORM=offscreen (or under a display). Prints
// elapsed time and peak resident memory, the empty page's first.

#include "config/catalogue.h"
#include "config/paths.h"
#include "core/record_database.h"
#include "protocol/identity.h"
#include "sim/absent_backends.h"
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "app/window_environment.h"
#include "bench_figures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace orvalis;

namespace {

constexpr std::uint32_t METER = 1;

using bench::peak_rss;

void fill(MainWindow& window, int rows, std::uint32_t serial)
{
    QList<NamedSetRow> stored;
    for (int i = 0; i < rows; ++i)
        stored.append({QStringLiteral("Group%1").arg(i + 1) + QStringLiteral("240611101010"), QStringLiteral("group %1").arg(i), "0"});
    RecordDatabase(QString::number(serial), Workflow::Coating).insert_groups(stored);

    Identity identity;
    identity.serial_number = serial;
    identity.meter_number = METER;
    identity.firmware = 200;
    QElapsedTimer wall;
    const std::clock_t cpu = std::clock();
    wall.start();
    window.page->initialize(identity, {0});
    const long long cpu_ms = static_cast<long long>((std::clock() - cpu) * 1000 / CLOCKS_PER_SEC);
    const auto* table = window.page->findChild<QTableWidget*>(QStringLiteral("tableWidget_group"));
    std::printf("initialize, group table of %5d rows   %6lld ms (CPU %6lld ms)  peak RSS %s\n", table->rowCount(),
                static_cast<long long>(wall.elapsed()), cpu_ms, qPrintable(peak_rss()));
    window.page->clear_page();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir folder;
    set_app_dir_override(folder.path());
    set_application_look();
    Catalogue catalogue;
    catalogue.devices[METER] = DeviceModel{METER, Workflow::Coating, 100};
    catalogue.units[0] = Unit{0, QStringLiteral("μm"), 1};
    install_catalogue(catalogue);
    set_window_environment({std::make_shared<AbsentHidBackend>(), std::make_shared<AbsentSerialBackend>(), CentralSettings{}});

    MainWindow window;
    window.showMaximized();
    QTimer::singleShot(0, &window, [&] {
        std::printf("the empty page                                                peak RSS %s\n", qPrintable(peak_rss()));
        std::uint32_t serial = 100;
        for (const int rows : {50, 255, 1000, 5000, 10000})
            fill(window, rows, serial++);
        window.close();
        app.quit();
    });
    return app.exec();
}
