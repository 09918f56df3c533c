#pragma once
// Asking the administrator for a password on the terminal, without echo.

#include <QString>

namespace orvalis {

// Whether standard input is a terminal someone could type into.
bool stdin_is_terminal();

// Writes `prompt` to standard error, reads one line from standard input with echo off, and
// puts echo back. Empty when nothing could be read.
QString read_password_from_terminal(const QString& prompt);

} // namespace orvalis
