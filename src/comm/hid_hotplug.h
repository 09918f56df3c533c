#pragma once
// Arrival and removal of the instrument's HID interfaces, delivered to the window at once so a
// link is opened or closed without waiting for the next poll. Windows: device-interface
// notifications seen through a native event filter. Linux: a udev monitor of HID devices.
// Elsewhere, or when registration fails, there is none and the poll alone notices changes.

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvalis {

inline constexpr std::uintptr_t WM_DEVICECHANGE_MESSAGE = 0x0219;
inline constexpr std::uintptr_t DBT_DEVICEARRIVAL_EVENT = 0x8000;
inline constexpr std::uintptr_t DBT_DEVICEREMOVECOMPLETE_EVENT = 0x8004;

enum class HotplugEvent { Arrival, Removal };

// "vid_2047&pid_0301" for the instrument's IDs.
QString device_token(std::uint16_t vid, std::uint16_t pid);

// The event a device-change message stands for, or nothing when the message, its
// parameter or the device path (any letter case) do not concern the device.
std::optional<HotplugEvent> device_change_event(std::uintptr_t message, std::uintptr_t wparam,
                                           const QString& device_path, const QString& token);

// The same decision for a udev event: `action` ("add", "remove", ...), the HID subsystem's
// HID_ID property ("0003:00002047:00000301").
std::optional<HotplugEvent> udev_hid_event(const QByteArray& action, const QByteArray& hid_id, const QString& token);

class HidHotplugFilter : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    using Callback = std::function<void(HotplugEvent event)>;

    explicit HidHotplugFilter(Callback callback, std::uint16_t vid = 0x2047, std::uint16_t pid = 0x0301);
    ~HidHotplugFilter() override;

    // Registers the native window for HID interface notifications (Windows) or opens the udev
    // monitor (Linux); true when notifications will come.
    bool register_window(quintptr window_id);
    // Ends the registration and removes the filter; no callback is scheduled afterwards.
    void close();

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

    const QString& token() const { return device_token_; }

    // The callback runs from the event loop, never inside native message handling.
    void schedule(HotplugEvent event);

private:
    Callback callback_;
    QString device_token_;
    struct PlatformDeleter {
        void operator()(struct HotplugPlatform* p) const;
    };
    std::unique_ptr<struct HotplugPlatform, PlatformDeleter> platform_;
    bool closed_ = false;
};

// The one entry point the window uses, with its native handle: a registered filter, or null.
std::unique_ptr<HidHotplugFilter> install_hid_hotplug(quintptr window_id, HidHotplugFilter::Callback callback);

} // namespace orvalis
