// The data table on the real page: stored values shown in their unit or scale, judged against
// the limits, deleted one by one by a click on their painted Delete button, summarised in the
// statistics fields, and following the language.
#include "data_table.h"
#include "page_fixture.h"

#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/views.h"

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QImage>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// Column indices used by the checks: 2 holds the shown value, 3 the substrate name (coating) or
// scale name (hardness), and 4 the verdict. Columns 0 and 1 hold the identifier and the set name,
// and the tests assert that both are hidden.
constexpr int VALUE = 2;
constexpr int EXTRA = 3;
constexpr int VERDICT = 4;

// Builds one row per value for a single named set, pairing values[i] with extras[i], so extras
// must be at least as long as values. Identifiers run Data1, Data2 and so on with a fixed suffix.
// The key is left for store to fill in, and the tests compare keys against the list that store
// returns.
QList<DataRow> rows_of(const QString& name, const QStringList& values, const QStringList& extras)
{
    QList<DataRow> rows;
    for (int i = 0; i < values.size(); ++i)
        rows.append({"Data" + QString::number(i + 1) + "240611101010", name, values[i], extras[i]});
    return rows;
}

// Keeps the input order, so a comparison against stored() also checks the order in which rows come
// back.
QList<RowKey> keys_of(const QList<DataRow>& rows)
{
    QList<RowKey> keys;
    for (const DataRow& row : rows)
        keys << row.key;
    return keys;
}

// Runs `act` once the next question box is open, then presses `answer` on it.
void on_next_question(QObject* scope, std::function<void()> act, QMessageBox::StandardButton answer)
{
    // Parenting to scope means that if no question ever opens, the timer is destroyed with scope
    // instead of polling into later tests.
    auto* probe = new QTimer(scope);
    probe->setInterval(2);
    QObject::connect(probe, &QTimer::timeout, scope, [probe, act, answer] {
        // Only an active, visible QMessageBox ends the polling, so a progress dialog or any other
        // modal widget is ignored and the probe keeps waiting.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopping before act runs means the action fires at most once, even if act turns the
        // event loop and another tick arrives.
        probe->stop();
        probe->deleteLater();
        // act runs while the question is still open and before the answer is pressed, so the code
        // that continues after the question sees whatever act changed.
        act();
        box->button(answer)->click();
    });
    probe->start();
}

// Expected texts of the Chinese interface: the pass and NG verdicts, and the substrate names for
// extras "1" and "2". Their English forms "Pass", "NG", "Fe" and "NFe" are checked in
// language_switch_with_rows.
const QString PASS = QStringLiteral("合格");
const QString NG = QStringLiteral("不合格");
const QString IRON = QStringLiteral("铁");
const QString NON_FERROUS = QStringLiteral("非铁");

// Pixels of `rect` (in the table's viewport) that are clearly red, as NG is shown.
int red_pixels(QTableWidget& table, const QRect& rect)
{
    // grab renders the viewport region as painted, so selection highlighting and item colours are
    // both part of what gets counted.
    const QImage picture = table.viewport()->grab(rect).toImage();
    int red = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Each bool adds 0 or 1. The thresholds accept strong red and reject greys, white and
            // any colour with a strong green or blue part.
            red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
        }
    }
    return red;
}

} // namespace

class TstDataTable : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void coating_rows_data();
    void coating_rows();
    void hardness_rows_data();
    void hardness_rows();
    void limits_rejudge_data();
    void limits_rejudge();
    void limits_of_the_other_workflow_change_nothing();
    void empty_named_set_shows_nothing();
    void unreadable_data_is_told();

    void delete_removes_only_the_chosen_row();
    void delete_answered_no_changes_nothing();
    void delete_looks_the_row_up_after_the_question_data();
    void delete_looks_the_row_up_after_the_question();
    void delete_lowers_the_checked_row_only_data();
    void delete_lowers_the_checked_row_only();
    void delete_failure_is_told();
    void delete_of_an_unconvertible_row();

    void insert_appends_with_its_key();
    void statistics_follow_appends_deletions_and_limits();
    void first_scale();
    void fill_goes_on_through_cancel_and_live_values();
    void fill_stops_when_the_page_is_cleared();
    void language_switch_with_rows();

    void selected_rows_keep_the_red_of_ng_data();
    void selected_rows_keep_the_red_of_ng();
    void value_axes_name_every_scale_data();
    void value_axes_name_every_scale();

private:
    // Built afresh in init and destroyed in cleanup, so every test function and every data row
    // starts with its own page, database and answerer.
    std::unique_ptr<PageFixture> f;
};

void TstDataTable::init()
{
    f = std::make_unique<PageFixture>();
}

void TstDataTable::cleanup()
{
    f.reset();
}

void TstDataTable::coating_rows_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("substrates");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("verdicts");
    // In the statistics column, the seven expected fields read as maximum, minimum, mean,
    // population spread, passes, NGs and count of numeric values.
    QTest::addColumn<QStringList>("statistics");

    // In μm, the stored value divided by 10 is shown with one decimal, so 987 becomes 98.7. "abc"
    // shows nothing, gets no verdict and is not counted, and substrate "3" has no name. Over 98.7,
    // -2.5 and 100.0 the fields are: max 100.0, min -2.5, mean 196.2/3 = 65.4, spread 48.0, 2
    // passes, 1 NG, count 3 of the 4 rows.
    QTest::newRow("μm, a value that is not a number")
        << int(MICROMETRE) << QStringList{"987", "-25", "abc", "1000"} << QStringList{"1", "2", "3", "1"} << "0"
        << "100" << QStringList{"98.7", "-2.5", "", "100.0"} << QStringList{IRON, NON_FERROUS, "", IRON}
        << QStringList{PASS, NG, "", PASS} << QStringList{"100.0", "-2.5", "65.4", "48.0", "2", "1", "3"};
    // 987 becomes 0.099, which equals the lower limit 0.099 and passes. -1 becomes -0.000 and
    // fails. The mean 0.050 comes from the shown 0.099 and 0.000, which gives 0.0495 rounded up.
    // The raw 0.0987 and -0.0001 would give 0.049.
    QTest::newRow("mm with 3 decimals: judged and counted as shown")
        << int(MILLIMETRE) << QStringList{"987", "-1"} << QStringList{"1", "1"} << "0.099" << "1"
        << QStringList{"0.099", "-0.000"} << QStringList{IRON, IRON} << QStringList{PASS, NG}
        << QStringList{"0.099", "-0.000", "0.050", "0.050", "1", "1", "2"};
    // The shown 3.89 equals both limits and passes, so both limits are inclusive. With one value
    // the spread is 0.00, using the unit's two decimals.
    QTest::newRow("mil, equal to both limits")
        << int(MIL) << QStringList{"987"} << QStringList{"2"} << "3.89" << "3.89" << QStringList{"3.89"}
        << QStringList{NON_FERROUS} << QStringList{PASS} << QStringList{"3.89", "3.89", "3.89", "0.00", "1", "0", "1"};
    // With both limits empty, the nonzero 703.7 is NG, so the row has 0 passes and 1 NG.
    QTest::newRow("g/m², both limits empty")
        << int(GRAMS) << QStringList{"987"} << QStringList{"1"} << "" << "" << QStringList{"703.7"}
        << QStringList{IRON} << QStringList{NG} << QStringList{"703.7", "703.7", "703.7", "0.0", "0", "1", "1"};
    // The mean is (0.0 - 0.3 + 0.4)/3 = 0.033, which shows as 0.0. Only the zero value passes.
    QTest::newRow("both limits empty: zero passes, any other value fails")
        << int(MICROMETRE) << QStringList{"0", "-3", "4"} << QStringList{"1", "1", "1"} << "" << ""
        << QStringList{"0.0", "-0.3", "0.4"} << QStringList{IRON, IRON, IRON} << QStringList{PASS, NG, NG}
        << QStringList{"0.4", "-0.3", "0.0", "0.3", "1", "2", "3"};
    // With an inverted range no value can pass, yet max, min, mean and spread are still computed
    // from 30.0 and 10.0.
    QTest::newRow("lower above upper: every value fails")
        << int(MICROMETRE) << QStringList{"300", "100"} << QStringList{"1", "1"} << "50" << "10"
        << QStringList{"30.0", "10.0"} << QStringList{IRON, IRON} << QStringList{NG, NG}
        << QStringList{"30.0", "10.0", "20.0", "10.0", "0", "2", "2"};
    // With an unconvertible unit, substrate names still appear but values and verdicts do not. The
    // first four fields read "----" and the counts read 0. This differs from an empty set, where
    // all seven fields read "----".
    QTest::newRow("unknown unit: no values, no verdicts")
        << int(INCH) << QStringList{"987", "5"} << QStringList{"1", "2"} << "0" << "100" << QStringList{"", ""}
        << QStringList{IRON, NON_FERROUS} << QStringList{"", ""}
        << QStringList{"----", "----", "----", "----", "0", "0", "0"};
}

void TstDataTable::coating_rows()
{
    QFETCH(int, unit);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, substrates);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, names);
    QFETCH(QStringList, verdicts);
    QFETCH(QStringList, statistics);
    QVERIFY(f->open_coating(std::uint16_t(unit)));
    f->limit(true).setText(lower);
    f->limit(false).setText(upper);
    // The limits are set before show, so the first judging of the rows already uses them.
    const QList<DataRow> rows = f->store(rows_of("g1", stored, substrates));
    // A second set in the same table; none of its rows may appear when g1 is shown.
    f->store(rows_of("other", {"5"}, {"1"}));

    QVERIFY(f->show("g1"));
    QTableWidget& table = f->data_table();
    QCOMPARE(table.rowCount(), stored.size());
    // mid trims the list of four identifiers to the number of stored values for the data row at
    // hand.
    QCOMPARE(column_texts(table, 0), QStringList({"Data1240611101010", "Data2240611101010", "Data3240611101010",
                                                  "Data4240611101010"}).mid(0, stored.size()));
    QCOMPARE(column_texts(table, 1), QStringList(stored.size(), "g1"));
    QCOMPARE(column_texts(table, VALUE), shown);
    QCOMPARE(column_texts(table, EXTRA), names);
    QCOMPARE(column_texts(table, VERDICT), verdicts);
    QCOMPARE(f->statistics(), statistics);
    for (int row = 0; row < table.rowCount(); ++row) {
        // Each row carries its stored key in the UserRole of column 0, and deletion relies on this
        // key.
        QCOMPARE(table.item(row, 0)->data(Qt::UserRole).toLongLong(), rows[row].key);
        const QTableWidgetItem* verdict = table.item(row, VERDICT);
        // Only NG verdicts are checked for red text, and empty verdicts are not checked for
        // alignment.
        if (verdicts[row] == NG)
            QCOMPARE(verdict->foreground().color(), QColor("red"));
        if (!verdicts[row].isEmpty())
            QCOMPARE(verdict->textAlignment(), int(Qt::AlignCenter));
        // Every row gets a painted Delete button, labelled in the current (Chinese) language.
        QCOMPARE(delete_text(table, row), QString("删除"));
    }
    QVERIFY(table.isColumnHidden(0));
    QVERIFY(table.isColumnHidden(1));
}

// Scale 16 names HRC with one decimal, 21 names HV with no decimals, and 99 has no name and no
// decimals. The value column formats each row by its own scale. The statistics use the decimals of
// the last row's scale, so the first case gives mean 707.3/3 = 236.
void TstDataTable::hardness_rows_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("scales");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<QStringList>("statistics");
    // Limits 45.3 to 100: the stored 45.29999923706055 is below 45.3, its shown 45.3 is not.
    QTest::newRow("unknown scale last: no decimals")
        << QStringList{"45.29999923706055", "612.5", "50"} << QStringList{"16", "21", "99"}
        << QStringList{"45.3", "612", "50"} << QStringList{"HRC", "HV", ""} << QStringList{PASS, NG, PASS}
        << QStringList{"612", "45", "236", "266", "2", "1", "3"};
    // The same rows are reordered so that HRC comes last, and the statistics gain one decimal:
    // mean 235.8, and max 612.0 taken from the shown 612 rather than the stored 612.5.
    QTest::newRow("mixed scales: the decimals of the last row's scale")
        << QStringList{"612.5", "50", "45.29999923706055"} << QStringList{"21", "99", "16"}
        << QStringList{"612", "50", "45.3"} << QStringList{"HV", "", "HRC"} << QStringList{NG, PASS, PASS}
        << QStringList{"612.0", "45.3", "235.8", "266.0", "2", "1", "3"};
    // The text "nan" is shown as it is but gets no verdict. Only 60.0 is counted, giving count 1
    // and spread 0.0.
    QTest::newRow("NaN from the instrument: shown, counted nowhere")
        << QStringList{"nan", "60"} << QStringList{"16", "16"} << QStringList{"nan", "60.0"}
        << QStringList{"HRC", "HRC"} << QStringList{"", PASS} << QStringList{"60.0", "60.0", "60.0", "0.0", "1", "0", "1"};
    // An unreadable scale leaves the value, name and verdict all empty, and the row is not
    // counted.
    QTest::newRow("a scale that is not a number")
        << QStringList{"45.29999923706055", "60"} << QStringList{"x", "16"} << QStringList{"", "60.0"}
        << QStringList{"", "HRC"} << QStringList{"", PASS} << QStringList{"60.0", "60.0", "60.0", "0.0", "1", "0", "1"};
}

void TstDataTable::hardness_rows()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, scales);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, names);
    QFETCH(QStringList, verdicts);
    QFETCH(QStringList, statistics);
    QVERIFY(f->open_hardness());
    f->limit(true).setText("45.3");
    f->limit(false).setText("100");
    f->store(rows_of("s1", stored, scales));
    QVERIFY(f->show("s1"));
    QTableWidget& table = f->data_table();
    QCOMPARE(column_texts(table, VALUE), shown);
    QCOMPARE(column_texts(table, EXTRA), names);
    QCOMPARE(column_texts(table, VERDICT), verdicts);
    QCOMPARE(f->statistics(), statistics);
}

void TstDataTable::limits_rejudge_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<QString>("pass");
    // pass and ng replace fields 4 and 5 of the statistics taken before typing.
    QTest::addColumn<QString>("ng");
    // Shown values: 0.0, 10.0, 25.5, 40.0 and one that is not a number.
    QTest::newRow("both empty") << "" << "" << QStringList{PASS, NG, NG, NG, ""} << "1" << "3";
    // Limits 10 and 40 are inclusive, so 10.0, 25.5 and 40.0 pass while 0.0 fails.
    QTest::newRow("equal to either limit") << "10" << "40" << QStringList{NG, PASS, PASS, PASS, ""} << "3" << "1";
    QTest::newRow("lower above upper") << "40" << "10" << QStringList{NG, NG, NG, NG, ""} << "0" << "4";
    // "25." reads as 25, so only 25.5 lies within 25 to 30.
    QTest::newRow("half-typed number") << "25." << "30" << QStringList{NG, NG, PASS, NG, ""} << "1" << "3";
}

void TstDataTable::limits_rejudge()
{
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QStringList, verdicts);
    QFETCH(QString, pass);
    QFETCH(QString, ng);
    QVERIFY(f->open_coating(MICROMETRE));
    // The stored 0, 100, 255 and 400 show as 0.0, 10.0, 25.5 and 40.0; "x" shows nothing.
    f->store(rows_of("g1", {"0", "100", "255", "400", "x"}, {"1", "1", "1", "1", "1"}));
    QVERIFY(f->show("g1"));
    // Captured before typing; max, min, mean, spread and count must not move when only the limits
    // change.
    const QStringList before = f->statistics();

    // Typed as the operator types: every keystroke judges again.
    f->limit(true).clear();
    // Clearing both fields first means keyClicks types into empty fields, so the limit texts end
    // as exactly lower and upper.
    f->limit(false).clear();
    QTest::keyClicks(&f->limit(true), lower);
    QTest::keyClicks(&f->limit(false), upper);
    QCOMPARE(column_texts(f->data_table(), VERDICT), verdicts);
    QStringList expected = before;
    expected[4] = pass;
    expected[5] = ng;
    QCOMPARE(f->statistics(), expected); // only the pass and NG fields change
}

void TstDataTable::limits_of_the_other_workflow_change_nothing()
{
    // With the coating limits as the fixture leaves them, 10.0 is NG. Setting lineEdit_upper2 to
    // 100 must leave that verdict and the pass count of 0 as they were.
    QVERIFY(f->open_coating(MICROMETRE));
    f->store(rows_of("g1", {"100"}, {"1"}));
    QVERIFY(f->show("g1"));
    QCOMPARE(column_texts(f->data_table(), VERDICT), QStringList{NG});
    f->page->findChild<QLineEdit*>("lineEdit_upper2")->setText("100");
    QCOMPARE(column_texts(f->data_table(), VERDICT), QStringList{NG});
    QCOMPARE(f->statistics()[4], QString("0"));
}

void TstDataTable::empty_named_set_shows_nothing()
{
    QVERIFY(f->open_coating(MICROMETRE));
    f->store(rows_of("g1", {"100"}, {"1"}));
    QVERIFY(f->show("g1"));
    // show of a set with no stored rows returns false, empties the table and resets all seven
    // fields. The next check proves that no message is shown for it.
    QVERIFY(!f->show("empty"));
    QCOMPARE(f->data_table().rowCount(), 0);
    QCOMPARE(f->statistics(), QStringList({"----", "----", "----", "----", "----", "----", "----"}));
    QVERIFY(f->answerer.seen().isEmpty());
}

void TstDataTable::unreadable_data_is_told()
{
    QVERIFY(f->open_coating(MICROMETRE));
    // Dropping the Datas table makes the read fail, which should produce exactly one message and
    // an empty table.
    QVERIFY(f->run_sql("DROP TABLE Datas"));
    QVERIFY(!f->show("g1"));
    QCOMPARE(f->answerer.texts(), QStringList{"读取数据失败！"});
    QCOMPARE(f->data_table().rowCount(), 0);
}

void TstDataTable::delete_removes_only_the_chosen_row()
{
    QVERIFY(f->open_coating(MICROMETRE));
    // Adds a checked row for g1 with count "3" to the named table. Its index is kept so the count
    // can be read after the deletion.
    const int named = f->add_named_row("g1", "3", true);
    // Three values, the last two measured in the same second: one identifier.
    QList<DataRow> rows = rows_of("g1", {"100", "200", "300"}, {"1", "1", "1"});
    // Rows 2 and 3 share one identifier. Deleting table row 2 must remove only that row, which is
    // why deletion goes by key and not by identifier.
    rows[2].id = rows[1].id;
    rows = f->store(rows);
    QVERIFY(f->show("g1"));

    // Queues Yes as the answer to the confirmation question that the click raises.
    f->answerer.queue(QMessageBox::Yes);
    click_data_delete(f->data_table(), 2);

    QCOMPARE(f->answerer.seen().size(), 1);
    QCOMPARE(f->answerer.seen()[0].title, QString("提示"));
    QCOMPARE(f->answerer.seen()[0].text, QString("确定要删除这条数据吗？"));
    QCOMPARE(column_texts(f->data_table(), VALUE), QStringList({"10.0", "20.0"}));
    QCOMPARE(f->data_table().item(1, 0)->data(Qt::UserRole).toLongLong(), rows[1].key);
    QCOMPARE(keys_of(f->stored("g1")), QList<RowKey>({rows[0].key, rows[1].key}));
    // For 10.0 and 20.0 with empty limits the fields are: max 20.0, min 10.0, mean 15.0, spread
    // 5.0, 0 passes, 2 NGs, count 2.
    QCOMPARE(f->statistics(), QStringList({"20.0", "10.0", "15.0", "5.0", "0", "2", "2"}));
    // The count of the checked row bearing the name goes down by one, shown and stored.
    QCOMPARE(FirstPage::_cell_at(&f->named_table(), named, 2), QString("2"));
    // The stored count is looked up by the key held in column 0 of the named row, so it is checked
    // apart from the shown text.
    QCOMPARE(f->stored_count(f->named_table().item(named, 0)->data(Qt::UserRole).toLongLong()), QString("2"));
}

void TstDataTable::delete_answered_no_changes_nothing()
{
    QVERIFY(f->open_coating(MICROMETRE));
    const int named = f->add_named_row("g1", "2", true);
    f->store(rows_of("g1", {"100", "200"}, {"1", "1"}));
    QVERIFY(f->show("g1"));
    const QStringList statistics = f->statistics();
    // Answering No must leave the table rows, stored rows, statistics and named count as they
    // were.
    f->answerer.queue(QMessageBox::No);
    click_data_delete(f->data_table(), 0);
    QCOMPARE(f->answerer.seen().size(), 1);
    QCOMPARE(f->data_table().rowCount(), 2);
    QCOMPARE(f->stored("g1").size(), 2);
    QCOMPARE(f->statistics(), statistics);
    QCOMPARE(FirstPage::_cell_at(&f->named_table(), named, 2), QString("2"));
}

void TstDataTable::delete_looks_the_row_up_after_the_question_data()
{
    QTest::addColumn<bool>("emptied"); // else the first row goes while the question is open
    QTest::newRow("a row above goes meanwhile") << false;
    QTest::newRow("the table is emptied meanwhile") << true;
}

void TstDataTable::delete_looks_the_row_up_after_the_question()
{
    QFETCH(bool, emptied);
    QVERIFY(f->open_coating(MICROMETRE));
    const QList<DataRow> rows = f->store(rows_of("g1", {"100", "200", "300"}, {"1", "1", "1"}));
    QVERIFY(f->show("g1"));
    QTableWidget& table = f->data_table();
    // With the answerer paused, the question appears as a real box for on_next_question to find
    // and answer.
    f->answerer.set_paused(true);
    QObject scope; // ends the watch with this test, also when it fails
    // Meanwhile another named set is chosen, or the first value is deleted (a second click
    // answered first).
    on_next_question(
        &scope,
        [&] {
            if (emptied) {
                // Clearing the coating rows removes the clicked row from the table, so after Yes
                // the delete finds nothing to act on.
                f->page->_clear_data_rows(Workflow::Coating);
            } else {
                bool count_failed = false;
                // Deletes the first value both from storage and from the table, so the clicked
                // row, 30.0, moves from row 2 to row 1.
                f->page->book.delete_value(0, count_failed);
                table.removeRow(0);
            }
        },
        QMessageBox::Yes);
    // Clicks the Delete button of row 2, which holds the stored 300 shown as 30.0.
    click_data_delete(table, 2);
    if (emptied) {
        QCOMPARE(f->stored("g1").size(), 3); // the clicked row is gone from the table: nothing deleted
        return;
    }
    // The clicked row (now the second) was deleted, not whatever row 2 became.
    QCOMPARE(column_texts(table, VALUE), QStringList{"20.0"});
    QCOMPARE(keys_of(f->stored("g1")), QList<RowKey>({rows[1].key}));
}

void TstDataTable::delete_lowers_the_checked_row_only_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<bool>>("checked");
    QTest::addColumn<QStringList>("counts");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("the checked one of two bearing the name")
        << QStringList{"g1", "g1"} << QList<bool>{false, true} << QStringList{"5", "5"} << QStringList{"5", "4"};
    QTest::newRow("another named set before the current one")
        << QStringList{"g2", "g1"} << QList<bool>{false, true} << QStringList{"5", "5"} << QStringList{"5", "4"};
    QTest::newRow("a count that is not a number stays")
        << QStringList{"g1"} << QList<bool>{true} << QStringList{"many"} << QStringList{"many"};
}

void TstDataTable::delete_lowers_the_checked_row_only()
{
    QFETCH(QStringList, names);
    QFETCH(QList<bool>, checked);
    QFETCH(QStringList, counts);
    QFETCH(QStringList, after);
    QVERIFY(f->open_coating(MICROMETRE));
    for (int i = 0; i < names.size(); ++i)
        f->add_named_row(names[i], counts[i], checked[i]);
    // A single value, so the table is empty after the deletion.
    f->store(rows_of("g1", {"100"}, {"1"}));
    QVERIFY(f->show("g1"));
    f->answerer.queue(QMessageBox::Yes);
    click_data_delete(f->data_table(), 0);
    QCOMPARE(f->data_table().rowCount(), 0);
    QCOMPARE(column_texts(f->named_table(), 2), after);
    for (int row = 0; row < names.size(); ++row)
        QCOMPARE(f->stored_count(f->named_table().item(row, 0)->data(Qt::UserRole).toLongLong()), after[row]);
    QCOMPARE(f->answerer.seen().size(), 1); // the question only
}

void TstDataTable::delete_failure_is_told()
{
    QVERIFY(f->open_coating(MICROMETRE));
    f->add_named_row("g1", "1", true);
    f->store(rows_of("g1", {"100"}, {"1"}));
    QVERIFY(f->show("g1"));
    const QStringList statistics = f->statistics();
    // The table is dropped after show, so the read succeeds and only the deletion fails.
    QVERIFY(f->run_sql("DROP TABLE Datas"));
    f->answerer.queue(QMessageBox::Yes);
    click_data_delete(f->data_table(), 0);
    // The question comes first and the failure message second. The table row, statistics and named
    // count stay unchanged.
    QCOMPARE(f->answerer.texts(), QStringList({"确定要删除这条数据吗？", "删除数据失败！"}));
    QCOMPARE(f->data_table().rowCount(), 1);
    QCOMPARE(f->statistics(), statistics);
    QCOMPARE(column_texts(f->named_table(), 2), QStringList{"1"});
}

void TstDataTable::delete_of_an_unconvertible_row()
{
    // In inches no values are shown, yet rows can still be deleted by their key.
    QVERIFY(f->open_coating(INCH));
    f->store(rows_of("g1", {"100", "200"}, {"1", "1"}));
    QVERIFY(f->show("g1"));
    f->answerer.queue(QMessageBox::Yes);
    click_data_delete(f->data_table(), 0);
    QCOMPARE(f->data_table().rowCount(), 1);
    QCOMPARE(f->stored("g1").size(), 1);
    // The counts stay 0 after the deletion because neither row was ever counted.
    QCOMPARE(f->statistics(), QStringList({"----", "----", "----", "----", "0", "0", "0"}));
}

// Appends and deletions update the statistics without reading every row again: after each
// step they must read as a fresh load of the same stored values does.
void TstDataTable::statistics_follow_appends_deletions_and_limits()
{
    QVERIFY(f->open_coating(MICROMETRE));
    // These show as 10.0, nothing, 30.0 and 25.0. With limits 15 to 26 typed next, only 25.0
    // passes.
    f->store(rows_of("g1", {"100", "x", "300", "250"}, {"1", "2", "1", "1"}));
    QVERIFY(f->show("g1"));
    QTest::keyClicks(&f->limit(true), "15");
    QTest::keyClicks(&f->limit(false), "26");
    // Captures the shown fields, reloads g1 with show, and compares the two. Because show rebuilds
    // the table, later row indices refer to the order in which rows are stored.
    const auto same_as_a_fresh_load = [this](const char* step) {
        const QStringList shown = f->statistics();
        if (!f->show("g1"))
            return false;
        if (f->statistics() != shown) {
            qWarning() << step << "shown" << shown << "fresh" << f->statistics();
            return false;
        }
        return true;
    };
    // Saves a live measurement with extra "2"; it is stored and appended to the table.
    const auto append = [this](const QString& value) { f->page->_save_live_value(value, "2"); };
    append("180");
    append("40");
    // Count 5 covers 10.0, 30.0, 25.0, 18.0 and 4.0; "x" is not counted.
    QCOMPARE(f->statistics().last(), QString("5"));
    QVERIFY(same_as_a_fresh_load("appended"));

    f->answerer.queue(QMessageBox::Yes);
    // After the reload the order is 10.0, x, 30.0, 25.0, 18.0, 4.0, so row 2 is the 30.0.
    click_data_delete(f->data_table(), 2); // "300", an NG
    append("210");
    QVERIFY(same_as_a_fresh_load("deleted, appended"));

    f->limit(false).clear();
    // Lowering the upper limit to 19 judges every existing row again before 19.0 is appended.
    QTest::keyClicks(&f->limit(false), "19");
    append("190");
    f->answerer.queue(QMessageBox::Yes);
    // Row 0 holds 10.0 after the previous reload.
    click_data_delete(f->data_table(), 0);
    QCOMPARE(f->statistics()[4], QString("2")); // 18.0 and 19.0 pass; 25.0, 4.0, 21.0 do not
    QVERIFY(same_as_a_fresh_load("limits changed, appended, deleted"));
}

void TstDataTable::insert_appends_with_its_key()
{
    QVERIFY(f->open_hardness());
    f->store(rows_of("s1", {"45.29999923706055"}, {"16"}));
    QVERIFY(f->show("s1"));
    // The live value 61.25 with scale 16 is shown under HRC as 61.2.
    f->page->_save_live_value("61.25", "16");
    QCOMPARE(column_texts(f->data_table(), VALUE), QStringList({"45.3", "61.2"}));
    QCOMPARE(f->stored("s1").size(), 2);
    // The appended table row carries the key that storage gave it, which is the key of the last
    // stored row.
    QCOMPARE(f->data_table().item(1, 0)->data(Qt::UserRole).toLongLong(), f->stored("s1").last().key);
    QCOMPARE(f->statistics().last(), QString("2"));
    // The appended row is deleted by its own key.
    f->answerer.queue(QMessageBox::Yes);
    click_data_delete(f->data_table(), 1);
    QCOMPARE(f->stored("s1").size(), 1);
    // The first row survives with its raw stored text; only the shown value was rounded.
    QCOMPARE(f->stored("s1").first().measured_value, QString("45.29999923706055"));
}

void TstDataTable::first_scale()
{
    QVERIFY(f->open_hardness());
    // Empty before any rows are shown. Afterwards it gives the scale name of the first row: 16
    // gives HRC.
    QCOMPARE(f->page->_first_scale(), QString());
    f->store(rows_of("s1", {"45", "612"}, {"16", "21"}));
    QVERIFY(f->show("s1"));
    QCOMPARE(f->page->_first_scale(), QString("HRC"));
}

void TstDataTable::fill_goes_on_through_cancel_and_live_values()
{
    QVERIFY(f->open_coating(MICROMETRE));
    // Enough rows that the fill shows a progress dialog and turns the event loop while it runs.
    constexpr int ROWS = 40000;
    QList<DataRow> rows;
    for (int i = 0; i < ROWS; ++i)
        rows.append({"Data" + QString::number(i + 1) + "240611101010", "g1", QString::number(i % 1000), "1"});
    // Inserted straight into the database so that only show has to fill the table.
    f->page->database()->insert_data1_many(rows);

    // While the fill runs: Cancel pressed on its progress dialog, and a live value arriving.
    int cancels = 0;
    bool live_added = false;
    QTimer during;
    during.setInterval(1);
    // Polls every millisecond while show runs, and acts only while a progress dialog is the active
    // modal widget.
    connect(&during, &QTimer::timeout, this, [&] {
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!progress)
            return;
        // Clicks the dialog's first push button up to three times; the fill must carry on
        // regardless.
        if (auto* cancel = progress->findChild<QPushButton*>(); cancel && cancels < 3) {
            cancel->click();
            ++cancels;
        }
        if (!live_added) {
            live_added = true;
            // Adds one live value during the fill: the stored 5000 shows as 500.0, and extra "2"
            // shows as the non-ferrous name.
            f->page->_save_live_value("5000", "2");
        }
    });
    during.start();
    QVERIFY(f->show("g1"));
    during.stop();

    QVERIFY(cancels > 0);
    QVERIFY(live_added);
    QTableWidget& table = f->data_table();
    // All 40000 rows plus the live one, which must come last. Row 39999 holds 39999 % 1000 = 999,
    // shown as 99.9.
    QCOMPARE(table.rowCount(), ROWS + 1);
    QCOMPARE(f->page->_cell(ROWS - 1, VALUE), QString("99.9"));
    QCOMPARE(f->page->_cell(ROWS, VALUE), QString("500.0"));
    QCOMPARE(f->page->_cell(ROWS, EXTRA), NON_FERROUS);
    // Every row is numeric, so the count is 40001.
    QCOMPARE(f->statistics().last(), QString::number(ROWS + 1));
    QCOMPARE(f->answerer.seen().first().kind, QString("QProgressDialog"));
    QCOMPARE(f->answerer.seen().first().text, QString("正在更新数据，请等待……"));
    QCOMPARE(f->answerer.seen().first().title, QString(" "));
    // Once show returns, the dialog is gone and table updates are enabled again.
    QVERIFY(!qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()));
    QVERIFY(table.updatesEnabled());
}

void TstDataTable::fill_stops_when_the_page_is_cleared()
{
    QVERIFY(f->open_coating(MICROMETRE));
    QList<DataRow> rows;
    for (int i = 0; i < 40000; ++i)
        rows.append({"Data" + QString::number(i + 1) + "240611101010", "g1", "100", "1"});
    f->page->database()->insert_data1_many(rows);
    bool cleared = false;
    QTimer during;
    during.setInterval(1);
    connect(&during, &QTimer::timeout, this, [&] {
        if (!cleared && qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
            cleared = true;
            // Clearing the page mid-fill makes show return false. The table is left empty, the
            // page is left without a workflow, and the count field reads "----".
            f->page->clear_page(); // the instrument went away
        }
    });
    during.start();
    QVERIFY(!f->show("g1"));
    during.stop();
    QVERIFY(cleared);
    QCOMPARE(f->data_table().rowCount(), 0);
    QCOMPARE(f->page->ui_index, Workflow::None);
    QCOMPARE(f->page->findChild<QLineEdit*>("lineEdit_countValue1")->text(), QString("----"));
}

void TstDataTable::language_switch_with_rows()
{
    QVERIFY(f->open_coating(MICROMETRE));
    f->limit(true).setText("10");
    f->limit(false).setText("20");
    // With limits 10 to 20 these show as 15.0 (pass), 30.0 (NG), nothing and 12.0 (pass). Extra
    // "7" has no substrate name.
    f->store(rows_of("g1", {"150", "300", "x", "120"}, {"1", "2", "1", "7"}));
    QVERIFY(f->show("g1"));
    QTableWidget& table = f->data_table();
    const QStringList statistics = f->statistics();
    const QStringList values = column_texts(table, VALUE);

    // false selects English; the shown values and statistics must survive the switch untouched.
    f->window->set_language(false);
    QCOMPARE(column_texts(table, EXTRA), QStringList({"Fe", "NFe", "Fe", ""}));
    QCOMPARE(column_texts(table, VERDICT), QStringList({"Pass", "NG", "", "Pass"}));
    QCOMPARE(table.item(1, VERDICT)->foreground().color(), QColor("red"));
    for (int row = 0; row < table.rowCount(); ++row)
        QCOMPARE(delete_text(table, row), QString("Delete"));
    QCOMPARE(column_texts(table, VALUE), values);
    QCOMPARE(f->statistics(), statistics); // not recomputed, and still true
    QVERIFY(table.isColumnHidden(0));
    QVERIFY(table.isColumnHidden(1));
    QCOMPARE(table.horizontalHeaderItem(VERDICT)->text(), QString("Pass or Not"));

    // Verdicts of either language are counted alike.
    f->page->_calculate_statistics();
    QCOMPARE(f->statistics(), statistics);

    // Switching back restores the Chinese names, verdicts and button texts.
    f->window->set_language(true);
    QCOMPARE(column_texts(table, EXTRA), QStringList({IRON, NON_FERROUS, IRON, ""}));
    QCOMPARE(column_texts(table, VERDICT), QStringList({PASS, NG, "", PASS}));
    for (int row = 0; row < table.rowCount(); ++row)
        QCOMPARE(delete_text(table, row), QString("删除"));
}

void TstDataTable::selected_rows_keep_the_red_of_ng_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QList<int>>("selected");
    // Rows: 15.0 passes, 30.0 is NG, 12.0 passes.
    QTest::newRow("NG row selected") << true << QList<int>{1};
    QTest::newRow("all selected, English") << false << QList<int>{0, 1, 2};
    QTest::newRow("a passing row selected") << true << QList<int>{0};
    QTest::newRow("nothing selected") << true << QList<int>{};
}

void TstDataTable::selected_rows_keep_the_red_of_ng()
{
    QFETCH(bool, chinese);
    QFETCH(QList<int>, selected);
    QVERIFY(f->open_coating(MICROMETRE));
    // The language is set before show, so the rows are first built in the chosen language.
    f->window->set_language(chinese);
    f->limit(true).setText("10");
    f->limit(false).setText("20");
    f->store(rows_of("g1", {"150", "300", "120"}, {"1", "1", "1"}));
    QVERIFY(f->show("g1"));
    QTableWidget& table = f->data_table();
    // The window must be shown and exposed so that grab paints real pixels.
    f->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    // Starts from no selection, so only the rows listed in selected are highlighted.
    table.clearSelection();
    for (const int row : selected)
        table.selectionModel()->select(table.model()->index(row, VERDICT),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (int row = 0; row < table.rowCount(); ++row) {
        const QRect cell = table.visualRect(table.model()->index(row, VERDICT));
        QVERIFY(cell.isValid());
        const int red = red_pixels(table, cell);
        // A passing row must have no red at all, whether it is selected or not.
        if (row != 1) {
            QVERIFY2(red == 0, qPrintable(QStringLiteral("row %1: %2 red pixels").arg(row).arg(red)));
            continue;
        }
        // Unselected the text is red; selected the whole cell is, under the selection's text.
        const int least = selected.contains(row) ? cell.width() * cell.height() / 2 : 10;
        QVERIFY2(red >= least, qPrintable(QStringLiteral("row 1: %1 red pixels of %2").arg(red).arg(least)));
    }
}

void TstDataTable::value_axes_name_every_scale_data()
{
    QTest::addColumn<QStringList>("scales");
    QTest::addColumn<QString>("unit");
    // Scale 16 names HRC and 21 names HV. Scale 99 has no name and is left out. The names are
    // joined by ", " in the order they first appear.
    QTest::newRow("one scale") << QStringList{"16", "16"} << "HRC";
    QTest::newRow("two, in the order they first come") << QStringList{"21", "16", "21", "16"} << "HV, HRC";
    QTest::newRow("a row without a scale") << QStringList{"16", "99", "21"} << "HRC, HV";
}

void TstDataTable::value_axes_name_every_scale()
{
    QFETCH(QStringList, scales);
    QFETCH(QString, unit);
    QVERIFY(f->open_hardness());
    QStringList values;
    // Values 40, 41 and so on, one per scale, so every row is numeric.
    for (qsizetype k = 0; k < scales.size(); ++k)
        values << QString::number(40 + k);
    f->store(rows_of("s1", values, scales));
    QVERIFY(f->show("s1"));
    // The charts are redrawn once the event loop turns.
    QCoreApplication::processEvents();
    // The unit given to the chart panel is the joined list of scale names.
    QCOMPARE(f->page->chart_panel->input().unit, unit);
    const auto chart = [this](const char* name) {
        // Finds a chart view by object name and returns its chart, or nullptr when no such view
        // exists.
        const auto* view = f->page->findChild<QChartView*>(QString::fromLatin1(name));
        return view ? view->chart() : nullptr;
    };
    QChart* run = chart("chartView_run");
    QChart* histogram = chart("chartView_histogram");
    QVERIFY(run && histogram);
    // The histogram's horizontal title always stays on one line. The run chart's vertical title
    // breaks with <br> only when the unit holds a comma.
    const QString title = QStringLiteral("测量值 (%1)").arg(unit);
    // Upright, several scales go on a line of their own.
    QCOMPARE(run->axes(Qt::Vertical).value(0)->titleText(),
             unit.contains(',') ? QStringLiteral("测量值<br>(%1)").arg(unit) : title);
    QCOMPARE(histogram->axes(Qt::Horizontal).value(0)->titleText(), title);
}

// Creates the application and runs every private slot in order, calling init before each test
// function and cleanup after it.
QTEST_MAIN(TstDataTable)
#include "tst_data_table.moc"
