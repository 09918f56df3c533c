#pragma once
#include "comm/communication_error.h"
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

class QCloseEvent;
class QProgressDialog;
class QThreadPool;
class QTimer;

namespace Ui {
class MainWindow;
}

namespace orvalis {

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
    int link_type = -1; // 0 USB, 1 serial
    std::optional<Identity> identity; // none only on USB, when the instrument did not identify itself
    QList<std::uint16_t> units;
    bool units_ok = true;
};

// A connection attempt that found no instrument fails with this ("instrument not found", a
// failure the task runner does not log). It names the serial ports that the system refused to
// open for lack of rights, so the window can say how to mend that.
class InstrumentNotFound : public CommunicationError {
public:
    explicit InstrumentNotFound(QStringList refused = {});
    QStringList refused_ports;
};

// The program's only top-level window: the page, the link, the task runner and the connection
// state live as long as it does. Every member is used on the GUI thread only.
class MainWindow : public QDialog {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    bool is_connected() const;
    void set_language(bool chinese);
    void _set_link(bool connected);
    void _setup_style();
    // Opens the database folder in the system's file manager.
    void open_data_folder();

    // Background tasks: one at a time; a request while one runs is dropped.
    using ResultCallback = std::function<void(const std::any& value)>;
    using ErrorCallback = std::function<void(const std::exception_ptr& failure)>;
    void run_task(TaskOperation operation, ResultCallback result = {}, ErrorCallback error = {},
                  bool progress = false);
    void _show_progress(int value, int maximum);
    void _finish_task();

    // Connection lifecycle.
    void _poll_connection();
    void _usb_hotplug(const QString& event);
    static ConnectionResult _open_transport(const WindowEnvironment& environment);
    void _connection_ready(const ConnectionResult& result);
    // An attempt failed: the page learns which ports were refused for lack of rights.
    void _connection_failed(const std::exception_ptr& failure);
    void _connection_initialization_failed();
    void close_link();

    // Escape and accept()/reject() end a dialog here without a close event.
    void done(int result) override;

    FirstPage* page = nullptr;
    std::shared_ptr<Transport> transport;
    // Shared with a running task, which may outlive the window's hold on the link.
    std::shared_ptr<MeterDevice> device;
    int link_type = -1; // -1 none, 0 USB HID, 1 serial
    LiveReader* reader = nullptr;
    bool busy = false;
    int _init_failures = 0;
    bool _failure_notified = false;
    bool _unsupported_present = false;
    bool _usb_present = false;
    bool _closing = false;
    std::shared_ptr<DeviceTask> task;
    QProgressDialog* progress = nullptr;
    QThreadPool* pool = nullptr;
    QTimer* poll = nullptr;
    std::unique_ptr<HidHotplugFilter> _hotplug;
    // The instrument facilities, fixed when the window is built.
    WindowEnvironment environment;
    // A connection message is open: no attempt starts, so such messages never pile up.
    bool _connection_message_open = false;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _connection_message(const QString& chinese, const QString& english);
    // The line naming the database folder, in the current language.
    void _show_data_folder();
    // Runs once, however the window goes: close, Escape, accept/reject or destruction.
    void _shut_down();

    std::unique_ptr<Ui::MainWindow> ui;
};

} // namespace orvalis
