/*
 * Builds what a window runs on: a hid backend, a serial backend and the central database settings.
 * Tests can replace any of these through set_window_environment; each call fills whatever is still
 * unset with the defaults.
 */
#include "app/window_environment.h"

#include "app/program_settings.h"

namespace orvalis {

namespace {
WindowEnvironment& replaced()
{
    static WindowEnvironment environment;
    return environment;
}
} // namespace

WindowEnvironment window_environment()
{
    // A copy, so the defaults filled in here are never stored back: each call makes new backends
    // and reads the settings file again.
    WindowEnvironment environment = replaced();
    if (!environment.hid)
        environment.hid = make_hidapi_backend();
    if (!environment.serial)
        environment.serial = make_libserialport_backend();
    if (!environment.central)
        environment.central = stored_central_settings();
    return environment;
}

void set_window_environment(const WindowEnvironment& environment)
{
    replaced() = environment;
}

} // namespace orvalis
