// "Read Records" of 65,535 coating records (one .xls sheet's worth, in 16 groups) from the
// paced virtual instrument, through the real window, over each link with its owner thread: the whole import against
// the pure wire time of its exchanges (goal: no more than 5 % beyond it), and the GUI thread's
// share, decoding the records, storing them in one transaction and showing the current
// group's values (goal: 2 s or less). Offscreen. The serial run takes about four minutes.

#include "config/catalogue.h"
#include "comm/owned_backends.h"
#include "config/paths.h"
#include "core/meter_device.h"
#include "sim/absent_backends.h"
#include "sim/fake_hid_backend.h"
#include "sim/fake_serial_backend.h"
#include "sim/wire_time.h"
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "app/window_environment.h"

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

using namespace orvalis;
using namespace orvalis::bench;

namespace {

constexpr int RECORDS = 65535;
constexpr int GROUPS = 16;

void stock(VirtualInstrument& instrument)
{
    int left = RECORDS;
    for (int g = 0; g < GROUPS; ++g) {
        const int n = g == GROUPS - 1 ? left : RECORDS / GROUPS;
        left -= n;
        QList<CoatingValue> values;
        values.reserve(n);
        for (int i = 0; i < n; ++i)
            values.append({g * 1000 + i % 5000, std::uint8_t(1 + i % 2)});
        instrument.add_group(QStringLiteral("G%1").arg(g + 1), values);
    }
}

bool settled(MainWindow& window)
{
    return !window.session().busy() && !window.page->book.pending_import && !window.page->_phase_two_waiting();
}

void run(bool usb, std::uint32_t serial)
{
    const char* name = usb ? "USB" : "serial";
    const auto instrument = coating_instrument(serial, true);
    stock(*instrument);
    // Behind an owner thread per device, as the real hidapi and libserialport backends are.
    if (usb)
        set_window_environment({owned_hid_backend(std::make_shared<FakeHidBackend>(instrument)),
                                std::make_shared<AbsentSerialBackend>(), CentralSettings{}});
    else
        set_window_environment(
            {std::make_shared<AbsentHidBackend>(),
             owned_serial_backend(std::make_shared<FakeSerialBackend>(instrument, QStringList{"ttyUSB0"}, "ttyUSB0")), CentralSettings{}});
    MainWindow window;
    const MessageBoxCloser closer; // the import's summary at the end
    window.show();
    if (!wait_for([&] { return window.is_connected() && !window.session().busy(); }, 60000)) {
        std::printf("%s: not connected\n", name);
        return;
    }
    wait_ms(200);
    instrument->clear_requests();
    QElapsedTimer clock;
    clock.start();
    window.page->read_records();
    // Timed at the first settled look; the look 50 ms later only makes sure it stays settled.
    double elapsed = 0;
    wait_for(
        [&] {
            if (!settled(window))
                return false;
            elapsed = double(clock.nsecsElapsed()) / 1e9;
            wait_ms(50);
            return settled(window);
        },
        900000);
    const double wire = wire_seconds(usb, instrument->requests());
    const int shown = window.page->findChild<QTableWidget*>(QStringLiteral("tableWidget_data"))->rowCount();
    std::printf("%-6s import of %d records: %.2f s elapsed, wire %.2f s, %.1f %% beyond the wire (goal <= 5 %%); "
                "%d values of the last group shown\n",
                name, RECORDS, elapsed, wire, 100.0 * (elapsed - wire) / wire, shown);

    // The GUI thread's share alone: the same records handed to phase two's completion again.
    PhaseTwoResult result;
    result.records = instrument->edit([](InstrumentModel& m) { return m.record_area(); });
    result.units = QList<std::uint16_t>(60, 0);
    QStringList names;
    for (int g = 1; g <= GROUPS; ++g)
        names << QStringLiteral("G%1").arg(g);
    window.page->book.pending_import = PendingImport{RECORDS, names, QString::number(serial), Workflow::Coating};
    clock.start();
    window.page->_records_phase_two(result);
    std::printf("%-6s decoding, storing in one transaction and showing %d records: %.0f ms (goal <= 2000 ms)\n", name,
                RECORDS, double(clock.nsecsElapsed()) / 1e6);
    window.close();
}

} // namespace

int main(int argc, char** argv)
{
    WindowBench bench(argc, argv);
    // --usb-only or --serial-only runs one link.
    const char* only = argc > 1 ? argv[1] : "";
    if (std::strcmp(only, "--serial-only") != 0)
        run(true, 16180);
    if (std::strcmp(only, "--usb-only") != 0)
        run(false, 16181);
    return 0;
}
