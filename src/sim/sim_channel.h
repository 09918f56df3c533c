#pragma once
// One open handle on the virtual instrument: the requests the host has sent so far
// and the bytes on their way back, each piece with the moment it reaches the host.
// Not thread-safe on its own: VirtualInstrument guards it.

#include "sim/instrument_model.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <deque>

namespace orvalis {

using SimClock = std::chrono::steady_clock;

enum class SimMedium { Serial, Hid };

// How a message travels: at the link's real rate or at once, and cut into chunks
// (`chunks` are used in turn, the last one repeating; none means one piece, or
// full reports on HID) with `gap_ms` between them.
struct DeliveryPlan {
    bool paced = false;
    QList<int> chunks;
    int gap_ms = 0;
    QList<QByteArray> stray_reports; // HID only: raw reports sent ahead of each message
};

class SimChannel {
public:
    static constexpr double SERIAL_BYTES_PER_MS = 1.92; // 19200 baud, 8N1: 10 bits a byte
    static constexpr int HID_CHUNK = 62;

    explicit SimChannel(SimMedium medium) : medium_(medium) {}

    SimMedium medium() const { return medium_; }
    bool alive = true;
    bool closed = false; // the host closed it (otherwise, when not alive, the cable went)

    // Host to instrument: collects bytes and gives the complete, well-checked requests.
    QList<SimRequest> receive(const QByteArray& bytes);

    // Instrument to host: queues `message` to start no sooner than `not_before`;
    // gives the moment its last byte reaches the host.
    SimClock::time_point send(const QByteArray& message, SimClock::time_point not_before,
                              const DeliveryPlan& plan);

    // Serial side: a byte stream.
    qsizetype available(SimClock::time_point now) const;
    QByteArray take(qsizetype max, SimClock::time_point now);
    // When `wanted` bytes (or all that are queued) will be there; time_point::max()
    // when nothing more is on its way.
    SimClock::time_point ready_time(qsizetype wanted, SimClock::time_point now) const;

    // HID side: one report per piece. `raw` pieces are whole reports sent as they are.
    struct Piece {
        QByteArray data;
        SimClock::time_point start;
        double bytes_per_ms = 0; // 0: the whole piece arrives at `start`
        bool raw = false;
        qsizetype taken = 0;
    };
    bool report_ready(SimClock::time_point now) const;
    SimClock::time_point next_report_time() const;
    Piece take_report();

    void clear() { out_.clear(); }
    // The cable went at `now`: what has arrived stays readable, the rest never comes.
    void cut_off(SimClock::time_point now);

private:
    static qsizetype arrived(const Piece& piece, SimClock::time_point now);

    SimMedium medium_;
    QByteArray in_;
    std::deque<Piece> out_;
    SimClock::time_point busy_until_{};
};

} // namespace orvalis
