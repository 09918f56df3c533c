/*
 * Wraps the virtual instrument's HID channel in reports, and provides an interface that never
 * answers. SilentHidDevice's close wakes a reader waiting in another thread.
 */
#include "sim/fake_hid_device.h"

#include "comm/io_error.h"
#include "sim/fake_hid_backend.h"

#include <chrono>

namespace orvalis {

FakeHidDevice::FakeHidDevice(std::shared_ptr<VirtualInstrument> instrument, std::shared_ptr<SimChannel> channel,
                             char padding)
    : instrument_(std::move(instrument)), channel_(std::move(channel)), padding_(padding)
{
}

// Detaches the channel when the device is destroyed, including when it is dropped without close.
FakeHidDevice::~FakeHidDevice()
{
    close();
}

void FakeHidDevice::set_blocking(bool blocking)
{
    // Reads always honour their own time-out, as hid_read_timeout does.
    blocking_ = blocking;
}

// Returns empty on time-out, and a raw stray piece passes unchanged up to max_size. Any other
// piece becomes ID, length byte, data, then padding up to 64 bytes: 10 data bytes give 1 + 1 + 10
// bytes and 52 padding bytes.
QByteArray FakeHidDevice::read(int max_size, int timeout_ms)
{
    const auto piece = instrument_->hid_read(channel_, timeout_ms);
    if (!piece)
        return {};
    if (piece->raw)
        return piece->data.left(max_size);
    QByteArray report;
    report.reserve(FakeHidBackend::REPORT_SIZE);
    report.append(FakeHidBackend::REPORT_ID);
    report.append(char(piece->data.size()));
    report.append(piece->data);
    report.append(FakeHidBackend::REPORT_SIZE - report.size(), padding_);
    return report.left(max_size);
}

// A dead channel gives -1. A report is readable when it has the report ID, a length byte no
// greater than HID_CHUNK, and at least that many bytes after the two-byte header. Only those bytes
// reach the instrument, so {0x3F, 3, a, b, c, pad...} delivers a, b, c.
int FakeHidDevice::write(const QByteArray& report)
{
    if (!instrument_->alive(channel_))
        return -1;
    const bool well_formed = report.size() >= 2 && report[0] == FakeHidBackend::REPORT_ID
        && std::uint8_t(report[1]) <= SimChannel::HID_CHUNK && report.size() >= 2 + std::uint8_t(report[1]);
    // The instrument ignores a report it cannot read; the facility still sent it.
    if (well_formed && !instrument_->host_write(channel_, report.sliced(2, std::uint8_t(report[1]))))
        return -1;
    return int(report.size());
}

void FakeHidDevice::close()
{
    instrument_->detach(channel_);
}

// Throws if the handle is closed before or during the wait. A negative time-out waits until close;
// any other waits out the time-out and returns nothing.
QByteArray SilentHidDevice::read(int /*max_size*/, int timeout_ms)
{
    std::unique_lock lock(mutex_);
    if (closed_)
        throw IoError("handle closed");
    if (timeout_ms < 0)
        closed_cv_.wait(lock, [this] { return closed_; });
    else
        closed_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return closed_; });
    if (closed_)
        throw IoError("handle closed");
    return {};
}

int SilentHidDevice::write(const QByteArray& report)
{
    std::lock_guard guard(mutex_);
    return closed_ ? -1 : int(report.size());
}

void SilentHidDevice::close()
{
    std::lock_guard guard(mutex_);
    closed_ = true;
    closed_cv_.notify_all();
}

} // namespace orvalis
