#include "app/instrument_session.h"

#include "app/attempt_stop.h"
#include "app/live_reader.h"
#include "comm/communication_error.h"
#include "comm/hid_hotplug.h"
#include "comm/io_error.h"
#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
#include "core/meter_device.h"

#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace orvalis {

namespace {

constexpr unsigned long READER_WAIT_MS = 1000;

const TextPair KEY_INFORMATION_FAILED{QStringLiteral("读取关键信息失败!"), QStringLiteral("Failed to read key infomation!")};

std::optional<int> optional_int(const std::optional<std::uint8_t>& value)
{
    return value ? std::optional<int>(*value) : std::nullopt;
}

// Identity known: which model it is, and the coating workflow needs its unit numbers too.
void resolve_and_read_units(MeterDevice& device, ConnectionResult& result)
{
    const Identity& identity = *result.identity;
    result.model = find_model(DEVICES(), identity.meter_number, optional_int(identity.function_code),
                              optional_int(identity.software_category));
    if (result.model && result.model->ui_index == Workflow::Coating) {
        try {
            result.units = device.units();
            result.units_ok = true;
        } catch (...) {
            result.units.clear();
            result.units_ok = false;
        }
    } else {
        result.units.clear();
        result.units_ok = true;
    }
}

} // namespace

InstrumentSession::InstrumentSession(WindowEnvironment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , pool_(QThreadPool::globalInstance())
    , attempt_stop_(std::make_shared<AttemptStop>())
{
}

InstrumentSession::~InstrumentSession()
{
    shut_down();
}

void InstrumentSession::start()
{
    if (policy_.is_closing() || poll_)
        return;
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &InstrumentSession::poll);
    poll_->start(POLL_INTERVAL_MS);
    // The first attempt starts as soon as the event loop runs, not one interval later.
    QTimer::singleShot(0, this, &InstrumentSession::poll);
}

void InstrumentSession::watch_hotplug(quintptr window_id)
{
    if (policy_.is_closing() || hotplug_)
        return;
    hotplug_ = install_hid_hotplug(window_id, [this](HotplugEvent event) { usb_hotplug(event); });
}

void InstrumentSession::shut_down()
{
    if (policy_.is_closing())
        return;
    policy_.closing();
    attempt_stop_->stop();
    if (poll_)
        poll_->stop();
    if (hotplug_) {
        hotplug_->close();
        hotplug_.reset();
    }
    close_link();
}

bool InstrumentSession::is_connected() const
{
    return transport_ && transport_->connected();
}

// --- finding the instrument -------------------------------------------------------------------

void InstrumentSession::poll()
{
    if (policy_.is_closing())
        return;
    bool present = false;
    try {
        present = LinkerUSB::present(*environment_.hid);
    } catch (...) {
        present = false; // a failed look counts as absent
    }
    apply(policy_.poll(present, is_connected(), link_type_, busy_));
}

void InstrumentSession::usb_hotplug(HotplugEvent event)
{
    apply(event == HotplugEvent::Removal ? policy_.usb_left(link_type_) : policy_.usb_arrived());
}

void InstrumentSession::apply(const ConnectionSteps& steps)
{
    // While such an instrument is plugged in, nobody must ask for a cable.
    if (steps.tell_unsupported)
        emit unsupported_instrument(policy_.unsupported_meter());
    if (steps.close)
        close_link();
    switch (steps.notice) {
    case ConnectionNotice::None:
        break;
    case ConnectionNotice::KeyInformationFailed:
        show_notice(KEY_INFORMATION_FAILED);
        break;
    case ConnectionNotice::InstrumentMismatch:
        show_notice(INSTRUMENT_MISMATCH);
        break;
    }
    if (steps.try_now)
        start_attempt();
    if (steps.poll_soon)
        QTimer::singleShot(ARRIVAL_POLL_DELAY_MS, this, &InstrumentSession::poll);
}

void InstrumentSession::show_notice(const TextPair& text)
{
    // The box is modal and shown by a direct connection: the policy knows it is open meanwhile.
    policy_.message_open(true);
    emit notice(text);
    policy_.message_open(false);
}

void InstrumentSession::start_attempt()
{
    const WindowEnvironment env = environment_;
    const std::shared_ptr<AttemptStop> stop = attempt_stop_;
    run_task([env, stop](const ProgressReporter&) { return open_transport(env, *stop); },
             [this](const ConnectionResult& result) { connection_ready(result); },
             [this](const std::exception_ptr& failure) { connection_failed(failure); });
}

ConnectionResult InstrumentSession::open_transport(const WindowEnvironment& environment, AttemptStop& stop)
{
    // A stopped attempt ends like one that found nothing: quietly, and unlogged.
    const auto give_up_if_stopped = [&stop] {
        if (stop.stopped())
            throw InstrumentNotFound();
    };
    const auto let_go = qScopeGuard([&stop] { stop.trying(nullptr); });

    // USB first: an instrument there that does not identify itself is still the one we keep.
    give_up_if_stopped();
    auto usb = std::make_shared<LinkerUSB>(environment.hid);
    stop.trying(usb);
    try {
        usb->open();
        MeterDevice device(usb);
        ConnectionResult result;
        result.transport = usb;
        result.link_type = LinkKind::Usb;
        try {
            result.identity = device.identity();
        } catch (...) {
            if (stop.stopped())
                throw;
            result.units_ok = false;
            return result;
        }
        resolve_and_read_units(device, result);
        return result;
    } catch (...) {
        usb->close();
    }

    QStringList refused;
    for (const QString& name : LinkerSerial::ports(*environment.serial)) {
        give_up_if_stopped();
        auto serial = std::make_shared<LinkerSerial>(environment.serial);
        stop.trying(serial);
        try {
            serial->open(name);
            MeterDevice device(serial);
            device.identity(); // the first answer only has to come
            ConnectionResult result;
            result.transport = serial;
            result.link_type = LinkKind::Serial;
            result.identity = device.identity();
            resolve_and_read_units(device, result);
            return result;
        } catch (...) {
            serial->close();
            // A refusal for lack of rights is worth telling the operator about.
            if (caused_by<PortAccessDenied>(std::current_exception()))
                refused << name;
        }
    }
    give_up_if_stopped();
    throw InstrumentNotFound(refused);
}

void InstrumentSession::connection_failed(const std::exception_ptr& failure)
{
    if (policy_.is_closing())
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const InstrumentNotFound& nothing) {
        emit refused_ports(nothing.refused_ports);
        apply(policy_.attempt_failed(true));
    } catch (...) {
        // Any other failure shows nothing; the next poll tries again.
        apply(policy_.attempt_failed(false));
    }
}

void InstrumentSession::connection_ready(const ConnectionResult& result)
{
    if (policy_.is_closing()) {
        if (result.transport)
            result.transport->close();
        return;
    }
    transport_ = result.transport;
    device_ = std::make_shared<MeterDevice>(transport_);
    link_type_ = result.link_type;
    const bool notify = policy_.notify_failure();
    // A box runs a nested event loop in which this link can be closed and another connection
    // made; a refusal then belongs to a connection that is gone and must not touch the new one.
    const auto still_current = [this, link = result.transport] { return transport_ == link; };

    if (!result.identity) {
        apply(policy_.identity_missing());
        if (still_current())
            connection_initialization_failed();
        return;
    }
    if (!result.model) {
        apply(policy_.unsupported_found(result.identity->meter_number));
        return;
    }
    const bool initialized = !accept_instrument || accept_instrument(result, notify);
    // Taking the instrument on runs nested event loops: meanwhile the instrument may have gone
    // or the session shut down (close_link has then dropped this link), and another attempt
    // may even have connected. Such a link is no longer this call's.
    if (policy_.is_closing() || !still_current())
        return;
    if (!initialized) {
        connection_initialization_failed();
        return;
    }
    apply(policy_.initialized());
    live_workflow_ = result.model->ui_index;
    emit link_changed(true);
    reader_ = new LiveReader(transport_, this);
    // Chunks the reader queued before its link closed are still delivered afterwards: each
    // carries the link generation it was read for, and a later one drops it.
    connect(reader_, &LiveReader::received, this, [this, generation = link_generation_](const QByteArray& bytes) {
        if (link_generation_ == generation)
            receive_live(bytes);
    });
    connect(reader_, &LiveReader::failed, this, [this] { close_link(); });
    reader_->start();
    emit ready(result);
}

void InstrumentSession::connection_initialization_failed()
{
    apply(policy_.initialization_failed());
}

void InstrumentSession::close_link()
{
    if (reader_) {
        LiveReader* stopping = reader_;
        reader_ = nullptr;
        stopping->disconnect(this);
        // Connected before waiting: a reader that ends just after the wait gave up is still
        // deleted. A reader deleted here takes its pending deletion with it.
        connect(stopping, &QThread::finished, stopping, &QObject::deleteLater);
        stopping->stop();
        if (stopping->wait(READER_WAIT_MS)) {
            delete stopping;
        } else {
            // Still inside a read: it holds its own share of the link and ends by itself, then
            // goes; the session must not delete a running thread with itself.
            stopping->setParent(nullptr);
        }
    }
    if (transport_)
        transport_->close();
    transport_.reset();
    device_.reset();
    link_type_ = LinkKind::None;
    live_workflow_ = Workflow::None;
    live_buffer_.clear();
    ++link_generation_;
    emit link_changed(false);
    emit gone();
}

// --- live values ------------------------------------------------------------------------------

void InstrumentSession::receive_live(const QByteArray& chunk)
{
    // Bytes that come with no instrument taken on are the tail of a link already closed.
    if (live_workflow_ == Workflow::None)
        return;
    const quint64 generation = link_generation_;
    live_buffer_.append(chunk);
    // Every handler may run a nested event loop in which more chunks arrive (and are handled
    // there) or the link closes: each turn checks that this link is still the one open.
    while (link_generation_ == generation) {
        const Workflow workflow = live_workflow_;
        const std::optional<QByteArray> frame = live_buffer_.take_frame(live_prefix(workflow));
        if (!frame)
            return;
        const LiveEvent event = decode_live_frame(workflow, *frame);
        // A good frame behind a damaged one is not lost with it.
        if (event.kind == LiveEvent::Kind::Invalid)
            live_buffer_.return_unchecked(*frame);
        emit live_event(event);
        // What is left after a changed setting or an over-range waits for the next chunk.
        if (event.kind == LiveEvent::Kind::ParameterChange || event.kind == LiveEvent::Kind::OverRange)
            return;
    }
}

// --- the task runner --------------------------------------------------------------------------

void InstrumentSession::start_task(TaskOperation operation, std::function<void(const std::any&)> result,
                                   ErrorCallback error, bool progress_wanted, PartCallback on_part)
{
    if (busy_)
        return; // dropped: no task, no callback
    busy_ = true;
    task_ = std::make_shared<DeviceTask>(std::move(operation));
    TaskSignals* signals_ = task_->task_signals();
    if (progress_wanted)
        connect(signals_, &TaskSignals::progress, this, &InstrumentSession::task_progress);
    // Queued like the result, so every part comes before it.
    if (on_part)
        connect(signals_, &TaskSignals::part, this, [on_part](const QByteArray& part) { on_part(part); });
    connect(signals_, &TaskSignals::result, this, [this, result](const std::any& value) {
        finish_task();
        if (result)
            result(value);
    });
    connect(signals_, &TaskSignals::error, this, [this, error](const std::exception_ptr& failure) {
        finish_task();
        if (error)
            error(failure);
    });
    // The worker holds its own reference, so the task outlives finish_task until run() returns.
    std::shared_ptr<DeviceTask> running = task_;
    pool_->start([running] { running->run(); });
}

void InstrumentSession::finish_task()
{
    busy_ = false;
    task_.reset();
    emit task_finished();
}

} // namespace orvalis
