/*
 * Checks the HID hot-plug helpers: the token built from a vendor and product ID, the reading of a
 * platform device-change message and of a udev action with its HID_ID against that token, and the
 * filter that turns scheduled events into callback calls. The parser tests are table-driven, with
 * each row naming the expected event as a word. The last test checks that delivery waits for the
 * event loop and that close() stops only events scheduled after it.
 */
#include "comm/hid_hotplug.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvalis;

namespace {

// The tables name events as words; "" for none.
QString event_name(std::optional<HotplugEvent> event)
{
    if (!event)
        return QString();
    // Any event other than Arrival is named "removal", so the tables can tell only these two kinds
    // apart.
    return *event == HotplugEvent::Arrival ? QStringLiteral("arrival") : QStringLiteral("removal");
}

} // namespace

class TestHidHotplug : public QObject {
    Q_OBJECT
private slots:
    void token();
    void deviceChange_data();
    void deviceChange();
    void udevEvent_data();
    void udevEvent();
    void callbackRunsFromEventLoopAndStopsAfterClose();
};

void TestHidHotplug::token()
{
    // Each ID is written as four lower-case hex digits: 0xABCD becomes "abcd", and 0x000F keeps
    // its zeros as "000f".
    QCOMPARE(device_token(0x2047, 0x0301), QStringLiteral("vid_2047&pid_0301"));
    QCOMPARE(device_token(0xABCD, 0x000F), QStringLiteral("vid_abcd&pid_000f"));
}

void TestHidHotplug::deviceChange_data()
{
    QTest::addColumn<quint64>("message");
    QTest::addColumn<quint64>("wparam");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("event");
    // Only the instrument path carries the token passed to the parser below, so the mouse row must
    // yield no event.
    const QString instrument = R"(\\?\hid#vid_2047&pid_0301#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    const QString mouse = R"(\\?\hid#vid_046d&pid_c077#7&2f1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    QTest::newRow("arrival") << quint64(0x0219) << quint64(0x8000) << instrument << "arrival";
    QTest::newRow("removal") << quint64(0x0219) << quint64(0x8004) << instrument << "removal";
    // The upper-cased copy still matches, so the token must be compared without regard to case.
    QTest::newRow("capitals") << quint64(0x0219) << quint64(0x8000) << instrument.toUpper() << "arrival";
    QTest::newRow("mouse") << quint64(0x0219) << quint64(0x8000) << mouse << "";
    QTest::newRow("query remove") << quint64(0x0219) << quint64(0x8001) << instrument << "";
    QTest::newRow("node change") << quint64(0x0219) << quint64(0x0007) << instrument << "";
    QTest::newRow("other message") << quint64(0x0010) << quint64(0x8000) << instrument << "";
    // An empty path stands for a record that could not be read, and it yields nothing even with
    // the arrival code.
    QTest::newRow("unreadable record") << quint64(0x0219) << quint64(0x8000) << QString() << "";
}

void TestHidHotplug::deviceChange()
{
    QFETCH(quint64, message);
    QFETCH(quint64, wparam);
    QFETCH(QString, path);
    QFETCH(QString, event);
    QCOMPARE(event_name(device_change_event(message, wparam, path, device_token(0x2047, 0x0301))), event);
}

void TestHidHotplug::udevEvent_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("hid_id");
    QTest::addColumn<QString>("event");
    QTest::newRow("bound") << QByteArray("bind") << QByteArray("0003:00002047:00000301") << "arrival";
    QTest::newRow("removed") << QByteArray("remove") << QByteArray("0003:00002047:00000301") << "removal";
    QTest::newRow("added, no driver yet") << QByteArray("add") << QByteArray("0003:00002047:00000301") << "";
    QTest::newRow("keyboard") << QByteArray("bind") << QByteArray("0003:0000046D:0000C31C") << "";
    // The same two IDs in the wrong fields must not match, so vendor and product are compared by
    // position.
    QTest::newRow("same IDs swapped") << QByteArray("bind") << QByteArray("0003:00000301:00002047") << "";
    QTest::newRow("malformed") << QByteArray("bind") << QByteArray("2047:0301") << "";
}

void TestHidHotplug::udevEvent()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, hid_id);
    QFETCH(QString, event);
    QCOMPARE(event_name(udev_hid_event(action, hid_id, device_token(0x2047, 0x0301))), event);
}

void TestHidHotplug::callbackRunsFromEventLoopAndStopsAfterClose()
{
    QStringList events;
    HidHotplugFilter filter([&](HotplugEvent e) { events << event_name(e); });
    filter.schedule(HotplugEvent::Arrival);
    // schedule() only queues the event; the callback runs once the event loop turns, which
    // QTRY_COMPARE spins while it waits.
    QVERIFY(events.isEmpty()); // not inside the notification being handled
    QTRY_COMPARE(events, QStringList{"arrival"});

    filter.schedule(HotplugEvent::Removal); // already scheduled: still delivered
    filter.close();
    // Scheduled after close(), this arrival must never reach the callback.
    filter.schedule(HotplugEvent::Arrival);
    QTRY_COMPARE(events, (QStringList{"arrival", "removal"}));
    // The extra wait gives a stray late delivery time to show up before the count is checked.
    QTest::qWait(20);
    QCOMPARE(events.size(), 2);
}

QTEST_GUILESS_MAIN(TestHidHotplug)
#include "tst_hid_hotplug.moc"
