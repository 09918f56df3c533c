/*
 * Judges thickness readings against an acceptance rule. required_readings derives from the plan's
 * area how many readings the plan needs. AcceptanceEvaluator takes readings one at a time, keeping
 * sums, extremes and counts, plus the means of completed spots and areas for SSPC PA 2, and
 * result() turns these into failed conditions and a verdict. Because only running totals are kept,
 * set_readings rebuilds the evaluator from the plan and replays every reading.
 */
#include "core/acceptance.h"

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

constexpr double ISO_FLOOR_PERCENT = 80;
constexpr int ISO_BAND_SHARE_PERCENT = 20;
constexpr double IMO_PERCENT = 90;

// `percent` of `value`, in the order that keeps whole percentages of whole micrometres exact.
double percent_of(double value, double percent)
{
    // Multiplying first keeps whole numbers exact: 250 * 80 = 20000, and / 100 gives 200, without
    // first forming an inexact fraction such as 0.8.
    return value * percent / 100.0;
}

// Further hundreds of square metres, a part of one counting whole.
int further_hundreds(double area)
{
    // Example: 250 m² gives ceil(150 / 100) = 2, 100.5 gives 1, and 100 or less gives 0.
    return area > 100 ? int(std::ceil((area - 100) / 100)) : 0;
}

double floor_percent(const AcceptancePlan& plan)
{
    switch (plan.rule) {
    case AcceptanceRule::Iso19840:
        return ISO_FLOOR_PERCENT;
    case AcceptanceRule::Imo9010:
        return IMO_PERCENT;
    case AcceptanceRule::Custom:
        return plan.none_below_percent;
    // Rules without a floor get 0 percent, so only a negative value can fall below it.
    default:
        return 0;
    }
}

} // namespace

int sspc_areas(double area)
{
    // Example: 5 m² gives 1, 25 m² gives 3, and 0 still gives 1. From 30 m² on it is 3 plus one
    // per further hundred, so 250 m² gives 5.
    if (area < 30)
        return std::max(1, int(std::ceil(area / 10)));
    return 3 + further_hundreds(area);
}

std::optional<int> required_readings(const AcceptancePlan& plan)
{
    switch (plan.rule) {
    case AcceptanceRule::None:
        return std::nullopt;
    case AcceptanceRule::Iso19840: {
        const double area = plan.area;
        // Below 1 m² the typed count applies; otherwise 3 m² gives 10, 10 m² gives 15, 30 m² gives
        // 20 and 250 m² gives 30 + 20 = 50.
        if (area < 1)
            return plan.typed_count;
        if (area <= 3)
            return 10;
        if (area <= 10)
            return 15;
        if (area <= 30)
            return 20;
        return 30 + 10 * further_hundreds(area);
    }
    case AcceptanceRule::Imo9010:
        // One reading per 5 m², at least one: 12 m² gives 3.
        return std::max(1, int(std::ceil(plan.area / 5)));
    case AcceptanceRule::SspcPa2:
        // Called from result(), this sees the spot counts as the constructor clamped them.
        return sspc_areas(plan.area) * plan.spots_per_area * plan.spot_readings;
    case AcceptanceRule::Custom:
        return plan.typed_count;
    }
    return std::nullopt;
}

AcceptanceEvaluator::AcceptanceEvaluator(AcceptancePlan plan)
    : plan_(std::move(plan))
{
    // A spot of fewer than three readings is no spot; an area has at least one spot.
    plan_.spot_readings = std::max(3, plan_.spot_readings);
    plan_.spots_per_area = std::max(1, plan_.spots_per_area);
}

double AcceptanceEvaluator::evaluated(double reading) const
{
    // The correction is for judging only: what is stored stays as measured.
    return plan_.rule == AcceptanceRule::Iso19840 ? reading - plan_.roughness_correction : reading;
}

// Starts again from a fresh evaluator on the same plan; plan_ is already clamped, so clamping it
// again changes nothing.
void AcceptanceEvaluator::set_readings(const QList<double>& readings)
{
    *this = AcceptanceEvaluator(plan_);
    for (const double reading : readings)
        append(reading);
}

void AcceptanceEvaluator::append(double reading)
{
    const double value = evaluated(reading);
    const int index = count_;
    ++count_;
    sum_ += value;
    // On equal values the first index is kept.
    if (index == 0 || value < lowest_) {
        lowest_ = value;
        lowest_index_ = index;
    }
    if (index == 0 || value > highest_) {
        highest_ = value;
        highest_index_ = index;
    }
    const double ndft = plan_.ndft;
    if (value < percent_of(ndft, floor_percent(plan_)))
        ++below_floor_;
    // At nominal and in the band do not overlap, and the band always uses the ISO 80 percent.
    // Example: with ndft 100, 100 is at nominal, 85 is in the band and 70 is neither.
    if (value >= ndft)
        ++at_nominal_;
    else if (value >= percent_of(ndft, ISO_FLOOR_PERCENT))
        ++in_band_;
    if (plan_.maximum && value > *plan_.maximum)
        ++above_maximum_;

    if (plan_.rule != AcceptanceRule::SspcPa2)
        return;
    spot_sum_ += value;
    // A spot is a run of spot_readings consecutive readings; an unfinished spot's readings count
    // in the totals but form no spot mean.
    if (++spot_count_ < plan_.spot_readings)
        return;
    // Each spot and each area is judged once, when it is complete.
    using Kind = FailedCondition::Kind;
    const double spot = spot_sum_ / spot_count_;
    const int spot_index = int(spot_means_.size());
    spot_means_.append(spot);
    spot_sum_ = 0;
    spot_count_ = 0;
    const double spot_low = percent_of(plan_.minimum, plan_.spot_low_percent);
    // Without a maximum a spot has no upper limit.
    const double spot_high = plan_.maximum ? percent_of(*plan_.maximum, plan_.spot_high_percent) : INFINITY;
    if (spot < spot_low)
        sspc_failed_.append({Kind::SpotOutside, spot, spot_low, spot_index});
    else if (spot > spot_high)
        sspc_failed_.append({Kind::SpotOutside, spot, spot_high, spot_index});
    // An area closes after every spots_per_area spots, for example after the 5th and 10th spot
    // when it is 5.
    if (spot_means_.size() % plan_.spots_per_area != 0)
        return;
    double area_sum = 0;
    for (qsizetype k = spot_means_.size() - plan_.spots_per_area; k < spot_means_.size(); ++k)
        area_sum += spot_means_[k];
    const double area = area_sum / plan_.spots_per_area;
    const int area_index = int(area_means_.size());
    area_means_.append(area);
    if (area < plan_.minimum)
        sspc_failed_.append({Kind::AreaOutside, area, plan_.minimum, area_index});
    else if (plan_.maximum && area > *plan_.maximum)
        sspc_failed_.append({Kind::AreaOutside, area, *plan_.maximum, area_index});
}

AcceptanceResult AcceptanceEvaluator::result() const
{
    AcceptanceResult result;
    result.taken = count_;
    result.required = required_readings(plan_);
    result.spot_means = spot_means_;
    result.area_means = area_means_;
    using Kind = FailedCondition::Kind;
    const double ndft = plan_.ndft;
    // Gives 0 rather than dividing by zero when there are no readings.
    const auto share = [this](int part) { return count_ > 0 ? 100.0 * part / count_ : 0.0; };
    if (count_ > 0) {
        result.mean = sum_ / count_;
        result.lowest = lowest_;
        result.highest = highest_;
    }
    result.in_band_percent = share(in_band_);
    result.at_nominal_percent = share(at_nominal_);

    switch (plan_.rule) {
    case AcceptanceRule::None:
        return result; // the named set's own limits decide
    case AcceptanceRule::Iso19840:
        if (count_ > 0 && sum_ / count_ < ndft)
            result.failed.append({Kind::MeanBelowNominal, sum_ / count_, ndft, -1});
        if (below_floor_ > 0)
            result.failed.append({Kind::ReadingBelowFloor, lowest_, percent_of(ndft, ISO_FLOOR_PERCENT), lowest_index_});
        // In whole numbers: exactly a fifth of the readings in the band still passes.
        if (in_band_ * 100 > ISO_BAND_SHARE_PERCENT * count_)
            result.failed.append({Kind::TooManyInBand, share(in_band_), double(ISO_BAND_SHARE_PERCENT), -1});
        if (above_maximum_ > 0)
            result.failed.append({Kind::ReadingAboveMaximum, highest_, *plan_.maximum, highest_index_});
        break;
    case AcceptanceRule::Imo9010:
    case AcceptanceRule::Custom: {
        const double at_least = plan_.rule == AcceptanceRule::Imo9010 ? IMO_PERCENT : plan_.at_least_percent;
        // Example: with 20 readings and IMO's 90 percent, 17 at nominal gives 1700 < 1800 and
        // fails; 18 gives 1800, which passes.
        if (count_ > 0 && at_nominal_ * 100.0 < at_least * count_)
            result.failed.append({Kind::TooFewAtNominal, share(at_nominal_), at_least, -1});
        if (below_floor_ > 0)
            result.failed.append({Kind::ReadingBelowFloor, lowest_, percent_of(ndft, floor_percent(plan_)), lowest_index_});
        break;
    }
    case AcceptanceRule::SspcPa2:
        result.failed = sspc_failed_;
        break;
    }
    // Without a required count the verdict stays Incomplete. With one, it is Pass or Fail only
    // once enough readings are taken, even if a condition has already failed.
    if (!result.required || count_ < *result.required)
        result.verdict = AcceptanceResult::Verdict::Incomplete;
    else
        result.verdict = result.failed.isEmpty() ? AcceptanceResult::Verdict::Pass : AcceptanceResult::Verdict::Fail;
    return result;
}

} // namespace orvalis
