#include "sim/wire_time.h"

#include "protocol/frame.h"
#include "protocol/replies.h"

namespace orvalis {

namespace {

constexpr double SERIAL_BYTES_PER_SECOND = 1920.0;
constexpr qint64 REPORT_PAYLOAD = 62;
// Header and CRC around a dynamic read's object (the units: 120 bytes in a 128-byte reply).
constexpr qint64 DYNAMIC_REPLY_OVERHEAD = UNITS_REPLY_SIZE - 2 * UNIT_COUNT;

// A memory read's reply carries `count` bytes of memory; a dynamic read's an object of `count` bytes.
qint64 reply_size(const SimRequest& request)
{
    return request.count + (request.function == FN_MEMORY_READ ? MEMORY_REPLY_OVERHEAD : DYNAMIC_REPLY_OVERHEAD);
}

} // namespace

double wire_seconds(bool usb, const QList<SimRequest>& requests)
{
    double total = 0;
    for (const SimRequest& r : requests) {
        const qint64 request = r.bytes.size();
        const qint64 reply = reply_size(r);
        if (usb)
            total += double((request + REPORT_PAYLOAD - 1) / REPORT_PAYLOAD + (reply + REPORT_PAYLOAD - 1) / REPORT_PAYLOAD)
                     / 1000.0;
        else
            total += double(request + reply) / SERIAL_BYTES_PER_SECOND;
    }
    return total;
}

} // namespace orvalis
