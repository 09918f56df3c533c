/*
 * Redirects descriptor 2 into a temporary file for the object's lifetime, then restores the saved
 * descriptor.
 */
#include "stderr_capture.h"

#include <QFile>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace orvalis::test {

StderrCapture::StderrCapture()
{
    // When the temporary file cannot be opened nothing is redirected and saved_ stays -1, so the
    // destructor does nothing.
    if (!file_.open())
        return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(file_.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

QByteArray StderrCapture::text() const
{
    // Flushes so text still in the C stream buffer reaches the file before it is read through a
    // second handle.
    std::fflush(stderr);
    QFile f(file_.fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace orvalis::test
