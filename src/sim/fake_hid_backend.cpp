/*
 * Serves the virtual instrument, and any silent interfaces, through the HidBackend calls. One
 * mutex guards the silent list, the padding and the failure switch, which enumerate and open read.
 */
#include "sim/fake_hid_backend.h"

#include "comm/io_error.h"
#include "sim/fake_hid_device.h"

namespace orvalis {

FakeHidBackend::FakeHidBackend(std::shared_ptr<VirtualInstrument> instrument, const QByteArray& path)
    : instrument_(std::move(instrument)), path_(path)
{
}

void FakeHidBackend::add_silent_interface(const QByteArray& path)
{
    std::lock_guard guard(mutex_);
    silent_.append(path);
}

// Forwarded to the instrument without taking the mutex.
void FakeHidBackend::set_stray_reports(const QList<QByteArray>& reports)
{
    instrument_->set_stray_reports(reports);
}

void FakeHidBackend::set_report_padding(char padding)
{
    std::lock_guard guard(mutex_);
    padding_ = padding;
}

void FakeHidBackend::set_enumerate_fails(bool fails)
{
    std::lock_guard guard(mutex_);
    enumerate_fails_ = fails;
}

// The failure switch throws whatever IDs are asked for. Other IDs then find nothing. Silent paths
// come first, in the order added, and the instrument's path is appended only while it is plugged.
QList<QByteArray> FakeHidBackend::enumerate(std::uint16_t vid, std::uint16_t pid)
{
    std::lock_guard guard(mutex_);
    if (enumerate_fails_)
        throw IoError("HID enumeration failed");
    if (vid != VID || pid != PID)
        return {};
    QList<QByteArray> paths = silent_;
    if (instrument_->plugged())
        paths.append(path_);
    return paths;
}

// Silent paths are checked before the instrument's, and each open attaches a fresh HID channel.
// The padding is copied at this moment, so set_report_padding changes only devices opened
// afterwards.
std::unique_ptr<HidDevice> FakeHidBackend::open(const QByteArray& path)
{
    std::lock_guard guard(mutex_);
    if (silent_.contains(path))
        return std::make_unique<SilentHidDevice>();
    if (path != path_)
        throw IoError("no such HID device: " + path.toStdString());
    return std::make_unique<FakeHidDevice>(instrument_, instrument_->attach(SimMedium::Hid), padding_);
}

} // namespace orvalis
