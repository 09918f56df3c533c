#pragma once
#include <QString>

#include <memory>

namespace orvalis {

// Names the single-instance guard and the local server through which a later copy reaches the
// first; the same in every copy of the program, so that all copies meet on it.
inline constexpr char INSTANCE_NAME[] = "Orvalis-1.3";

// Held until the process ends. Two copies would open the same instrument and the same
// database file.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // Another copy of the program held the guard when this one was taken.
    virtual bool already_running() const = 0;
    // Why the guard could not be taken other than because of a running copy; empty when it
    // is held or another copy holds it.
    virtual QString failure() const = 0;
    bool held() const { return !already_running() && failure().isEmpty(); }
};

// The log-on's guard: a named mutex on Windows, a lock file in the user's runtime folder
// elsewhere.
std::unique_ptr<InstanceGuard> acquire_instance_guard();

// A lock file in `folder`, released when the holder ends or dies.
std::unique_ptr<InstanceGuard> acquire_lock_file_guard(const QString& folder);

// The guard the program holds: the log-on's guard and a lock beside the databases, so that
// two copies never share the data whatever log-on or runtime folder they start from. Another
// copy holding either refuses this one; it is held when at least one of the two could be
// taken, and fails (naming both causes) when neither could.
std::unique_ptr<InstanceGuard> acquire_program_guard();

// Where the running copy listens for later copies.
QString instance_server_name();

} // namespace orvalis
