/*
 * Prompts on standard error and reads one line from standard input with echo off, using the
 * console mode on Windows and termios elsewhere. EchoOff is a scoped guard: it saves the current
 * mode, clears echo, and restores the saved mode when it leaves scope. When the mode cannot be
 * read, it changes nothing at either end.
 */
#include "central/terminal_password.h"

#include <cstdio>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace orvalis {

namespace {

// Turns echo off for its lifetime and restores what it found.
class EchoOff {
public:
    EchoOff()
    {
#ifdef Q_OS_WIN
        input_ = GetStdHandle(STD_INPUT_HANDLE);
        saved_ = GetConsoleMode(input_, &mode_) != 0;
        if (saved_)
            SetConsoleMode(input_, mode_ & ~DWORD(ENABLE_ECHO_INPUT));
#else
        saved_ = tcgetattr(STDIN_FILENO, &mode_) == 0;
        if (saved_) {
            termios quiet = mode_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also discards input that was typed but not yet read, so keys pressed
            // before the prompt never become part of the password.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
#endif
    }
    ~EchoOff()
    {
        if (!saved_)
            return;
#ifdef Q_OS_WIN
        SetConsoleMode(input_, mode_);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode_);
#endif
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool saved_ = false;
#ifdef Q_OS_WIN
    HANDLE input_ = nullptr;
    DWORD mode_ = 0;
#else
    termios mode_{};
#endif
};

} // namespace

bool stdin_is_terminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

QString read_password_from_terminal(const QString& prompt)
{
    std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
    std::fflush(stderr);
    std::string line;
    {
        const EchoOff quiet;
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
            line.push_back(char(c));
    }
    // The Enter typed was not echoed.
    std::fprintf(stderr, "\n");
    // A line ending in CR LF leaves its CR here. Reading also stops at EOF, so no input at all
    // gives an empty string.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}

} // namespace orvalis
