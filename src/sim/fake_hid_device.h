#pragma once
// The two kinds of device FakeHidBackend opens.

#include "comm/hid_backend.h"
#include "sim/virtual_instrument.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvalis {

// The virtual instrument's HID interface.
class FakeHidDevice : public HidDevice {
public:
    FakeHidDevice(std::shared_ptr<VirtualInstrument> instrument, std::shared_ptr<SimChannel> channel, char padding);
    ~FakeHidDevice() override;

    void set_blocking(bool blocking) override;
    QByteArray read(int max_size, int timeout_ms) override;
    int write(const QByteArray& report) override;
    void close() override;

private:
    std::shared_ptr<VirtualInstrument> instrument_;
    std::shared_ptr<SimChannel> channel_;
    const char padding_;
    std::atomic_bool blocking_ = true;
};

// An interface with the right IDs that never sends anything.
class SilentHidDevice : public HidDevice {
public:
    void set_blocking(bool) override {}
    QByteArray read(int max_size, int timeout_ms) override;
    int write(const QByteArray& report) override;
    void close() override;

private:
    std::mutex mutex_;
    std::condition_variable closed_cv_;
    bool closed_ = false;
};

} // namespace orvalis
