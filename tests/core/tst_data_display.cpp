// The data table's texts: stored values shown in their unit or scale, verdicts on the
// shown text and the statistics fields.
#include "core/data_display.h"

#include <QtTest>

using namespace orvalis;

// Registers the optional and the verdict enum with Qt's meta-type system, because QTest::addColumn
// and QFETCH accept only registered types.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(orvalis::Verdict)

namespace {

// Scales are keyed by number, each with a unit name and its decimals. Numbers 5 and 16 share the
// name HRC but keep 2 and 1 decimals, so the rows can tell a lookup by number from a lookup by
// name.
const UnitTable SCALES{{5, Unit{5, QStringLiteral("HRC"), 2}},
                       {16, Unit{16, QStringLiteral("HRC"), 1}},
                       {21, Unit{21, QStringLiteral("HV"), 0}}};

} // namespace

// Each slot ending in _data builds a table for the slot of the same stem. QtTest runs that slot
// once per row, and QFETCH reads the row's columns by name and type.
class TstDataDisplay : public QObject {
    Q_OBJECT

private slots:
    void parse_integer_data();
    void parse_integer();
    void coating_display_data();
    void coating_display();
    void convert_limit_data();
    void convert_limit();
    void convert_limit_there_and_back();
    void hardness_display_data();
    void hardness_display();
    void scale_name_data();
    void scale_name();
    void substrate_name_data();
    void substrate_name();
    void decimals_for_scale_name_data();
    void decimals_for_scale_name();
    void judge_data();
    void judge();
    void judged_as_shown();
    void verdict_texts();
    void statistics_texts_data();
    void statistics_texts();
};

// The accepted range is exactly qint64: both ends parse, and one past the largest gives no value
// instead of wrapping. Blanks are allowed around the number but not after the sign. Fractions,
// exponents, hex and a full-width digit are all refused.
void TstDataDisplay::parse_integer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("expected");
    // A default optional stands for refused text in every failing row.
    const std::optional<qint64> none;
    QTest::newRow("plain") << "987" << std::optional<qint64>(987);
    QTest::newRow("negative, blanks around") << " -12\t" << std::optional<qint64>(-12);
    QTest::newRow("plus sign") << "+5" << std::optional<qint64>(5);
    QTest::newRow("leading zeros") << "007" << std::optional<qint64>(7);
    QTest::newRow("largest") << "9223372036854775807" << std::optional<qint64>(std::numeric_limits<qint64>::max());
    QTest::newRow("lowest") << "-9223372036854775808" << std::optional<qint64>(std::numeric_limits<qint64>::min());
    QTest::newRow("beyond 64 bits") << "9223372036854775808" << none;
    QTest::newRow("far beyond") << "-99999999999999999999" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("sign only") << "-" << none;
    QTest::newRow("two signs") << "--1" << none;
    QTest::newRow("fraction") << "1.0" << none;
    QTest::newRow("exponent") << "1e3" << none;
    QTest::newRow("hexadecimal") << "0x10" << none;
    QTest::newRow("inner blank") << "1 2" << none;
    QTest::newRow("blank after the sign") << "- 1" << none;
    QTest::newRow("full-width digit") << QString::fromUtf8("９") << none;
}

void TstDataDisplay::parse_integer()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(orvalis::parse_integer(text), expected);
}

// Stored values are whole tenths of a micrometre. 987 shows as 98.7 μm, 98.7 / 25.4 = 3.886 mil
// shows as 3.89, and 98.7 × 7.13 = 703.731 g/m² shows as 703.7. An empty expected text means the
// value or unit was refused.
void TstDataDisplay::coating_display_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("shown");
    const QString um = QString::fromUtf8("μm");
    QTest::newRow("μm") << "987" << um << 1 << "98.7";
    QTest::newRow("mil") << "987" << "mil" << 2 << "3.89";
    QTest::newRow("mm, 3 decimals") << "987" << "mm" << 3 << "0.099";
    QTest::newRow("mm, 4 decimals") << "987" << "mm" << 4 << "0.0987";
    QTest::newRow("g/m2") << "987" << "g/m2" << 1 << "703.7";
    QTest::newRow("g/m², blanks around") << "987" << QString::fromUtf8(" g/m² ") << 1 << "703.7";
    // -1 tenth is -0.0001 mm, and rounded to 3 decimals it keeps its minus sign.
    QTest::newRow("negative rounding to zero keeps its sign") << "-1" << "mm" << 3 << "-0.000";
    QTest::newRow("negative") << " -25 " << um << 1 << "-2.5";
    // 25 and 35 tenths are 2.5 and 3.5 μm. With no decimals, both halves go to the even neighbour,
    // 2 and 4.
    QTest::newRow("tie goes to the even digit") << "25" << um << 0 << "2";
    QTest::newRow("tie goes to the even digit, up") << "35" << um << 0 << "4";
    QTest::newRow("zero") << "0" << "mil" << 2 << "0.00";
    // A trailing blank after μm and a capitalised MIL are refused, though blanks around g/m² are
    // accepted.
    QTest::newRow("μm with a blank matches nothing") << "987" << um + " " << 1 << "";
    QTest::newRow("mil in capitals matches nothing") << "987" << "MIL" << 2 << "";
    QTest::newRow("empty unit") << "987" << "" << 1 << "";
    QTest::newRow("unknown unit") << "987" << "inch" << 3 << "";
    QTest::newRow("not an integer") << "12.5" << um << 1 << "";
    QTest::newRow("not a number") << "abc" << um << 1 << "";
    QTest::newRow("empty value") << "" << um << 1 << "";
}

void TstDataDisplay::coating_display()
{
    QFETCH(QString, stored);
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(QString, shown);
    QCOMPARE(coating_display_text(stored, unit, decimals), shown);
}

void TstDataDisplay::convert_limit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected"); // "none": left as it is

    QTest::newRow("μm to mil") << "40" << "μm" << "mil" << 2 << "1.57";
    QTest::newRow("μm to mm") << "40" << "μm" << "mm" << 4 << "0.0400";
    QTest::newRow("μm to g/m²") << "40" << "μm" << "g/m²" << 1 << "285.2";
    QTest::newRow("mil to μm") << "1.57" << "mil" << "μm" << 1 << "39.9";
    QTest::newRow("mm to mil") << "0.1" << "mm" << "mil" << 2 << "3.94";
    QTest::newRow("g/m2 spelt plainly") << "71.3" << "g/m2" << "μm" << 1 << "10.0";
    QTest::newRow("half-typed number") << "40." << "μm" << "mm" << 4 << "0.0400";
    QTest::newRow("zero") << "0" << "μm" << "mil" << 2 << "0.00";
    QTest::newRow("empty limit stays empty") << "" << "μm" << "mil" << 2 << "none";
    QTest::newRow("not a number") << "." << "μm" << "mil" << 2 << "none";
    QTest::newRow("unknown old unit") << "40" << "inch" << "mil" << 2 << "none";
    QTest::newRow("unknown new unit") << "40" << "μm" << "HRC" << 1 << "none";
}

void TstDataDisplay::convert_limit()
{
    QFETCH(QString, text);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    const std::optional<ConvertedLimit> converted = orvalis::convert_limit(text, std::nullopt, from, to, decimals);
    QCOMPARE(converted ? converted->text : QStringLiteral("none"), expected);
}

// Rounded on the way, the limit still comes back as typed: the micrometres go with it.
void TstDataDisplay::convert_limit_there_and_back()
{
    const std::optional<ConvertedLimit> mil = orvalis::convert_limit("40", std::nullopt, "μm", "mil", 2);
    QVERIFY(mil);
    QCOMPARE(mil->text, QStringLiteral("1.57"));
    // Handing back mil->micrometres starts the conversion from the exact 40 μm. Starting from the
    // shown 1.57 mil would give 39.878 μm and 39.9, as in the mil to μm row.
    const std::optional<ConvertedLimit> back = orvalis::convert_limit(mil->text, mil->micrometres, "mil", "μm", 1);
    QVERIFY(back);
    QCOMPARE(back->text, QStringLiteral("40.0"));
    // The unit's own conversions agree with the values shown in that unit.
    QCOMPARE(coating_display_text("400", "mil", 2), mil->text);
}

void TstDataDisplay::hardness_display_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("45.3 from the instrument") << "45.29999923706055" << "16" << "45.3";
    QTest::newRow("no decimals") << "612.5" << "21" << "612";
    QTest::newRow("exact tie to even") << "45.25" << "16" << "45.2";
    QTest::newRow("above the tie in binary") << "45.35" << "16" << "45.4";
    QTest::newRow("negative rounding to zero") << "-0.01" << "16" << "-0.0";
    QTest::newRow("integral, blanks around") << " 45.0 " << " 16 " << "45.0";
    // 45.125 is an exact tie, and scale 5 gives 2 decimals and 45.12. The shared name HRC would
    // instead have meant 1 decimal.
    QTest::newRow("decimals of the scale number, not of its name") << "45.125" << "5" << "45.12";
    // An unknown scale number still shows the value, with no decimals. A scale text that is not a
    // whole number shows nothing.
    QTest::newRow("unknown scale: no decimals") << "45.29999923706055" << "99" << "45";
    QTest::newRow("scale not a whole number") << "45.3" << "16.0" << "";
    QTest::newRow("scale not a number") << "45.3" << "HRC" << "";
    QTest::newRow("value not a number") << "abc" << "16" << "";
    QTest::newRow("NaN from the instrument, shown as stored") << "nan" << "16" << "nan";
    QTest::newRow("infinity, shown as stored") << "-inf" << "21" << "-inf";
    QTest::newRow("empty value") << "" << "16" << "";
}

void TstDataDisplay::hardness_display()
{
    QFETCH(QString, stored);
    QFETCH(QString, scale);
    QFETCH(QString, shown);
    QCOMPARE(hardness_display_text(stored, scale, SCALES), shown);
}

// The scale text is read as a whole number, with blanks around it allowed, and then looked up in
// SCALES.
void TstDataDisplay::scale_name_data()
{
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("name");
    QTest::newRow("known") << "16" << "HRC";
    QTest::newRow("blanks around") << " 21" << "HV";
    QTest::newRow("unknown") << "99" << "";
    QTest::newRow("not whole") << "16.5" << "";
    QTest::newRow("empty") << "" << "";
}

void TstDataDisplay::scale_name()
{
    QFETCH(QString, scale);
    QFETCH(QString, name);
    QCOMPARE(orvalis::scale_name(scale, SCALES), name);
}

// Codes are compared as exact text: only 1 and 2 are known, and neither a leading zero nor a blank
// is tolerated.
void TstDataDisplay::substrate_name_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("Fe") << "1" << "铁" << "Fe";
    QTest::newRow("NFe") << "2" << "非铁" << "NFe";
    QTest::newRow("other code") << "3" << "" << "";
    QTest::newRow("leading zero: exact text only") << "01" << "" << "";
    QTest::newRow("blank: exact text only") << " 1" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TstDataDisplay::substrate_name()
{
    QFETCH(QString, code);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    const std::optional<TextPair> name = orvalis::substrate_name(code);
    // An empty Chinese name means the row expects no value at all, so presence is checked before
    // the texts.
    QCOMPARE(name.has_value(), !chinese.isEmpty());
    if (name) {
        QCOMPARE(name->in(true), chinese);
        QCOMPARE(name->in(false), english);
    }
}

// HRC belongs to scales 5 (2 decimals) and 16 (1 decimal), and the expected 2 is the entry with
// the lower number. Any name not found, including a different case, falls back to 0.
void TstDataDisplay::decimals_for_scale_name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("decimals");
    QTest::newRow("shared name: the lowest unit number") << "HRC" << 2;
    QTest::newRow("single") << "HV" << 0;
    QTest::newRow("unknown") << "HRB" << 0;
    QTest::newRow("case matters") << "hrc" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TstDataDisplay::decimals_for_scale_name()
{
    QFETCH(QString, name);
    QFETCH(int, decimals);
    QCOMPARE(orvalis::decimals_for_scale_name(name, SCALES), decimals);
}

// Both limits count as inside, so 4.99 and 10.01 fail while 5.0 and 10 pass. With lower above
// upper, no value passes. -0.000 equals 0. Text that gives no finite number gets no verdict rather
// than a fail, even inf against an upper limit of 1e308.
void TstDataDisplay::judge_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<Verdict>("verdict");
    QTest::newRow("both limits 0: zero passes") << "0" << 0.0 << 0.0 << Verdict::Pass;
    QTest::newRow("both limits 0: negative zero passes") << "-0.000" << 0.0 << 0.0 << Verdict::Pass;
    QTest::newRow("both limits 0: positive fails") << "0.1" << 0.0 << 0.0 << Verdict::Fail;
    QTest::newRow("both limits 0: negative fails") << "-0.1" << 0.0 << 0.0 << Verdict::Fail;
    QTest::newRow("equal to the lower limit") << "5.0" << 5.0 << 10.0 << Verdict::Pass;
    QTest::newRow("equal to the upper limit") << "10" << 5.0 << 10.0 << Verdict::Pass;
    QTest::newRow("just below") << "4.99" << 5.0 << 10.0 << Verdict::Fail;
    QTest::newRow("just above") << "10.01" << 5.0 << 10.0 << Verdict::Fail;
    QTest::newRow("lower above upper") << "7" << 10.0 << 5.0 << Verdict::Fail;
    QTest::newRow("lower above upper, at a limit") << "10" << 10.0 << 5.0 << Verdict::Fail;
    QTest::newRow("empty: no verdict") << "" << 0.0 << 10.0 << Verdict::None;
    QTest::newRow("NaN shown: no verdict") << "nan" << 0.0 << 10.0 << Verdict::None;
    QTest::newRow("infinity shown: no verdict") << "inf" << 0.0 << 1e308 << Verdict::None;
    QTest::newRow("not a number: no verdict") << "abc" << 0.0 << 10.0 << Verdict::None;
}

void TstDataDisplay::judge()
{
    QFETCH(QString, shown);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(Verdict, verdict);
    QCOMPARE(orvalis::judge(shown, lower, upper), verdict);
}

void TstDataDisplay::judged_as_shown()
{
    // 987 tenths in mm are 0.0987, shown with 3 decimals as 0.099: the shown value is judged.
    const QString shown = coating_display_text("987", "mm", 3);
    // The stored 0.0987 mm is below 0.099, yet the shown 0.099 passes.
    QCOMPARE(orvalis::judge(shown, 0.099, 0.2), Verdict::Pass);
    // 0.099 lies above 0.0985, so the same shown value fails here.
    QCOMPARE(orvalis::judge(shown, 0.0, 0.0985), Verdict::Fail);
}

void TstDataDisplay::verdict_texts()
{
    QCOMPARE(verdict_text(Verdict::Pass, true), QString("合格"));
    QCOMPARE(verdict_text(Verdict::Pass, false), QString("Pass"));
    QCOMPARE(verdict_text(Verdict::Fail, true), QString("不合格"));
    QCOMPARE(verdict_text(Verdict::Fail, false), QString("NG"));
    QCOMPARE(verdict_text(Verdict::None, true), QString());
}

// The deviation is taken over the whole population. 2, 4, 4, 4, 5, 5, 7, 9 have mean 5 and squared
// deviations summing to 32, and 32 / 8 = 4 gives 2.0, where dividing by 7 would show 2.1. With no
// decimals, the mean 613.5 and the deviation 1.5 go to the even neighbours 614 and 2.
void TstDataDisplay::statistics_texts_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QStringList>("shown"); // max, min, avg, stdev, pass, ng, count
    QTest::newRow("no values") << QList<double>{} << 0 << 0 << 1
                               << QStringList{"----", "----", "----", "----", "0", "0", "0"};
    QTest::newRow("population deviation") << QList<double>{2, 4, 4, 4, 5, 5, 7, 9} << 5 << 3 << 1
                                          << QStringList{"9.0", "2.0", "5.0", "2.0", "5", "3", "8"};
    QTest::newRow("one value") << QList<double>{0.099} << 1 << 0 << 3
                               << QStringList{"0.099", "0.099", "0.099", "0.000", "1", "0", "1"};
    QTest::newRow("negative mean rounding to zero") << QList<double>{-0.0003, 0.0001} << 0 << 2 << 3
                                                    << QStringList{"0.000", "-0.000", "-0.000", "0.000", "0", "2", "2"};
    QTest::newRow("no decimals") << QList<double>{612, 615} << 2 << 0 << 0
                                 << QStringList{"615", "612", "614", "2", "2", "0", "2"};
}

void TstDataDisplay::statistics_texts()
{
    QFETCH(QList<double>, values);
    QFETCH(int, passed);
    QFETCH(int, failed);
    QFETCH(int, decimals);
    QFETCH(QStringList, shown);
    const StatisticsTexts texts = orvalis::statistics_texts(values, passed, failed, decimals);
    QStringList got;
    // Fields are read in the order statistics_keys() gives, so the shown column must follow that
    // order.
    for (const StatisticsKey& key : statistics_keys())
        got << texts.of(key.key);
    QCOMPARE(got, shown);
}

QTEST_APPLESS_MAIN(TstDataDisplay)
#include "tst_data_display.moc"
