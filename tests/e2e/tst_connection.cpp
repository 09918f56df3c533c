// The real window finds the virtual instrument by itself, on USB and on a serial port, and
// lets it go again; counters decide when the operator is told.
#include "comm/io_error.h"
#include "comm/transport.h"
#include "stderr_capture.h"
#include "ui/first_page.h"
#include "app/live_reader.h"
#include "ui/main_window.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTimer>
#include <QTest>

#include <atomic>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int CONNECT_MS = 5000;

QString text_of(MainWindow& w, const char* name)
{
    auto* edit = w.findChild<QLineEdit*>(name);
    return edit ? edit->text() : QStringLiteral("<missing %1>").arg(name);
}

QString current_page(MainWindow& w)
{
    auto* stack = w.page->findChild<QStackedWidget*>("stackedWidget");
    if (!stack || !stack->isVisibleTo(w.page))
        return QString();
    return stack->currentWidget()->objectName();
}

bool led_lit(MainWindow& w)
{
    auto* label = w.findChild<QLabel*>("LinkStatusLabel");
    const QImage shown = label->pixmap().toImage();
    return shown == QPixmap(resource_path("image/led_on.png")).toImage();
}

QStringList tables_of(const QString& path)
{
    const QString name = QStringLiteral("inspect-%1").arg(quintptr(&path));
    QStringList tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", db);
            while (q.next())
                tables << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return tables;
}

int identity_requests(const VirtualInstrument& instrument)
{
    int n = 0;
    for (const SimRequest& r : instrument.requests())
        n += (r.function == FN_DYNAMIC_READ && r.target == 5) ? 1 : 0;
    return n;
}

// Serial ports listed, counted: each attempt lists them once.
class CountingSerial : public SerialBackend {
public:
    QStringList ports() override
    {
        ++listings;
        return {};
    }
    std::unique_ptr<SerialPort> open(const QString&) override { throw IoError("no such port"); }
    std::atomic_int listings{0};
};

// hidapi that failed to start: every enumeration and opening fails.
class FailedHidLibrary : public HidBackend {
public:
    QList<QByteArray> enumerate(std::uint16_t, std::uint16_t) override
    {
        throw IoError("HID library failed to initialise");
    }
    std::unique_ptr<HidDevice> open(const QByteArray&) override { throw IoError("HID library failed to initialise"); }
};

} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void nothingAttached();
    void coatingOnUsb();
    void hardnessOnSerialAsksIdentityTwice();
    void unsupportedOnUsbIsHeldUntilUnplugged();
    void refusalsAreToldOnTheThirdAttemptOnly_data();
    void refusalsAreToldOnTheThirdAttemptOnly();
    void unplugWhileConnected_data();
    void unplugWhileConnected();
    void liveReaderFailureClosesTheLink();
    void closingDuringAnAttemptClosesItsLink();
    void staleRefusalLeavesTheNextConnectionAlone();
    void failedHidLibraryLeavesTheSerialPorts();
    void pageMadeAfterShowing_data();
    void pageMadeAfterShowing();
};

void TestConnection::nothingAttached()
{
    WindowFixture f(Attach::Nothing);
    auto counting = std::make_shared<CountingSerial>();
    set_window_environment({std::make_shared<FakeHidBackend>(f.instrument), counting, CentralSettings{}});
    f.instrument->unplug();
    StderrCapture log;
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(counting->listings >= 3, 6000); // attempts go on
    QVERIFY(!w.is_connected());
    QVERIFY(!led_lit(w));
    QVERIFY(f.answerer.seen().isEmpty());
    QCOMPARE(log.text(), QByteArray()); // "instrument not found" is not logged
}

void TestConnection::coatingOnUsb()
{
    WindowFixture f(Attach::Usb);
    f.use_coating(20261216, 130);
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    QCOMPARE(w.session().link_type(), LinkKind::Usb);
    QVERIFY(led_lit(w));
    QCOMPARE(text_of(w, "lineEdit_serialNo"), QStringLiteral("20261216"));
    QCOMPARE(text_of(w, "lineEdit_firmwareVersion"), QStringLiteral("1.30"));
    QCOMPARE(current_page(w), QStringLiteral("page_group"));
    QVERIFY(w.session().reader()->isRunning());
    const QString db = f.app_dir.file("DB/20261216.db");
    QVERIFY(QFile::exists(db));
    QVERIFY(tables_of(db).contains("Groups"));
    QVERIFY(f.answerer.seen().isEmpty());
}

void TestConnection::hardnessOnSerialAsksIdentityTwice()
{
    WindowFixture f(Attach::Serial);
    f.serial->set_absent("ttyS0"); // listed, cannot be opened: passed over
    f.use_hardness(424242, 105);
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    QCOMPARE(w.session().link_type(), LinkKind::Serial);
    QCOMPARE(identity_requests(*f.instrument), 2);
    QCOMPARE(text_of(w, "lineEdit_firmwareVersion"), QStringLiteral("1.05"));
    QCOMPARE(current_page(w), QStringLiteral("page_sample"));
    QVERIFY(tables_of(f.app_dir.file("DB/424242.db")).contains("Samples"));
    // The hardness workflow needs no unit numbers.
    for (const SimRequest& r : f.instrument->requests())
        QVERIFY(!(r.function == FN_DYNAMIC_READ && r.target == 97));
}

void TestConnection::unsupportedOnUsbIsHeldUntilUnplugged()
{
    WindowFixture f(Attach::Usb);
    SimIdentity identity = f.instrument->identity();
    identity.meter_number = UNKNOWN_METER;
    identity.software_category = 4;
    f.instrument->set_identity(identity);
    MainWindow& w = f.open_window();
    QVERIFY(f.answerer.wait_for(1, CONNECT_MS));
    QCOMPARE(f.answerer.seen().first().title, QStringLiteral("提示"));
    QCOMPARE(f.answerer.seen().first().text, QStringLiteral("仪器与当前软件不匹配！"));
    QTRY_VERIFY(!w.session().busy());
    QVERIFY(!w.is_connected());
    QVERIFY(w._unsupported_present());
    // The page says what is plugged in, not that nothing is.
    const auto guidance = [&w] { return w.page->findChild<QLabel*>("label_noInstrument"); };
    QVERIFY(guidance()->isVisibleTo(&w));
    QVERIFY(guidance()->text().contains(QStringLiteral("仪器已连接，但不受支持")));
    QVERIFY(guidance()->text().contains(QString::number(UNKNOWN_METER)));
    QVERIFY(!guidance()->text().contains(QStringLiteral("未连接仪器")));

    // Held: no attempt at all while it stays plugged in.
    f.instrument->clear_requests();
    QTest::qWait(3000);
    QCOMPARE(f.instrument->requests().size(), 0);
    QCOMPARE(f.answerer.seen().size(), 1);

    // Unplugged and plugged in again: the message comes again.
    f.instrument->unplug();
    w._usb_hotplug(HotplugEvent::Removal);
    QVERIFY(!w._unsupported_present());
    QVERIFY(guidance()->text().contains(QStringLiteral("未连接仪器")));
    f.instrument->plug();
    w._usb_hotplug(HotplugEvent::Arrival);
    QVERIFY(f.answerer.wait_for(2, CONNECT_MS));
    QCOMPARE(f.answerer.seen().at(1).text, QStringLiteral("仪器与当前软件不匹配！"));
}

void TestConnection::refusalsAreToldOnTheThirdAttemptOnly_data()
{
    QTest::addColumn<bool>("identifies");
    QTest::addColumn<QString>("text");
    QTest::newRow("firmware too old") << true << QStringLiteral("仪器版本过低!");
    QTest::newRow("never identifies") << false << QStringLiteral("读取关键信息失败!");
}

void TestConnection::refusalsAreToldOnTheThirdAttemptOnly()
{
    QFETCH(bool, identifies);
    QFETCH(QString, text);
    WindowFixture f(Attach::Usb);
    if (identifies)
        f.use_coating(5150, 99); // below the model's minimum of 100
    else // every request answered by a short frame: both identifications fail at once
        f.instrument->add_fault(RequestMatch::any(), ReplyFault::short_frame());
    MainWindow& w = f.open_window();
    // Each look is taken here rather than waited for: one attempt at a time.
    w.session().poll_timer()->stop();
    const auto attempts_until = [&](int failures) {
        while (w._init_failures() < failures) {
            const int before = w._init_failures();
            w._poll_connection();
            if (!QTest::qWaitFor([&] { return w._init_failures() > before && !w.session().busy(); }, CONNECT_MS))
                return false;
        }
        return w._init_failures() == failures;
    };
    QVERIFY(attempts_until(2));
    QVERIFY(f.answerer.texts().isEmpty());
    QVERIFY(attempts_until(3));
    QCOMPARE(f.answerer.texts(), QStringList{text});
    QVERIFY(w._failure_notified());
    // Later attempts stay silent.
    QVERIFY(attempts_until(5));
    QCOMPARE(f.answerer.texts(), QStringList{text});
    QVERIFY(!w.is_connected());
    QVERIFY(!led_lit(w));
}

void TestConnection::unplugWhileConnected_data()
{
    QTest::addColumn<bool>("notified");
    QTest::newRow("hot-plug event") << true;
    QTest::newRow("poll") << false;
}

void TestConnection::unplugWhileConnected()
{
    QFETCH(bool, notified);
    WindowFixture f(Attach::Usb);
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    f.instrument->unplug();
    if (notified) {
        w._usb_hotplug(HotplugEvent::Removal);
        QVERIFY(!w.is_connected()); // at once
    } else {
        w._poll_connection();
        QTRY_VERIFY_WITH_TIMEOUT(!w.session().transport(), 2 * 1200);
    }
    QVERIFY(!w.session().reader());
    QVERIFY(!led_lit(w));
    QCOMPARE(current_page(w), QString());
    QCOMPARE(text_of(w, "lineEdit_serialNo"), QString());
    QVERIFY(!w.page->database());
    QTRY_COMPARE(f.instrument->open_handles(), 0);
}

void TestConnection::liveReaderFailureClosesTheLink()
{
    WindowFixture f(Attach::Serial, {"ttyUSB0"});
    f.serial->set_listed_while_unplugged(true);
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    // A serial link is never closed by the poll: only the reader's failed read closes it.
    f.instrument->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!w.session().transport(), 2000);
    QVERIFY(!led_lit(w));
    QVERIFY(!w.page->database());
    // Back in: the next poll finds it again.
    f.instrument->plug();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected(), CONNECT_MS);
}

void TestConnection::closingDuringAnAttemptClosesItsLink()
{
    WindowFixture f(Attach::Usb);
    f.instrument->add_fault(RequestMatch::selector(5), ReplyFault::delay(600));
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.session().busy() && f.instrument->open_handles() == 1, CONNECT_MS);
    w.close();
    QVERIFY(w._closing());
    // The attempt goes on; its result only closes its own link.
    QTRY_VERIFY_WITH_TIMEOUT(!w.session().busy(), CONNECT_MS);
    QCOMPARE(f.instrument->open_handles(), 0);
    QVERIFY(!w.session().transport());
    QVERIFY(f.answerer.seen().isEmpty());
}

// The page refuses a connection with a box; while the box is open the instrument is unplugged,
// brought up to date and plugged in again, and a healthy connection is made inside the box's
// event loop. Dismissing the stale box must leave that connection alone.
void TestConnection::staleRefusalLeavesTheNextConnectionAlone()
{
    WindowFixture f(Attach::Usb);
    f.use_coating(5150, 99); // below the minimum: refused, told on the third attempt
    MainWindow* window = nullptr;
    int step = 0;
    QDeadlineTimer give_up(30000);
    f.answerer.set_box_handler([&](QMessageBox* box) {
        if (box->text() != QStringLiteral("仪器版本过低!") || give_up.hasExpired())
            return true;
        if (step == 0) {
            step = 1;
            f.use_coating(5150, 130);
            f.instrument->unplug();
            window->_usb_hotplug(HotplugEvent::Removal);
            f.instrument->plug();
            window->_usb_hotplug(HotplugEvent::Arrival);
            return false;
        }
        // Dismissed once the new connection is up.
        return window->is_connected() && window->session().reader() && !window->session().busy();
    });
    window = &f.open_window();
    MainWindow& w = *window;
    QTRY_VERIFY_WITH_TIMEOUT(step == 1 && f.answerer.seen().size() == 1 && !QApplication::activeModalWidget(),
                             4 * 1200 + 2 * CONNECT_MS);
    QVERIFY(!give_up.hasExpired());
    QVERIFY(w.is_connected());
    QVERIFY(w.session().reader() && w.session().reader()->isRunning());
    QVERIFY(led_lit(w));
    QCOMPARE(current_page(w), QStringLiteral("page_group"));
    QVERIFY(w.page->database());
    QCOMPARE(w._init_failures(), 0);
    // And it stays: the poll sees a connected link.
    QTest::qWait(1500);
    QVERIFY(w.is_connected());
    QCOMPARE(f.instrument->open_handles(), 1);
}

// A HID library that fails to start does not end the program: the window runs on with the
// serial ports, and the poll counts USB as absent.
void TestConnection::failedHidLibraryLeavesTheSerialPorts()
{
    WindowFixture f(Attach::Serial, {"ttyUSB0"});
    set_window_environment({std::make_shared<FailedHidLibrary>(), f.serial, CentralSettings{}});
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    QCOMPARE(w.session().link_type(), LinkKind::Serial);
    QVERIFY(!w._usb_present());
    QVERIFY(f.answerer.seen().isEmpty());
    // Polls go on without closing the serial link.
    QTest::qWait(1500);
    QVERIFY(w.is_connected());
}

void TestConnection::pageMadeAfterShowing_data()
{
    QTest::addColumn<QString>("before"); // what happens before the event loop's first turn
    QTest::newRow("nothing") << "";
    QTest::newRow("English chosen") << "btnLanguageEn";
    QTest::newRow("closed") << "close";
    QTest::newRow("destroyed") << "destroy";
}

// The program's own start: the window is shown before its page exists, and only then looks
// for the instrument. Whatever the operator does meanwhile is kept, and a window closed or
// gone before the page came never touches the instrument.
void TestConnection::pageMadeAfterShowing()
{
    QFETCH(QString, before);
    WindowFixture f(Attach::Usb);
    f.use_coating(20261216, 130);
    f.window = std::make_unique<MainWindow>(MainWindow::PageBuild::AfterShow);
    MainWindow& w = *f.window;
    w.show();
    if (before == "close") {
        w.close();
    } else if (before == "destroy") {
        f.window.reset();
    } else if (!before.isEmpty()) {
        auto* button = w.findChild<QPushButton*>(before);
        QVERIFY(button);
        button->click();
    }

    if (before == "close" || before == "destroy") {
        QTest::qWait(1500); // longer than the poll's interval
        QCOMPARE(identity_requests(*f.instrument), 0);
        if (f.window)
            QVERIFY(!w.is_connected());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    QCOMPARE(w.findChild<QStackedWidget*>("stackedWidget")->currentWidget(), w.page);
    QCOMPARE(text_of(w, "lineEdit_serialNo"), QStringLiteral("20261216"));
    const bool chinese = before.isEmpty();
    QCOMPARE(w.page->chinese(), chinese);
    QCOMPARE(w.findChild<QLabel*>("label_serialNo")->text(), QString(chinese ? "SN号：" : "SN:"));
    QVERIFY(f.answerer.seen().isEmpty());
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
