// The capability figures (range, Cp, Cpk) against figures computed independently (Python's
// statistics module, sample standard deviation), and the texts the page shows for them.
#include "core/data_display.h"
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
    void texts_data();
    void texts();
};

void TestCapability::figures_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("range");
    QTest::addColumn<double>("cp"); // NaN: no figure
    QTest::addColumn<double>("cpk");

    const QList<double> spread{1, 2, 3, 4};
    QTest::newRow("within the limits") << spread << 0.0 << 6.0 << 3.0 << 0.7745966692414834 << 0.6454972243679028;
    QTest::newRow("negative values") << QList<double>{-2.5, -1.5, -3.0, -2.0} << -4.0 << 0.0 << 1.5
                                     << 1.0327955589886444 << 0.9036961141150639;
    // The mean above the upper limit: Cpk goes negative.
    QTest::newRow("mean outside") << QList<double>{10, 12} << 0.0 << 5.0 << 2.0 << 0.5892556509887895
                                  << -1.414213562373095;
    // Values of two hardness scales are summarised together, as the statistics do.
    QTest::newRow("mixed scales") << QList<double>{50.0, 200.0, 120.0} << 100.0 << 300.0 << 150.0
                                  << 0.44411559168432746 << 0.10362697139300972;
    QTest::newRow("equal values") << QList<double>{5, 5, 5} << 0.0 << 10.0 << 0.0 << NONE << NONE;
    QTest::newRow("one value") << QList<double>{5} << 0.0 << 10.0 << 0.0 << NONE << NONE;
    QTest::newRow("no lower limit") << spread << NONE << 6.0 << 3.0 << NONE << NONE;
    QTest::newRow("no upper limit") << spread << 0.0 << NONE << 3.0 << NONE << NONE;
    QTest::newRow("no limits") << spread << NONE << NONE << 3.0 << NONE << NONE;
    QTest::newRow("reversed limits") << spread << 6.0 << 0.0 << 3.0 << NONE << NONE;
    QTest::newRow("equal limits") << spread << 3.0 << 3.0 << 3.0 << NONE << NONE;
}

void TestCapability::figures()
{
    QFETCH(QList<double>, values);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, range);
    QFETCH(double, cp);
    QFETCH(double, cpk);
    const Capability found = capability(statistics(values), limit(lower), limit(upper));
    QCOMPARE(found.range, range);
    QCOMPARE(found.cp.has_value(), !std::isnan(cp));
    QCOMPARE(found.cpk.has_value(), !std::isnan(cpk));
    if (found.cp) {
        QVERIFY2(std::abs(*found.cp - cp) <= 1e-12 * std::abs(cp), qPrintable(QString::number(*found.cp, 'g', 17)));
        QVERIFY2(std::abs(*found.cpk - cpk) <= 1e-12 * std::abs(cpk),
                 qPrintable(QString::number(*found.cpk, 'g', 17)));
    }
}

void TestCapability::texts_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("cp");
    QTest::addColumn<QString>("cpk");

    QTest::newRow("values' decimals for the range, two for Cp and Cpk")
        << QList<double>{1, 2, 3, 4} << 0.0 << 6.0 << 1 << "3.0" << "0.77" << "0.65";
    QTest::newRow("no decimals") << QList<double>{50.0, 200.0, 120.0} << 100.0 << 300.0 << 0 << "150" << "0.44"
                                 << "0.10";
    QTest::newRow("negative Cpk") << QList<double>{10, 12} << 0.0 << 5.0 << 2 << "2.00" << "0.59" << "-1.41";
    QTest::newRow("no spread") << QList<double>{5, 5} << 0.0 << 10.0 << 1 << "0.0" << "----" << "----";
    QTest::newRow("no limits") << QList<double>{1, 2} << NONE << NONE << 1 << "1.0" << "----" << "----";
    QTest::newRow("no values") << QList<double>{} << 0.0 << 10.0 << 1 << "----" << "----" << "----";
}

void TestCapability::texts()
{
    QFETCH(QList<double>, values);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, decimals);
    QFETCH(QString, range);
    QFETCH(QString, cp);
    QFETCH(QString, cpk);
    const std::optional<Statistics> figures = values.isEmpty() ? std::nullopt : std::optional(statistics(values));
    const CapabilityTexts texts = capability_texts(figures, limit(lower), limit(upper), decimals);
    QCOMPARE(texts.of("range"), range);
    QCOMPARE(texts.of("cp"), cp);
    QCOMPARE(texts.of("cpk"), cpk);
}

QTEST_APPLESS_MAIN(TestCapability)
#include "tst_capability.moc"
