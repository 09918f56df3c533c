#pragma once
// The instrument as the application sees it: looking for it (the poll, hot-plug events and the
// connection policy), the link and the device once found, the live values it pushes, and the one
// background task at a time that talks to it. No widget: what happens is told by signals, and
// the window draws it.

#include "app/connection_policy.h"
#include "app/device_task.h"
#include "app/window_environment.h"
#include "comm/hid_hotplug.h"
#include "comm/transport.h"
#include "config/catalogue.h"
#include "core/live_buffer.h"
#include "core/page_rules.h"
#include "protocol/identity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QThreadPool;
class QTimer;

namespace orvalis {

class AttemptStop;
class HidHotplugFilter;
class LiveReader;
class MeterDevice;

// What a successful connection attempt hands to the GUI thread.
struct ConnectionResult {
    std::shared_ptr<Transport> transport;
    LinkKind link_type = LinkKind::None;
    std::optional<Identity> identity; // none only on USB, when the instrument did not identify itself
    // Resolved once, on the worker, from the identity; none for an instrument we do not serve.
    std::optional<DeviceModel> model;
    QList<std::uint16_t> units;
    bool units_ok = true;
};

// Used on the GUI thread only, but for open_transport, which the attempt runs on a pool worker.
class InstrumentSession : public QObject {
    Q_OBJECT
public:
    static constexpr int POLL_INTERVAL_MS = 1200;
    static constexpr int ARRIVAL_POLL_DELAY_MS = 100;

    // The instrument facilities are fixed here, for the session's life.
    explicit InstrumentSession(WindowEnvironment environment, QObject* parent = nullptr);
    ~InstrumentSession() override;

    // Starts looking for the instrument: the periodic poll, and its first look as soon as the
    // event loop runs. Nothing starts once the session is shutting down.
    void start();
    // Hot-plug notifications for the native window (Windows) or from udev (Linux); without
    // them the poll alone notices instruments that come and go.
    void watch_hotplug(quintptr window_id);
    // Stops everything for good, however the window goes: attempt, poll, hot-plug, link.
    void shut_down();

    // Whoever shows the instrument takes it on here (opens its database, fills the page; may
    // run nested event loops): false when it cannot be served. `notify`: say why when not.
    std::function<bool(const ConnectionResult& result, bool notify)> accept_instrument;

    bool is_connected() const;
    const std::shared_ptr<Transport>& transport() const { return transport_; }
    // Shared with a running task, which may outlive the session's hold on the link.
    const std::shared_ptr<MeterDevice>& device() const { return device_; }
    LinkKind link_type() const { return link_type_; }
    LiveReader* reader() const { return reader_; }
    // The workflow whose live frames are cut, while an accepted instrument is connected.
    Workflow live_workflow() const { return live_workflow_; }
    const LiveBuffer& live_buffer() const { return live_buffer_; }
    bool busy() const { return busy_; }
    const std::shared_ptr<DeviceTask>& task() const { return task_; }
    QThreadPool* pool() const { return pool_; }
    QTimer* poll_timer() const { return poll_; }
    HidHotplugFilter* hotplug() const { return hotplug_.get(); }
    const WindowEnvironment& environment() const { return environment_; }
    const std::shared_ptr<AttemptStop>& attempt_stop() const { return attempt_stop_; }
    // When to look for the instrument, what to tell the operator, when to let a link go.
    const ConnectionPolicy& policy() const { return policy_; }

    // Background tasks: one at a time; a request while one runs is dropped. The operation
    // runs on a pool worker and returns a value (or nothing); `result` receives that value on
    // the GUI thread, typed as the operation returned it, so the compiler checks each pair.
    // An operation that also takes a PartReporter hands parts of its result ahead of the
    // whole: `on_part` receives them on the GUI thread, in order, before `result`. With
    // `progress`, its reports come as task_progress; task_finished comes before `result`.
    using ErrorCallback = std::function<void(const std::exception_ptr& failure)>;
    using PartCallback = std::function<void(const QByteArray& part)>;
    template <typename Operation, typename OnResult = std::nullptr_t>
    void run_task(Operation operation, OnResult result = nullptr, ErrorCallback error = {}, bool progress = false,
                  PartCallback on_part = {})
    {
        constexpr bool in_parts = std::is_invocable_v<Operation&, const ProgressReporter&, const PartReporter&>;
        const auto call = [](Operation& op, const ProgressReporter& report, const PartReporter& part) -> decltype(auto) {
            if constexpr (in_parts)
                return op(report, part);
            else
                return op(report);
        };
        using Value = std::decay_t<decltype(call(operation, ProgressReporter(), PartReporter()))>;
        TaskOperation erased = [op = std::move(operation), call](const ProgressReporter& report,
                                                                 const PartReporter& part) mutable -> std::any {
            if constexpr (std::is_void_v<Value>) {
                call(op, report, part);
                return {};
            } else {
                return std::any(call(op, report, part));
            }
        };
        std::function<void(const std::any&)> typed;
        if constexpr (!std::is_same_v<OnResult, std::nullptr_t>) {
            typed = [on_result = std::move(result)](const std::any& value) {
                if constexpr (std::is_void_v<Value>)
                    on_result();
                else
                    on_result(std::any_cast<const Value&>(value));
            };
        }
        start_task(std::move(erased), std::move(typed), std::move(error), progress, std::move(on_part));
    }

    // Connection lifecycle.
    void poll();
    void usb_hotplug(HotplugEvent event);
    // Gives up (as InstrumentNotFound) once `stop` has been stopped.
    static ConnectionResult open_transport(const WindowEnvironment& environment, AttemptStop& stop);
    void connection_ready(const ConnectionResult& result);
    // An attempt failed: refused_ports tells which ports were refused for lack of rights.
    void connection_failed(const std::exception_ptr& failure);
    void connection_initialization_failed();
    void close_link();

    // A chunk the live reader picked up: each live frame of the connected instrument's
    // workflow is cut out and told as live_event. Safe to re-enter from the nested event
    // loops the handlers open; chunks with no accepted instrument connected are dropped.
    void receive_live(const QByteArray& chunk);

signals:
    // The link is up (an accepted instrument) or down: the LED.
    void link_changed(bool connected);
    // An identified instrument was taken on and its live values follow.
    void ready(const orvalis::ConnectionResult& result);
    // The link closed: whatever showed its instrument must forget it.
    void gone();
    // The ports the last attempt could not open for lack of rights.
    void refused_ports(const QStringList& ports);
    // An instrument no catalogue entry matches is plugged in (its meter number), or none is.
    void unsupported_instrument(std::optional<std::uint32_t> meter_number);
    // A connection box to show now, modally: no attempt starts while it is open.
    void notice(const orvalis::TextPair& text);
    // One per live frame, in order: a value, a parameter change, an over-range, an invalid frame.
    void live_event(const orvalis::LiveEvent& event);
    // The running task's reports, when it asked for them; then its end, before its result.
    void task_progress(int value, int maximum);
    void task_finished();

private:
    // Does what the policy asked for, in its order.
    void apply(const ConnectionSteps& steps);
    void start_attempt();
    void start_task(TaskOperation operation, std::function<void(const std::any&)> result, ErrorCallback error,
                    bool progress_wanted, PartCallback on_part);
    void finish_task();
    void show_notice(const TextPair& text);

    WindowEnvironment environment_;
    ConnectionPolicy policy_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<MeterDevice> device_;
    LinkKind link_type_ = LinkKind::None;
    LiveReader* reader_ = nullptr;
    Workflow live_workflow_ = Workflow::None;
    LiveBuffer live_buffer_;
    // Raised whenever a link closes: chunks and handlers of an earlier link see it changed.
    quint64 link_generation_ = 0;
    bool busy_ = false;
    std::shared_ptr<DeviceTask> task_;
    QThreadPool* pool_ = nullptr;
    QTimer* poll_ = nullptr;
    std::unique_ptr<HidHotplugFilter> hotplug_;
    // Shared with every connection attempt; stopped at shut-down, so that the process does
    // not wait for an attempt that runs into its time-outs.
    std::shared_ptr<AttemptStop> attempt_stop_;
};

} // namespace orvalis
