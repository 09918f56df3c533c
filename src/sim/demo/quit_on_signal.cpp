/*
 * On Unix, SIGINT, SIGTERM and SIGHUP close the window the ordinary way: the handler writes one
 * byte into one end of a socket pair, a QSocketNotifier on the other end wakes the event loop, and
 * its slot drains the byte and closes the window. Elsewhere the function does nothing.
 */
#include "sim/demo/quit_on_signal.h"

#include <QtGlobal>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace orvalis {

#ifdef Q_OS_UNIX

namespace {

// Both ends stay -1 until the pair is made; a set first end means the handlers are already
// installed.
int wake_fds[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the socket the event loop watches.
void on_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wake_fds[0], &byte, 1);
}

} // namespace

void close_on_termination_signal(QWidget& window)
{
    // A second call, or a failed socketpair, installs nothing, so only the first window given is
    // closed by a signal.
    if (wake_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, wake_fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(wake_fds[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        [[maybe_unused]] const auto got = ::read(wake_fds[1], &byte, 1);
        window.close();
    });
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

#else

void close_on_termination_signal(QWidget&) {}

#endif

} // namespace orvalis
