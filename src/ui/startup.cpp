#include "ui/startup.h"

#include "central/init_central_db.h"
#include "config/catalogue.h"
#include "config/paths.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QTextStream>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvalis {

namespace {

constexpr int HANDOVER_TIMEOUT_MS = 300;
const QByteArray ACTIVATION_MESSAGE = QByteArrayLiteral("active!!!!!");
// Names the folder of the user's data (QStandardPaths::AppDataLocation), whatever the
// executable is called.
const QString APPLICATION_NAME = QStringLiteral("orvalis");

struct DisplayEnvironment {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray x11 = qgetenv("DISPLAY");
    QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
};

// What Qt says while the application object is being built is held back: when Qt then finds
// no platform it can start, the program's own message comes first and Qt's lines follow as
// the details; otherwise they go where they would have gone, in order.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage>& held_messages()
{
    static std::vector<HeldMessage> messages;
    return messages;
}
QtMessageHandler previous_handler = nullptr;

[[noreturn]] void end_for_lack_of_display(const QString& program)
{
    const DisplayEnvironment display;
    std::fprintf(stderr, "%s\n",
                 qPrintable(no_display_message(program, display.platform, display.x11, display.wayland)));
    if (!held_messages().empty())
        std::fprintf(stderr, "What Qt said:\n");
    for (const HeldMessage& message : held_messages())
        std::fprintf(stderr, "  %s\n", qPrintable(QString(message.text).replace('\n', QStringLiteral("\n  "))));
    std::fflush(stderr);
    // No destructors: a half-built application object is on the stack.
    std::_Exit(NO_DISPLAY_STATUS);
}

// While the application object is being built, a fatal message can only mean that Qt found no
// platform it could start (a display it could not open): that ends the process with a clear
// message. Other messages wait for the outcome.
std::string& failing_program()
{
    static std::string program;
    return program;
}

void end_on_platform_failure(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    held_messages().push_back({type, QByteArray(context.category), text});
    if (type == QtFatalMsg)
        end_for_lack_of_display(QString::fromStdString(failing_program()));
}

// Passes on what was held back, now that the application exists.
void release_held_messages()
{
    for (const HeldMessage& message : std::exchange(held_messages(), {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (previous_handler)
            previous_handler(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(message.type, context, message.text)));
    }
}

} // namespace

// The first family is the one the program is designed for; where it is missing, a CJK family
// that is installed renders the Chinese texts instead of empty boxes.
const QStringList APPLICATION_FONT_FAMILIES = {"Microsoft Yahei", "Noto Sans CJK SC", "WenQuanYi Micro Hei",
                                               "Source Han Sans SC"};

bool display_unnamed(const QStringList& arguments, const QByteArray& platform, const QByteArray& x11_display,
                     const QByteArray& wayland_display)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    Q_UNUSED(arguments);
    Q_UNUSED(platform);
    Q_UNUSED(x11_display);
    Q_UNUSED(wayland_display);
    return false;
#else
    // Qt reads its options with one dash or two.
    if (!platform.isEmpty() || arguments.contains(QStringLiteral("-platform"))
        || arguments.contains(QStringLiteral("--platform")))
        return false;
    return x11_display.isEmpty() && wayland_display.isEmpty();
#endif
}

QString no_display_message(const QString& program, const QByteArray& platform, const QByteArray& x11_display,
                           const QByteArray& wayland_display)
{
    QStringList named;
    for (const auto& [variable, value] : {std::pair{"QT_QPA_PLATFORM", platform}, std::pair{"DISPLAY", x11_display},
                                          std::pair{"WAYLAND_DISPLAY", wayland_display}}) {
        if (!value.isEmpty())
            named << QStringLiteral("%1=%2").arg(QLatin1String(variable), QString::fromLocal8Bit(value));
    }
    const QString problem = named.isEmpty()
        ? QStringLiteral("no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)")
        : QStringLiteral("cannot open the display (%1)").arg(named.join(QStringLiteral(", ")));
    return QStringLiteral("%1: %2.\n"
                          "Orvalis is a desktop program: start it from a desktop session, or without one "
                          "under a virtual display: xvfb-run %1")
        .arg(program, problem);
}

QString fallback_runtime_dir(const QString& temp_dir)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const passwd* account = ::getpwuid(::geteuid());
    const QString user = account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid());
#else
    const QString user = qEnvironmentVariable("USERNAME");
#endif
    return QDir(temp_dir).filePath(QStringLiteral("runtime-") + user);
}

bool provide_runtime_dir(const QString& temp_dir)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return true;
    // The folder Qt would fall back to, so copies started alike still meet in it.
    const QByteArray folder = QFile::encodeName(fallback_runtime_dir(temp_dir));
    ::mkdir(folder.constData(), 0700);
    // Only a folder of the user's own that no one else may enter is a runtime folder; anything
    // else is left to Qt, which says what is wrong with it.
    struct stat status {};
    if (::lstat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 0777) != 0700)
        return false;
    return qputenv("XDG_RUNTIME_DIR", folder);
#else
    Q_UNUSED(temp_dir);
    return true;
#endif
}

std::unique_ptr<QApplication> create_application(int& argc, char** argv, const char* program)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const DisplayEnvironment display;
    if (display_unnamed(arguments, display.platform, display.x11, display.wayland))
        end_for_lack_of_display(QString::fromLocal8Bit(program));

    provide_runtime_dir(QDir::tempPath());
    failing_program() = program;
    previous_handler = qInstallMessageHandler(end_on_platform_failure);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous_handler);
    release_held_messages();
    previous_handler = nullptr;
    return app;
}

void set_application_look()
{
    QFont font;
    font.setFamilies(APPLICATION_FONT_FAMILIES);
    font.setPointSize(APPLICATION_POINT_SIZE);
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(resource_path("image/app_icon_trimmed.ico")));
}

void fit_to_screen(QWidget& window, const QRect& area)
{
    window.resize(window.size().boundedTo(area.size()).expandedTo(window.minimumSize()));
}

void _notify_running()
{
    // No answer in time (the running copy may still be building its window) is no failure:
    // this copy ends all the same.
    knock(instance_server_name(), ACTIVATION_MESSAGE, HANDOVER_TIMEOUT_MS);
}

void activate(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

HandoverServer* listen_for_later_copies(QWidget& window)
{
    auto* server = new HandoverServer(&window);
    // When listening fails (or there is no place for the server) the program runs on; only
    // bringing it forward is lost.
    server->listen(instance_server_name());
    QObject::connect(server, &HandoverServer::knocked, &window, [&window] { activate(window); });
    return server;
}

void show_catalogue_problems(const QStringList& problems)
{
    if (problems.isEmpty())
        return;
    const QString text = QStringLiteral("仪器目录文件格式有误，已被拒绝：\nA catalogue file was refused:\n\n")
                         + problems.join('\n');
    QMessageBox::warning(nullptr, QStringLiteral("提示"), text);
}

void show_unguarded_refusal(const QString& failure)
{
    const QString text = QStringLiteral("无法确认本程序没有另一个副本在运行，程序将退出：\n"
                                        "Cannot make sure that no other copy of the program is running, "
                                        "so it will close:\n\n")
                         + failure;
    QMessageBox::warning(nullptr, QStringLiteral("Warn"), text);
}

int start_up(QApplication& app, std::unique_ptr<InstanceGuard>& guard)
{
    set_application_look();

    guard = acquire_program_guard();
    if (guard->already_running()) {
        _notify_running();
        QMessageBox::information(nullptr, "Warn", "Device already opened!");
        return 0;
    }
    if (!guard->held()) {
        // Running unguarded could let two copies write one database.
        show_unguarded_refusal(guard->failure());
        return 1;
    }

    const Catalogue catalogue = load_catalogue();
    install_catalogue(catalogue);
    show_catalogue_problems(catalogue.problems);

    MainWindow window(MainWindow::PageBuild::AfterShow);
    listen_for_later_copies(window);
    if (const QScreen* screen = window.screen())
        fit_to_screen(window, screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}

int run_central_command(int& argc, char** argv, bool* handled)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString url = init_central_db_argument(arguments, handled);
    if (!*handled)
        return 0;
    // An administrator's command: no window, no display, no single-instance lock.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (url.isEmpty()) {
        err << "usage: orvalis --init-central-db postgresql://user@host[:port]/database[?sslmode=...]" << Qt::endl;
        return 1;
    }
    return init_central_db(url, out, err);
}

int run_application(int& argc, char** argv)
{
    QCoreApplication::setApplicationName(APPLICATION_NAME);
    bool central_command = false;
    const int status = run_central_command(argc, argv, &central_command);
    if (central_command)
        return status;
    // Made before the application and so released after it: ~QApplication waits for a
    // connection attempt that may still hold a port or an instrument.
    std::unique_ptr<InstanceGuard> guard;
    const std::unique_ptr<QApplication> app = create_application(argc, argv, "orvalis");
    return start_up(*app, guard);
}

} // namespace orvalis
