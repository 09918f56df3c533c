#pragma once
#include "ui/handover.h"
#include "ui/instance_guard.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

class QApplication;
class QRect;
class QWidget;

namespace orvalis {

// The exit status of a program started with a display it cannot open.
inline constexpr int NO_DISPLAY_STATUS = 2;

// The whole run of the program: creates the application from the process arguments, then
// `start_up`. Returns the exit status.
int run_application(int& argc, char** argv);

// `--init-central-db URL`: prepares the central database and returns the exit status, with
// `handled` set, before anything of the window exists; without the option `handled` is false.
int run_central_command(int& argc, char** argv, bool* handled);

// The application object. Where no display is named, or the one named cannot be opened, the
// process ends here with `no_display_message` and NO_DISPLAY_STATUS instead of Qt's abort.
std::unique_ptr<QApplication> create_application(int& argc, char** argv, const char* program);

// Where no session named the user's runtime folder (XDG_RUNTIME_DIR unset, Linux), makes the
// one Qt would fall back to, `temp_dir`/runtime-<user>, private to the user, and names it, as a
// session would: the program and its libraries then find it without a warning each. False when
// that folder exists but is not the user's alone (XDG_RUNTIME_DIR stays unset). True where a
// runtime folder is named already, and on Windows and macOS, which have none.
bool provide_runtime_dir(const QString& temp_dir);
// `temp_dir`/runtime-<user>: the runtime folder Qt falls back to.
QString fallback_runtime_dir(const QString& temp_dir);

// Whether Qt will need a display that nothing names: no platform chosen (QT_QPA_PLATFORM or
// -platform) and neither an X11 nor a Wayland display set. Always false on Windows and macOS,
// whose platform needs no name.
bool display_unnamed(const QStringList& arguments, const QByteArray& platform, const QByteArray& x11_display,
                     const QByteArray& wayland_display);
// What the program says before it ends for lack of a display.
QString no_display_message(const QString& program, const QByteArray& platform, const QByteArray& x11_display,
                           const QByteArray& wayland_display);

// Everything after the application object exists: font and icon, the single-instance guard and
// hand-over, the catalogue, the window and the event loop. Returns the exit status; a window
// that cannot be built ends it with that failure. The guard is put into `guard`, which the
// caller keeps until the application object is gone, so a later copy is refused until the
// very end of the process. A guard that cannot be taken at all is said in a box and ends the
// program (status 1) rather than let it run unguarded.
int start_up(QApplication& app, std::unique_ptr<InstanceGuard>& guard);

// The box that says why the program will not run unguarded.
void show_unguarded_refusal(const QString& failure);

// Shrinks `window` where it is larger than `area` (a screen's available geometry), so that it fits
// also where no window manager maximises it; never below its minimum size.
void fit_to_screen(QWidget& window, const QRect& area);

// The application-wide font: families in order of preference, and size.
extern const QStringList APPLICATION_FONT_FAMILIES;
inline constexpr int APPLICATION_POINT_SIZE = 12;

// The application-wide font and window icon, set before anything is shown.
void set_application_look();

// A later copy: tells the running one to come forward.
void _notify_running();

// Lets later copies reach `window`: a local server owned by the window, listening on the
// instance name, whose connections (each closed at once, whatever it sent discarded) call
// `activate`.
HandoverServer* listen_for_later_copies(QWidget& window);

// Shows, raises and activates the window.
void activate(QWidget& window);

// One modal box listing why catalogue files were refused; nothing when there is nothing to say.
void show_catalogue_problems(const QStringList& problems);

} // namespace orvalis
