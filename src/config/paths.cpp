#include "config/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <mutex>

namespace orvalis {

namespace {

const QString DATABASE_FOLDER = QStringLiteral("DB");
// A file every layout of the read-only files holds; where it is, the others are.
const QString RESOURCE_MARKER = QStringLiteral("ui/psblue.css");
// From an installed executable (<prefix>/bin) to its read-only files.
const QString INSTALLED_RESOURCES = QStringLiteral("../share/orvalis");

struct DirectoryState {
    std::mutex mutex;
    QString app_dir_override;
    QString database_dir; // empty until first asked
};

DirectoryState& state()
{
    static DirectoryState directories;
    return directories;
}

QString executable_dir()
{
    return QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
}

QString resource_root()
{
    const QString executable = executable_dir();
    const QDir beside(executable);
    const QDir installed(beside.filePath(INSTALLED_RESOURCES));
    return choose_resource_root(executable, QFileInfo(beside.filePath(RESOURCE_MARKER)).isFile(),
                                QFileInfo(installed.filePath(RESOURCE_MARKER)).isFile());
}

QString app_dir_locked(const DirectoryState& directories)
{
    return directories.app_dir_override.isEmpty() ? executable_dir() : directories.app_dir_override;
}

} // namespace

QString app_dir()
{
    DirectoryState& directories = state();
    const std::lock_guard lock(directories.mutex);
    return app_dir_locked(directories);
}

QString choose_resource_root(const QString& executable_dir, bool beside_executable, bool in_share)
{
    if (!beside_executable && in_share)
        return QDir::cleanPath(QDir(executable_dir).filePath(INSTALLED_RESOURCES));
    // Beside the executable, also when the files are missing: a missing file is then named where
    // the program looked first.
    return executable_dir;
}

QString choose_database_dir(const QString& program_dir, bool runs_in_place, bool program_dir_takes_files,
                            const QString& user_data_dir)
{
    // Without a user data location (no home folder) the program folder is the only candidate;
    // opening a database there reports the problem.
    if ((runs_in_place && program_dir_takes_files) || user_data_dir.isEmpty())
        return QDir(program_dir).filePath(DATABASE_FOLDER);
    return QDir(user_data_dir).filePath(DATABASE_FOLDER);
}

bool program_dir_takes_files(const QString& program_dir)
{
    const QDir program(program_dir);
    const QFileInfo databases(program.filePath(DATABASE_FOLDER));
    const QString folder = databases.isDir() ? databases.filePath() : program_dir;
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open(); // removed again when `probe` goes
}

QString database_dir()
{
    DirectoryState& directories = state();
    const std::lock_guard lock(directories.mutex);
    if (directories.database_dir.isEmpty()) {
        const QString program = app_dir_locked(directories);
        const bool in_place = resource_root() == executable_dir();
        directories.database_dir =
            choose_database_dir(program, in_place, in_place && program_dir_takes_files(program),
                                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    }
    return directories.database_dir;
}

QString resource_path(const QString& relative)
{
    return QDir(resource_root()).filePath(relative);
}

void set_app_dir_override(const QString& dir)
{
    DirectoryState& directories = state();
    const std::lock_guard lock(directories.mutex);
    directories.app_dir_override = dir.isEmpty() ? QString() : QFileInfo(dir).absoluteFilePath();
    directories.database_dir.clear();
}

} // namespace orvalis
