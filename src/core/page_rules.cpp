/*
 * Supplies the measurement page's fixed texts and widget names, picks its display unit and reads
 * decimal text. The key lists are function-local statics returned by reference, while the header
 * functions build a fresh list from the workflow on each call. parse_decimal first trims ASCII
 * blanks and refuses any non-ASCII character. It then checks the whole text against a decimal
 * shape by hand and only then hands the characters to std::from_chars. limit_value wraps it, with
 * 0.0 as the fallback.
 */
#include "core/page_rules.h"

#include "core/value_text.h"


#include <charconv>
#include <cmath>
#include <string>

namespace orvalis {

const QList<StatisticsKey>& statistics_keys()
{
    // Built once on the first call and kept for the program's life, so callers may hold the
    // reference.
    static const QList<StatisticsKey> keys = {
        {QStringLiteral("max"), {QStringLiteral("最大值"), QStringLiteral("Max")}},
        {QStringLiteral("min"), {QStringLiteral("最小值"), QStringLiteral("Min")}},
        {QStringLiteral("avg"), {QStringLiteral("平均值"), QStringLiteral("Avg")}},
        {QStringLiteral("stdev"), {QStringLiteral("标准差"), QStringLiteral("Stdev")}},
        {QStringLiteral("pass"), {QStringLiteral("合格数"), QStringLiteral("Pass")}},
        {QStringLiteral("ng"), {QStringLiteral("不合格数"), QStringLiteral("NG")}},
        {QStringLiteral("count"), {QStringLiteral("总数"), QStringLiteral("Count")}},
    };
    return keys;
}

const QList<StatisticsKey>& capability_keys()
{
    static const QList<StatisticsKey> keys = {
        {QStringLiteral("range"), {QStringLiteral("极差"), QStringLiteral("Range")}},
        {QStringLiteral("pp"), {QStringLiteral("Pp"), QStringLiteral("Pp")}},
        {QStringLiteral("ppk"), {QStringLiteral("Ppk"), QStringLiteral("Ppk")}},
        {QStringLiteral("cp"), {QStringLiteral("Cp"), QStringLiteral("Cp")}},
        {QStringLiteral("cpk"), {QStringLiteral("Cpk"), QStringLiteral("Cpk")}},
    };
    return keys;
}

TextPair cause_text(const QString& cause)
{
    return {QStringLiteral("原因：") + cause, QStringLiteral("Cause: ") + cause};
}

std::optional<TextPair> statistics_basis(const QString& key)
{
    // Any key other than these five, such as avg or range, has no basis text and gives none.
    if (key == QLatin1String("stdev"))
        return TextPair{QStringLiteral("总体标准差 σ（除以 n）"),
                        QStringLiteral("Population standard deviation σ (divided by n)")};
    if (key == QLatin1String("pp") || key == QLatin1String("ppk"))
        return TextPair{QStringLiteral("过程性能：由全部测量值的样本标准差 s（除以 n-1）计算"),
                        QStringLiteral("Performance: computed from the overall sample standard deviation s "
                                       "(divided by n-1) of all values")};
    if (key == QLatin1String("cp") || key == QLatin1String("cpk"))
        return TextPair{QStringLiteral("过程能力：由组内标准差 MR̄/1.128 计算（MR̄：表中相邻测量值之差的绝对值的平均值）"),
                        QStringLiteral("Capability: computed from the within spread MR̄/1.128 (MR̄: the mean "
                                       "absolute difference of consecutive values in table order)")};
    return std::nullopt;
}

QString statistics_caption_name(const QString& key, Workflow workflow)
{
    // Key avg with workflow number 2 gives lineEdit_avgName2; the value field's name differs only
    // in Value for Name.
    return QStringLiteral("lineEdit_%1Name%2").arg(key).arg(workflow_number(workflow));
}

QString statistics_value_name(const QString& key, Workflow workflow)
{
    return QStringLiteral("lineEdit_%1Value%2").arg(key).arg(workflow_number(workflow));
}

QList<TextPair> named_set_headers(Workflow workflow)
{
    if (workflow == Workflow::Coating)
        return {{QStringLiteral("组ID"), QStringLiteral("Group ID")},
                {QStringLiteral("组名"), QStringLiteral("Group Name")},
                {QStringLiteral("数量"), QStringLiteral("Count")},
                {QStringLiteral("操作"), QStringLiteral("Operation")},
                {QStringLiteral("选择"), QStringLiteral("Select")}};
    return {{QStringLiteral("样品ID"), QStringLiteral("Sample ID")},
            {QStringLiteral("样品名称"), QStringLiteral("Sample Name")},
            {QStringLiteral("数量"), QStringLiteral("Count")},
            {QStringLiteral("操作"), QStringLiteral("Operation")},
            {QStringLiteral("选择"), QStringLiteral("Select")}};
}

std::optional<Unit> display_unit(const QList<std::uint16_t>& unit_numbers, const UnitTable& units)
{
    // Only the first unit number is looked up: for [7, 3], a table without 7 gives none even when
    // it holds 3.
    if (unit_numbers.isEmpty())
        return std::nullopt;
    const auto found = units.find(unit_numbers.first());
    if (found == units.end())
        return std::nullopt;
    return found->second;
}

QList<TextPair> data_headers(Workflow workflow, const QString& unit_name)
{
    const TextPair id{QStringLiteral("数据ID"), QStringLiteral("Data ID")};
    const TextPair verdict{QStringLiteral("是否合格"), QStringLiteral("Pass or Not")};
    const TextPair operation{QStringLiteral("操作"), QStringLiteral("Operation")};
    if (workflow == Workflow::Coating) {
        TextPair value{QStringLiteral("测量值"), QStringLiteral("Measured Value")};
        // Both languages get the same suffix with no space before it, so unit mm makes "Measured
        // Value(mm)"; an empty name leaves the header bare.
        if (!unit_name.isEmpty()) {
            const QString unit = QStringLiteral("(%1)").arg(unit_name);
            value.chinese += unit;
            value.english += unit;
        }
        return {id, {QStringLiteral("组名"), QStringLiteral("Group Name")}, value,
                {QStringLiteral("基材"), QStringLiteral("Substrate")}, verdict, operation};
    }
    if (workflow == Workflow::Hardness)
        return {id, {QStringLiteral("样品名称"), QStringLiteral("Sample Name")},
                {QStringLiteral("测量值"), QStringLiteral("Measured Value")},
                {QStringLiteral("标尺"), QStringLiteral("Scale")}, verdict, operation};
    return {};
}

QString firmware_text(std::uint16_t firmware)
{
    // Dividing by 100.0 rather than 100 keeps the hundredths, which an integer division would
    // drop.
    return fixed_text(firmware / 100.0, 2);
}

namespace {

// The blanks a regular expression's \s matches: ASCII only.
bool is_blank(QChar c)
{
    // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return; a Unicode
    // space such as U+00A0 is no blank, so a text padded with one is later refused as non-ASCII.
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits from `at` on; returns how many.
qsizetype skip_digits(const std::string& s, qsizetype& at)
{
    // `at` is advanced in place and left on the first non-digit, so the caller goes on scanning
    // from there.
    const qsizetype from = at;
    while (at < qsizetype(s.size()) && is_digit(s[std::size_t(at)]))
        ++at;
    return at - from;
}

} // namespace

// Every shown value passes here, often tens of thousands at once (each limit keystroke judges
// every row): a hand-written shape check and from_chars, rather than a regular expression and
// QString::toDouble, which cost ten times as much.
std::optional<double> parse_decimal(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    std::string s;
    s.reserve(std::size_t(end - begin));
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        // Stopping at the first character above 0x7F means each pushed char is exactly one code
        // unit, so `s` matches the trimmed text position by position.
        if (c > 0x7F)
            return std::nullopt; // no other digits, signs or points than ASCII ones
        s.push_back(char(c));
    }

    // [+-]? (digits [.] digits* | . digits) ([eE] [+-]? digits)?
    qsizetype at = 0;
    const auto next_is = [&](auto... wanted) {
        return at < qsizetype(s.size()) && ((s[std::size_t(at)] == wanted) || ...);
    };
    // For "+1.5e3" the plus moves `at` and number_at to 1, and from_chars reads "1.5e3" as 1500;
    // for "-2" number_at stays 0 and the minus goes to from_chars.
    const bool plus = next_is('+');
    if (plus || next_is('-'))
        ++at;
    const qsizetype number_at = plus ? at : 0; // from_chars takes a minus sign, not a plus
    qsizetype mantissa_digits = skip_digits(s, at);
    if (next_is('.')) {
        ++at;
        mantissa_digits += skip_digits(s, at);
    }
    // Digits on both sides of the point count together: "12." passes with 2 and ".5" with 1, while
    // "." or "+" alone has none and is refused.
    if (mantissa_digits == 0)
        return std::nullopt;
    // An exponent marker needs at least one digit after its optional sign, so "1e" and "1e+" are
    // refused.
    if (next_is('e', 'E')) {
        ++at;
        if (next_is('+', '-'))
            ++at;
        if (skip_digits(s, at) == 0)
            return std::nullopt;
    }
    // Any character left over, such as the x of "0x1A" or a second point, means the text does not
    // have the decimal shape.
    if (at != qsizetype(s.size()))
        return std::nullopt;

    double value = 0;
    const char* first = s.data() + number_at;
    const char* last = s.data() + s.size();
    const auto [stop, error] = std::from_chars(first, last, value);
    // Out of range (beyond a double, or so small it would read as zero) is not a number.
    if (error != std::errc() || stop != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double limit_value(const QString& text)
{
    // Any text that is no number, the empty one included, reads as 0.0, the same as "0".
    return parse_decimal(text).value_or(0.0);
}

} // namespace orvalis
