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
    QLocalSocket socket;
    socket.connectToServer(instance_server_name());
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
    QLocalServer::removeServer(name);
    // When listening fails the program runs on; only bringing it forward is lost.
    server->listen(name);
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

int start_up(QApplication& app)
{
    set_application_look();

    const std::unique_ptr<InstanceGuard> guard = acquire_instance_guard();
    if (guard->already_running()) {
        _notify_running();
        QMessageBox::information(nullptr, "Warn", "Device already opened!");
        return 0;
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
    QApplication app(argc, argv);
    return start_up(app);
}

} // namespace orvalis
