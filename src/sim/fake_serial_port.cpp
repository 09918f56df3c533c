/*
 * FakeSerialPort passes each call to the virtual instrument on its own channel. SilentSerialPort
 * keeps only an open flag: after close, each of its calls except close throws IoError. Its close
 * also wakes a reader blocked in another thread.
 */
#include "sim/fake_serial_port.h"

#include "comm/io_error.h"

#include <chrono>

namespace orvalis {

FakeSerialPort::FakeSerialPort(std::shared_ptr<VirtualInstrument> instrument, std::shared_ptr<SimChannel> channel)
    : instrument_(std::move(instrument)), channel_(std::move(channel))
{
}

// Detaches the channel even when close was never called.
FakeSerialPort::~FakeSerialPort()
{
    close();
}

QByteArray FakeSerialPort::read(int max_bytes, int timeout_ms)
{
    return instrument_->serial_read(channel_, max_bytes, timeout_ms);
}

int FakeSerialPort::bytes_waiting()
{
    return instrument_->serial_waiting(channel_);
}

void FakeSerialPort::discard_input()
{
    instrument_->serial_discard(channel_);
}

// A failed write throws, and the message tells a pulled cable apart from a port closed with the
// cable in.
int FakeSerialPort::write(const QByteArray& data, int /*timeout_ms*/)
{
    // The request leaves at once; its time on the wire delays the reply instead.
    if (!instrument_->host_write(channel_, data))
        throw IoError(instrument_->plugged() ? "port closed" : "port vanished");
    return int(data.size());
}

void FakeSerialPort::close()
{
    instrument_->detach(channel_);
}

// A negative time-out waits until close. The open check runs again after the wait, so a close
// during the wait throws instead of returning empty.
QByteArray SilentSerialPort::read(int /*max_bytes*/, int timeout_ms)
{
    std::unique_lock lock(mutex_);
    check_open();
    if (timeout_ms < 0)
        closed_cv_.wait(lock, [this] { return closed_; });
    else
        closed_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return closed_; });
    check_open();
    return {};
}

int SilentSerialPort::bytes_waiting()
{
    std::lock_guard guard(mutex_);
    check_open();
    return 0;
}

void SilentSerialPort::discard_input()
{
    std::lock_guard guard(mutex_);
    check_open();
}

int SilentSerialPort::write(const QByteArray& data, int /*timeout_ms*/)
{
    std::lock_guard guard(mutex_);
    check_open();
    return int(data.size());
}

void SilentSerialPort::close()
{
    std::lock_guard guard(mutex_);
    closed_ = true;
    closed_cv_.notify_all();
}

// Callers hold mutex_ while calling it.
void SilentSerialPort::check_open() const
{
    if (closed_)
        throw IoError("port closed");
}

} // namespace orvalis
