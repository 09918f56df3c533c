// orvalis-demo: the real window with a virtual instrument attached, for trying the program
// without an instrument. No single-instance guard: it runs beside a real copy.

#include "config/catalogue.h"
#include "config/paths.h"
#include "sim/demo/control_window.h"
#include "sim/demo/plan_tour.h"
#include "sim/demo/quit_on_signal.h"
#include "sim/demo/screenshot.h"
#include "sim/demo_database.h"
#include "sim/demo_instrument.h"
#include "sim/demo_options.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "app/window_environment.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr int USAGE_STATUS = 2;

QStringList process_arguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

constexpr int GAP = 8;
// The window manager's title bar and frame, which the available area must hold as well.
constexpr int TITLE_BAR_ALLOWANCE = 40;

// The control window never covers the page's left column (the named sets with New Group, the
// statistics, the limits) nor the data table's newest rows: beside the main window where the
// screen has room for both; else folded to the operator's controls, at the bottom right of
// the screen, over the histogram and the right of the run chart. The operator can move it.
void place_windows(orvalis::MainWindow& window, orvalis::ControlWindow& control)
{
    control.adjustSize();
    const QScreen* screen = window.screen();
    if (!screen) {
        window.showMaximized();
        return;
    }
    const QRect area = screen->availableGeometry();
    const int room = area.width() - control.frameGeometry().width() - 3 * GAP;
    if (room >= window.minimumWidth()) {
        window.resize(room, area.height() - TITLE_BAR_ALLOWANCE);
        orvalis::fit_to_screen(window, area);
        window.move(area.topLeft());
        window.show();
        control.move(area.left() + room + 2 * GAP, area.top() + GAP);
    } else {
        orvalis::fit_to_screen(window, area);
        window.showMaximized();
        control.set_details_shown(false);
        const QSize size = control.frameGeometry().size();
        control.move(area.right() - size.width() - GAP,
                     area.bottom() - size.height() - TITLE_BAR_ALLOWANCE / 2 - GAP);
    }
}

int run(QApplication& app, const orvalis::DemoOptions& options)
{
    using namespace orvalis;
    set_application_look();

    // The program folder, where the DB/ files go; the read-only files stay beside the program.
    QTemporaryDir temporary;
    QString folder = options.data_dir;
    if (folder.isEmpty()) {
        if (!temporary.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        folder = temporary.path();
    } else if (!QDir().mkpath(folder)) {
        throw std::runtime_error("cannot create " + folder.toStdString());
    }
    set_app_dir_override(folder);

    const Catalogue catalogue = load_catalogue();
    install_catalogue(catalogue);
    show_catalogue_problems(catalogue.problems);
    try {
        prefill_demo_database(options);
    } catch (const std::exception& failure) {
        // The instrument still works; its groups then come only from a record import.
        std::fprintf(stderr, "orvalis-demo: the database was not filled: %s\n", failure.what());
    }

    // Declared before the window: its links and tasks may still hold the instrument's handles.
    const auto instrument = make_demo_instrument(options);
    const DemoBackends backends = make_demo_backends(options, instrument);
    CentralSettings central;
    if (!options.central_db.isEmpty()) {
        QString problem;
        central = CentralSettings::from_url(options.central_db, &problem);
        if (!problem.isEmpty())
            throw std::runtime_error("--central-db: " + problem.toStdString());
    }
    set_window_environment({backends.hid, backends.serial, central});

    MainWindow window;
    close_on_termination_signal(window);

    ControlWindow control(instrument, options, window);
    // Closing the main window ends the demo; so does closing the control window.
    control.setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(&window, &QDialog::finished, &control, &QWidget::close);
    place_windows(window, control);
    control.show();

    preset_limits_when_connected(window);
    if (!options.screenshot.isEmpty())
        take_screenshots_when_connected(window, options.screenshot);
    if (!options.plan_tour.isEmpty())
        run_plan_tour(window, control, options.plan_tour);
    std::fprintf(stderr, "orvalis-demo: databases in %s%s\n", qPrintable(QDir::toNativeSeparators(database_dir())),
                 options.data_dir.isEmpty() ? " (removed at exit)" : "");
    return app.exec();
}

// Qt's own options (-platform, -style...) take one dash; the demo's take two.
bool has_qt_option(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith('-') && !arguments[i].startsWith("--"))
            return true;
    return false;
}

int usage_error(const orvalis::DemoOptionsError& problem)
{
    std::fprintf(stderr, "orvalis-demo: %s\nTry orvalis-demo --help.\n", problem.what());
    return USAGE_STATUS;
}

} // namespace

int main(int argc, char* argv[])
{
    // Options first, so that --help and a mistyped option need no display.
    orvalis::DemoCommand command;
    const QStringList arguments = process_arguments(argc, argv);
    bool parsed = false;
    try {
        command = orvalis::parse_demo_command(arguments);
        parsed = true;
    } catch (const orvalis::DemoOptionsError& problem) {
        if (!has_qt_option(arguments))
            return usage_error(problem);
    }
    if (command.help) {
        std::fputs(qPrintable(orvalis::demo_help_text()), stdout);
        return 0;
    }
    try {
        const std::unique_ptr<QApplication> application = orvalis::create_application(argc, argv, "orvalis-demo");
        QApplication& app = *application;
        if (!parsed) {
            // Qt has taken its own options out by now.
            try {
                command = orvalis::parse_demo_command(QCoreApplication::arguments());
            } catch (const orvalis::DemoOptionsError& problem) {
                return usage_error(problem);
            }
        }
        return run(app, command.options);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "orvalis-demo: %s\n", failure.what());
        return 1;
    }
}
