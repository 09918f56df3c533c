#include "comm/io_error.h"
#include "comm/owned_backends.h"
#include "comm/serial_backend.h"

#include <libserialport.h>
#include <string>

namespace orvalis {

namespace {

std::string failure_text(const std::string& what, sp_return result)
{
    switch (result) {
    case SP_ERR_FAIL: {
        char* message = sp_last_error_message();
        std::string text = what + ": " + (message ? message : "system failure");
        sp_free_error_message(message);
        return text;
    }
    case SP_ERR_ARG:
        return what + ": invalid argument";
    case SP_ERR_MEM:
        return what + ": out of memory";
    case SP_ERR_SUPP:
        return what + ": not supported";
    default:
        return what;
    }
}

void require_ok(sp_return result, const std::string& what)
{
    if (result < 0)
        throw IoError(failure_text(what, result));
}

class LibserialportPort : public SerialPort {
public:
    LibserialportPort(sp_port* port, std::string name) : _port(port), _name(std::move(name)) {}
    ~LibserialportPort() override { close(); }

    QByteArray read(int max_bytes, int timeout_ms) override
    {
        if (max_bytes <= 0)
            return {};
        QByteArray received(max_bytes, '\0');
        // A zero time-out means "wait for ever" to libserialport.
        const sp_return result = timeout_ms > 0
            ? sp_blocking_read(live(), received.data(), size_t(max_bytes), unsigned(timeout_ms))
            : sp_nonblocking_read(live(), received.data(), size_t(max_bytes));
        require_ok(result, "serial " + _name + " read failed");
        received.truncate(int(result));
        // A vanished port (an unplugged adapter, a hung-up tty) reads like a time-out: nothing
        // came. Asking for the bytes waiting fails on such a port, and tells the two apart.
        if (received.size() < max_bytes)
            bytes_waiting();
        return received;
    }

    int bytes_waiting() override
    {
        const sp_return result = sp_input_waiting(live());
        require_ok(result, "serial " + _name + " lost");
        return int(result);
    }

    void discard_input() override { require_ok(sp_flush(live(), SP_BUF_INPUT), "serial " + _name + " flush failed"); }

    int write(const QByteArray& data, int timeout_ms) override
    {
        if (data.isEmpty())
            return 0;
        const sp_return result = timeout_ms > 0
            ? sp_blocking_write(live(), data.constData(), size_t(data.size()), unsigned(timeout_ms))
            : sp_nonblocking_write(live(), data.constData(), size_t(data.size()));
        require_ok(result, "serial " + _name + " write failed");
        return int(result);
    }

    void close() override
    {
        if (_port) {
            sp_close(_port);
            sp_free_port(_port);
            _port = nullptr;
        }
    }

private:
    sp_port* live() const
    {
        if (!_port)
            throw IoError("serial " + _name + " is closed");
        return _port;
    }

    sp_port* _port;
    std::string _name;
};

class LibserialportBackend : public SerialBackend {
public:
    QStringList ports() override
    {
        QStringList names;
        sp_port** list = nullptr;
        // A machine whose ports cannot be listed has none to try.
        if (sp_list_ports(&list) != SP_OK)
            return names;
        for (sp_port** entry = list; *entry; ++entry)
            names.append(QString::fromUtf8(sp_get_port_name(*entry)));
        sp_free_port_list(list);
        return names;
    }

    std::unique_ptr<SerialPort> open(const QString& name) override
    {
        const std::string text = name.toStdString();
        sp_port* port = nullptr;
        const sp_return found = sp_get_port_by_name(text.c_str(), &port);
        if (found != SP_OK)
            throw IoError(failure_text("serial port " + text + " not found", found));
        const sp_return opened = sp_open(port, SP_MODE_READ_WRITE);
        if (opened != SP_OK) {
            const std::string reason = failure_text("serial port " + text + " could not be opened", opened);
            sp_free_port(port);
            throw IoError(reason);
        }
        auto handle = std::make_unique<LibserialportPort>(port, text);
        const std::string refused = "serial port " + text + " refused its settings";
        require_ok(sp_set_baudrate(port, 19200), refused);
        require_ok(sp_set_bits(port, 8), refused);
        require_ok(sp_set_parity(port, SP_PARITY_NONE), refused);
        require_ok(sp_set_stopbits(port, 1), refused);
        // No flow control: a port left in hardware handshake by another program would hold
        // back every request to an instrument that does not drive the lines.
        require_ok(sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE), refused);
        return handle;
    }
};

} // namespace

std::shared_ptr<SerialBackend> make_libserialport_backend()
{
    // On Windows libserialport keeps an overlapped WaitCommEvent running between calls,
    // started by opening, flushing and reads that empty the input, into the port's own
    // structure; it belongs to the thread that started it (that thread's end cancels it and
    // the next read fails), and closing from another thread frees the structure under it.
    // So every call of a port runs on its owner thread.
    return owned_serial_backend(std::make_shared<LibserialportBackend>());
}

} // namespace orvalis
