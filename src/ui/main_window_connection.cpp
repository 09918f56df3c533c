// What the instrument session reports, drawn: the LED, the page, the connection boxes.
#include "ui/first_page.h"
#include "ui/main_window.h"

namespace orvalis {

void MainWindow::_follow_session()
{
    InstrumentSession* s = session_;
    s->accept_instrument = [this](const ConnectionResult& result, bool notify) {
        return page && page->initialize(*result.identity, *result.model, result.units, result.units_ok, notify);
    };
    connect(s, &InstrumentSession::link_changed, this, &MainWindow::_set_link);
    connect(s, &InstrumentSession::gone, this, [this] {
        if (page)
            page->clear_page();
    });
    connect(s, &InstrumentSession::refused_ports, this, [this](const QStringList& ports) {
        if (page)
            page->set_refused_ports(ports);
    });
    connect(s, &InstrumentSession::unsupported_instrument, this, [this](std::optional<std::uint32_t> meter) {
        if (page)
            page->set_unsupported_instrument(meter);
    });
    // Direct: the session counts the box as open while it is shown.
    connect(
        s, &InstrumentSession::notice, this,
        [this](const TextPair& text) {
            if (page)
                page->message(text.chinese, text.english);
        },
        Qt::DirectConnection);
    connect(s, &InstrumentSession::task_progress, this, &MainWindow::_show_progress);
    connect(s, &InstrumentSession::task_finished, this, &MainWindow::_finish_task);
}

} // namespace orvalis
