#pragma once
#include "app/instrument_session.h"
#include "app/language.h"
#include "app/measurement_book.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <exception>
#include <memory>
#include <utility>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QProgressDialog;

namespace Ui {
class MainWindow;
}

namespace orvalis {

class AttemptStop;
class CentralLink;
struct CentralSettings;
class DataBrowser;
class FirstPage;

// The window's own style sheet, applied on top of the application's.
extern const QString WINDOW_STYLE_SHEET;

// The application style sheet refers to its pictures as ":/qss/psblack/<file>"; this points
// those references at `picture_dir` (absolute, written with forward slashes).
QString with_picture_dir(QString sheet, const QString& picture_dir);

// The program's only top-level window: it draws what its instrument session reports (the LED,
// the page, boxes, the progress dialog) and shows the page. GUI thread only.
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
    // Opens the central database's settings; saved, they take effect at once.
    void open_central_settings();
    // Null after shut-down.
    CentralLink* central() const { return central_; }
    // Shows the data browser over the database folder, with or without an instrument; the one
    // already open is raised instead of a second one made.
    void open_data_browser();
    // The open data browser; null while none is open.
    QPointer<DataBrowser> data_browser;

    InstrumentSession& session() const { return *session_; }

    // Forwards to the session, under the names the rest of the program knows.
    using ErrorCallback = InstrumentSession::ErrorCallback;
    using PartCallback = InstrumentSession::PartCallback;
    template <typename Operation, typename OnResult = std::nullptr_t>
    void run_task(Operation operation, OnResult result = nullptr, ErrorCallback error = {}, bool progress = false,
                  PartCallback on_part = {})
    {
        session_->run_task(std::move(operation), std::move(result), std::move(error), progress, std::move(on_part));
    }
    // The running task's progress dialog, shown from its first report until it ends.
    void _show_progress(int value, int maximum);
    void _finish_task();

    void _poll_connection() { session_->poll(); }
    void _usb_hotplug(HotplugEvent event) { session_->usb_hotplug(event); }
    static ConnectionResult _open_transport(const WindowEnvironment& environment, AttemptStop& stop)
    {
        return InstrumentSession::open_transport(environment, stop);
    }
    void _connection_ready(const ConnectionResult& result) { session_->connection_ready(result); }
    void _connection_failed(const std::exception_ptr& failure) { session_->connection_failed(failure); }
    void _connection_initialization_failed() { session_->connection_initialization_failed(); }
    void close_link() { session_->close_link(); }

    // accept()/reject() end a dialog here without a close event.
    void done(int result) override;

    // What the page shows, below it: the instrument's identity, database, named sets and values.
    MeasurementBook book;
    FirstPage* page = nullptr;
    // The one language of the window and every view in it.
    Language language = Language::Chinese;
    bool chinese() const { return language == Language::Chinese; }
    int _init_failures() const { return session_->policy().init_failures(); }
    bool _failure_notified() const { return session_->policy().failure_notified(); }
    bool _unsupported_present() const { return session_->policy().unsupported_present(); }
    bool _usb_present() const { return session_->policy().usb_present(); }
    bool _closing() const { return session_->policy().is_closing(); }
    bool _connection_message_open() const { return session_->policy().is_message_open(); }
    QProgressDialog* progress = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The session's reports become drawing.
    void _follow_session();
    // The line naming the database folder, in the current language.
    void _show_data_folder();
    // Runs once, however the window goes: close, Escape, accept/reject or destruction.
    void _shut_down();
    // The central database's link, its line and its button.
    void _start_central(const CentralSettings& settings);
    void _show_central();
    void _ask_central_password();
    void _stop_central();

    std::unique_ptr<Ui::MainWindow> ui;
    InstrumentSession* session_ = nullptr;
    CentralLink* central_ = nullptr;
    QLabel* central_line_ = nullptr;
    QPushButton* central_button_ = nullptr;
    // The password is asked for once per run (and again after new settings).
    bool password_asked_ = false;
};

} // namespace orvalis
