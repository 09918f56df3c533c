// Beside the page's own widgets: the capability figures under the statistics, the run chart
// and histogram panel under the data table, and the copy and CSV commands.
#include "ui/first_page.h"

#include "core/data_display.h"
#include "core/page_rules.h"
#include "ui/views.h"
#include "ui_FirstPage.h"

#include <QAction>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

// Between the statistics boxes' rows, in pixels.
constexpr int STATISTICS_ROW_SPACING = 4;

// Between the scales a value axis names.
const QString SCALE_SEPARATOR = QStringLiteral(", ");

// Ctrl+C on the data table copies the selected rows rather than the current cell's text, as
// the item view would on its own.
class CopyKey : public QObject {
public:
    CopyKey(QObject* parent, std::function<void()> copy) : QObject(parent), copy_(std::move(copy)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
                event->accept();
                if (event->type() == QEvent::KeyPress)
                    copy_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> copy_;
};

// A field made like the form's own statistics fields: a frameless caption, a centred value.
QLineEdit* new_statistics_field(QWidget* parent, const QString& name, bool caption)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    if (caption) {
        field->setFrame(false);
        field->setFocusPolicy(Qt::NoFocus);
    } else {
        field->setAlignment(Qt::AlignCenter);
    }
    return field;
}



} // namespace

void FirstPage::_setup_additions()
{
    _add_capability_fields(Workflow::Coating);
    _add_capability_fields(Workflow::Hardness);

    // The panel goes under the data table, in its column: a third column would squeeze the
    // group and sample tables, and a chart as wide as the table reads a trend. The operator
    // can move the split; the table takes whatever height the panel leaves.
    data_splitter_ = new QSplitter(Qt::Vertical, this);
    data_splitter_->setObjectName(QStringLiteral("splitter_data"));
    data_splitter_->setChildrenCollapsible(false);
    delete ui->layout_body->replaceWidget(ui->tableWidget_data, data_splitter_);
    data_splitter_->addWidget(ui->tableWidget_data);
    data_splitter_->setStretchFactor(0, 1);
    data_splitter_->setVisible(!ui->tableWidget_data->isHidden());

    // The new commands sit between the device information and the spacer, so the form's
    // buttons stay at the right edge where they were.
    csv_button_ = new QPushButton(this);
    csv_button_->setObjectName(QStringLiteral("pushButton_exportCsv"));
    report_button_ = new QPushButton(this);
    report_button_->setObjectName(QStringLiteral("pushButton_printReport"));
    charts_button_ = new QPushButton(this);
    charts_button_->setObjectName(QStringLiteral("pushButton_charts"));
    charts_button_->setCheckable(true);
    charts_button_->setChecked(true);
    int at = ui->layout_top->indexOf(ui->groupBox_deviceInformation) + 1;
    for (QPushButton* button : {csv_button_, report_button_, charts_button_}) {
        button->setAutoDefault(false);
        ui->layout_top->insertWidget(at++, button);
    }

    auto* report_menu = new QMenu(report_button_);
    pdf_action_ = report_menu->addAction(QString());
    pdf_action_->setObjectName(QStringLiteral("action_reportPdf"));
    print_action_ = report_menu->addAction(QString());
    print_action_->setObjectName(QStringLiteral("action_reportPrint"));
    report_button_->setMenu(report_menu);

    QTableWidget* table = ui->tableWidget_data;
    // Several rows can be chosen for copying; a click still selects just its row.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    copy_action_ = new QAction(table);
    copy_action_->setObjectName(QStringLiteral("action_copyRows"));
    copy_action_->setShortcut(QKeySequence::Copy);
    copy_action_->setShortcutContext(Qt::WidgetShortcut);
    copy_action_->setShortcutVisibleInContextMenu(true);
    csv_action_ = new QAction(table);
    csv_action_->setObjectName(QStringLiteral("action_exportCsv"));
    table->addActions({copy_action_, csv_action_, pdf_action_, print_action_});
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    table->installEventFilter(new CopyKey(table, [this] { copy_selected_rows(); }));

    connect(copy_action_, &QAction::triggered, this, [this] { copy_selected_rows(); });
    connect(csv_action_, &QAction::triggered, this, [this] { export_csv_data(); });
    connect(csv_button_, &QPushButton::clicked, this, [this] { export_csv_data(); });
    connect(pdf_action_, &QAction::triggered, this, [this] { save_report_pdf(); });
    connect(print_action_, &QAction::triggered, this, [this] { print_report(); });
    connect(charts_button_, &QPushButton::toggled, this, [this](bool shown) { set_charts_shown(shown); });
}

void FirstPage::_add_capability_fields(Workflow workflow)
{
    QGroupBox* box = workflow == Workflow::Coating ? ui->groupBox_statisticalResults1 : ui->groupBox_statisticalResults2;
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!grid)
        return;
    // Range beside the count, then Pp and Ppk on a row of their own, Cp and Cpk under them.
    // The rows stand a little closer, so that the box grows by less than the extra row and the
    // window keeps its smallest size (1240×640) with nothing cut.
    grid->setVerticalSpacing(std::min(grid->verticalSpacing(), STATISTICS_ROW_SPACING));
    const int count_row = grid->rowCount() - 1;
    const QList<QPair<int, int>> places = {
        {count_row, 2}, {count_row + 1, 0}, {count_row + 1, 2}, {count_row + 2, 0}, {count_row + 2, 2}};
    Q_ASSERT(places.size() == capability_keys().size());
    for (qsizetype k = 0; k < capability_keys().size(); ++k) {
        const QString& key = capability_keys()[k].key;
        const auto [row, column] = places[k];
        for (const bool caption : {true, false}) {
            const QString name = caption ? statistics_caption_name(key, workflow) : statistics_value_name(key, workflow);
            QLineEdit* field = new_statistics_field(box, name, caption);
            grid->addWidget(field, row, column + (caption ? 0 : 1));
            statistics_fields_.insert(name, field);
        }
    }
}

void FirstPage::_apply_addition_texts()
{
    csv_button_->setText(choose(QStringLiteral("导出CSV"), QStringLiteral("Export CSV")));
    report_button_->setText(choose(QStringLiteral("打印报告"), QStringLiteral("Print Report")));
    charts_button_->setText(choose(QStringLiteral("图表"), QStringLiteral("Charts")));
    charts_button_->setToolTip(choose(QStringLiteral("显示或隐藏运行图和直方图"),
                                      QStringLiteral("Show or hide the run chart and the histogram")));
    pdf_action_->setText(choose(QStringLiteral("保存为PDF…"), QStringLiteral("Save as PDF…")));
    print_action_->setText(choose(QStringLiteral("打印…"), QStringLiteral("Print…")));
    copy_action_->setText(choose(QStringLiteral("复制"), QStringLiteral("Copy")));
    csv_action_->setText(choose(QStringLiteral("导出CSV"), QStringLiteral("Export CSV")));
    for (const Workflow workflow : {Workflow::Coating, Workflow::Hardness}) {
        for (const StatisticsKey& key : capability_keys()) {
            if (QLineEdit* caption = _statistics_caption(key.key, workflow))
                caption->setText(key.caption.in(chinese()));
        }
        _apply_basis_tips(workflow);
    }
    _charts_changed();
}

void FirstPage::_make_chart_panel()
{
    if (chart_panel || charts_missing_)
        return;
    try {
        chart_panel = views().make_charts(this);
    } catch (const ViewsMissing& failure) {
        // The page works on without charts; the button says why there are none.
        charts_missing_ = true;
        charts_button_->setChecked(false);
        charts_button_->setEnabled(false);
        charts_button_->setToolTip(QString::fromStdString(failure.what()));
        return;
    }
    data_splitter_->addWidget(chart_panel->widget());
    data_splitter_->setStretchFactor(1, 0);
    if (charts_dirty_)
        _charts_changed();
}

void FirstPage::set_charts_shown(bool shown)
{
    if (charts_button_->isChecked() != shown)
        charts_button_->setChecked(shown); // comes back here through toggled
    if (chart_panel)
        chart_panel->widget()->setVisible(shown && !ui->tableWidget_data->isHidden());
    if (shown && charts_dirty_)
        _refresh_charts();
}

std::optional<double> FirstPage::_set_limit(bool upper) const
{
    // A plan's open side is no limit.
    const MeasurementBook::LimitTexts limits = book.shown_limits(ui_index);
    return parse_decimal(upper ? limits.upper : limits.lower);
}

void FirstPage::_show_capability()
{
    if (ui_index != Workflow::Coating && ui_index != Workflow::Hardness)
        return;
    const CapabilityTexts texts =
        capability_texts(figures_, _set_limit(false), _set_limit(true), book.within_sigma(), figures_places_);
    for (const StatisticsKey& key : capability_keys()) {
        if (QLineEdit* field = _statistics_value(key.key, ui_index))
            field->setText(texts.of(key.key));
    }
}

ChartInput FirstPage::_chart_input()
{
    ChartInput input;
    book.statistics_inputs().shown(input.values, input.failed);
    if (ui_index == Workflow::Coating || ui_index == Workflow::Hardness) {
        input.lower = _set_limit(false);
        input.upper = _set_limit(true);
    }
    if (figures_)
        input.mean = figures_->average;
    input.unit = _chart_unit();
    input.decimals = figures_places_;
    input.chinese = chinese();
    return input;
}

QString FirstPage::_chart_unit() const
{
    if (ui_index == Workflow::Coating)
        return book.unit_name;
    // Every scale the values are in, in the order they first come: an axis titled with one
    // scale would misname the values of the others.
    QStringList scales;
    for (int row = 0; row < book.row_count(); ++row) {
        const QString scale = book.extra_text(row, chinese());
        if (!scale.isEmpty() && !scales.contains(scale))
            scales << scale;
    }
    return scales.join(SCALE_SEPARATOR);
}

bool FirstPage::_chart_unit_names(const QString& shown, int row) const
{
    if (ui_index == Workflow::Coating)
        return shown == book.unit_name;
    const QString scale = book.extra_text(row, chinese());
    return scale.isEmpty() || shown.split(SCALE_SEPARATOR).contains(scale);
}

void FirstPage::_chart_appended(int row)
{
    ChartsView& charts = *chart_panel;
    const ChartInput& shown = charts.input();
    const double value = book.statistics_inputs().value(row);
    const bool number = !std::isnan(value);
    // A redraw due anyway, or a row that brings the axes other decimals or another scale.
    if (charts_dirty_ || !charts_button_->isChecked() || !figures_ || shown.decimals != figures_places_
        || !_chart_unit_names(shown.unit, row) || shown.values.size() + (number ? 1 : 0) != figures_->count) {
        _charts_changed();
        return;
    }
    if (number)
        charts.append(value, book.verdict(row) == Verdict::Fail, figures_->average);
}

void FirstPage::_chart_limits_moved()
{
    if (charts_dirty_ || !charts_button_->isChecked()) {
        _charts_changed();
        return;
    }
    QList<double> values;
    QList<bool> failed;
    book.statistics_inputs().shown(values, failed);
    if (values.size() != chart_panel->input().values.size()) {
        _charts_changed();
        return;
    }
    chart_panel->set_limits(_set_limit(false), _set_limit(true), failed);
}

void FirstPage::_charts_changed()
{
    charts_dirty_ = true;
    if (charts_pending_)
        return;
    charts_pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            charts_pending_ = false;
            if (charts_dirty_ && charts_button_->isChecked())
                _refresh_charts();
        },
        Qt::QueuedConnection);
}

void FirstPage::_refresh_charts()
{
    if (!chart_panel)
        return; // drawn once it is made
    charts_dirty_ = false;
    chart_panel->draw(_chart_input());
}


} // namespace orvalis
