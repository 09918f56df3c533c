// Finding the instrument: the poll, hot-plug events, the connection attempt, its result and
// closing the link.
#include "comm/communication_error.h"
#include "comm/linker_serial.h"
#include "comm/linker_usb.h"
#include "config/catalogue.h"
#include "core/page_rules.h"
#include "core/meter_device.h"
#include "ui/first_page.h"
#include "ui/live_reader.h"
#include "ui/main_window.h"

#include <QTimer>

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
    if (_closing)
        return;
    bool present = false;
    try {
        present = LinkerUSB::present(*environment.hid);
    } catch (...) {
        present = false; // a failed look counts as absent
    }
    if (!present && _usb_present) {
        _unsupported_present = false;
        _init_failures = 0;
        _failure_notified = false;
    }
    _usb_present = present;

    if (is_connected()) {
        if (link_type == LinkKind::Usb && !present)
            close_link();
        return; // an open serial link is never closed by the poll
    }
    if (_unsupported_present && present)
        return;
    if (_connection_message_open)
        return;
    if (!busy) {
        const WindowEnvironment env = environment;
        run_task([env](const ProgressReporter&) { return _open_transport(env); },
                 [this](const ConnectionResult& result) { _connection_ready(result); }, [](const std::exception_ptr&) {});
    }
}

void MainWindow::_usb_hotplug(HotplugEvent event)
{
    if (event == HotplugEvent::Removal) {
        _usb_present = false;
        _unsupported_present = false;
        _init_failures = 0;
        _failure_notified = false;
        if (link_type == LinkKind::Usb)
            close_link();
        return;
    }
    _usb_present = true;
    QTimer::singleShot(ARRIVAL_POLL_DELAY_MS, this, &MainWindow::_poll_connection);
}

ConnectionResult MainWindow::_open_transport(const WindowEnvironment& environment)
{
    // USB first: an instrument there that does not identify itself is still the one we keep.
    auto usb = std::make_shared<LinkerUSB>(environment.hid);
    try {
        usb->open();
        MeterDevice device(usb);
        ConnectionResult result;
        result.transport = usb;
        result.link_type = LinkKind::Usb;
        try {
            result.identity = device.identity();
        } catch (...) {
            result.units_ok = false;
            return result;
        }
        resolve_and_read_units(device, result);
        return result;
    } catch (...) {
        usb->close();
    }

    for (const QString& name : LinkerSerial::ports(*environment.serial)) {
        auto serial = std::make_shared<LinkerSerial>(environment.serial);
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
        }
    }
    throw InstrumentNotFound();
}

void MainWindow::_connection_ready(const ConnectionResult& result)
{
    if (_closing) {
        if (result.transport)
            result.transport->close();
        return;
    }
    transport = result.transport;
    device = std::make_shared<MeterDevice>(transport);
    link_type = result.link_type;
    const bool notify = _init_failures >= 2 && !_failure_notified;

    if (!result.identity) {
        if (notify)
            _connection_message(QStringLiteral("读取关键信息失败!"), QStringLiteral("Failed to read key infomation!"));
        _connection_initialization_failed();
        return;
    }
    if (!result.model) {
        _unsupported_present = true;
        _init_failures = 0;
        _failure_notified = true;
        close_link();
        _connection_message(INSTRUMENT_MISMATCH.chinese, INSTRUMENT_MISMATCH.english);
        return;
    }
    const bool initialized =
        page->initialize(*result.identity, *result.model, result.units, result.units_ok, notify);
    // The page's progress dialogs run nested event loops: meanwhile the instrument may have
    // gone or the window closed (close_link has then dropped this link and cleared the page),
    // and another attempt may even have connected. Such a link is no longer this call's.
    if (_closing || transport != result.transport)
        return;
    if (!initialized) {
        _connection_initialization_failed();
        return;
    }
    _init_failures = 0;
    _failure_notified = false;
    _unsupported_present = false;
    _set_link(true);
    reader = new LiveReader(transport, this);
    connect(reader, &LiveReader::received, page, &FirstPage::receive_live);
    connect(reader, &LiveReader::failed, this, [this] { close_link(); });
    reader->start();
}

void MainWindow::_connection_initialization_failed()
{
    ++_init_failures;
    if (_init_failures >= 3)
        _failure_notified = true;
    close_link();
}

void MainWindow::_connection_message(const QString& chinese, const QString& english)
{
    _connection_message_open = true;
    page->message(chinese, english);
    _connection_message_open = false;
}

void MainWindow::close_link()
{
    if (reader) {
        LiveReader* stopping = reader;
        reader = nullptr;
        stopping->disconnect(this);
        stopping->disconnect(page);
        stopping->stop();
        if (stopping->wait(READER_WAIT_MS)) {
            delete stopping;
        } else {
            // Still inside a read: it holds its own share of the link and ends by itself.
            stopping->setParent(nullptr);
            connect(stopping, &QThread::finished, stopping, &QObject::deleteLater);
        }
    }
    if (transport)
        transport->close();
    transport.reset();
    device.reset();
    link_type = LinkKind::None;
    _set_link(false);
    page->clear_page();
}

} // namespace orvalis
