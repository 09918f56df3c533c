// Inspection plans and excluded values in the instrument's file: what is stored comes back
// whole, a file that never had one is left exactly as it was, and both follow their group
// and their values through renames and deletions.
#include "core/acceptance_text.h"
#include "core/coating_plan.h"
#include "core/record_database.h"

#include "sql_file.h"
#include "temp_app_dir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Hashes the whole file with SHA-256 so a test can prove the bytes did not change at all; a file
// that cannot be opened gives an empty array rather than failing.
QByteArray file_hash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Table names and row counts through a connection of the test's own.
QStringList tables_of(const QString& path)
{
    QStringList tables;
    {
        // The connection has its own name so it never clashes with any other open connection; the
        // inner block destroys db and query before removeDatabase, because Qt warns when a
        // connection that is still in use is removed.
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        // Sorting by name makes two lists compare equal whatever order the tables were created in;
        // if the open fails, exec fails and the list stays empty.
        query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        while (query.next())
            tables << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return tables;
}

qint64 count_rows(const QString& path, const QString& table)
{
    // The count stays -1 when the open, the query or the table fails, so a missing table reads
    // differently from an empty one; the table name is spliced into the SQL, so callers pass only
    // fixed names.
    qint64 count = -1;
    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT count(*) FROM ") + table) && query.next())
            count = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

// Several tests build on this plan, and reading_bounds_data relies on its numbers: NDFT 250,
// maximum 750 and correction 25 give a floor of 225 and a ceiling of 775 as measured.
InspectionPlan iso_plan()
{
    InspectionPlan plan;
    plan.acceptance.rule = AcceptanceRule::Iso19840;
    plan.acceptance.ndft = 250;
    plan.acceptance.maximum = 750;
    plan.acceptance.area = 500;
    plan.acceptance.roughness_correction = 25;
    plan.profile_grade = QStringLiteral("Medium (G)");
    // The seven header texts fill the header's members in declaration order.
    plan.header = {QStringLiteral("Jetty 4"), QStringLiteral("Pile 12, splash zone"), QStringLiteral("Topcoat"),
                   QStringLiteral("CS-07 rev. 2"), QStringLiteral("L. Wang"), QStringLiteral("Lab 3"),
                   QStringLiteral("after repair")};
    return plan;
}

// Compares every acceptance field, the profile grade and the header; any field added to
// AcceptancePlan but not listed here would go unchecked by the round-trip test. Doubles are
// compared exactly, so storage must keep every bit.
bool same(const InspectionPlan& a, const InspectionPlan& b)
{
    const AcceptancePlan& x = a.acceptance;
    const AcceptancePlan& y = b.acceptance;
    return x.rule == y.rule && x.ndft == y.ndft && x.maximum == y.maximum && x.minimum == y.minimum
           && x.area == y.area && x.typed_count == y.typed_count && x.roughness_correction == y.roughness_correction
           && x.spot_readings == y.spot_readings && x.spots_per_area == y.spots_per_area
           && x.spot_low_percent == y.spot_low_percent && x.spot_high_percent == y.spot_high_percent
           && x.at_least_percent == y.at_least_percent && x.none_below_percent == y.none_below_percent
           && a.profile_grade == b.profile_grade && a.header == b.header;
}

} // namespace

// Registers the plan type with Qt's meta-type system so that QTest::addColumn and QFETCH can carry
// whole plans through data rows.
Q_DECLARE_METATYPE(orvalis::InspectionPlan)

class TstPlanStorage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before, and cleanup after, each test function and each data row, so every
    // run gets a fresh application directory and no database file carries over.
    void init() { dir = std::make_unique<TempAppDir>(); }
    void cleanup() { dir.reset(); }

    void a_plan_comes_back_whole_data();
    void a_plan_comes_back_whole();
    void a_file_without_plans_stays_as_it_was();
    void a_plan_follows_its_group();
    void exclusions_follow_their_values();
    void a_rule_of_a_newer_version_is_refused();
    void reading_bounds_data();
    void reading_bounds();
    void plan_problems_data();
    void plan_problems();
    void condition_texts_name_the_figures();

private:
    // Owned through unique_ptr so init and cleanup can create and destroy it around each run.
    std::unique_ptr<TempAppDir> dir;
};

void TstPlanStorage::a_plan_comes_back_whole_data()
{
    QTest::addColumn<InspectionPlan>("plan");
    QTest::newRow("ISO 19840, every field") << iso_plan();
    InspectionPlan open_top = iso_plan();
    // The maximum is optional; this row checks that an absent maximum comes back absent, not as
    // zero.
    open_top.acceptance.maximum.reset();
    open_top.acceptance.area = 0.5;
    open_top.acceptance.typed_count = 7;
    QTest::newRow("no maximum, typed count, fractions") << open_top;
    InspectionPlan sspc;
    sspc.acceptance.rule = AcceptanceRule::SspcPa2;
    sspc.acceptance.minimum = 100.5;
    sspc.acceptance.maximum = 200.25;
    sspc.acceptance.area = 130;
    sspc.acceptance.spot_readings = 4;
    sspc.acceptance.spots_per_area = 6;
    sspc.acceptance.spot_low_percent = 75;
    // 133.3 has no exact binary form, so this row also checks that same() sees an exact round trip
    // of the double.
    sspc.acceptance.spot_high_percent = 133.3;
    QTest::newRow("SSPC-PA 2, another level") << sspc;
    InspectionPlan custom;
    custom.acceptance.rule = AcceptanceRule::Custom;
    custom.acceptance.ndft = 0.1 + 0.2; // kept to the last bit
    custom.acceptance.at_least_percent = 85;
    custom.acceptance.none_below_percent = 70;
    custom.acceptance.typed_count = 12;
    // Texts that would end a statement spliced together stay texts.
    custom.header.project = QStringLiteral("x'); DROP TABLE Datas; --");
    // Mixes non-Latin characters, a double quote and a newline, all of which must survive storage
    // unchanged.
    custom.header.notes = QStringLiteral("数据 \"quoted\"\nsecond line");
    QTest::newRow("custom, hostile texts") << custom;
}

void TstPlanStorage::a_plan_comes_back_whole()
{
    QFETCH(InspectionPlan, plan);
    {
        // The inner scope closes this database before the second one opens, so the reads below
        // come from the file and not from memory.
        RecordDatabase db(QStringLiteral("11"), Workflow::Coating);
        const RowKey a = db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("a"), QStringLiteral("0")});
        const RowKey b = db.insert_named(Workflow::Coating, {QStringLiteral("G2"), QStringLiteral("b"), QStringLiteral("0")});
        const RowKey c = db.insert_named(Workflow::Coating, {QStringLiteral("G3"), QStringLiteral("c"), QStringLiteral("0")});
        // One plan copied to two groups in one go; the third keeps none.
        db.store_plan({a, c}, plan);
        // Only the two groups given to store_plan are listed, in key order.
        QCOMPARE(db.planned_groups(), (QList<RowKey>{a, c}));
        QVERIFY(!db.plan(b));
    }
    RecordDatabase db(QStringLiteral("11"), Workflow::Coating);
    // Keys 1 and 3 assume a fresh file numbers the three inserted groups 1, 2 and 3, so these are
    // a and c.
    for (const RowKey key : {RowKey(1), RowKey(3)}) {
        const std::optional<InspectionPlan> read = db.plan(key);
        QVERIFY(read);
        QVERIFY(same(*read, plan));
    }
    // No values were inserted, and storing plans must add no rows to Datas either.
    QCOMPARE(count_rows(RecordDatabase::file_path(QStringLiteral("11")), QStringLiteral("Datas")), 0);
    // Storing again replaces.
    InspectionPlan changed = plan;
    changed.header.inspector = QStringLiteral("K. Osei");
    // Storing to a key that already has a plan overwrites it rather than adding a second one, as
    // the single inspector read back shows.
    db.store_plan({1}, changed);
    QCOMPARE(db.plan(1)->header.inspector, QStringLiteral("K. Osei"));
    db.remove_plan(1);
    QVERIFY(!db.plan(1));
    QCOMPARE(db.planned_groups(), QList<RowKey>{3});
}

void TstPlanStorage::a_file_without_plans_stays_as_it_was()
{
    // The path is taken before any database opens, so the file can be hashed and inspected after
    // each database is closed.
    const QString path = RecordDatabase::file_path(QStringLiteral("12"));
    {
        RecordDatabase db(QStringLiteral("12"), Workflow::Coating);
        const RowKey g = db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("a"), QStringLiteral("1")});
        db.insert_value(Workflow::Coating, {QStringLiteral("D1"), QStringLiteral("a"), QStringLiteral("2500"), QStringLiteral("1")});
        Q_UNUSED(g);
    }
    // The baseline is taken after the first database closes, so it reflects exactly what the file
    // holds on disk.
    const QByteArray before = file_hash(path);
    const QStringList tables_before = tables_of(path);
    {
        // Everything a page does to a group without a plan reads nothing new into the file.
        RecordDatabase db(QStringLiteral("12"), Workflow::Coating);
        QVERIFY(!db.plan(1));
        QVERIFY(db.planned_groups().isEmpty());
        QVERIFY(db.excluded_values(Workflow::Coating, QStringLiteral("a")).isEmpty());
        db.remove_plan(1);
        // Removing a plan that does not exist and including a value that was never excluded must
        // both be no-ops that create no table.
        db.include_value(1);
    }
    QCOMPARE(tables_of(path), tables_before);
    QCOMPARE(file_hash(path), before);
    // The baseline must truly lack the plan table, or the equal hashes above would prove nothing.
    QVERIFY(!tables_before.contains(QStringLiteral("InspectionPlans")));
}

void TstPlanStorage::a_plan_follows_its_group()
{
    RecordDatabase db(QStringLiteral("13"), Workflow::Coating);
    const RowKey a = db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("a"), QStringLiteral("0")});
    const RowKey b = db.insert_named(Workflow::Coating, {QStringLiteral("G2"), QStringLiteral("b"), QStringLiteral("0")});
    db.store_plan({a, b}, iso_plan());
    // Renaming keeps the group's row key, and the plan is found by that key.
    db.rename_named(Workflow::Coating, a, QStringLiteral("a"), QStringLiteral("a2"));
    QVERIFY(db.plan(a));
    // Deleting group a removes its plan; b's plan is untouched.
    db.delete_named(Workflow::Coating, a, QStringLiteral("a2"));
    QVERIFY(!db.plan(a));
    QVERIFY(db.plan(b));
    // A deletion whose values cannot go keeps the plan too.
    db.insert_value(Workflow::Coating, {QStringLiteral("D1"), QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("1")});
    // This sets up the file so that deleting from Datas fails, which lets the group delete below
    // throw partway through.
    QVERIFY(refuse_on_file(db.path(), QStringLiteral("Datas"), QStringLiteral("DELETE")));
    // Because the value delete fails, the whole delete_named fails: the plan and the named set
    // must both survive, as the next two checks show.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.delete_named(Workflow::Coating, b, QStringLiteral("b")));
    QVERIFY(db.plan(b));
    // Only b is left, a having been deleted above.
    QCOMPARE(db.named_sets(Workflow::Coating).size(), 1);
}

void TstPlanStorage::exclusions_follow_their_values()
{
    RecordDatabase db(QStringLiteral("14"), Workflow::Coating);
    const QString path = db.path();
    db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("a"), QStringLiteral("0")});
    QList<RowKey> keys;
    // Group a gets four values; keys[1] is 1200 and keys[3] is 900, the two excluded below.
    for (const char* value : {"2500", "1200", "2600", "900"})
        keys << db.insert_value(Workflow::Coating, {QStringLiteral("D"), QStringLiteral("a"), QLatin1String(value), QStringLiteral("1")});
    // This value belongs to group b, so its exclusion must not appear when asking for a.
    const RowKey other = db.insert_value(Workflow::Coating, {QStringLiteral("D"), QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("1")});
    db.exclude_value(keys[1], QStringLiteral("thin spot, probed for repair"));
    db.exclude_value(keys[3], QStringLiteral("probe slipped"));
    db.exclude_value(other, QStringLiteral("elsewhere"));
    using Exclusions = QHash<RowKey, QString>;
    // excluded_values maps each excluded value's key to its reason, limited to the given group.
    QCOMPARE(db.excluded_values(Workflow::Coating, QStringLiteral("a")),
             (Exclusions{{keys[1], QStringLiteral("thin spot, probed for repair")}, {keys[3], QStringLiteral("probe slipped")}}));
    db.include_value(keys[3]);
    QCOMPARE(db.excluded_values(Workflow::Coating, QStringLiteral("a")).keys(), QList<RowKey>{keys[1]});
    // Renamed values keep their exclusions; deleted ones take theirs with them.
    db.rename_named(Workflow::Coating, 1, QStringLiteral("a"), QStringLiteral("c"));
    QCOMPARE(db.excluded_values(Workflow::Coating, QStringLiteral("c")).size(), 1);
    db.delete_data(keys[1]);
    // Deleting keys[1] takes its exclusion along, leaving only other's; clearing group b then
    // removes that one too.
    QCOMPARE(count_rows(path, QStringLiteral("ExcludedValues")), 1);
    db.clear_values(Workflow::Coating, QStringLiteral("b"));
    QCOMPARE(count_rows(path, QStringLiteral("ExcludedValues")), 0);
    // The file still opens and holds the named set's tables exactly.
    db.close();
    RecordDatabase again(QStringLiteral("14"), Workflow::Coating);
    QCOMPARE(again.values(Workflow::Coating, QStringLiteral("c")).size(), 3);
}

void TstPlanStorage::a_rule_of_a_newer_version_is_refused()
{
    RecordDatabase db(QStringLiteral("15"), Workflow::Coating);
    const RowKey a = db.insert_named(Workflow::Coating, {QStringLiteral("G1"), QStringLiteral("a"), QStringLiteral("0")});
    db.store_plan({a}, iso_plan());
    // Writing a rule text the code does not know straight into the table makes plan() throw
    // instead of guessing a rule; planned_groups still lists a because it only reads keys.
    QVERIFY(sql_on_file(db.path(), QStringLiteral("UPDATE InspectionPlans SET rule = 'iso99999'")));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.plan(a));
    QCOMPARE(db.planned_groups(), QList<RowKey>{a});
}

void TstPlanStorage::reading_bounds_data()
{
    QTest::addColumn<InspectionPlan>("plan");
    QTest::addColumn<double>("reading");
    QTest::addColumn<bool>("admitted");
    InspectionPlan iso = iso_plan(); // NDFT 250, maximum 750, correction 25
    // 80 % of 250 = 200, plus the correction 25: 225 as measured.
    QTest::newRow("ISO floor exactly") << iso << 225.0 << true;
    QTest::newRow("ISO just below the floor") << iso << 224.9 << false;
    // 750 + 25 = 775.
    QTest::newRow("ISO ceiling exactly") << iso << 775.0 << true;
    QTest::newRow("ISO above the ceiling") << iso << 775.1 << false;
    InspectionPlan open_top = iso;
    open_top.acceptance.maximum.reset();
    // With no maximum there is no ceiling, so even 5000 is admitted.
    QTest::newRow("ISO without maximum") << open_top << 5000.0 << true;
    InspectionPlan imo;
    imo.acceptance.rule = AcceptanceRule::Imo9010;
    imo.acceptance.ndft = 320; // 90 % = 288
    QTest::newRow("IMO 90 % exactly") << imo << 288.0 << true;
    QTest::newRow("IMO below 90 %") << imo << 287.9 << false;
    InspectionPlan custom;
    custom.acceptance.rule = AcceptanceRule::Custom;
    custom.acceptance.ndft = 200;
    custom.acceptance.none_below_percent = 75; // 150
    QTest::newRow("custom Y exactly") << custom << 150.0 << true;
    QTest::newRow("custom below Y") << custom << 149.9 << false;
    InspectionPlan sspc;
    sspc.acceptance.rule = AcceptanceRule::SspcPa2;
    // SSPC spot limits are 80 % of the minimum and 120 % of the maximum: 80 and 180 here.
    sspc.acceptance.minimum = 100; // 80 % = 80
    sspc.acceptance.maximum = 150; // 120 % = 180
    QTest::newRow("SSPC spot floor") << sspc << 80.0 << true;
    QTest::newRow("SSPC under the spot floor") << sspc << 79.9 << false;
    QTest::newRow("SSPC spot ceiling") << sspc << 180.0 << true;
    QTest::newRow("SSPC over the spot ceiling") << sspc << 180.1 << false;
}

void TstPlanStorage::reading_bounds()
{
    QFETCH(InspectionPlan, plan);
    QFETCH(double, reading);
    QFETCH(bool, admitted);
    // Each pair of rows puts a reading exactly on a bound and just past it, so admits must include
    // both edges.
    QCOMPARE(orvalis::reading_bounds(plan.acceptance).admits(reading), admitted);
}

void TstPlanStorage::plan_problems_data()
{
    QTest::addColumn<InspectionPlan>("plan");
    // An empty text means plan_problem must return nothing.
    QTest::addColumn<QString>("problem"); // English, empty for none
    QTest::newRow("ISO as typed") << iso_plan() << QString();
    InspectionPlan p = iso_plan();
    p.acceptance.ndft = 0;
    QTest::newRow("no NDFT") << p << QStringLiteral("The nominal dry film thickness must be above zero.");
    p = iso_plan();
    p.acceptance.maximum = 249;
    // One micrometre under the NDFT of 250 is enough to be refused.
    QTest::newRow("maximum under NDFT") << p << QStringLiteral("The maximum thickness cannot be below the nominal one.");
    p = iso_plan();
    p.acceptance.area = 0.9;
    // An area under 1 m² needs a typed count; p is deliberately not reset before the next row,
    // which adds the count to this same plan and clears the problem.
    QTest::newRow("under 1 m² without a count") << p << QStringLiteral("Type the number of readings needed.");
    p.acceptance.typed_count = 5;
    QTest::newRow("under 1 m² with a count") << p << QString();
    p = iso_plan();
    // A correction equal to the NDFT is refused, so it must be strictly below.
    p.acceptance.roughness_correction = 250;
    QTest::newRow("correction as large as NDFT")
        << p << QStringLiteral("The roughness correction must be zero or more and below the nominal thickness.");
    InspectionPlan sspc;
    sspc.acceptance.rule = AcceptanceRule::SspcPa2;
    sspc.acceptance.minimum = 100;
    sspc.acceptance.area = 10;
    sspc.acceptance.spot_readings = 2;
    QTest::newRow("SSPC spot of two readings") << sspc << QStringLiteral("A spot needs at least 3 readings.");
    sspc.acceptance.spot_readings = 3;
    // With three spot readings now valid, the high percentage is the next problem reported.
    sspc.acceptance.spot_high_percent = 99;
    QTest::newRow("SSPC high under 100 %")
        << sspc << QStringLiteral("The spot's low percentage must be above 0 and at most 100, its high one at least 100.");
    InspectionPlan custom;
    custom.acceptance.rule = AcceptanceRule::Custom;
    custom.acceptance.ndft = 100;
    custom.acceptance.typed_count = 10;
    custom.acceptance.at_least_percent = 101;
    QTest::newRow("custom X over 100") << custom << QStringLiteral("The percentages must be above 0 and at most 100.");
}

void TstPlanStorage::plan_problems()
{
    QFETCH(InspectionPlan, plan);
    QFETCH(QString, problem);
    const std::optional<PlanProblem> found = plan_problem(plan.acceptance);
    // An absent problem becomes an empty string so it can be compared with the column.
    QCOMPARE(found ? found->english : QString(), problem);
    // Every problem must also carry a Chinese text.
    if (found)
        QVERIFY(!found->chinese.isEmpty());
}

void TstPlanStorage::condition_texts_name_the_figures()
{
    // Mean 243.24 against NDFT 250: 6.76 short, shown with one decimal each.
    const FailedCondition mean{FailedCondition::Kind::MeanBelowNominal, 243.24, 250, -1};
    QCOMPARE(condition_text(mean, 0, false), QStringLiteral("Mean 243.2 μm is below the NDFT 250.0 μm by 6.8 μm"));
    QCOMPARE(condition_text(mean, 0, true), QStringLiteral("平均值 243.2 μm 低于 NDFT 250.0 μm，差 6.8 μm"));
    // Percentages in this text are shown without decimals.
    const FailedCondition band{FailedCondition::Kind::TooManyInBand, 25, 20, -1};
    QCOMPARE(condition_text(band, 0, false),
             QStringLiteral("25 % of the readings lie between 80 % and 100 % of the NDFT, above 20 %"));
    const FailedCondition thin{FailedCondition::Kind::ReadingBelowFloor, 190, 200, 4};
    // The reading number in the text, 9, comes from the second argument and not from the
    // condition's last field, 4; 200.0 - 190.0 gives the 10.0 shown.
    QCOMPARE(condition_text(thin, 9, false),
             QStringLiteral("Reading 9 at 190.0 μm is below the floor for a reading 200.0 μm by 10.0 μm"));
    AcceptanceResult result;
    result.taken = 23;
    result.required = 30;
    QCOMPARE(count_text(result, false), QStringLiteral("23 of 30 readings"));
    // With the verdict left at its default, 23 of 30 readings reads as Incomplete.
    QCOMPARE(acceptance_verdict_text(result, AcceptanceRule::Iso19840, false), QStringLiteral("Incomplete"));
    result.verdict = AcceptanceResult::Verdict::Fail;
    // In Chinese, the verdict text names the rule it was judged by.
    QCOMPARE(acceptance_verdict_text(result, AcceptanceRule::Iso19840, true), QStringLiteral("不合格（ISO 19840）"));
}

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TstPlanStorage)
#include "tst_plan_storage.moc"
