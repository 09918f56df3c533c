// Finding the instrument: the poll, hot-plug events, the connection attempt, its result and
// closing the link.
#include "comm/communication_error.h"
#include "comm/io_error.h"
#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
#include "config/catalogue.h"
#include "core/page_rules.h"
#include "core/meter_device.h"
#include "ui/attempt_stop.h"
#include "ui/first_page.h"
#include "ui/live_reader.h"
#include "ui/main_window.h"

#include <QScopeGuard>
#include <QTimer>

#include <utility>

namespace orvalis {

namespace {

constexpr int ARRIVAL_POLL_DELAY_MS = 100;
constexpr unsigned long READER_WAIT_MS = 1000;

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

void MainWindow::_poll_connection()
{
    if (_closing())
        return;
    bool present = false;
    try {
        present = LinkerUSB::present(*environment.hid);
    } catch (...) {
        present = false; // a failed look counts as absent
    }
    _apply(policy.poll(present, is_connected(), link_type, busy));
}

void MainWindow::_usb_hotplug(HotplugEvent event)
{
    _apply(event == HotplugEvent::Removal ? policy.usb_left(link_type) : policy.usb_arrived());
}

void MainWindow::_apply(const ConnectionSteps& steps)
{
    // While such an instrument is plugged in, the page must not ask for a cable.
    if (steps.tell_unsupported && page)
        page->set_unsupported_instrument(policy.unsupported_meter());
    if (steps.close)
        close_link();
    switch (steps.notice) {
    case ConnectionNotice::None:
        break;
    case ConnectionNotice::KeyInformationFailed:
        _connection_message(QStringLiteral("读取关键信息失败!"), QStringLiteral("Failed to read key infomation!"));
        break;
    case ConnectionNotice::InstrumentMismatch:
        _connection_message(INSTRUMENT_MISMATCH.chinese, INSTRUMENT_MISMATCH.english);
        break;
    }
    if (steps.try_now)
        _start_attempt();
    if (steps.poll_soon)
        QTimer::singleShot(ARRIVAL_POLL_DELAY_MS, this, &MainWindow::_poll_connection);
}

void MainWindow::_start_attempt()
{
    const WindowEnvironment env = environment;
    const std::shared_ptr<AttemptStop> stop = _attempt_stop;
    run_task([env, stop](const ProgressReporter&) { return _open_transport(env, *stop); },
             [this](const ConnectionResult& result) { _connection_ready(result); },
             [this](const std::exception_ptr& failure) { _connection_failed(failure); });
}

ConnectionResult MainWindow::_open_transport(const WindowEnvironment& environment, AttemptStop& stop)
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

void MainWindow::_connection_failed(const std::exception_ptr& failure)
{
    if (_closing())
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const InstrumentNotFound& nothing) {
        page->set_refused_ports(nothing.refused_ports);
        _apply(policy.attempt_failed(true));
    } catch (...) {
        // Any other failure shows nothing; the next poll tries again.
        _apply(policy.attempt_failed(false));
    }
}

void MainWindow::_connection_ready(const ConnectionResult& result)
{
    if (_closing()) {
        if (result.transport)
            result.transport->close();
        return;
    }
    transport = result.transport;
    device = std::make_shared<MeterDevice>(transport);
    link_type = result.link_type;
    const bool notify = policy.notify_failure();
    // A box runs a nested event loop in which this link can be closed and another connection
    // made; a refusal then belongs to a connection that is gone and must not touch the new one.
    const auto still_current = [this, link = result.transport] { return transport == link; };

    if (!result.identity) {
        _apply(policy.identity_missing());
        if (still_current())
            _connection_initialization_failed();
        return;
    }
    if (!result.model) {
        _apply(policy.unsupported_found(result.identity->meter_number));
        return;
    }
    const bool initialized =
        page->initialize(*result.identity, *result.model, result.units, result.units_ok, notify);
    // The page's progress dialogs run nested event loops: meanwhile the instrument may have
    // gone or the window closed (close_link has then dropped this link and cleared the page),
    // and another attempt may even have connected. Such a link is no longer this call's.
    if (_closing() || !still_current())
        return;
    if (!initialized) {
        _connection_initialization_failed();
        return;
    }
    _apply(policy.initialized());
    _set_link(true);
    reader = new LiveReader(transport, this);
    // Chunks the reader queued before its link closed are still delivered after the page was
    // cleared: each carries the page generation it was read for, and a later one drops it.
    connect(reader, &LiveReader::received, page,
            [page = page, generation = page->_page_generation](const QByteArray& bytes) {
                if (page->_page_generation == generation)
                    page->receive_live(bytes);
            });
    connect(reader, &LiveReader::failed, this, [this] { close_link(); });
    reader->start();
}

void MainWindow::_connection_initialization_failed()
{
    _apply(policy.initialization_failed());
}

void MainWindow::_connection_message(const QString& chinese, const QString& english)
{
    policy.message_open(true);
    page->message(chinese, english);
    policy.message_open(false);
}

void MainWindow::close_link()
{
    if (reader) {
        LiveReader* stopping = reader;
        reader = nullptr;
        stopping->disconnect(this);
        stopping->disconnect(page);
        // Connected before waiting: a reader that ends just after the wait gave up is still
        // deleted. A reader deleted here takes its pending deletion with it.
        connect(stopping, &QThread::finished, stopping, &QObject::deleteLater);
        stopping->stop();
        if (stopping->wait(READER_WAIT_MS)) {
            delete stopping;
        } else {
            // Still inside a read: it holds its own share of the link and ends by itself, then
            // goes; the window must not delete a running thread with itself.
            stopping->setParent(nullptr);
        }
    }
    if (transport)
        transport->close();
    transport.reset();
    device.reset();
    link_type = LinkKind::None;
    _set_link(false);
    if (page)
        page->clear_page();
}

} // namespace orvalis
