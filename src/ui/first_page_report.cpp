// The report of the current named set: what the page shows, gathered as plain data for the
// views module to draw on a PDF file or a printer.
#include "ui/first_page.h"

#include "core/data_display.h"
#include "core/page_rules.h"
#include "ui/views.h"

#include <QApplication>
#include <QDateTime>

namespace orvalis {

namespace {

const TextPair WORKFLOW_COATING{QStringLiteral("涂层测厚"), QStringLiteral("Coating thickness")};
const TextPair WORKFLOW_HARDNESS{QStringLiteral("硬度"), QStringLiteral("Hardness")};


// The standard deviation field shows the population σ, Pp and Ppk come from the overall sample
// s and Cp and Cpk from the spread within: the report's captions say which.
const TextPair DEVIATION_NOTE{
    QStringLiteral("标准差 σ 为总体标准差（除以 n）；Pp、Ppk 由全部测量值的样本标准差 s（除以 n-1）计算；"
                   "Cp、Cpk 由组内标准差 MR̄/1.128 计算，MR̄ 为相邻测量值之差的绝对值的平均值。"),
    QStringLiteral("Stdev σ is the population standard deviation (divided by n); Pp and Ppk are computed from "
                   "the overall sample standard deviation s (divided by n-1); Cp and Cpk from the within "
                   "spread MR̄/1.128, MR̄ being the mean absolute difference of consecutive values.")};

// What the run chart adds as a control chart; the report cannot show the tooltips that say it.
const TextPair CONTROL_NOTE{
    QStringLiteral("运行图：UCL、LCL 为控制限（平均值 ± 3·MR̄/1.128）；圆圈标出违反 Nelson 准则 1–4 的点："
                   "1 点距中心线超过 3σ；连续 9 点在中心线同一侧；连续 6 点递增或递减；连续 14 点交替上下。"),
    QStringLiteral("Run chart: UCL and LCL are the control limits (mean ± 3·MR̄/1.128); rings mark the values "
                   "that break Nelson's rules 1–4: a point more than 3σ from the centre line; 9 in a row on one "
                   "side of it; 6 in a row rising or falling; 14 in a row alternating up and down.")};

// Marks which spread a figure uses: stdev gets " σ", pp and ppk get " (s)", cp and cpk get "
// (MR̄)", and any other key keeps its caption. A caption "Cpk" becomes "Cpk (MR̄)".
QString report_figure_caption(const StatisticsKey& key, bool chinese)
{
    const QString caption = key.caption.in(chinese);
    if (key.key == QLatin1String("stdev"))
        return caption + QStringLiteral(" σ");
    if (key.key == QLatin1String("pp") || key.key == QLatin1String("ppk"))
        return caption + QStringLiteral(" (s)");
    if (key.key == QLatin1String("cp") || key.key == QLatin1String("cpk"))
        return caption + QStringLiteral(" (MR̄)");
    return caption;
}

// Added to the report notes only when the book has a spot subgroup size.
const TextPair SPOT_SUBGROUP_NOTE{
    QStringLiteral("按 SSPC-PA 2 计划：Cp、Cpk 的组内标准差为各测点（子组）标准差的平均值 s̄/c4。"),
    QStringLiteral("Under the SSPC-PA 2 plan, Cp and Cpk take the spread within from the spots as subgroups: "
                   "s̄/c4, the mean of the spots' standard deviations over c4.")};

} // namespace

// Builds the whole report of the current named set: meter and group details, statistics and
// capability figures, notes, charts, every data row and, when a plan judges, its part and verdict.
ReportContent FirstPage::_report_content()
{
    ReportContent content;
    content.chinese = chinese();
    const bool coating = ui_index == Workflow::Coating;
    const QString name = book.current_name();
    content.title = choose(QStringLiteral("测量报告"), QStringLiteral("Measurement Report")) + QStringLiteral(" - ") + name;
    // An empty limit, or an empty unit below, shows as NO_STATISTIC instead of a blank cell.
    const auto limit_text = [](const QString& text) { return text.isEmpty() ? NO_STATISTIC : text; };
    const ChartInput charts = _chart_input();
    content.details = {
        {choose(QStringLiteral("型号"), QStringLiteral("Model")), (coating ? MODEL_COATING : MODEL_HARDNESS).in(chinese())},
        {choose(QStringLiteral("型号编号"), QStringLiteral("Meter number")), book.meter_text()},
        {choose(QStringLiteral("SN号"), QStringLiteral("SN")), book.serial_text()},
        {choose(QStringLiteral("版本号"), QStringLiteral("Firmware Version")), book.firmware()},
        {choose(QStringLiteral("工作模式"), QStringLiteral("Workflow")), (coating ? WORKFLOW_COATING : WORKFLOW_HARDNESS).in(chinese())},
        {coating ? choose(QStringLiteral("组名称"), QStringLiteral("Group")) : choose(QStringLiteral("样品名称"), QStringLiteral("Sample")), name},
        {choose(QStringLiteral("日期时间"), QStringLiteral("Date and Time")),
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {choose(QStringLiteral("下限值"), QStringLiteral("Lower")), limit_text(book.shown_limits(ui_index).lower)},
        {choose(QStringLiteral("上限值"), QStringLiteral("Upper")), limit_text(book.shown_limits(ui_index).upper)},
        {choose(QStringLiteral("单位"), QStringLiteral("Unit")), charts.unit.isEmpty() ? NO_STATISTIC : charts.unit},
    };
    // The statistics use the figures chosen on the page and their decimal places.
    const StatisticsTexts statistics = book.statistics_inputs().texts(figures_, figures_places_);
    for (const StatisticsKey& key : statistics_keys())
        content.figures.append({report_figure_caption(key, chinese()), statistics.of(key.key)});
    // Capability is worked out from the page's two set limits and the book's within spread.
    const CapabilityTexts capability =
        capability_texts(figures_, _set_limit(false), _set_limit(true), book.within_sigma(), figures_places_);
    const bool spots = book.spot_subgroup_size().has_value();
    for (const StatisticsKey& key : capability_keys()) {
        QString caption = report_figure_caption(key, chinese());
        if (spots)
            caption.replace(QStringLiteral("(MR̄)"), QStringLiteral("(s̄/c4)"));
        content.figures.append({caption, capability.of(key.key)});
    }
    content.notes << DEVIATION_NOTE.in(chinese()) << CONTROL_NOTE.in(chinese());
    if (spots)
        content.notes << SPOT_SUBGROUP_NOTE.in(chinese());
    content.charts = charts;
    content.headers = _exported_headers();
    const int rows = book.row_count();
    content.rows.reserve(rows);
    // One exported row per book row, in book order, under the exported headers.
    for (int row = 0; row < rows; ++row)
        content.rows << _exported_row(row);
    content.fail_text = verdict_text(Verdict::Fail, chinese());
    content.plan = _report_plan();
    // The plan's verdict is also added to the details, so it shows beside the meter and group
    // lines.
    if (content.plan)
        content.details.append({choose(QStringLiteral("验收结论"), QStringLiteral("Acceptance")), content.plan->verdict});
    return content;
}

// Returns false when there are no rows or no path was chosen; the success message is shown only
// after the file is written.
bool FirstPage::save_report_pdf()
{
    if (book.row_count() == 0)
        return false;
    const QString path = _ask_save_path({QStringLiteral("保存报告为PDF"), QStringLiteral("Save Report as PDF")},
                                        QStringLiteral("Report"), QStringLiteral(".pdf"), QStringLiteral("PDF(*.pdf)"),
                                        QStringLiteral("pdf"));
    if (path.isEmpty())
        return false;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The content is built inside the try, so a failure while gathering it also restores the
        // cursor and is reported.
        const ReportContent content = _report_content();
        views().write_report_pdf(path, content);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& failure) {
        QApplication::restoreOverrideCursor();
        _tell_write_failure({QStringLiteral("保存报告失败！"), QStringLiteral("Saving the report failed!")}, path,
                            failure);
        return false;
    }
    message(QStringLiteral("保存报告成功！"), QStringLiteral("Report saved!"));
    return true;
}

bool FirstPage::print_report()
{
    if (book.row_count() == 0)
        return false;
    try {
        // The content is passed as a function, so the views build it only when printing needs it;
        // true is returned only for a finished print, and a cancel gives false.
        const PrintOutcome outcome =
            views().print_report(this, [this] { return _report_content(); },
                                 choose(QStringLiteral("测量报告"), QStringLiteral("Measurement Report")),
                                 choose(QStringLiteral("打印报告"), QStringLiteral("Print Report")));
        return outcome == PrintOutcome::Printed;
    } catch (const std::exception& failure) {
        message(QStringLiteral("打印报告失败！"), QStringLiteral("Printing the report failed!"),
                QString::fromUtf8(failure.what()), QString::fromUtf8(failure.what()));
        return false;
    }
}

} // namespace orvalis
