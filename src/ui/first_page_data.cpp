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

#include <QFont>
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
    delete_buttons_->set_text(DELETE_TEXT.in(chinese()));
    table->setItemDelegateForColumn(DELETE_COLUMN, delete_buttons_);
    table->setItemDelegateForColumn(VERDICT_COLUMN, new VerdictDelegate(table));
    connect(delete_buttons_, &DeleteButtonDelegate::clicked, this,
            [this](const QModelIndex& cell) { _delete_data(QPersistentModelIndex(cell)); });
    // Every row is as high as the header's default: nothing measures rows one by one.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

QString FirstPage::_format_value1(const QString& stored) const
{
    return coating_display_text(stored, book.unit_name, book.decimals);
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
    return name ? name->in(chinese()) : QString();
}

int FirstPage::_decimal_for_scale_name(const QString& name) const
{
    return decimals_for_scale_name(name, UNITS());
}

QString FirstPage::_first_scale() const
{
    return book.row_count() > 0 ? _scale_name(book.first_extra()) : QString();
}

QTableWidgetItem* FirstPage::_pass_item(const QString& text, double lower, double upper) const
{
    return _verdict_item(judge(text, lower, upper));
}

QTableWidgetItem* FirstPage::_verdict_item(Verdict verdict) const
{
    static const QBrush red{QColor(QStringLiteral("red"))};
    QTableWidgetItem* item = verdict == Verdict::None ? new QTableWidgetItem : _centred_item(verdict_text(verdict, chinese()));
    item->setData(DATA_VERDICT_ROLE, int(verdict));
    if (verdict == Verdict::Fail)
        item->setForeground(red);
    return item;
}

bool FirstPage::_load_current_data()
{
    if (!book.is_open())
        return false;
    QList<DataRow> rows;
    try {
        rows = book.read_current_values();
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
    // The book and the row count are set before the progress dialog lets events run: a live
    // value that arrives during the fill is appended after the loaded rows.
    book.set_rows(rows, _lower(), _upper());
    table->setRowCount(count);
    drawn_spot_rows_.clear(); // every row is drawn anew
    const quint64 generation = _page_generation;

    PageProgress progress(this, choose(QStringLiteral("正在更新数据，请等待……"), QStringLiteral("Updating data, please wait...")),
                          CANCEL_TEXT.in(chinese()), count);
    QuietFill quiet(*table);
    for (int k = 0; k < count; ++k) {
        {
            const QuietCells cells(*table);
            _fill_data_row(k);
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

void FirstPage::_fill_data_row(int row)
{
    QTableWidget* table = ui->tableWidget_data;
    const BookRow& data = book.rows()[row];
    // The key goes in before the item does: a change to an item in a table is announced.
    QTableWidgetItem* id = _centred_item(data.stored.id);
    id->setData(Qt::UserRole, data.stored.key);
    table->setItem(row, ID_COLUMN, id);
    _set_item(table, row, NAME_COLUMN, data.stored.name);
    _set_item(table, row, VALUE_COLUMN, data.shown);
    _set_item(table, row, EXTRA_COLUMN, book.extra_text(row, chinese()));
    table->setItem(row, VERDICT_COLUMN, _row_verdict_item(row));
    if (book.excluded(row)) {
        // Struck through, and why, where the operator looks: the value stays readable.
        const QString reason = book.exclusion_reason(row);
        for (int column = ID_COLUMN; column <= VERDICT_COLUMN; ++column) {
            if (QTableWidgetItem* item = table->item(row, column)) {
                QFont font = item->font();
                font.setStrikeOut(column != VERDICT_COLUMN);
                item->setFont(font);
                item->setToolTip(reason);
            }
        }
    }
}

QTableWidgetItem* FirstPage::_row_verdict_item(int row) const
{
    if (!book.excluded(row))
        return _verdict_item(book.verdict(row));
    static const QBrush grey{QColor(QStringLiteral("grey"))};
    QTableWidgetItem* item = _centred_item(EXCLUDED_TEXT.in(chinese()));
    item->setData(DATA_VERDICT_ROLE, int(Verdict::None));
    item->setForeground(grey);
    return item;
}

void FirstPage::_redraw_table(int columns)
{
    // Adding or removing a column of a filled table moves every item after it, row by row: with
    // tens of thousands of rows that takes seconds. Emptied first, the table takes the new
    // column count at once and is drawn again from the book, as a load draws it.
    QTableWidget* table = ui->tableWidget_data;
    const int count = book.row_count();
    QuietFill quiet(*table);
    table->setRowCount(0);
    table->setColumnCount(columns);
    _hide_read_only_columns();
    table->setRowCount(count);
    {
        const QuietCells cells(*table);
        for (int row = 0; row < count; ++row)
            _fill_data_row(row);
    }
    announce_changed(*table, 0, count - 1, ID_COLUMN, VERDICT_COLUMN);
}

void FirstPage::_redraw_rows(const QList<int>& rows)
{
    QTableWidget* table = ui->tableWidget_data;
    if (rows.isEmpty())
        return;
    {
        const QuietCells cells(*table);
        for (const int row : rows) {
            if (row < table->rowCount() && row < book.row_count())
                _fill_data_row(row);
        }
    }
    announce_changed(*table, rows.first(), rows.last(), ID_COLUMN, VERDICT_COLUMN);
}

int FirstPage::_insert_data()
{
    QTableWidget* table = ui->tableWidget_data;
    const int row = book.row_count() - 1;
    table->insertRow(row);
    _fill_data_row(row);
    table->scrollToBottom();
    _show_statistics();
    _chart_appended(row);
    return row;
}

void FirstPage::_delete_data(const QPersistentModelIndex& cell)
{
    if (read_only())
        return;
    if (!_ask_yes_no(TIP_TITLE, {QStringLiteral("确定要删除这条数据吗？"), QStringLiteral("Are you sure to delete it?")}))
        return;
    // Rows above may have gone, or the table been emptied, while the question was open.
    if (!cell.isValid() || cell.row() >= book.row_count())
        return;
    const int row = cell.row();
    bool count_failed = false;
    try {
        book.delete_value(row, count_failed);
    } catch (const std::exception&) {
        message(QStringLiteral("删除数据失败！"), QStringLiteral("Delete data fail!"));
        return;
    }
    ui->tableWidget_data->removeRow(row);
    _calculate_statistics();
    _show_current_count();
    if (count_failed)
        message(QStringLiteral("更新数量失败！"), QStringLiteral("Update count fail!"));
}

void FirstPage::_limits_changed(Workflow workflow)
{
    if (workflow != ui_index)
        return;
    QTableWidget* table = ui->tableWidget_data;
    // The values are at hand as numbers, and only verdicts that change need new items.
    const QList<int> changed = book.judge_all(_lower(), _upper());
    {
        const QuietCells cells(*table);
        for (const int row : changed)
            table->setItem(row, VERDICT_COLUMN, _row_verdict_item(row));
    }
    if (!changed.isEmpty())
        announce_changed(*table, changed.first(), changed.last(), VERDICT_COLUMN, VERDICT_COLUMN);
    const StatisticsTexts texts = book.statistics_inputs().texts(figures_, figures_places_);
    for (const QString& key : {QStringLiteral("pass"), QStringLiteral("ng")}) {
        if (QLineEdit* field = _statistics_value(key, workflow))
            field->setText(texts.of(key));
    }
    // The values are the same; Cp, Cpk and the charts' limits and NG points are not.
    _show_capability();
    _chart_limits_moved();
}

void FirstPage::_calculate_statistics()
{
    _show_statistics();
    _charts_changed();
}

void FirstPage::_show_statistics()
{
    figures_ = book.statistics_inputs().figures();
    figures_places_ = book.statistics_decimals();
    const StatisticsTexts texts = book.statistics_inputs().texts(figures_, figures_places_);
    for (const StatisticsKey& key : statistics_keys()) {
        if (QLineEdit* field = _statistics_value(key.key, ui_index))
            field->setText(texts.of(key.key));
    }
    _show_capability();
    _show_plan();
}

void FirstPage::_show_current_count()
{
    const int row = book.current();
    if (row >= 0)
        _set_item(_named_table(_named_workflow()), row, NAMED_COUNT_COLUMN, book.named_sets()[row].count);
}

void FirstPage::_data_rows_to_language()
{
    QTableWidget* table = ui->tableWidget_data;
    delete_buttons_->set_text(DELETE_TEXT.in(chinese()));
    if (table->columnCount() <= VERDICT_COLUMN)
        return;
    {
        const QuietCells cells(*table);
        for (int row = 0; row < table->rowCount() && row < book.row_count(); ++row) {
            // An excluded row is struck through cell by cell: drawn whole, it stays so.
            if (book.excluded(row)) {
                _fill_data_row(row);
                continue;
            }
            _set_item(table, row, EXTRA_COLUMN, book.extra_text(row, chinese()));
            table->setItem(row, VERDICT_COLUMN, _row_verdict_item(row));
        }
    }
    announce_changed(*table, 0, table->rowCount() - 1, ID_COLUMN, VERDICT_COLUMN);
}

} // namespace orvalis
