/*
 * Finds the painted Delete, Modify and check-box areas through the delegates installed on the
 * named-set table's operation and select columns, and clicks inside the rectangles those delegates
 * compute, so each click lands where the painting put it. NameDialogAnswerer plugs into a
 * ModalAnswerer as its dialog handler. At each look at an open name dialog, it records the dialog
 * once, takes the next queued answer and schedules the typing and the button press to run after
 * the look returns. A flag keeps later looks from acting on the same dialog until that press has
 * run.
 */
#include "named_set_ui.h"

#include "ui/delete_button_delegate.h"
#include "ui/first_page.h"
#include "ui/select_box_delegate.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace orvalis::test {

namespace {

constexpr int OPERATION_COLUMN = FirstPage::NAMED_OPERATION_COLUMN;
constexpr int SELECT_COLUMN = FirstPage::NAMED_SELECT_COLUMN;

const RowButtonsDelegate* operations(QTableWidget* table)
{
    return qobject_cast<const RowButtonsDelegate*>(table->itemDelegateForColumn(OPERATION_COLUMN));
}

const SelectBoxDelegate* boxes(QTableWidget* table)
{
    return qobject_cast<const SelectBoxDelegate*>(table->itemDelegateForColumn(SELECT_COLUMN));
}

// The texts come from the delegate and are the same for every row; the row index only decides
// whether any text is given, so a row past the end yields an empty string.
QString button_text(QTableWidget* table, int row, int button)
{
    const RowButtonsDelegate* delegate = operations(table);
    return delegate && row >= 0 && row < table->rowCount() ? delegate->button_text(button) : QString();
}

void click_at(QTableWidget* table, int row, int column, const std::function<QRect(const QStyleOptionViewItem&)>& target)
{
    // QVERIFY2 fails the test and returns from this function, so no click is sent for a missing
    // row.
    QVERIFY2(row >= 0 && row < table->rowCount(), qPrintable(QStringLiteral("no row %1").arg(row)));
    const QModelIndex cell = table->model()->index(row, column);
    table->scrollTo(cell);
    // Only the rectangle is filled in, after scrollTo has brought the cell on screen; the target
    // computes the button or indicator rectangle from it.
    QStyleOptionViewItem option;
    option.rect = table->visualRect(cell);
    const QRect rect = target(option);
    QVERIFY2(rect.isValid(), qPrintable(QStringLiteral("nothing to click in row %1, column %2").arg(row).arg(column)));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

void click_button(QTableWidget* table, int row, int button)
{
    const RowButtonsDelegate* delegate = operations(table);
    QVERIFY2(delegate, "no painted Delete and Modify buttons");
    click_at(table, row, OPERATION_COLUMN,
             [&](const QStyleOptionViewItem& option) { return delegate->button_rect(option.rect, button); });
}

// Key by key, as typed: keyClicks takes Latin-1 only, a Chinese character comes as the
// text of a key press of its own.
void type_text(QLineEdit* edit, const QString& text)
{
    for (const QChar c : text) {
        // Example: "A中" sends 'A' through keyClick and '中' as a key event that carries the
        // character as its text.
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QString text_of_child(QWidget* parent, const QString& label_name)
{
    const auto* label = parent->findChild<QLabel*>(label_name);
    return label ? label->text() : QString();
}

} // namespace

QString row_delete_text(QTableWidget* table, int row)
{
    return button_text(table, row, 0);
}

QString row_modify_text(QTableWidget* table, int row)
{
    return button_text(table, row, 1);
}

bool row_selected(QTableWidget* table, int row)
{
    const QTableWidgetItem* item = table->item(row, SELECT_COLUMN);
    return item && item->checkState() == Qt::Checked;
}

QString select_box_style(QTableWidget* table)
{
    const SelectBoxDelegate* delegate = boxes(table);
    return delegate ? delegate->box_style() : QString();
}

void set_row_selected(QTableWidget* table, int row, bool checked)
{
    QTableWidgetItem* item = table->item(row, SELECT_COLUMN);
    QVERIFY2(item, qPrintable(QStringLiteral("row %1 has no check box").arg(row)));
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void click_named_delete(QTableWidget* table, int row)
{
    click_button(table, row, 0);
}

void click_named_modify(QTableWidget* table, int row)
{
    click_button(table, row, 1);
}

void click_named_select(QTableWidget* table, int row)
{
    const SelectBoxDelegate* delegate = boxes(table);
    QVERIFY2(delegate, "no painted check boxes");
    const QModelIndex cell = table->model()->index(row, SELECT_COLUMN);
    click_at(table, row, SELECT_COLUMN,
             [&](const QStyleOptionViewItem& option) { return delegate->indicator_rect(option, cell); });
}

NameDialogAnswerer::NameDialogAnswerer(ModalAnswerer& answerer)
{
    // The handler captures this, so the NameDialogAnswerer must outlive every look that can reach
    // a dialog.
    answerer.set_dialog_handler([this](QWidget* modal) { return answer(modal); });
}

bool NameDialogAnswerer::answer(QWidget* modal)
{
    auto* dialog = qobject_cast<QDialog*>(modal);
    auto* edit = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
    auto* save = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("pushButton_save")) : nullptr;
    auto* cancel = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("pushButton_cancel")) : nullptr;
    // A widget without the line edit and both named buttons is not a name dialog; it is left alone
    // and false is returned.
    if (!edit || !save || !cancel)
        return false;
    if (pressing_)
        return true; // the last press is still being handled (a refusal box may be open)

    const bool known = std::any_of(known_.begin(), known_.end(), [&](const QPointer<QWidget>& w) { return w == modal; });
    if (!known) {
        known_ << modal;
        // The edit's object name tells a sample dialog from a group dialog, and that choice picks
        // which caption label is read.
        const bool sample = edit->objectName() == QStringLiteral("lineEdit_sampleName");
        auto* tip = dialog->findChild<QLabel*>(QStringLiteral("label_tip"));
        // The kind keeps only the class name after its last "::", so a namespaced class
        // "a::SampleDialog" is recorded as "SampleDialog".
        seen_ << SeenNameDialog{QString::fromLatin1(dialog->metaObject()->className()).section(QStringLiteral("::"), -1),
                                dialog->windowTitle(),
                                text_of_child(dialog, sample ? QStringLiteral("label_sampleName")
                                                             : QStringLiteral("label_groupName")),
                                edit->text(),
                                edit->placeholderText(),
                                tip ? tip->text() : QString(),
                                tip && tip->isVisibleTo(dialog),
                                save->text(),
                                cancel->text()};
    }

    // Each look that acts takes exactly one queued answer. Example: queue save("a") and save("b");
    // if "a" is refused, the dialog stays open and the next free look types "b".
    Answer next{QString(), false};
    if (!answers_.empty()) {
        next = answers_.front();
        answers_.pop_front();
    }
    // The press runs after this timer slot has returned: a refusal box it opens has a nested
    // loop of its own, in which the answerer's timer must be free to fire.
    pressing_ = true;
    QTimer::singleShot(0, dialog, [this, dialog, edit, save, cancel, next] {
        if (next.save) {
            // Clearing first makes the typed name replace any prefilled text. saved_ records what
            // the edit holds after typing, which can differ from the answer if the validator
            // rejected keys.
            edit->clear();
            type_text(edit, next.name);
            saved_ << edit->text();
            QTest::mouseClick(save, Qt::LeftButton);
        } else {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        // This is cleared only after the click's handler has returned, including any nested loop
        // that handler ran.
        pressing_ = false;
    });
    return true;
}

} // namespace orvalis::test
