// The spread within subgroups, the SPC constants, the individuals control limits and Nelson's
// rules 1 to 4, against figures worked out by hand (the arithmetic beside each case) and each
// rule at the edge of its run length or distance.
#include "core/chart_data.h"
#include "core/process_control.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

using namespace orvalis;

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

using Marks = QList<NelsonMarks>;

constexpr NelsonMarks R1 = nelson_bit(NelsonRule::BeyondThreeSigma);
constexpr NelsonMarks R2 = nelson_bit(NelsonRule::NineOnOneSide);
constexpr NelsonMarks R3 = nelson_bit(NelsonRule::SixTrending);
constexpr NelsonMarks R4 = nelson_bit(NelsonRule::FourteenAlternating);

// NaN in a table: the figure is absent.
void compare_optional(const std::optional<double>& found, double expected, const char* what)
{
    if (std::isnan(expected)) {
        QVERIFY2(!found, qPrintable(QStringLiteral("%1: %2, expected none").arg(what).arg(found.value_or(0), 0, 'g', 17)));
        return;
    }
    QVERIFY2(found, qPrintable(QStringLiteral("%1: none, expected %2").arg(what).arg(expected, 0, 'g', 17)));
    QVERIFY2(std::abs(*found - expected) <= 1e-12 * std::max(1.0, std::abs(expected)),
             qPrintable(QStringLiteral("%1: %2, expected %3").arg(what).arg(*found, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

// n readings alternating low, high, low... around `middle`.
QList<double> alternating(int n, double middle)
{
    QList<double> values;
    for (int k = 0; k < n; ++k)
        values << middle + (k % 2 ? 1.0 : -1.0);
    return values;
}

// `mark` on readings [first, last), nothing elsewhere.
Marks marked(qsizetype n, qsizetype first, qsizetype last, NelsonMarks mark)
{
    Marks marks(n, 0);
    for (qsizetype k = first; k < last; ++k)
        marks[k] = mark;
    return marks;
}

QString dump(const Marks& marks)
{
    QStringList out;
    for (const NelsonMarks m : marks)
        out << QString::number(m);
    return out.join(' ');
}

// E[range] of n standard normal readings, ∫ 1 - Φ(x)^n - (1 - Φ(x))^n dx, by Simpson's rule:
// an independent check on the printed d2 table.
double expected_range(int n)
{
    const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
    const double a = -12;
    const double b = 12;
    const int steps = 4000;
    const double h = (b - a) / steps;
    double sum = 0;
    for (int i = 0; i <= steps; ++i) {
        const double p = phi(a + i * h);
        const double f = 1 - std::pow(p, n) - std::pow(1 - p, n);
        sum += f * (i == 0 || i == steps ? 1 : (i % 2 ? 4 : 2));
    }
    return sum * h / 3;
}

} // namespace

class TestProcessControl : public QObject {
    Q_OBJECT
private slots:
    void constants_data();
    void constants();
    void constantTablesMatchTheirDefinitions();
    void movingRange_data();
    void movingRange();
    void subgroups_data();
    void subgroups();
    void controlLimits_data();
    void controlLimits();
    void nelsonRules_data();
    void nelsonRules();
    void nelsonRunsAreMarkedWhole();
    void chartControl();
    void ruleTexts();
};

void TestProcessControl::constants_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("d2");
    QTest::addColumn<double>("c4");
    // The printed tables' figures.
    QTest::newRow("2") << 2 << 1.128 << 0.7979;
    QTest::newRow("3") << 3 << 1.693 << 0.8862;
    QTest::newRow("5") << 5 << 2.326 << 0.9400;
    QTest::newRow("10") << 10 << 3.078 << 0.9727;
    QTest::newRow("25") << 25 << 3.931 << 0.9896;
    QTest::newRow("1: no subgroup") << 1 << NONE << NONE;
    QTest::newRow("0") << 0 << NONE << NONE;
    QTest::newRow("26: beyond the tables") << 26 << NONE << NONE;
}

void TestProcessControl::constants()
{
    QFETCH(int, n);
    QFETCH(double, d2);
    QFETCH(double, c4);
    compare_optional(d2_constant(n), d2, "d2");
    compare_optional(c4_constant(n), c4, "c4");
}

// Every entry of both tables against its definition, to the digits printed: a mistyped digit
// anywhere shows.
void TestProcessControl::constantTablesMatchTheirDefinitions()
{
    for (int n = SUBGROUP_MIN; n <= SUBGROUP_MAX; ++n) {
        // c4(n) = sqrt(2 / (n - 1)) Γ(n / 2) / Γ((n - 1) / 2), printed to four decimals.
        const double c4 = std::sqrt(2.0 / (n - 1)) * std::exp(std::lgamma(n / 2.0) - std::lgamma((n - 1) / 2.0));
        QVERIFY2(c4_constant(n) && std::abs(*c4_constant(n) - c4) <= 0.5e-4 + 1e-12,
                 qPrintable(QStringLiteral("c4(%1) = %2, defined %3").arg(n).arg(c4_constant(n).value_or(0)).arg(c4)));
        // d2 to three decimals.
        const double d2 = expected_range(n);
        QVERIFY2(d2_constant(n) && std::abs(*d2_constant(n) - d2) <= 0.5e-3 + 1e-9,
                 qPrintable(QStringLiteral("d2(%1) = %2, defined %3").arg(n).arg(d2_constant(n).value_or(0)).arg(d2)));
    }
}

void TestProcessControl::movingRange_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("mean_range");
    QTest::addColumn<double>("sigma");
    // |12-10| = 2, |11-12| = 1, |13-11| = 2: MR̄ = 5/3; σ = (5/3)/1.128.
    QTest::newRow("10 12 11 13") << QList<double>{10, 12, 11, 13} << 5.0 / 3 << 5.0 / 3 / 1.128;
    // Order matters: 10 11 12 13 steps by 1 each, MR̄ = 1, for the same values.
    QTest::newRow("sorted") << QList<double>{10, 11, 12, 13} << 1.0 << 1 / 1.128;
    // -2 to 3 is 5, 3 to -1 is 4: MR̄ = 9/2.
    QTest::newRow("negative") << QList<double>{-2, 3, -1} << 4.5 << 4.5 / 1.128;
    // What is no number is left out, its neighbours taken as consecutive: as "10 12 11 13".
    QTest::newRow("non-finite left out") << QList<double>{NONE, 10, INF, 12, 11, -INF, 13, NONE} << 5.0 / 3
                                         << 5.0 / 3 / 1.128;
    QTest::newRow("equal values") << QList<double>{5, 5, 5} << 0.0 << 0.0;
    QTest::newRow("one value") << QList<double>{5} << NONE << NONE;
    QTest::newRow("one finite value") << QList<double>{NONE, 5, INF} << NONE << NONE;
    QTest::newRow("no values") << QList<double>{} << NONE << NONE;
}

void TestProcessControl::movingRange()
{
    QFETCH(QList<double>, values);
    QFETCH(double, mean_range);
    QFETCH(double, sigma);
    compare_optional(mean_moving_range(values), mean_range, "MR̄");
    compare_optional(within_sigma_moving_range(values), sigma, "σ within");
}

void TestProcessControl::subgroups_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("by_deviation"); // s̄ / c4
    QTest::addColumn<double>("by_range");     // R̄ / d2

    // (1,3) (2,6) (4,4), the 9 left over: ranges 2, 4, 0, R̄ = 2. For n = 2, s = range/√2:
    // √2, 2√2, 0, s̄ = √2.
    QTest::newRow("pairs, incomplete last") << QList<double>{1, 3, 2, 6, 4, 4, 9} << 2 << std::sqrt(2.0) / 0.7979
                                            << 2 / 1.128;
    // (2,4,6): range 4, mean 4, squares 4+0+4 = 8, s = √(8/2) = 2. (1,1,4): range 3, mean 2,
    // squares 1+1+4 = 6, s = √3. R̄ = 3.5, s̄ = (2+√3)/2.
    QTest::newRow("threes") << QList<double>{2, 4, 6, 1, 1, 4, 5} << 3 << (2 + std::sqrt(3.0)) / 2 / 0.8862
                            << 3.5 / 1.693;
    // One spot of five: range 4; mean 3, squares 4+1+0+1+4 = 10, s = √(10/4).
    QTest::newRow("fives") << QList<double>{1, 2, 3, 4, 5} << 5 << std::sqrt(2.5) / 0.9400 << 4 / 2.326;
    // A subgroup holding no number is left out whole; (1,3) and (4,4) stay: R̄ = 1, s̄ = √2/2.
    QTest::newRow("subgroup with NaN") << QList<double>{1, 3, NONE, 6, 4, 4} << 2 << std::sqrt(2.0) / 2 / 0.7979
                                       << 1 / 1.128;
    QTest::newRow("no spread within") << QList<double>{7, 7, 9, 9} << 2 << 0.0 << 0.0;
    QTest::newRow("fewer values than a subgroup") << QList<double>{1, 2} << 3 << NONE << NONE;
    QTest::newRow("only a subgroup with NaN") << QList<double>{1, INF} << 2 << NONE << NONE;
    QTest::newRow("size 1") << QList<double>{1, 2, 3} << 1 << NONE << NONE;
    QTest::newRow("size 26") << QList<double>(30, 1.0) << 26 << NONE << NONE;
}

void TestProcessControl::subgroups()
{
    QFETCH(QList<double>, values);
    QFETCH(int, size);
    QFETCH(double, by_deviation);
    QFETCH(double, by_range);
    compare_optional(within_sigma_subgroups(values, size), by_deviation, "s̄/c4 (the default)");
    compare_optional(within_sigma_subgroups(values, size, SubgroupSpread::MeanDeviation), by_deviation, "s̄/c4");
    compare_optional(within_sigma_subgroups(values, size, SubgroupSpread::MeanRange), by_range, "R̄/d2");
}

void TestProcessControl::controlLimits_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("centre"); // NaN: no limits
    QTest::addColumn<double>("mean_range");

    // Mean 46/4 = 11.5, MR̄ = 5/3 (see movingRange).
    QTest::newRow("10 12 11 13") << QList<double>{10, 12, 11, 13} << 11.5 << 5.0 / 3;
    // Mean 0/3 = 0; |3 - -2| = 5, |-1 - 3| = 4: MR̄ = 4.5.
    QTest::newRow("negative") << QList<double>{-2, 3, -1} << 0.0 << 4.5;
    QTest::newRow("non-finite left out") << QList<double>{10, NONE, 12, 11, INF, 13} << 11.5 << 5.0 / 3;
    QTest::newRow("equal values") << QList<double>{5, 5} << NONE << NONE;
    QTest::newRow("one value") << QList<double>{5} << NONE << NONE;
    QTest::newRow("no values") << QList<double>{} << NONE << NONE;
}

void TestProcessControl::controlLimits()
{
    QFETCH(QList<double>, values);
    QFETCH(double, centre);
    QFETCH(double, mean_range);
    const std::optional<ControlLimits> limits = individuals_control_limits(values);
    QCOMPARE(limits.has_value(), !std::isnan(centre));
    if (!limits)
        return;
    QCOMPARE(limits->centre, centre);
    compare_optional(limits->mean_moving_range, mean_range, "MR̄");
    compare_optional(limits->sigma, mean_range / 1.128, "σ");
    // 3σ = 3·MR̄/1.128 ≈ 2.66·MR̄: for "10 12 11 13", 11.5 ± 5/1.128 = 11.5 ± 4.4326...
    compare_optional(limits->upper, centre + 3 * mean_range / 1.128, "UCL");
    compare_optional(limits->lower, centre - 3 * mean_range / 1.128, "LCL");
    QVERIFY(std::abs(limits->upper - centre - 2.66 * mean_range) < 0.001 * mean_range);

    // A mean the caller has already is taken as the centre; the spread stays the values'.
    const std::optional<ControlLimits> moved = individuals_control_limits(values, centre + 1);
    QVERIFY(moved);
    QCOMPARE(moved->centre, centre + 1);
    QCOMPARE(moved->sigma, limits->sigma);
    compare_optional(moved->upper, centre + 1 + 3 * mean_range / 1.128, "UCL about a given mean");
    compare_optional(moved->lower, centre + 1 - 3 * mean_range / 1.128, "LCL about a given mean");
}

void TestProcessControl::nelsonRules_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("centre");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<Marks>("marks");

    // Rule 1, centre 10, σ 2: 3σ = 6 exactly, so 16 and 4 lie on the limit and pass; 16.001
    // and 3.999 lie beyond. (Four readings: no run rule can reach its length.)
    QTest::newRow("rule 1 at 3σ and beyond") << QList<double>{16, 4, 16.001, 3.999} << 10.0 << 2.0
                                             << Marks{0, 0, R1, R1};
    // Without a spread there is nothing to judge the distance by.
    QTest::newRow("rule 1 without σ") << QList<double>{10, 30, -10} << 10.0 << 0.0 << Marks{0, 0, 0};
    QTest::newRow("rule 1 with NaN σ") << QList<double>{10, 30, -10} << 10.0 << NONE << Marks{0, 0, 0};

    // Rule 2, centre 10, σ 100 (no rule 1): equal readings neither trend nor alternate.
    QTest::newRow("rule 2: 8 above, then below") << (QList<double>(8, 11) << 9) << 10.0 << 100.0 << Marks(9, 0);
    QTest::newRow("rule 2: 9 above") << (QList<double>{9} << QList<double>(9, 11) << 9) << 10.0 << 100.0
                                     << marked(11, 1, 10, R2);
    QTest::newRow("rule 2: 9 below") << QList<double>(9, 9) << 10.0 << 100.0 << marked(9, 0, 9, R2);
    // A reading on the centre is on neither side: 5 + 4 above make no run of 9.
    QTest::newRow("rule 2: broken by the centre")
        << (QList<double>(5, 11) << 10 << QList<double>(4, 11)) << 10.0 << 100.0 << Marks(10, 0);
    // 8 above, 8 below: two short runs side by side.
    QTest::newRow("rule 2: 8 and 8") << (QList<double>(8, 11) << QList<double>(8, 9)) << 10.0 << 100.0
                                     << Marks(16, 0);

    // Rule 3, centre 3.5 (sides change before 9), σ 100: five rising readings are four
    // steps; six are five steps.
    QTest::newRow("rule 3: 5 rising") << QList<double>{1, 2, 3, 4, 5, 1} << 3.5 << 100.0 << Marks(6, 0);
    QTest::newRow("rule 3: 6 rising") << QList<double>{1, 2, 3, 4, 5, 6, 1} << 3.5 << 100.0
                                      << marked(7, 0, 6, R3);
    QTest::newRow("rule 3: 6 falling") << QList<double>{7, 6, 5, 4, 3, 2} << 4.5 << 100.0 << marked(6, 0, 6, R3);
    // An equal neighbour is no step: 1 2 3 | 3 4 5 6 are runs of 3 and 4.
    QTest::newRow("rule 3: broken by an equal") << QList<double>{1, 2, 3, 3, 4, 5, 6} << 3.5 << 100.0 << Marks(7, 0);
    // A rise of 6 then a fall of 6 share their top reading.
    QTest::newRow("rule 3: up then down")
        << QList<double>{1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1} << 3.5 << 100.0 << marked(11, 0, 11, R3);

    // Rule 4, centre 0 (readings -1, 1, -1...: no side run, no trend), σ 100.
    QTest::newRow("rule 4: 13 alternating") << alternating(13, 0) << 0.0 << 100.0 << Marks(13, 0);
    QTest::newRow("rule 4: 14 alternating") << alternating(14, 0) << 0.0 << 100.0 << marked(14, 0, 14, R4);
    // -3 -1 1 -1 1 ...: -3 to -1 and -1 to 1 both rise, so the run starts at the -1: 13 readings.
    QTest::newRow("rule 4: 13 after two rises")
        << (QList<double>{-3} << alternating(13, 0)) << 0.0 << 100.0 << Marks(14, 0);
    // The same with 14 after the two rises: the first reading is no part of it.
    QTest::newRow("rule 4: 14 after two rises")
        << (QList<double>{-3} << alternating(14, 0)) << 0.0 << 100.0 << marked(15, 1, 15, R4);
    // An equal neighbour is no step either.
    QTest::newRow("rule 4: broken by an equal")
        << alternating(7, 0) + alternating(7, 0) << 0.0 << 100.0 << Marks(14, 0); // ... 1 -1 -1 1 ...

    // Rules together: nine above, the last of them far beyond 3σ (centre 0, σ 1).
    QTest::newRow("rules 1 and 2") << (QList<double>(8, 1) << 5) << 0.0 << 1.0 << (Marks(8, R2) << (R1 | R2));
    // No number: no mark, and left out of the run as the moving range leaves it out.
    QTest::newRow("NaN inside a run") << QList<double>{1, 2, NONE, 3, 4, 5, 6} << 3.5 << 100.0
                                      << Marks{R3, R3, 0, R3, R3, R3, R3};
    QTest::newRow("no values") << QList<double>{} << 0.0 << 1.0 << Marks{};
}

void TestProcessControl::nelsonRules()
{
    QFETCH(QList<double>, values);
    QFETCH(double, centre);
    QFETCH(double, sigma);
    QFETCH(Marks, marks);
    const Marks found = nelson_rules(values, centre, sigma);
    QVERIFY2(found == marks, qPrintable(dump(found) + QStringLiteral("\n   expected ") + dump(marks)));
}

// Runs as long as the data table holds: every reading of a run is marked, the first ones
// included, and each rule only where it holds.
void TestProcessControl::nelsonRunsAreMarkedWhole()
{
    // 65,535 readings above the centre rising by one: all of them 9 on one side and 6 rising.
    QList<double> values;
    for (int k = 0; k < 65535; ++k)
        values << 1000.0 + k;
    const Marks found = nelson_rules(values, 0, 1e9);
    QCOMPARE(found, Marks(values.size(), R2 | R3));

    // 1000 alternating readings around the centre, then one reading equal to the last: only
    // rule 4, on the first 1000.
    QList<double> zigzag = alternating(1000, 0);
    zigzag << zigzag.last();
    const Marks alternating_marks = nelson_rules(zigzag, 0, 1e9);
    QCOMPARE(alternating_marks, marked(1001, 0, 1000, R4));
}

// What the run chart takes from the values: limits, marks and the marked points, kept per
// bucket like the NG points.
void TestProcessControl::chartControl()
{
    // 10 12 11 13: limits as in controlLimits, no rule broken.
    RunChartControl control = run_chart_control({10, 12, 11, 13});
    QVERIFY(control.limits);
    QCOMPARE(control.limits->centre, 11.5);
    QCOMPARE(control.marks, Marks(4, 0));
    QCOMPARE(control.marked, QList<QPointF>{});

    // Nine readings of 1 and one of 100: mean 109/10 = 10.9; MR̄ = 99/9 = 11, σ = 11/1.128 =
    // 9.752, 3σ = 29.26: 100 - 10.9 = 89.1 breaks rule 1; the nine 1s lie below the centre.
    QList<double> values(9, 1.0);
    values << 100;
    control = run_chart_control(values);
    QVERIFY(control.limits);
    QCOMPARE(control.marks, Marks(9, R2) << R1);
    // Marked points at x = reading number: the lowest and highest marked in each bucket
    // (one bucket per reading here); equal 1s are each their own point.
    QList<QPointF> expected;
    for (int k = 1; k <= 9; ++k)
        expected << QPointF(k, 1);
    expected << QPointF(10, 100);
    QCOMPARE(control.marked, expected);

    // In buckets of 4 (8 readings, at most 4 points): 1 2 3 4 5 6 50 7. The first seven rise
    // (rule 3); 50 to 7 falls. Mean 78/8 = 9.75, MR̄ = (1+1+1+1+1+44+43)/7 = 92/7, 3σ =
    // 3·92/7/1.128 = 34.95, so 50 (40.25 away) breaks rule 1 too; no side holds 9.
    control = run_chart_control({1, 2, 3, 4, 5, 6, 50, 7}, std::nullopt, 4);
    QCOMPARE(control.marks, (Marks{R3, R3, R3, R3, R3, R3, R1 | R3, 0}));
    // Buckets [1..4] and [5..8]: lowest and highest marked of each, in reading order.
    QCOMPARE(control.marked, (QList<QPointF>{{1, 1}, {4, 4}, {5, 5}, {7, 50}}));

    // No spread: no limits, no marks.
    control = run_chart_control({5, 5, 5});
    QVERIFY(!control.limits);
    QCOMPARE(control.marks, Marks(3, 0));
    QVERIFY(control.marked.isEmpty());
}

void TestProcessControl::ruleTexts()
{
    QCOMPARE(nelson_tip(17, 24.26, R1 | R3, 1, false),
             QStringLiteral("No. 17: 24.3\n"
                            "Rule 1: a point more than 3σ from the centre line\n"
                            "Rule 3: 6 points in a row rising or falling"));
    QCOMPARE(nelson_tip(3, 8, R2 | R4, 0, true),
             QStringLiteral("序号 3：8\n准则2：连续9点落在中心线同一侧\n准则4：连续14点交替上下"));
    for (int k = 1; k <= NELSON_RULE_COUNT; ++k) {
        QVERIFY(nelson_rule_text(nelson_rule(k)).english.startsWith(QStringLiteral("Rule %1: ").arg(k)));
        QVERIFY(nelson_rule_text(nelson_rule(k)).chinese.startsWith(QStringLiteral("准则%1：").arg(k)));
    }
}

QTEST_APPLESS_MAIN(TestProcessControl)
#include "tst_process_control.moc"
