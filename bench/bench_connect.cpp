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
#include "ui/window_environment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace orvalis;

namespace {

constexpr int RUNS = 5;

std::shared_ptr<VirtualInstrument> coating_instrument()
{
    auto instrument = std::make_shared<VirtualInstrument>();
    SimIdentity identity;
    identity.serial_number = 31415;
    identity.meter_number = 1101;
    identity.firmware = 130;
    identity.function_code = 0;
    instrument->set_identity(identity);
    instrument->set_workflow(SimWorkflow::Coating);
    instrument->set_units(QList<std::uint16_t>(60, 0));
    instrument->set_paced(true);
    return instrument;
}

// Runs the event loop until `done` or the time is up.
template <class F>
bool wait_for(F done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void wait_ms(int ms)
{
    wait_for([] { return false; }, ms);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char* name, bool usb)
{
    auto instrument = coating_instrument();
    instrument->unplug();
    if (usb)
        set_window_environment({std::make_shared<FakeHidBackend>(instrument), std::make_shared<AbsentSerialBackend>()});
    else
        set_window_environment({std::make_shared<AbsentHidBackend>(), std::make_shared<FakeSerialBackend>(
                                                               instrument, QStringList{"ttyUSB0"}, "ttyUSB0")});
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
        const bool ok = wait_for([&] { return window.is_connected() && window.reader; }, 15000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        std::printf("%s run %d: %s %.0f ms\n", name, run + 1, ok ? "connected after" : "NOT connected after", ms);
        times << ms;
        instrument->unplug();
        if (usb)
            window._usb_hotplug(HotplugEvent::Removal);
        wait_for([&] { return !window.transport; }, 5000);
        // Unplugged at a random point of the poll cycle, as a person would.
        wait_ms(400 + 317 * run % 900);
    }
    std::printf("%s median: %.0f ms\n", name, median(times));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    set_app_dir_override(dir.path());
    install_catalogue(load_catalogue());
    measure("USB (arrival notification)", true);
    measure("serial (poll)", false);
    return 0;
}
