#pragma once
#include "config/paths.h"

#include <QTemporaryDir>

namespace orvalis::test {

// Points the program directory at a fresh temporary folder for the fixture's lifetime,
// so tests never write beside the program or into the source tree.
class TempAppDir {
public:
    TempAppDir() { set_app_dir_override(dir_.path()); }
    ~TempAppDir() { set_app_dir_override(QString()); }
    TempAppDir(const TempAppDir&) = delete;
    TempAppDir& operator=(const TempAppDir&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& relative) const { return dir_.filePath(relative); }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

} // namespace orvalis::test
