#pragma once
// The seam between LinkerUSB and the HID facility: thin, no protocol logic.
// Production uses hidapi (make_hidapi_backend); tests put a virtual instrument here.

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>
#include <memory>

namespace orvalis {

class HidDevice {
public:
    virtual ~HidDevice() = default;
    virtual void set_blocking(bool blocking) = 0;
    // One input report of at most `max_size` bytes (report ID first), waiting at most
    // `timeout_ms`; empty when none came. A facility failure throws IoError.
    virtual QByteArray read(int max_size, int timeout_ms) = 0;
    // Writes one output report; gives the count written, or -1 on failure.
    virtual int write(const QByteArray& report) = 0;
    virtual void close() = 0;
    // Runs `calls`, which use this device, as one unit: a device served by an owner thread
    // runs them all there in one hand-over instead of one hand-over per call. Their
    // failures come back unchanged.
    virtual void run_together(const std::function<void()>& calls) { calls(); }
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Device paths of the interfaces with these IDs, in enumeration order. Throws IoError.
    virtual QList<QByteArray> enumerate(std::uint16_t vid, std::uint16_t pid) = 0;
    // Opens a device by path. Throws IoError.
    virtual std::unique_ptr<HidDevice> open(const QByteArray& path) = 0;
};

// hidapi, initialised once before any thread uses it; each open device has its own owner
// thread. Never throws: when the library cannot start, enumerating and opening fail.
std::shared_ptr<HidBackend> make_hidapi_backend();

} // namespace orvalis
