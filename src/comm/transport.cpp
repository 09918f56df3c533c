#include "comm/transport.h"

#include "protocol/frame.h"

namespace orvalis {

QByteArray Transport::exchange(const QByteArray& command, qsizetype size, int timeout_ms, bool check_crc)
{
    Hold hold(*this);
    drain();
    write(command);
    const QByteArray reply = read(size, timeout_ms);
    return check_crc ? verify(reply, size) : reply;
}

void Transport::_align(QByteArray& buffer)
{
    if (buffer.isEmpty() || std::uint8_t(buffer[0]) == START_BYTE)
        return;
    const qsizetype start = buffer.indexOf(char(START_BYTE));
    if (start < 0)
        buffer.clear();
    else
        buffer.remove(0, start);
}

bool Transport::_is_short_reply(const QByteArray& bytes, qsizetype size)
{
    const qsizetype length = bytes.size();
    if (length < 4 || length >= size || std::uint8_t(bytes[0]) != START_BYTE)
        return false;
    // The frame check with the bytes' own length as the expected size, without the cost of
    // an exception for every partial reply.
    return crc16(bytes.constData(), length - 2) == le16(bytes, length - 2);
}

Transport::Hold::Hold(Transport& transport) : _transport(transport)
{
    _transport.lock.lock();
}

Transport::Hold::~Hold()
{
    if (_transport._discard_requested.exchange(false))
        _transport.pending.clear();
    _transport.lock.unlock();
}

void Transport::_discard_pending()
{
    if (lock.tryLock()) {
        _discard_requested = false;
        pending.clear();
        lock.unlock();
        return;
    }
    _discard_requested = true;
    // The holder may have let go between the two steps without seeing the request.
    if (lock.tryLock()) {
        if (_discard_requested.exchange(false))
            pending.clear();
        lock.unlock();
    }
}

void Transport::_reset_pending()
{
    _discard_requested = false;
    pending.clear();
}

} // namespace orvalis
