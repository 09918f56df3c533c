#pragma once
// The instrument's side of the protocol, for tests, benchmarks and the demonstration
// program. Fronts (FakeSerialBackend, FakeHidBackend) attach handles to it; it answers
// their requests, pushes live frames on demand and misbehaves on request.
//
// Thread-safe: the link reads from a worker and the live reader while a test or a
// control window configures it and pushes frames from the GUI thread. One mutex guards
// everything; reads wait on a condition variable until their bytes are due.

#include "sim/instrument_model.h"
#include "sim/reply_fault.h"
#include "sim/sim_channel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace orvalis {

class VirtualInstrument {
public:
    VirtualInstrument() = default;
    VirtualInstrument(const VirtualInstrument&) = delete;
    VirtualInstrument& operator=(const VirtualInstrument&) = delete;

    // --- what it is and holds --------------------------------------------------------
    void set_identity(const SimIdentity& identity);
    SimIdentity identity() const;
    void set_units(const QList<std::uint16_t>& units);
    void set_workflow(SimWorkflow workflow);
    int add_group(const QString& name, const QList<CoatingValue>& values = {});
    int add_group_raw(const QByteArray& gbk_name, const QList<CoatingValue>& values = {});
    int add_sample(const QString& name, std::uint16_t scale, const QList<HardnessValue>& values = {});
    int add_sample_raw(const QByteArray& gbk_name, std::uint16_t scale, const QList<HardnessValue>& values = {});
    void set_memory(std::uint32_t address, const QByteArray& bytes);
    void clear_memory();
    // Anything else, under the lock: `edit([](InstrumentModel& m) { ... })`.
    template <class F>
    auto edit(F&& change)
    {
        std::lock_guard guard(mutex_);
        return change(model_);
    }

    // --- live frames, sent to every open handle ---------------------------------------
    void push_coating(qint32 tenths, std::uint8_t substrate);
    void push_hardness(float value, int scale);
    void push_hardness(float value, std::uint8_t scale_a, std::uint8_t scale_b);
    // Parameter change or one of the over-range patterns, in the frame form of the workflow.
    void push_special(LiveSpecial kind, std::uint8_t code = 0);
    void push_bytes(const QByteArray& bytes);

    // --- how bytes travel ------------------------------------------------------------
    // At the link's real rate: 1,920 bytes/s on serial (19200 baud 8N1, requests
    // included), one 64-byte report per millisecond on USB.
    void set_paced(bool paced);
    void set_chunks(const QList<int>& sizes, int gap_ms = 0);
    void set_reply_delay(int ms);
    void set_stray_reports(const QList<QByteArray>& reports); // USB only, ahead of every message

    // --- faults ----------------------------------------------------------------------
    // `times` < 0: for good; otherwise for that many matching requests.
    void add_fault(const RequestMatch& match, const ReplyFault& fault, int times = -1);
    void clear_faults();

    // --- the cable -------------------------------------------------------------------
    // Pulling it kills every open handle for good (as the system would): what had
    // already arrived can still be read, then every call fails. New handles can be
    // opened once it is back in.
    void unplug();
    void plug();
    bool plugged() const;

    // --- what it saw -----------------------------------------------------------------
    QList<SimRequest> requests() const;
    void clear_requests();
    int open_handles() const;

    // --- for the fronts --------------------------------------------------------------
    // Throws IoError while unplugged.
    std::shared_ptr<SimChannel> attach(SimMedium medium);
    void detach(const std::shared_ptr<SimChannel>& channel);
    bool alive(const std::shared_ptr<SimChannel>& channel) const;
    // False when the handle is dead (closed, or the cable went).
    bool host_write(const std::shared_ptr<SimChannel>& channel, const QByteArray& bytes);
    // These throw IoError on a dead handle (reads once its last bytes are taken).
    // A negative time-out waits for good.
    QByteArray serial_read(const std::shared_ptr<SimChannel>& channel, int max_bytes, int timeout_ms);
    int serial_waiting(const std::shared_ptr<SimChannel>& channel);
    void serial_discard(const std::shared_ptr<SimChannel>& channel);
    std::optional<SimChannel::Piece> hid_read(const std::shared_ptr<SimChannel>& channel, int timeout_ms);

private:
    struct FaultRule {
        RequestMatch match;
        ReplyFault fault;
        int remaining;
    };

    void send_all(const QByteArray& message, std::optional<SimMedium> only, SimClock::time_point not_before,
                  SimClock::time_point* last_byte = nullptr);
    void answer(const SimRequest& request, SimMedium medium, SimClock::time_point arrival);
    void check_cable(SimClock::time_point now);
    void check(const SimChannel& channel, SimClock::time_point now);
    void unplug_locked(SimClock::time_point when);
    void push_live(const QByteArray& frame);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    InstrumentModel model_;
    QList<std::shared_ptr<SimChannel>> channels_;
    QList<FaultRule> faults_;
    QList<SimRequest> requests_;
    DeliveryPlan plan_;
    int reply_delay_ms_ = 0;
    bool plugged_ = true;
    SimClock::time_point unplug_at_ = SimClock::time_point::max();
};

} // namespace orvalis
