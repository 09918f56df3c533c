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

QStringList& FirstPage::_named_names(Workflow workflow)
{
    return workflow == Workflow::Coating ? group_names : sample_names;
}

QLabel* FirstPage::_current_name_label(Workflow workflow) const
{
    return workflow == Workflow::Coating ? ui->label_currentName1 : ui->label_currentName2;
}

RowKey FirstPage::_named_key(const QTableWidget* table, int row)
{
    const QTableWidgetItem* item = table->item(row, ID_COLUMN);
    return item ? item->data(Qt::UserRole).value<RowKey>() : RowKey{};
}

bool FirstPage::_ask_yes_no(const TextPair& title, const TextPair& text, const QString& cause)
{
    QMessageBox box(QMessageBox::Question, title.in(chinese), text.in(chinese), QMessageBox::Yes | QMessageBox::No,
                    this);
    if (!cause.isEmpty())
        box.setInformativeText(cause_text(cause).in(chinese));
    return box.exec() == QMessageBox::Yes;
}

QString FirstPage::_new_id(const QString& prefix, qint64 number) const
{
    return new_id(prefix, number, QDateTime::currentDateTime());
}

bool FirstPage::_named_selected(const QTableWidget* table, int row)
{
    const QTableWidgetItem* item = table->item(row, SELECT_COLUMN);
    return item && item->checkState() == Qt::Checked;
}

void FirstPage::_setup_named_table(QTableWidget* table, Workflow workflow)
{
    // One OperatorWidget, never shown, stands for every row's Delete and Modify: its layout
    // places the painted buttons and its buttons lend them their look and texts.
    auto* operations = new OperatorWidget(chinese, table);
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

void FirstPage::_batch_insert_named(const QList<NamedSetRow>& rows, Workflow workflow)
{
    if (rows.isEmpty())
        return; // nothing to show, and the current row stays as it is
    QTableWidget* table = _named_table(workflow);
    QStringList& names = _named_names(workflow);
    QLabel* label = _current_name_label(workflow);
    const int old_count = table->rowCount();
    const int count = int(rows.size());
    table->setRowCount(old_count + count);

    // A shown table lays out every row widget at each turn of the progress dialog's event
    // loop, which makes a fill quadratic in its rows; hidden, it lays them out once.
    const bool hidden = table->isHidden();
    table->hide();
    const quint64 generation = _page_generation;
    PageProgress progress(this, named_set_texts(workflow).updating.in(chinese), choose("取消", "Cancel"), count);
    for (int k = 0; k < count; ++k) {
        const int row = old_count + k;
        _fill_named_row(table, row, rows[k]);
        // By index, not appended: a row created meanwhile (a new sample asked for by a live
        // value) sits after the rows of this batch, and its name after theirs.
        names.insert(row, rows[k].name);
        if (row == table->rowCount() - 1)
            label->setText(rows[k].name);
        progress.set_value(k + 1);
        if (_page_generation != generation) {
            // The page was cleared meanwhile: these rows belong to an instrument that is gone.
            table->setHidden(hidden);
            return;
        }
    }
    _check_only(workflow, table->rowCount() - 1);
    progress.close();
    table->setHidden(hidden);
    table->scrollToBottom();
}

void FirstPage::_insert_named(const NamedSetRow& named_set, Workflow workflow)
{
    QTableWidget* table = _named_table(workflow);
    const int row = table->rowCount();
    table->insertRow(row);
    _fill_named_row(table, row, named_set);
    _check_only(workflow, row);
    _named_names(workflow).append(named_set.name);
    table->scrollToBottom();
}

void FirstPage::new_group()
{
    _new_named(Workflow::Coating, QString());
}

bool FirstPage::new_sample(const QString& tip)
{
    return _new_named(Workflow::Hardness, tip);
}

bool FirstPage::_new_named(Workflow workflow, const QString& tip)
{
    const NamedSetTexts& texts = named_set_texts(workflow);
    QString name;
    {
        const QString title = texts.new_title.in(chinese);
        std::unique_ptr<NameDialog> dialog;
        if (workflow == Workflow::Coating)
            dialog = std::make_unique<GroupDialog>(title, chinese, _named_names(workflow), QString(), this);
        else
            dialog = std::make_unique<SampleDialog>(title, tip, chinese, _named_names(workflow), QString(), this);
        if (dialog->exec() != QDialog::Accepted)
            return false;
        name = dialog->value();
    }

    // The page may have lost its instrument while the dialog was open: then there is nowhere
    // to store the name, which is the same failure as a refused insert.
    QTableWidget* table = _named_table(workflow);
    NamedSetRow named_set{_new_id(texts.id_prefix, table->rowCount() + 1), name, QStringLiteral("0")};
    try {
        if (!database || _named_workflow() != workflow)
            throw DatabaseError(QStringLiteral("no database open"));
        named_set.key =
            workflow == Workflow::Coating ? database->insert_group(named_set) : database->insert_sample(named_set);
    } catch (const std::exception&) {
        message(texts.insert_failed.chinese, texts.insert_failed.english);
        return false;
    }

    _insert_named(named_set, workflow);
    _current_name_label(workflow)->setText(name);
    _reset_statistics(workflow);
    ui->tableWidget_data->setRowCount(0);
    return true;
}

void FirstPage::_delete_named(const QPersistentModelIndex& cell, Workflow workflow)
{
    const NamedSetTexts& texts = named_set_texts(workflow);
    if (!_ask_yes_no(TIP_TITLE, texts.delete_question))
        return;
    QTableWidget* table = _named_table(workflow);
    const int row = row_of(cell);
    if (row < 0)
        return;
    const QString name = _cell_at(table, row, NAME_COLUMN);
    const RowKey key = _named_key(table, row);
    const bool was_current = _named_selected(table, row);
    try {
        if (!database)
            throw DatabaseError(QStringLiteral("no database open"));
        if (workflow == Workflow::Coating)
            database->delete_group(key, name);
        else
            database->delete_sample(key, name);
    } catch (const std::exception&) {
        message(texts.delete_failed.chinese, texts.delete_failed.english);
        return;
    }

    table->removeRow(row);
    _named_names(workflow).removeAt(row);

    QLabel* label = _current_name_label(workflow);
    if (label->text() != name)
        return;
    // The values of that name went with the deleted row.
    _reset_statistics(workflow);
    ui->tableWidget_data->setRowCount(0);
    if (!was_current)
        return; // another row of the same name is current and stays so, now without values
    label->clear();
    if (table->rowCount() > 0) {
        label->setText(_cell_at(table, 0, NAME_COLUMN));
        _check_only(workflow, 0);
        _load_current_data();
    }
}

void FirstPage::_modify_named(const QPersistentModelIndex& cell, Workflow workflow)
{
    const NamedSetTexts& texts = named_set_texts(workflow);
    QTableWidget* table = _named_table(workflow);
    int row = row_of(cell);
    if (row < 0)
        return;

    QString new_name;
    {
        const QString title = MODIFY_TEXT.in(chinese);
        const QString present = _cell_at(table, row, NAME_COLUMN);
        std::unique_ptr<NameDialog> dialog;
        if (workflow == Workflow::Coating)
            dialog = std::make_unique<GroupDialog>(title, chinese, _named_names(workflow), present, this);
        else
            dialog = std::make_unique<SampleDialog>(title, QString(), chinese, _named_names(workflow), present, this);
        if (dialog->exec() != QDialog::Accepted)
            return;
        new_name = dialog->value();
    }

    // Rows above may have gone, or the whole table with the instrument, while the dialog was open.
    row = row_of(cell);
    if (row < 0)
        return;
    const QString old_name = _cell_at(table, row, NAME_COLUMN);
    const bool was_current = _named_selected(table, row);
    try {
        if (!database)
            throw DatabaseError(QStringLiteral("no database open"));
        if (workflow == Workflow::Coating)
            database->rename_group(_named_key(table, row), old_name, new_name);
        else
            database->rename_sample(_named_key(table, row), old_name, new_name);
    } catch (const std::exception&) {
        message(texts.rename_failed.chinese, texts.rename_failed.english);
        return;
    }

    _set_item(table, row, NAME_COLUMN, new_name);
    _named_names(workflow)[row] = new_name;

    QLabel* label = _current_name_label(workflow);
    if (label->text() != old_name)
        return;
    if (!was_current) {
        // Another row of the old name is current: its values moved to the new name.
        _reset_statistics(workflow);
        ui->tableWidget_data->setRowCount(0);
        return;
    }
    label->setText(new_name);
    QTableWidget* data = ui->tableWidget_data;
    for (int data_row = 0; data_row < data->rowCount(); ++data_row)
        _set_item(data, data_row, NAME_COLUMN, new_name);
}

void FirstPage::_select_named(const QPersistentModelIndex& cell, bool checked, Workflow workflow)
{
    QTableWidget* table = _named_table(workflow);
    QLabel* label = _current_name_label(workflow);
    int row = row_of(cell);
    if (row < 0)
        return;

    if (!checked) {
        label->clear();
        _reset_statistics(workflow);
        ui->tableWidget_data->setRowCount(0);
        return;
    }

    const NamedSetTexts& texts = named_set_texts(workflow);
    const QString name = _cell_at(table, row, NAME_COLUMN);
    const TextPair question{texts.select_caption.chinese + name, texts.select_caption.english + name};
    const bool yes = _ask_yes_no(texts.select_title, question);
    row = row_of(cell);
    if (!yes) {
        if (row >= 0)
            table->item(row, SELECT_COLUMN)->setCheckState(Qt::Unchecked);
        return;
    }
    if (row < 0)
        return; // the row went while the question was open

    label->setText(_cell_at(table, row, NAME_COLUMN));
    _reset_statistics(workflow);
    ui->tableWidget_data->setRowCount(0);
    // The other boxes go before the load, whose progress dialog lets other events run.
    _check_only(workflow, row);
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
