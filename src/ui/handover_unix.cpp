#include "ui/handover.h"

#ifndef Q_OS_WIN

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvalis {
namespace {

// A descriptor closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The socket's path as Qt makes it from a server name; false when it has no room in an
// address (a path of 108 bytes or more).
bool address_of(const QString& name, sockaddr_un& address)
{
    if (name.isEmpty())
        return false;
    const QString path = QDir::isAbsolutePath(name) ? name : QDir::cleanPath(QDir::tempPath()) + u'/' + name;
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    if (bytes.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

int stream_socket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

int remaining_ms(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

struct HandoverServer::Listener {
    Descriptor socket;
    QByteArray path;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Listener()
    {
        notifier.reset();
        // The socket file goes with the server, as Qt's server removes it when closed.
        if (socket.valid())
            ::unlink(path.constData());
    }
};

HandoverServer::HandoverServer(QObject* parent) : QObject(parent) {}

HandoverServer::~HandoverServer() = default;

bool HandoverServer::listen(const QString& name)
{
    listener_.reset();
    sockaddr_un address;
    if (!address_of(name, address))
        return false;
    ::unlink(address.sun_path);
    auto listener = std::make_unique<Listener>();
    listener->socket.reset(stream_socket());
    if (!listener->socket.valid())
        return false;
    if (::bind(listener->socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        listener->socket.reset(); // nothing bound: nothing to remove
        return false;
    }
    listener->path = QByteArray(address.sun_path);
    if (::listen(listener->socket.get(), SOMAXCONN) != 0)
        return false;
    listener->notifier = std::make_unique<QSocketNotifier>(listener->socket.get(), QSocketNotifier::Read);
    const int fd = listener->socket.get();
    connect(listener->notifier.get(), &QSocketNotifier::activated, this, [this, fd] {
        // Each connection is closed at once: what a later copy sends means only "come forward".
        bool any = false;
        for (;;) {
            const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR)
                    continue;
                break; // EAGAIN: none left (the socket does not block)
            }
            ::close(connection);
            any = true;
        }
        if (any)
            emit knocked();
    });
    listener_ = std::move(listener);
    return true;
}

bool HandoverServer::listening() const
{
    return listener_ != nullptr;
}

bool knock(const QString& name, const QByteArray& message, int timeout_ms)
{
    sockaddr_un address;
    if (!address_of(name, address))
        return false;
    const QDeadlineTimer deadline(timeout_ms);
    Descriptor socket(stream_socket());
    if (!socket.valid())
        return false;
    // A local connect does not wait: it succeeds, fails, or finds the server's queue full
    // (EAGAIN), when it is tried again until the deadline.
    while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    qsizetype sent = 0;
    while (sent < message.size()) {
        // No SIGPIPE when the server has closed already: the failure is the answer.
        const ssize_t n = ::send(socket.get(), message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd ready{socket.get(), POLLOUT, 0};
        if (deadline.hasExpired() || ::poll(&ready, 1, remaining_ms(deadline)) <= 0)
            return false;
    }
    return true;
}

} // namespace orvalis

#endif
