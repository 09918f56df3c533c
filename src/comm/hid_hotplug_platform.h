#pragma once
// What each system supplies to HidHotplugFilter; exactly one hid_hotplug_*.cpp defines these.

#include <QByteArray>
#include <QtGlobal>

namespace orvalis {

class HidHotplugFilter;
struct HotplugPlatform;

HotplugPlatform* make_hotplug_platform(HidHotplugFilter& filter);
void destroy_hotplug_platform(HotplugPlatform* platform);
bool hotplug_register(HotplugPlatform& platform, quintptr window_id);
void hotplug_unregister(HotplugPlatform& platform);
// Looks at one native message; schedules the filter's callback when it concerns the device.
void hotplug_native_event(HotplugPlatform& platform, const QByteArray& event_type, void* message);

} // namespace orvalis
