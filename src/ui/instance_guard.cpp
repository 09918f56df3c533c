#include "ui/instance_guard.h"

#include "config/paths.h"

#include <QDir>
#include <QLockFile>

namespace orvalis {

namespace {

QString lock_error_text(QLockFile::LockError error)
{
    switch (error) {
    case QLockFile::PermissionError:
        return QStringLiteral("permission denied");
    case QLockFile::UnknownError:
        return QStringLiteral("the lock file could not be written");
    default:
        return QStringLiteral("unknown failure");
    }
}

// A lock file whose holder's process is checked, so a copy that died leaves no lasting lock.
class LockFileGuard : public InstanceGuard {
public:
    explicit LockFileGuard(const QString& folder)
        : lock_(QDir(folder).filePath(QString::fromLatin1(INSTANCE_NAME) + QStringLiteral(".lock")))
    {
        const QString path = QDir::toNativeSeparators(lock_.fileName());
        if (folder.isEmpty()) {
            failure_ = QStringLiteral("no folder to hold the lock in (no runtime folder, no temporary folder)");
            return;
        }
        // Held for the program's whole run: never take the lock over because of its age.
        lock_.setStaleLockTime(0);
        if (lock_.tryLock(0))
            return;
        if (lock_.error() == QLockFile::LockFailedError)
            already_running_ = true;
        else
            failure_ = QStringLiteral("%1: %2").arg(path, lock_error_text(lock_.error()));
    }

    bool already_running() const override { return already_running_; }
    QString failure() const override { return failure_; }

private:
    QLockFile lock_;
    bool already_running_ = false;
    QString failure_;
};

// The lock beside the databases; their folder is created for it when missing.
std::unique_ptr<InstanceGuard> acquire_data_folder_guard()
{
    const QString folder = database_dir();
    // A folder that cannot be made fails the lock in it, which names the path.
    QDir().mkpath(folder);
    return acquire_lock_file_guard(folder);
}

class ProgramGuard : public InstanceGuard {
public:
    ProgramGuard() : log_on_(acquire_instance_guard()), data_(acquire_data_folder_guard()) {}

    bool already_running() const override { return log_on_->already_running() || data_->already_running(); }

    QString failure() const override
    {
        if (already_running() || log_on_->held() || data_->held())
            return QString();
        return log_on_->failure() + QLatin1Char('\n') + data_->failure();
    }

private:
    std::unique_ptr<InstanceGuard> log_on_;
    std::unique_ptr<InstanceGuard> data_;
};

} // namespace

std::unique_ptr<InstanceGuard> acquire_lock_file_guard(const QString& folder)
{
    return std::make_unique<LockFileGuard>(folder);
}

std::unique_ptr<InstanceGuard> acquire_program_guard()
{
    return std::make_unique<ProgramGuard>();
}

} // namespace orvalis
