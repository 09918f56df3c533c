/*
 * Loads the charts and report module once and keeps its entry table in a function-local static, so
 * later calls return it at once. Each candidate path is tried in turn. A path that is missing,
 * fails to load, lacks the entry symbol or whose entry returns no table adds its reason to a list.
 * When no path succeeds, the thrown ViewsMissing carries every reason, joined by semicolons. Tests
 * redirect the search with set_views_places, which also clears the kept table so the next call
 * searches again.
 */
#include "ui/views.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace orvalis {
namespace {

using Entry = const ViewsModule* (*)(int interface_version);

// Beside the program (the build folder, a Windows installation), then where a Linux
// installation keeps it. Never a search path: only the program's own copy is loaded.
QStringList& places_override()
{
    static QStringList places;
    return places;
}

const ViewsModule*& loaded_module()
{
    static const ViewsModule* loaded = nullptr;
    return loaded;
}

QStringList places()
{
    // A non-empty override replaces both default places; it is not tried in addition to them.
    if (!places_override().isEmpty())
        return places_override();
    const QDir program(QCoreApplication::applicationDirPath());
    const QString file = QStringLiteral(ORVALIS_VIEWS_FILE);
    // cleanPath folds the "../" so the Linux place is reported as a plain path in failure texts.
    return {program.filePath(file), QDir::cleanPath(program.filePath(QStringLiteral("../lib/orvalis/") + file))};
}

} // namespace

const ViewsModule& views()
{
    const ViewsModule*& loaded = loaded_module();
    if (loaded)
        return *loaded;
    QStringList failures;
    for (const QString& path : places()) {
        if (!QFileInfo::exists(path)) {
            failures << QStringLiteral("%1: not found").arg(QDir::toNativeSeparators(path));
            continue;
        }
        // Never unloaded: the panels it made live as long as the page.
        QLibrary library(path);
        if (!library.load()) {
            failures << library.errorString();
            continue;
        }
        const auto entry = reinterpret_cast<Entry>(library.resolve("orvalis_views_module"));
        // A missing symbol gives a null entry; an entry that returns null is taken to have been
        // built for another interface version.
        const ViewsModule* module = entry ? entry(VIEWS_INTERFACE_VERSION) : nullptr;
        if (!module) {
            failures << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                     entry ? QStringLiteral("built for another version")
                                                           : QStringLiteral("no entry point"));
            continue;
        }
        loaded = module;
        return *loaded;
    }
    throw ViewsMissing(QStringLiteral("the charts and report module cannot be loaded (%1)")
                           .arg(failures.join(QStringLiteral("; ")))
                           .toStdString());
}

void set_views_places(const QStringList& paths)
{
    places_override() = paths;
    // Only the kept pointer is cleared; a library already loaded stays loaded, since QLibrary's
    // destructor does not unload it.
    loaded_module() = nullptr;
}

} // namespace orvalis
