/*
 * Wraps the HID and serial backends so that each open device gets its own DeviceOwner thread, and
 * every call on that device is carried out through it. OwnedHandle creates the owner, opens the
 * device through it and keeps the raw device, which only the owner's close task deletes.
 * OwnedHidDevice and OwnedSerialPort forward each method as one run call on that handle. The two
 * backends pass listing straight to the inner backend and build a new owned handle on each open.
 */
#include "comm/owned_backends.h"

#include "comm/device_owner.h"

namespace orvalis {

namespace {

// A device opened on its owner thread and used, closed and deleted there only.
template <class Device>
class OwnedHandle {
public:
    // Opens on a new owner thread and hands the handle to a `Wrapper` (the Device the links
    // see); empty when `open` gave no device.
    template <class Wrapper, class Open>
    static std::unique_ptr<Device> open(Open&& open)
    {
        // A fresh owner for each opened device; when open gives none, the owner goes away with
        // this function.
        auto owner = std::make_unique<DeviceOwner>();
        std::unique_ptr<Device> device = owner->run(std::forward<Open>(open));
        if (!device)
            return nullptr;
        // The device leaves its unique_ptr here: from now on only the close task deletes it.
        return std::make_unique<Wrapper>(
            std::unique_ptr<OwnedHandle>(new OwnedHandle(std::move(owner), device.release())));
    }

    // Destroying a wrapper therefore also hands the closing of the device to the owner thread.
    ~OwnedHandle() { close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    template <class Call>
    auto run(Call&& call)
    {
        Device* device = _device;
        // The call gets the device by reference on the owner's thread, and whatever it returns, or
        // void, is what run hands back.
        return _owner->run([&] { return call(*device); });
    }

    // Returns at once: the owner closes the device after the call in progress, and calls
    // that come later fail without touching it.
    void close()
    {
        _owner->finish([device = _device] {
            // The unique_ptr deletes the device even when its close throws.
            const std::unique_ptr<Device> doomed(device);
            doomed->close();
        });
    }

private:
    // Private, so a handle exists only through open, with a device already opened.
    OwnedHandle(std::unique_ptr<DeviceOwner> owner, Device* device) : _owner(std::move(owner)), _device(device) {}

    std::unique_ptr<DeviceOwner> _owner;
    Device* _device; // deleted by the owner's last call
};

class OwnedHidDevice : public HidDevice {
public:
    explicit OwnedHidDevice(std::unique_ptr<OwnedHandle<HidDevice>> handle) : _handle(std::move(handle)) {}

    void set_blocking(bool blocking) override
    {
        // Each forwarding method captures its arguments by reference for the one call it hands
        // over.
        _handle->run([&](HidDevice& device) { device.set_blocking(blocking); });
    }
    QByteArray read(int max_size, int timeout_ms) override
    {
        return _handle->run([&](HidDevice& device) { return device.read(max_size, timeout_ms); });
    }
    int write(const QByteArray& report) override
    {
        return _handle->run([&](HidDevice& device) { return device.write(report); });
    }
    void close() override { _handle->close(); }
    // The calls inside reach the device directly: they already run on its owner thread.
    void run_together(const std::function<void()>& calls) override
    {
        _handle->run([&](HidDevice& device) { device.run_together(calls); });
    }

private:
    std::unique_ptr<OwnedHandle<HidDevice>> _handle;
};

class OwnedHidBackend : public HidBackend {
public:
    explicit OwnedHidBackend(std::shared_ptr<HidBackend> backend) : _backend(std::move(backend)) {}

    // Enumeration needs no device, so it runs on the calling thread and not on an owner.
    QList<QByteArray> enumerate(std::uint16_t vid, std::uint16_t pid) override
    {
        return _backend->enumerate(vid, pid);
    }

    std::unique_ptr<HidDevice> open(const QByteArray& path) override
    {
        // Every open builds a new owner thread, and the inner backend's open runs on it.
        return OwnedHandle<HidDevice>::open<OwnedHidDevice>([&] { return _backend->open(path); });
    }

private:
    std::shared_ptr<HidBackend> _backend;
};

class OwnedSerialPort : public SerialPort {
public:
    explicit OwnedSerialPort(std::unique_ptr<OwnedHandle<SerialPort>> handle) : _handle(std::move(handle)) {}

    QByteArray read(int max_bytes, int timeout_ms) override
    {
        return _handle->run([&](SerialPort& port) { return port.read(max_bytes, timeout_ms); });
    }
    int bytes_waiting() override
    {
        return _handle->run([](SerialPort& port) { return port.bytes_waiting(); });
    }
    void discard_input() override
    {
        _handle->run([](SerialPort& port) { port.discard_input(); });
    }
    int write(const QByteArray& data, int timeout_ms) override
    {
        return _handle->run([&](SerialPort& port) { return port.write(data, timeout_ms); });
    }
    void close() override { _handle->close(); }
    void run_together(const std::function<void()>& calls) override
    {
        _handle->run([&](SerialPort& port) { port.run_together(calls); });
    }

private:
    std::unique_ptr<OwnedHandle<SerialPort>> _handle;
};

class OwnedSerialBackend : public SerialBackend {
public:
    explicit OwnedSerialBackend(std::shared_ptr<SerialBackend> backend) : _backend(std::move(backend)) {}

    QStringList ports() override { return _backend->ports(); }

    std::unique_ptr<SerialPort> open(const QString& name) override
    {
        // As for HID: the port is opened on its new owner thread, while ports() stays on the
        // caller's thread.
        return OwnedHandle<SerialPort>::open<OwnedSerialPort>([&] { return _backend->open(name); });
    }

private:
    std::shared_ptr<SerialBackend> _backend;
};

} // namespace

// The inner backend stays shared, so the caller may still hold and use it directly.
std::shared_ptr<HidBackend> owned_hid_backend(std::shared_ptr<HidBackend> backend)
{
    return std::make_shared<OwnedHidBackend>(std::move(backend));
}

std::shared_ptr<SerialBackend> owned_serial_backend(std::shared_ptr<SerialBackend> backend)
{
    return std::make_shared<OwnedSerialBackend>(std::move(backend));
}

} // namespace orvalis
