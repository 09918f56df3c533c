/*
 * Decides whether a Windows device-change message or a udev event concerns the instrument, by
 * matching its IDs against a lower-case "vid_xxxx&pid_xxxx" token. HidHotplugFilter delivers the
 * result. The filter owns a platform part that registers for notifications and calls schedule(),
 * which defers the callback to the event loop. install_hid_hotplug installs the filter as a native
 * event filter before registering the window, and close() undoes both.
 */
#include "comm/hid_hotplug.h"

#include "comm/hid_hotplug_platform.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace orvalis {

QString device_token(std::uint16_t vid, std::uint16_t pid)
{
    // Each ID becomes four lower-case hexadecimal digits with leading zeros: 0x2047 gives "2047",
    // and 0x1 gives "0001".
    return QStringLiteral("vid_%1&pid_%2").arg(vid, 4, 16, QLatin1Char('0')).arg(pid, 4, 16, QLatin1Char('0'));
}

std::optional<HotplugEvent> device_change_event(std::uintptr_t message, std::uintptr_t wparam,
                                           const QString& device_path, const QString& token)
{
    if (message != WM_DEVICECHANGE_MESSAGE)
        return std::nullopt;
    if (wparam != DBT_DEVICEARRIVAL_EVENT && wparam != DBT_DEVICEREMOVECOMPLETE_EVENT)
        return std::nullopt;
    // Paths may spell the IDs in capitals.
    if (token.isEmpty() || !device_path.toLower().contains(token))
        return std::nullopt;
    return wparam == DBT_DEVICEARRIVAL_EVENT ? HotplugEvent::Arrival : HotplugEvent::Removal;
}

std::optional<HotplugEvent> udev_hid_event(const QByteArray& action, const QByteArray& hid_id, const QString& token)
{
    // HID_ID is "bus:vendor:product" in hexadecimal, eight digits each for the IDs.
    const QList<QByteArray> parts = hid_id.split(':');
    if (parts.size() != 3)
        return std::nullopt;
    bool vid_ok = false;
    bool pid_ok = false;
    const uint vid = parts[1].toUInt(&vid_ok, 16);
    const uint pid = parts[2].toUInt(&pid_ok, 16);
    // The IDs are parsed as wider unsigned values, so anything above 0xFFFF is refused here rather
    // than cut down by the casts below. Without this check, 0x12047 would match 0x2047.
    if (!vid_ok || !pid_ok || vid > 0xFFFF || pid > 0xFFFF)
        return std::nullopt;
    if (device_token(std::uint16_t(vid), std::uint16_t(pid)) != token)
        return std::nullopt;
    // "bind" comes once a driver (and so the hidraw node) is there; "add" would be too early.
    if (action == "bind")
        return HotplugEvent::Arrival;
    if (action == "remove")
        return HotplugEvent::Removal;
    return std::nullopt;
}

void HidHotplugFilter::PlatformDeleter::operator()(HotplugPlatform* p) const
{
    destroy_hotplug_platform(p);
}

HidHotplugFilter::HidHotplugFilter(Callback callback, std::uint16_t vid, std::uint16_t pid)
    : callback_(std::move(callback)), device_token_(device_token(vid, pid))
{
    platform_.reset(make_hotplug_platform(*this));
}

HidHotplugFilter::~HidHotplugFilter()
{
    close();
}

bool HidHotplugFilter::register_window(quintptr window_id)
{
    return platform_ && hotplug_register(*platform_, window_id);
}

// Does its work only once, so the destructor can call it again. The application object may already
// be gone at shutdown, hence the check before removing the filter.
void HidHotplugFilter::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (platform_)
        hotplug_unregister(*platform_);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool HidHotplugFilter::nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result)
{
    if (!closed_ && platform_)
        hotplug_native_event(*platform_, event_type, message);
    if (result)
        *result = 0;
    return false; // never consume a message
}

void HidHotplugFilter::schedule(HotplugEvent event)
{
    if (closed_)
        return;
    // Run from the event loop, outside the native message (or socket notification) being handled.
    QTimer::singleShot(0, this, [this, event] {
        // callback_ may be empty. The timer is bound to this filter, so it does not fire once the
        // filter has been destroyed.
        if (callback_)
            callback_(event);
    });
}

std::unique_ptr<HidHotplugFilter> install_hid_hotplug(quintptr window_id, HidHotplugFilter::Callback callback)
{
    if (!QCoreApplication::instance())
        return nullptr;
    auto filter = std::make_unique<HidHotplugFilter>(std::move(callback));
    QCoreApplication::instance()->installNativeEventFilter(filter.get());
    // The filter is installed before registering, so a message sent right after registration is
    // not missed. On failure the filter is closed, and it is destroyed along with the unique_ptr
    // when null is returned.
    if (!filter->register_window(window_id)) {
        filter->close();
        return nullptr;
    }
    return filter;
}

} // namespace orvalis
