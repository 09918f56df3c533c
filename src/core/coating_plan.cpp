/*
 * Handles the acceptance rules of a coating inspection plan. It converts each rule to and from the
 * key stored in the file, works out the bounds a single measured reading must meet, and checks
 * that the figures a rule needs were typed sensibly. Both lookups scan one table, so a rule and
 * its key are listed once. plan_problem checks in a fixed order and reports only the first problem
 * it meets, in Chinese and English.
 */
#include "core/coating_plan.h"

#include <cmath>

namespace orvalis {

namespace {

// One row of the table that pairs each rule with its stored key. Both rule_key and rule_of_key
// scan it in order.
struct RuleName {
    AcceptanceRule rule;
    const char* key;
};
// Stored in the file: never renamed.
constexpr RuleName RULE_NAMES[] = {
    {AcceptanceRule::None, "none"},
    {AcceptanceRule::Iso19840, "iso19840"},
    {AcceptanceRule::Imo9010, "imo9010"},
    {AcceptanceRule::SspcPa2, "sspc-pa2"},
    {AcceptanceRule::Custom, "custom"},
};

// For 80 % of 125 µm this gives 100.
double percent_of(double value, double percent)
{
    return value * percent / 100.0;
}

bool positive(double value)
{
    return std::isfinite(value) && value > 0;
}

// Zero is excluded and 100 is allowed, matching the text of the percentage problems below.
bool is_percent(double value)
{
    return std::isfinite(value) && value > 0 && value <= 100;
}

} // namespace

// Returns an empty QString for a rule that has no row in the table.
QString rule_key(AcceptanceRule rule)
{
    for (const RuleName& name : RULE_NAMES) {
        if (name.rule == rule)
            return QLatin1String(name.key);
    }
    return QString();
}

// The match is exact and case-sensitive. An unknown key gives no rule.
std::optional<AcceptanceRule> rule_of_key(const QString& key)
{
    for (const RuleName& name : RULE_NAMES) {
        if (key == QLatin1String(name.key))
            return name.rule;
    }
    return std::nullopt;
}

ReadingBounds reading_bounds(const AcceptancePlan& plan)
{
    switch (plan.rule) {
    case AcceptanceRule::None:
        return {};
    case AcceptanceRule::Iso19840: {
        // The rule sees each reading less the correction: as measured, the bounds move up by it.
        const double correction = plan.roughness_correction;
        // For an NDFT of 100 and a correction of 20 the floor is 80 + 20 = 100. A maximum of 300
        // becomes 320.
        ReadingBounds bounds{percent_of(plan.ndft, 80) + correction, std::nullopt};
        if (plan.maximum)
            bounds.upper = *plan.maximum + correction;
        return bounds;
    }
    case AcceptanceRule::Imo9010:
        // For an NDFT of 200 the floor is 180, with no ceiling.
        return {percent_of(plan.ndft, 90), std::nullopt};
    case AcceptanceRule::Custom:
        return {percent_of(plan.ndft, plan.none_below_percent), std::nullopt};
    case AcceptanceRule::SspcPa2: {
        // SSPC bounds come from the minimum, not from the NDFT. For a minimum of 100 with 80 % the
        // floor is 80, and for a maximum of 300 with 120 % the ceiling is 360.
        ReadingBounds bounds{percent_of(plan.minimum, plan.spot_low_percent), std::nullopt};
        if (plan.maximum)
            bounds.upper = percent_of(*plan.maximum, plan.spot_high_percent);
        return bounds;
    }
    }
    return {};
}

std::optional<PlanProblem> plan_problem(const AcceptancePlan& plan)
{
    const auto problem = [](const char* chinese, const char* english) {
        return PlanProblem{QString::fromUtf8(chinese), QString::fromUtf8(english)};
    };
    // A plan with no rule is never a problem, whatever its figures.
    if (plan.rule == AcceptanceRule::None)
        return std::nullopt;
    if (!std::isfinite(plan.area) || plan.area < 0)
        return problem("面积须为零或正数。", "The area must be zero or more.");
    // The typed count is checked only where the rule reads it: always for Custom, and for ISO
    // 19840 only when the area is below 1.
    const bool typed_count_used = plan.rule == AcceptanceRule::Custom
                                  || (plan.rule == AcceptanceRule::Iso19840 && plan.area < 1);
    if (typed_count_used && (!plan.typed_count || *plan.typed_count < 1))
        return problem("请输入所需读数的个数。", "Type the number of readings needed.");
    // SSPC-PA 2 returns from this branch, so its NDFT, roughness correction and Custom percentages
    // are never checked.
    if (plan.rule == AcceptanceRule::SspcPa2) {
        if (!positive(plan.minimum))
            return problem("最小厚度须大于零。", "The minimum thickness must be above zero.");
        if (plan.maximum && !(*plan.maximum >= plan.minimum))
            return problem("最大厚度不能小于最小厚度。", "The maximum thickness cannot be below the minimum.");
        if (!positive(plan.area))
            return problem("面积须大于零。", "The area must be above zero.");
        if (plan.spot_readings < 3)
            return problem("每个测点至少需要 3 个读数。", "A spot needs at least 3 readings.");
        if (plan.spots_per_area < 1)
            return problem("每个区域至少需要 1 个测点。", "An area needs at least 1 spot.");
        // The low percentage must lie in (0, 100] and the high one must be finite and at least
        // 100, so the spot floor never exceeds the minimum and the ceiling never falls below the
        // maximum.
        if (!is_percent(plan.spot_low_percent) || !std::isfinite(plan.spot_high_percent)
            || plan.spot_high_percent < 100)
            return problem("测点的下限百分比须在 0 到 100 之间，上限百分比不小于 100。",
                           "The spot's low percentage must be above 0 and at most 100, its high one at least 100.");
        return std::nullopt;
    }
    if (!positive(plan.ndft))
        return problem("额定干膜厚度须大于零。", "The nominal dry film thickness must be above zero.");
    if (plan.maximum && !(*plan.maximum >= plan.ndft))
        return problem("最大厚度不能小于额定干膜厚度。", "The maximum thickness cannot be below the nominal one.");
    if (plan.rule == AcceptanceRule::Imo9010 && !positive(plan.area))
        return problem("面积须大于零。", "The area must be above zero.");
    // The correction must stay below the NDFT.
    if (plan.rule == AcceptanceRule::Iso19840
        && (!std::isfinite(plan.roughness_correction) || plan.roughness_correction < 0
            || plan.roughness_correction >= plan.ndft))
        return problem("粗糙度修正值须不小于零且小于额定干膜厚度。",
                       "The roughness correction must be zero or more and below the nominal thickness.");
    if (plan.rule == AcceptanceRule::Custom
        && (!is_percent(plan.at_least_percent) || !is_percent(plan.none_below_percent)))
        return problem("百分比须在 0 到 100 之间。", "The percentages must be above 0 and at most 100.");
    return std::nullopt;
}

} // namespace orvalis
