// Windows device-interface notifications for the HID class.
#include <QtGlobal>
#ifdef Q_OS_WIN

#include "comm/hid_hotplug.h"
#include "comm/hid_hotplug_platform.h"

#include <windows.h>
#include <dbt.h>

namespace orvalis {

namespace {
// {4D1E55B2-F16F-11CF-88CB-001111000030}
const GUID HID_INTERFACE_CLASS = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// Lower-cased interface path from a WM_DEVICECHANGE lParam; empty when there is no broadcast
// record or when it is not a device-interface record, so other broadcast kinds yield no path.
QString device_path(LPARAM lparam)
{
    if (lparam == 0)
        return QString();
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return QString();
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lparam);
    return QString::fromWCharArray(record->dbcc_name).toLower();
}
} // namespace

// filter is borrowed from make_hotplug_platform's caller and must outlive the platform;
// notification is null whenever no registration is held.
struct HotplugPlatform {
    HidHotplugFilter* filter = nullptr;
    HDEVNOTIFY notification = nullptr;
};

HotplugPlatform* make_hotplug_platform(HidHotplugFilter& filter)
{
    auto* p = new HotplugPlatform;
    p->filter = &filter;
    return p;
}

// Accepts null; a held registration is dropped before the struct is freed.
void destroy_hotplug_platform(HotplugPlatform* platform)
{
    if (platform)
        hotplug_unregister(*platform);
    delete platform;
}

bool hotplug_register(HotplugPlatform& platform, quintptr window_id)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    filter.dbcc_classguid = HID_INTERFACE_CLASS;
    // The window is asked for WM_DEVICECHANGE on HID-class interfaces only; a null handle means
    // registration failed, which the caller sees as false.
    platform.notification = RegisterDeviceNotificationW(reinterpret_cast<HWND>(window_id), &filter,
                                                        DEVICE_NOTIFY_WINDOW_HANDLE);
    return platform.notification != nullptr;
}

void hotplug_unregister(HotplugPlatform& platform)
{
    if (platform.notification) {
        UnregisterDeviceNotification(platform.notification);
        platform.notification = nullptr;
    }
}

void hotplug_native_event(HotplugPlatform& platform, const QByteArray& event_type, void* message)
{
    // Only Windows MSG events are cast; Qt's native event type names for them begin with
    // "windows".
    if (!event_type.startsWith("windows") || !message)
        return;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_DEVICECHANGE)
        return;
    // An empty path is still passed on; the filter schedules an event only when
    // device_change_event returns one.
    const auto event = device_change_event(msg->message, msg->wParam, device_path(msg->lParam),
                                           platform.filter->token());
    if (event)
        platform.filter->schedule(*event);
}

} // namespace orvalis

#endif // Q_OS_WIN
