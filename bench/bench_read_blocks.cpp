// read_blocks of a full record area (6,000 coating records, 36,000 bytes) from the paced
// virtual instrument over each link, against the pure wire time of the bytes exchanged:
// serial, request and reply bytes at 1,920 bytes/s (19200 baud, 8N1); USB, one 64-byte
// report each way per millisecond.

#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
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

std::shared_ptr<Transport> open_link(bool usb, const std::shared_ptr<VirtualInstrument>& instrument)
{
    if (usb) {
        auto link = std::make_shared<LinkerUSB>(std::make_shared<FakeHidBackend>(instrument));
        link->open();
        return link;
    }
    auto link = std::make_shared<LinkerSerial>(std::make_shared<FakeSerialBackend>(instrument));
    link->open(QStringLiteral("ttyUSB0"));
    return link;
}

void run(bool usb, int repeats)
{
    const char* name = usb ? "usb" : "serial";
    const auto instrument = stocked();
    const auto link = open_link(usb, instrument);
    MeterDevice device(link);
    for (int run = 0; run < repeats; ++run) {
        instrument->clear_requests();
        int packets = 0;
        QElapsedTimer timer;
        timer.start();
        const QByteArray area = device.read_blocks(MeterDevice::RECORDS_ADDRESS, RECORDS * RECORD_SIZE,
                                                   [&](int) { ++packets; });
        const double elapsed = timer.nsecsElapsed() / 1e9;
        const double wire = wire_seconds(usb, instrument->requests());
        std::printf("%-6s run %d: %d bytes in %d packets, %.3f s elapsed, wire %.3f s, ratio %.3f (target %s)\n",
                    name, run + 1, int(area.size()), packets, elapsed, wire, elapsed / wire,
                    usb ? "<= 1.25" : "<= 1.05");
    }
    link->close();
}

} // namespace

int main()
{
    run(false, 1);
    run(true, 5);
    return 0;
}
