// The plan's part of the report and of the exports: what the book decided, in words, for a
// customer to read and a reviewer to sign.
#include "ui/first_page.h"

#include "core/acceptance_text.h"
#include "core/page_rules.h"
#include "ui/views.h"

#include <QDateTime>

#include <algorithm>

namespace orvalis {

// Gathers the plan's report part: header captions and values, the plan's figures, the verdict, the
// conditions, SSPC-PA 2 spot and area tables and the excluded readings. Returns nothing without a
// plan or outside the coating workflow.
std::optional<ReportPlan> FirstPage::_report_plan() const
{
    const std::optional<InspectionPlan>& plan = book.plan();
    if (!plan || ui_index != Workflow::Coating)
        return std::nullopt;
    const bool zh = chinese();
    const AcceptancePlan& rule = plan->acceptance;
    const AcceptanceResult result = book.acceptance();
    ReportPlan report;
    report.heading = choose(QStringLiteral("检验计划与验收"), QStringLiteral("Inspection plan and acceptance"));
    const PlanHeader& h = plan->header;
    // Picks the Chinese or English caption from two UTF-8 literals by the report language.
    const auto caption = [&](const char* chinese_text, const char* english_text) {
        return QString::fromUtf8(zh ? chinese_text : english_text);
    };
    report.header = {
        {caption("项目", "Project"), h.project},
        {caption("结构或区域", "Structure or area"), h.structure},
        {caption("涂层", "Coat"), h.coat},
        {caption("涂装规程", "Coating procedure"), h.procedure},
        {caption("检验员", "Inspector"), h.inspector},
        {caption("实验室", "Laboratory"), h.laboratory},
        {caption("仪器", "Instrument"), MODEL_COATING.in(zh) + QLatin1Char(' ') + book.meter_text()},
        {caption("SN号", "SN"), book.serial_text()},
        {caption("组名称", "Group"), book.current_name()},
        {caption("日期时间", "Date and Time"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
    };
    // Notes appear only when not blank, with their line breaks and runs of spaces folded into
    // single spaces.
    if (!h.notes.trimmed().isEmpty())
        report.header.append({caption("备注", "Notes"), h.notes.simplified()});
    report.figures = plan_figures(rule, plan->profile_grade, zh);
    report.figures.append({caption("已测读数", "Readings taken"), count_text(result, zh)});
    report.verdict = acceptance_verdict_text(result, rule.rule, zh);
    // A verdict that is neither Pass nor Fail leaves both flags false.
    report.passed = result.verdict == AcceptanceResult::Verdict::Pass;
    report.failed = result.verdict == AcceptanceResult::Verdict::Fail;
    // The general condition lines come first, then one line for each failed condition.
    report.conditions = condition_lines(rule, result, plan->profile_grade, zh);
    const QList<int>& rows = book.judged_rows();
    for (const FailedCondition& condition : result.failed)
        report.conditions << condition_text(condition, book.condition_number(condition), zh);

    if (rule.rule == AcceptanceRule::SspcPa2 && !result.spot_means.isEmpty()) {
        // Each spot with the table rows of its readings, its mean and its area.
        ReportPlan::Table spots{caption("测点", "Spots"),
                                {caption("测点", "Spot"), caption("读数（行）", "Readings (rows)"),
                                 caption("平均值 (μm)", "Mean (μm)"), caption("区域", "Area")},
                                {}};
        const int per_spot = *book.spot_subgroup_size();
        const int per_area = *book.spots_per_area();
        for (int k = 0; k < result.spot_means.size(); ++k) {
            // Spot k covers judged rows k*per_spot to k*per_spot+per_spot-1, shown 1-based. With 3
            // readings per spot and judged rows {0,1,3,4,5,6}, spot 1 reads "1–4" and spot 2
            // "5–7". QList::value gives 0 past the end, which shows as row 1.
            const int first = rows.value(k * per_spot) + 1;
            const int last = rows.value(k * per_spot + per_spot - 1) + 1;
            spots.rows.append({QString::number(k + 1), QStringLiteral("%1–%2").arg(first).arg(last),
                               QString::number(result.spot_means[k], 'f', 1), QString::number(k / per_area + 1)});
        }
        report.tables.append(spots);
        ReportPlan::Table areas{caption("区域", "Areas"), {caption("区域", "Area"), caption("平均值 (μm)", "Mean (μm)")}, {}};
        for (int k = 0; k < result.area_means.size(); ++k)
            areas.rows.append({QString::number(k + 1), QString::number(result.area_means[k], 'f', 1)});
        report.tables.append(areas);
    }
    const QList<QPair<int, QString>> excluded = book.exclusions();
    if (!excluded.isEmpty()) {
        ReportPlan::Table table{caption("排除出验收的读数", "Readings excluded from acceptance"),
                                {caption("序号", "No."), caption("测量值", "Value"), caption("原因", "Reason")},
                                {}};
        // Each excluded reading shows its 1-based row, the value as displayed and its reason.
        for (const auto& [row, reason] : excluded)
            table.rows.append({QString::number(row + 1), book.rows()[row].shown, reason});
        report.tables.append(table);
    }
    report.signature = {caption("检验员签名：", "Inspector's signature:"), caption("审核人签名：", "Reviewed by:"),
                        caption("日期：", "Date:")};
    return report;
}

QList<QStringList> FirstPage::_plan_export_rows() const
{
    // Flattens the report's plan part into rows of cells for the exports; without a plan the list
    // is empty.
    const std::optional<ReportPlan> plan = _report_plan();
    QList<QStringList> rows;
    if (!plan)
        return rows;
    // The report's plan pages as a table: caption and value, then each condition, each small
    // table under its heading.
    rows << QStringList{plan->heading};
    // The header captions come first, then the plan figures, each as a caption and value pair.
    for (const auto& [caption, value] : plan->header + plan->figures)
        rows << QStringList{caption, value};
    rows << QStringList{choose(QStringLiteral("验收结论"), QStringLiteral("Acceptance")), plan->verdict};
    for (const QString& condition : plan->conditions)
        rows << QStringList{condition};
    for (const ReportPlan::Table& table : plan->tables) {
        // An empty row separates each small table, followed by its heading, its column captions
        // and then its rows.
        rows << QStringList() << QStringList{table.heading} << table.headers;
        rows += table.rows;
    }
    return rows;
}

} // namespace orvalis
