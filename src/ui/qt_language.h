#pragma once
// Qt's own texts (the standard buttons Yes/No/OK/Cancel, the file and print dialogs) in the
// window's language, so a window never mixes two. GUI thread only.

#include <QString>
#include <QStringList>

namespace orvalis {

// Installs Qt's Chinese translation for `chinese`, removes it for English. Dialogs made
// afterwards follow; the translation is read once, on first use. False when Chinese was asked
// for and no translation was found (Qt's texts then stay English).
bool follow_qt_language(bool chinese);

// Where Qt's translation files are looked for, in order: Qt's own folder (the system's Qt),
// then `translations` beside the program and among its read-only files (a Windows
// installation carries them there).
QStringList qt_translation_dirs();

} // namespace orvalis
