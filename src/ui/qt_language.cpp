#include "ui/qt_language.h"

#include "config/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace orvalis {

namespace {

// Qt's base module holds every text the program shows through Qt: buttons, file dialog, print dialog.
const QString CHINESE_QT = QStringLiteral("qtbase_zh_CN");

struct ChineseQt {
    QPointer<QTranslator> translator; // owned by the application object, so it goes with it
    bool looked = false;              // a missing file is looked for once only
};

ChineseQt& chinese_qt()
{
    static ChineseQt state;
    return state;
}

} // namespace

QStringList qt_translation_dirs()
{
    QStringList dirs{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                     QDir(app_dir()).filePath(QStringLiteral("translations")),
                     resource_path(QStringLiteral("translations"))};
    dirs.removeDuplicates();
    return dirs;
}

bool follow_qt_language(bool chinese)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    ChineseQt& state = chinese_qt();
    if (!chinese) {
        if (state.translator)
            QCoreApplication::removeTranslator(state.translator);
        return true;
    }
    if (!state.translator && !state.looked) {
        state.looked = true;
        auto* translator = new QTranslator(application);
        for (const QString& dir : qt_translation_dirs()) {
            if (translator->load(CHINESE_QT, dir)) {
                state.translator = translator;
                break;
            }
        }
        if (!state.translator)
            delete translator;
    }
    // Installing one that is installed already moves it to the front, and changes nothing else.
    return state.translator && QCoreApplication::installTranslator(state.translator);
}

} // namespace orvalis
