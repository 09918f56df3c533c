// The page's fill after a connection meets the link's lifecycle: the instrument can go while
// the progress dialog of the named-set fill runs its nested event loop.
#include "comm/hid_hotplug.h"
#include "core/record_database.h"
#include "ui/first_page.h"
#include "app/live_reader.h"
#include "ui/main_window.h"
#include "window_fixture.h"

#include <QLabel>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int CONNECT_MS = 5000;
constexpr quint32 SERIAL = 20261216;
// Enough that the group table's fill runs the progress dialog's events several times on any
// machine (a painted row is cheap), so the answerer's hook comes round in the middle of it.
constexpr int STORED_GROUPS = 20000;

QStringList store_groups(int count)
{
    QList<NamedSetRow> rows;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("group %1").arg(i);
        rows << NamedSetRow{QStringLiteral("Group%1").arg(i + 1), names.last(), QStringLiteral("0")};
    }
    RecordDatabase db(QString::number(SERIAL), Workflow::Coating);
    db.insert_groups(rows);
    return names;
}

} // namespace

class TestPageFill : public QObject {
    Q_OBJECT
private slots:
    void unplugDuringTheFill_data();
    void unplugDuringTheFill();
    void closingDuringTheFill();
};

void TestPageFill::unplugDuringTheFill_data()
{
    QTest::addColumn<bool>("notified");
    QTest::newRow("hot-plug event") << true;
    QTest::newRow("poll") << false;
}

void TestPageFill::unplugDuringTheFill()
{
    QFETCH(bool, notified);
    WindowFixture f(Attach::Usb);
    f.use_coating(SERIAL, 130);
    const QStringList names = store_groups(STORED_GROUPS);

    MainWindow* window = nullptr;
    bool unplugged = false;
    f.answerer.set_seen_hook([&](QWidget* modal) {
        if (!qobject_cast<QProgressDialog*>(modal) || unplugged)
            return;
        unplugged = true;
        f.instrument->unplug();
        if (notified)
            window->_usb_hotplug(HotplugEvent::Removal);
    });
    MainWindow& w = f.open_window();
    window = &w;
    auto* groups = w.page->findChild<QTableWidget*>("tableWidget_group");

    QTRY_VERIFY_WITH_TIMEOUT(unplugged, CONNECT_MS);
    // The link closes (at once, or by the poll that runs inside the dialog's loop), the fill
    // stops, and no reader starts on the closed link.
    QTRY_VERIFY_WITH_TIMEOUT(!w.session().transport() && !w.session().busy(), 3 * 1200);
    QTest::qWait(200);
    QVERIFY(!w.session().reader());
    QVERIFY(!w.is_connected());
    // An instrument that went away is no failed initialisation: nothing counts towards a message.
    QCOMPARE(w._init_failures(), 0);
    QVERIFY(!w.page->database());
    QCOMPARE(groups->rowCount(), 0);
    QVERIFY(w.page->group_names().isEmpty());
    QCOMPARE(w.page->findChild<QLabel*>("label_currentName1")->text(), QString());
    QTRY_COMPARE(f.instrument->open_handles(), 0);

    // Plugged in again: the page fills completely and the reader runs.
    f.instrument->plug();
    w._usb_hotplug(HotplugEvent::Arrival);
    QTRY_VERIFY_WITH_TIMEOUT(w.is_connected() && w.session().reader(), CONNECT_MS);
    QVERIFY(w.session().reader()->isRunning());
    QCOMPARE(w.page->group_names(), names);
    QCOMPARE(groups->rowCount(), STORED_GROUPS);
    QCOMPARE(w.page->findChild<QLabel*>("label_currentName1")->text(), names.last());
}

void TestPageFill::closingDuringTheFill()
{
    WindowFixture f(Attach::Usb);
    f.use_coating(SERIAL, 130);
    store_groups(STORED_GROUPS);
    MainWindow* window = nullptr;
    bool closed = false;
    f.answerer.set_seen_hook([&](QWidget* modal) {
        if (qobject_cast<QProgressDialog*>(modal) && !closed) {
            closed = true;
            window->close();
        }
    });
    MainWindow& w = f.open_window();
    window = &w;
    QTRY_VERIFY_WITH_TIMEOUT(closed, CONNECT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!w.session().busy(), CONNECT_MS);
    QTest::qWait(200);
    QVERIFY(w._closing());
    QVERIFY(!w.session().reader());
    QVERIFY(!w.session().transport());
    QTRY_COMPARE(f.instrument->open_handles(), 0);
}

QTEST_MAIN(TestPageFill)
#include "tst_page_fill.moc"
