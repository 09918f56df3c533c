// read_blocks of a full record area (6,000 coating records, 36,000 bytes) from the paced
// virtual instrument over each link, against the pure wire time of the bytes exchanged:
// serial, request and reply bytes at 1,920 bytes/s (19200 baud, 8N1); USB, one 64-byte
// report each way per millisecond. Each link also runs with the facility behind it given an
// owner thread per device, as the real hidapi and libserialport backends have: the cost of
// handing every call to that thread.

#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
#include "comm/owned_backends.h"
#include "core/meter_device.h"
#include "sim/fake_hid_backend.h"
#include "sim/fake_serial_backend.h"
#include "sim/virtual_instrument.h"
#include "sim/wire_time.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace orvalis;

namespace {

constexpr int RECORDS = 6000;
constexpr int RECORD_SIZE = 6;

std::shared_ptr<VirtualInstrument> stocked()
{
    auto instrument = std::make_shared<VirtualInstrument>();
    instrument->set_paced(true);
    for (int g = 0; g < 10; ++g) {
        QList<CoatingValue> values;
        for (int i = 0; i < RECORDS / 10; ++i)
            values.append({g * 100 + i, std::uint8_t(1 + i % 2)});
        instrument->add_group(QStringLiteral("G%1").arg(g + 1), values);
    }
    return instrument;
}

std::shared_ptr<Transport> open_link(bool usb, bool owned, const std::shared_ptr<VirtualInstrument>& instrument)
{
    if (usb) {
        std::shared_ptr<HidBackend> backend = std::make_shared<FakeHidBackend>(instrument);
        auto link = std::make_shared<LinkerUSB>(owned ? owned_hid_backend(backend) : backend);
        link->open();
        return link;
    }
    std::shared_ptr<SerialBackend> backend = std::make_shared<FakeSerialBackend>(instrument);
    auto link = std::make_shared<LinkerSerial>(owned ? owned_serial_backend(backend) : backend);
    link->open(QStringLiteral("ttyUSB0"));
    return link;
}

void run(bool usb, bool owned, int repeats)
{
    const char* name = usb ? (owned ? "usb, owned" : "usb") : (owned ? "serial, owned" : "serial");
    const auto instrument = stocked();
    const auto link = open_link(usb, owned, instrument);
    MeterDevice device(link);
    for (int run = 0; run < repeats; ++run) {
        instrument->clear_requests();
        int packets = 0;
        QElapsedTimer timer;
        timer.start();
        const QByteArray area = device.read_blocks(MeterDevice::RECORDS_ADDRESS, RECORDS * RECORD_SIZE,
                                                   [&](int, const QByteArray&) { ++packets; });
        const double elapsed = timer.nsecsElapsed() / 1e9;
        const double wire = wire_seconds(usb, instrument->requests());
        std::printf("%-13s run %d: %d bytes in %d packets, %.3f s elapsed, wire %.3f s, ratio %.3f (target %s)\n",
                    name, run + 1, int(area.size()), packets, elapsed, wire, elapsed / wire,
                    usb ? "<= 1.25" : "<= 1.05");
    }
    link->close();
}

} // namespace

int main()
{
    for (const bool owned : {false, true}) {
        run(false, owned, 1);
        run(true, owned, 5);
    }
    return 0;
}
