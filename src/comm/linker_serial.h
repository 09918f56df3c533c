#pragma once
// The instrument on a serial port (19200 baud, 8N1): a plain byte stream read with short
// port time-outs against the link's own deadline.

#include "comm/serial_backend.h"
#include "comm/shared_handle.h"
#include "comm/transport.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace orvalis {

class LinkerSerial : public Transport {
public:
    static constexpr int READ_TIMEOUT_MS = 50;
    static constexpr int WRITE_TIMEOUT_MS = 1000;

    explicit LinkerSerial(std::shared_ptr<SerialBackend> backend);

    // The machine's port names in the platform's order; no link needed.
    static QStringList ports(SerialBackend& backend);

    // CommunicationError "serial <name> open failed" carrying the reason as its cause.
    void open(const QString& name);

    bool connected() const override;
    void close() override;
    void drain() override;
    void write(const QByteArray& data) override;
    // The deadline is tested before each port read only, so bytes that complete the reply
    // during the last port read still count.
    QByteArray read(qsizetype size, int timeout_ms) override;
    // Empty on a closed link; otherwise the first byte to arrive and all bytes waiting with it.
    // Its port reads wait in short slices, so an exchange that comes meanwhile soon goes ahead.
    QByteArray read_available(int timeout_ms = 50) override;

private:
    std::shared_ptr<SerialBackend> _backend;
    SharedHandle<SerialPort> port;
};

} // namespace orvalis
