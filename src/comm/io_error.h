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

} // namespace orvalis
