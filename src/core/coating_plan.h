#pragma once
// An inspection plan as a coating inspector sets it for one named set: the acceptance rule
// with its figures, what the roughness correction stands for, and the fields that head the
// report. Plain data with the few pure decisions that hang on it; no widget, no file.

#include "core/acceptance.h"

#include <QString>

#include <optional>

namespace orvalis {

// What heads the plan's report, as the inspector typed it.
struct PlanHeader {
    QString project;
    QString structure; // structure or area
    QString coat;
    QString procedure; // the coating procedure the job follows
    QString inspector;
    QString laboratory;
    QString notes;
    bool operator==(const PlanHeader&) const = default;
};

struct InspectionPlan {
    AcceptancePlan acceptance;
    // The profile grade the roughness correction was looked up for (ISO 19840): the report
    // names it beside the correction.
    QString profile_grade;
    PlanHeader header;
    bool operator==(const InspectionPlan&) const = default;
};

// The stored name of a rule and back; none for a name this version does not know.
QString rule_key(AcceptanceRule rule);
std::optional<AcceptanceRule> rule_of_key(const QString& key);

// What a single reading must meet under the plan, in micrometres as measured (the roughness
// correction added back): a rule that judges the set as a whole still names a floor and
// sometimes a ceiling for one reading. A side without a bound is none. SSPC-PA 2 gives the
// spot bounds: a reading outside them pulls its spot towards failing.
struct ReadingBounds {
    std::optional<double> lower;
    std::optional<double> upper;
    bool admits(double micrometres) const
    {
        return !(lower && micrometres < *lower) && !(upper && micrometres > *upper);
    }
};
ReadingBounds reading_bounds(const AcceptancePlan& plan);

// Why a plan cannot be used as typed, in both languages; none when it can. Figures the rule
// does not use are not looked at.
struct PlanProblem {
    QString chinese;
    QString english;
};
std::optional<PlanProblem> plan_problem(const AcceptancePlan& plan);

} // namespace orvalis
