#include "config/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orvalis {

namespace {

QString& app_dir_override()
{
    static QString dir;
    return dir;
}

QString executable_dir()
{
    // Read-only files are laid out beside the executable, in the build folder as when installed.
    return QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
}

} // namespace

QString app_dir()
{
    if (!app_dir_override().isEmpty())
        return app_dir_override();
    return executable_dir();
}

QString database_dir()
{
    return QDir(app_dir()).filePath(QStringLiteral("DB"));
}

QString resource_path(const QString& relative)
{
    return QDir(executable_dir()).filePath(relative);
}

void set_app_dir_override(const QString& dir)
{
    app_dir_override() = dir.isEmpty() ? QString() : QFileInfo(dir).absoluteFilePath();
}

} // namespace orvalis
