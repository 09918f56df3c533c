#pragma once
#include <stdexcept>
#include <string>

namespace orvalis {

// A failure reported by the HID or serial facility itself (a vanished port, a read
// error). Links let it pass to the caller unchanged.
class IoError : public std::runtime_error {
public:
    explicit IoError(const std::string& text) : std::runtime_error(text) {}
};

// The system refused to open a port because the user lacks the rights to it (on Linux: not a
// member of the group that owns serial ports). The operator can mend that; the window says how.
class PortAccessDenied : public IoError {
public:
    using IoError::IoError;
};

} // namespace orvalis
