#pragma once
// Captures what the process writes to its standard error stream (the task runner's log line)
// while it lives.

#include <QByteArray>
#include <QTemporaryFile>

namespace orvalis::test {

class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written since the capture began.
    QByteArray text() const;

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace orvalis::test
