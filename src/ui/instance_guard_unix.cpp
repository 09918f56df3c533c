#include "ui/instance_guard.h"

#ifndef Q_OS_WIN
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace orvalis {

namespace {

// The user's runtime directory is private to the user and emptied at log-out, like the
// log-on's kernel namespace on Windows.
QString runtime_dir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

// A lock file whose holder's process id is checked, so a copy that died leaves no lasting lock.
class LockFileGuard : public InstanceGuard {
public:
    LockFileGuard()
        : lock_(QDir(runtime_dir()).filePath(QString::fromLatin1(INSTANCE_NAME) + ".lock"))
    {
        // Held for the program's whole run: never take the lock over because of its age.
        lock_.setStaleLockTime(0);
        already_running_ = !lock_.tryLock(0) && lock_.error() == QLockFile::LockFailedError;
    }

    bool already_running() const override { return already_running_; }

private:
    QLockFile lock_;
    bool already_running_ = false;
};

} // namespace

std::unique_ptr<InstanceGuard> acquire_instance_guard()
{
    return std::make_unique<LockFileGuard>();
}

QString instance_server_name()
{
    // A full path keeps the socket out of the shared temporary folder, where another user's
    // copy could hold the name.
    return QDir(runtime_dir()).filePath(QString::fromLatin1(INSTANCE_NAME));
}

} // namespace orvalis

#endif
