// The data table: the current named set's values in their unit or scale, judged against the
// limits, deletable one by one, and summarised in the statistics fields.
#include "ui/first_page.h"

#include "config/catalogue.h"
#include "core/data_display.h"
#include "core/named_set_rules.h"
#include "core/page_rules.h"
#include "core/record_database.h"
#include "ui/delete_button_delegate.h"
#include "ui/page_progress.h"
#include "ui/verdict_delegate.h"
#include "ui_FirstPage.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QMessageBox>

#include <algorithm>

namespace orvalis {

namespace {

constexpr int ID_COLUMN = FirstPage::DATA_ID_COLUMN;
constexpr int NAME_COLUMN = FirstPage::DATA_NAME_COLUMN;
constexpr int VALUE_COLUMN = FirstPage::DATA_VALUE_COLUMN;
constexpr int EXTRA_COLUMN = FirstPage::DATA_EXTRA_COLUMN;
constexpr int VERDICT_COLUMN = FirstPage::DATA_VERDICT_COLUMN;
constexpr int DELETE_COLUMN = FirstPage::DATA_DELETE_COLUMN;

// Painting after every one of tens of thousands of new items costs seconds; the table shows
// the finished rows once the fill is over.
class QuietFill {
public:
    explicit QuietFill(QTableWidget& table) : table_(table), was_enabled_(table.updatesEnabled())
    {
        table_.setUpdatesEnabled(false);
    }
    ~QuietFill() { table_.setUpdatesEnabled(was_enabled_); }
    QuietFill(const QuietFill&) = delete;
    QuietFill& operator=(const QuietFill&) = delete;

private:
    QTableWidget& table_;
    bool was_enabled_;
};

// Cells set while the model keeps quiet are announced afterwards as one changed block:
// announcing each of tens of thousands of cells costs more than filling them. Only cells
// change meanwhile, never rows (nothing here lets events run), so the view stays in step.
class QuietCells {
public:
    explicit QuietCells(QTableWidget& table) : blocker_(table.model()) {}

private:
    QSignalBlocker blocker_;
};

void announce_changed(QTableWidget& table, int first_row, int last_row, int first_column, int last_column)
{
    if (first_row > last_row || first_row >= table.rowCount() || last_column >= table.columnCount())
        return;
    QAbstractItemModel* model = table.model();
    emit model->dataChanged(model->index(first_row, first_column),
                            model->index(std::min(last_row, table.rowCount() - 1), last_column));
}

} // namespace

void FirstPage::_setup_data_table()
{
    QTableWidget* table = ui->tableWidget_data;
    delete_buttons_ = new DeleteButtonDelegate(*table);
    delete_buttons_->set_text(DELETE_TEXT.in(chinese));
    table->setItemDelegateForColumn(DELETE_COLUMN, delete_buttons_);
    table->setItemDelegateForColumn(VERDICT_COLUMN, new VerdictDelegate(table));
    connect(delete_buttons_, &DeleteButtonDelegate::clicked, this,
            [this](const QModelIndex& cell) { _delete_data(QPersistentModelIndex(cell)); });
    // Every row is as high as the header's default: nothing measures rows one by one.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Whatever changes the rows or cells, the statistics' inputs are read again from the
    // table, unless the change is one that keeps them in step itself.
    QAbstractItemModel* model = table->model();
    const auto stale = [this] { statistics_current_ = false; };
    connect(model, &QAbstractItemModel::dataChanged, this, stale);
    connect(model, &QAbstractItemModel::rowsInserted, this, stale);
    connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(model, &QAbstractItemModel::rowsMoved, this, stale);
    connect(model, &QAbstractItemModel::modelReset, this, stale);
    connect(model, &QAbstractItemModel::layoutChanged, this, stale);
}

QString FirstPage::_format_value1(const QString& stored) const
{
    return coating_display_text(stored, unit_name, decimals);
}

QString FirstPage::_format_value2(const QString& stored, const QString& scale) const
{
    return hardness_display_text(stored, scale, UNITS());
}

QString FirstPage::_scale_name(const QString& scale) const
{
    return scale_name(scale, UNITS());
}

QString FirstPage::_substrate_name(const QString& code) const
{
    const std::optional<TextPair> name = substrate_name(code);
    return name ? name->in(chinese) : QString();
}

int FirstPage::_decimal_for_scale_name(const QString& name) const
{
    return decimals_for_scale_name(name, UNITS());
}

QString FirstPage::_first_scale() const
{
    return ui->tableWidget_data->rowCount() > 0 ? _cell(0, EXTRA_COLUMN) : QString();
}

QTableWidgetItem* FirstPage::_pass_item(const QString& text, double lower, double upper) const
{
    return _verdict_item(judge(text, lower, upper));
}

QTableWidgetItem* FirstPage::_verdict_item(Verdict verdict) const
{
    static const QBrush red{QColor(QStringLiteral("red"))};
    QTableWidgetItem* item = verdict == Verdict::None ? new QTableWidgetItem : _centred_item(verdict_text(verdict, chinese));
    item->setData(DATA_VERDICT_ROLE, int(verdict));
    if (verdict == Verdict::Fail)
        item->setForeground(red);
    return item;
}

bool FirstPage::_load_current_data()
{
    if (!database)
        return false;
    QList<DataRow> rows;
    try {
        rows = ui_index == Workflow::Coating ? database->data_mode1(ui->label_currentName1->text())
                                             : database->data_mode2(ui->label_currentName2->text());
    } catch (const std::exception&) {
        message(QStringLiteral("读取数据失败！"), QStringLiteral("Read data fail!"));
        return false;
    }
    if (rows.isEmpty())
        return false;
    if (!_batch_insert_data(rows))
        return false;
    ui->tableWidget_data->scrollToBottom();
    _calculate_statistics();
    return true;
}

bool FirstPage::_batch_insert_data(const QList<DataRow>& rows)
{
    QTableWidget* table = ui->tableWidget_data;
    const int count = int(rows.size());
    // The row count is set before the progress dialog lets events run: a live value that
    // arrives during the fill is appended after the loaded rows.
    table->setRowCount(count);
    const quint64 generation = _page_generation;
    const double lower = _lower();
    const double upper = _upper();

    PageProgress progress(this, choose(QStringLiteral("正在更新数据，请等待……"), QStringLiteral("Updating data, please wait...")),
                          CANCEL_TEXT.in(chinese), count);
    QuietFill quiet(*table);
    for (int k = 0; k < count; ++k) {
        {
            const QuietCells cells(*table);
            _fill_data_row(k, rows[k], lower, upper);
        }
        // Row by row, so that what the progress dialog lets run (a live value appended)
        // is announced as usual.
        progress.set_value(k + 1);
        // The instrument went away while the dialog let events run: this fill is no longer wanted.
        if (_page_generation != generation)
            return false;
    }
    announce_changed(*table, 0, count - 1, ID_COLUMN, VERDICT_COLUMN);
    return true;
}

void FirstPage::_fill_data_row(int row, const DataRow& data, double lower, double upper)
{
    QTableWidget* table = ui->tableWidget_data;
    // The key goes in before the item does: a change to an item in a table is announced.
    QTableWidgetItem* id = _centred_item(data.id);
    id->setData(Qt::UserRole, data.key);
    table->setItem(row, ID_COLUMN, id);
    _set_item(table, row, NAME_COLUMN, data.name);
    const bool coating = ui_index == Workflow::Coating;
    const QString shown = coating ? _format_value1(data.measured_value) : _format_value2(data.measured_value, data.extra);
    _set_item(table, row, VALUE_COLUMN, shown);
    if (coating)
        _set_item(table, row, EXTRA_COLUMN, _substrate_name(data.extra))->setData(DATA_SUBSTRATE_ROLE, data.extra);
    else
        _set_item(table, row, EXTRA_COLUMN, _scale_name(data.extra));
    table->setItem(row, VERDICT_COLUMN, _pass_item(shown, lower, upper));
}

int FirstPage::_insert_data(const DataRow& data)
{
    QTableWidget* table = ui->tableWidget_data;
    const int row = table->rowCount();
    const bool in_step = statistics_current_ && statistics_inputs_.size() == row;
    table->insertRow(row);
    _fill_data_row(row, data, _lower(), _upper());
    if (in_step) {
        statistics_inputs_.append(_row_value(row), _row_verdict(row));
        statistics_current_ = true;
    }
    table->scrollToBottom();
    _show_statistics();
    if (in_step)
        _chart_appended(row);
    else
        _charts_changed();
    return row;
}

RowKey FirstPage::_data_key(int row) const
{
    const QTableWidgetItem* item = ui->tableWidget_data->item(row, ID_COLUMN);
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

void FirstPage::_delete_data(const QPersistentModelIndex& cell)
{
    if (!_ask_yes_no(TIP_TITLE, {QStringLiteral("确定要删除这条数据吗？"), QStringLiteral("Are you sure to delete it?")}))
        return;
    // Rows above may have gone, or the table been emptied, while the question was open.
    if (!cell.isValid())
        return;
    QTableWidget* table = ui->tableWidget_data;
    const int row = cell.row();
    const RowKey key = _data_key(row);
    const QString name = _cell(row, NAME_COLUMN);
    const Workflow workflow = ui_index;
    try {
        if (!database || key == 0)
            throw DatabaseError(QStringLiteral("no stored row to delete"));
        database->delete_data(key);
    } catch (const std::exception&) {
        message(QStringLiteral("删除数据失败！"), QStringLiteral("Delete data fail!"));
        return;
    }
    const bool in_step = statistics_current_ && statistics_inputs_.size() == table->rowCount();
    table->removeRow(row);
    if (in_step) {
        statistics_inputs_.remove(row);
        statistics_current_ = true;
    }
    _calculate_statistics();

    try {
        _add_to_named_count(workflow, name, -1);
    } catch (const std::exception&) {
        message(QStringLiteral("更新数量失败！"), QStringLiteral("Update count fail!"));
    }
}

void FirstPage::_limits_changed(Workflow workflow)
{
    if (workflow != ui_index)
        return;
    QTableWidget* table = ui->tableWidget_data;
    const double lower = _lower();
    const double upper = _upper();
    qsizetype passed = 0;
    qsizetype failed = 0;
    const bool in_step = statistics_current_ && statistics_inputs_.size() == table->rowCount();
    {
        const QuietCells cells(*table);
        for (int row = 0; row < table->rowCount(); ++row) {
            if (in_step) {
                // The values are at hand as numbers, and only verdicts that change need new items.
                const Verdict verdict = statistics_inputs_.judged(row, lower, upper);
                passed += verdict == Verdict::Pass;
                failed += verdict == Verdict::Fail;
                if (verdict != statistics_inputs_.verdict(row)) {
                    table->setItem(row, VERDICT_COLUMN, _verdict_item(verdict));
                    statistics_inputs_.set_verdict(row, verdict);
                }
                continue;
            }
            const Verdict verdict = judge(_cell(row, VALUE_COLUMN), lower, upper);
            passed += verdict == Verdict::Pass;
            failed += verdict == Verdict::Fail;
            table->setItem(row, VERDICT_COLUMN, _verdict_item(verdict));
        }
    }
    announce_changed(*table, 0, table->rowCount() - 1, VERDICT_COLUMN, VERDICT_COLUMN);
    statistics_current_ = in_step;
    if (QLineEdit* field = _statistics_value(QStringLiteral("pass"), workflow))
        field->setText(QString::number(passed));
    if (QLineEdit* field = _statistics_value(QStringLiteral("ng"), workflow))
        field->setText(QString::number(failed));
    // The values are the same; Cp, Cpk and the charts' limits and NG points are not.
    _show_capability();
    if (in_step)
        _chart_limits_moved();
    else
        _charts_changed();
}

std::optional<double> FirstPage::_row_value(int row) const
{
    return parse_decimal(_cell(row, VALUE_COLUMN));
}

Verdict FirstPage::_row_verdict(int row) const
{
    const QTableWidgetItem* item = ui->tableWidget_data->item(row, VERDICT_COLUMN);
    return item ? Verdict(item->data(DATA_VERDICT_ROLE).toInt()) : Verdict::None;
}

void FirstPage::_read_statistics_inputs()
{
    statistics_inputs_.clear();
    for (int row = 0; row < ui->tableWidget_data->rowCount(); ++row)
        statistics_inputs_.append(_row_value(row), _row_verdict(row));
    statistics_current_ = true;
}

void FirstPage::_calculate_statistics()
{
    _show_statistics();
    _charts_changed();
}

void FirstPage::_show_statistics()
{
    const int rows = ui->tableWidget_data->rowCount();
    if (!statistics_current_ || statistics_inputs_.size() != rows)
        _read_statistics_inputs();
    // Only the last row's scale decides the decimals.
    const QString last_scale = rows > 0 ? _cell(rows - 1, EXTRA_COLUMN) : QString();
    const int places = ui_index == Workflow::Coating ? decimals : _decimal_for_scale_name(last_scale);
    figures_ = statistics_inputs_.figures();
    figures_places_ = places;
    const StatisticsTexts texts = statistics_inputs_.texts(figures_, places);
    for (const StatisticsKey& key : statistics_keys()) {
        if (QLineEdit* field = _statistics_value(key.key, ui_index))
            field->setText(texts.of(key.key));
    }
    _show_capability();
}

int FirstPage::_checked_named_row(Workflow workflow, const QString& name) const
{
    const QTableWidget* table = _named_table(workflow);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (_cell_at(table, row, NAMED_NAME_COLUMN) != name)
            continue;
        if (_named_selected(table, row))
            return row;
    }
    return -1;
}

void FirstPage::_add_to_named_count(Workflow workflow, const QString& name, qint64 change)
{
    const int row = _checked_named_row(workflow, name);
    if (row < 0)
        return;
    const QTableWidget* table = _named_table(workflow);
    // A count that is not a number stays as it is: there is nothing sound to change.
    const std::optional<qint64> count = parse_integer(_cell_at(table, row, NAMED_COUNT_COLUMN));
    if (count)
        _store_named_count(workflow, row, *count + change);
}

void FirstPage::_store_named_count(Workflow workflow, int row, qint64 count)
{
    QTableWidget* table = _named_table(workflow);
    const RowKey key = _named_key(table, row);
    if (!database || key == 0)
        throw DatabaseError(QStringLiteral("no stored named set to count"));
    if (workflow == Workflow::Coating)
        database->set_group_count(key, count);
    else
        database->set_sample_count(key, count);
    _set_item(table, row, NAMED_COUNT_COLUMN, QString::number(count));
}

void FirstPage::_data_rows_to_language()
{
    QTableWidget* table = ui->tableWidget_data;
    delete_buttons_->set_text(DELETE_TEXT.in(chinese));
    if (table->columnCount() <= VERDICT_COLUMN)
        return;
    const bool coating = ui_index == Workflow::Coating;
    const double lower = _lower();
    const double upper = _upper();
    {
        const QuietCells cells(*table);
        for (int row = 0; row < table->rowCount(); ++row) {
            if (coating) {
                if (QTableWidgetItem* substrate = table->item(row, EXTRA_COLUMN)) {
                    const QString code = substrate->data(DATA_SUBSTRATE_ROLE).toString();
                    _set_item(table, row, EXTRA_COLUMN, _substrate_name(code))->setData(DATA_SUBSTRATE_ROLE, code);
                }
            }
            table->setItem(row, VERDICT_COLUMN, _pass_item(_cell(row, VALUE_COLUMN), lower, upper));
        }
    }
    announce_changed(*table, 0, table->rowCount() - 1, EXTRA_COLUMN, VERDICT_COLUMN);
}

} // namespace orvalis
