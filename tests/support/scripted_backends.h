#pragma once
// Scripted stand-ins for the HID and serial facilities, for byte-exact link tests: input
// arrives on a timetable (already queued, or in answer to the next write), everything
// written is recorded, and a device can vanish at a chosen moment.

#include "comm/hid_backend.h"
#include "comm/serial_backend.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvalis::test {

// One step of input: `bytes` (a whole HID report, or a piece of the serial stream) arriving
// `delay_ms` after the step before it; or, when `vanishes`, the device going away then.
struct Arrival {
    QByteArray bytes;
    int delay_ms = 0;
    bool vanishes = false;
};

Arrival arrive(const QByteArray& bytes, int delay_ms = 0);
Arrival vanish(int delay_ms = 0);
QList<Arrival> arrivals(const QList<QByteArray>& pieces, int delay_ms = 0);

// The input side and the bookkeeping shared by both fakes. Thread-safe: a link may read on
// one thread while the test queues input or closes on another.
class Script {
public:
    // Input already on its way: timed from now.
    void queue(const QList<Arrival>& steps);
    // Input the device sends in answer: timed from the next write.
    void reply(const QList<Arrival>& steps);
    // Makes write number `index` (0-based) and every later one return `result`.
    void fail_writes_from(int index, int result);

    QList<QByteArray> written() const;
    QList<int> write_timeouts() const;
    QList<QPair<int, int>> reads() const; // (max bytes, time-out) of every read
    int closes() const;
    int discards() const;
    bool blocking() const;
    // Whether close() came while another call on the handle was still running.
    bool closed_while_in_use() const;
    bool used_after_close() const;
    // Blocks until a write has been recorded or `timeout_ms` passed.
    bool wait_for_write(int timeout_ms) const;
    // The calling thread of every call on the device, its opening included, in order.
    QList<std::thread::id> callers() const;
    // For every call in callers(), whether it ran inside a run_together unit.
    QList<bool> inside_together() const;
    // run_together units the device was given.
    int togethers() const;
    void run_together(const std::function<void()>& calls);
    // Makes every read wait until release_reads(), whatever its time-out: a call in progress
    // for as long as a test needs.
    void hold_reads();
    void release_reads();
    // Blocks until a read is held by hold_reads or `timeout_ms` passed.
    bool wait_for_held_read(int timeout_ms) const;

    // The fake handles' side.
    QByteArray hid_read(int max_size, int timeout_ms);
    QByteArray serial_read(int max_bytes, int timeout_ms);
    int serial_bytes_waiting();
    void serial_discard();
    int write(const QByteArray& data, int timeout_ms);
    void set_blocking(bool blocking);
    void close();
    void note_open();

private:
    using Clock = std::chrono::steady_clock;

    struct Due {
        Clock::time_point at;
        QByteArray bytes;
        bool vanishes;
    };
    class InUse;
    // Records the calling thread of a call; the mutex is held.
    void note_caller();

    void schedule(const QList<Arrival>& steps, Clock::time_point start);
    // Moves every step that is due into `received`; true once the device has vanished.
    bool take_due(Clock::time_point now);
    // Keeps a read waiting while reads are held.
    void hold(std::unique_lock<std::mutex>& guard);
    // Waits for the next step or `until`, whichever comes first.
    void wait(std::unique_lock<std::mutex>& guard, Clock::time_point until);

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::deque<Due> _due;
    QList<Arrival> _reply;
    QList<QByteArray> _received; // arrived and not yet read: reports, or serial pieces
    bool _vanished = false;
    QList<QByteArray> _written;
    QList<int> _write_timeouts;
    QList<QPair<int, int>> _reads;
    int _failing_write = -1;
    int _failing_result = 0;
    int _closes = 0;
    int _discards = 0;
    int _active = 0;
    bool _blocking = false;
    bool _closed_in_use = false;
    bool _used_after_close = false;
    QList<std::thread::id> _callers;
    QList<bool> _inside_together;
    int _togethers = 0;
    int _together_depth = 0;
    bool _hold_reads = false;
    int _held_reads = 0;
};

class ScriptedHidBackend : public HidBackend {
public:
    QList<QByteArray> paths = {"/dev/hidraw-test0"}; // what enumerate lists
    bool enumerate_fails = false;
    bool open_fails = false;
    bool blocking_fails = false;
    std::shared_ptr<Script> script = std::make_shared<Script>(); // the device behind every path
    QList<QByteArray> opened;                                    // paths opened, in order

    QList<QByteArray> enumerate(std::uint16_t vid, std::uint16_t pid) override;
    std::unique_ptr<HidDevice> open(const QByteArray& path) override;
};

class ScriptedSerialBackend : public SerialBackend {
public:
    QStringList names = {"COM1", "COM3"}; // what ports lists
    QStringList openable = {"COM3"};      // the others refuse to open
    std::shared_ptr<Script> script = std::make_shared<Script>();
    QStringList opened;

    QStringList ports() override;
    std::unique_ptr<SerialPort> open(const QString& name) override;
};

} // namespace orvalis::test
