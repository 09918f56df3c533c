// Inspection plans of groups and values left out of acceptance: the plan panel under the
// coating limits, the plan dialog from a group's row, and the data table's Exclude and
// Include. The book decides; the page draws what it decided.
#include "ui/first_page.h"

#include "core/acceptance_text.h"
#include "core/named_set_rules.h"
#include "ui/plan_dialog.h"
#include "ui_FirstPage.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvalis {

namespace {

// The panel lists this many failed conditions; the report lists them all.
constexpr int SHOWN_CONDITIONS = 4;

} // namespace

// Builds the plan box, the spot table, the plan button, the group row's context menu and the data
// table's Exclude and Include actions, then calls _show_plan so the page starts in step with the
// book. Until plan_box_ is set, _show_plan returns at once, so calls made earlier do nothing.
void FirstPage::_setup_plan()
{
    plan_box_ = new QGroupBox(this);
    plan_box_->setObjectName(QStringLiteral("groupBox_inspectionPlan"));
    auto* layout = new QVBoxLayout(plan_box_);
    plan_summary_ = new QLabel(plan_box_);
    plan_summary_->setObjectName(QStringLiteral("label_planSummary"));
    plan_summary_->setWordWrap(true);
    plan_verdict_ = new QLabel(plan_box_);
    plan_verdict_->setObjectName(QStringLiteral("label_planVerdict"));
    plan_verdict_->setWordWrap(true);
    plan_conditions_ = new QLabel(plan_box_);
    plan_conditions_->setObjectName(QStringLiteral("label_planConditions"));
    plan_conditions_->setWordWrap(true);
    plan_conditions_->setStyleSheet(QStringLiteral("color: red"));
    // All three labels wrap, so a long summary or condition grows in height instead of widening
    // the group column.
    for (QWidget* widget : std::initializer_list<QWidget*>{plan_summary_, plan_verdict_, plan_conditions_})
        layout->addWidget(widget);
    // SSPC-PA 2: the spots beside the verdict, as they complete.
    spot_table_ = new QTableWidget(0, 4, plan_box_);
    // The spot table starts with no rows, takes no edits, has no row numbers and shares its width
    // evenly among its four columns; _show_spots fills it and shows it.
    spot_table_->setObjectName(QStringLiteral("tableWidget_spots"));
    spot_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    spot_table_->verticalHeader()->hide();
    spot_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    spot_table_->setMaximumHeight(140);
    spot_table_->hide();
    auto* row_layout = new QHBoxLayout;
    // The loop above added the conditions label to the vertical layout; it is taken out again and
    // put in a horizontal row beside the spot table, each with stretch 1, so the two share the
    // width evenly.
    layout->removeWidget(plan_conditions_);
    row_layout->addWidget(plan_conditions_, 1);
    row_layout->addWidget(spot_table_, 1);
    layout->addLayout(row_layout);
    // Height the splitter leaves over goes below the lines, not between them.
    layout->addStretch(1);
    // Under the data it judges, above the charts, shown only while a plan judges: the group
    // column has no height to spare at the smallest window.
    plan_box_->hide();
    data_splitter_->addWidget(plan_box_);
    // A stretch factor of 0 leaves the splitter's spare height to the other panes, not to the plan
    // box.
    data_splitter_->setStretchFactor(data_splitter_->indexOf(plan_box_), 0);
    // The current group's plan, beside New Group: a row that is there anyway, since the column
    // has no height to spare.
    plan_button_ = new QPushButton(this);
    plan_button_->setObjectName(QStringLiteral("pushButton_plan"));
    plan_button_->setAutoDefault(false);
    ui->layout_pushButton_newGroup->addWidget(plan_button_);
    // The button always edits book.current(); _show_plan keeps it disabled while there is no
    // current group (current() < 0), and edit_plan also returns on a negative row.
    connect(plan_button_, &QPushButton::clicked, this, [this] { edit_plan(book.current()); });

    // A group's row offers its plan on a right click.
    QTableWidget* groups = ui->tableWidget_group;
    groups->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click over empty space below the rows gives no valid cell and opens no menu.
    connect(groups, &QTableWidget::customContextMenuRequested, this, [this, groups](const QPoint& at) {
        const QModelIndex cell = groups->indexAt(at);
        if (!cell.isValid())
            return;
        QMenu menu(groups);
        QAction* plan = menu.addAction(choose(QStringLiteral("检验计划…"), QStringLiteral("Inspection plan…")));
        plan->setObjectName(QStringLiteral("action_groupPlan"));
        // The persistent index follows the row while the menu's own event loop runs: if the row is
        // deleted meanwhile it turns invalid and no dialog opens, and if rows above it go, row()
        // gives its new place.
        const QPersistentModelIndex row(cell);
        if (menu.exec(groups->viewport()->mapToGlobal(at)) == plan && row.isValid())
            edit_plan(row.row());
    });

    QTableWidget* table = ui->tableWidget_data;
    exclude_action_ = new QAction(table);
    exclude_action_->setObjectName(QStringLiteral("action_excludeRows"));
    include_action_ = new QAction(table);
    include_action_->setObjectName(QStringLiteral("action_includeRows"));
    // The actions belong to the data table; each runs its handler on the table's selection at the
    // moment it is triggered.
    table->addActions({exclude_action_, include_action_});
    connect(exclude_action_, &QAction::triggered, this, [this] { exclude_selected_rows(); });
    connect(include_action_, &QAction::triggered, this, [this] { include_selected_rows(); });
    _show_plan();
}

// Re-labels the plan controls for the current language. The spot table's verdict cells keep their
// Verdict in DATA_VERDICT_ROLE, so their text is rewritten without judging the spots again;
// _show_plan then rewrites the summary, verdict and conditions.
void FirstPage::_apply_plan_texts()
{
    plan_box_->setTitle(choose(QStringLiteral("检验计划"), QStringLiteral("Inspection plan")));
    plan_button_->setText(choose(QStringLiteral("检验计划…"), QStringLiteral("Inspection Plan…")));
    plan_button_->setToolTip(choose(QStringLiteral("当前组的检验计划：验收标准、面积和报告信息"),
                                    QStringLiteral("The current group's inspection plan: its standard, area and report header")));
    exclude_action_->setText(choose(QStringLiteral("排除出验收…"), QStringLiteral("Exclude from acceptance…")));
    include_action_->setText(choose(QStringLiteral("恢复参与验收"), QStringLiteral("Include in acceptance")));
    for (int row = 0; row < spot_table_->rowCount(); ++row) {
        if (QTableWidgetItem* item = spot_table_->item(row, 3))
            item->setText(verdict_text(Verdict(item->data(DATA_VERDICT_ROLE).toInt()), chinese()));
    }
    _show_plan();
}

void FirstPage::_show_plan()
{
    if (!plan_box_)
        return;
    // The box and the button need the coating workflow and an open book; the button also needs a
    // current group.
    const bool coating = ui_index == Workflow::Coating && book.is_open();
    plan_button_->setEnabled(coating && book.current() >= 0);
    const std::optional<InspectionPlan>& plan = book.plan();
    // The box shows only while a plan exists and the data table is not hidden, so it takes no
    // height otherwise.
    plan_box_->setVisible(coating && plan && !ui->tableWidget_data->isHidden());

    // While a plan judges, the coating limits show its bounds for one reading and cannot be
    // typed; the operator's own limits come back with the plan's end.
    QLineEdit* const edits[] = {ui->lineEdit_lower1, ui->lineEdit_upper1};
    // The texts are set only when they differ, so the field's cursor and undo stay put on each
    // redraw; the blocker keeps the change from reaching the textChanged handlers as if the
    // operator had typed it.
    const MeasurementBook::LimitTexts shown = book.shown_limits(Workflow::Coating);
    const QString texts[] = {shown.lower, shown.upper};
    for (int k = 0; k < 2; ++k) {
        const QSignalBlocker quiet(edits[k]);
        if (edits[k]->text() != texts[k])
            edits[k]->setText(texts[k]);
        // Read-only exactly while a plan exists; without one, the tooltip is cleared.
        edits[k]->setReadOnly(bool(plan));
        edits[k]->setToolTip(plan ? choose(QStringLiteral("由检验计划给出：单个读数的界限"),
                                           QStringLiteral("Set by the inspection plan: the bounds for one reading"))
                                  : QString());
    }

    // Spots are drawn before the early return, so the spot column and table are also taken down
    // when the plan ends.
    _show_spots();
    if (!plan) {
        plan_summary_->clear();
        plan_verdict_->clear();
        plan_conditions_->clear();
        return;
    }
    const bool zh = chinese();
    plan_summary_->setText(plan_summary(plan->acceptance, zh));
    const AcceptanceResult result = book.acceptance();
    // Pass is green, Fail red, and any other verdict amber.
    const QString colour = result.verdict == AcceptanceResult::Verdict::Pass   ? QStringLiteral("green")
                           : result.verdict == AcceptanceResult::Verdict::Fail ? QStringLiteral("red")
                                                                               : QStringLiteral("#b07000");
    // The label shows rich text because of the <b> tag, so the verdict and count texts are escaped
    // to keep any < or & in them literal.
    plan_verdict_->setText(QStringLiteral("<b style=\"color:%1\">%2</b> · %3")
                               .arg(colour, acceptance_verdict_text(result, plan->acceptance.rule, zh).toHtmlEscaped(),
                                    count_text(result, zh).toHtmlEscaped()));
    plan_verdict_->show();
    QStringList lines;
    // At most SHOWN_CONDITIONS conditions are listed. With 6 failed, four lines are written, and
    // at the fifth the line "… 6 in all" ends the list; with exactly 4 failed, no count line is
    // added.
    for (const FailedCondition& condition : result.failed) {
        if (lines.size() == SHOWN_CONDITIONS) {
            lines << choose(QStringLiteral("……共 %1 项"), QStringLiteral("… %1 in all")).arg(result.failed.size());
            break;
        }
        lines << condition_text(condition, book.condition_number(condition), zh);
    }
    plan_conditions_->setText(lines.join(QLatin1Char('\n')));
    // Hidden when no condition failed, so an empty red label takes no room.
    plan_conditions_->setVisible(!lines.isEmpty());
}

// Under the SSPC-PA 2 rule, labels each judged data row with its spot and area in an extra column
// and lists each spot's mean and verdict in the spot table. Both are drawn incrementally: while
// the earlier rows and means are unchanged, only the new ones are added.
void FirstPage::_show_spots()
{
    QTableWidget* table = ui->tableWidget_data;
    const std::optional<InspectionPlan>& plan = book.plan();
    // The spot column's index equals the data table's usual column count, so a table with fewer
    // columns than that is not drawn yet and gets no spot column.
    const bool sspc = ui_index == Workflow::Coating && plan && plan->acceptance.rule == AcceptanceRule::SspcPa2
                      && table->columnCount() >= DATA_SPOT_COLUMN;
    if (!sspc) {
        // Without the rule the table has the columns it always has.
        if (table->columnCount() > DATA_SPOT_COLUMN)
            _redraw_table(DATA_SPOT_COLUMN);
        drawn_spot_rows_.clear();
        drawn_spot_means_.clear();
        spot_table_->setRowCount(0);
        spot_table_->hide();
        return;
    }
    // The spot column is added once, when the table has exactly its usual columns; the redraw
    // empties the cells, so no row counts as labelled.
    if (table->columnCount() == DATA_SPOT_COLUMN) {
        _redraw_table(DATA_SPOT_COLUMN + 1);
        drawn_spot_rows_.clear();
    }
    table->setHorizontalHeaderItem(DATA_SPOT_COLUMN,
                                   new QTableWidgetItem(choose(QStringLiteral("测点 / 区域"), QStringLiteral("Spot / area"))));
    // A live value only appends a reading: the rows drawn before keep their spots. Another
    // group or other spot figures number them anew.
    const QString drawn_for = QStringLiteral("%1/%2/%3")
                                  .arg(book.named_sets().value(book.current()).key)
                                  .arg(plan->acceptance.spot_readings)
                                  .arg(plan->acceptance.spots_per_area);
    // The group key, the readings per spot and the spots per area together name what was drawn; a
    // change in any of them starts the spot table and labels again.
    if (drawn_for != drawn_spots_for_) {
        drawn_spot_rows_.clear();
        drawn_spot_means_.clear();
        spot_table_->setRowCount(0);
        drawn_spots_for_ = drawn_for;
    }
    const QList<int>& judged = book.judged_rows();
    // Appending holds when the rows labelled before are a prefix of the judged rows. With {0,1,2}
    // labelled and {0,1,2,3} judged, only row 3 is labelled; if row 1 is excluded and the judged
    // rows become {0,2,3}, every spot cell is cleared and all rows are labelled anew.
    const bool appended = drawn_spot_rows_.size() <= judged.size()
                          && std::equal(drawn_spot_rows_.cbegin(), drawn_spot_rows_.cend(), judged.cbegin());
    if (!appended) {
        for (int row = 0; row < table->rowCount(); ++row)
            table->setItem(row, DATA_SPOT_COLUMN, nullptr);
        drawn_spot_rows_.clear();
    }
    for (qsizetype k = drawn_spot_rows_.size(); k < judged.size(); ++k) {
        const int row = judged[k];
        // Rows the book gives no spot place, or beyond the table's row count, stay unlabelled.
        if (const std::optional<MeasurementBook::SpotPlace> place = book.spot_place(row); place && row < table->rowCount())
            _set_item(table, row, DATA_SPOT_COLUMN, QStringLiteral("S%1 / A%2").arg(place->spot).arg(place->area));
    }
    drawn_spot_rows_ = judged;

    const AcceptanceResult result = book.acceptance();
    spot_table_->setHorizontalHeaderLabels({choose(QStringLiteral("测点"), QStringLiteral("Spot")),
                                            choose(QStringLiteral("平均值 (μm)"), QStringLiteral("Mean (μm)")),
                                            choose(QStringLiteral("区域"), QStringLiteral("Area")),
                                            choose(QStringLiteral("是否合格"), QStringLiteral("Pass or Not"))});
    // The means are compared exactly, so an edit that changes any earlier spot's mean rebuilds the
    // whole spot table, as does a row count that no longer matches what was drawn.
    const bool spots_appended =
        spot_table_->rowCount() == drawn_spot_means_.size() && drawn_spot_means_.size() <= result.spot_means.size()
        && std::equal(drawn_spot_means_.cbegin(), drawn_spot_means_.cend(), result.spot_means.cbegin());
    if (!spots_appended) {
        spot_table_->setRowCount(0);
        drawn_spot_means_.clear();
    }
    const ReadingBounds bounds = reading_bounds(plan->acceptance);
    // A spot's area is k / per_area + 1: with 5 spots per area, spots 1–5 are in area 1 and spot 6
    // in area 2.
    const int per_area = *book.spots_per_area();
    // The new spots' rows in one go: one by one, each would be announced and laid out.
    spot_table_->setRowCount(int(result.spot_means.size()));
    for (qsizetype k = drawn_spot_means_.size(); k < result.spot_means.size(); ++k) {
        const double mean = result.spot_means[k];
        const int row = int(k);
        _set_item(spot_table_, row, 0, QString::number(k + 1));
        _set_item(spot_table_, row, 1, QString::number(mean, 'f', 1));
        _set_item(spot_table_, row, 2, QString::number(k / per_area + 1));
        // Each spot's mean is judged against the plan's bounds for one reading.
        spot_table_->setItem(row, 3, _verdict_item(bounds.admits(mean) ? Verdict::Pass : Verdict::Fail));
    }
    // The table scrolls to the newest spot when it was rebuilt or grew; otherwise the operator's
    // scroll position stays.
    if (!spots_appended || drawn_spot_means_.size() != result.spot_means.size())
        spot_table_->scrollToBottom();
    drawn_spot_means_ = result.spot_means;
    spot_table_->show();
}

// Opens the plan dialog for the group at row and stores the accepted plan in that group and in
// each group the dialog copies it to. Does nothing when the page is read-only, outside the coating
// workflow, or for a row outside the named sets.
void FirstPage::edit_plan(int row)
{
    if (read_only())
        return;
    if (book.workflow() != Workflow::Coating || row < 0 || row >= book.named_sets().size())
        return;
    const RowKey key = book.named_sets()[row].key;
    std::optional<InspectionPlan> plan;
    // others and other_keys are filled side by side, skipping row itself, so an index from
    // dialog.copied_to() into others also picks the matching key.
    const QList<NamedSetRow> named = book.named_sets();
    QStringList others;
    QList<RowKey> other_keys;
    for (int k = 0; k < named.size(); ++k) {
        if (k != row) {
            others << named[k].name;
            other_keys << named[k].key;
        }
    }
    // The current group's plan comes from the book; another group's is read from the database only
    // when the book says it has one. Otherwise the dialog starts with no plan, and a read error is
    // reported and no dialog opens.
    try {
        if (book.current() >= 0 && key == book.named_sets()[book.current()].key)
            plan = book.plan();
        else if (book.has_plan(row) && book.database())
            plan = book.database()->plan(key);
    } catch (const std::exception& failure) {
        message(QStringLiteral("读取检验计划失败！"), QStringLiteral("Read inspection plan fail!"),
                QString::fromUtf8(failure.what()));
        return;
    }
    PlanDialog dialog(chinese(), named[row].name, plan, others, this);
    const quint64 generation = _page_generation;
    // If _page_generation moved on while the dialog was open, its answer is dropped.
    if (dialog.exec() != QDialog::Accepted || _page_generation != generation)
        return;
    // Rows may have come or gone while the dialog was open: the groups are found by key.
    QList<int> rows;
    QList<RowKey> keys{key};
    for (const int k : dialog.copied_to())
        keys << other_keys[k];
    // Groups deleted meanwhile are not found and drop out; if none is left, nothing is stored.
    for (int k = 0; k < book.named_sets().size(); ++k) {
        if (keys.contains(book.named_sets()[k].key))
            rows << k;
    }
    if (rows.isEmpty())
        return;
    QList<int> changed;
    try {
        // store_plan returns the rows it changed; only those are redrawn, then the statistics are
        // worked out again.
        changed = book.store_plan(rows, dialog.plan());
    } catch (const std::exception& failure) {
        message(QStringLiteral("保存检验计划失败！"), QStringLiteral("Save inspection plan fail!"),
                QString::fromUtf8(failure.what()));
        return;
    }
    _redraw_rows(changed);
    _calculate_statistics();
}

// Takes the fully selected rows, or the current row when no whole row is selected, sorted
// ascending; rows at or past book.row_count() are dropped.
QList<int> FirstPage::_selected_data_rows() const
{
    QList<int> rows;
    for (const QModelIndex& index : ui->tableWidget_data->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty() && ui->tableWidget_data->currentRow() >= 0)
        rows << ui->tableWidget_data->currentRow();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int row) { return row >= book.row_count(); }), rows.end());
    return rows;
}

void FirstPage::exclude_selected_rows()
{
    if (read_only())
        return;
    QList<int> rows = _selected_data_rows();
    // Rows already excluded are skipped, and when none is left no reason is asked for.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int row) { return book.excluded(row); }), rows.end());
    if (rows.isEmpty())
        return;
    // Keys, not rows: a value may be deleted while the question is open.
    QList<RowKey> keys;
    for (const int row : rows)
        keys << book.rows()[row].stored.key;
    const quint64 generation = _page_generation;
    bool ok = false;
    const QString reason = QInputDialog::getText(
        this, choose(QStringLiteral("排除出验收"), QStringLiteral("Exclude from acceptance")),
        choose(QStringLiteral("原因（如：待修补的薄点、测头滑动）："),
               QStringLiteral("Reason (a thin spot probed for repair, a slip):")),
        QLineEdit::Normal, QString(), &ok);
    // Cancelling the question, or a change of _page_generation while it was open, leaves every row
    // as it was.
    if (!ok || _page_generation != generation)
        return;
    QList<int> done;
    try {
        // Every book row is checked against the keys, so rows that moved are still found and
        // deleted ones are passed over; excluded() is checked again in case a row was excluded
        // meanwhile.
        for (int row = 0; row < book.row_count(); ++row) {
            if (keys.contains(book.rows()[row].stored.key) && !book.excluded(row)) {
                book.exclude(row, reason.trimmed());
                done << row;
            }
        }
    } catch (const std::exception& failure) {
        // Rows excluded before a failure stay excluded and stay in done, so they are still redrawn
        // below.
        message(QStringLiteral("排除数据失败！"), QStringLiteral("Exclude data fail!"), QString::fromUtf8(failure.what()));
    }
    _redraw_rows(done);
    _calculate_statistics();
}

void FirstPage::include_selected_rows()
{
    if (read_only())
        return;
    // Including asks for no reason; a failure part-way keeps the rows already included, and they
    // are redrawn like the rest.
    QList<int> done;
    try {
        for (const int row : _selected_data_rows()) {
            if (book.excluded(row)) {
                book.include(row);
                done << row;
            }
        }
    } catch (const std::exception& failure) {
        message(QStringLiteral("恢复数据失败！"), QStringLiteral("Include data fail!"), QString::fromUtf8(failure.what()));
    }
    _redraw_rows(done);
    _calculate_statistics();
}

} // namespace orvalis
