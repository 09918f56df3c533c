#include "comm/hid_backend.h"
#include "comm/io_error.h"
#include "comm/owned_backends.h"

#include <QString>
#include <hidapi.h>
#include <mutex>
#include <string>

namespace orvalis {

namespace {

// hidapi keeps its last global error in one unguarded string, written by enumeration and by
// opening; the GUI thread enumerates on every poll while a device's owner thread may be
// opening, so those calls take turns. Reads and writes keep their errors per device.
std::mutex& hidapi_global_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// hid_init is not thread-safe: run it once, before any thread uses hidapi. A library that
// failed to start fails every later enumeration and opening, which the window counts as
// "no instrument on USB".
void require_hidapi()
{
    static const int status = hid_init();
    if (status != 0)
        throw IoError("HID library failed to initialise");
}

std::string device_error(const char* what, hid_device* handle)
{
    const wchar_t* text = handle ? hid_error(handle) : nullptr;
    if (!text || !*text)
        return what;
    return std::string(what) + ": " + QString::fromWCharArray(text).toStdString();
}

class HidapiDevice : public HidDevice {
public:
    explicit HidapiDevice(hid_device* handle) : _handle(handle) {}
    ~HidapiDevice() override { close(); }

    void set_blocking(bool blocking) override
    {
        if (hid_set_nonblocking(live(), blocking ? 0 : 1) != 0)
            throw IoError(device_error("HID mode change failed", _handle));
    }

    QByteArray read(int max_size, int timeout_ms) override
    {
        QByteArray report(max_size, '\0');
        const int count = hid_read_timeout(live(), reinterpret_cast<unsigned char*>(report.data()),
                                           size_t(max_size), timeout_ms);
        if (count < 0)
            throw IoError(device_error("HID read failed", _handle));
        report.truncate(count);
        return report;
    }

    int write(const QByteArray& report) override
    {
        return hid_write(live(), reinterpret_cast<const unsigned char*>(report.constData()),
                         size_t(report.size()));
    }

    void close() override
    {
        if (_handle) {
            hid_close(_handle);
            _handle = nullptr;
        }
    }

private:
    hid_device* live() const
    {
        if (!_handle)
            throw IoError("HID device is closed");
        return _handle;
    }

    hid_device* _handle;
};

class HidapiBackend : public HidBackend {
public:
    QList<QByteArray> enumerate(std::uint16_t vid, std::uint16_t pid) override
    {
        require_hidapi();
        std::lock_guard guard(hidapi_global_mutex());
        QList<QByteArray> paths;
        hid_device_info* list = hid_enumerate(vid, pid);
        for (const hid_device_info* info = list; info; info = info->next) {
            if (info->path)
                paths.append(QByteArray(info->path));
        }
        hid_free_enumeration(list);
        return paths;
    }

    std::unique_ptr<HidDevice> open(const QByteArray& path) override
    {
        require_hidapi();
        std::lock_guard guard(hidapi_global_mutex());
        hid_device* handle = hid_open_path(path.constData());
        if (!handle)
            throw IoError("HID device " + path.toStdString() + " could not be opened");
        return std::make_unique<HidapiDevice>(handle);
    }
};

} // namespace

std::shared_ptr<HidBackend> make_hidapi_backend()
{
    try {
        require_hidapi();
    } catch (const IoError&) {
        // Serial ports still serve; USB stays absent.
    }
    // On Windows a read that times out leaves its overlapped read pending, and hid_close
    // cancels only the calling thread's I/O: every call of a device runs on its owner thread.
    return owned_hid_backend(std::make_shared<HidapiBackend>());
}

} // namespace orvalis
