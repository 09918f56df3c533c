/*
 * On Windows, the handover is Qt's QLocalServer and QLocalSocket. The server exists for the whole
 * object's life, and listen() reopens it under a name. Each batch of pending connections is read,
 * closed and reported as one knocked signal.
 */
#include "ui/handover.h"

#ifdef Q_OS_WIN

#include <QLocalServer>
#include <QLocalSocket>

// On Windows the named pipe is Qt's own: its pipe handling is proven there, and Qt Network
// brings no further libraries with it.

namespace orvalis {

struct HandoverServer::Listener {
    QLocalServer server;
};

HandoverServer::HandoverServer(QObject* parent) : QObject(parent), listener_(std::make_unique<Listener>())
{
    QLocalServer& server = listener_->server;
    connect(&server, &QLocalServer::newConnection, this, [this, &server] {
        bool any = false;
        while (server.hasPendingConnections()) {
            QLocalSocket* connection = server.nextPendingConnection();
            // Whatever the later copy sent is read and dropped. deleteLater keeps the socket alive
            // until this slot has returned.
            connection->readAll();
            connection->close();
            connection->deleteLater();
            any = true;
        }
        if (any)
            emit knocked();
    });
}

HandoverServer::~HandoverServer() = default;

bool HandoverServer::listen(const QString& name)
{
    // Closed first, so listen() can run again with another name. An empty name still leaves the
    // old server closed.
    listener_->server.close();
    if (name.isEmpty())
        return false;
    // Clears what an earlier server of the name left, so listen does not fail on it.
    QLocalServer::removeServer(name);
    return listener_->server.listen(name);
}

bool HandoverServer::listening() const
{
    return listener_->server.isListening();
}

bool knock(const QString& name, const QByteArray& message, int timeout_ms)
{
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeout_ms))
        return false;
    socket.write(message);
    // Writing gets its own timeout_ms after connecting, so the call can take about twice
    // timeout_ms.
    const bool sent = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(timeout_ms);
    socket.disconnectFromServer();
    return sent;
}

} // namespace orvalis

#endif
