#include "ui/startup.h"

#include "config/catalogue.h"
#include "config/paths.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>

#include <memory>

namespace orvalis {

namespace {

constexpr int HANDOVER_TIMEOUT_MS = 300;
const QByteArray ACTIVATION_MESSAGE = QByteArrayLiteral("active!!!!!");

} // namespace

void set_application_look()
{
    QFont font;
    // The first family is the one the program is designed for; where it is missing, a CJK
    // family that is installed renders the Chinese texts instead of empty boxes.
    font.setFamilies({"Microsoft Yahei", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "Source Han Sans SC"});
    font.setPointSize(12);
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(resource_path("image/app_icon_trimmed.ico")));
}

void _notify_running()
{
    const QString name = instance_server_name();
    if (name.isEmpty())
        return; // nowhere to meet
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(HANDOVER_TIMEOUT_MS))
        return;
    socket.write(ACTIVATION_MESSAGE);
    socket.waitForBytesWritten(HANDOVER_TIMEOUT_MS);
    socket.disconnectFromServer();
}

void activate(QLocalServer& server, QWidget& window)
{
    while (server.hasPendingConnections()) {
        QLocalSocket* connection = server.nextPendingConnection();
        connection->readAll();
        connection->close();
        connection->deleteLater();
    }
    window.show();
    window.raise();
    window.activateWindow();
}

QLocalServer* listen_for_later_copies(QWidget& window)
{
    auto* server = new QLocalServer(&window);
    const QString name = instance_server_name();
    // When listening fails (or there is no place for the server) the program runs on; only
    // bringing it forward is lost.
    if (!name.isEmpty()) {
        QLocalServer::removeServer(name);
        server->listen(name);
    }
    QObject::connect(server, &QLocalServer::newConnection, &window,
                     [server, &window] { activate(*server, window); });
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

    MainWindow window;
    listen_for_later_copies(window);
    window.showMaximized();
    return app.exec();
}

int run_application(int& argc, char** argv)
{
    // Made before the application and so released after it: ~QApplication waits for a
    // connection attempt that may still hold a port or an instrument.
    std::unique_ptr<InstanceGuard> guard;
    QApplication app(argc, argv);
    return start_up(app, guard);
}

} // namespace orvalis
