#include "core/page_rules.h"

#include "core/value_text.h"

#include <QRegularExpression>

#include <cmath>

namespace orvalis {

const QList<StatisticsKey>& statistics_keys()
{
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

QString statistics_caption_name(const QString& key, Workflow workflow)
{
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
    return fixed_text(firmware / 100.0, 2);
}

std::optional<double> parse_decimal(const QString& text)
{
    static const QRegularExpression decimal(
        QStringLiteral("^\\s*[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\s*$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // The shape is checked above; an exponent too large for a double is not a number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double limit_value(const QString& text)
{
    return parse_decimal(text).value_or(0.0);
}

std::optional<QString> substrate_in_language(const QString& text, bool chinese)
{
    for (const TextPair& name : {IRON_SUBSTRATE, NON_FERROUS_SUBSTRATE}) {
        if (text == name.chinese || text == name.english)
            return name.in(chinese);
    }
    return std::nullopt;
}

} // namespace orvalis
