// Faults on the link, end to end on both links with the virtual instrument: the cable pulled
// while the instrument is identified, in the middle of a burst of live values and in every
// step of a record import, and noise and bad checksums among live values. For each: what the
// operator is told, that the window carries on once the fault is gone, and that every value
// that arrived whole is stored once and nothing half.
#include "data_table.h"
#include "instrument_page.h"

#include "core/meter_device.h"
#include "core/record_import.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QFile>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

const QString VERIFY_FAILED = QStringLiteral("测量值校验不通过！");
const QString OVERWRITE_GROUPS = QStringLiteral("已存在相同的组，是否覆盖?");

QByteArray bad_crc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x5A);
    return frame;
}

// A byte of the value is lost on the way: cut at its full length, the frame takes the next
// frame's first byte with it.
QByteArray byte_lost(QByteArray frame)
{
    return frame.remove(9, 1);
}

// A stray byte lands inside the value: the frame keeps its length, so its last byte is cut
// off and its checksum fails; that byte then stands in front of the next frame.
QByteArray stray_byte_inside(QByteArray frame)
{
    frame.insert(9, '\x3C');
    return frame;
}

} // namespace

Q_DECLARE_METATYPE(orvalis::test::Attach)
Q_DECLARE_METATYPE(orvalis::RequestMatch)

namespace {

void add_links_and_workflows()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<int>("workflow");
    for (const Attach attach : {Attach::Usb, Attach::Serial})
        for (const int workflow : {1, 2})
            QTest::addRow("%s %s", link_name(attach), workflow == 1 ? "coating" : "hardness") << attach << workflow;
}

} // namespace

class TestFaultLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }
    void unplugDuringIdentification_data();
    void unplugDuringIdentification();
    void unplugDuringALiveBurst_data();
    void unplugDuringALiveBurst();
    void unplugDuringAnImportPhase_data();
    void unplugDuringAnImportPhase();
    void noiseAndBadChecksumsAmongLiveValues_data();
    void noiseAndBadChecksumsAmongLiveValues();
};

void TestFaultLink::unplugDuringIdentification_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<RequestMatch>("request");
    for (const Attach attach : {Attach::Usb, Attach::Serial}) {
        QTest::addRow("%s, identity", link_name(attach)) << attach << RequestMatch::selector(5);
        QTest::addRow("%s, unit numbers", link_name(attach)) << attach << RequestMatch::selector(97);
    }
}

// Nothing is shown (the attempt fails and the next poll tries again); the database of an
// instrument that was not identified is not touched; once it is back, values are stored.
void TestFaultLink::unplugDuringIdentification()
{
    QFETCH(Attach, attach);
    QFETCH(RequestMatch, request);
    InstrumentPage page(attach, Workflow::Coating, {{QStringLiteral("A"), {}}});
    const QByteArray file_before = [&] {
        QFile file(page.db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    page.f.instrument->add_fault(request, ReplyFault::unplug_after(5), 1);
    page.w = &page.f.open_window();
    QVERIFY(QTest::qWaitFor([&] { return !page.f.instrument->plugged(); }, CONNECT_MS));
    QVERIFY(QTest::qWaitFor([&] { return !page.w->session().busy() && !page.w->is_connected(); }, CONNECT_MS));
    QVERIFY(!page.w->page->database());
    QFile file(page.db());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), file_before);

    page.plug();
    QVERIFY(page.connected());
    const QStringList later = page.measure(0, QStringLiteral("A"));
    QCOMPARE(page.values(), QList<QStringList>{later});
    QCOMPARE(page.stored_count(QStringLiteral("A")), QStringLiteral("1"));
    QVERIFY(page.message_texts().isEmpty());
    QCOMPARE(page.f.instrument->open_handles(), 1);
}

void TestFaultLink::unplugDuringALiveBurst_data()
{
    add_links_and_workflows();
}

// Three whole frames and the first half of a fourth arrive, then the cable goes: the three
// are stored and counted, the half frame is gone with the link (nothing is told: the LED goes
// dark), and it never joins the bytes of the next connection.
void TestFaultLink::unplugDuringALiveBurst()
{
    QFETCH(Attach, attach);
    QFETCH(int, workflow);
    InstrumentPage page(attach, Workflow(workflow), {{QStringLiteral("A"), {}}});
    QVERIFY(page.open());
    QList<QStringList> expected;
    QByteArray burst;
    for (int i = 0; i < 3; ++i) {
        const LiveValue v = live_value(page.workflow, i, QStringLiteral("A"));
        burst += v.frame;
        expected << v.row;
    }
    const QByteArray cut = live_value(page.workflow, 3, QStringLiteral("A")).frame;
    burst += cut.first(cut.size() / 2);
    page.f.instrument->push_bytes(burst);
    QVERIFY(page.stored(3));
    page.unplug();
    QVERIFY(QTest::qWaitFor([&] { return !page.w->is_connected(); }, CONNECT_MS));
    QVERIFY(!page.w->page->database());

    page.plug();
    QVERIFY(page.connected());
    const QStringList later = page.measure(4, QStringLiteral("A"));
    QCOMPARE(page.values(), expected << later);
    QCOMPARE(page.stored_count(QStringLiteral("A")), QStringLiteral("4"));
    QCOMPARE(column_texts(named_table(*page.w, page.workflow), 2), QStringList{"4"});
    QCOMPARE(data_table(*page.w).rowCount(), 4);
    QVERIFY(page.message_texts().isEmpty());
}

void TestFaultLink::unplugDuringAnImportPhase_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::addColumn<RequestMatch>("request");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("named_stored");

    for (const Attach attach : {Attach::Usb, Attach::Serial}) {
        const char* link = link_name(attach);
        QTest::addRow("%s, phase one: counts", link)
            << attach << RequestMatch::selector(15) << QStringLiteral("读取组和记录数量失败!") << false;
        QTest::addRow("%s, phase one: named blocks", link)
            << attach << RequestMatch::address(MeterDevice::BLOCKS_ADDRESS) << QStringLiteral("读取组数据失败!")
            << false;
        QTest::addRow("%s, phase two: records", link)
            << attach << RequestMatch::address(MeterDevice::RECORDS_ADDRESS + 256)
            << QStringLiteral("读取记录数据失败!") << true;
        QTest::addRow("%s, phase two: unit numbers", link)
            << attach << RequestMatch::selector(97) << QStringLiteral("读取单位编号失败!") << true;
    }
}

// The step's failure is told; phase one leaves nothing, phase two leaves the named sets and
// no record. Once the instrument is back, reading again (overwriting the named sets phase one
// left) stores every record once.
void TestFaultLink::unplugDuringAnImportPhase()
{
    QFETCH(Attach, attach);
    QFETCH(RequestMatch, request);
    QFETCH(QString, text);
    QFETCH(bool, named_stored);

    InstrumentPage page(attach, Workflow::Coating, {{QStringLiteral("A"), seed_values(2, "1")}});
    page.hold({{"G1", 30}, {"G2", 30}}); // 360 bytes of records: two packets
    QVERIFY(page.open());
    const QList<QStringList> before = page.values();
    page.f.instrument->add_fault(request, ReplyFault::unplug_after(5), 1);
    page.press();
    QVERIFY(QTest::qWaitFor([&] { return page.message_texts().contains(text); }, IMPORT_MS));
    QVERIFY(page.settle());
    QVERIFY(QTest::qWaitFor([&] { return !page.w->is_connected(); }, CONNECT_MS));
    QCOMPARE(page.message_texts(), QStringList{text});
    QCOMPARE(page.values(), before);
    QCOMPARE(page.stored_names(), named_stored ? (QStringList{"A", "G1", "G2"}) : QStringList{"A"});

    page.plug();
    QVERIFY(page.connected());
    if (named_stored)
        page.f.answerer.queue(QMessageBox::Yes);
    page.press();
    QVERIFY(page.settle());
    QStringList told{text};
    if (named_stored)
        told << OVERWRITE_GROUPS;
    told << import_summary(Workflow::Coating, 2, 60).chinese;
    QCOMPARE(page.message_texts(), told);
    QCOMPARE(page.stored_names(), (QStringList{"A", "G1", "G2"}));
    const QList<QStringList> values = page.values();
    QCOMPARE(values.size(), 62);
    QCOMPARE(values.first(2), before);
    QCOMPARE(measured_of(values, "G1").size(), 30);
    QCOMPARE(measured_of(values, "G2").size(), 30);
    QCOMPARE(data_table(*page.w).rowCount(), 30);

    const QStringList later = page.measure(9, QStringLiteral("G2"));
    QCOMPARE(page.values().size(), 63);
    QCOMPARE(page.values().last(), later);
    QCOMPARE(page.stored_count(QStringLiteral("G2")), QStringLiteral("31"));
}

void TestFaultLink::noiseAndBadChecksumsAmongLiveValues_data()
{
    add_links_and_workflows();
}

// One burst: noise, a good value, one with a bad checksum, the head of a prefix, a good value,
// one hit by a stray byte, a good value, one that lost a byte, a good value. Each bad frame is
// told once, every good value is stored and counted in order, and the intake goes on.
void TestFaultLink::noiseAndBadChecksumsAmongLiveValues()
{
    QFETCH(Attach, attach);
    QFETCH(int, workflow);
    InstrumentPage page(attach, Workflow(workflow), {{QStringLiteral("A"), {}}});
    QVERIFY(page.open());
    QList<LiveValue> v;
    for (int i = 0; i < 7; ++i)
        v << live_value(page.workflow, i, QStringLiteral("A"));
    page.f.instrument->push_bytes(QByteArray::fromHex("00FFAB4412") + v[0].frame + bad_crc(v[1].frame)
                                  + QByteArray::fromHex("AB4400") + v[2].frame + stray_byte_inside(v[3].frame)
                                  + v[4].frame + byte_lost(v[5].frame) + v[6].frame);
    const QList<QStringList> good{v[0].row, v[2].row, v[4].row, v[6].row};
    QVERIFY(page.stored(4));
    QVERIFY(QTest::qWaitFor([&] { return page.message_texts().size() == 3; }, CONNECT_MS));
    QVERIFY(page.settle());
    QCOMPARE(page.message_texts(), QStringList(3, VERIFY_FAILED));
    QCOMPARE(page.values(), good);

    const QStringList later = page.measure(7, QStringLiteral("A"));
    QCOMPARE(page.values(), good + QList<QStringList>{later});
    QCOMPARE(page.stored_count(QStringLiteral("A")), QStringLiteral("5"));
    QCOMPARE(data_table(*page.w).rowCount(), 5);
    QCOMPARE(page.message_texts().size(), 3);
    QVERIFY(page.w->is_connected());
}

QTEST_MAIN(TestFaultLink)
#include "tst_fault_link.moc"
