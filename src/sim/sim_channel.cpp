/*
 * Simulates one handle's wire in both directions. Host bytes are buffered until they form a
 * checked request; outgoing messages become a queue of pieces, each stamped with the moment it
 * starts to arrive and, on paced serial, a byte rate, so what has arrived depends only on the
 * clock. The serial reads treat the queue as one ordered stream, the HID reads hand out whole
 * pieces as reports. busy_until_ makes each message queue behind the previous one, and cut_off
 * freezes the queue at a moment.
 */
#include "sim/sim_channel.h"

#include "protocol/frame.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

// Rounds a fractional millisecond count up to a whole clock tick, so a computed moment is never
// earlier than the one at which arrived() counts the bytes as there.
SimClock::duration ms(double value)
{
    return std::chrono::ceil<SimClock::duration>(std::chrono::duration<double, std::milli>(value));
}

// Rounding slack so that a waiter woken at a computed moment finds the bytes there.
constexpr auto SLACK = std::chrono::microseconds(2);

} // namespace

// Dynamic reads are 8 bytes with a 16-bit target, memory reads 10 bytes with a 32-bit target, each
// ending in a little-endian CRC over the bytes before it; a request that is still incomplete stays
// buffered for the next call.
QList<SimRequest> SimChannel::receive(const QByteArray& bytes)
{
    in_.append(bytes);
    QList<SimRequest> requests;
    for (;;) {
        const qsizetype start = in_.indexOf(char(START_BYTE));
        if (start < 0) {
            in_.clear();
            break;
        }
        in_.remove(0, start);
        if (in_.size() < 2)
            break;
        const auto function = std::uint8_t(in_[1]);
        const qsizetype length = function == FN_DYNAMIC_READ ? 8 : function == FN_MEMORY_READ ? 10 : 0;
        // Only the start byte is dropped, not the whole candidate, because a real start byte may
        // sit inside the rejected bytes.
        if (length == 0 || (in_.size() >= length && crc16(in_.constData(), length - 2) != le16(in_, length - 2))) {
            // Not a request it knows, or garbled: look for the next start byte.
            in_.remove(0, 1);
            continue;
        }
        if (in_.size() < length)
            break;
        SimRequest request;
        request.function = function;
        request.bytes = in_.first(length);
        if (function == FN_DYNAMIC_READ) {
            request.target = le16(in_, 2);
            request.count = le16(in_, 4);
        } else {
            request.target = le32(in_, 2);
            request.count = le16(in_, 6);
        }
        in_.remove(0, length);
        requests.append(request);
    }
    return requests;
}

SimClock::time_point SimChannel::send(const QByteArray& message, SimClock::time_point not_before,
                                      const DeliveryPlan& plan)
{
    // A reply queued while an earlier one is still on the wire follows it instead of overlapping
    // it.
    SimClock::time_point t = std::max(not_before, busy_until_);
    const bool hid = medium_ == SimMedium::Hid;
    int index = 0;
    // gap_ms precedes every piece after the first of this message, stray reports and the extra
    // reports of a split chunk included. Example, paced serial, 10-byte piece: it starts at t, and
    // t moves on by 10 / 1.92 = 5.21 ms, rounded up.
    const auto next_piece = [&](Piece piece) {
        if (index > 0)
            t += std::chrono::milliseconds(plan.gap_ms);
        if (hid) {
            // Full speed: one interrupt report per 1 ms frame.
            if (plan.paced)
                t += std::chrono::milliseconds(1);
            piece.start = t;
        } else {
            piece.start = t;
            if (plan.paced) {
                piece.bytes_per_ms = SERIAL_BYTES_PER_MS;
                t += ms(piece.data.size() / SERIAL_BYTES_PER_MS);
            }
        }
        out_.push_back(std::move(piece));
        ++index;
    };
    if (hid) {
        for (const QByteArray& report : plan.stray_reports)
            next_piece(Piece{report, {}, 0, true, 0});
    }
    qsizetype at = 0;
    int chunk_index = 0;
    while (at < message.size()) {
        // Example on HID with chunks {100} and a 150-byte message: a 100-byte chunk sent as
        // reports of 62 and 38, then the remaining 50 as one report.
        qsizetype size = plan.chunks.isEmpty()
            ? (hid ? HID_CHUNK : message.size())
            : std::max(1, plan.chunks[std::min<qsizetype>(chunk_index, plan.chunks.size() - 1)]);
        ++chunk_index;
        size = std::min(size, message.size() - at);
        // A chunk larger than a report still has to travel in several reports.
        for (qsizetype part = 0; part < size;) {
            const qsizetype n = hid ? std::min<qsizetype>(HID_CHUNK, size - part) : size;
            next_piece(Piece{message.sliced(at + part, n), {}, 0, false, 0});
            part += n;
        }
        at += size;
    }
    // On HID and on unpaced serial this is the start of the last piece, which arrives whole at
    // that moment.
    busy_until_ = t;
    return t;
}

qsizetype SimChannel::arrived(const Piece& piece, SimClock::time_point now)
{
    if (now < piece.start)
        return 0;
    if (piece.bytes_per_ms <= 0)
        return piece.data.size();
    const double elapsed = std::chrono::duration<double, std::milli>(now - piece.start).count();
    // The 1e-9 keeps a byte due exactly now from being lost to floating-point error. Example: 10
    // ms after start at 1.92 bytes/ms gives 19 bytes.
    return std::min<qsizetype>(piece.data.size(), qsizetype(std::floor(elapsed * piece.bytes_per_ms + 1e-9)));
}

qsizetype SimChannel::available(SimClock::time_point now) const
{
    qsizetype total = 0;
    for (const Piece& piece : out_) {
        const qsizetype got = arrived(piece, now);
        total += got - piece.taken;
        // Stops at the first piece still arriving, so bytes are counted only in stream order.
        if (got < piece.data.size())
            break;
    }
    return total;
}

QByteArray SimChannel::take(qsizetype max, SimClock::time_point now)
{
    QByteArray out;
    while (!out_.empty() && out.size() < max) {
        Piece& piece = out_.front();
        const qsizetype got = arrived(piece, now);
        // Zero for a piece that has not started, which ends the loop there.
        const qsizetype n = std::min(got - piece.taken, max - out.size());
        out.append(piece.data.sliced(piece.taken, n));
        piece.taken += n;
        if (piece.taken == piece.data.size())
            out_.pop_front();
        else
            break;
    }
    return out;
}

SimClock::time_point SimChannel::ready_time(qsizetype wanted, SimClock::time_point now) const
{
    qsizetype counted = 0;
    SimClock::time_point when = now;
    for (const Piece& piece : out_) {
        const qsizetype left = piece.data.size() - piece.taken;
        const qsizetype need = std::min(left, wanted - counted);
        const qsizetype upto = piece.taken + need;
        // Bytes of a piece are timed from its start, so byte number upto is there at start + upto
        // / rate; example, 10 bytes of an untouched paced piece: start + 5.21 ms rounded up + 2
        // µs.
        const SimClock::time_point t = piece.bytes_per_ms <= 0
            ? piece.start
            : piece.start + ms(upto / piece.bytes_per_ms) + SLACK;
        when = std::max(when, t);
        counted += need;
        if (counted >= wanted)
            return when;
    }
    // Fewer bytes are on their way than wanted: wake when the last of them is there,
    // then only when something new is queued.
    return when > now ? when : SimClock::time_point::max();
}

void SimChannel::cut_off(SimClock::time_point now)
{
    for (auto it = out_.begin(); it != out_.end(); ++it) {
        const qsizetype got = arrived(*it, now);
        // Pieces before the first one still arriving are complete and stay; that one keeps its
        // arrived bytes, now instant, and goes with the rest if none of them is left unread.
        if (got < it->data.size()) {
            it->data.truncate(got);
            it->bytes_per_ms = 0;
            // Pieces that have not fully arrived are cut; empty ones go entirely.
            out_.erase(got > it->taken ? std::next(it) : it, out_.end());
            break;
        }
    }
}

bool SimChannel::report_ready(SimClock::time_point now) const
{
    return !out_.empty() && out_.front().start <= now;
}

SimClock::time_point SimChannel::next_report_time() const
{
    return out_.empty() ? SimClock::time_point::max() : out_.front().start;
}

SimChannel::Piece SimChannel::take_report()
{
    Piece piece = std::move(out_.front());
    out_.pop_front();
    return piece;
}

} // namespace orvalis
