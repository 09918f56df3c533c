#pragma once
#include <QDialog>
#include <QString>

#include <memory>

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

    void _poll_connection();
    void _usb_hotplug(const QString& event);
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
    DeviceTask* task = nullptr;
    QProgressDialog* progress = nullptr;
    QThreadPool* pool = nullptr;
    QTimer* poll = nullptr;
    HidHotplugFilter* _hotplug = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs once, however the window goes: close, Escape, accept/reject or destruction.
    void _shut_down();

    std::unique_ptr<Ui::MainWindow> ui;
};

} // namespace orvalis
