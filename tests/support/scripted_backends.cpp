/*
 * Fakes HID and serial handles over a shared Script, which holds a timetable of input, records
 * every call and can make the device vanish. Tests add steps with queue, timed from now, or with
 * reply, timed from the next successful write. schedule keeps pending steps sorted by due time,
 * and every read, write, bytes_waiting and discard first moves due steps into the received list
 * through take_due. Reads wait on one condition variable, which is also woken by writes, by new
 * steps and by release_reads, so wait_for_write and wait_for_held_read share it. Each backend
 * hands out handles that forward to its one script, so every device opened from a backend sees the
 * same input and bookkeeping.
 */
#include "scripted_backends.h"

#include "comm/io_error.h"

#include <QScopeGuard>

#include <algorithm>

namespace orvalis::test {

Arrival arrive(const QByteArray& bytes, int delay_ms)
{
    return Arrival{bytes, delay_ms, false};
}

// A vanish step carries no bytes; once take_due reaches it, all unread input is dropped and every
// later read, write, bytes_waiting and discard throws IoError.
Arrival vanish(int delay_ms)
{
    return Arrival{{}, delay_ms, true};
}

// Every piece gets the same delay, counted from the piece before, so three pieces at 10 ms fall
// due 10, 20 and 30 ms after the start.
QList<Arrival> arrivals(const QList<QByteArray>& pieces, int delay_ms)
{
    QList<Arrival> steps;
    for (const QByteArray& piece : pieces)
        steps.append(arrive(piece, delay_ms));
    return steps;
}

// Counts a call on the handle as running, so that a close() meanwhile is noticed.
class Script::InUse {
public:
    // Runs with the caller's mutex already held; any call that starts after at least one close()
    // sets used_after_close.
    explicit InUse(Script& script) : _script(script)
    {
        _script.note_caller();
        // Stays raised while the call waits on the condition variable with the mutex released,
        // which is how a close() from another thread during a blocking read sees _active above
        // zero.
        ++_script._active;
        if (_script._closes > 0)
            _script._used_after_close = true;
    }
    // Declared after the caller's lock, so it is destroyed first and lowers the count while the
    // mutex is still held, on return or on a throw.
    ~InUse() { --_script._active; }

private:
    Script& _script;
};

// Times the steps from now, so a step with delay 0 is due at once.
void Script::queue(const QList<Arrival>& steps)
{
    std::lock_guard guard(_mutex);
    schedule(steps, Clock::now());
}

// Only stored here; write() schedules them from its own time and empties the list, so they answer
// one write. A write that returns the failing result leaves them waiting for a later write.
void Script::reply(const QList<Arrival>& steps)
{
    std::lock_guard guard(_mutex);
    _reply += steps;
}

void Script::fail_writes_from(int index, int result)
{
    std::lock_guard guard(_mutex);
    // The default -1 means no write fails.
    _failing_write = index;
    _failing_result = result;
}

// Delays add up from start, and each step goes after every pending step due at the same moment or
// earlier, so equal times keep the order given. Example: with a step already due at start+5 ms,
// new steps with delays 5 and 0 both fall at start+5 and sit behind it in that order.
void Script::schedule(const QList<Arrival>& steps, Clock::time_point start)
{
    Clock::time_point at = start;
    for (const Arrival& step : steps) {
        at += std::chrono::milliseconds(step.delay_ms);
        const auto later = std::upper_bound(_due.begin(), _due.end(), at,
                                            [](Clock::time_point t, const Due& due) { return t < due.at; });
        _due.insert(later, Due{at, step.bytes, step.vanishes});
    }
    // Wakes waiting reads so they recompute their wake-up time against the new earliest step.
    _changed.notify_all();
}

bool Script::take_due(Clock::time_point now)
{
    // Stops at the vanish step: later steps stay in _due and are never taken, and the loop is
    // skipped on every later call.
    while (!_vanished && !_due.empty() && _due.front().at <= now) {
        if (_due.front().vanishes) {
            _vanished = true;
            _received.clear();
        } else {
            _received.append(_due.front().bytes);
        }
        _due.pop_front();
    }
    return _vanished;
}

// Waking at the earliest due step lets a read collect it without sitting out its whole time-out;
// early or spurious wakeups are harmless because callers loop and recheck.
void Script::wait(std::unique_lock<std::mutex>& guard, Clock::time_point until)
{
    if (!_due.empty())
        until = std::min(until, _due.front().at);
    _changed.wait_until(guard, until);
}

// Returns one whole report per call, cut to max_size: a 64-byte report read with max_size 8 yields
// its first 8 bytes and the other 56 are gone. Returns empty when nothing arrives before the
// time-out.
QByteArray Script::hid_read(int max_size, int timeout_ms)
{
    std::unique_lock guard(_mutex);
    InUse in_use(*this);
    // Logged before any hold or wait, so tests see the read's parameters even while it is held.
    _reads.append({max_size, timeout_ms});
    hold(guard);
    // The deadline is taken after hold(), so a held read still gets its full time-out once
    // released.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (take_due(now))
            throw IoError("scripted HID device vanished");
        if (!_received.isEmpty()) {
            const QByteArray report = _received.takeFirst();
            return report.first(std::min<qsizetype>(max_size, report.size()));
        }
        if (now >= end)
            return {};
        wait(guard, end);
    }
}

// Treats the received pieces as one stream: it returns as soon as max_bytes are buffered, or at
// the time-out with whatever is there. Example: pieces "ab" and "cde" with max_bytes 4 return
// "abcd" and leave "e" as the only piece.
QByteArray Script::serial_read(int max_bytes, int timeout_ms)
{
    std::unique_lock guard(_mutex);
    InUse in_use(*this);
    _reads.append({max_bytes, timeout_ms});
    hold(guard);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (take_due(now))
            throw IoError("scripted serial port vanished");
        const QByteArray buffered = _received.join();
        if (buffered.size() >= max_bytes || now >= end) {
            const QByteArray taken = buffered.first(std::min<qsizetype>(max_bytes, buffered.size()));
            // The remainder is kept as a single piece, so later reads see one contiguous buffer.
            _received = {buffered.mid(taken.size())};
            return taken;
        }
        wait(guard, end);
    }
}

// Counts the input that is due without consuming it.
int Script::serial_bytes_waiting()
{
    std::unique_lock guard(_mutex);
    InUse in_use(*this);
    if (take_due(Clock::now()))
        throw IoError("scripted serial port vanished");
    return int(_received.join().size());
}

void Script::serial_discard()
{
    std::unique_lock guard(_mutex);
    InUse in_use(*this);
    // Counted before the vanish check, so a discard on a vanished device still shows in
    // discards().
    ++_discards;
    if (take_due(Clock::now()))
        throw IoError("scripted serial port vanished");
    _received.clear();
}

// Every write is recorded and wakes wait_for_write before a failing result is chosen, so a failed
// write still appears in written().
int Script::write(const QByteArray& data, int timeout_ms)
{
    std::unique_lock guard(_mutex);
    InUse in_use(*this);
    if (take_due(Clock::now()))
        throw IoError("scripted device vanished");
    // Zero-based count of earlier writes, the same numbering fail_writes_from uses.
    const int index = int(_written.size());
    _written.append(data);
    _write_timeouts.append(timeout_ms);
    _changed.notify_all();
    // From the chosen index on, every write returns the set result and schedules no reply.
    if (_failing_write >= 0 && index >= _failing_write)
        return _failing_result;
    // Replies are timed from just after the write is recorded.
    schedule(_reply, Clock::now());
    _reply.clear();
    return int(data.size());
}

// Records the caller but takes no InUse, so it neither counts as running nor marks use after
// close.
void Script::set_blocking(bool blocking)
{
    std::lock_guard guard(_mutex);
    note_caller();
    _blocking = blocking;
}

// Does not stop the device: later calls still run normally, and only used_after_close records
// them.
void Script::close()
{
    std::lock_guard guard(_mutex);
    note_caller();
    if (_active > 0)
        _closed_in_use = true;
    ++_closes;
}

QList<QByteArray> Script::written() const
{
    std::lock_guard guard(_mutex);
    return _written;
}

QList<int> Script::write_timeouts() const
{
    std::lock_guard guard(_mutex);
    return _write_timeouts;
}

QList<QPair<int, int>> Script::reads() const
{
    std::lock_guard guard(_mutex);
    return _reads;
}

int Script::closes() const
{
    std::lock_guard guard(_mutex);
    return _closes;
}

int Script::discards() const
{
    std::lock_guard guard(_mutex);
    return _discards;
}

bool Script::blocking() const
{
    std::lock_guard guard(_mutex);
    return _blocking;
}

bool Script::closed_while_in_use() const
{
    std::lock_guard guard(_mutex);
    return _closed_in_use;
}

bool Script::used_after_close() const
{
    std::lock_guard guard(_mutex);
    return _used_after_close;
}

void Script::note_open()
{
    std::lock_guard guard(_mutex);
    note_caller();
}

QList<std::thread::id> Script::callers() const
{
    std::lock_guard guard(_mutex);
    return _callers;
}

void Script::note_caller()
{
    // The two lists grow together, one entry per recorded call, so callers() and inside_together()
    // line up index by index.
    _callers.append(std::this_thread::get_id());
    _inside_together.append(_together_depth > 0);
}

QList<bool> Script::inside_together() const
{
    std::lock_guard guard(_mutex);
    return _inside_together;
}

int Script::togethers() const
{
    std::lock_guard guard(_mutex);
    return _togethers;
}

// Runs calls on the calling thread with the mutex released, since the calls take it themselves.
// The depth stays raised meanwhile, so each call inside is marked as inside, and the scope guard
// lowers it even if calls throws.
void Script::run_together(const std::function<void()>& calls)
{
    {
        std::lock_guard guard(_mutex);
        ++_togethers;
        ++_together_depth;
    }
    const auto done = qScopeGuard([this] {
        std::lock_guard guard(_mutex);
        --_together_depth;
    });
    calls();
}

void Script::hold_reads()
{
    std::lock_guard guard(_mutex);
    _hold_reads = true;
}

void Script::release_reads()
{
    std::lock_guard guard(_mutex);
    _hold_reads = false;
    _changed.notify_all();
}

bool Script::wait_for_held_read(int timeout_ms) const
{
    std::unique_lock guard(_mutex);
    // True once at least one read sits in hold(); false when the time-out passes first.
    return _changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return _held_reads > 0; });
}

// Waits with no time limit; only release_reads ends it. _held_reads is raised and notified before
// the wait so wait_for_held_read can see the held read.
void Script::hold(std::unique_lock<std::mutex>& guard)
{
    if (!_hold_reads)
        return;
    ++_held_reads;
    _changed.notify_all();
    _changed.wait(guard, [this] { return !_hold_reads; });
    --_held_reads;
}

bool Script::wait_for_write(int timeout_ms) const
{
    std::unique_lock guard(_mutex);
    return _changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return !_written.isEmpty(); });
}

namespace {

class ScriptedHidDevice : public HidDevice {
public:
    ScriptedHidDevice(std::shared_ptr<Script> script, bool blocking_fails)
        : _script(std::move(script)), _blocking_fails(blocking_fails)
    {
    }
    // With blocking_fails the refusal comes before the script hears of it, so blocking() keeps its
    // old value and no caller is recorded.
    void set_blocking(bool blocking) override
    {
        if (_blocking_fails)
            throw IoError("scripted HID device refused blocking mode");
        _script->set_blocking(blocking);
    }
    QByteArray read(int max_size, int timeout_ms) override { return _script->hid_read(max_size, timeout_ms); }
    // HID writes pass -1 as the time-out, so write_timeouts() holds -1 for each of them.
    int write(const QByteArray& report) override { return _script->write(report, -1); }
    void close() override { _script->close(); }
    void run_together(const std::function<void()>& calls) override { _script->run_together(calls); }

private:
    std::shared_ptr<Script> _script;
    bool _blocking_fails;
};

class ScriptedSerialPort : public SerialPort {
public:
    explicit ScriptedSerialPort(std::shared_ptr<Script> script) : _script(std::move(script)) {}
    QByteArray read(int max_bytes, int timeout_ms) override { return _script->serial_read(max_bytes, timeout_ms); }
    int bytes_waiting() override { return _script->serial_bytes_waiting(); }
    void discard_input() override { _script->serial_discard(); }
    int write(const QByteArray& data, int timeout_ms) override { return _script->write(data, timeout_ms); }
    void close() override { _script->close(); }
    void run_together(const std::function<void()>& calls) override { _script->run_together(calls); }

private:
    std::shared_ptr<Script> _script;
};

} // namespace

// enumerate_fails throws before anything else; otherwise only one vendor and product pair gets the
// paths, and any other pair gets an empty list.
QList<QByteArray> ScriptedHidBackend::enumerate(std::uint16_t vid, std::uint16_t pid)
{
    if (enumerate_fails)
        throw IoError("scripted HID enumeration failed");
    if (vid != 0x2047 || pid != 0x0301)
        return {};
    return paths;
}

// Every path opens the one shared script; the path is only recorded in opened.
std::unique_ptr<HidDevice> ScriptedHidBackend::open(const QByteArray& path)
{
    if (open_fails)
        throw IoError("scripted HID open failed");
    opened.append(path);
    script->note_open();
    return std::make_unique<ScriptedHidDevice>(script, blocking_fails);
}

QStringList ScriptedSerialBackend::ports()
{
    return names;
}

std::unique_ptr<SerialPort> ScriptedSerialBackend::open(const QString& name)
{
    // Only names in openable open; a name listed by ports() but not in openable throws.
    if (!openable.contains(name))
        throw IoError("scripted serial port " + name.toStdString() + " does not exist");
    opened.append(name);
    script->note_open();
    return std::make_unique<ScriptedSerialPort>(script);
}

} // namespace orvalis::test
