#pragma once
// The seam between LinkerSerial and the serial facility: thin, no protocol logic.
// Production uses libserialport (make_libserialport_backend); tests put a virtual instrument here.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orvalis {

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Up to `max_bytes`, returning when they are all there or `timeout_ms` has passed,
    // with whatever came. A port failure (the port vanished) throws IoError.
    virtual QByteArray read(int max_bytes, int timeout_ms) = 0;
    // Bytes waiting in the input buffer. Throws IoError.
    virtual int bytes_waiting() = 0;
    virtual void discard_input() = 0;
    // Bytes written within `timeout_ms`. Throws IoError.
    virtual int write(const QByteArray& data, int timeout_ms) = 0;
    virtual void close() = 0;
    // Runs `calls`, which use this port, as one unit: a port served by an owner thread runs
    // them all there in one hand-over instead of one hand-over per call. Their failures come
    // back unchanged.
    virtual void run_together(const std::function<void()>& calls) { calls(); }
};

class SerialBackend {
public:
    virtual ~SerialBackend() = default;
    // Device names of the machine's ports, in the platform's order.
    virtual QStringList ports() = 0;
    // Opens `name` at 19200 baud, 8 data bits, no parity, 1 stop bit. Throws IoError.
    virtual std::unique_ptr<SerialPort> open(const QString& name) = 0;
};

// libserialport; each open port has its own owner thread.
std::shared_ptr<SerialBackend> make_libserialport_backend();

} // namespace orvalis
