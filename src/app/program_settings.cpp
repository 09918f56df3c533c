#include "app/program_settings.h"

#include <QSettings>

#include <memory>

namespace orvalis {

namespace {

QString& settings_file()
{
    static QString path;
    return path;
}

// An INI file on every system (on Windows too, instead of the registry), so an administrator
// can read, copy and hand it to the next station.
std::unique_ptr<QSettings> open_settings()
{
    if (!settings_file().isEmpty())
        return std::make_unique<QSettings>(settings_file(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("orvalis"),
                                       QStringLiteral("orvalis"));
}

} // namespace

CentralSettings stored_central_settings()
{
    return CentralSettings::load(*open_settings());
}

void store_central_settings(const CentralSettings& settings)
{
    const std::unique_ptr<QSettings> file = open_settings();
    settings.save(*file);
    file->sync();
}

void set_program_settings_file(const QString& path)
{
    settings_file() = path;
}

} // namespace orvalis
