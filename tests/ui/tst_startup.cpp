/*
 * Tests the program's start-up: the single-copy guards, the local-socket hand-over from a later
 * copy to the running window, and the runtime folder that start-up may provide. It also tests the
 * checks for a missing display and the look and message boxes it sets. main re-runs this binary
 * with a role argument, so it can act as a first, second, lingering or guard-holding copy. Each
 * child prints progress lines with say, and the test waits for them with wait_for_line. start_copy
 * gives every child the offscreen platform and this run's own runtime and program folders, and
 * cleanup removes the socket name after each test.
 */
#include "modal_answerer.h"
#include "temp_app_dir.h"
#include "window_fixture.h"

#include "config/paths.h"
#include "sim/absent_backends.h"
#include "ui/instance_guard.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "app/window_environment.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QOperatingSystemVersion>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace orvalis;

namespace {

// The test binary runs itself as a copy of the program with one of these first arguments.
const char* const ROLE_FIRST = "--orvalis-role=first-copy";
const char* const ROLE_SECOND = "--orvalis-role=second-copy";
const char* const ROLE_HOLD_GUARD = "--orvalis-role=hold-guard";
const char* const ROLE_LINGERING = "--orvalis-role=lingering-copy";
const char* const ROLE_CLOSING_DURING_ATTEMPT = "--orvalis-role=closing-during-attempt";
// The lingering copy's last piece of work ends once this file exists.
const char* const RELEASE_FILE_VARIABLE = "ORVALIS_TEST_RELEASE_FILE";
// Runs the program's own run_application unchanged, for the display tests.
const char* const ROLE_PROGRAM = "--orvalis-role=program";
// A copy of the program keeps its databases here instead of beside the test binary.
const char* const APP_DIR_VARIABLE = "ORVALIS_TEST_APP_DIR";

// Flushes at once, because stdout to a pipe is block-buffered and the parent waits for each line
// while the child still runs.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Returns the first visible MainWindow, or nullptr until one is shown. The roles' timers poll it
// every 20 ms.
MainWindow* shown_main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<MainWindow*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Serial ports that open and never answer: each costs a connection attempt 7 s.
class SilentPort : public SerialPort {
public:
    // Sleeps the whole timeout and returns nothing, so each request costs its full wait.
    QByteArray read(int, int timeout_ms) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return {};
    }
    int bytes_waiting() override { return 0; }
    void discard_input() override {}
    // Claims every byte as written, so a sender goes on to wait for an answer.
    int write(const QByteArray& data, int) override { return int(data.size()); }
    void close() override {}
};

class SilentPorts : public SerialBackend {
public:
    QStringList ports() override
    {
        QStringList names;
        // A hundred ports at 7 s each would keep an attempt going for 700 s.
        for (int i = 0; i < 100; ++i)
            names << QStringLiteral("ttySilent%1").arg(i);
        return names;
    }
    // Opening always succeeds, so every port is tried in turn.
    std::unique_ptr<SerialPort> open(const QString&) override { return std::make_unique<SilentPort>(); }
};

int act_as_first_copy(int& argc, char** argv)
{
    // Made before the application, as the program does: released only after it.
    std::unique_ptr<InstanceGuard> guard;
    // `guard` is declared first, so it is destroyed after `app`.
    QApplication app(argc, argv);
    set_app_dir_override(qEnvironmentVariable(APP_DIR_VARIABLE));
    test::use_no_instrument();
    QTimer look;
    // Polls until the window shows. If no hand-over server is listening, it prints "not listening"
    // and closes instead of waiting.
    QObject::connect(&look, &QTimer::timeout, &app, [&look] {
        MainWindow* window = shown_main_window();
        if (!window)
            return;
        look.stop();
        auto* server = window->findChild<HandoverServer*>();
        if (!server || !server->listening()) {
            say("not listening");
            window->close();
            return;
        }
        // Hidden, so that bringing it forward shows.
        window->hide();
        // Connected after start-up's own handler, so this runs once activate has.
        QObject::connect(server, &HandoverServer::knocked, window, [window] {
            // Waits up to 5 s for activation. The line below prints the real state either way, so
            // a failed wait shows in the output.
            [[maybe_unused]] const bool active = QTest::qWaitFor([window] { return window->isActiveWindow(); }, 5000);
            say(QString("activated visible=%1 active=%2 maximized=%3")
                    .arg(window->isVisible())
                    .arg(window->isActiveWindow())
                    .arg(window->isMaximized()));
            // Closes on the next turn of the event loop, after this handler returns, and
            // start_up's status is then printed as "exit N".
            QTimer::singleShot(0, window, &QWidget::close);
        });
        // Tells the parent that the second copy may now be started.
        say("ready");
    });
    look.start(20);
    const int status = start_up(app, guard);
    say(QString("exit %1").arg(status));
    return status;
}

// A copy whose window closes while work of the application still runs on the pool: the
// process lives on until that work ends, and must stay guarded meanwhile. It runs the
// program's own run_application; what it does besides is set up as the application is made.
int act_as_lingering_copy(int& argc, char** argv)
{
    // Set before run_application makes the application; the pre-routine runs once that application
    // exists, so the timer can take qApp as its parent.
    set_app_dir_override(qEnvironmentVariable(APP_DIR_VARIABLE));
    test::use_no_instrument();
    qAddPreRoutine([] {
        auto* look = new QTimer(qApp);
        QObject::connect(look, &QTimer::timeout, qApp, [look] {
            MainWindow* window = shown_main_window();
            if (!window)
                return;
            look->stop();
            // Captures the file name by value because the task runs on a pool thread. The task
            // polls every 20 ms and ends only once the parent creates the file.
            QThreadPool::globalInstance()->start([release = qEnvironmentVariable(RELEASE_FILE_VARIABLE)] {
                while (!QFile::exists(release))
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
            window->close();
        });
        // Printed when the event loop ends, while the pool task still keeps the process alive.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { say("window closed"); });
        look->start(20);
    });
    const int status = run_application(argc, argv);
    say(QString("application gone %1").arg(status));
    return status;
}

// A copy that closes its window while a connection attempt works through silent ports.
int act_as_closing_during_attempt(int& argc, char** argv)
{
    set_app_dir_override(qEnvironmentVariable(APP_DIR_VARIABLE));
    // No HID devices and a hundred silent serial ports, so the connection attempt stays busy on
    // serial identity requests.
    set_window_environment({std::make_shared<AbsentHidBackend>(), std::make_shared<SilentPorts>(), CentralSettings{}});
    qAddPreRoutine([] {
        auto* look = new QTimer(qApp);
        // Kept on the heap so the timer's lambda can share it. It starts on the first tick that
        // finds the session busy.
        auto* attempting = new QElapsedTimer;
        QObject::connect(look, &QTimer::timeout, qApp, [look, attempting] {
            MainWindow* window = shown_main_window();
            if (!window || !window->session().busy())
                return;
            if (!attempting->isValid())
                attempting->start();
            // Well inside the first silent port's identity request.
            if (attempting->elapsed() < 300)
                return;
            look->stop();
            delete attempting;
            say("closing during the attempt");
            window->close();
        });
        look->start(20);
    });
    const int status = run_application(argc, argv);
    say(QString("exit %1").arg(status));
    return status;
}

// Records every message box instead of showing it, and lists each one as "box
// title|text|parent|modal" after start_up returns.
int act_as_second_copy(int& argc, char** argv)
{
    std::unique_ptr<InstanceGuard> guard;
    QApplication app(argc, argv);
    set_app_dir_override(qEnvironmentVariable(APP_DIR_VARIABLE));
    test::use_no_instrument();
    test::ModalAnswerer answerer;
    // Should the guard let this copy through, say so and end instead of running on.
    QTimer look;
    // Prints "window" if the guard let this copy show its window, which the tests treat as a
    // failure.
    QObject::connect(&look, &QTimer::timeout, &app, [] {
        if (MainWindow* window = shown_main_window()) {
            say("window");
            window->close();
        }
    });
    look.start(20);
    const int status = start_up(app, guard);
    for (const auto& box : answerer.seen())
        say(QString("box %1|%2|parent=%3|modal=%4").arg(box.title, box.text).arg(box.has_parent).arg(box.modal));
    return status;
}

// Holds the guard in a live process that the parent can kill. It prints "held" or "running"
// depending on whether another holder came first.
int hold_guard(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto guard = acquire_instance_guard();
    say(guard->already_running() ? "running" : "held");
    return app.exec(); // until killed
}

// Collects the child's output until it holds `line` as a whole line, or the time is up.
bool wait_for_line(QProcess& process, QByteArray& output, const QByteArray& line, int timeout_ms = 30000)
{
    // Compares whole lines, so "ready" does not match part of a longer line. The check runs before
    // reading, so output collected by an earlier call is searched first. Returns false once time
    // is up or the child has ended.
    const QDeadlineTimer deadline(timeout_ms);
    while (!output.split('\n').contains(line)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
        output += process.readAllStandardOutput();
    }
    return true;
}

// Whether only the owner may read, write or enter it (the "user" bits mirror the owner's).
bool private_to_owner(const QFileInfo& folder)
{
    // The User bits are masked out, so only the owner, group and other bits are compared. 0700
    // gives exactly the owner's three and passes; 0755 keeps the group and other read and enter
    // bits and fails.
    const QFile::Permissions others = folder.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    return others == (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArrayList lines_of(const QByteArray& output)
{
    // Drops empty lines, including the one after the final newline.
    QByteArrayList lines = output.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

class TstStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void application_font_and_icon();
    void guard_refuses_a_second_holder();
    void guard_is_freed_when_its_holder_dies();
    void second_copy_hands_over_to_the_first();
    void second_copy_refused_when_first_does_not_answer();
    void notify_running_sends_activation_message();
    void activate_takes_every_connection_data();
    void activate_takes_every_connection();
    void handover_socket_edges();
    void catalogue_problems_data();
    void catalogue_problems();
    void lingering_copy_refuses_a_second_data();
    void lingering_copy_refuses_a_second();
    void closing_during_an_attempt_ends_the_process();
    void no_lock_at_all_is_said_and_ends();
    void lock_file_guard_in_process();
    void display_unnamed_data();
    void display_unnamed();
    void program_without_a_display_data();
    void program_without_a_display();
    void runtime_dir_when_none_is_named_data();
    void runtime_dir_when_none_is_named();
    void program_without_a_runtime_dir();

private:
    using Environment = std::function<void(QProcessEnvironment&)>;
    void start_copy(QProcess& process, const char* role, const Environment& adjust = {});

    // This run's own runtime folder, set as XDG_RUNTIME_DIR both here and in every child.
    QTemporaryDir runtime_dir;
    test::TempAppDir app_dir;
};

void TstStartup::initTestCase()
{
    QVERIFY(runtime_dir.isValid());
    QVERIFY(app_dir.isValid());
    // The guard and the hand-over socket live in the user's runtime directory: this run's own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_dir.path()));
    // Shows that the server name follows XDG_RUNTIME_DIR, so this run does not meet a real copy's
    // socket.
    QVERIFY(instance_server_name().startsWith(runtime_dir.path()));
}

void TstStartup::cleanup()
{
    // Removes a socket name left by a failed test so the next one can listen.
    QLocalServer::removeServer(instance_server_name());
}

void TstStartup::start_copy(QProcess& process, const char* role, const Environment& adjust)
{
    // `adjust` runs last, so it can remove or replace any of these settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", runtime_dir.path());
    environment.insert(APP_DIR_VARIABLE, app_dir.path());
    if (adjust)
        adjust(environment);
    process.setProcessEnvironment(environment);
    // The child is this binary again, and main dispatches on the role argument.
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(role)});
    QVERIFY2(process.waitForStarted(30000), qPrintable(process.errorString()));
}

void TstStartup::application_font_and_icon()
{
    set_application_look();
    const QFont font = QApplication::font();
    // The family and point size are the ones set_application_look sets; font fallback must still
    // cover the Chinese texts below.
    QCOMPARE(font.families().value(0), QString("Microsoft Yahei"));
    QCOMPARE(font.pointSize(), 12);
    QVERIFY(!QApplication::windowIcon().isNull());
    // Where the first family is missing the Chinese texts still have glyphs, not boxes.
    const QFontMetrics metrics(font);
    for (const QChar c : QString("仪器信息提示"))
        QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
}

void TstStartup::guard_refuses_a_second_holder()
{
    // While the first guard is held, any later guard in the same process sees a running copy.
    // Releasing one of those later guards frees nothing.
    auto first = acquire_instance_guard();
    QVERIFY(!first->already_running());
    auto second = acquire_instance_guard();
    QVERIFY(second->already_running());
    second.reset();
    auto third = acquire_instance_guard();
    QVERIFY(third->already_running());
    third.reset();
    first.reset();
    // With the first copy gone, a new one starts normally.
    auto fourth = acquire_instance_guard();
    QVERIFY(!fourth->already_running());
}

void TstStartup::guard_is_freed_when_its_holder_dies()
{
    QProcess holder;
    start_copy(holder, ROLE_HOLD_GUARD);
    QByteArray output;
    QVERIFY2(wait_for_line(holder, output, "held"), output.constData());
    QVERIFY(acquire_instance_guard()->already_running());

    // A killed holder runs no clean-up, so the guard must be freed along with the process itself.
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
    QVERIFY(!acquire_instance_guard()->already_running());
}

void TstStartup::second_copy_hands_over_to_the_first()
{
    // Twice: once the first copy has ended, the next one starts normally and is guarded again.
    for (int round = 1; round <= 2; ++round) {
        QProcess first;
        start_copy(first, ROLE_FIRST);
        QByteArray first_output;
        QVERIFY2(wait_for_line(first, first_output, "ready"),
                 first_output + first.readAllStandardError());

        QProcess second;
        start_copy(second, ROLE_SECOND);
        QVERIFY(second.waitForFinished(60000));
        const QByteArray second_output = second.readAllStandardOutput();
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The refused copy shows one warning box, with no parent and modal, and then ends with
        // status 0.
        QCOMPARE(lines_of(second_output), QByteArrayList{"box Warn|Device already opened!|parent=0|modal=1"});

        QVERIFY2(wait_for_line(first, first_output, "activated visible=1 active=1 maximized=1"),
                 first_output + first.readAllStandardError());
        QVERIFY(first.waitForFinished(60000));
        first_output += first.readAllStandardOutput();
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(lines_of(first_output).last(), QByteArray("exit 0"));
    }
}

void TstStartup::second_copy_refused_when_first_does_not_answer()
{
    // A first copy that holds the guard but does not listen (yet).
    const auto guard = acquire_instance_guard();
    QVERIFY(!guard->already_running());

    QProcess second;
    start_copy(second, ROLE_SECOND);
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(lines_of(second.readAllStandardOutput()),
             QByteArrayList{"box Warn|Device already opened!|parent=0|modal=1"});
}

void TstStartup::notify_running_sends_activation_message()
{
    QLocalServer server;
    QVERIFY(server.listen(instance_server_name()));
    _notify_running();
    QVERIFY(server.waitForNewConnection(5000));
    QLocalSocket* connection = server.nextPendingConnection();
    QVERIFY(connection);
    QByteArray received = connection->readAll();
    // Reads until the sender closes the connection, so the whole payload is compared.
    while (connection->state() == QLocalSocket::ConnectedState && connection->waitForReadyRead(5000))
        received += connection->readAll();
    received += connection->readAll();
    QCOMPARE(received, QByteArray("active!!!!!"));
}

void TstStartup::activate_takes_every_connection_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("activation message") << 1 << QByteArray("active!!!!!");
    QTest::newRow("nothing sent") << 1 << QByteArray();
    // The length is given so the embedded zero byte is kept.
    QTest::newRow("garbage") << 1 << QByteArray("\x00\xff garbage \r\n", 13);
    QTest::newRow("much more than a message") << 1 << QByteArray(100000, 'x');
    QTest::newRow("three together") << 3 << QByteArray("active!!!!!");
    QTest::newRow("three together, silent") << 3 << QByteArray();
}

void TstStartup::activate_takes_every_connection()
{
    QFETCH(int, connections);
    QFETCH(QByteArray, payload);

    QWidget window;
    // The server is parented to the window. Any connection, whatever it sends, must show and
    // activate the window and then be closed by the server.
    HandoverServer* server = listen_for_later_copies(window);
    QVERIFY(server->listening());
    QCOMPARE(server->parent(), &window);
    QVERIFY(!window.isVisible());

    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < connections; ++i) {
        auto client = std::make_unique<QLocalSocket>();
        client->connectToServer(instance_server_name());
        QVERIFY(client->waitForConnected(5000));
        if (!payload.isEmpty())
            client->write(payload);
        clients.push_back(std::move(client));
    }
    QTRY_VERIFY(window.isVisible());
    QTRY_VERIFY(window.isActiveWindow());
    // Every connection is taken and closed by the running copy.
    for (const auto& client : clients)
        QTRY_COMPARE(client->state(), QLocalSocket::UnconnectedState);

    // Each later connection brings the window forward again.
    window.hide();
    QLocalSocket again;
    again.connectToServer(instance_server_name());
    QVERIFY(again.waitForConnected(5000));
    QTRY_VERIFY(window.isVisible());
    QTRY_COMPARE(again.state(), QLocalSocket::UnconnectedState);
}

void TstStartup::handover_socket_edges()
{
    const QString name = instance_server_name();
    // Nobody listens: the knock fails at once, and the copy lives on.
    QVERIFY(!knock(name, "active!!!!!", 300));

    // What a copy that died left at the name does not keep the next one from listening.
    {
        // A regular file at the socket's name stands for what a copy that died leaves behind.
        QFile leftover(name);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
    }
    {
        HandoverServer server;
        QSignalSpy knocked(&server, &HandoverServer::knocked);
        QVERIFY(server.listen(name));
        QVERIFY(knock(name, "active!!!!!", 1000));
        QVERIFY(knocked.wait(5000));
        // It listens on after a knock: the next one is heard as well.
        QVERIFY(knock(name, QByteArray(), 1000));
        // Two knocks, the second with no payload, give two signals.
        QTRY_COMPARE(knocked.size(), 2);
    }
    // Gone with its server, as Qt's own removes it.
    QVERIFY(!QFile::exists(name));
    QVERIFY(!knock(name, "active!!!!!", 300));

    // A path with no room in a socket address is refused on both sides.
    const QString too_long = runtime_dir.filePath(QString(200, u'n'));
    HandoverServer server;
    QVERIFY(!server.listen(too_long));
    QVERIFY(!server.listening());
    QVERIFY(!knock(too_long, "active!!!!!", 300));
}

void TstStartup::catalogue_problems_data()
{
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("one") << QStringList{"/opt/o/meterno, line 3: not an integer"};
    QTest::newRow("two files") << QStringList{"/opt/o/meterno, line 3: not an integer",
                                              "/opt/o/config/unitno, line 0: not UTF-8 text"};
}

void TstStartup::catalogue_problems()
{
    QFETCH(QStringList, problems);
    test::ModalAnswerer answerer;
    // Shows at most one box. The text is bilingual and holds each problem as a line of its own.
    show_catalogue_problems(problems);
    if (problems.isEmpty()) {
        QVERIFY(answerer.seen().isEmpty());
        return;
    }
    QCOMPARE(answerer.seen().size(), 1);
    const auto& box = answerer.seen().first();
    QCOMPARE(box.title, QString("提示"));
    QVERIFY(box.modal);
    QVERIFY(box.text.contains("仪器目录文件"));
    QVERIFY(box.text.contains("catalogue file was refused"));
    const QStringList lines = box.text.split('\n');
    for (const QString& problem : problems)
        QVERIFY2(lines.contains(problem), qPrintable(box.text));
}

namespace {

// A regular file: nothing can be made below it, whatever the rights. As the temporary folder
// it exists (a missing one would send Qt's runtime folder to the root of the file system).
QString blocker_file(const QTemporaryDir& scratch)
{
    // Created on the first call and reused on later ones, so repeated calls within one scratch
    // folder return the same file.
    QFile blocker(scratch.filePath("blocker"));
    if (!blocker.exists() && blocker.open(QIODevice::WriteOnly))
        blocker.close();
    return blocker.fileName();
}

// A path below the regular file, which can never be made.
QString unusable_path(const QTemporaryDir& scratch, const QString& below)
{
    return blocker_file(scratch) + "/" + below;
}

} // namespace

void TstStartup::lingering_copy_refuses_a_second_data()
{
    QTest::addColumn<QString>("places");
    // Its window is gone while the application still waits for work on the pool.
    QTest::newRow("guard held to the end of the process") << "same";
    // The log-on's lock cannot be taken; the lock beside the databases still keeps a second
    // copy out.
    QTest::newRow("no runtime or temporary folder") << "no runtime folder";
    // One program folder started from two log-on sessions: one database folder, one copy.
    QTest::newRow("another runtime folder") << "other runtime folder";
}

void TstStartup::lingering_copy_refuses_a_second()
{
    QFETCH(QString, places);
    QTemporaryDir scratch;
    QTemporaryDir other_runtime;
    QVERIFY(scratch.isValid() && other_runtime.isValid());
    const QString release = scratch.filePath("release");
    // Shared by both copies. "no runtime folder" removes XDG_RUNTIME_DIR and points TMPDIR at a
    // regular file, so the runtime lock cannot be made.
    const Environment adjust = [&](QProcessEnvironment& env) {
        env.insert(RELEASE_FILE_VARIABLE, release);
        if (places == "no runtime folder") {
            env.remove("XDG_RUNTIME_DIR");
            env.insert("TMPDIR", blocker_file(scratch));
        }
    };
    QProcess first;
    start_copy(first, ROLE_LINGERING, adjust);
    QByteArray first_output;
    QVERIFY2(wait_for_line(first, first_output, "window closed"), first_output + first.readAllStandardError());

    QProcess second;
    start_copy(second, ROLE_SECOND, [&](QProcessEnvironment& env) {
        adjust(env);
        if (places == "other runtime folder")
            env.insert("XDG_RUNTIME_DIR", other_runtime.path());
    });
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(lines_of(second.readAllStandardOutput()),
             QByteArrayList{"box Warn|Device already opened!|parent=0|modal=1"});
    // The first copy must still be running, so the refusal came from a live but windowless
    // process.
    QCOMPARE(first.state(), QProcess::Running);

    QFile released(release);
    // Creating the file ends the first copy's pool task.
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();
    QVERIFY(first.waitForFinished(30000));
    first_output += first.readAllStandardOutput();
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(lines_of(first_output).last(), QByteArray("application gone 0"));
    // Gone with the process.
    QVERIFY(acquire_program_guard()->held());
}

void TstStartup::closing_during_an_attempt_ends_the_process()
{
    QProcess copy;
    start_copy(copy, ROLE_CLOSING_DURING_ATTEMPT);
    QByteArray output;
    QVERIFY2(wait_for_line(copy, output, "closing during the attempt"), output + copy.readAllStandardError());
    // A hundred silent ports would keep an attempt that is not stopped busy for over ten minutes.
    QVERIFY2(copy.waitForFinished(60000), "the process waited for its connection attempt");
    output += copy.readAllStandardOutput();
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(lines_of(output).last(), QByteArray("exit 0"));
}


// Neither lock can be taken: the program says so and ends instead of running unguarded.
void TstStartup::no_lock_at_all_is_said_and_ends()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // Both the program folder and the data folder lie below a regular file, so neither lock beside
    // the databases can be made.
    const QString program_dir = unusable_path(scratch, "program");
    // A program folder that takes no files sends the data to the user's data folder: that one
    // must be out of reach too.
    const QString data_home = unusable_path(scratch, "data");
    QProcess copy;
    start_copy(copy, ROLE_SECOND, [&](QProcessEnvironment& env) {
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", blocker_file(scratch));
        env.insert("XDG_DATA_HOME", data_home);
        env.insert(APP_DIR_VARIABLE, program_dir);
    });
    QVERIFY(copy.waitForFinished(60000));
    const QString output = QString::fromUtf8(copy.readAllStandardOutput());
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    // Status 1, and a bilingual warning box that names every lock path tried.
    QCOMPARE(copy.exitCode(), 1);
    QVERIFY2(output.startsWith("box Warn|无法确认本程序没有另一个副本在运行"), qPrintable(output));
    QVERIFY2(output.contains("Cannot make sure that no other copy of the program is running"), qPrintable(output));
    // Both places it tried are named.
    QVERIFY2(output.contains(QDir::toNativeSeparators(blocker_file(scratch) + "/Orvalis-1.3.lock")),
             qPrintable(output));
    QVERIFY2(output.contains(QDir::toNativeSeparators(data_home + "/")), qPrintable(output));
    QVERIFY2(output.contains(QDir::toNativeSeparators("/DB/Orvalis-1.3.lock")), qPrintable(output));
    // No line starts with "window", so the window was never shown; the program folder must not
    // have been created either.
    QVERIFY(!output.contains("\nwindow"));
    QVERIFY(!QFileInfo::exists(program_dir));
}

void TstStartup::lock_file_guard_in_process()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A second guard on the same folder within one process sees a running copy. It is not held and
    // reports no failure.
    auto first = acquire_lock_file_guard(folder.path());
    QVERIFY(first->held());
    auto second = acquire_lock_file_guard(folder.path());
    QVERIFY(second->already_running());
    QVERIFY(!second->held());
    QCOMPARE(second->failure(), QString());
    second.reset();
    first.reset();
    QVERIFY(acquire_lock_file_guard(folder.path())->held());

    const QString missing = folder.filePath("no/such/folder");
    // A folder that does not exist is neither held nor running. The failure starts with the lock
    // path and ": ".
    auto nowhere = acquire_lock_file_guard(missing);
    QVERIFY(!nowhere->held());
    QVERIFY(!nowhere->already_running());
    QVERIFY2(nowhere->failure().startsWith(QDir::toNativeSeparators(missing + "/Orvalis-1.3.lock") + ": "),
             qPrintable(nowhere->failure()));
}

void TstStartup::display_unnamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<bool>("unnamed");
    const QStringList plain{"orvalis"};
    // Unnamed only when no platform is chosen, no X11 or Wayland display is set, and no -platform
    // or --platform option is given.
    QTest::newRow("nothing named") << plain << QByteArray() << QByteArray() << QByteArray() << true;
    QTest::newRow("X11 display") << plain << QByteArray() << QByteArray(":0") << QByteArray() << false;
    QTest::newRow("Wayland display") << plain << QByteArray() << QByteArray() << QByteArray("wayland-0") << false;
    QTest::newRow("platform chosen") << plain << QByteArray("offscreen") << QByteArray() << QByteArray() << false;
    QTest::newRow("-platform option") << QStringList{"orvalis", "-platform", "offscreen"} << QByteArray()
                                      << QByteArray() << QByteArray() << false;
    QTest::newRow("--platform option") << QStringList{"orvalis", "--platform", "vnc"} << QByteArray() << QByteArray()
                                       << QByteArray() << false;
}

void TstStartup::display_unnamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, wayland);
    QFETCH(bool, unnamed);
    // Windows and macOS need no display name at all.
    const bool named_displays = QOperatingSystemVersion::currentType() != QOperatingSystemVersion::Windows
        && QOperatingSystemVersion::currentType() != QOperatingSystemVersion::MacOS;
    // On Windows and macOS the display is never unnamed.
    QCOMPARE(orvalis::display_unnamed(arguments, platform, x11, wayland), unnamed && named_displays);
}

void TstStartup::program_without_a_display_data()
{
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QString>("problem");
    QTest::newRow("none named") << QByteArray() << "orvalis: no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set).";
    QTest::newRow("one that does not answer") << QByteArray(":9999") << "orvalis: cannot open the display (DISPLAY=:9999).";
}

void TstStartup::program_without_a_display()
{
    QFETCH(QByteArray, display);
    QFETCH(QString, problem);
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows)
        QSKIP("Windows has no display to name");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three are removed, so the child falls back to the default platform and the display it
    // finds.
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(variable);
    if (!display.isEmpty())
        environment.insert("DISPLAY", QString::fromLatin1(display));
    environment.insert("XDG_RUNTIME_DIR", runtime_dir.path());
    environment.insert(APP_DIR_VARIABLE, app_dir.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    // Runs the unchanged program. With no display it must end with its own status and message
    // before any window is built.
    program.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ROLE_PROGRAM)});
    QVERIFY(program.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    // A status of its own and a message, not Qt's abort.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), NO_DISPLAY_STATUS);
    const QStringList lines = errors.split('\n');
    // The program's own message first, whatever Qt said on its way to giving up.
    QCOMPARE(lines.first(), problem);
    QVERIFY2(errors.contains("xvfb-run orvalis"), qPrintable(errors));
    QVERIFY(program.readAllStandardOutput().isEmpty()); // nothing of the window was built
}

void TstStartup::runtime_dir_when_none_is_named_data()
{
    QTest::addColumn<bool>("named");
    // 0 means no folder is made beforehand. Otherwise the folder is created with these permissions
    // before provide_runtime_dir runs.
    QTest::addColumn<int>("existing"); // permissions of a folder already there; 0: none
    QTest::addColumn<bool>("provided");
    QTest::newRow("named by the session") << true << 0 << true;
    QTest::newRow("made") << false << 0 << true;
    QTest::newRow("the user's own, already there") << false << 0700 << true;
    QTest::newRow("open to others") << false << 0755 << false;
}

void TstStartup::runtime_dir_when_none_is_named()
{
    QFETCH(bool, named);
    QFETCH(int, existing);
    QFETCH(bool, provided);
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows
        || QOperatingSystemVersion::currentType() == QOperatingSystemVersion::MacOS)
        QSKIP("no runtime folder to name");
    const QByteArray session = qgetenv("XDG_RUNTIME_DIR");
    // Restores the session's runtime setting even if a check fails.
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", session); });
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    if (!named)
        qunsetenv("XDG_RUNTIME_DIR");
    // The fallback folder lies directly in the given folder.
    const QString folder = fallback_runtime_dir(temp.path());
    QCOMPARE(QFileInfo(folder).dir().path(), temp.path());
    if (existing != 0) {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(QFile::setPermissions(folder, existing == 0700 ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                               : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                     | QFile::ReadGroup | QFile::ExeGroup
                                                                     | QFile::ReadOther | QFile::ExeOther));
    }
    QCOMPARE(provide_runtime_dir(temp.path()), provided);
    // When the session names a folder, nothing is made and the setting is left alone. A made
    // folder, or the user's own 0700 one, is set and must be private. A 0755 folder is refused,
    // and the setting stays unset.
    if (named) {
        QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), session);
        QVERIFY(QDir(temp.path()).isEmpty());
    } else if (provided) {
        QCOMPARE(qEnvironmentVariable("XDG_RUNTIME_DIR"), folder);
        QVERIFY(private_to_owner(QFileInfo(folder)));
    } else {
        QVERIFY(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
    }
}

// Started with no runtime folder named, as from a bare console, the program says nothing about it.
void TstStartup::program_without_a_runtime_dir()
{
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows
        || QOperatingSystemVersion::currentType() == QOperatingSystemVersion::MacOS)
        QSKIP("no runtime folder to name");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString release = temp.filePath("release");
    QFile file(release);
    // Made beforehand, so the lingering copy's pool task ends at once.
    QVERIFY(file.open(QIODevice::WriteOnly)); // nothing keeps it once its window is closed
    file.close();
    QProcess copy;
    start_copy(copy, ROLE_LINGERING, [&](QProcessEnvironment& env) {
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", temp.path());
        env.insert(RELEASE_FILE_VARIABLE, release);
    });
    QVERIFY(copy.waitForFinished(60000));
    const QByteArray errors = copy.readAllStandardError();
    const QByteArrayList said = lines_of(copy.readAllStandardOutput());
    QVERIFY2(!said.isEmpty(), errors.constData());
    QCOMPARE(said.last(), QByteArray("application gone 0"));
    // No line of stderr may name the variable, and exactly one runtime-* folder, private to its
    // owner, is made under TMPDIR.
    QVERIFY2(!errors.contains("XDG_RUNTIME_DIR"), errors.constData());
    const QFileInfoList made = QDir(temp.path()).entryInfoList({"runtime-*"}, QDir::Dirs);
    QCOMPARE(made.size(), 1);
    QVERIFY(private_to_owner(made.first()));
}

int main(int argc, char** argv)
{
    // Roles are dispatched before any application exists, since each role makes its own. Any other
    // first argument falls through to the tests.
    if (argc >= 2) {
        const QByteArray role = argv[1];
        if (role == ROLE_FIRST)
            return act_as_first_copy(argc, argv);
        if (role == ROLE_SECOND)
            return act_as_second_copy(argc, argv);
        if (role == ROLE_HOLD_GUARD)
            return hold_guard(argc, argv);
        if (role == ROLE_LINGERING)
            return act_as_lingering_copy(argc, argv);
        if (role == ROLE_CLOSING_DURING_ATTEMPT)
            return act_as_closing_during_attempt(argc, argv);
        if (role == ROLE_PROGRAM)
            return run_application(argc, argv);
    }
    QApplication app(argc, argv);
    TstStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
