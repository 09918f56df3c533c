/*
 * Builds the plan dialog in code: a rule combo box with one form row per figure, the report header
 * fields, and, when there are other groups, a checkable list of them. Changing the rule shows only
 * that rule's rows. Every edit re-reads the fields through _read and refreshes the readings-needed
 * label. Save reads again and either refuses in a red label or accepts, after which the caller
 * reads plan() and copied_to().
 */
#include "ui/plan_dialog.h"

#include "core/acceptance_text.h"
#include "core/page_rules.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace orvalis {

namespace {

// Returns the Chinese or the English literal, decoded as UTF-8 because both are raw byte strings
// in the source.
QString pick(bool chinese, const char* zh, const char* en)
{
    return QString::fromUtf8(chinese ? zh : en);
}

// Ten significant digits in the shorter of fixed and exponent form, without trailing zeros, so
// 12.5 shows as 12.5 and 80 as 80.
QString number_text(double value)
{
    return QString::number(value, 'g', 10);
}

} // namespace

PlanDialog::PlanDialog(bool chinese, const QString& group, const std::optional<InspectionPlan>& plan,
                       const QStringList& others, QWidget* parent)
    : QDialog(parent), chinese_(chinese)
{
    setObjectName(QStringLiteral("PlanDialog"));
    setWindowTitle(pick(chinese, "检验计划 - %1", "Inspection plan - %1").arg(group));
    auto* layout = new QVBoxLayout(this);

    rule_ = new QComboBox(this);
    rule_->setObjectName(QStringLiteral("comboBox_rule"));
    // Each item carries its rule's enum value as data, which _rule_changed and _read convert back,
    // so this order only sets the order of the list.
    for (const AcceptanceRule rule : {AcceptanceRule::None, AcceptanceRule::Iso19840, AcceptanceRule::Imo9010,
                                      AcceptanceRule::SspcPa2, AcceptanceRule::Custom})
        rule_->addItem(rule_name(rule, chinese), int(rule));

    auto* rule_box = new QGroupBox(pick(chinese, "验收规则", "Acceptance rule"), this);
    figures_ = new QFormLayout(rule_box);
    figures_->addRow(pick(chinese, "标准：", "Standard:"), rule_);
    // Makes one figure row. The edit is registered in captions_ with the caption that _read
    // reports when its text is not a number, and each keystroke refreshes the count through
    // _figures_changed.
    const auto field = [&](const char* name, const char* zh, const char* en) {
        auto* edit = new QLineEdit(rule_box);
        edit->setObjectName(QLatin1String(name));
        const QString caption = pick(chinese, zh, en);
        captions_.insert(edit, caption);
        figures_->addRow(caption, edit);
        connect(edit, &QLineEdit::textChanged, this, &PlanDialog::_figures_changed);
        return edit;
    };
    ndft_ = field("lineEdit_ndft", "额定干膜厚度 NDFT (μm)：", "Nominal DFT, NDFT (μm):");
    minimum_ = field("lineEdit_minimum", "最小厚度 (μm)：", "Minimum thickness (μm):");
    maximum_ = field("lineEdit_maximum", "最大厚度 (μm)：", "Maximum thickness (μm):");
    // An empty maximum is read as no maximum at all, not as zero.
    maximum_->setPlaceholderText(pick(chinese, "空：不检查最大值", "empty: no maximum checked"));
    area_ = field("lineEdit_area", "面积 (m²)：", "Area (m²):");
    typed_count_ = field("lineEdit_typedCount", "所需读数：", "Readings needed:");
    roughness_ = field("lineEdit_roughness", "粗糙度修正 (μm)：", "Roughness correction (μm):");
    roughness_->setPlaceholderText(pick(chinese, "空：无修正", "empty: none"));
    profile_grade_ = field("lineEdit_profileGrade", "对应的粗糙度等级：", "For the profile grade:");
    spot_readings_ = field("lineEdit_spotReadings", "每个测点的读数：", "Readings a spot:");
    spots_per_area_ = field("lineEdit_spotsPerArea", "每个区域的测点：", "Spots an area:");
    spot_low_ = field("lineEdit_spotLow", "测点下限 (% 最小厚度)：", "Spot low bound (% of minimum):");
    spot_high_ = field("lineEdit_spotHigh", "测点上限 (% 最大厚度)：", "Spot high bound (% of maximum):");
    at_least_ = field("lineEdit_atLeast", "至少 X % 读数 ≥ NDFT：", "At least X % of readings ≥ NDFT:");
    none_below_ = field("lineEdit_noneBelow", "无读数低于 Y % NDFT：", "No reading below Y % of NDFT:");
    needed_ = new QLabel(rule_box);
    needed_->setObjectName(QStringLiteral("label_needed"));
    figures_->addRow(QString(), needed_);
    layout->addWidget(rule_box);

    auto* header_box = new QGroupBox(pick(chinese, "报告信息", "Report header"), this);
    auto* header_form = new QFormLayout(header_box);
    // header_ is filled in this order, and _read rebuilds the header from header_ by position, so
    // the two orders must stay the same.
    const PlanHeader shown_header = plan ? plan->header : PlanHeader{};
    const struct {
        const char* name;
        const char* zh;
        const char* en;
        QString text;
    } header_fields[] = {
        {"lineEdit_project", "项目：", "Project:", shown_header.project},
        {"lineEdit_structure", "结构或区域：", "Structure or area:", shown_header.structure},
        {"lineEdit_coat", "涂层：", "Coat:", shown_header.coat},
        {"lineEdit_procedure", "涂装规程：", "Coating procedure:", shown_header.procedure},
        {"lineEdit_inspector", "检验员：", "Inspector:", shown_header.inspector},
        {"lineEdit_laboratory", "实验室：", "Laboratory:", shown_header.laboratory},
    };
    for (const auto& entry : header_fields) {
        auto* edit = new QLineEdit(entry.text, header_box);
        edit->setObjectName(QLatin1String(entry.name));
        header_form->addRow(pick(chinese, entry.zh, entry.en), edit);
        header_.append(edit);
    }
    notes_ = new QPlainTextEdit(shown_header.notes, header_box);
    notes_->setObjectName(QStringLiteral("plainTextEdit_notes"));
    notes_->setMaximumHeight(60);
    header_form->addRow(pick(chinese, "备注：", "Notes:"), notes_);
    layout->addWidget(header_box);

    // Without other groups there is no list, others_ stays null and copied_to returns an empty
    // list.
    if (!others.isEmpty()) {
        auto* copy_box = new QGroupBox(pick(chinese, "同时用于以下组", "Also for these groups"), this);
        auto* copy_layout = new QVBoxLayout(copy_box);
        others_ = new QListWidget(copy_box);
        others_->setObjectName(QStringLiteral("listWidget_copyTo"));
        others_->setMaximumHeight(90);
        for (const QString& name : others) {
            auto* item = new QListWidgetItem(name, others_);
            // Each entry starts unticked, and its position here is what copied_to reports.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        copy_layout->addWidget(others_);
        layout->addWidget(copy_box);
    }

    // Hidden until Save finds a problem; any later edit or rule change hides it again through
    // _figures_changed.
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("label_problem"));
    problem_->setStyleSheet(QStringLiteral("color: red"));
    problem_->setWordWrap(true);
    problem_->hide();
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(pick(chinese, "保存", "Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("pushButton_save"));
    QPushButton* cancel = buttons->addButton(pick(chinese, "取消", "Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("pushButton_cancel"));
    // Save goes through _save rather than straight to accept, so a plan with a problem keeps the
    // dialog open.
    connect(save, &QPushButton::clicked, this, &PlanDialog::_save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The fields start from the plan, or from the rules' usual figures.
    const InspectionPlan start = plan ? *plan : InspectionPlan{};
    const AcceptancePlan& a = start.acceptance;
    // A figure of zero or below shows as an empty field, which _read turns back into 0. The spot
    // and percentage fields always get text, so their defaults show.
    ndft_->setText(a.ndft > 0 ? number_text(a.ndft) : QString());
    minimum_->setText(a.minimum > 0 ? number_text(a.minimum) : QString());
    maximum_->setText(a.maximum ? number_text(*a.maximum) : QString());
    area_->setText(a.area > 0 ? number_text(a.area) : QString());
    typed_count_->setText(a.typed_count ? QString::number(*a.typed_count) : QString());
    roughness_->setText(a.roughness_correction > 0 ? number_text(a.roughness_correction) : QString());
    profile_grade_->setText(start.profile_grade);
    spot_readings_->setText(QString::number(a.spot_readings));
    spots_per_area_->setText(QString::number(a.spots_per_area));
    spot_low_->setText(number_text(a.spot_low_percent));
    spot_high_->setText(number_text(a.spot_high_percent));
    at_least_->setText(number_text(a.at_least_percent));
    none_below_->setText(number_text(a.none_below_percent));
    // The rule signal is connected only after the stored rule is selected, so setup lays out the
    // rows exactly once, by the explicit call below.
    rule_->setCurrentIndex(rule_->findData(int(a.rule)));
    connect(rule_, &QComboBox::currentIndexChanged, this, &PlanDialog::_rule_changed);
    _rule_changed();
}

// Hides the caption together with the field. _read then treats a hidden field as empty, whatever
// text it still holds.
void PlanDialog::_show_row(QLineEdit* field, bool shown)
{
    figures_->setRowVisible(field, shown);
}

// Shown rows: Iso19840 uses NDFT, maximum, area, typed count, roughness and grade. Imo9010 uses
// NDFT and area. SspcPa2 uses minimum, maximum, area and the four spot figures. Custom uses NDFT,
// typed count and the two percentages. None shows no figure and hides the count.
void PlanDialog::_rule_changed()
{
    const auto rule = AcceptanceRule(rule_->currentData().toInt());
    const bool iso = rule == AcceptanceRule::Iso19840;
    const bool imo = rule == AcceptanceRule::Imo9010;
    const bool sspc = rule == AcceptanceRule::SspcPa2;
    const bool custom = rule == AcceptanceRule::Custom;
    const bool any = rule != AcceptanceRule::None;
    _show_row(ndft_, iso || imo || custom);
    _show_row(minimum_, sspc);
    _show_row(maximum_, iso || sspc);
    _show_row(area_, iso || imo || sspc);
    _show_row(typed_count_, iso || custom);
    _show_row(roughness_, iso);
    _show_row(profile_grade_, iso);
    for (QLineEdit* spot : {spot_readings_, spots_per_area_, spot_low_, spot_high_})
        _show_row(spot, sspc);
    _show_row(at_least_, custom);
    _show_row(none_below_, custom);
    // ISO 19840 counts the readings for 1 m² and more itself: the inspector types them only below.
    if (auto* caption = qobject_cast<QLabel*>(figures_->labelForField(typed_count_)))
        caption->setText(iso ? pick(chinese_, "所需读数（面积小于 1 m² 时）：", "Readings needed (under 1 m²):")
                             : pick(chinese_, "所需读数：", "Readings needed:"));
    // adjustSize fits the dialog to the rows now shown. The count is then recomputed because the
    // set of rows _read counts has changed.
    needed_->setVisible(any);
    adjustSize();
    _figures_changed();
}

void PlanDialog::_figures_changed()
{
    problem_->hide();
    QString bad;
    const InspectionPlan typed = _read(&bad);
    // required_readings is asked only when every shown figure parses; otherwise the label shows
    // ---- instead of a number.
    const std::optional<int> needed = bad.isEmpty() ? required_readings(typed.acceptance) : std::nullopt;
    QString text = pick(chinese_, "所需读数：%1", "Readings needed: %1")
                       .arg(needed ? QString::number(*needed) : QStringLiteral("----"));
    // For SspcPa2 with an area above zero, the number of areas from sspc_areas is appended in
    // brackets.
    if (typed.acceptance.rule == AcceptanceRule::SspcPa2 && bad.isEmpty() && typed.acceptance.area > 0)
        text += pick(chinese_, "（%1 个区域）", " (%1 areas)").arg(sspc_areas(typed.acceptance.area));
    needed_->setText(text);
}

InspectionPlan PlanDialog::_read(QString* bad) const
{
    InspectionPlan plan;
    AcceptancePlan& a = plan.acceptance;
    a.rule = AcceptanceRule(rule_->currentData().toInt());
    // Only the rows shown count: a figure of another rule is neither read nor checked.
    const auto number = [&](QLineEdit* field, double otherwise) -> std::optional<double> {
        if (!figures_->isRowVisible(field) || field->text().trimmed().isEmpty())
            return otherwise;
        const std::optional<double> value = parse_decimal(field->text());
        if (!value && bad && bad->isEmpty())
            *bad = captions_.value(field);
        return value ? value : std::optional<double>(otherwise);
    };
    const auto optional_number = [&](QLineEdit* field) -> std::optional<double> {
        if (!figures_->isRowVisible(field) || field->text().trimmed().isEmpty())
            return std::nullopt;
        const std::optional<double> value = parse_decimal(field->text());
        if (!value && bad && bad->isEmpty())
            *bad = captions_.value(field);
        return value;
    };
    // A default AcceptancePlan supplies the spot counts and percentages when their rows are hidden
    // or blank, so they never fall to zero because of a rule switch.
    const AcceptancePlan defaults;
    a.ndft = *number(ndft_, 0);
    a.minimum = *number(minimum_, 0);
    a.maximum = optional_number(maximum_);
    a.area = *number(area_, 0);
    // The count is cut to an int, so 12.7 gives 12. It stays unset when the field is empty or
    // hidden.
    if (const std::optional<double> count = optional_number(typed_count_))
        a.typed_count = int(*count);
    a.roughness_correction = *number(roughness_, 0);
    a.spot_readings = int(*number(spot_readings_, defaults.spot_readings));
    a.spots_per_area = int(*number(spots_per_area_, defaults.spots_per_area));
    a.spot_low_percent = *number(spot_low_, defaults.spot_low_percent);
    a.spot_high_percent = *number(spot_high_, defaults.spot_high_percent);
    a.at_least_percent = *number(at_least_, defaults.at_least_percent);
    a.none_below_percent = *number(none_below_, defaults.none_below_percent);
    // The grade is kept, trimmed, only under the rule that shows its row.
    plan.profile_grade = figures_->isRowVisible(profile_grade_) ? profile_grade_->text().trimmed() : QString();
    plan.header = {header_[0]->text(), header_[1]->text(), header_[2]->text(), header_[3]->text(),
                   header_[4]->text(), header_[5]->text(), notes_->toPlainText()};
    return plan;
}

// Same read as Save's, without recording a bad field. After accept, the fields are the ones Save
// checked.
InspectionPlan PlanDialog::plan() const
{
    return _read(nullptr);
}

// Positions, not names, in the order of `others`.
QList<int> PlanDialog::copied_to() const
{
    QList<int> rows;
    if (!others_)
        return rows;
    for (int k = 0; k < others_->count(); ++k) {
        if (others_->item(k)->checkState() == Qt::Checked)
            rows.append(k);
    }
    return rows;
}

// A figure that does not parse is reported before the plan's own problems. The caption loses its
// trailing colon, full-width or ASCII, so "Area (m²):" reads as “Area (m²)” is not a number.
void PlanDialog::_save()
{
    QString bad;
    const InspectionPlan typed = _read(&bad);
    QString problem;
    if (!bad.isEmpty()) {
        QString caption = bad;
        caption.remove(QRegularExpression(QStringLiteral("[：:]$")));
        problem = pick(chinese_, "“%1”不是数字。", "“%1” is not a number.").arg(caption);
    } else if (const std::optional<PlanProblem> found = plan_problem(typed.acceptance)) {
        problem = chinese_ ? found->chinese : found->english;
    }
    if (problem.isEmpty()) {
        accept();
        return;
    }
    // The dialog stays open with the reason in red until the next edit hides it.
    problem_->setText(problem);
    problem_->show();
}

} // namespace orvalis
