#pragma once
#include <QString>

#include <memory>

namespace orvalis {

// Names the single-instance guard and the local server through which a later copy reaches the
// first; the same in every copy of the program, so that all copies meet on it.
inline constexpr char INSTANCE_NAME[] = "Orvalis-1.3";

// Held from start-up to exit. One copy per log-on: two copies would open the same instrument
// and the same database file.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // Another copy of the program held the guard when this one was taken.
    virtual bool already_running() const = 0;
};

// Never fails: a guard that cannot be taken for any other reason than a running copy lets the
// program run.
std::unique_ptr<InstanceGuard> acquire_instance_guard();

// Where the running copy listens for later copies.
QString instance_server_name();

} // namespace orvalis
