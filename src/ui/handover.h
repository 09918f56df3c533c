#pragma once
// The local socket over which a later copy of the program asks the running one to come
// forward. It speaks what Qt's QLocalServer and QLocalSocket speak (a Unix socket at the
// name's path, a named pipe on Windows), so either side may be Qt's own. On Linux it is a
// few system calls: Qt Network alone would bring Kerberos and the proxy libraries into
// every start of the program.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

namespace orvalis {

class HandoverServer : public QObject {
    Q_OBJECT
public:
    explicit HandoverServer(QObject* parent = nullptr);
    ~HandoverServer() override;

    // Removes a stale socket of the name (a copy that ended without closing), then listens.
    // A name without a folder is placed in the temporary folder, as Qt places it.
    bool listen(const QString& name);
    bool listening() const;

signals:
    // One or more later copies connected; each connection is already closed, and whatever
    // it sent is discarded.
    void knocked();

private:
    struct Listener;
    std::unique_ptr<Listener> listener_;
};

// Connects to the server `name`, sends `message` and closes, all within about `timeout_ms`.
// False when no server answered or the message did not go out in time.
bool knock(const QString& name, const QByteArray& message, int timeout_ms);

} // namespace orvalis
