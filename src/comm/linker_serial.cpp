/*
 * Carries the Transport byte stream over a serial port opened through the backend. The port sits
 * in a SharedHandle: every operation takes its own copy, so close() from another thread only drops
 * the link's copy and the last copy closes the port. Received bytes gather in pending, which
 * open() resets and close() discards after changing the port.
 */
#include "comm/linker_serial.h"

#include "comm/communication_error.h"
#include "comm/io_error.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace orvalis {

LinkerSerial::LinkerSerial(std::shared_ptr<SerialBackend> backend) : _backend(std::move(backend)) {}

QStringList LinkerSerial::ports(SerialBackend& backend)
{
    return backend.ports();
}

void LinkerSerial::open(const QString& name)
{
    try {
        std::shared_ptr<SerialPort> opened = closing_on_release(_backend->open(name));
        if (!opened)
            throw IoError("serial open gave no port handle");
        port.reset(std::move(opened));
        _reset_pending();
    } catch (...) {
        close();
        std::throw_with_nested(CommunicationError("serial " + name.toStdString() + " open failed"));
    }
}

bool LinkerSerial::connected() const
{
    return port.held();
}

void LinkerSerial::close()
{
    port.reset();
    _discard_pending();
}

void LinkerSerial::drain()
{
    // Old pending bytes and those read from the port go to _keep_live_frames together, with
    // pending left empty meanwhile.
    QByteArray discarded = std::exchange(pending, QByteArray());
    if (const std::shared_ptr<SerialPort> handle = port.get()) {
        // What has come is read, for the live frames among it; whatever else is on its way
        // still goes.
        const int waiting = handle->bytes_waiting();
        if (waiting > 0)
            discarded += handle->read(waiting, 0);
        handle->discard_input();
    }
    _keep_live_frames(discarded);
}

void LinkerSerial::write(const QByteArray& data)
{
    const std::shared_ptr<SerialPort> handle = port.get();
    // A short write fails like a missing port: 10 bytes with 7 written throws.
    if (!handle || handle->write(data, WRITE_TIMEOUT_MS) < data.size())
        throw CommunicationError("serial write failed");
}

QByteArray LinkerSerial::read(qsizetype size, int timeout_ms)
{
    using Clock = std::chrono::steady_clock;
    // A negative size counts as zero, which returns an empty reply at once when the port is held.
    size = std::max<qsizetype>(size, 0);
    if (!port.held())
        throw CommunicationError("serial disconnected");
    // Each port read waits at most READ_TIMEOUT_MS, so the deadline is rechecked every 50 ms or
    // sooner.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pending.size() < size && Clock::now() < deadline) {
        // A fresh copy each time: a close() from another thread ends the read at the next port read.
        const std::shared_ptr<SerialPort> handle = port.get();
        if (!handle)
            throw CommunicationError("serial disconnected");
        // Asks only for the missing bytes: size 8 with 3 pending reads up to 5.
        const QByteArray received = handle->read(int(size - pending.size()), READ_TIMEOUT_MS);
        if (received.isEmpty())
            continue;
        pending += received;
        _align(pending);
        if (_is_short_reply(pending, size))
            throw CommunicationError("short instrument response");
    }
    if (pending.size() < size)
        throw CommunicationError("serial read timeout");
    const QByteArray reply = pending.first(size);
    pending.remove(0, size);
    return reply;
}

QByteArray LinkerSerial::read_available(int timeout_ms)
{
    if (!port.held())
        return {};
    return _poll(timeout_ms, [this](int wait_ms) -> QByteArray {
        const std::shared_ptr<SerialPort> handle = port.get();
        if (!handle)
            return {};
        // Waits for one byte, then takes whatever is already waiting behind it.
        QByteArray received = handle->read(1, wait_ms);
        if (received.isEmpty())
            return {};
        const int waiting = handle->bytes_waiting();
        if (waiting > 0)
            received += handle->read(waiting, wait_ms);
        return received;
    });
}

} // namespace orvalis
