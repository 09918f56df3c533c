// The real window finds the virtual instrument by itself, on USB and on a serial port, and
// lets it go again; counters decide when the operator is told.
#include "comm/io_error.h"
#include "comm/transport.h"
#include "stderr_capture.h"
#include "ui/first_page.h"
#include "ui/live_reader.h"
#include "ui/main_window.h"
#include "window_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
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
};

void TestConnection::nothingAttached()
{
    WindowFixture f(Attach::Nothing);
    auto counting = std::make_shared<CountingSerial>();
    set_window_environment({std::make_shared<FakeHidBackend>(f.instrument), counting});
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
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.reader, CONNECT_MS);
    QCOMPARE(w.link_type, LinkKind::Usb);
    QVERIFY(led_lit(w));
    QCOMPARE(text_of(w, "lineEdit_serialNo"), QStringLiteral("20261216"));
    QCOMPARE(text_of(w, "lineEdit_firmwareVersion"), QStringLiteral("1.30"));
    QCOMPARE(current_page(w), QStringLiteral("page_group"));
    QVERIFY(w.reader->isRunning());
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
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.reader, CONNECT_MS);
    QCOMPARE(w.link_type, LinkKind::Serial);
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
    QTRY_VERIFY(!w.busy);
    QVERIFY(!w.is_connected());
    QVERIFY(w._unsupported_present);

    // Held: no attempt at all while it stays plugged in.
    f.instrument->clear_requests();
    QTest::qWait(3000);
    QCOMPARE(f.instrument->requests().size(), 0);
    QCOMPARE(f.answerer.seen().size(), 1);

    // Unplugged and plugged in again: the message comes again.
    f.instrument->unplug();
    w._usb_hotplug(HotplugEvent::Removal);
    QVERIFY(!w._unsupported_present);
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
    QTRY_VERIFY_WITH_TIMEOUT(w._init_failures >= 3, 4 * 1200 + CONNECT_MS);
    QCOMPARE(f.answerer.texts(), QStringList{text});
    QVERIFY(w._failure_notified);
    // Later attempts stay silent.
    QTRY_VERIFY_WITH_TIMEOUT(w._init_failures >= 5, 3 * 1200 + CONNECT_MS);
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
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.reader, CONNECT_MS);
    f.instrument->unplug();
    if (notified) {
        w._usb_hotplug(HotplugEvent::Removal);
        QVERIFY(!w.is_connected()); // at once
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!w.transport, 2 * 1200);
    }
    QVERIFY(!w.reader);
    QVERIFY(!led_lit(w));
    QCOMPARE(current_page(w), QString());
    QCOMPARE(text_of(w, "lineEdit_serialNo"), QString());
    QVERIFY(!w.page->database);
    QTRY_COMPARE(f.instrument->open_handles(), 0);
}

void TestConnection::liveReaderFailureClosesTheLink()
{
    WindowFixture f(Attach::Serial, {"ttyUSB0"});
    f.serial->set_listed_while_unplugged(true);
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.reader, CONNECT_MS);
    // A serial link is never closed by the poll: only the reader's failed read closes it.
    f.instrument->unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!w.transport, 2000);
    QVERIFY(!led_lit(w));
    QVERIFY(!w.page->database);
    // Back in: the next poll finds it again.
    f.instrument->plug();
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected(), CONNECT_MS);
}

void TestConnection::closingDuringAnAttemptClosesItsLink()
{
    WindowFixture f(Attach::Usb);
    f.instrument->add_fault(RequestMatch::selector(5), ReplyFault::delay(600));
    MainWindow& w = f.open_window();
    QTRY_VERIFY_WITH_TIMEOUT(w.busy && f.instrument->open_handles() == 1, CONNECT_MS);
    w.close();
    QVERIFY(w._closing);
    // The attempt goes on; its result only closes its own link.
    QTRY_VERIFY_WITH_TIMEOUT(!w.busy, CONNECT_MS);
    QCOMPARE(f.instrument->open_handles(), 0);
    QVERIFY(!w.transport);
    QVERIFY(f.answerer.seen().isEmpty());
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
