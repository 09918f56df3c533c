// The group and sample tables: filling them, creating, renaming, deleting and choosing the
// current named set. Every handler finds its row again after each nested event loop (a
// question, a dialog, a progress dialog), since the page may have changed meanwhile.
#include "ui/first_page.h"

#include "core/named_set_rules.h"
#include "core/record_database.h"
#include "ui/delete_button_delegate.h"
#include "ui/group_dialog.h"
#include "ui/operator_widget.h"
#include "ui/page_progress.h"
#include "ui/sample_dialog.h"
#include "ui/select_box_delegate.h"
#include "ui_FirstPage.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressDialog> // page_progress.h needs it complete for dialog()

namespace orvalis {

namespace {

constexpr int ID_COLUMN = FirstPage::NAMED_ID_COLUMN;
constexpr int NAME_COLUMN = FirstPage::NAMED_NAME_COLUMN;
constexpr int COUNT_COLUMN = FirstPage::NAMED_COUNT_COLUMN;
constexpr int OPERATION_COLUMN = FirstPage::NAMED_OPERATION_COLUMN;
constexpr int SELECT_COLUMN = FirstPage::NAMED_SELECT_COLUMN;

constexpr int DELETE_BUTTON = 0;
constexpr int MODIFY_BUTTON = 1;

// The row a followed cell is in now; -1 once the row is gone.
int row_of(const QPersistentModelIndex& cell)
{
    return cell.isValid() ? cell.row() : -1;
}

} // namespace

QTableWidget* FirstPage::_named_table(Workflow workflow) const
{
    return workflow == Workflow::Coating ? ui->tableWidget_group : ui->tableWidget_sample;
}

QLabel* FirstPage::_current_name_label(Workflow workflow) const
{
    return workflow == Workflow::Coating ? ui->label_currentName1 : ui->label_currentName2;
}

QStringList FirstPage::_names_of(Workflow workflow) const
{
    return book.workflow() == workflow ? book.named_names() : QStringList();
}

bool FirstPage::_ask_yes_no(const TextPair& title, const TextPair& text, const QString& cause)
{
    QMessageBox box(QMessageBox::Question, title.in(chinese()), text.in(chinese()), QMessageBox::Yes | QMessageBox::No,
                    this);
    if (!cause.isEmpty())
        box.setInformativeText(cause_text(cause).in(chinese()));
    return box.exec() == QMessageBox::Yes;
}

QString FirstPage::_new_id(const QString& prefix, qint64 number) const
{
    return new_id(prefix, number, QDateTime::currentDateTime());
}

void FirstPage::_setup_named_table(QTableWidget* table, Workflow workflow)
{
    // One OperatorWidget, never shown, stands for every row's Delete and Modify: its layout
    // places the painted buttons and its buttons lend them their look and texts.
    auto* operations = new OperatorWidget(chinese(), table);
    const auto named = [&](const char* name) {
        return operations->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    auto* buttons = new RowButtonsDelegate(*table, operations, {named("pushButton_delete"), named("pushButton_modify")});
    table->setItemDelegateForColumn(OPERATION_COLUMN, buttons);
    connect(buttons, &RowButtonsDelegate::button_clicked, this, [this, workflow](const QModelIndex& cell, int button) {
        const QPersistentModelIndex followed(cell);
        if (button == DELETE_BUTTON)
            _delete_named(followed, workflow);
        else if (button == MODIFY_BUTTON)
            _modify_named(followed, workflow);
    });
    auto* boxes = new SelectBoxDelegate(*table);
    table->setItemDelegateForColumn(SELECT_COLUMN, boxes);
    // Clicks only: boxes the program sets never ask the operator anything.
    connect(boxes, &SelectBoxDelegate::clicked, this, [this, workflow](const QModelIndex& cell, bool checked) {
        _select_named(QPersistentModelIndex(cell), checked, workflow);
    });
}

void FirstPage::_fill_named_row(QTableWidget* table, int row, const NamedSetRow& named_set)
{
    // The key names the stored row: identifiers may repeat, the key never does.
    _set_item(table, row, ID_COLUMN, named_set.id)->setData(Qt::UserRole, QVariant::fromValue(named_set.key));
    _set_item(table, row, NAME_COLUMN, named_set.name);
    _set_item(table, row, COUNT_COLUMN, named_set.count);
    // Delete, Modify and the check box are painted by the columns' delegates; the box's state
    // is this item's.
    auto* select = new QTableWidgetItem();
    select->setFlags(Qt::ItemIsEnabled);
    select->setCheckState(Qt::Unchecked);
    table->setItem(row, SELECT_COLUMN, select);
}

void FirstPage::_check_only(Workflow workflow, int checked_row)
{
    const QTableWidget* table = _named_table(workflow);
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* item = table->item(row, SELECT_COLUMN);
        const Qt::CheckState state = row == checked_row ? Qt::Checked : Qt::Unchecked;
        // Only what changes: every change repaints and tells the model's listeners.
        if (item && item->checkState() != state)
            item->setCheckState(state);
    }
}

void FirstPage::_show_current_named(Workflow workflow)
{
    _current_name_label(workflow)->setText(book.current_name());
    _check_only(workflow, book.current());
    _show_plan();
}

void FirstPage::_batch_insert_named(const QList<NamedSetRow>& rows, Workflow workflow)
{
    if (rows.isEmpty())
        return; // nothing to show, and the current row stays as it is
    QTableWidget* table = _named_table(workflow);
    const int old_count = table->rowCount();
    const int count = int(rows.size());
    table->setRowCount(old_count + count);

    // A shown table lays out every row widget at each turn of the progress dialog's event
    // loop, which makes a fill quadratic in its rows; hidden, it lays them out once.
    const bool hidden = table->isHidden();
    table->hide();
    const quint64 generation = _page_generation;
    PageProgress progress(this, named_set_texts(workflow).updating.in(chinese()), choose("取消", "Cancel"), count);
    for (int k = 0; k < count; ++k) {
        const int row = old_count + k;
        _fill_named_row(table, row, rows[k]);
        // By index, not appended: a row created meanwhile (a new sample asked for by a live
        // value) sits after the rows of this batch.
        book.insert_named_at(row, rows[k]);
        progress.set_value(k + 1);
        if (_page_generation != generation) {
            // The page was cleared meanwhile: these rows belong to an instrument that is gone.
            table->setHidden(hidden);
            return;
        }
    }
    book.set_current(table->rowCount() - 1);
    _show_current_named(workflow);
    progress.close();
    table->setHidden(hidden);
    table->scrollToBottom();
}

void FirstPage::_insert_named(Workflow workflow)
{
    QTableWidget* table = _named_table(workflow);
    const int row = table->rowCount();
    table->insertRow(row);
    _fill_named_row(table, row, book.named_sets()[row]);
    book.set_current(row);
    _show_current_named(workflow);
    table->scrollToBottom();
}

void FirstPage::_clear_data_rows(Workflow workflow)
{
    _reset_statistics(workflow);
    ui->tableWidget_data->setRowCount(0);
    book.clear_rows();
}

void FirstPage::new_group()
{
    if (read_only())
        return;
    _new_named(Workflow::Coating, QString());
}

bool FirstPage::new_sample(const QString& tip)
{
    if (read_only())
        return false;
    return _new_named(Workflow::Hardness, tip);
}

bool FirstPage::_new_named(Workflow workflow, const QString& tip)
{
    const NamedSetTexts& texts = named_set_texts(workflow);
    QString name;
    {
        const QString title = texts.new_title.in(chinese());
        std::unique_ptr<NameDialog> dialog;
        if (workflow == Workflow::Coating)
            dialog = std::make_unique<GroupDialog>(title, chinese(), book.named_names(), QString(), this);
        else
            dialog = std::make_unique<SampleDialog>(title, tip, chinese(), book.named_names(), QString(), this);
        if (dialog->exec() != QDialog::Accepted)
            return false;
        name = dialog->value();
    }

    // The page may have lost its instrument while the dialog was open: then there is nowhere
    // to store the name, which is the same failure as a refused insert.
    try {
        if (!book.is_open() || _named_workflow() != workflow)
            throw DatabaseError(QStringLiteral("no database open"));
        book.create_named(_new_id(texts.id_prefix, _named_table(workflow)->rowCount() + 1), name);
    } catch (const std::exception&) {
        message(texts.insert_failed.chinese, texts.insert_failed.english);
        return false;
    }

    _insert_named(workflow);
    _clear_data_rows(workflow);
    return true;
}

void FirstPage::_delete_named(const QPersistentModelIndex& cell, Workflow workflow)
{
    if (read_only())
        return;
    const NamedSetTexts& texts = named_set_texts(workflow);
    if (!_ask_yes_no(TIP_TITLE, texts.delete_question))
        return;
    QTableWidget* table = _named_table(workflow);
    const int row = row_of(cell);
    if (row < 0)
        return;
    const QString name = book.named_sets()[row].name;
    const QString current_name = book.current_name();
    const bool was_current = book.current() == row;
    try {
        if (!book.is_open())
            throw DatabaseError(QStringLiteral("no database open"));
        book.delete_named(row);
    } catch (const std::exception&) {
        message(texts.delete_failed.chinese, texts.delete_failed.english);
        return;
    }

    table->removeRow(row);
    if (current_name != name)
        return;
    // The values of that name went with the deleted row.
    _clear_data_rows(workflow);
    if (!was_current)
        return; // another row of the same name is current and stays so, now without values
    _current_name_label(workflow)->clear();
    if (table->rowCount() > 0) {
        book.set_current(0);
        _show_current_named(workflow);
        _load_current_data();
    }
}

void FirstPage::_modify_named(const QPersistentModelIndex& cell, Workflow workflow)
{
    if (read_only())
        return;
    const NamedSetTexts& texts = named_set_texts(workflow);
    QTableWidget* table = _named_table(workflow);
    int row = row_of(cell);
    if (row < 0)
        return;

    QString new_name;
    {
        const QString title = MODIFY_TEXT.in(chinese());
        const QString present = book.named_sets()[row].name;
        std::unique_ptr<NameDialog> dialog;
        if (workflow == Workflow::Coating)
            dialog = std::make_unique<GroupDialog>(title, chinese(), book.named_names(), present, this);
        else
            dialog = std::make_unique<SampleDialog>(title, QString(), chinese(), book.named_names(), present, this);
        if (dialog->exec() != QDialog::Accepted)
            return;
        new_name = dialog->value();
    }

    // Rows above may have gone, or the whole table with the instrument, while the dialog was open.
    row = row_of(cell);
    if (row < 0 || !book.is_open())
        return;
    const QString old_name = book.named_sets()[row].name;
    const QString current_name = book.current_name();
    const bool was_current = book.current() == row;
    try {
        book.rename_named(row, new_name);
    } catch (const std::exception&) {
        message(texts.rename_failed.chinese, texts.rename_failed.english);
        return;
    }

    _set_item(table, row, NAME_COLUMN, new_name);
    if (current_name != old_name)
        return;
    if (!was_current) {
        // Another row of the old name is current: its values moved to the new name.
        _clear_data_rows(workflow);
        return;
    }
    _current_name_label(workflow)->setText(new_name);
    QTableWidget* data = ui->tableWidget_data;
    for (int data_row = 0; data_row < data->rowCount(); ++data_row)
        _set_item(data, data_row, FirstPage::DATA_NAME_COLUMN, new_name);
}

void FirstPage::_select_named(const QPersistentModelIndex& cell, bool checked, Workflow workflow)
{
    QTableWidget* table = _named_table(workflow);
    int row = row_of(cell);
    if (row < 0)
        return;

    if (!checked) {
        book.set_current(-1);
        _current_name_label(workflow)->clear();
        _clear_data_rows(workflow);
        return;
    }

    const NamedSetTexts& texts = named_set_texts(workflow);
    const QString name = book.named_sets()[row].name;
    const TextPair question{texts.select_caption.chinese + name, texts.select_caption.english + name};
    // A read-only page only shows the choice: no values will go there, so nothing to confirm.
    const bool yes = read_only() || _ask_yes_no(texts.select_title, question);
    row = row_of(cell);
    if (!yes) {
        if (row >= 0)
            table->item(row, SELECT_COLUMN)->setCheckState(Qt::Unchecked);
        return;
    }
    if (row < 0)
        return; // the row went while the question was open

    // The other boxes go before the load, whose progress dialog lets other events run.
    book.set_current(row);
    _show_current_named(workflow);
    _clear_data_rows(workflow);
    _load_current_data();
}

Workflow FirstPage::_named_workflow() const
{
    // A catalogue's workflow number other than 1 or 2 is served by the sample table.
    if (ui_index == Workflow::None)
        return Workflow::None;
    return ui_index == Workflow::Coating ? Workflow::Coating : Workflow::Hardness;
}

} // namespace orvalis
