#include "core/statistics.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orvalis;

class TestStatistics : public QObject {
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
    void averageIsCompensated();
    void deviationIsCompensated();
    void overflowStaysInfinite();
    void emptyListIsRefused();
    void nonFiniteValuesAreLeftOut_data();
    void nonFiniteValuesAreLeftOut();
};

void TestStatistics::figures_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("average");
    QTest::addColumn<double>("deviation");

    QTest::newRow("one value") << QList<double>{3.5} << 3.5 << 3.5 << 3.5 << 0.0;
    QTest::newRow("population form") << QList<double>{2, 4, 4, 4, 5, 5, 7, 9} << 9.0 << 2.0 << 5.0 << 2.0;
    QTest::newRow("order does not matter for max and min") << QList<double>{9, 2, 7, 4, 5, 4, 5, 4} << 9.0 << 2.0
                                                           << 5.0 << 2.0;
    QTest::newRow("negative") << QList<double>{-3, -1} << -1.0 << -3.0 << -2.0 << 1.0;
    QTest::newRow("two equal") << QList<double>{-0.5, -0.5} << -0.5 << -0.5 << -0.5 << 0.0;
    // Ten times 0.1 adds up to 0.9999999999999999 without compensation.
    QTest::newRow("ten tenths") << QList<double>(10, 0.1) << 0.1 << 0.1 << 0.1 << 0.0;
    // A naive sum loses both ones and gives an average of 0.
    QTest::newRow("small among large") << QList<double>{1.0, 1e100, 1.0, -1e100} << 1e100 << -1e100 << 0.5
                                       << std::sqrt(0.5) * 1e100;
    // Naive summation gives an average of 4 / 3.
    QTest::newRow("large first, then small")
        << QList<double>{1e16, 1.0, -1e16 + 4} << 1e16 << -1e16 + 4 << 5.0 / 3 << std::sqrt(2e32 / 3);
}

void TestStatistics::figures()
{
    QFETCH(QList<double>, values);
    QFETCH(double, maximum);
    QFETCH(double, minimum);
    QFETCH(double, average);
    QFETCH(double, deviation);
    const Statistics s = statistics(values);
    QCOMPARE(s.count, values.size());
    QCOMPARE(s.maximum, maximum);
    QCOMPARE(s.minimum, minimum);
    // Exactly: compensated sums give the correctly rounded figures here.
    QVERIFY2(s.average == average, qPrintable(QString::number(s.average, 'g', 17)));
    QVERIFY2(std::abs(s.standard_deviation - deviation) <= 1e-15 * std::abs(deviation),
             qPrintable(QString::number(s.standard_deviation, 'g', 17)));
}

void TestStatistics::averageIsCompensated()
{
    // A thousand tenths: summed naively the average comes out as 0.09999999999999859.
    const Statistics tenths = statistics(QList<double>(1000, 0.1));
    QVERIFY2(tenths.average == 0.1, qPrintable(QString::number(tenths.average, 'g', 17)));
    QCOMPARE(tenths.standard_deviation, 0.0);
}

void TestStatistics::deviationIsCompensated()
{
    // The squared differences are compensated too: after the two squares of 1e16
    // each square of 1 would be lost from a naive sum.
    QList<double> values{1e8, -1e8};
    for (int i = 0; i < 1000; ++i)
        values << 1.0 << -1.0;
    const Statistics s = statistics(values);
    QCOMPARE(s.average, 0.0);
    const double expected = std::sqrt((2e16 + 2000) / 2002);
    QVERIFY2(s.standard_deviation == expected, qPrintable(QString::number(s.standard_deviation, 'g', 17)));
    QVERIFY(expected != std::sqrt(2e16 / 2002));
}

// A correction that overflowed with the sum would turn an infinite average into NaN.
void TestStatistics::overflowStaysInfinite()
{
    const double big = std::numeric_limits<double>::max();
    const Statistics s = statistics({big, big});
    QCOMPARE(s.maximum, big);
    QVERIFY(std::isinf(s.average));
    QVERIFY(s.average > 0);
}

void TestStatistics::emptyListIsRefused()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, statistics({}));
}

void TestStatistics::nonFiniteValuesAreLeftOut_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QList<double>>("measured");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("one NaN among values") << QList<double>{2, 4, nan, 4, 4, 5, 5, 7, 9}
                                          << QList<double>{2, 4, 4, 4, 5, 5, 7, 9};
    QTest::newRow("NaN first") << QList<double>{nan, 3, 1} << QList<double>{3, 1};
    QTest::newRow("infinities") << QList<double>{inf, 3.5, -inf} << QList<double>{3.5};
    QTest::newRow("negative NaN last") << QList<double>{-1, -3, -nan} << QList<double>{-1, -3};
}

// An instrument can send NaN or an infinity: such a value is no measurement, and one of them
// must not turn a whole group's figures into "nan".
void TestStatistics::nonFiniteValuesAreLeftOut()
{
    QFETCH(QList<double>, values);
    QFETCH(QList<double>, measured);
    const Statistics s = statistics(values);
    QCOMPARE(s, statistics(measured));
    QCOMPARE(s.count, measured.size());
    QVERIFY(std::isfinite(s.average) && std::isfinite(s.standard_deviation));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, statistics({nan}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, statistics({nan, std::numeric_limits<double>::infinity()}));
}

QTEST_APPLESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
