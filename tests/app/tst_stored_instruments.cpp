// The data folder read without an instrument: each instrument's file with its workflow, named
// sets, counts and newest value; files that are not an instrument's left out or named with
// their problem; and a file the page is writing read without disturbing the writer.
#include "app/stored_instruments.h"
#include "config/paths.h"
#include "core/record_database.h"

#include "sql_file.h"
#include "temp_app_dir.h"

#include <QFile>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

class TstStoredInstruments : public QObject {
    Q_OBJECT

private slots:
    void init() { dir = std::make_unique<TempAppDir>(); }
    void cleanup() { dir.reset(); }

    void lists_every_instrument_of_the_folder();
    void a_file_being_written_is_read_and_not_disturbed();
    void identifier_times_data();
    void identifier_times();

private:
    std::unique_ptr<TempAppDir> dir;
};

void TstStoredInstruments::lists_every_instrument_of_the_folder()
{
    {
        RecordDatabase coating(QStringLiteral("10"), Workflow::Coating);
        coating.insert_named(Workflow::Coating, {"Group1240611142501", "Deck", "2"});
        coating.insert_named(Workflow::Coating, {"Group2240611142502", "Hull", "0"});
        coating.insert_value(Workflow::Coating, {"Data1240611142510", "Deck", "2500", "1"});
        coating.insert_value(Workflow::Coating, {"Data2261217093045", "Deck", "2600", "1"});
        RecordDatabase hardness(QStringLiteral("9"), Workflow::Hardness);
        hardness.insert_named(Workflow::Hardness, {"Sample1250101000000", "Shaft", "1"});
        hardness.insert_value(Workflow::Hardness, {"imported", "Shaft", "45.0", "16"});
        RecordDatabase empty(QStringLiteral("11"), Workflow::Coating);
    }
    const QString folder = database_dir();
    // Not an instrument's: another name, and a file that is no database at all.
    QFile other(folder + QStringLiteral("/backup.db"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("x");
    other.close();
    QFile broken(folder + QStringLiteral("/12.db"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'z'));
    broken.close();

    const QList<StoredInstrument> found = stored_instruments(folder);
    QStringList serials;
    for (const StoredInstrument& instrument : found)
        serials << instrument.serial_number;
    QCOMPARE(serials, (QStringList{"9", "10", "11", "12"}));

    const StoredInstrument& hardness = found[0];
    QCOMPARE(hardness.workflow, Workflow::Hardness);
    QCOMPARE(hardness.values, 1);
    QCOMPARE(hardness.named_sets.size(), 1);
    QVERIFY(!hardness.last_value); // its identifier carries no time
    QVERIFY(hardness.problem.isEmpty());

    const StoredInstrument& coating = found[1];
    QCOMPARE(coating.workflow, Workflow::Coating);
    QCOMPARE(coating.values, 2);
    QCOMPARE(coating.named_sets.size(), 2);
    QCOMPARE(coating.named_sets[0].name, QString("Deck"));
    QCOMPARE(coating.named_sets[0].count, QString("2"));
    QCOMPARE(coating.named_sets[0].values, 2);
    QCOMPARE(coating.named_sets[1].values, 0);
    // The newest value by key: Data2 of 17 December 2026, 09:30:45.
    QCOMPARE(coating.last_value, std::optional<QDateTime>(QDateTime(QDate(2026, 12, 17), QTime(9, 30, 45))));

    QCOMPARE(found[2].workflow, Workflow::Coating);
    QCOMPARE(found[2].values, 0);
    QVERIFY(found[2].named_sets.isEmpty());

    QCOMPARE(found[3].workflow, Workflow::None);
    QVERIFY(!found[3].problem.isEmpty());
}

void TstStoredInstruments::a_file_being_written_is_read_and_not_disturbed()
{
    RecordDatabase page(QStringLiteral("20"), Workflow::Coating);
    const RowKey group = page.insert_named(Workflow::Coating, {"Group1261217090000", "Lot", "0"});
    for (int k = 0; k < 5; ++k)
        page.insert_value(Workflow::Coating, {QStringLiteral("Data%1261217090000").arg(k + 1), "Lot", "100", "1"});
    // Committed values are seen while the page holds the file open in its log mode.
    QList<StoredInstrument> found = stored_instruments(database_dir());
    QCOMPARE(found.size(), 1);
    QVERIFY2(found[0].problem.isEmpty(), qPrintable(found[0].problem));
    QCOMPARE(found[0].values, 5);
    // The page goes on writing after the reading, and between readings.
    page.insert_value(Workflow::Coating, {"Data6261217090001", "Lot", "101", "1"});
    page.set_named_count(Workflow::Coating, group, 6);
    found = stored_instruments(database_dir());
    QCOMPARE(found[0].values, 6);
    QCOMPARE(found[0].named_sets.value(0).count, QString("6"));
    page.insert_value(Workflow::Coating, {"Data7261217090002", "Lot", "102", "1"});
    QCOMPARE(page.values(Workflow::Coating, "Lot").size(), 7);
}

void TstStoredInstruments::identifier_times_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QDateTime>("time"); // invalid: none
    QTest::newRow("group") << "Group3240611142501" << QDateTime(QDate(2024, 6, 11), QTime(14, 25, 1));
    QTest::newRow("value of a long number") << "Data65535261231235959" << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
    QTest::newRow("no time") << "imported" << QDateTime();
    QTest::newRow("a 13th month") << "Data1241311000000" << QDateTime();
    QTest::newRow("too short") << "Data24061114250" << QDateTime();
}

void TstStoredInstruments::identifier_times()
{
    QFETCH(QString, identifier);
    QFETCH(QDateTime, time);
    const std::optional<QDateTime> found = identifier_time(identifier);
    QCOMPARE(found.value_or(QDateTime()), time);
}

QTEST_GUILESS_MAIN(TstStoredInstruments)
#include "tst_stored_instruments.moc"
