// The capability figures against figures computed independently: range; Pp and Ppk from the
// overall sample standard deviation (Python's statistics module); Cp and Cpk from the spread
// within, MR̄/1.128, worked out by hand; and the texts the page shows for them.
#include "core/data_display.h"
#include "core/page_rules.h"
#include "core/statistics.h"

#include <QTest>

#include <cmath>
#include <optional>

using namespace orvalis;

using Limit = std::optional<double>;

namespace {

constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

Limit limit(double value)
{
    return std::isnan(value) ? std::nullopt : Limit(value);
}

} // namespace

class TestCapability : public QObject {
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
    void withinSigmaGiven_data();
    void withinSigmaGiven();
    void texts_data();
    void texts();
};

void TestCapability::figures_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("range"); // NaN: no figure
    QTest::addColumn<double>("pp");
    QTest::addColumn<double>("ppk");
    QTest::addColumn<double>("cp");
    QTest::addColumn<double>("cpk");

    // Pp and Ppk from Python's statistics.stdev; Cp and Cpk by hand, σw = MR̄/1.128, so that
    // Cp = (upper - lower)·1.128 / 6MR̄ and Cpk = nearer distance·1.128 / 3MR̄.
    const QList<double> spread{1, 2, 3, 4};
    // MR̄ = 1: Cp = 6·1.128/6 = 1.128; mean 2.5, Cpk = 2.5·1.128/3 = 0.94.
    QTest::newRow("within the limits") << spread << 0.0 << 6.0 << 3.0 << 0.7745966692414834 << 0.6454972243679028
                                       << 1.128 << 0.94;
    // s² = ((1.5)² + (0.5)² + (0.5)² + (1.5)²)/3 = 5/3, mean 11.5: Pp = 15/(6√(5/3)),
    // Ppk = min(8.5, 6.5)/(3√(5/3)). MR̄ = (2 + 1 + 2)/3 = 5/3: Cp = 15·1.128/10 = 1.692,
    // Cpk = 6.5·1.128/5 = 1.4664.
    QTest::newRow("10 12 11 13") << QList<double>{10, 12, 11, 13} << 5.0 << 20.0 << 3.0
                                 << 15 / (6 * std::sqrt(5.0 / 3)) << 6.5 / (3 * std::sqrt(5.0 / 3)) << 1.692
                                 << 1.4664;
    // MR̄ = (1 + 1.5 + 1)/3 = 7/6: Cp = 4·1.128/7; mean -2.25, Cpk = 1.75·1.128/3.5 = 0.564.
    QTest::newRow("negative values") << QList<double>{-2.5, -1.5, -3.0, -2.0} << -4.0 << 0.0 << 1.5
                                     << 1.0327955589886444 << 0.9036961141150639 << 4 * 1.128 / 7 << 0.564;
    // The mean above the upper limit: Ppk and Cpk go negative. MR̄ = 2: Cp = 5·1.128/12 =
    // 0.47, Cpk = -6·1.128/6 = -1.128.
    QTest::newRow("mean outside") << QList<double>{10, 12} << 0.0 << 5.0 << 2.0 << 0.5892556509887895
                                  << -1.414213562373095 << 0.47 << -1.128;
    // Values of two hardness scales are summarised together, as the statistics do. MR̄ =
    // (150 + 80)/2 = 115: Cp = 200·1.128/690; mean 370/3, Cpk = (370/3 - 100)·1.128/345.
    QTest::newRow("mixed scales") << QList<double>{50.0, 200.0, 120.0} << 100.0 << 300.0 << 150.0
                                  << 0.44411559168432746 << 0.10362697139300972 << 200 * 1.128 / 690
                                  << (370.0 / 3 - 100) * 1.128 / 345;
    // Order changes Cp, not Pp: 1 3 2 4 has MR̄ = (2 + 1 + 2)/3 = 5/3, Cp = 6·1.128/10.
    QTest::newRow("same values, other order") << QList<double>{1, 3, 2, 4} << 0.0 << 6.0 << 3.0
                                              << 0.7745966692414834 << 0.6454972243679028 << 0.6768
                                              << 2.5 * 1.128 / 5;
    QTest::newRow("equal values") << QList<double>{5, 5, 5} << 0.0 << 10.0 << 0.0 << NONE << NONE << NONE << NONE;
    QTest::newRow("one value") << QList<double>{5} << 0.0 << 10.0 << 0.0 << NONE << NONE << NONE << NONE;
    QTest::newRow("no values") << QList<double>{} << 0.0 << 10.0 << NONE << NONE << NONE << NONE << NONE;
    QTest::newRow("no finite value") << QList<double>{NONE} << 0.0 << 10.0 << NONE << NONE << NONE << NONE << NONE;
    QTest::newRow("no lower limit") << spread << NONE << 6.0 << 3.0 << NONE << NONE << NONE << NONE;
    QTest::newRow("no upper limit") << spread << 0.0 << NONE << 3.0 << NONE << NONE << NONE << NONE;
    QTest::newRow("no limits") << spread << NONE << NONE << 3.0 << NONE << NONE << NONE << NONE;
    QTest::newRow("reversed limits") << spread << 6.0 << 0.0 << 3.0 << NONE << NONE << NONE << NONE;
    QTest::newRow("equal limits") << spread << 3.0 << 3.0 << 3.0 << NONE << NONE << NONE << NONE;
}

namespace {

void compare_figure(const std::optional<double>& found, double expected, const char* what)
{
    QVERIFY2(found.has_value() == !std::isnan(expected),
             qPrintable(QStringLiteral("%1: %2").arg(what, found ? QString::number(*found, 'g', 17) : "none")));
    if (found)
        QVERIFY2(std::abs(*found - expected) <= 1e-12 * std::max(1.0, std::abs(expected)),
                 qPrintable(QStringLiteral("%1: %2, expected %3").arg(what).arg(*found, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

} // namespace

void TestCapability::figures()
{
    QFETCH(QList<double>, values);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, range);
    QFETCH(double, pp);
    QFETCH(double, ppk);
    QFETCH(double, cp);
    QFETCH(double, cpk);
    const Capability found = capability(values, limit(lower), limit(upper));
    compare_figure(found.range, range, "range");
    compare_figure(found.pp, pp, "Pp");
    compare_figure(found.ppk, ppk, "Ppk");
    compare_figure(found.cp, cp, "Cp");
    compare_figure(found.cpk, cpk, "Cpk");
}

// From figures and a σ within given apart: each pair needs its own spread.
void TestCapability::withinSigmaGiven_data()
{
    QTest::addColumn<double>("within");
    QTest::addColumn<double>("cp");
    QTest::addColumn<double>("cpk");
    // 1 2 3 4 within 0..6: mean 2.5. σw = 0.5: Cp = 6/3 = 2, Cpk = 2.5/1.5.
    QTest::newRow("σ within 0.5") << 0.5 << 2.0 << 2.5 / 1.5;
    QTest::newRow("no σ within") << NONE << NONE << NONE;
    QTest::newRow("zero σ within") << 0.0 << NONE << NONE;
    QTest::newRow("infinite σ within") << std::numeric_limits<double>::infinity() << NONE << NONE;
}

void TestCapability::withinSigmaGiven()
{
    QFETCH(double, within);
    QFETCH(double, cp);
    QFETCH(double, cpk);
    const Capability found = capability(statistics({1, 2, 3, 4}), 0.0, 6.0, limit(within));
    compare_figure(found.range, 3, "range");
    // Pp and Ppk stand whatever the spread within: as in "within the limits".
    compare_figure(found.pp, 0.7745966692414834, "Pp");
    compare_figure(found.ppk, 0.6454972243679028, "Ppk");
    compare_figure(found.cp, cp, "Cp");
    compare_figure(found.cpk, cpk, "Cpk");
}

void TestCapability::texts_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("within");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QStringList>("texts"); // range, Pp, Ppk, Cp, Cpk

    // σw given as the page gives it, MR̄/1.128 (figures as in figures_data).
    QTest::newRow("values' decimals for the range, two for the indices")
        << QList<double>{1, 2, 3, 4} << 0.0 << 6.0 << 1 / 1.128 << 1
        << QStringList{"3.0", "0.77", "0.65", "1.13", "0.94"};
    QTest::newRow("no decimals") << QList<double>{50.0, 200.0, 120.0} << 100.0 << 300.0 << 115 / 1.128 << 0
                                 << QStringList{"150", "0.44", "0.10", "0.33", "0.08"};
    QTest::newRow("negative Ppk and Cpk") << QList<double>{10, 12} << 0.0 << 5.0 << 2 / 1.128 << 2
                                          << QStringList{"2.00", "0.59", "-1.41", "0.47", "-1.13"};
    // s = √0.5: Pp = 10/(6√0.5) = 2.357, Ppk = 1.5/(3√0.5) = 0.707.
    QTest::newRow("no σ within") << QList<double>{1, 2} << 0.0 << 10.0 << NONE << 1
                                 << QStringList{"1.0", "2.36", "0.71", "----", "----"};
    QTest::newRow("no spread") << QList<double>{5, 5} << 0.0 << 10.0 << 0.0 << 1
                               << QStringList{"0.0", "----", "----", "----", "----"};
    QTest::newRow("no limits") << QList<double>{1, 2} << NONE << NONE << 1 / 1.128 << 1
                               << QStringList{"1.0", "----", "----", "----", "----"};
    QTest::newRow("no values") << QList<double>{} << 0.0 << 10.0 << NONE << 1
                               << QStringList{"----", "----", "----", "----", "----"};
}

void TestCapability::texts()
{
    QFETCH(QList<double>, values);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, within);
    QFETCH(int, decimals);
    QFETCH(QStringList, texts);
    const std::optional<Statistics> figures = values.isEmpty() ? std::nullopt : std::optional(statistics(values));
    const CapabilityTexts shown = capability_texts(figures, limit(lower), limit(upper), limit(within), decimals);
    const QStringList keys{"range", "pp", "ppk", "cp", "cpk"};
    QStringList found;
    for (const QString& key : keys)
        found << shown.of(key);
    QCOMPARE(found, texts);
    // The keys are the page's capability fields, in order.
    QStringList page_keys;
    for (const StatisticsKey& key : capability_keys())
        page_keys << key.key;
    QCOMPARE(page_keys, keys);
}

QTEST_APPLESS_MAIN(TestCapability)
#include "tst_capability.moc"
