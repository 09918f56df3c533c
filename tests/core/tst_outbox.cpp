#include "core/outbox.h"
#include "core/record_database.h"
#include "core/station_id.h"

#include "temp_app_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <functional>
#include <future>
#include <stdexcept>

using namespace orvalis;

namespace {

const QString STATION = QStringLiteral("6f1d3c1e-2b1a-4c55-9a0e-0a4b8c9d1e2f");

// One queued change as another connection reads it from the file.
struct Queued {
    QString change_id;
    QString station_id;
    QString serial_number;
    QString workflow;
    QString kind;
    QString at;
    QJsonObject payload;
};

// The file's outbox in order, read through a connection of its own; none when it has no outbox.
QList<Queued> outbox_of(const QString& path)
{
    const QString name = QStringLiteral("outbox-reader");
    QList<Queued> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error("cannot open");
        QSqlQuery query(db);
        if (query.exec(QStringLiteral(
                "SELECT change_id, station_id, serial_number, workflow, kind, at, payload FROM Outbox ORDER BY seq"))) {
            while (query.next()) {
                rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                             query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
                             QJsonDocument::fromJson(query.value(6).toString().toUtf8()).object()});
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QStringList kinds_of(const QList<Queued>& rows)
{
    QStringList kinds;
    for (const Queued& row : rows)
        kinds << row.kind;
    return kinds;
}

QString text(const Queued& row, const char* field)
{
    return row.payload.value(QLatin1String(field)).toString();
}

DataRow value(const QString& name, const QString& measured)
{
    return {QStringLiteral("D1") + measured, name, measured, QStringLiteral("Fe")};
}

} // namespace

class TestOutbox : public QObject {
    Q_OBJECT

private slots:
    // A station without a central database keeps its files as they were: no outbox table.
    void noOutboxWithoutCentralDatabase()
    {
        test::TempAppDir dir;
        RecordDatabase db(QStringLiteral("7001"), Workflow::Coating);
        db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("A"), QStringLiteral("0")});
        db.insert_value(Workflow::Coating, value(QStringLiteral("A"), QStringLiteral("12.5")));
        QVERIFY(!db.keeps_outbox());
        const QString path = db.path();
        db.close();
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        raw.setDatabaseName(path);
        QVERIFY(raw.open());
        QStringList tables = raw.tables();
        tables.sort();
        QCOMPARE(tables, (QStringList{QStringLiteral("Datas"), QStringLiteral("Groups"), QStringLiteral("sqlite_sequence")}));
        raw.close();
        raw = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("look"));
    }

    // A file that held values before its station used a central database queues all of them,
    // each set before its values, so the central database ends up complete.
    void firstOutboxTakesInWhatTheFileHolds()
    {
        test::TempAppDir dir;
        RecordDatabase db(QStringLiteral("7002"), Workflow::Hardness);
        db.insert_named(Workflow::Hardness, {QStringLiteral("S1"), QStringLiteral("Shaft"), QStringLiteral("2")});
        db.insert_values(Workflow::Hardness, {{QStringLiteral("D1"), QStringLiteral("Shaft"), QStringLiteral("45.5"),
                                               QStringLiteral("HRC")},
                                              {QStringLiteral("D2"), QStringLiteral("Shaft"), QStringLiteral("46.0"),
                                               QStringLiteral("HRC")}});
        int woken = 0;
        qint64 told = 0;
        db.keep_outbox(STATION, [&](qint64 queued) {
            ++woken;
            told += queued;
        });
        QCOMPARE(woken, 1);
        QCOMPARE(told, qint64(3)); // the set and its two values, in one commit

        const QList<Queued> rows = outbox_of(db.path());
        QCOMPARE(kinds_of(rows), (QStringList{outbox::SET_MADE, outbox::VALUE_STORED, outbox::VALUE_STORED}));
        for (const Queued& row : rows) {
            QCOMPARE(row.station_id, STATION);
            QCOMPARE(row.serial_number, QStringLiteral("7002"));
            QCOMPARE(row.workflow, QStringLiteral("hardness"));
            QVERIFY(!QUuid::fromString(row.change_id).isNull());
            QVERIFY2(row.at.endsWith(QLatin1Char('Z')), qPrintable(row.at));
        }
        const QString set_id = text(rows[0], "set_id");
        QCOMPARE(text(rows[0], "name"), QStringLiteral("Shaft"));
        QCOMPARE(text(rows[0], "count"), QStringLiteral("2"));
        QCOMPARE(text(rows[1], "set_id"), set_id);
        QCOMPARE(text(rows[1], "measured_value"), QStringLiteral("45.5"));
        QCOMPARE(text(rows[1], "extra"), QStringLiteral("HRC"));
        QCOMPARE(text(rows[1], "identifier"), QStringLiteral("D1"));
        // The value's identifier is the change's: the central key of the value itself.
        QCOMPARE(text(rows[1], "value_id"), rows[1].change_id);
        QVERIFY(text(rows[1], "value_id") != text(rows[2], "value_id"));
    }

    // Each change is queued by the transaction that makes it, with identifiers that let the
    // central side tell which set or value it concerns.
    void eachChangeQueuedWithItsIdentifiers()
    {
        test::TempAppDir dir;
        RecordDatabase db(QStringLiteral("7003"), Workflow::Coating);
        int woken = 0;
        qint64 told = 0;
        db.keep_outbox(STATION, [&](qint64 queued) {
            ++woken;
            told += queued;
        });
        QCOMPARE(woken, 0); // an empty file queues nothing
        const RowKey a = db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("A"), QStringLiteral("0")});
        const RowKey v1 = db.insert_value(Workflow::Coating, value(QStringLiteral("A"), QStringLiteral("10")));
        db.insert_value(Workflow::Coating, value(QStringLiteral("A"), QStringLiteral("11")));
        db.exclude_value(v1, QStringLiteral("on a weld"));
        db.include_value(v1);
        db.delete_data(v1);
        db.rename_named(Workflow::Coating, a, QStringLiteral("A"), QStringLiteral("A'; DROP TABLE Datas; --"));
        InspectionPlan plan;
        plan.acceptance.rule = AcceptanceRule::Iso19840;
        plan.acceptance.ndft = 120;
        db.store_plan({a}, plan);
        db.remove_plan(a);
        db.clear_values(Workflow::Coating, QStringLiteral("A'; DROP TABLE Datas; --"));
        db.delete_named(Workflow::Coating, a, QStringLiteral("A'; DROP TABLE Datas; --"));
        // Several single writes in one transaction wake the sender once.
        db.in_transaction([&] {
            db.insert_named(Workflow::Coating, {QStringLiteral("G2"), QStringLiteral("B"), QStringLiteral("0")});
            db.insert_value(Workflow::Coating, value(QStringLiteral("B"), QStringLiteral("12")));
        });

        const QList<Queued> rows = outbox_of(db.path());
        QCOMPARE(kinds_of(rows),
                 (QStringList{outbox::SET_MADE, outbox::VALUE_STORED, outbox::VALUE_STORED, outbox::VALUE_EXCLUDED,
                              outbox::VALUE_INCLUDED, outbox::VALUE_DELETED, outbox::SET_RENAMED, outbox::PLAN_STORED,
                              outbox::PLAN_REMOVED, outbox::SET_CLEARED, outbox::SET_DELETED, outbox::SET_MADE,
                              outbox::VALUE_STORED}));
        // 11 changes committed one by one, then one transaction holding two.
        QCOMPARE(woken, 12);
        QCOMPARE(told, qint64(13));
        const QString set_a = text(rows[0], "set_id");
        const QString value_1 = text(rows[1], "value_id");
        for (int i : {1, 2})
            QCOMPARE(text(rows[i], "set_id"), set_a);
        for (int i : {3, 4, 5})
            QCOMPARE(text(rows[i], "value_id"), value_1);
        QCOMPARE(text(rows[3], "reason"), QStringLiteral("on a weld"));
        for (int i : {6, 7, 8, 9, 10})
            QCOMPARE(text(rows[i], "set_id"), set_a);
        QCOMPARE(text(rows[6], "name"), QStringLiteral("A'; DROP TABLE Datas; --"));
        QCOMPARE(rows[7].payload.value(QStringLiteral("plan")).toObject().value(QStringLiteral("ndft")).toString(),
                 QStringLiteral("120"));
        QVERIFY(text(rows[11], "set_id") != set_a);
        QCOMPARE(text(rows[12], "set_id"), text(rows[11], "set_id"));
        QSet<QString> change_ids;
        for (const Queued& row : rows)
            change_ids.insert(row.change_id);
        QCOMPARE(change_ids.size(), rows.size());
    }

    // A change the file refuses is not queued either, and the sender is not woken for it.
    void refusedChangeQueuesNothing()
    {
        test::TempAppDir dir;
        RecordDatabase db(QStringLiteral("7004"), Workflow::Coating);
        int woken = 0;
        db.keep_outbox(STATION, [&](qint64) { ++woken; });
        db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("A"), QStringLiteral("0")});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db.in_transaction([&] {
            db.insert_value(Workflow::Coating, value(QStringLiteral("A"), QStringLiteral("10")));
            throw std::runtime_error("the count could not be raised");
        }));
        QCOMPARE(woken, 1);
        QCOMPARE(kinds_of(outbox_of(db.path())), QStringList{outbox::SET_MADE});
        QCOMPARE(db.values(Workflow::Coating, QStringLiteral("A")).size(), 0);
    }

    // The identifiers stay the same when the file is opened again: a value stored before a
    // restart and deleted after it is named alike both times.
    void identifiersSurviveReopening()
    {
        test::TempAppDir dir;
        RowKey key = 0;
        {
            RecordDatabase db(QStringLiteral("7005"), Workflow::Coating);
            db.keep_outbox(STATION);
            db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("A"), QStringLiteral("0")});
            key = db.insert_value(Workflow::Coating, value(QStringLiteral("A"), QStringLiteral("10")));
        }
        RecordDatabase db(QStringLiteral("7005"), Workflow::Coating);
        db.keep_outbox(STATION);
        db.delete_data(key);
        const QList<Queued> rows = outbox_of(db.path());
        // Opened again, nothing is taken in twice.
        QCOMPARE(kinds_of(rows), (QStringList{outbox::SET_MADE, outbox::VALUE_STORED, outbox::VALUE_DELETED}));
        QCOMPARE(text(rows[2], "value_id"), text(rows[1], "value_id"));
    }

    // An import's staged rows are queued by the one transaction that stores them, each once.
    void importQueuesEveryStoredRow()
    {
        test::TempAppDir dir;
        RecordDatabase db(QStringLiteral("7006"), Workflow::Coating);
        db.keep_outbox(STATION);
        db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("A"), QStringLiteral("0")});
        db.insert_value(Workflow::Coating, value(QStringLiteral("A"), QStringLiteral("1")));
        db.begin_stage();
        db.stage_rows({value(QStringLiteral("A"), QStringLiteral("2")), value(QStringLiteral("A"), QStringLiteral("3"))});
        QCOMPARE(outbox_of(db.path()).size(), 2); // staging touches only the connection's own table
        db.store_stage(Workflow::Coating);
        const QList<Queued> rows = outbox_of(db.path());
        QCOMPARE(kinds_of(rows), (QStringList{outbox::SET_MADE, outbox::VALUE_STORED, outbox::VALUE_STORED,
                                              outbox::VALUE_STORED}));
        QCOMPARE(text(rows[2], "measured_value"), QStringLiteral("2"));
        QCOMPARE(text(rows[3], "measured_value"), QStringLiteral("3"));
        QCOMPARE(text(rows[3], "set_id"), text(rows[0], "set_id"));
    }

    // The station's identifier is made once and kept; two processes asking at once get one.
    void stationIdentifierKept()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("DB"));
        auto first = std::async(std::launch::async, [&] { return station_id(folder); });
        auto second = std::async(std::launch::async, [&] { return station_id(folder); });
        const QString id = first.get();
        QVERIFY(!QUuid::fromString(id).isNull());
        QCOMPARE(second.get(), id);
        QCOMPARE(station_id(folder), id);

        // A file that holds no identifier is not silently replaced: that would make the
        // station another one.
        QFile file(QDir(folder).filePath(QStringLiteral("station-id")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not an identifier\n");
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, station_id(folder));
    }
};

QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
