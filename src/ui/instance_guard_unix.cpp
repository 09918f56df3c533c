#include "ui/instance_guard.h"

#ifndef Q_OS_WIN
#include <QDir>
#include <QStandardPaths>

namespace orvalis {

namespace {

// The user's runtime directory is private to the user and emptied at log-out, like the
// log-on's kernel namespace on Windows. None when there is neither it nor a temporary folder.
QString runtime_dir()
{
    // Without XDG_RUNTIME_DIR Qt makes "runtime-<user>" in the temporary folder; with no usable
    // temporary folder that would be at the root of the file system.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && QDir::tempPath().isEmpty())
        return QString();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

} // namespace

std::unique_ptr<InstanceGuard> acquire_instance_guard()
{
    return acquire_lock_file_guard(runtime_dir());
}

QString instance_server_name()
{
    // A full path keeps the socket out of the shared temporary folder, where another user's
    // copy could hold the name. Without a runtime folder there is no place for it.
    const QString dir = runtime_dir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QString::fromLatin1(INSTANCE_NAME));
}

} // namespace orvalis

#endif
