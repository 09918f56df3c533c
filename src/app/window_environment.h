#pragma once
// Where the window gets its instrument facilities from: the real HID and serial libraries in the
// program, a virtual instrument in tests and in the demonstration program. The program directory
// has its own override (set_app_dir_override).

#include "central/central_settings.h"
#include "comm/hid_backend.h"
#include "comm/serial_backend.h"

#include <memory>
#include <optional>

namespace orvalis {

struct WindowEnvironment {
    std::shared_ptr<HidBackend> hid;
    std::shared_ptr<SerialBackend> serial;
    // The central database to mirror to; the program's settings when absent.
    std::optional<CentralSettings> central;
};

// The facilities a window built now uses: the real ones unless replaced.
WindowEnvironment window_environment();
// Replaces them for windows built afterwards; an empty member keeps the real facility.
void set_window_environment(const WindowEnvironment& environment);

} // namespace orvalis
