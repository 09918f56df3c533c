// Linux: a udev monitor of HID devices gives the same arrival and removal events.
#include <QtGlobal>
#ifndef Q_OS_WIN

#include "comm/hid_hotplug.h"
#include "comm/hid_hotplug_platform.h"

#ifdef ORVALIS_HAVE_UDEV
#include <QSocketNotifier>
#include <libudev.h>
#endif

namespace orvalis {

// Linux state for one filter. The udev members stay null until hotplug_register succeeds and go
// back to null in hotplug_unregister.
struct HotplugPlatform {
    HidHotplugFilter* filter = nullptr;
#ifdef ORVALIS_HAVE_UDEV
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    QSocketNotifier* notifier = nullptr;
#endif
};

HotplugPlatform* make_hotplug_platform(HidHotplugFilter& filter)
{
    auto* p = new HotplugPlatform;
    p->filter = &filter;
    return p;
}

void destroy_hotplug_platform(HotplugPlatform* platform)
{
    if (platform)
        hotplug_unregister(*platform);
    delete platform;
}

#ifdef ORVALIS_HAVE_UDEV
namespace {
// Takes one device per readable notification. Events without an action or a HID_ID property are
// dropped, and every received device reference is released at the end.
void on_udev_readable(HotplugPlatform& platform)
{
    udev_device* device = udev_monitor_receive_device(platform.monitor);
    if (!device)
        return;
    const char* action = udev_device_get_action(device);
    const char* hid_id = udev_device_get_property_value(device, "HID_ID");
    if (action && hid_id) {
        const auto event = udev_hid_event(QByteArray(action), QByteArray(hid_id), platform.filter->token());
        if (event)
            platform.filter->schedule(*event);
    }
    udev_device_unref(device);
}
} // namespace

bool hotplug_register(HotplugPlatform& platform, quintptr)
{
    platform.context = udev_new();
    if (!platform.context)
        return false;
    // The "udev" source sends events after udev has processed them. The filter below limits them
    // to the hid subsystem.
    platform.monitor = udev_monitor_new_from_netlink(platform.context, "udev");
    if (!platform.monitor || udev_monitor_filter_add_match_subsystem_devtype(platform.monitor, "hid", nullptr) < 0
        || udev_monitor_enable_receiving(platform.monitor) < 0) {
        // Releases whatever part of the setup already exists, so a failed registration leaves
        // nothing open.
        hotplug_unregister(platform);
        return false;
    }
    const int fd = udev_monitor_get_fd(platform.monitor);
    if (fd < 0) {
        hotplug_unregister(platform);
        return false;
    }
    platform.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, platform.filter);
    // The lambda holds the platform by reference. hotplug_unregister deletes the notifier before
    // destroy_hotplug_platform frees the platform, so the lambda cannot run on a freed platform.
    QObject::connect(platform.notifier, &QSocketNotifier::activated, platform.filter,
                     [&platform] { on_udev_readable(platform); });
    return true;
}

void hotplug_unregister(HotplugPlatform& platform)
{
    delete platform.notifier;
    platform.notifier = nullptr;
    if (platform.monitor)
        udev_monitor_unref(platform.monitor);
    platform.monitor = nullptr;
    if (platform.context)
        udev_unref(platform.context);
    platform.context = nullptr;
}
#else
// Without udev support, registration fails and only the poll notices changes.
bool hotplug_register(HotplugPlatform&, quintptr)
{
    return false;
}

void hotplug_unregister(HotplugPlatform&) {}
#endif

// No native messages matter on this system; udev events arrive through the socket notifier
// instead.
void hotplug_native_event(HotplugPlatform&, const QByteArray&, void*) {}

} // namespace orvalis

#endif // !Q_OS_WIN
