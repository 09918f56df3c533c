/*
 * Data-driven tests for the helpers behind the data pages. They cover strict decimal parsing and
 * its zero fallback for limits, firmware numbers shown in hundredths, bilingual column captions
 * for each workflow, and choosing the display unit from a unit table. They also check the
 * statistics field keys and widget names, the messages of DeviceOperationError, and how a
 * non-finite hardness value travels from stored text to the statistics. Captions are compared in
 * both Chinese and English.
 */
#include "core/device_operation_error.h"
#include "core/page_rules.h"
#include "core/statistics.h"
#include "core/value_text.h"

#include <QtTest>

#include <cmath>

using namespace orvalis;

// Registering std::optional<double> as a metatype lets it serve as a test column, with an empty
// optional meaning the text must be refused.
Q_DECLARE_METATYPE(std::optional<double>)

class TstPageRules : public QObject {
    Q_OBJECT

private slots:
    void parse_decimal_data();
    void parse_decimal();
    void limit_value_data();
    void limit_value();
    void firmware_text_data();
    void firmware_text();
    void data_headers_data();
    void data_headers();
    void named_set_headers_data();
    void named_set_headers();
    void display_unit_data();
    void display_unit();
    void statistics_fields();
    void device_operation_error();
    void non_finite_values_are_shown_not_measured_data();
    void non_finite_values_are_shown_not_measured();
};

void TstPageRules::parse_decimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");
    const std::optional<double> none;
    QTest::newRow("integer") << "12" << std::optional(12.0);
    QTest::newRow("fraction") << "12.75" << std::optional(12.75);
    // A trailing point is accepted as a whole number, so a value being typed still parses.
    QTest::newRow("point typed last") << "12." << std::optional(12.0);
    QTest::newRow("leading point") << ".5" << std::optional(0.5);
    QTest::newRow("zero") << "0" << std::optional(0.0);
    QTest::newRow("leading zeros") << "007" << std::optional(7.0);
    QTest::newRow("negative") << "-3.5" << std::optional(-3.5);
    QTest::newRow("plus sign") << "+4" << std::optional(4.0);
    QTest::newRow("surrounding blanks") << " 7 \t" << std::optional(7.0);
    QTest::newRow("exponent") << "1.5e2" << std::optional(150.0);
    // Negative zero has to keep its sign; QCOMPARE treats -0.0 and 0.0 as equal, so the sign is
    // checked separately with signbit.
    QTest::newRow("negative zero shown") << "-0.000" << std::optional(-0.0);
    QTest::newRow("empty") << "" << none;
    QTest::newRow("blanks only") << "   " << none;
    QTest::newRow("point only") << "." << none;
    QTest::newRow("sign only") << "-" << none;
    QTest::newRow("letters") << "abc" << none;
    QTest::newRow("trailing letter") << "12a" << none;
    QTest::newRow("two points") << "1.2.3" << none;
    QTest::newRow("inner blank") << "1 2" << none;
    QTest::newRow("comma") << "1,5" << none;
    // Hexadecimal, inf and nan are refused even though general number parsers accept them; only
    // plain decimal and exponent forms pass.
    QTest::newRow("hexadecimal") << "0x10" << none;
    QTest::newRow("infinity") << "inf" << none;
    QTest::newRow("not a number") << "nan" << none;
    // An exponent is allowed, but one that overflows a double is refused rather than read as
    // infinity.
    QTest::newRow("overflowing exponent") << "1e999" << none;
    // Only ASCII digits count: full-width and Arabic-Indic digits are refused.
    QTest::newRow("full-width digits") << QString::fromUtf8("１２") << none;
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢") << none;
}

void TstPageRules::parse_decimal()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, expected);
    const std::optional<double> parsed = orvalis::parse_decimal(text);
    // Presence is compared first, so the values below are dereferenced only when both sides hold
    // one.
    QCOMPARE(parsed.has_value(), expected.has_value());
    if (expected) {
        QCOMPARE(*parsed, *expected);
        QCOMPARE(std::signbit(*parsed), std::signbit(*expected));
    }
}

void TstPageRules::limit_value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // limit_value turns empty or unparsable text into 0.0; "3x" gives 0, not 3, so nothing is read
    // from a partly valid text.
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("point typed last") << "12." << 12.0;
    QTest::newRow("decimal") << "0.25" << 0.25;
    QTest::newRow("not a number") << "abc" << 0.0;
    QTest::newRow("half a number") << "3x" << 0.0;
}

void TstPageRules::limit_value()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    QCOMPARE(orvalis::limit_value(text), expected);
}

void TstPageRules::firmware_text_data()
{
    QTest::addColumn<int>("firmware");
    QTest::addColumn<QString>("expected");
    // The firmware integer is read as hundredths with two decimals always shown: 123 gives "1.23",
    // 5 gives "0.05", and the largest 16-bit value, 65535, gives "655.35".
    QTest::newRow("1.23") << 123 << "1.23";
    QTest::newRow("1.30 keeps its zero") << 130 << "1.30";
    QTest::newRow("five hundredths") << 5 << "0.05";
    QTest::newRow("zero") << 0 << "0.00";
    QTest::newRow("whole") << 200 << "2.00";
    QTest::newRow("largest") << 65535 << "655.35";
}

void TstPageRules::firmware_text()
{
    QFETCH(int, firmware);
    QFETCH(QString, expected);
    QCOMPARE(orvalis::firmware_text(std::uint16_t(firmware)), expected);
}

void TstPageRules::data_headers_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("chinese");
    QTest::addColumn<QStringList>("english");
    // As the row names show, workflow 1 is coating and 2 is hardness; for coating, the unit name
    // goes in parentheses after the measured-value caption.
    QTest::newRow("coating with unit")
        << 1 << QString::fromUtf8("μm")
        << QStringList{"数据ID", "组名", QString::fromUtf8("测量值(μm)"), "基材", "是否合格", "操作"}
        << QStringList{"Data ID", "Group Name", QString::fromUtf8("Measured Value(μm)"), "Substrate", "Pass or Not",
                       "Operation"};
    // With no unit name, the caption stays bare, without empty parentheses.
    QTest::newRow("coating, unit without a name")
        << 1 << QString() << QStringList{"数据ID", "组名", "测量值", "基材", "是否合格", "操作"}
        << QStringList{"Data ID", "Group Name", "Measured Value", "Substrate", "Pass or Not", "Operation"};
    QTest::newRow("hardness ignores the unit")
        << 2 << QString("mil") << QStringList{"数据ID", "样品名称", "测量值", "标尺", "是否合格", "操作"}
        << QStringList{"Data ID", "Sample Name", "Measured Value", "Scale", "Pass or Not", "Operation"};
    // A workflow of 0, or a number outside the enum's known values, yields no headers at all.
    QTest::newRow("no workflow") << 0 << QString("mil") << QStringList() << QStringList();
    QTest::newRow("unknown workflow") << 3 << QString("mil") << QStringList() << QStringList();
}

void TstPageRules::data_headers()
{
    QFETCH(int, workflow);
    QFETCH(QString, unit);
    QFETCH(QStringList, chinese);
    QFETCH(QStringList, english);
    QStringList got_chinese, got_english;
    // in(true) gives the Chinese caption and in(false) the English one, as the comparisons below
    // rely on.
    for (const TextPair& header : orvalis::data_headers(static_cast<Workflow>(workflow), unit)) {
        got_chinese << header.in(true);
        got_english << header.in(false);
    }
    QCOMPARE(got_chinese, chinese);
    QCOMPARE(got_english, english);
}

void TstPageRules::named_set_headers_data()
{
    QTest::addColumn<int>("workflow");
    QTest::addColumn<QStringList>("chinese");
    QTest::addColumn<QStringList>("english");
    QTest::newRow("groups") << 1 << QStringList{"组ID", "组名", "数量", "操作", "选择"}
                            << QStringList{"Group ID", "Group Name", "Count", "Operation", "Select"};
    QTest::newRow("samples") << 2 << QStringList{"样品ID", "样品名称", "数量", "操作", "选择"}
                             << QStringList{"Sample ID", "Sample Name", "Count", "Operation", "Select"};
}

void TstPageRules::named_set_headers()
{
    QFETCH(int, workflow);
    QFETCH(QStringList, chinese);
    QFETCH(QStringList, english);
    QStringList got_chinese, got_english;
    // Here the two caption fields are read directly instead of through in(), and both are checked
    // the same way.
    for (const TextPair& header : orvalis::named_set_headers(static_cast<Workflow>(workflow))) {
        got_chinese << header.chinese;
        got_english << header.english;
    }
    QCOMPARE(got_chinese, chinese);
    QCOMPARE(got_english, english);
}

void TstPageRules::display_unit_data()
{
    QTest::addColumn<QList<std::uint16_t>>("numbers");
    // -1 stands for expecting no unit; any other value is the key of the unit expected from the
    // table.
    QTest::addColumn<qint64>("expected"); // -1: none
    QTest::newRow("no numbers") << QList<std::uint16_t>{} << qint64(-1);
    QTest::newRow("first known") << QList<std::uint16_t>{2} << qint64(2);
    QTest::newRow("first decides, second unknown") << QList<std::uint16_t>{1, 99} << qint64(1);
    // Only the first number decides: {99, 1} gives no unit even though 1 is in the table.
    QTest::newRow("first unknown, second known") << QList<std::uint16_t>{99, 1} << qint64(-1);
}

void TstPageRules::display_unit()
{
    QFETCH(QList<std::uint16_t>, numbers);
    QFETCH(qint64, expected);
    const UnitTable units{{1, Unit{1, QString::fromUtf8("μm"), 1}}, {2, Unit{2, "mil", 2}}};
    const std::optional<Unit> unit = orvalis::display_unit(numbers, units);
    if (expected < 0) {
        QVERIFY(!unit);
    } else {
        QVERIFY(unit);
        // Unit supports ==, so the result must equal the table entry stored under that key.
        QCOMPARE(*unit, units.at(expected));
    }
}

void TstPageRules::statistics_fields()
{
    QStringList keys, chinese, english;
    for (const StatisticsKey& key : statistics_keys()) {
        keys << key.key;
        chinese << key.caption.chinese;
        english << key.caption.english;
    }
    // The key order is fixed and matches the caption order checked next.
    QCOMPARE(keys, (QStringList{"max", "min", "avg", "stdev", "pass", "ng", "count"}));
    QCOMPARE(chinese, (QStringList{"最大值", "最小值", "平均值", "标准差", "合格数", "不合格数", "总数"}));
    QCOMPARE(english, (QStringList{"Max", "Min", "Avg", "Stdev", "Pass", "NG", "Count"}));
    // Widget names join the key, "Value" or "Name", and the workflow number: avg for hardness
    // gives lineEdit_avgValue2, and stdev for coating gives lineEdit_stdevName1.
    QCOMPARE(statistics_value_name("avg", Workflow::Hardness), QString("lineEdit_avgValue2"));
    QCOMPARE(statistics_caption_name("stdev", Workflow::Coating), QString("lineEdit_stdevName1"));
}

void TstPageRules::device_operation_error()
{
    const DeviceOperationError error("读取单位编号失败!", "Failed to read unit no!");
    QCOMPARE(error.chinese, QString("读取单位编号失败!"));
    QCOMPARE(error.english, QString("Failed to read unit no!"));
    // Its own message is the Chinese text.
    QCOMPARE(QString::fromUtf8(error.what()), QString("读取单位编号失败!"));
    // Seen as a std::runtime_error, the error still reports the Chinese text, so code that catches
    // the base class shows that message.
    const std::runtime_error& as_runtime = error;
    QCOMPARE(QString::fromUtf8(as_runtime.what()), error.chinese);
}

void TstPageRules::non_finite_values_are_shown_not_measured_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("stored");
    const double inf = std::numeric_limits<double>::infinity();
    // Each non-finite double has a fixed stored text: "nan", "inf" or "-inf".
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "nan";
    QTest::newRow("inf") << inf << "inf";
    QTest::newRow("-inf") << -inf << "-inf";
}

// One decision for a hardness value that is not a finite number, from the stored text to the
// statistics: the table shows it as the instrument sent it; it gets no verdict and is counted
// nowhere (not in pass, NG or count, nor in max, min, average and deviation).
void TstPageRules::non_finite_values_are_shown_not_measured()
{
    QFETCH(double, value);
    QFETCH(QString, stored);
    QCOMPARE(hardness_value_text(value), stored);
    // parse_value_text reads these texts back to a value, whereas parse_decimal refuses them.
    const std::optional<double> read = parse_value_text(stored);
    QVERIFY(read);
    // The number of decimals does not change the text of a non-finite value.
    for (const int decimals : {0, 1, 3}) {
        const QString shown = fixed_text(*read, decimals);
        QCOMPARE(shown, stored);
        // The verdict and the statistics read the shown text: it is no number to them.
        QVERIFY(!orvalis::parse_decimal(shown));
    }
    // The non-finite value is skipped, so the figures come from 45 and 47 only: count 2 and
    // average 46. The squared deviations sum to 2, and dividing by n = 2 gives a deviation of 1.0,
    // so the deviation is computed over the whole population.
    const Statistics figures = statistics({45.0, *read, 47.0});
    QCOMPARE(figures.count, qsizetype(2));
    QCOMPARE(figures.average, 46.0);
    QCOMPARE(figures.standard_deviation, 1.0);
    QCOMPARE(figures.maximum, 47.0);
    QCOMPARE(figures.minimum, 45.0);
    // With only a non-finite value there is nothing left to measure, and statistics throws instead
    // of returning empty figures.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, statistics({*read}));
}

// The tests need the Qt core only, without a GUI application.
QTEST_GUILESS_MAIN(TstPageRules)
#include "tst_page_rules.moc"
