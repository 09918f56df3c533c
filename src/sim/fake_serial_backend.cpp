/*
 * Lists and opens ports from the fixed port list and the per-port marks the test sets, all under
 * one mutex. Only the instrument's port attaches a channel; the others open as silent ports.
 */
#include "sim/fake_serial_backend.h"

#include "comm/io_error.h"
#include "sim/fake_serial_port.h"

namespace orvalis {

FakeSerialBackend::FakeSerialBackend(std::shared_ptr<VirtualInstrument> instrument, const QStringList& ports,
                                     const QString& instrument_port)
    : instrument_(std::move(instrument)), ports_(ports), instrument_port_(instrument_port)
{
}

void FakeSerialBackend::set_absent(const QString& port, bool absent)
{
    mark(absent_, port, absent);
}

void FakeSerialBackend::set_denied(const QString& port, bool denied)
{
    mark(denied_, port, denied);
}

// Adds a port to, or removes it from, one mark set; marking twice or unmarking an unmarked port
// changes nothing.
void FakeSerialBackend::mark(QSet<QString>& ports, const QString& port, bool marked)
{
    std::lock_guard guard(mutex_);
    if (marked)
        ports.insert(port);
    else
        ports.remove(port);
}

void FakeSerialBackend::set_listed_while_unplugged(bool listed)
{
    std::lock_guard guard(mutex_);
    listed_while_unplugged_ = listed;
}

// Keeps the given order. Only the instrument's port can drop out, when it is unplugged and not set
// to stay listed.
QStringList FakeSerialBackend::ports()
{
    std::lock_guard guard(mutex_);
    QStringList out;
    for (const QString& port : ports_) {
        if (port == instrument_port_ && !listed_while_unplugged_ && !instrument_->plugged())
            continue;
        out.append(port);
    }
    return out;
}

// The checks run in order, so a port both absent and denied reports as missing. The weak pointer
// remembers the last channel handed out, and a second open fails only while that channel is still
// alive.
std::unique_ptr<SerialPort> FakeSerialBackend::open(const QString& name)
{
    std::lock_guard guard(mutex_);
    if (!ports_.contains(name) || absent_.contains(name))
        throw IoError("no such port: " + name.toStdString());
    if (denied_.contains(name))
        throw PortAccessDenied("serial port " + name.toStdString() + " could not be opened: Permission denied");
    if (name != instrument_port_)
        return std::make_unique<SilentSerialPort>();
    // Serial ports are exclusive, as on Windows.
    if (const auto open = open_channel_.lock(); open && instrument_->alive(open))
        throw IoError("port busy: " + name.toStdString());
    auto channel = instrument_->attach(SimMedium::Serial);
    open_channel_ = channel;
    return std::make_unique<FakeSerialPort>(instrument_, std::move(channel));
}

} // namespace orvalis
