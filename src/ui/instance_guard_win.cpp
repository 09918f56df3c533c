/*
 * On Windows, the log-on's guard is a named mutex in the Local namespace. The server name is the
 * bare instance name, on which Qt opens its named pipe.
 */
#include "ui/instance_guard.h"

#ifdef Q_OS_WIN
#include <windows.h>

namespace orvalis {

namespace {

// A named mutex in the log-on's local namespace; Windows frees it with the last handle, also
// when the process dies.
class MutexGuard : public InstanceGuard {
public:
    MutexGuard()
    {
        const std::wstring name = (QStringLiteral("Local\\") + QString::fromLatin1(INSTANCE_NAME)).toStdWString();
        // Not owned (FALSE): the guard is the name's existence, so only the handle matters.
        handle_ = CreateMutexW(nullptr, FALSE, name.c_str());
        const DWORD error = GetLastError();
        // With the name taken, CreateMutexW still returns a handle to the existing mutex. It is
        // kept and closed with the guard.
        already_running_ = error == ERROR_ALREADY_EXISTS; // 183
        // Only a null handle with another error is a failure. A running copy leaves failure_
        // empty, as failure() promises.
        if (!handle_ && !already_running_)
            failure_ = QStringLiteral("the named mutex %1 could not be created (error %2)")
                           .arg(QString::fromStdWString(name))
                           .arg(error);
    }
    ~MutexGuard() override
    {
        if (handle_)
            CloseHandle(handle_);
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

    bool already_running() const override { return already_running_; }
    QString failure() const override { return failure_; }

private:
    HANDLE handle_ = nullptr;
    bool already_running_ = false;
    QString failure_;
};

} // namespace

std::unique_ptr<InstanceGuard> acquire_instance_guard()
{
    return std::make_unique<MutexGuard>();
}

QString instance_server_name()
{
    return QString::fromLatin1(INSTANCE_NAME);
}

} // namespace orvalis

#endif
