#pragma once
#include "ui/instance_guard.h"

#include <QStringList>

#include <memory>

class QApplication;
class QLocalServer;
class QWidget;

namespace orvalis {

// The whole run of the program: creates the application from the process arguments, then
// `start_up`. Returns the exit status.
int run_application(int& argc, char** argv);

// Everything after the application object exists: font and icon, the single-instance guard and
// hand-over, the catalogue, the window and the event loop. Returns the exit status; a window
// that cannot be built ends it with that failure. The guard is put into `guard`, which the
// caller keeps until the application object is gone, so a later copy is refused until the
// very end of the process. A guard that cannot be taken at all is said in a box and ends the
// program (status 1) rather than let it run unguarded.
int start_up(QApplication& app, std::unique_ptr<InstanceGuard>& guard);

// The box that says why the program will not run unguarded.
void show_unguarded_refusal(const QString& failure);

// The application-wide font and window icon, set before anything is shown.
void set_application_look();

// A later copy: tells the running one to come forward.
void _notify_running();

// Lets later copies reach `window`: a local server owned by the window, listening on the
// instance name, whose every new connection calls `activate`.
QLocalServer* listen_for_later_copies(QWidget& window);

// Takes every pending connection (whatever it has sent is discarded), then shows, raises and
// activates the window.
void activate(QLocalServer& server, QWidget& window);

// One modal box listing why catalogue files were refused; nothing when there is nothing to say.
void show_catalogue_problems(const QStringList& problems);

} // namespace orvalis
