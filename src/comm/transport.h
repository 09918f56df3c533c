#pragma once
// The byte link to the instrument, whatever carries it: one request and reply at a time,
// received bytes aligned on the start byte, a complete but too short reply recognised at once.

#include <QByteArray>
#include <QRecursiveMutex>
#include <atomic>
#include <cstdint>
#include <functional>

namespace orvalis {

// Which link carries the instrument; the numbers are those the window has always shown.
enum class LinkKind : int { None = -1, Usb = 0, Serial = 1 };

class Transport {
public:
    Transport() = default;
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Serialises exchanges and live polls; the thread holding it may take it again.
    QRecursiveMutex lock;
    // Bytes received and not yet handed out. Only the thread holding `lock` (or the one
    // thread using the link, while opening) touches it.
    QByteArray pending;

    // Whether a handle is held; the instrument is not probed.
    virtual bool connected() const = 0;
    // Lets go of the handle, ignoring failures, and empties `pending` (and forgets the live
    // frames a drain kept). Never waits for a running exchange: that one fails with the link's
    // disconnected error instead.
    virtual void close() = 0;
    // Empties `pending` and discards input that came before the coming request; complete live
    // frames among it are kept for the next read_available.
    virtual void drain() = 0;
    virtual void write(const QByteArray& data) = 0;
    // Exactly `size` bytes beginning with the start byte. Takes no lock: run it in `exchange`.
    virtual QByteArray read(qsizetype size, int timeout_ms) = 0;
    // Whatever arrives within about `timeout_ms`, possibly nothing; holds `lock` meanwhile
    // and leaves `pending` alone. Live frames a drain kept come first, without a wait. Ends
    // early, with nothing, when an exchange waits for `lock`.
    virtual QByteArray read_available(int timeout_ms = 50) = 0;

    // One request and its reply of `size` bytes, under `lock` from the drain to the check.
    // Failures reach the caller unchanged; nothing is retried.
    QByteArray exchange(const QByteArray& command, qsizetype size, int timeout_ms = 6000,
                        bool check_crc = true);
    // Whether an exchange runs or waits for `lock`, or one ended less than `within_ms` ago:
    // while exchanges follow each other, a live poll would only hold them up.
    bool exchanging(int within_ms) const;

    // Drops every byte before the first start byte (all of them when there is none).
    static void _align(QByteArray& buffer);
    // Whether `bytes` are on their own a complete valid frame shorter than `size`: the
    // instrument answered with another, shorter frame than the one asked for.
    static bool _is_short_reply(const QByteArray& bytes, qsizetype size);

protected:
    // The longest single wait of a live poll: an exchange that comes meanwhile waits no longer.
    static constexpr int POLL_SLICE_MS = 10;

    // For read_available: under `lock`, asks `wait_for_input(ms)` for input in waits of at most
    // POLL_SLICE_MS until it gives bytes, `timeout_ms` has passed, the link closed or an
    // exchange waits for the lock (then it only looks, without waiting). Gives what came.
    QByteArray _poll(int timeout_ms, const std::function<QByteArray(int wait_ms)>& wait_for_input);

    // For drain(): keeps every complete live frame with a valid check in `discarded` (what
    // `pending` held and the input before the request, in order) for the next poll, so a
    // measurement taken during a run of exchanges still reaches the page.
    void _keep_live_frames(const QByteArray& discarded);

    // Holds `lock` for a scope; on letting go it carries out an emptying of `pending`
    // that close() asked for while the lock was taken.
    class Hold {
    public:
        explicit Hold(Transport& transport);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Transport& _transport;
    };

    // For close(): empties `pending` (and the kept live frames) now when no other thread holds `lock`, otherwise
    // leaves it to that thread when it lets go, so the closing thread never waits.
    void _discard_pending();
    // For open(): the link is not shared yet.
    void _reset_pending();

private:
    static constexpr std::int64_t NEVER = INT64_MIN;

    std::atomic_bool _discard_requested{false};
    // Live frames drains kept and no poll has handed out yet; guarded like `pending`.
    QByteArray _kept_live;
    // Exchanges started and not yet ended, those waiting for `lock` included.
    std::atomic_int _exchanges{0};
    // When the last exchange ended, in steady-clock nanoseconds; NEVER before the first.
    std::atomic<std::int64_t> _last_exchange_end{NEVER};
};

} // namespace orvalis
