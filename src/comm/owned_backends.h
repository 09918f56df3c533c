#pragma once
// The HID and serial facilities with one owner thread per open device (see device_owner.h):
// opening, every read and write and the closing of a device run on its own thread, whichever
// thread asks. Listing devices and ports is not tied to a device and runs where it is asked.

#include "comm/hid_backend.h"
#include "comm/serial_backend.h"

#include <memory>

namespace orvalis {

std::shared_ptr<HidBackend> owned_hid_backend(std::shared_ptr<HidBackend> backend);
std::shared_ptr<SerialBackend> owned_serial_backend(std::shared_ptr<SerialBackend> backend);

} // namespace orvalis
