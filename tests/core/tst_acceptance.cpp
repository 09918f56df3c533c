// Acceptance rules, case by case, with every expected figure worked out by hand: the counts an
// area needs, each rule's conditions on their boundaries, and the incremental evaluation
// agreeing with a fresh one.
#include "core/acceptance.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <numeric>

using namespace orvalis;

// Registers these types with Qt's meta-type system so that the QTest data columns below can hold
// them and QFETCH can read them back.
Q_DECLARE_METATYPE(AcceptanceRule)
Q_DECLARE_METATYPE(AcceptancePlan)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(FailedCondition)

namespace {

using Kind = FailedCondition::Kind;
using Verdict = AcceptanceResult::Verdict;

// Builds a run of identical readings. For example, repeated(100, 10) is ten readings of 100 µm.
// Rows join such runs with + to place one odd reading among ordinary ones.
QList<double> repeated(double value, int times)
{
    return QList<double>(times, value);
}

// Feeds the readings one at a time through append before asking for the result. The table-driven
// tests therefore exercise the running evaluation, not set_readings.
AcceptanceResult evaluate(const AcceptancePlan& plan, const QList<double>& readings)
{
    AcceptanceEvaluator evaluator(plan);
    for (const double reading : readings)
        evaluator.append(reading);
    return evaluator.result();
}

// The conditions as the standards word them, computed over the whole list at once: what the
// running evaluation must agree with at every length.
QList<FailedCondition> rescanned(const AcceptancePlan& plan, QList<double> readings)
{
    QList<FailedCondition> failed;
    if (readings.isEmpty())
        return failed;
    // Held as a double so that ratios such as band / n divide in floating point. With integers, 3
    // / 10 would give 0.
    const double n = double(readings.size());
    // The roughness correction is subtracted before any figure is taken, so the mean, the extremes
    // and the band all use corrected values. With a correction of 10, a reading of 110 counts as
    // 100. The list is a by-value copy, so the caller's readings stay unchanged.
    if (plan.rule == AcceptanceRule::Iso19840) {
        for (double& reading : readings)
            reading -= plan.roughness_correction;
    }
    // min_element and max_element return the first of equal extremes. A reported index is
    // therefore the earliest reading holding that value.
    const auto lowest = std::min_element(readings.cbegin(), readings.cend());
    const auto highest = std::max_element(readings.cbegin(), readings.cend());
    const double mean = std::accumulate(readings.cbegin(), readings.cend(), 0.0) / n;
    const auto count = [&](auto condition) { return double(std::count_if(readings.cbegin(), readings.cend(), condition)); };
    if (plan.rule == AcceptanceRule::Iso19840) {
        // The floor is 80 % of the nominal, so 80 µm for an NDFT of 100.
        const double floor = plan.ndft * 0.8;
        // The comparison is strict, so a mean exactly on the nominal passes.
        if (mean < plan.ndft)
            failed.append({Kind::MeanBelowNominal, mean, plan.ndft, -1});
        if (*lowest < floor)
            failed.append({Kind::ReadingBelowFloor, *lowest, floor, int(lowest - readings.cbegin())});
        // The band is half-open, [floor, nominal). A reading of exactly 80 lies in it, while a
        // reading of 100 does not.
        const double band = count([&](double r) { return r >= floor && r < plan.ndft; });
        // The band fails only when it holds strictly more than 20 %. Two of ten readings pass;
        // three of ten fail, with found 30 and bound 20 given as percentages.
        if (band / n > 0.2)
            failed.append({Kind::TooManyInBand, 100 * band / n, 20, -1});
        // The maximum is optional and is checked only when a plan carries one.
        if (plan.maximum && *highest > *plan.maximum)
            failed.append({Kind::ReadingAboveMaximum, *highest, *plan.maximum, int(highest - readings.cbegin())});
    } else if (plan.rule == AcceptanceRule::Imo9010) {
        // IMO counts readings at or above the nominal and needs at least 90 % of them. Nine of ten
        // pass; eight of ten fail with a found value of 80.
        const double at_nominal = count([&](double r) { return r >= plan.ndft; });
        if (at_nominal / n < 0.9)
            failed.append({Kind::TooFewAtNominal, 100 * at_nominal / n, 90, -1});
        if (*lowest < plan.ndft * 0.9)
            failed.append({Kind::ReadingBelowFloor, *lowest, plan.ndft * 0.9, int(lowest - readings.cbegin())});
    } else if (plan.rule == AcceptanceRule::SspcPa2) {
        QList<double> spots;
        // Readings are grouped into consecutive spots of spot_readings each, and a trailing
        // partial group makes no spot. With three per spot, fourteen readings give four spots.
        for (qsizetype k = 0; k + plan.spot_readings <= readings.size(); k += plan.spot_readings)
            spots.append(std::accumulate(readings.cbegin() + k, readings.cbegin() + k + plan.spot_readings, 0.0)
                         / plan.spot_readings);
        QList<FailedCondition> areas;
        for (qsizetype k = 0; k < spots.size(); ++k) {
            // Spots may lie between 80 % of the minimum and 120 % of the maximum. A spot failure
            // is indexed by its spot number.
            if (spots[k] < plan.minimum * 0.8)
                failed.append({Kind::SpotOutside, spots[k], plan.minimum * 0.8, int(k)});
            else if (spots[k] > *plan.maximum * 1.2)
                failed.append({Kind::SpotOutside, spots[k], *plan.maximum * 1.2, int(k)});
            // An area is judged only when k closes a full set of spots. With five spots per area,
            // that happens at k = 4, 9, 14 and so on.
            if ((k + 1) % plan.spots_per_area != 0)
                continue;
            // The area mean averages the last spots_per_area spot means. Its index is k /
            // spots_per_area, so k = 9 gives area 1. Spot failures for k come before the area
            // failure that k closes, and same compares in that order.
            const double area = std::accumulate(spots.cbegin() + k + 1 - plan.spots_per_area, spots.cbegin() + k + 1, 0.0)
                                / plan.spots_per_area;
            if (area < plan.minimum)
                failed.append({Kind::AreaOutside, area, plan.minimum, int(k / plan.spots_per_area)});
            else if (area > *plan.maximum)
                failed.append({Kind::AreaOutside, area, *plan.maximum, int(k / plan.spots_per_area)});
        }
    }
    return failed;
}

// Figures equal to the last bits: sums in another order differ there.
bool same(const QList<FailedCondition>& a, const QList<FailedCondition>& b)
{
    // Conditions are compared element by element, so the order in which they were appended matters
    // as much as their content.
    if (a.size() != b.size())
        return false;
    for (qsizetype k = 0; k < a.size(); ++k) {
        // Kind and index must match exactly. Found and bound may differ by up to 1e-9, which
        // allows for sums taken in another order.
        if (a[k].kind != b[k].kind || a[k].index != b[k].index || std::abs(a[k].found - b[k].found) > 1e-9
            || std::abs(a[k].bound - b[k].bound) > 1e-9)
            return false;
    }
    return true;
}

// Builds an ISO 19840 plan with the given nominal and area, leaving every other field at its
// default.
AcceptancePlan iso(double ndft, double area)
{
    AcceptancePlan plan;
    plan.rule = AcceptanceRule::Iso19840;
    plan.ndft = ndft;
    plan.area = area;
    return plan;
}

} // namespace

// For each test slot, QTest first runs the matching _data slot to fill the rows, then runs the
// test once per row.
class TstAcceptance : public QObject {
    Q_OBJECT

private slots:
    void required_readings_data();
    void required_readings();
    void iso_19840_data();
    void iso_19840();
    void imo_and_custom_data();
    void imo_and_custom();
    void sspc_pa2_data();
    void sspc_pa2();
    void incremental_agrees_with_a_fresh_evaluation_data();
    void incremental_agrees_with_a_fresh_evaluation();
};

// The ISO rows place each count on both sides of its area step: 10 up to 3 m², 15 up to 10 m², 20
// up to 30 m², 30 up to 100 m². Each started hundred beyond that adds 10, so 201 m² gives 50 and
// 500 m² gives 70.
void TstAcceptance::required_readings_data()
{
    QTest::addColumn<AcceptanceRule>("rule");
    QTest::addColumn<double>("area");
    QTest::addColumn<std::optional<int>>("typed");
    QTest::addColumn<std::optional<int>>("expected");
    const auto row = [](const char* name, AcceptanceRule rule, double area, std::optional<int> typed,
                        std::optional<int> expected) {
        QTest::newRow(name) << rule << area << typed << expected;
    };
    const auto ISO = AcceptanceRule::Iso19840;
    // Below 1 m², the typed count is the requirement. With no count typed, there is none at all.
    row("ISO under 1 m², typed", ISO, 0.5, 7, 7);
    row("ISO under 1 m², none typed", ISO, 0.5, std::nullopt, std::nullopt);
    row("ISO 1 m²", ISO, 1, std::nullopt, 10);
    row("ISO 3 m²", ISO, 3, std::nullopt, 10);
    row("ISO just over 3 m²", ISO, 3.01, std::nullopt, 15);
    row("ISO 10 m²", ISO, 10, std::nullopt, 15);
    row("ISO 10.5 m²", ISO, 10.5, std::nullopt, 20);
    row("ISO 30 m²", ISO, 30, std::nullopt, 20);
    row("ISO 31 m²", ISO, 31, std::nullopt, 30);
    row("ISO 100 m²", ISO, 100, std::nullopt, 30);
    row("ISO 100.5 m²: a part of a hundred counts whole", ISO, 100.5, std::nullopt, 40);
    row("ISO 200 m²", ISO, 200, std::nullopt, 40);
    row("ISO 201 m²", ISO, 201, std::nullopt, 50);
    row("ISO 500 m²", ISO, 500, std::nullopt, 70);
    const auto IMO = AcceptanceRule::Imo9010;
    // IMO asks for one reading per started 5 m²: 5.1 m² gives 2 and 100 m² gives 20. An area of 0
    // still asks for one.
    row("IMO 5 m²", IMO, 5, std::nullopt, 1);
    row("IMO 5.1 m²", IMO, 5.1, std::nullopt, 2);
    row("IMO 100 m²", IMO, 100, std::nullopt, 20);
    row("IMO no area: one reading", IMO, 0, std::nullopt, 1);
    // Five spots of three readings per area.
    const auto SSPC = AcceptanceRule::SspcPa2;
    // Each SSPC area needs 15 readings. The rows give one area up to 10 m², one per started 10 m²
    // up to 30 m², three up to 100 m², then one more per started 100 m².
    row("SSPC 9 m²: one area", SSPC, 9, std::nullopt, 15);
    row("SSPC 10 m²: one area", SSPC, 10, std::nullopt, 15);
    row("SSPC 10.1 m²: two areas", SSPC, 10.1, std::nullopt, 30);
    row("SSPC 29 m²: three areas", SSPC, 29, std::nullopt, 45);
    row("SSPC 30 m²: three areas", SSPC, 30, std::nullopt, 45);
    row("SSPC 100 m²: three areas", SSPC, 100, std::nullopt, 45);
    row("SSPC 101 m²: four areas", SSPC, 101, std::nullopt, 60);
    row("SSPC 250 m²: five areas", SSPC, 250, std::nullopt, 75);
    // Custom takes the typed count as it is. None yields no requirement even when a count is
    // typed.
    row("custom: as typed", AcceptanceRule::Custom, 40, 12, 12);
    row("no rule", AcceptanceRule::None, 40, 12, std::nullopt);
}

void TstAcceptance::required_readings()
{
    QFETCH(AcceptanceRule, rule);
    QFETCH(double, area);
    QFETCH(std::optional<int>, typed);
    QFETCH(std::optional<int>, expected);
    AcceptancePlan plan;
    plan.rule = rule;
    plan.area = area;
    plan.typed_count = typed;
    // The name is qualified because, inside the member function, the unqualified name would find
    // the test slot of the same name.
    QCOMPARE(orvalis::required_readings(plan), expected);
}

void TstAcceptance::iso_19840_data()
{
    // NDFT 100 µm over 2 m²: ten readings; 80 µm is the floor, [80, 100) the band.
    QTest::addColumn<AcceptancePlan>("plan");
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QList<FailedCondition>>("failed");
    const AcceptancePlan plan = iso(100, 2);
    const auto pass = int(Verdict::Pass);
    const auto fail = int(Verdict::Fail);
    QTest::newRow("all at nominal") << plan << repeated(100, 10) << pass << QList<FailedCondition>{};
    // The mean is (80 + 120 + 8·100)/10 = 100, exactly nominal. The reading of 80 sits on the
    // floor and is the only one in the band, which is 10 %.
    QTest::newRow("one exactly at 80 %, mean exactly nominal")
        << plan << QList<double>{80, 120} + repeated(100, 8) << pass << QList<FailedCondition>{};
    // The mean is (120 + 79.9 + 808)/10 = 100.79, so only the floor fails, at index 1.
    QTest::newRow("one just under 80 %")
        << plan << QList<double>{120, 79.9} + repeated(101, 8) << fail
        << QList<FailedCondition>{{Kind::ReadingBelowFloor, 79.9, 80, 1}};
    // Two readings of 90 out of ten make exactly 20 % in the band, which is not more than 20. The
    // mean is exactly 100.
    QTest::newRow("exactly 20 % in the band")
        << plan << QList<double>{90, 90, 110, 110} + repeated(100, 6) << pass << QList<FailedCondition>{};
    // Three of ten readings in the band make 30 %. The mean (270 + 390 + 400)/10 = 106 still
    // passes.
    QTest::newRow("30 % in the band")
        << plan << QList<double>{90, 90, 90, 130, 130, 130} + repeated(100, 4) << fail
        << QList<FailedCondition>{{Kind::TooManyInBand, 30, 20, -1}};
    // Every reading is 99, at or above the floor of 80, so the floor condition holds. The mean
    // condition is appended before the band condition.
    QTest::newRow("mean under nominal, all in the band")
        << plan << repeated(99, 10) << fail
        << QList<FailedCondition>{{Kind::MeanBelowNominal, 99, 100, -1}, {Kind::TooManyInBand, 100, 20, -1}};
    AcceptancePlan with_maximum = plan;
    with_maximum.maximum = 150;
    // The mean is (100 + 151 + 800)/10 = 105.1, so only the maximum fails, at index 1.
    QTest::newRow("over the maximum typed")
        << with_maximum << QList<double>{100, 151} + repeated(100, 8) << fail
        << QList<FailedCondition>{{Kind::ReadingAboveMaximum, 151, 150, 1}};
    QTest::newRow("no maximum typed: none checked")
        << plan << QList<double>{100, 500} + repeated(100, 8) << pass << QList<FailedCondition>{};
    // Nine of the ten required readings leave the verdict Incomplete with no failure.
    QTest::newRow("one reading short") << plan << repeated(100, 9) << int(Verdict::Incomplete)
                                       << QList<FailedCondition>{};
    // Failures already appear before the count is reached. A lone 50 lies below the floor, not in
    // the band, so the band stays at 0 %.
    QTest::newRow("short, a failure already shown")
        << plan << QList<double>{50} << int(Verdict::Incomplete)
        << QList<FailedCondition>{{Kind::MeanBelowNominal, 50, 100, -1}, {Kind::ReadingBelowFloor, 50, 80, 0}};
    AcceptancePlan rough = plan;
    rough.roughness_correction = 10;
    QTest::newRow("correction: 110 judged as 100") << rough << repeated(110, 10) << pass << QList<FailedCondition>{};
    // Corrected to 90, every reading lies in [80, 100). The mean and the band both fail.
    QTest::newRow("correction: 100 judged as 90")
        << rough << repeated(100, 10) << fail
        << QList<FailedCondition>{{Kind::MeanBelowNominal, 90, 100, -1}, {Kind::TooManyInBand, 100, 20, -1}};
    AcceptancePlan small = iso(100, 0.5);
    // With no count required, no number of readings completes the plan.
    QTest::newRow("under 1 m² without a count: never complete")
        << small << repeated(100, 40) << int(Verdict::Incomplete) << QList<FailedCondition>{};
}

void TstAcceptance::iso_19840()
{
    QFETCH(AcceptancePlan, plan);
    QFETCH(QList<double>, readings);
    QFETCH(int, verdict);
    QFETCH(QList<FailedCondition>, failed);
    const AcceptanceResult result = evaluate(plan, readings);
    // Every appended reading is counted as taken.
    QCOMPARE(qsizetype(result.taken), readings.size());
    QCOMPARE(result.failed, failed);
    QCOMPARE(int(result.verdict), verdict);
}

void TstAcceptance::imo_and_custom_data()
{
    QTest::addColumn<AcceptancePlan>("plan");
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QList<FailedCondition>>("failed");
    AcceptancePlan imo;
    imo.rule = AcceptanceRule::Imo9010;
    imo.ndft = 100;
    // Ten readings, one per started 5 m² of 50 m².
    imo.area = 50; // ten readings
    const auto pass = int(Verdict::Pass);
    const auto fail = int(Verdict::Fail);
    // Nine of ten at nominal is 90 %, not below 90. The reading of 90 sits exactly on the 90 %
    // floor.
    QTest::newRow("IMO: exactly 90 % at nominal, the rest exactly 90 %")
        << imo << repeated(100, 9) + QList<double>{90} << pass << QList<FailedCondition>{};
    // The readings of 95 clear the 90 floor, so only the share of 80 % fails.
    QTest::newRow("IMO: 80 % at nominal")
        << imo << repeated(100, 8) + QList<double>{95, 95} << fail
        << QList<FailedCondition>{{Kind::TooFewAtNominal, 80, 90, -1}};
    QTest::newRow("IMO: one under 90 %")
        << imo << repeated(100, 9) + QList<double>{89.9} << fail
        << QList<FailedCondition>{{Kind::ReadingBelowFloor, 89.9, 90, 9}};
    // Custom replaces IMO's two 90 % figures with at_least_percent and none_below_percent, over a
    // typed count of five.
    AcceptancePlan custom;
    custom.rule = AcceptanceRule::Custom;
    custom.ndft = 100;
    custom.typed_count = 5;
    custom.at_least_percent = 80;
    custom.none_below_percent = 70;
    // Four of five is exactly 80 % at nominal, and 70 sits exactly on the 70 % floor.
    QTest::newRow("custom 80/70: passes on both bounds")
        << custom << QList<double>{100, 100, 100, 100, 70} << pass << QList<FailedCondition>{};
    QTest::newRow("custom 80/70: one under 70 %")
        << custom << QList<double>{100, 100, 100, 100, 69} << fail
        << QList<FailedCondition>{{Kind::ReadingBelowFloor, 69, 70, 4}};
    // Three of five at nominal is 60 %. The readings of 75 stay above the floor.
    QTest::newRow("custom 80/70: 60 % at nominal")
        << custom << QList<double>{100, 100, 100, 75, 75} << fail
        << QList<FailedCondition>{{Kind::TooFewAtNominal, 60, 80, -1}};
}

void TstAcceptance::imo_and_custom()
{
    // QFETCH reads the current row of whichever _data slot ran, so the ISO checks apply unchanged
    // because the columns match.
    iso_19840(); // the same columns and checks
}

void TstAcceptance::sspc_pa2_data()
{
    // Minimum 100, maximum 200 over 10 m²: one area of five spots of three readings; a spot
    // may lie within [80, 240], the area mean within [100, 200].
    QTest::addColumn<AcceptancePlan>("plan");
    QTest::addColumn<QList<double>>("readings");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QList<FailedCondition>>("failed");
    QTest::addColumn<QList<double>>("spots");
    AcceptancePlan plan;
    plan.rule = AcceptanceRule::SspcPa2;
    plan.minimum = 100;
    plan.maximum = 200;
    plan.area = 10;
    const auto pass = int(Verdict::Pass);
    const auto fail = int(Verdict::Fail);
    QTest::newRow("all 150") << plan << repeated(150, 15) << pass << QList<FailedCondition>{} << repeated(150, 5);
    // The first spot's mean is (70 + 80 + 90)/3 = 80, exactly on the bound. The area mean is (80 +
    // 600)/5 = 136.
    QTest::newRow("a spot exactly at 80 % of the minimum")
        << plan << QList<double>{70, 80, 90} + repeated(150, 12) << pass << QList<FailedCondition>{}
        << QList<double>{80} + repeated(150, 4);
    // Spot 1 fails, yet the area mean of (600 + 70)/5 = 134 stays within [100, 200].
    QTest::newRow("a spot under 80 % of the minimum")
        << plan << repeated(150, 3) + repeated(70, 3) + repeated(150, 9) << fail
        << QList<FailedCondition>{{Kind::SpotOutside, 70, 80, 1}} << QList<double>{150, 70, 150, 150, 150};
    // The area mean is (250 + 600)/5 = 170, so only spot 0 fails.
    QTest::newRow("a spot over 120 % of the maximum")
        << plan << repeated(250, 3) + repeated(150, 12) << fail
        << QList<FailedCondition>{{Kind::SpotOutside, 250, 240, 0}} << QList<double>{250} + repeated(150, 4);
    // Every spot of 95 clears 80, but the area mean of 95 falls under the minimum.
    QTest::newRow("the area mean under the minimum")
        << plan << repeated(95, 15) << fail << QList<FailedCondition>{{Kind::AreaOutside, 95, 100, 0}}
        << repeated(95, 5);
    // Fourteen readings make four spots, so no area is judged and the two readings of 10 form no
    // spot. Fifteen readings are required.
    QTest::newRow("a spot not yet complete is not judged")
        << plan << repeated(150, 12) + QList<double>{10, 10} << int(Verdict::Incomplete) << QList<FailedCondition>{}
        << repeated(150, 4);
}

void TstAcceptance::sspc_pa2()
{
    QFETCH(AcceptancePlan, plan);
    QFETCH(QList<double>, readings);
    QFETCH(int, verdict);
    QFETCH(QList<FailedCondition>, failed);
    QFETCH(QList<double>, spots);
    const AcceptanceResult result = evaluate(plan, readings);
    QCOMPARE(result.failed, failed);
    QCOMPARE(int(result.verdict), verdict);
    QCOMPARE(result.spot_means, spots);
    // Integer division gives one area mean for five spots and none for four.
    QCOMPARE(result.area_means.size(), spots.size() / 5);
}

void TstAcceptance::incremental_agrees_with_a_fresh_evaluation_data()
{
    QTest::addColumn<AcceptancePlan>("plan");
    // The readings below lie mostly within 115 to 144 µm: every plan passes them.
    AcceptancePlan rough = iso(100, 500);
    rough.maximum = 180;
    rough.roughness_correction = 5;
    QTest::newRow("ISO 19840") << rough;
    AcceptancePlan imo;
    imo.rule = AcceptanceRule::Imo9010;
    imo.ndft = 110;
    imo.area = 400;
    QTest::newRow("IMO") << imo;
    AcceptancePlan sspc;
    sspc.rule = AcceptanceRule::SspcPa2;
    sspc.minimum = 100;
    sspc.maximum = 140;
    sspc.area = 300;
    sspc.spot_readings = 4;
    QTest::newRow("SSPC, spots of four") << sspc;
}

void TstAcceptance::incremental_agrees_with_a_fresh_evaluation()
{
    QFETCH(AcceptancePlan, plan);
    // The fixed seed makes the same readings on every run.
    QRandomGenerator random(20261217);
    QList<double> readings;
    AcceptanceEvaluator growing(plan);
    int failing = 0;
    for (int k = 0; k < 400; ++k) {
        // Mostly around the nominal, now and then far off either way.
        const double reading = k > 40 && k % 23 == 0 ? random.bounded(400) : 115 + random.bounded(30);
        readings.append(reading);
        growing.append(reading);
        // The whole list is rescanned after every reading, so any drift in the running figures
        // shows at the length where it first appears.
        const QList<FailedCondition> expected = rescanned(plan, readings);
        const AcceptanceResult result = growing.result();
        QVERIFY2(same(result.failed, expected), qPrintable(QStringLiteral("after %1 readings").arg(k + 1)));
        // Counts the lengths at which the rescan found any failure.
        failing += !expected.isEmpty();
    }
    // Both passing and failing stretches were met.
    QVERIFY2(failing > 0 && failing < 400, qPrintable(QString::number(failing)));
    // Starting over from the whole list gives the same.
    AcceptanceEvaluator fresh(plan);
    // Loading the whole list at once must end in the same failures as appending the readings one
    // by one.
    fresh.set_readings(readings);
    QVERIFY(same(fresh.result().failed, growing.result().failed));
}

// Builds a main that runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TstAcceptance)
#include "tst_acceptance.moc"
