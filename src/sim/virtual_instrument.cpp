/*
 * Shares one simulated instrument among the handles opened on it, with one mutex over the model,
 * the delivery plan, the fault rules and the handles. host_write feeds a handle's bytes into its
 * channel; each complete request gets the model's reply, reshaped by matching faults, queued on
 * every handle of the same medium. Blocking reads sleep on changed_ until a computed arrival, a
 * deadline or a pending unplug, and are woken early by anything that queues, detaches or plugs. A
 * mid-reply unplug is only scheduled in unplug_at_; check_cable applies it once a later call finds
 * its moment passed.
 */
#include "sim/virtual_instrument.h"

#include "comm/io_error.h"

#include <algorithm>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace orvalis {

namespace {

// Bytes on the simulated wire are there at a computed moment, and a reader waits for it on a
// timer. Linux lets such a timer fire up to 50 µs late (the thread's timer slack), once per
// exchange, where a real device's reader is woken by the transfer itself: so the slack is
// made as small as it goes for the wait and given back after it.
class PreciseWake {
public:
    PreciseWake()
    {
#if defined(__linux__)
        // Timer slack is per thread and in nanoseconds; only a value above 1 is lowered, and only
        // then restored.
        _slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (_slack > 1)
            prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
    }
    ~PreciseWake()
    {
#if defined(__linux__)
        if (_slack > 1)
            prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(_slack), 0, 0, 0);
#endif
    }
    // Not copyable, so the saved slack is restored once.
    PreciseWake(const PreciseWake&) = delete;
    PreciseWake& operator=(const PreciseWake&) = delete;

private:
    [[maybe_unused]] int _slack = 0;
};

SimClock::time_point after_ms(SimClock::time_point from, int timeout_ms)
{
    // A negative timeout means no deadline.
    return timeout_ms < 0 ? SimClock::time_point::max() : from + std::chrono::milliseconds(timeout_ms);
}

} // namespace

// --- what it is and holds --------------------------------------------------------------

void VirtualInstrument::set_identity(const SimIdentity& identity)
{
    std::lock_guard guard(mutex_);
    model_.identity = identity;
}

SimIdentity VirtualInstrument::identity() const
{
    std::lock_guard guard(mutex_);
    return model_.identity;
}

void VirtualInstrument::set_units(const QList<std::uint16_t>& units)
{
    std::lock_guard guard(mutex_);
    model_.units = units;
}

void VirtualInstrument::set_workflow(SimWorkflow workflow)
{
    std::lock_guard guard(mutex_);
    model_.workflow = workflow;
}

int VirtualInstrument::add_group(const QString& name, const QList<CoatingValue>& values)
{
    return add_group_raw(InstrumentModel::gbk(name), values);
}

int VirtualInstrument::add_group_raw(const QByteArray& gbk_name, const QList<CoatingValue>& values)
{
    std::lock_guard guard(mutex_);
    return model_.add_group(gbk_name, values);
}

int VirtualInstrument::add_sample(const QString& name, std::uint16_t scale, const QList<HardnessValue>& values)
{
    return add_sample_raw(InstrumentModel::gbk(name), scale, values);
}

int VirtualInstrument::add_sample_raw(const QByteArray& gbk_name, std::uint16_t scale,
                                      const QList<HardnessValue>& values)
{
    std::lock_guard guard(mutex_);
    return model_.add_sample(gbk_name, scale, values);
}

void VirtualInstrument::set_memory(std::uint32_t address, const QByteArray& bytes)
{
    std::lock_guard guard(mutex_);
    model_.set_memory(address, bytes);
}

void VirtualInstrument::clear_memory()
{
    std::lock_guard guard(mutex_);
    model_.clear_memory();
}

// --- live frames ----------------------------------------------------------------------

void VirtualInstrument::push_coating(qint32 tenths, std::uint8_t substrate)
{
    push_live(InstrumentModel::live_coating(tenths, substrate));
}

void VirtualInstrument::push_hardness(float value, int scale)
{
    push_live(InstrumentModel::live_hardness(value, scale));
}

void VirtualInstrument::push_hardness(float value, std::uint8_t scale_a, std::uint8_t scale_b)
{
    push_live(InstrumentModel::live_hardness(value, scale_a, scale_b));
}

void VirtualInstrument::push_special(LiveSpecial kind, std::uint8_t code)
{
    QByteArray frame;
    {
        // The special frame reads model state, so it is built under the lock, which is released
        // before push_live takes it again.
        std::lock_guard guard(mutex_);
        frame = model_.live_special(kind, code);
    }
    push_live(frame);
}

void VirtualInstrument::push_bytes(const QByteArray& bytes)
{
    push_live(bytes);
}

void VirtualInstrument::push_live(const QByteArray& frame)
{
    std::lock_guard guard(mutex_);
    const auto now = SimClock::now();
    // A due unplug is applied first so dropped handles get nothing; live frames then go to every
    // handle, whatever its medium, starting now.
    check_cable(now);
    send_all(frame, std::nullopt, now);
    changed_.notify_all();
}

// --- knobs ----------------------------------------------------------------------------

void VirtualInstrument::set_paced(bool paced)
{
    std::lock_guard guard(mutex_);
    plan_.paced = paced;
}

void VirtualInstrument::set_chunks(const QList<int>& sizes, int gap_ms)
{
    std::lock_guard guard(mutex_);
    plan_.chunks = sizes;
    plan_.gap_ms = std::max(0, gap_ms);
}

void VirtualInstrument::set_reply_delay(int ms)
{
    std::lock_guard guard(mutex_);
    reply_delay_ms_ = std::max(0, ms);
}

void VirtualInstrument::set_stray_reports(const QList<QByteArray>& reports)
{
    std::lock_guard guard(mutex_);
    plan_.stray_reports = reports;
}

void VirtualInstrument::add_fault(const RequestMatch& match, const ReplyFault& fault, int times)
{
    // A negative count never reaches zero in answer(), so such a rule hits every matching request.
    if (times == 0)
        return;
    std::lock_guard guard(mutex_);
    faults_.append(FaultRule{match, fault, times});
}

void VirtualInstrument::clear_faults()
{
    std::lock_guard guard(mutex_);
    faults_.clear();
}

// --- the cable ------------------------------------------------------------------------

void VirtualInstrument::unplug()
{
    std::lock_guard guard(mutex_);
    // A scheduled unplug already due is applied at its own moment first, keeping what arrived
    // before it readable; only if still plugged is the cable pulled now.
    check_cable(SimClock::now());
    if (plugged_)
        unplug_locked(SimClock::now());
    changed_.notify_all();
}

void VirtualInstrument::plug()
{
    std::lock_guard guard(mutex_);
    check_cable(SimClock::now());
    plugged_ = true;
    changed_.notify_all();
}

bool VirtualInstrument::plugged() const
{
    std::lock_guard guard(mutex_);
    // A pending unplug counts once its moment has come, even before anyone looked.
    return plugged_ && SimClock::now() < unplug_at_;
}

void VirtualInstrument::unplug_locked(SimClock::time_point when)
{
    plugged_ = false;
    unplug_at_ = SimClock::time_point::max();
    // Handles still held by a front keep their arrived bytes readable, but writes to them return
    // false.
    for (const auto& channel : channels_) {
        channel->alive = false;
        channel->cut_off(when);
    }
    channels_.clear();
}

void VirtualInstrument::check_cable(SimClock::time_point now)
{
    // Cuts at the scheduled moment rather than now, so bytes due after it are dropped even though
    // the clock has passed it.
    if (now >= unplug_at_)
        unplug_locked(unplug_at_);
}

void VirtualInstrument::check(const SimChannel& channel, SimClock::time_point now)
{
    check_cable(now);
    if (!channel.alive)
        throw IoError(channel.closed ? "handle closed" : "instrument unplugged");
}

// --- what it saw ----------------------------------------------------------------------

QList<SimRequest> VirtualInstrument::requests() const
{
    std::lock_guard guard(mutex_);
    return requests_;
}

void VirtualInstrument::clear_requests()
{
    std::lock_guard guard(mutex_);
    requests_.clear();
}

int VirtualInstrument::open_handles() const
{
    std::lock_guard guard(mutex_);
    return int(channels_.size());
}

// --- for the fronts -------------------------------------------------------------------

std::shared_ptr<SimChannel> VirtualInstrument::attach(SimMedium medium)
{
    std::lock_guard guard(mutex_);
    check_cable(SimClock::now());
    if (!plugged_)
        throw IoError("instrument unplugged");
    auto channel = std::make_shared<SimChannel>(medium);
    channels_.append(channel);
    return channel;
}

void VirtualInstrument::detach(const std::shared_ptr<SimChannel>& channel)
{
    std::lock_guard guard(mutex_);
    // Readers waiting on this handle are woken and fail with handle closed.
    channel->alive = false;
    channel->closed = true;
    channel->clear();
    channels_.removeAll(channel);
    changed_.notify_all();
}

bool VirtualInstrument::alive(const std::shared_ptr<SimChannel>& channel) const
{
    std::lock_guard guard(mutex_);
    // Sees a scheduled unplug once its moment passes, without applying it.
    return channel->alive && SimClock::now() < unplug_at_;
}

bool VirtualInstrument::host_write(const std::shared_ptr<SimChannel>& channel, const QByteArray& bytes)
{
    std::lock_guard guard(mutex_);
    const auto now = SimClock::now();
    check_cable(now);
    if (!channel->alive)
        return false;
    auto arrival = now;
    if (plan_.paced) {
        // The request itself crosses the wire before the instrument can answer it.
        arrival += channel->medium() == SimMedium::Hid
            ? SimClock::duration(std::chrono::milliseconds(1))
            : std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double, std::milli>(
                bytes.size() / SimChannel::SERIAL_BYTES_PER_MS));
    }
    // All requests completed by one write are answered from the same arrival; the channel's
    // busy_until_ lines their replies up one after another.
    for (const SimRequest& request : channel->receive(bytes)) {
        requests_.append(request);
        answer(request, channel->medium(), arrival);
    }
    changed_.notify_all();
    return true;
}

void VirtualInstrument::answer(const SimRequest& request, SimMedium medium, SimClock::time_point arrival)
{
    std::optional<QByteArray> reply = model_.answer(request);
    int delay = reply_delay_ms_;
    bool silent = false;
    bool bad_crc = false;
    std::optional<int> short_length;
    std::optional<int> unplug_after;
    QByteArray noise;
    // Every matching rule with uses left applies and spends one, so faults combine, such as noise
    // and a delay on one reply; spent rules are removed below.
    for (FaultRule& rule : faults_) {
        if (rule.remaining == 0 || !rule.match.matches(request))
            continue;
        if (rule.remaining > 0)
            --rule.remaining;
        const ReplyFault& f = rule.fault;
        switch (f.kind) {
        case ReplyFault::Kind::NoAnswer: silent = true; break;
        case ReplyFault::Kind::ShortFrame: short_length = std::max(4, f.amount); break;
        case ReplyFault::Kind::BadCrc: bad_crc = true; break;
        case ReplyFault::Kind::Noise: noise += f.bytes; break;
        case ReplyFault::Kind::Delay: delay += std::max(0, f.amount); break;
        case ReplyFault::Kind::UnplugMidReply: unplug_after = std::max(0, f.amount); break;
        }
    }
    faults_.removeIf([](const FaultRule& rule) { return rule.remaining == 0; });
    // A silent or unanswered request still spends the rules it matched.
    if (silent || !reply)
        return;
    // Example, short_frame(10): the reply's first 8 bytes, zero-padded if it is shorter, framed
    // anew into 10; the minimum of 4 leaves at least 2 bytes before the checksum.
    if (short_length)
        *reply = frame(reply->left(*short_length - 2).leftJustified(*short_length - 2, '\0'));
    // Flipped after any shortening, so a short frame can fail its check too; the noise added next
    // stays intact.
    if (bad_crc)
        (*reply)[reply->size() - 1] = char(~std::uint8_t(reply->back()));
    *reply = noise + *reply;
    // The count includes the leading noise bytes.
    if (unplug_after)
        *reply = reply->left(*unplug_after);
    // Reply goes to every handle of the request's medium; last becomes the moment its last byte
    // arrives on any of them.
    SimClock::time_point last = arrival + std::chrono::milliseconds(delay);
    send_all(*reply, medium, last, &last);
    // The cable goes once the cut reply has fully arrived; an earlier pending unplug is kept.
    if (unplug_after)
        unplug_at_ = std::min(unplug_at_, last);
}

void VirtualInstrument::send_all(const QByteArray& message, std::optional<SimMedium> only,
                                 SimClock::time_point not_before, SimClock::time_point* last_byte)
{
    SimClock::time_point last = not_before;
    for (const auto& channel : channels_) {
        if (only && channel->medium() != *only)
            continue;
        last = std::max(last, channel->send(message, not_before, plan_));
    }
    if (last_byte)
        *last_byte = last;
}

QByteArray VirtualInstrument::serial_read(const std::shared_ptr<SimChannel>& channel, int max_bytes, int timeout_ms)
{
    std::unique_lock lock(mutex_);
    const auto deadline = after_ms(SimClock::now(), timeout_ms);
    for (;;) {
        const auto now = SimClock::now();
        check_cable(now);
        // A handle lost to the cable still gives up what arrived before it is reported dead.
        if (!channel->alive && !channel->closed && channel->available(now) > 0)
            return channel->take(max_bytes, now);
        check(*channel, now);
        // Checked after the liveness check, so a zero-byte read still reports a dead handle.
        if (max_bytes <= 0)
            return {};
        // Returns early only with max_bytes in hand; otherwise at the deadline with whatever
        // arrived, possibly nothing.
        if (channel->available(now) >= max_bytes || now >= deadline)
            return channel->take(max_bytes, now);
        // With no deadline, nothing on its way and no pending unplug, only a notify wakes it.
        const auto wake = std::min({deadline, channel->ready_time(max_bytes, now), unplug_at_});
        if (wake == SimClock::time_point::max()) {
            changed_.wait(lock);
        } else {
            const PreciseWake precise;
            changed_.wait_until(lock, wake);
        }
    }
}

int VirtualInstrument::serial_waiting(const std::shared_ptr<SimChannel>& channel)
{
    std::lock_guard guard(mutex_);
    const auto now = SimClock::now();
    // Unlike serial_read, a dead handle throws here even with bytes already arrived.
    check(*channel, now);
    return int(channel->available(now));
}

void VirtualInstrument::serial_discard(const std::shared_ptr<SimChannel>& channel)
{
    std::lock_guard guard(mutex_);
    const auto now = SimClock::now();
    check(*channel, now);
    // Only what has arrived: bytes still on the wire land afterwards.
    channel->take(channel->available(now), now);
}

std::optional<SimChannel::Piece> VirtualInstrument::hid_read(const std::shared_ptr<SimChannel>& channel,
                                                            int timeout_ms)
{
    std::unique_lock lock(mutex_);
    const auto deadline = after_ms(SimClock::now(), timeout_ms);
    for (;;) {
        const auto now = SimClock::now();
        check_cable(now);
        // Reports that arrived before an unplug are still delivered, as cut_off kept them.
        if (channel->report_ready(now) && !channel->closed)
            return channel->take_report();
        check(*channel, now);
        // Checked after looking for a report, so a zero timeout still returns one that is ready.
        if (now >= deadline)
            return std::nullopt;
        const auto wake = std::min({deadline, channel->next_report_time(), unplug_at_});
        if (wake == SimClock::time_point::max()) {
            changed_.wait(lock);
        } else {
            const PreciseWake precise;
            changed_.wait_until(lock, wake);
        }
    }
}

} // namespace orvalis
