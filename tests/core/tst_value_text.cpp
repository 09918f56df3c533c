/*
 * Checks the conversion of measured doubles to text and back. hardness_value_text writes the
 * shortest digits that read back to the same double. It uses plain notation for decimal exponents
 * -4 to 15 and exponent form otherwise, keeps ".0" on integral values, and writes "nan", "inf" and
 * "-inf". fixed_text rounds the exact binary value half to even at a clamped number of decimals.
 * parse_value_text accepts only the texts the writer produces or plain numbers. Table rows pin
 * exact strings, and a seeded random sweep over float bit patterns checks round trip, layout and
 * digit count without restating the implementation.
 */
#include "core/value_text.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace orvalis;

class TestValueText : public QObject {
    Q_OBJECT
private slots:
    void hardness_data();
    void hardness();
    void hardnessOfFloatsReadsBack();
    void fixed_data();
    void fixed();
    void decimalsAreClamped_data();
    void decimalsAreClamped();
    void valueTextsReadBack_data();
    void valueTextsReadBack();
};

namespace {

// Widening keeps the float's exact binary value, so 45.3f becomes 45.29999923706055 and not 45.3.
double from_float(float f) { return double(f); }

// The layout rule applied to the digits the text itself carries: used to check random
// values without restating the implementation.
int decimal_exponent(double value)
{
    // Undefined for zero, which is why the random sweep skips it. For example, 0.00012 gives -4
    // and so plain notation.
    return int(std::floor(std::log10(std::fabs(value))));
}

} // namespace

void TestValueText::hardness_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("45.3 from the instrument") << from_float(45.3f) << "45.29999923706055";
    QTest::newRow("integral") << 45.0 << "45.0";
    QTest::newRow("integral float") << from_float(50.0f) << "50.0";
    QTest::newRow("negative") << -2.5 << "-2.5";
    QTest::newRow("zero") << 0.0 << "0.0";
    // The sign of zero is kept, and the read-back check below compares bits, so "-0.0" must parse
    // to negative zero.
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("inf") << inf << "inf";
    QTest::newRow("-inf") << -inf << "-inf";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
    // NaN loses its sign in the text, which is why NaN rows are checked only with isnan.
    QTest::newRow("negative nan") << -std::numeric_limits<double>::quiet_NaN() << "nan";
    QTest::newRow("lowest plain") << 0.0001 << "0.0001";
    QTest::newRow("0.00012") << 0.00012 << "0.00012";
    QTest::newRow("float 0.00012") << from_float(0.00012f) << "0.00011999999696854502";
    // The widened float lies just under 0.0001, so its exponent is -5 and exponent form applies.
    QTest::newRow("float 0.0001 below the bound") << from_float(0.0001f) << "9.999999747378752e-05";
    QTest::newRow("single digit exponent form") << 1e-05 << "1e-05";
    QTest::newRow("float 1e-5") << from_float(1e-5f) << "9.999999747378752e-06";
    QTest::newRow("float 0.1") << from_float(0.1f) << "0.10000000149011612";
    QTest::newRow("third") << 1.0 / 3.0 << "0.3333333333333333";
    // 1e15 is the last exponent in plain notation; 1e16 in the next rows switches to exponent
    // form.
    QTest::newRow("highest plain exponent") << 1e15 << "1000000000000000.0";
    QTest::newRow("float 1e15") << from_float(1e15f) << "999999986991104.0";
    QTest::newRow("float 1234567890123456") << from_float(1234567890123456.0f) << "1234567948140544.0";
    // Plain notation still shows every digit the shortest form needs, even past the point at this
    // magnitude.
    QTest::newRow("digits beyond the point at e15") << 1234567890123456.7 << "1234567890123456.8";
    QTest::newRow("1e16") << 1e16 << "1e+16";
    QTest::newRow("1.5e16") << 1.5e16 << "1.5e+16";
    QTest::newRow("float 1e16") << from_float(1e16f) << "1.0000000272564224e+16";
    QTest::newRow("negative exponent form") << -1.5e16 << "-1.5e+16";
    // The exponent has at least two digits and grows to three when needed.
    QTest::newRow("three exponent digits") << 1e100 << "1e+100";
    QTest::newRow("tiny") << 1e-100 << "1e-100";
    QTest::newRow("denormal") << 5e-324 << "5e-324";
    QTest::newRow("max") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
}

void TestValueText::hardness()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(hardness_value_text(value), text);
    // What is stored reads back as the same double: same bits, or NaN for NaN.
    const std::optional<double> back = parse_value_text(text);
    QVERIFY(back);
    if (std::isnan(value))
        QVERIFY(std::isnan(*back));
    else
        QCOMPARE(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(value));
}

void TestValueText::hardnessOfFloatsReadsBack()
{
    // A fixed seed makes the 400 values the same on every run, so a failure can be repeated.
    QRandomGenerator rng(20240611);
    const QRegularExpression plain(QStringLiteral("^-?\\d+\\.\\d+$"));
    // One leading digit, an optional fraction that ends in a non-zero digit, and a signed exponent
    // of two or three digits.
    const QRegularExpression exponent(QStringLiteral("^-?\\d(\\.\\d*[1-9])?e[-+]\\d{2,3}$"));
    int checked = 0;
    while (checked < 400) {
        // Random bit patterns cover every magnitude a float can take, denormals included.
        const float f = std::bit_cast<float>(rng.generate());
        // NaN, infinities and zero have no decimal exponent and are covered by the table rows.
        if (!std::isfinite(f) || f == 0.0f)
            continue;
        const double value = double(f);
        const QString text = hardness_value_text(value);
        bool ok = false;
        // Reads back with Qt's own parser, so the text is checked against more than
        // parse_value_text.
        const double back = text.toDouble(&ok);
        QVERIFY2(ok, qPrintable(text));
        QCOMPARE(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value));

        const int e = decimal_exponent(value);
        if (e >= -4 && e <= 15)
            QVERIFY2(plain.match(text).hasMatch(), qPrintable(text));
        else
            QVERIFY2(exponent.match(text).hasMatch(), qPrintable(text));
        // No trailing zero in the digits, except the one that shows an integral value.
        if (!text.contains(QLatin1Char('e')) && text.endsWith(QLatin1Char('0')))
            QVERIFY2(text.endsWith(QStringLiteral(".0")), qPrintable(text));
        // Shortest: as many significant digits as the fewest that read back as the same double.
        int fewest = 1;
        // QString::number with 'e' and n − 1 decimals gives n significant digits. A double needs
        // at most 17.
        while (QString::number(value, 'e', fewest - 1).toDouble() != value)
            ++fewest;
        // Reduces the text to its significant digits. For example, "1000000000000000.0" becomes
        // "1" after cutting ".0" and the trailing zeros, and 1e15 needs just one digit.
        QString significant = text.section(QLatin1Char('e'), 0, 0);
        if (significant.endsWith(QStringLiteral(".0")))
            significant.chop(2);
        significant.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
        // Leading zeros of small plain values such as "0.000123" are not significant.
        while (significant.startsWith(QLatin1Char('0')))
            significant.remove(0, 1);
        while (significant.endsWith(QLatin1Char('0')))
            significant.chop(1);
        QCOMPARE(significant.size(), qsizetype(fewest));
        ++checked;
    }
}

void TestValueText::fixed_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    const double inf = std::numeric_limits<double>::infinity();
    // 0.125 and 0.375 are exact in binary, so these are true ties and go to the even digit.
    QTest::newRow("binary tie down to even") << 0.125 << 2 << "0.12";
    QTest::newRow("binary tie up to even") << 0.375 << 2 << "0.38";
    QTest::newRow("2.5 to 2") << 2.5 << 0 << "2";
    QTest::newRow("3.5 to 4") << 3.5 << 0 << "4";
    QTest::newRow("0.5 to 0") << 0.5 << 0 << "0";
    QTest::newRow("0.0625 to 0.062") << 0.0625 << 3 << "0.062";
    QTest::newRow("-2.5 to -2") << -2.5 << 0 << "-2";
    // 1.005 is stored just below the tie, so it rounds down even though the decimal looks like a
    // tie.
    QTest::newRow("decimal tie below in binary") << 1.005 << 2 << "1.00";
    QTest::newRow("2.675") << 2.675 << 2 << "2.67";
    // 0.45 is stored just above the tie, so it rounds up to 0.5.
    QTest::newRow("decimal tie above in binary") << 0.45 << 1 << "0.5";
    QTest::newRow("0.15") << 0.15 << 1 << "0.1";
    QTest::newRow("um") << 987 / 10.0 << 1 << "98.7";
    QTest::newRow("mil") << 987 * 0.00393700787 << 2 << "3.89";
    QTest::newRow("mm") << 987 / 10000.0 << 3 << "0.099";
    QTest::newRow("hardness with no decimals") << from_float(45.3f) << 0 << "45";
    // A small negative value that rounds to zero keeps its minus sign.
    QTest::newRow("negative to zero keeps sign") << -1 / 10000.0 << 3 << "-0.000";
    QTest::newRow("-0.5 to -0") << -0.5 << 0 << "-0";
    QTest::newRow("negative zero") << -0.0 << 2 << "-0.00";
    QTest::newRow("zero") << 0.0 << 2 << "0.00";
    QTest::newRow("rounds up a digit") << 9.995 << 2 << "9.99";
    // Rounding 9.996 carries through every digit and adds one to the integer part.
    QTest::newRow("carry") << 9.996 << 2 << "10.00";
    QTest::newRow("large") << 1e20 << 1 << "100000000000000000000.0";
    QTest::newRow("2^70 exactly") << std::ldexp(1.0, 70) << 0 << "1180591620717411303424";
    // With enough decimals the exact binary value of 0.1 shows, not a rounded 0.1.
    QTest::newRow("many decimals show the exact binary") << 0.1 << 20 << "0.10000000000000000555";
    // A negative count is treated as zero decimals, so 2.7 rounds to 3.
    QTest::newRow("negative decimals count as none") << 2.7 << -1 << "3";
    QTest::newRow("inf") << inf << 2 << "inf";
    QTest::newRow("-inf") << -inf << 2 << "-inf";
    QTest::newRow("nan") << -std::numeric_limits<double>::quiet_NaN() << 2 << "nan";
}

void TestValueText::fixed()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(fixed_text(value, decimals), text);
}

void TestValueText::decimalsAreClamped_data()
{
    QTest::addColumn<int>("decimals");
    QTest::newRow("one more than shown") << MAX_DECIMALS + 1;
    QTest::newRow("2^31 - 1") << std::numeric_limits<int>::max();
}

// A decimal count from a bad catalogue must not make one value's text gigabytes long.
void TestValueText::decimalsAreClamped()
{
    QFETCH(int, decimals);
    QCOMPARE(fixed_text(0.1, decimals), fixed_text(0.1, MAX_DECIMALS));
    // "-2." takes three characters, and the clamped count of decimals follows.
    QCOMPARE(fixed_text(-2.5, decimals).size(), qsizetype(3 + MAX_DECIMALS));
    // NaN ignores the number of decimals entirely.
    QCOMPARE(fixed_text(std::numeric_limits<double>::quiet_NaN(), decimals), QString("nan"));
}

void TestValueText::valueTextsReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("is_value");
    QTest::newRow("coating integer") << "1234" << true;
    QTest::newRow("negative") << "-25" << true;
    QTest::newRow("surrounding blanks") << " 45.5 " << true;
    // Only the lowercase spellings the writer produces are accepted; other spellings of NaN and
    // infinity are refused.
    QTest::newRow("NaN, spelled otherwise") << "NaN" << false;
    QTest::newRow("infinity spelled out") << "Infinity" << false;
    QTest::newRow("plus inf") << "+inf" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("words") << "over-range" << false;
    // An overflowing exponent is refused rather than read as infinity.
    QTest::newRow("exponent too large") << "1e999" << false;
}

void TestValueText::valueTextsReadBack()
{
    QFETCH(QString, text);
    QFETCH(bool, is_value);
    QCOMPARE(parse_value_text(text).has_value(), is_value);
}

QTEST_APPLESS_MAIN(TestValueText)
#include "tst_value_text.moc"
