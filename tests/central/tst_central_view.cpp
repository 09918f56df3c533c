// The office's view of the central database: every instrument of every station, and one
// instrument's named sets and values copied into a file of the page's shape, kept up to date by
// the server's notifications. Stations write through the real outbox and sender.
#include "central/central_schema.h"
#include "central/central_view.h"
#include "central/outbox_sender.h"
#include "core/record_database.h"
#include "core/station_id.h"

#include "central_station.h"
#include "pg_server.h"
#include "temp_app_dir.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

constexpr int SEND_MS = 15000;
const QString SERIAL = QStringLiteral("31415");

using Station = CentralStation;

// The copy's named sets (name, count) and values (name, measured value) in stored order.
struct Copy {
    QList<QStringList> sets;
    QList<QStringList> values;
};

Copy read_copy(const QString& path)
{
    Copy copy;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy-reader"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT groupname, datacount FROM Groups ORDER BY id"));
            while (query.next())
                copy.sets << QStringList{query.value(0).toString(), query.value(1).toString()};
            query.exec(QStringLiteral("SELECT groupname, measuredvalue FROM Datas ORDER BY id"));
            while (query.next())
                copy.values << QStringList{query.value(0).toString(), query.value(1).toString()};
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copy-reader"));
    return copy;
}

} // namespace

class TestCentralView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ORVALIS_START_PG_SERVER(server);
        QString problem;
        QVERIFY2(server.migrate(QStringLiteral("orvalis"), &problem), qPrintable(problem));
        QVERIFY2(server.create_login(QStringLiteral("station"), QStringLiteral("orvalis_station"), QString(), &problem),
                 qPrintable(problem));
        QVERIFY2(server.create_login(QStringLiteral("office"), QStringLiteral("orvalis_reader"), QString(), &problem),
                 qPrintable(problem));
    }

    // An instrument moved between two stations keeps the values of both: one line in the list,
    // one named set per name, the values in the order stored, deletions and clears of either
    // station applied to that station's values only.
    void twoStationsOneInstrument()
    {
        Station first(SERIAL);
        Station second(SERIAL);
        QVERIFY(first.id != second.id);
        first.set(QStringLiteral("A"));
        const RowKey dropped = first.value(QStringLiteral("A"), QStringLiteral("10"));
        first.value(QStringLiteral("A"), QStringLiteral("11"));
        first.db->delete_data(dropped);
        QVERIFY(first.send(server.settings(QStringLiteral("station"))));
        // The instrument goes to the second station, which names its sets alike and clears a set
        // of its own: the first station's values of the same name stay.
        second.set(QStringLiteral("A"));
        second.value(QStringLiteral("A"), QStringLiteral("12"));
        second.set(QStringLiteral("B"));
        second.value(QStringLiteral("B"), QStringLiteral("20"));
        second.value(QStringLiteral("B"), QStringLiteral("21"));
        second.db->clear_values(Workflow::Coating, QStringLiteral("B"));
        second.value(QStringLiteral("B"), QStringLiteral("22"));
        QVERIFY(second.send(server.settings(QStringLiteral("station"))));

        // The office reads with a role that may only read.
        QSqlDatabase office = open_connection(server.settings(QStringLiteral("office")), QStringLiteral("office"), {});
        const QList<CentralInstrument> instruments = central_instruments(office);
        QCOMPARE(instruments.size(), 1);
        QCOMPARE(instruments[0].serial_number, SERIAL);
        QCOMPARE(instruments[0].workflow, Workflow::Coating);
        QCOMPARE(instruments[0].stations, 2);
        // 11 (first), 12 and 22 (second): 10 deleted, 20 and 21 cleared.
        QCOMPARE(instruments[0].values, qint64(3));
        QCOMPARE(instruments[0].named_sets, 2);
        QVERIFY(instruments[0].last_value.has_value());

        QTemporaryDir copies;
        const QString path = copies.filePath(SERIAL + QStringLiteral(".db"));
        write_central_copy(office, SERIAL, Workflow::Coating, path);
        Copy copy = read_copy(path);
        QCOMPARE(copy.sets, (QList<QStringList>{{QStringLiteral("A"), QStringLiteral("2")},
                                                {QStringLiteral("B"), QStringLiteral("1")}}));
        QCOMPARE(copy.values, (QList<QStringList>{{QStringLiteral("A"), QStringLiteral("11")},
                                                  {QStringLiteral("A"), QStringLiteral("12")},
                                                  {QStringLiteral("B"), QStringLiteral("22")}}));

        // A rename on the second station renames the set it made; the first station's values
        // under the old name keep their name.
        second.db->rename_named(Workflow::Coating, 1, QStringLiteral("A"), QStringLiteral("A2"));
        QVERIFY(second.send(server.settings(QStringLiteral("station"))));
        write_central_copy(office, SERIAL, Workflow::Coating, path);
        copy = read_copy(path);
        QCOMPARE(copy.values, (QList<QStringList>{{QStringLiteral("A"), QStringLiteral("11")},
                                                  {QStringLiteral("A2"), QStringLiteral("12")},
                                                  {QStringLiteral("B"), QStringLiteral("22")}}));
        office.close();
        office = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("office"));
    }

    // The reader follows one instrument: a value another station sends reaches its copy through
    // the server's notification, without being asked again.
    void copyFollowsNotifications()
    {
        Station station(SERIAL);
        station.set(QStringLiteral("Live"));
        station.value(QStringLiteral("Live"), QStringLiteral("1"));
        QVERIFY(station.send(server.settings(QStringLiteral("station"))));

        QTemporaryDir copies;
        const QString path = copies.filePath(SERIAL + QStringLiteral(".db"));
        CentralViewThread view(server.settings(QStringLiteral("office")));
        QObject context;
        int copied = 0;
        QList<CentralInstrument> listed;
        QString failure;
        QObject::connect(view.viewer(), &CentralViewer::copied, &context, [&] { ++copied; });
        QObject::connect(view.viewer(), &CentralViewer::listed, &context,
                         [&](const QList<CentralInstrument>& instruments) { listed = instruments; });
        QObject::connect(view.viewer(), &CentralViewer::failed, &context,
                         [&](const QString& error, bool) { failure = error; });
        view.start();
        view.list();
        view.follow(SERIAL, Workflow::Coating, path);
        QTRY_VERIFY2_WITH_TIMEOUT(copied == 1, qPrintable(failure), SEND_MS);
        QTRY_VERIFY(!listed.isEmpty());
        const qint64 before = read_copy(path).values.size();

        station.value(QStringLiteral("Live"), QStringLiteral("2"));
        QVERIFY(station.send(server.settings(QStringLiteral("station"))));
        QTRY_VERIFY_WITH_TIMEOUT(copied == 2, SEND_MS);
        const Copy copy = read_copy(path);
        QCOMPARE(copy.values.size(), before + 1);
        QCOMPARE(copy.values.last(), (QStringList{QStringLiteral("Live"), QStringLiteral("2")}));
        view.stop();
    }

private:
    PgServer server;
};

QTEST_GUILESS_MAIN(TestCentralView)
#include "tst_central_view.moc"
