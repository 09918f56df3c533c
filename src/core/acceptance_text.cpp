/*
 * Turns an AcceptancePlan and an AcceptanceResult into the texts an inspector reads, in Chinese or
 * English as the `chinese` flag chooses. Each text goes through pick, which selects one of two
 * UTF-8 literals, and each figure goes through um, percent or number, so a thickness, share or
 * area reads the same in every line. rule_name is reused by plan_summary, plan_figures and
 * acceptance_verdict_text. condition_lines looks only at the kinds present in result.failed, and
 * condition_text formats one FailedCondition with a number the caller supplies. Nothing keeps
 * state between calls.
 */
#include "core/acceptance_text.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

// The leading space puts a gap between the figure and the unit, as in "12.3 μm".
const QString UM = QStringLiteral(" μm");

// Both literals must be UTF-8; only the chosen one is converted.
QString pick(bool chinese, const char* zh, const char* en)
{
    return QString::fromUtf8(chinese ? zh : en);
}

// Thicknesses with one decimal, as the gauge shows micrometres; shares with one.
QString um(double value)
{
    // 'f' with precision 1 always shows one decimal: 80 becomes "80.0 μm", and 79.96 also becomes
    // "80.0 μm".
    return QString::number(value, 'f', 1) + UM;
}

QString percent(double value)
{
    // Whole percentages read as typed: 90 %, not 90.0 %.
    const bool whole = std::abs(value - std::round(value)) < 1e-9;
    // The 1e-9 tolerance lets a value like 89.9999999999 count as whole and read "90 %"; otherwise
    // one decimal, so 66.666… reads "66.7 %".
    return QString::number(value, 'f', whole ? 0 : 1) + QStringLiteral(" %");
}

QString number(double value)
{
    // 'g' with 10 significant digits drops trailing zeros: an area of 12.5 reads "12.5" and 3
    // reads "3".
    return QString::number(value, 'g', 10);
}

} // namespace

// The name depends only on the rule; ISO 19840 and SSPC-PA 2 read the same in both languages.
QString rule_name(AcceptanceRule rule, bool chinese)
{
    switch (rule) {
    case AcceptanceRule::None:
        return pick(chinese, "无（按上下限判定）", "None (the limits decide)");
    case AcceptanceRule::Iso19840:
        return QStringLiteral("ISO 19840");
    case AcceptanceRule::Imo9010:
        return pick(chinese, "IMO PSPC（90/10 规则）", "IMO PSPC (90/10 rule)");
    case AcceptanceRule::SspcPa2:
        return QStringLiteral("SSPC-PA 2");
    case AcceptanceRule::Custom:
        return pick(chinese, "自定义 X/Y 规则", "Custom X/Y rule");
    }
    // Reached only for a value that matches none of the cases; the caller then gets an empty
    // string.
    return QString();
}

// The rule name comes first and the area last, joined by " · ". For example, ISO 19840 with NDFT
// 250, no maximum and 10 m² gives "ISO 19840 · NDFT 250.0 μm · no maximum · 10 m²".
QString plan_summary(const AcceptancePlan& plan, bool chinese)
{
    QStringList parts{rule_name(plan.rule, chinese)};
    const QString area = number(plan.area) + QStringLiteral(" m²");
    switch (plan.rule) {
    case AcceptanceRule::None:
        // Returns before the area is added, so None shows only its name.
        return parts.first();
    case AcceptanceRule::Iso19840:
        parts << pick(chinese, "NDFT ", "NDFT ") + um(plan.ndft);
        parts << (plan.maximum ? pick(chinese, "最大 ", "max ") + um(*plan.maximum)
                               : pick(chinese, "未设最大值", "no maximum"));
        // A correction of zero or less is left out of the summary.
        if (plan.roughness_correction > 0)
            parts << pick(chinese, "粗糙度修正 ", "roughness correction ") + um(plan.roughness_correction);
        break;
    case AcceptanceRule::Imo9010:
        parts << QStringLiteral("NDFT ") + um(plan.ndft);
        break;
    case AcceptanceRule::SspcPa2:
        parts << pick(chinese, "最小 ", "min ") + um(plan.minimum);
        parts << (plan.maximum ? pick(chinese, "最大 ", "max ") + um(*plan.maximum)
                               : pick(chinese, "未设最大值", "no maximum"));
        parts << pick(chinese, "测点 %1 个读数", "%1 readings a spot").arg(plan.spot_readings);
        parts << pick(chinese, "每区域 %1 个测点", "%1 spots an area").arg(plan.spots_per_area);
        // A single arg call with two strings fills %1 and %2 together.
        parts << pick(chinese, "测点界限 %1–%2", "spot bounds %1–%2")
                     .arg(percent(plan.spot_low_percent), percent(plan.spot_high_percent));
        break;
    case AcceptanceRule::Custom:
        parts << QStringLiteral("NDFT ") + um(plan.ndft);
        parts << pick(chinese, "至少 %1 ≥ NDFT", "at least %1 ≥ NDFT").arg(percent(plan.at_least_percent));
        parts << pick(chinese, "无读数 < %1 NDFT", "none < %1 of NDFT").arg(percent(plan.none_below_percent));
        break;
    }
    parts << area;
    return parts.join(QStringLiteral(" · "));
}

// Unlike plan_summary, this gives the reading floors as derived thicknesses and adds the readings
// needed. profile_grade appears, in brackets, only after a positive ISO 19840 roughness
// correction.
QList<QPair<QString, QString>> plan_figures(const AcceptancePlan& plan, const QString& profile_grade, bool chinese)
{
    QList<QPair<QString, QString>> figures{{pick(chinese, "验收标准", "Standard"), rule_name(plan.rule, chinese)}};
    // None gets only the Standard row, with no area and no count.
    if (plan.rule == AcceptanceRule::None)
        return figures;
    const auto add = [&](const char* zh, const char* en, const QString& value) {
        figures.append({pick(chinese, zh, en), value});
    };
    const QString no_maximum = pick(chinese, "未设（不检查最大值）", "none typed (no maximum checked)");
    switch (plan.rule) {
    case AcceptanceRule::Iso19840:
        add("额定干膜厚度 NDFT", "Nominal dry film thickness (NDFT)", um(plan.ndft));
        add("最大厚度", "Maximum thickness", plan.maximum ? um(*plan.maximum) : no_maximum);
        // The floor is derived here: an NDFT of 250 gives 200.0 μm.
        add("单个读数下限（80 % NDFT）", "Floor for a reading (80 % of NDFT)", um(plan.ndft * 0.8));
        add("粗糙度修正", "Roughness correction",
            plan.roughness_correction > 0
                ? um(plan.roughness_correction)
                      + (profile_grade.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(profile_grade))
                : pick(chinese, "无", "none"));
        break;
    case AcceptanceRule::Imo9010:
        add("额定干膜厚度 NDFT", "Nominal dry film thickness (NDFT)", um(plan.ndft));
        add("单个读数下限（90 % NDFT）", "Floor for a reading (90 % of NDFT)", um(plan.ndft * 0.9));
        break;
    case AcceptanceRule::SspcPa2:
        add("最小厚度", "Minimum thickness", um(plan.minimum));
        add("最大厚度", "Maximum thickness", plan.maximum ? um(*plan.maximum) : no_maximum);
        add("每个测点的读数", "Readings a spot", QString::number(plan.spot_readings));
        add("每个区域的测点", "Spots an area", QString::number(plan.spots_per_area));
        add("测点平均值界限", "Bounds for a spot mean",
            QStringLiteral("%1 × min – %2 × max").arg(percent(plan.spot_low_percent), percent(plan.spot_high_percent)));
        // The count comes from sspc_areas applied to the plan's area.
        add("需测区域数", "Areas to measure", QString::number(sspc_areas(plan.area)));
        break;
    case AcceptanceRule::Custom:
        add("额定干膜厚度 NDFT", "Nominal dry film thickness (NDFT)", um(plan.ndft));
        add("达到 NDFT 的读数至少", "Readings at or above NDFT, at least", percent(plan.at_least_percent));
        add("读数不得低于", "No reading below", percent(plan.none_below_percent) + QStringLiteral(" NDFT"));
        break;
    // This case cannot be reached because of the early return; it is listed so the switch names
    // every rule.
    case AcceptanceRule::None:
        break;
    }
    add("面积", "Area", number(plan.area) + QStringLiteral(" m²"));
    // When required_readings cannot give a count, the row shows "not set" instead of a number.
    const std::optional<int> needed = required_readings(plan);
    add("所需读数", "Readings needed", needed ? QString::number(*needed) : pick(chinese, "未定", "not set"));
    return figures;
}

QString count_text(const AcceptanceResult& result, bool chinese)
{
    if (!result.required)
        return pick(chinese, "已测 %1 个读数", "%1 readings").arg(result.taken);
    // The first arg fills %1 with the count taken and the second fills %2 with the count required,
    // so 23 and 30 give "23 of 30 readings".
    return pick(chinese, "%1 / %2 个读数", "%1 of %2 readings").arg(result.taken).arg(*result.required);
}

// The rule is passed in separately because the result does not hold it; an incomplete verdict does
// not name the rule.
QString acceptance_verdict_text(const AcceptanceResult& result, AcceptanceRule rule, bool chinese)
{
    const QString rule_text = rule_name(rule, chinese);
    switch (result.verdict) {
    case AcceptanceResult::Verdict::Incomplete:
        return pick(chinese, "未完成", "Incomplete");
    case AcceptanceResult::Verdict::Pass:
        return pick(chinese, "合格（%1）", "Pass by %1").arg(rule_text);
    case AcceptanceResult::Verdict::Fail:
        return pick(chinese, "不合格（%1）", "Fail by %1").arg(rule_text);
    }
    return QString();
}

QStringList condition_lines(const AcceptancePlan& plan, const AcceptanceResult& result, const QString& profile_grade,
                            bool chinese)
{
    using Kind = FailedCondition::Kind;
    // Matches on kind alone and ignores index, so one failing reading marks the whole condition as
    // not met.
    const auto broken = [&](Kind kind) {
        return std::any_of(result.failed.cbegin(), result.failed.cend(),
                           [kind](const FailedCondition& c) { return c.kind == kind; });
    };
    const auto line = [&](const QString& condition, const QString& found, bool met) {
        return QStringLiteral("%1: %2 — %3")
            .arg(condition, found, met ? pick(chinese, "满足", "met") : pick(chinese, "不满足", "not met"));
    };
    // Shown wherever the result has no figure yet, since mean, lowest and highest are empty before
    // the first reading.
    const QString none = QStringLiteral("----");
    const auto figure = [&](const std::optional<double>& value) { return value ? um(*value) : none; };
    const QString lowest = pick(chinese, "最低 ", "lowest ") + figure(result.lowest);
    QStringList lines;
    switch (plan.rule) {
    case AcceptanceRule::None:
        break;
    case AcceptanceRule::Iso19840:
        lines << line(pick(chinese, "平均值 ≥ NDFT（%1）", "Mean ≥ NDFT (%1)").arg(um(plan.ndft)),
                      figure(result.mean), !broken(Kind::MeanBelowNominal));
        lines << line(pick(chinese, "每个读数 ≥ 80 % NDFT（%1）", "Every reading ≥ 80 % of NDFT (%1)").arg(um(plan.ndft * 0.8)),
                      lowest, !broken(Kind::ReadingBelowFloor));
        lines << line(pick(chinese, "在 80 %～100 % NDFT 之间的读数 ≤ 20 %", "Readings between 80 % and 100 % of NDFT ≤ 20 %"),
                      percent(result.in_band_percent), !broken(Kind::TooManyInBand));
        // Without a maximum there is a plain note in place of a met/not met line.
        if (plan.maximum)
            lines << line(pick(chinese, "每个读数 ≤ 最大厚度（%1）", "Every reading ≤ the maximum (%1)").arg(um(*plan.maximum)),
                          pick(chinese, "最高 ", "highest ") + figure(result.highest), !broken(Kind::ReadingAboveMaximum));
        else
            lines << pick(chinese, "未设最大厚度：不检查最大值", "No maximum typed: no maximum is checked");
        if (plan.roughness_correction > 0)
            lines << pick(chinese, "判定前每个读数减去粗糙度修正 %1%2（存储的数值不变）",
                          "Each reading is judged less the roughness correction %1%2 (the stored values are as measured)")
                         .arg(um(plan.roughness_correction),
                              profile_grade.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(profile_grade));
        break;
    case AcceptanceRule::Imo9010:
    case AcceptanceRule::Custom: {
        // IMO uses a fixed 90/90, while Custom takes X and Y from the plan; both share the same
        // two lines. For example, Custom Y = 85 with NDFT 200 gives a floor of 170.0 μm.
        const bool imo = plan.rule == AcceptanceRule::Imo9010;
        const double at_least = imo ? 90 : plan.at_least_percent;
        const double floor = imo ? 90 : plan.none_below_percent;
        lines << line(pick(chinese, "至少 %1 的读数 ≥ NDFT（%2）", "At least %1 of the readings ≥ NDFT (%2)")
                          .arg(percent(at_least), um(plan.ndft)),
                      percent(result.at_nominal_percent), !broken(Kind::TooFewAtNominal));
        lines << line(pick(chinese, "每个读数 ≥ %1 NDFT（%2）", "Every reading ≥ %1 of NDFT (%2)")
                          .arg(percent(floor), um(plan.ndft * floor / 100.0)),
                      lowest, !broken(Kind::ReadingBelowFloor));
        break;
    }
    case AcceptanceRule::SspcPa2: {
        // Counts entries of one kind; the figure printed is the number of broken spots or areas
        // recorded in result.failed.
        const auto outside = [&](Kind kind) {
            return int(std::count_if(result.failed.cbegin(), result.failed.cend(),
                                     [kind](const FailedCondition& c) { return c.kind == kind; }));
        };
        // Without a maximum only the lower bounds apply.
        const auto bounds = [&](double low, std::optional<double> high) {
            return high ? QStringLiteral("%1–%2").arg(um(low), um(*high)) : QStringLiteral("≥ %1").arg(um(low));
        };
        // The spot upper bound is maximum × high percent, e.g. 300 at 120 % gives 360.0 μm. The
        // lower bound below is minimum × low percent, e.g. 100 at 80 % gives 80.0 μm.
        const std::optional<double> spot_high =
            plan.maximum ? std::optional<double>(*plan.maximum * plan.spot_high_percent / 100.0) : std::nullopt;
        lines << line(pick(chinese, "每个测点平均值 %1", "Every spot mean %1")
                          .arg(bounds(plan.minimum * plan.spot_low_percent / 100.0, spot_high)),
                      pick(chinese, "%1 个测点，%2 个超出", "%1 spots, %2 outside")
                          .arg(result.spot_means.size())
                          .arg(outside(Kind::SpotOutside)),
                      !broken(Kind::SpotOutside));
        // Area means are checked against the plain minimum and maximum, with no percentages.
        lines << line(pick(chinese, "每个区域平均值 %1", "Every area mean %1").arg(bounds(plan.minimum, plan.maximum)),
                      pick(chinese, "%1 个区域，%2 个超出", "%1 areas, %2 outside")
                          .arg(result.area_means.size())
                          .arg(outside(Kind::AreaOutside)),
                      !broken(Kind::AreaOutside));
        break;
    }
    }
    return lines;
}

// The difference is always |found − bound|, so "by how much" reads positive whether the value is
// above or below its bound: reading 180 against a floor of 200 gives "by 20.0 μm". Only the
// numbered kinds use `number`.
QString condition_text(const FailedCondition& c, int number, bool chinese)
{
    using Kind = FailedCondition::Kind;
    // A reading, spot or area by its number, what it measured, the bound and by how much.
    const auto numbered = [&](const char* zh, const char* en) {
        // arg(number) fills %1 first; the three strings then fill %2 to %4 in one call.
        return pick(chinese, zh, en).arg(number).arg(um(c.found), um(c.bound), um(std::abs(c.found - c.bound)));
    };
    // A share of the readings against the share the rule asks.
    const auto share = [&](const char* zh, const char* en) {
        return pick(chinese, zh, en).arg(percent(c.found), percent(c.bound));
    };
    switch (c.kind) {
    // The mean is a figure of the whole set, so it carries no number.
    case Kind::MeanBelowNominal:
        return pick(chinese, "平均值 %1 低于 NDFT %2，差 %3", "Mean %1 is below the NDFT %2 by %3")
            .arg(um(c.found), um(c.bound), um(std::abs(c.found - c.bound)));
    case Kind::ReadingBelowFloor:
        return numbered("第 %1 个读数 %2 低于单个读数下限 %3，差 %4",
                        "Reading %1 at %2 is below the floor for a reading %3 by %4");
    case Kind::TooManyInBand:
        return share("%1 的读数在 NDFT 的 80 %～100 % 之间，超过 %2",
                     "%1 of the readings lie between 80 % and 100 % of the NDFT, above %2");
    case Kind::ReadingAboveMaximum:
        return numbered("第 %1 个读数 %2 高于最大厚度 %3，差 %4", "Reading %1 at %2 is above the maximum %3 by %4");
    case Kind::TooFewAtNominal:
        return share("仅 %1 的读数达到 NDFT，至少需要 %2", "Only %1 of the readings reach the NDFT, at least %2 needed");
    case Kind::SpotOutside:
        return numbered("第 %1 个测点的平均值 %2 超出界限 %3，差 %4", "Spot %1 has the mean %2, beyond its bound %3 by %4");
    case Kind::AreaOutside:
        return numbered("第 %1 个区域的平均值 %2 超出界限 %3，差 %4", "Area %1 has the mean %2, beyond its bound %3 by %4");
    }
    // Reached only for a kind that matches no case; the result is an empty string.
    return QString();
}

} // namespace orvalis
