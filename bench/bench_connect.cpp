// How long the real window takes from plugging in the (paced) virtual instrument to a lit LED
// with the live reader running: USB with its arrival notification, and a serial port found by
// the poll. Offscreen; prints each run and the median.

#include "config/catalogue.h"
#include "sim/absent_backends.h"
#include "config/paths.h"
#include "sim/fake_hid_backend.h"
#include "sim/fake_serial_backend.h"
#include "sim/virtual_instrument.h"
#include "ui/main_window.h"
#include "app/window_environment.h"

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvalis;
using namespace orvalis::bench;

namespace {

constexpr int RUNS = 5;

void measure(const char* name, bool usb)
{
    auto instrument = coating_instrument(31415, true);
    instrument->unplug();
    if (usb)
        set_window_environment({std::make_shared<FakeHidBackend>(instrument), std::make_shared<AbsentSerialBackend>(), CentralSettings{}});
    else
        set_window_environment({std::make_shared<AbsentHidBackend>(), std::make_shared<FakeSerialBackend>(
                                                               instrument, QStringList{"ttyUSB0"}, "ttyUSB0"), CentralSettings{}});
    MainWindow window;
    window.show();
    wait_ms(300);
    QList<double> times;
    for (int run = 0; run < RUNS; ++run) {
        QElapsedTimer clock;
        instrument->plug();
        clock.start();
        if (usb)
            window._usb_hotplug(HotplugEvent::Arrival);
        const bool ok = wait_for([&] { return window.is_connected() && window.session().reader(); }, 15000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        std::printf("%s run %d: %s %.0f ms\n", name, run + 1, ok ? "connected after" : "NOT connected after", ms);
        times << ms;
        instrument->unplug();
        if (usb)
            window._usb_hotplug(HotplugEvent::Removal);
        wait_for([&] { return !window.session().transport(); }, 5000);
        // Unplugged at a random point of the poll cycle, as a person would.
        wait_ms(400 + 317 * run % 900);
    }
    std::printf("%s median: %.0f ms\n", name, median(times));
}

} // namespace

int main(int argc, char** argv)
{
    WindowBench bench(argc, argv);
    measure("USB (arrival notification)", true);
    measure("serial (poll)", false);
    return 0;
}
