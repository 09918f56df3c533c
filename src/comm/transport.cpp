/*
 * Shared part of the instrument link that each concrete link builds on. `exchange` counts itself
 * in `_exchanges` before it waits for the lock, then drains, writes, reads and checks the reply
 * under `Hold`. `_poll` watches that count and stops waiting once an exchange is queued. During a
 * drain, `_keep_live_frames` saves whole live frames into `_kept_live`, and the next poll hands
 * them out first. `Hold`'s destructor also carries out an emptying of `pending` and `_kept_live`
 * that `_discard_pending` could not do at once because another thread held the lock.
 */
#include "comm/transport.h"

#include "protocol/frame.h"
#include "protocol/live_frame.h"

#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <utility>

namespace orvalis {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t now_ns()
{
    // Steady clock, so a change of the wall clock cannot make an exchange look recent or long
    // past; the value is only ever used as a difference.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

QByteArray Transport::exchange(const QByteArray& command, qsizetype size, int timeout_ms, bool check_crc)
{
    // Counted before the lock is taken: a live poll holding it gives way at its next look.
    ++_exchanges;
    // Runs on every exit, including a throw from drain, write, read or verify, so the count always
    // drops again and the end time is always stamped.
    const auto ended = qScopeGuard([this] {
        _last_exchange_end = now_ns();
        --_exchanges;
    });
    Hold hold(*this);
    drain();
    write(command);
    const QByteArray reply = read(size, timeout_ms);
    return check_crc ? verify(reply, size) : reply;
}

bool Transport::exchanging(int within_ms) const
{
    if (_exchanges > 0)
        return true;
    const std::int64_t ended = _last_exchange_end;
    // Example: within_ms 200 and an exchange that ended 150 ms ago give 150e6 < 200e6, so true;
    // the NEVER test keeps the subtraction away from the initial value.
    return ended != NEVER && now_ns() - ended < std::int64_t(within_ms) * 1000000;
}

QByteArray Transport::_poll(int timeout_ms, const std::function<QByteArray(int wait_ms)>& wait_for_input)
{
    Hold hold(*this);
    // Saved frames are handed out whole and at once, without waiting for or reading new input.
    if (!_kept_live.isEmpty())
        return std::exchange(_kept_live, QByteArray());
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const bool give_way = _exchanges > 0;
        // With an exchange queued this becomes one look without waiting; otherwise the wait is the
        // time left, capped at POLL_SLICE_MS so the count is checked again soon. Example: 35 ms
        // left gives waits of 10, 10, 10 and 5.
        const int wait_ms = give_way ? 0 : int(std::clamp<qint64>(left, 0, POLL_SLICE_MS));
        QByteArray bytes = wait_for_input(wait_ms);
        // Ends when bytes came, after a give-way look, when the last wait reached the deadline, or
        // when the link is gone.
        if (!bytes.isEmpty() || give_way || left <= wait_ms || !connected())
            return bytes;
    }
}

void Transport::_keep_live_frames(const QByteArray& discarded)
{
    for (qsizetype at = discarded.indexOf(char(START_BYTE)); at >= 0;
         at = discarded.indexOf(char(START_BYTE), at)) {
        const QByteArrayView rest = QByteArrayView(discarded).sliced(at);
        const qsizetype size = rest.startsWith(LIVE_MODE1_PREFIX) ? LIVE_MODE1_FRAME_SIZE
            : rest.startsWith(LIVE_MODE2_PREFIX)                  ? LIVE_MODE2_FRAME_SIZE
                                                                  : 0;
        // A candidate counts only when the whole frame is present and its last two bytes match
        // crc16 of the bytes before them. Otherwise the scan moves on by one byte, so a start byte
        // inside a broken frame can still begin a real one.
        if (size > 0 && rest.size() >= size
            && crc16(rest.data(), size - 2) == le16(discarded, at + size - 2)) {
            _kept_live += rest.first(size);
            // Skipping the saved frame stops start bytes in its data from being taken as further
            // frames.
            at += size;
        } else {
            ++at;
        }
    }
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
    // exchange(false) reads and clears the request in one step, so each request is carried out
    // once.
    if (_transport._discard_requested.exchange(false)) {
        _transport.pending.clear();
        _transport._kept_live.clear();
    }
    _transport.lock.unlock();
}

void Transport::_discard_pending()
{
    // tryLock never blocks, so close never waits. On a recursive mutex it also succeeds when the
    // closing thread already holds the lock itself.
    if (lock.tryLock()) {
        _discard_requested = false;
        pending.clear();
        _kept_live.clear();
        lock.unlock();
        return;
    }
    _discard_requested = true;
    // The holder may have let go between the two steps without seeing the request.
    if (lock.tryLock()) {
        // The request is cleared by whichever side gets to it first; the other then finds nothing
        // to do.
        if (_discard_requested.exchange(false)) {
            pending.clear();
            _kept_live.clear();
        }
        lock.unlock();
    }
}

void Transport::_reset_pending()
{
    // No other thread shares the link yet, so the lock is not taken.
    _discard_requested = false;
    pending.clear();
    _kept_live.clear();
}

} // namespace orvalis
