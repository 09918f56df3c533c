// The measurement book without a window: what it stores, what it keeps in memory beside the
// file, and that the two never part, also when the file refuses a write.
#include "app/measurement_book.h"
#include "core/page_rules.h"

#include "sql_file.h"
#include "temp_app_dir.h"

#include <QTest>

#include <stdexcept>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Builds an Identity with only the serial number, meter number and firmware filled in. The meter
// and firmware have defaults, so most tests pass just a serial. The serial also names the book's
// file, as the "4242.db" check below shows.
Identity identity(std::uint32_t serial, std::uint32_t meter = 200, std::uint16_t firmware = 0x0203)
{
    Identity id;
    id.serial_number = serial;
    id.meter_number = meter;
    id.firmware = firmware;
    return id;
}

// Runs a raw statement on the book's file from outside the book, so a test can change stored data
// behind its back. A failing statement fails the test with the database's error text. A failed
// QVERIFY inside this helper returns only from the helper, not from the calling test.
void run_sql(const QString& path, const QString& statement)
{
    QString error;
    QVERIFY2(sql_on_file(path, statement, &error), qPrintable(error));
}

// Makes the file reject one kind of write (INSERT, UPDATE or DELETE) on one table. The test then
// expects the book operation that makes that write to throw DatabaseError.
void refuse(const QString& path, const QString& table, const QString& event)
{
    QVERIFY(refuse_on_file(path, table, event));
}

// The rows' display texts in row order. A value that is no number shows as an empty string.
QStringList shown(const MeasurementBook& book)
{
    QStringList texts;
    for (const BookRow& row : book.rows())
        texts << row.shown;
    return texts;
}

// Collects each row's verdict by index, from 0 to row_count().
QList<Verdict> verdicts(const MeasurementBook& book)
{
    QList<Verdict> out;
    for (int row = 0; row < book.row_count(); ++row)
        out << book.verdict(row);
    return out;
}

} // namespace

// Each test function, and each of its data rows, gets a fresh temporary app directory and a new,
// closed book.
class TstMeasurementBook : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opens_for_the_workflow_data();
    void opens_for_the_workflow();
    void a_refused_file_leaves_it_closed();
    void named_sets_follow_the_file_data();
    void named_sets_follow_the_file();
    void a_refused_change_changes_nothing_data();
    void a_refused_change_changes_nothing();
    void values_keep_their_count_data();
    void values_keep_their_count();
    void a_value_needs_a_current_named_set();
    void statistics_stay_as_a_fresh_load();
    void remembers_the_current_named_set_data();
    void remembers_the_current_named_set();
    void limits_per_workflow();
    void a_plan_judges_its_group();
    void excluded_values_leave_the_figures();

private:
    // Holds the book's database files for one test. It must outlive the book, which cleanup makes
    // sure of.
    std::unique_ptr<TempAppDir> dir;
    std::unique_ptr<MeasurementBook> book;
    // A coating book at 1 μm, 0 decimals, with named sets "a" and "b", "b" current.
    void open_coating(std::uint32_t serial = 7);
};

// Qt calls this before every test function and every data row, so no book state or file carries
// over between cases.
void TstMeasurementBook::init()
{
    dir = std::make_unique<TempAppDir>();
    book = std::make_unique<MeasurementBook>();
}

// The book goes first, so its file is closed before the directory holding it is removed.
void TstMeasurementBook::cleanup()
{
    book.reset();
    dir.reset();
}

// Index 1 in set_current is the second named set, "b". The strings "G1" and "G2" are passed
// alongside the names "a" and "b".
void TstMeasurementBook::open_coating(std::uint32_t serial)
{
    book->open(identity(serial), Workflow::Coating);
    book->unit_name = QStringLiteral("μm");
    book->decimals = 0;
    book->create_named(QStringLiteral("G1"), QStringLiteral("a"));
    book->create_named(QStringLiteral("G2"), QStringLiteral("b"));
    book->set_current(1);
}

// Workflows are passed as plain ints. Number 3 is neither coating nor hardness and is still served
// with the hardness tables (2).
void TstMeasurementBook::opens_for_the_workflow_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<int>("served");
    QTest::newRow("coating") << 1 << 1;
    QTest::newRow("hardness") << 2 << 2;
    QTest::newRow("another number: the hardness tables") << 3 << 2;
}

void TstMeasurementBook::opens_for_the_workflow()
{
    QFETCH(int, workflow);
    QFETCH(int, served);
    QVERIFY(!book->is_open());
    QCOMPARE(book->serial_text(), QString());
    // Opening loads the identity's texts and picks the workflow that is actually served. The
    // firmware text comes from firmware_text.
    book->open(identity(4242, 210, 0x0105), static_cast<Workflow>(workflow));
    QVERIFY(book->is_open());
    QCOMPARE(int(book->workflow()), served);
    QCOMPARE(book->serial_number(), std::optional<std::uint32_t>(4242));
    QCOMPARE(book->serial_text(), QString("4242"));
    QCOMPARE(book->meter_text(), QString("210"));
    QCOMPARE(book->firmware(), firmware_text(0x0105));
    QVERIFY(book->database()->path().endsWith("4242.db"));
    // An import belongs to the instrument and workflow it was begun for.
    QVERIFY(book->serves(PendingImport{1, {}, "4242", static_cast<Workflow>(served)}));
    QVERIFY(!book->serves(PendingImport{1, {}, "4243", static_cast<Workflow>(served)}));
    // Closing clears the database, the workflow (back to 0) and serves(), even for an import that
    // matched a moment ago.
    book->close();
    QVERIFY(!book->is_open());
    QVERIFY(!book->database());
    QCOMPARE(int(book->workflow()), 0);
    QVERIFY(!book->serves(PendingImport{1, {}, "4242", static_cast<Workflow>(served)}));
}

void TstMeasurementBook::a_refused_file_leaves_it_closed()
{
    // The coating file for serial 9 exists after this, so the hardness open below finds that file
    // and not a new one.
    open_coating(9);
    book->close();
    // The coating file is no hardness file: refused, and nothing of it kept.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, book->open(identity(9), Workflow::Hardness));
    QVERIFY(!book->is_open());
    QVERIFY(book->named_sets().isEmpty());
    QCOMPARE(book->serial_text(), QString());
}

// Each operation is a word plus a row index. The expected current index follows the shift:
// deleting row 0 moves the current set from 1 to 0, deleting the current set leaves -1, and
// inserting at 0 moves it to 2.
void TstMeasurementBook::named_sets_follow_the_file_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("current");
    QTest::newRow("create") << "create" << QStringList{"a", "b", "c"} << 1;
    QTest::newRow("rename the current one") << "rename 1" << QStringList{"a", "renamed"} << 1;
    QTest::newRow("delete one above the current") << "delete 0" << QStringList{"b"} << 0;
    QTest::newRow("delete the current one") << "delete 1" << QStringList{"a"} << -1;
    QTest::newRow("insert above the current") << "insert 0" << QStringList{"x", "a", "b"} << 2;
}

void TstMeasurementBook::named_sets_follow_the_file()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, names);
    QFETCH(int, current);
    open_coating();
    // Split on one space: "rename 1" gives words[0] "rename" and words[1] "1".
    const QStringList words = operation.split(' ');
    if (words[0] == "create")
        QVERIFY(book->create_named("G3", "c").key > 0);
    else if (words[0] == "rename")
        book->rename_named(words[1].toInt(), "renamed");
    else if (words[0] == "delete")
        book->delete_named(words[1].toInt());
    else if (words[0] == "insert")
        book->insert_named_at(0, {"G0", "x", "0", 99});
    QCOMPARE(book->named_names(), names);
    QCOMPARE(book->current(), current);
    if (words[0] == "insert")
        return; // shown only, as an import's rows are once stored
    // What the file holds is what the book shows, key by key.
    const QList<NamedSetRow> stored = book->read_named_sets();
    QCOMPARE(stored, book->named_sets());
    for (qsizetype i = 0; i < stored.size(); ++i)
        QCOMPARE(stored[i].key, book->named_sets()[i].key);
}

// Each row refuses one table and event, then runs the book operation that makes that write. "count
// a stored value" refuses only the Groups update that storing makes, so the store fails even
// though inserting the value would pass.
void TstMeasurementBook::a_refused_change_changes_nothing_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("operation");
    QTest::newRow("create") << "Groups" << "INSERT" << "create";
    QTest::newRow("rename") << "Groups" << "UPDATE" << "rename";
    QTest::newRow("delete") << "Groups" << "DELETE" << "delete";
    QTest::newRow("store a value") << "Datas" << "INSERT" << "store";
    QTest::newRow("count a stored value") << "Groups" << "UPDATE" << "store";
    QTest::newRow("delete a value") << "Datas" << "DELETE" << "delete value";
}

void TstMeasurementBook::a_refused_change_changes_nothing()
{
    QFETCH(QString, table);
    QFETCH(QString, event);
    QFETCH(QString, operation);
    // One value is stored in "b" before the refusal, so "delete value" has a row 0. It also means
    // a refused store can be told apart from an empty set.
    open_coating();
    book->store_value({"D1", {}, "100", "1"}, 0, 0);
    const QList<NamedSetRow> named = book->named_sets();
    const QStringList values = shown(*book);
    refuse(book->database()->path(), table, event);
    bool count_failed = false;
    // Every branch writes to the refused table, so every operation is expected to throw.
    const auto attempt = [&] {
        if (operation == "create")
            book->create_named("G3", "c");
        else if (operation == "rename")
            book->rename_named(1, "renamed");
        else if (operation == "delete")
            book->delete_named(1);
        else if (operation == "store")
            book->store_value({"D2", {}, "200", "1"}, 0, 0);
        else
            book->delete_value(0, count_failed);
    };
    // After the throw, both memory and file must equal the snapshot taken before. The named sets,
    // the current index 1 and the shown rows stay as they were, and "b" still holds exactly its
    // one value.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, attempt());
    QCOMPARE(book->named_sets(), named);
    QCOMPARE(book->current(), 1);
    QCOMPARE(shown(*book), values);
    QCOMPARE(book->read_named_sets(), named);
    QCOMPARE(book->database()->values(Workflow::Coating, "b").size(), 1);
}

// The count is stored as text. A number goes up by one on a store and back down on a delete ("4" →
// "5" → "4"). Any other text is left as it is.
void TstMeasurementBook::values_keep_their_count_data()
{
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("after_store");
    QTest::addColumn<QString>("after_delete");
    QTest::newRow("a number") << "4" << "5" << "4";
    QTest::newRow("not a number: stays") << "many" << "many" << "many";
}

void TstMeasurementBook::values_keep_their_count()
{
    QFETCH(QString, count);
    QFETCH(QString, after_store);
    QFETCH(QString, after_delete);
    open_coating();
    // The count is changed in the file directly. Closing and reopening makes the book read the
    // edited value.
    run_sql(book->database()->path(),
            QStringLiteral("UPDATE Groups SET datacount = '%1' WHERE groupname = 'b'").arg(count));
    book->close();
    book->open(identity(7), Workflow::Coating);
    // The named sets are put back in file order, each appended at the current end, as every reopen
    // in these tests does.
    for (const NamedSetRow& row : book->read_named_sets())
        book->insert_named_at(int(book->named_sets().size()), row);
    book->set_current(1);

    // store_value returns the index of the new row, 0 for the first one.
    const int row = book->store_value({"D1", "ignored", "123", "2"}, 0, 0);
    QCOMPARE(row, 0);
    QCOMPARE(book->rows()[0].stored.name, QString("b")); // the current named set's, whatever it was given
    QCOMPARE(book->named_sets()[1].count, after_store);
    QCOMPARE(book->read_named_sets()[1].count, after_store);
    const QList<DataRow> stored = book->database()->values(Workflow::Coating, "b");
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].key, book->rows()[0].stored.key);

    // Starts true, so the check below shows delete_value clears the flag when the count update
    // succeeds.
    bool count_failed = true;
    book->delete_value(0, count_failed);
    QVERIFY(!count_failed);
    QCOMPARE(book->row_count(), 0);
    QCOMPARE(book->named_sets()[1].count, after_delete);
    QCOMPARE(book->read_named_sets()[1].count, after_delete);
    QVERIFY(book->database()->values(Workflow::Coating, "b").isEmpty());
}

void TstMeasurementBook::a_value_needs_a_current_named_set()
{
    open_coating();
    // With no current named set (-1), a store throws std::logic_error before anything reaches the
    // file or the rows.
    book->set_current(-1);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, book->store_value({"D1", {}, "100", "1"}, 0, 0));
    QVERIFY(book->database()->values(Workflow::Coating, QString()).isEmpty());
    QCOMPARE(book->row_count(), 0);
}

// Values appended, deleted and judged again must leave the same figures as loading the same
// stored values afresh.
void TstMeasurementBook::statistics_stay_as_a_fresh_load()
{
    open_coating();
    const double lower = 150;
    const double upper = 260;
    book->set_rows(book->read_current_values(), lower, upper);
    // Stored in tenths of a micrometre, shown in micrometres; "x" is shown as no number.
    for (const char* value : {"1000", "x", "3000", "2500", "1800"})
        book->store_value({"D", {}, value, "1"}, lower, upper);
    // Rows before deleting are 100, "", 300, 250 and 180 μm. Deleting row 2 removes the 300, so
    // 250 moves to row 2.
    bool count_failed = false;
    book->delete_value(2, count_failed);
    QCOMPARE(book->judge_all(lower, 200), QList<int>({2})); // 250 now NG; the rest stay
    QCOMPARE(book->judge_all(lower, 200), QList<int>());

    const QStringList kept = shown(*book);
    const QList<Verdict> judged = verdicts(*book);
    const std::optional<Statistics> figures = book->statistics_inputs().figures();
    QCOMPARE(kept, (QStringList{"100", "", "250", "180"}));
    QCOMPARE(judged, (QList<Verdict>{Verdict::Fail, Verdict::None, Verdict::Fail, Verdict::Pass}));

    // Reloading from the file with upper limit 200 must match the incremental result. The figures
    // count 3 values because "x" has no number, while the set's stored count is "4" because it
    // counts every stored row.
    book->set_rows(book->read_current_values(), lower, 200);
    QCOMPARE(shown(*book), kept);
    QCOMPARE(verdicts(*book), judged);
    QCOMPARE(book->statistics_inputs().figures()->average, figures->average);
    QCOMPARE(book->statistics_inputs().figures()->count, 3);
    QCOMPARE(book->named_sets()[1].count, QString("4"));
}

// When served is false, set_served is not called before the second close, so the memory of "b"
// from the first close stays. A set renamed in the file is no longer found, even though its key
// stays the same.
void TstMeasurementBook::remembers_the_current_named_set_data()
{
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("expected");
    QTest::newRow("as it was") << true << "" << 0;
    QTest::newRow("renamed by another program") << true << "rename" << -1;
    QTest::newRow("not shown whole: an earlier memory stays") << false << "" << 1;
}

void TstMeasurementBook::remembers_the_current_named_set()
{
    QFETCH(bool, served);
    QFETCH(QString, meanwhile);
    QFETCH(int, expected);
    open_coating();
    book->set_served();
    book->close(); // remembers "b"
    book->open(identity(7), Workflow::Coating);
    for (const NamedSetRow& row : book->read_named_sets())
        book->insert_named_at(int(book->named_sets().size()), row);
    book->set_current(0);
    if (served)
        book->set_served();
    book->close(); // "a" when it was served, else "b" as before
    if (meanwhile == "rename") {
        book->open(identity(7), Workflow::Coating);
        // Renamed through the database directly, by key, as another program would. The book has no
        // part in it.
        book->database()->rename_named(Workflow::Coating, book->read_named_sets()[0].key, "a", "z");
        book->close();
    }
    book->open(identity(7), Workflow::Coating);
    for (const NamedSetRow& row : book->read_named_sets())
        book->insert_named_at(int(book->named_sets().size()), row);
    // remembered_current is an index into the named sets as they were reloaded: 0 for "a", 1 for
    // "b".
    QCOMPARE(book->remembered_current(), expected);
    // Another instrument remembers nothing of this one.
    book->close();
    // Serial 8 opens another file, so nothing remembered under serial 7 applies.
    book->open(identity(8), Workflow::Coating);
    QCOMPARE(book->remembered_current(), -1);
}

void TstMeasurementBook::limits_per_workflow()
{
    // Limits are text pairs kept per workflow. They can be set and read while no book is open.
    book->limits(Workflow::Coating) = {"12.5", "40"};
    book->limits(Workflow::Hardness) = {"", "x"};
    QCOMPARE(book->lower(Workflow::Coating), 12.5);
    QCOMPARE(book->upper(Workflow::Coating), 40.0);
    // A text that is not a number counts as 0.0; any workflow but coating has the hardness limits.
    QCOMPARE(book->lower(Workflow::Hardness), 0.0);
    // Workflow 3 reads the hardness upper limit "x", which gives 0.0.
    QCOMPARE(book->upper(static_cast<Workflow>(3)), 0.0);
    // The limits are the operator's: they stay when an instrument comes and goes.
    open_coating();
    book->close();
    QCOMPARE(book->limits(Workflow::Coating).upper, QString("40"));
}

void TstMeasurementBook::a_plan_judges_its_group()
{
    open_coating();
    book->limits(Workflow::Coating) = {"0", "100"}; // by these every value below is NG
    book->set_rows(book->read_current_values(), 0, 100);
    // 300, 190 and 260 μm, stored in tenths.
    for (const char* value : {"3000", "1900", "2600"})
        book->store_value({"D", {}, value, "1"}, 0, 100);
    QCOMPARE(verdicts(*book), (QList<Verdict>{Verdict::Fail, Verdict::Fail, Verdict::Fail}));

    // With ISO 19840 and an NDFT of 250, the floor is 80 % of 250 = 200 μm. store_plan takes the
    // named-set indices and returns the rows whose verdict changed: 300 and 260 go from Fail to
    // Pass.
    InspectionPlan plan;
    plan.acceptance.rule = AcceptanceRule::Iso19840;
    plan.acceptance.ndft = 250;
    plan.acceptance.area = 2; // 1 to 3 m²: 10 readings
    // A reading passes at 80 % of 250 = 200 μm or more; 190 fails, the other two now pass.
    QCOMPARE(book->store_plan({1}, plan), (QList<int>{0, 2}));
    QCOMPARE(verdicts(*book), (QList<Verdict>{Verdict::Pass, Verdict::Fail, Verdict::Pass}));
    QVERIFY(book->has_plan(1));
    QVERIFY(!book->has_plan(0));
    // While the plan holds, the shown lower limit is the floor and the upper limit is empty.
    QCOMPARE(book->shown_limits(Workflow::Coating).lower, QString("200"));
    QCOMPARE(book->shown_limits(Workflow::Coating).upper, QString());
    // The typed limits wait, and a keystroke in them changes no verdict meanwhile.
    QCOMPARE(book->limits(Workflow::Coating).upper, QString("100"));
    // judge_all with other typed limits changes no verdict, because the plan judges this group.
    QCOMPARE(book->judge_all(0, 1000), QList<int>());
    AcceptanceResult result = book->acceptance();
    QCOMPARE(result.verdict, AcceptanceResult::Verdict::Incomplete);
    QCOMPARE(result.taken, 3);
    QCOMPARE(result.required, std::optional<int>(10));
    // Mean (300 + 190 + 260) / 3 = 250: not below NDFT. 190 < 200: one reading below the floor.
    QCOMPARE(result.failed.size(), 1);
    QCOMPARE(result.failed[0].kind, FailedCondition::Kind::ReadingBelowFloor);
    QCOMPARE(result.failed[0].index, 1);

    // Seven readings more at 260 complete the count; 190 still fails the set.
    for (int k = 0; k < 7; ++k)
        book->store_value({"D", {}, "2600", "1"}, 0, 100);
    // Ten readings now meet the required count, but the 190 is still below the 200 floor, so the
    // set fails.
    QCOMPARE(book->acceptance().verdict, AcceptanceResult::Verdict::Fail);
    bool count_failed = false;
    book->delete_value(1, count_failed);
    // Nine readings left: one short of the count again.
    QCOMPARE(book->acceptance().taken, 9);
    QCOMPARE(book->acceptance().verdict, AcceptanceResult::Verdict::Incomplete);
    // Back to ten readings, all 260 or 300, with no reading below the floor and the mean above
    // NDFT: Pass.
    book->store_value({"D", {}, "2600", "1"}, 0, 100);
    QCOMPARE(book->acceptance().verdict, AcceptanceResult::Verdict::Pass);

    // The plan comes back with the named sets; the other group is judged by the limits.
    book->close();
    // The plan is read back from the file when the named sets are reloaded. Only set 1 carries it,
    // so set 0 shows the typed upper limit of 100.
    book->open(identity(7), Workflow::Coating);
    for (const NamedSetRow& row : book->read_named_sets())
        book->insert_named_at(int(book->named_sets().size()), row);
    book->set_current(0);
    QVERIFY(!book->plan());
    QCOMPARE(book->shown_limits(Workflow::Coating).upper, QString("100"));
    book->set_current(1);
    QVERIFY(book->plan());
    book->set_rows(book->read_current_values(), 0, 100);
    QCOMPARE(book->acceptance().verdict, AcceptanceResult::Verdict::Pass);
    // Removing the plan gives the typed limits back.
    book->remove_plan(1);
    QVERIFY(!book->plan());
    // After removal the typed limits 0 to 100 apply again. The ten readings (one 300 and nine 260)
    // are all above 100, so all ten fail.
    QCOMPARE(verdicts(*book).count(Verdict::Fail), 10);
}

void TstMeasurementBook::excluded_values_leave_the_figures()
{
    open_coating();
    book->limits(Workflow::Coating) = {"150", "260"};
    book->set_rows(book->read_current_values(), 150, 260);
    // The values 200, 100 and 240 μm against limits 150 to 260 give Pass, Fail and Pass before the
    // exclusion.
    for (const char* value : {"2000", "1000", "2400"})
        book->store_value({"D", {}, value, "1"}, 150, 260);
    QCOMPARE(book->statistics_inputs().figures()->count, 3);
    book->exclude(1, "probe slipped");
    QVERIFY(book->excluded(1));
    QCOMPARE(book->exclusion_reason(1), QString("probe slipped"));
    QCOMPARE(book->verdict(1), Verdict::None);
    // Left out of the figures: (200 + 240) / 2 = 220.
    QCOMPARE(book->statistics_inputs().figures()->count, 2);
    QCOMPARE(book->statistics_inputs().figures()->average, 220.0);
    // A keystroke in the limits leaves the excluded row without a verdict.
    book->limits(Workflow::Coating) = {"0", "1000"};
    book->judge_all(0, 1000);
    QCOMPARE(book->verdict(1), Verdict::None);

    // Kept in the file: read again, the row is still out.
    book->set_rows(book->read_current_values(), 0, 1000);
    QCOMPARE(book->exclusions(), (QList<QPair<int, QString>>{{1, "probe slipped"}}));
    QCOMPARE(book->statistics_inputs().figures()->count, 2);
    book->include(1);
    QVERIFY(!book->excluded(1));
    QCOMPARE(book->verdict(1), Verdict::Pass);
    QCOMPARE(book->statistics_inputs().figures()->count, 3);
    // After include, a fresh load finds no exclusions, so include removes it from the file too.
    book->set_rows(book->read_current_values(), 0, 1000);
    QVERIFY(book->exclusions().isEmpty());
}

// Runs the tests with a QCoreApplication, since nothing here needs a window.
QTEST_GUILESS_MAIN(TstMeasurementBook)
#include "tst_measurement_book.moc"
