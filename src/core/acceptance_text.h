#pragma once
// What an inspector reads of a plan and its verdict, in either language: the rule with its
// figures, the count taken against the count needed, the verdict and each failed condition
// with the figure found, the bound and the difference. Figures in micrometres.

#include "core/acceptance.h"

#include <QList>
#include <QPair>
#include <QString>

namespace orvalis {

QString rule_name(AcceptanceRule rule, bool chinese);
// The rule's figures in one line, for the page and the report.
QString plan_summary(const AcceptancePlan& plan, bool chinese);
// The plan's figures one by one as caption and value, for the report.
QList<QPair<QString, QString>> plan_figures(const AcceptancePlan& plan, const QString& profile_grade, bool chinese);
// "23 of 30 readings"; only the count taken when the plan cannot say how many it needs.
QString count_text(const AcceptanceResult& result, bool chinese);
// "Incomplete", or the pass or fail named by its rule.
QString acceptance_verdict_text(const AcceptanceResult& result, AcceptanceRule rule, bool chinese);
// Every condition of the plan's rule, each with what the readings show and whether it is
// met so far; a roughness correction is named where it applies.
QStringList condition_lines(const AcceptancePlan& plan, const AcceptanceResult& result, const QString& profile_grade,
                            bool chinese);
// One failed condition. `number` is what the inspector knows the reading, spot or area by
// (its row in the table, its spot or area number, from 1); not used for a figure of the whole set.
QString condition_text(const FailedCondition& condition, int number, bool chinese);

} // namespace orvalis
