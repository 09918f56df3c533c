#pragma once
#include "app/connection_policy.h"
#include "app/language.h"
#include "app/measurement_book.h"
#include "comm/communication_error.h"
#include "comm/hid_hotplug.h"
#include "comm/transport.h"
#include "config/catalogue.h"
#include "protocol/identity.h"
#include "ui/device_task.h"
#include "ui/window_environment.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QCloseEvent;
class QKeyEvent;
class QProgressDialog;
class QThreadPool;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace orvalis {

class AttemptStop;
class DeviceTask;
class FirstPage;
class HidHotplugFilter;
class LiveReader;
class MeterDevice;
class Transport;

// The window's own style sheet, applied on top of the application's.
extern const QString WINDOW_STYLE_SHEET;

// The application style sheet refers to its pictures as ":/qss/psblack/<file>"; this points
// those references at `picture_dir` (absolute, written with forward slashes).
QString with_picture_dir(QString sheet, const QString& picture_dir);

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

// The program's only top-level window: the page, the link, the task runner and the connection
// state live as long as it does. Every member is used on the GUI thread only.
class MainWindow : public QDialog {
    Q_OBJECT
public:
    // When the page is made. The program makes it after the window is shown: the page is most
    // of the start-up work and the window appears sooner. Until then `page` is null and no
    // connection attempt runs; both follow in the event loop's first turn, before anything else.
    enum class PageBuild { Now, AfterShow };
    explicit MainWindow(PageBuild build = PageBuild::Now);
    ~MainWindow() override;

    bool is_connected() const;
    void set_language(bool chinese);
    void _set_link(bool connected);
    // Makes the page in the window's language, then starts looking for the instrument.
    void _build_page();
    void _setup_style();
    // Opens the database folder in the system's file manager.
    void open_data_folder();

    // Background tasks: one at a time; a request while one runs is dropped. The operation
    // runs on a pool worker and returns a value (or nothing); `result` receives that value on
    // the GUI thread, typed as the operation returned it, so the compiler checks each pair.
    // An operation that also takes a PartReporter hands parts of its result ahead of the
    // whole: `on_part` receives them on the GUI thread, in order, before `result`.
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
        _start_task(std::move(erased), std::move(typed), std::move(error), progress, std::move(on_part));
    }
    void _show_progress(int value, int maximum);
    void _finish_task();

    // Connection lifecycle.
    void _poll_connection();
    void _usb_hotplug(HotplugEvent event);
    // Gives up (as InstrumentNotFound) once `stop` has been stopped.
    static ConnectionResult _open_transport(const WindowEnvironment& environment, AttemptStop& stop);
    void _connection_ready(const ConnectionResult& result);
    // An attempt failed: the page learns which ports were refused for lack of rights.
    void _connection_failed(const std::exception_ptr& failure);
    void _connection_initialization_failed();
    void close_link();

    // accept()/reject() end a dialog here without a close event.
    void done(int result) override;

    // What the page shows, below it: the instrument's identity, database, named sets and values.
    MeasurementBook book;
    FirstPage* page = nullptr;
    // The one language of the window and every view in it.
    Language language = Language::Chinese;
    bool chinese() const { return language == Language::Chinese; }
    std::shared_ptr<Transport> transport;
    // Shared with a running task, which may outlive the window's hold on the link.
    std::shared_ptr<MeterDevice> device;
    LinkKind link_type = LinkKind::None;
    LiveReader* reader = nullptr;
    bool busy = false;
    // When to look for the instrument, what to tell the operator, when to let a link go.
    ConnectionPolicy policy;
    int _init_failures() const { return policy.init_failures(); }
    bool _failure_notified() const { return policy.failure_notified(); }
    bool _unsupported_present() const { return policy.unsupported_present(); }
    bool _usb_present() const { return policy.usb_present(); }
    bool _closing() const { return policy.is_closing(); }
    bool _connection_message_open() const { return policy.is_message_open(); }
    std::shared_ptr<DeviceTask> task;
    QProgressDialog* progress = nullptr;
    QThreadPool* pool = nullptr;
    QTimer* poll = nullptr;
    std::unique_ptr<HidHotplugFilter> _hotplug;
    // The instrument facilities, fixed when the window is built.
    WindowEnvironment environment;
    // Shared with every connection attempt; stopped when the window closes, so that the
    // process does not wait for an attempt that runs into its time-outs.
    std::shared_ptr<AttemptStop> _attempt_stop;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Does what the policy asked for, in its order.
    void _apply(const ConnectionSteps& steps);
    void _start_attempt();
    void _start_task(TaskOperation operation, std::function<void(const std::any&)> result, ErrorCallback error,
                     bool progress_wanted, PartCallback on_part);
    void _connection_message(const QString& chinese, const QString& english);
    // The line naming the database folder, in the current language.
    void _show_data_folder();
    // Runs once, however the window goes: close, Escape, accept/reject or destruction.
    void _shut_down();

    std::unique_ptr<Ui::MainWindow> ui;
};

} // namespace orvalis
