#include "named_set_ui.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace orvalis::test {

namespace {

constexpr int OPERATION_COLUMN = 3;
constexpr int SELECT_COLUMN = 4;

QPushButton* operator_button(QTableWidget* table, int row, const char* name)
{
    QWidget* cell = table->cellWidget(row, OPERATION_COLUMN);
    return cell ? cell->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

void click_in_row(QTableWidget* table, int row, int column, QWidget* target, QPoint at = QPoint())
{
    QVERIFY2(target, qPrintable(QStringLiteral("row %1 has no widget to click in column %2").arg(row).arg(column)));
    table->scrollTo(table->model()->index(row, column));
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
}

// Where an operator clicks a check box: on its indicator, which its padding moves off the centre.
QPoint indicator_centre(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
}

// Key by key, as typed: keyClicks takes Latin-1 only, a Chinese character comes as the
// text of a key press of its own.
void type_text(QLineEdit* edit, const QString& text)
{
    for (const QChar c : text) {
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

QPushButton* row_delete_button(QTableWidget* table, int row)
{
    return operator_button(table, row, "pushButton_delete");
}

QPushButton* row_modify_button(QTableWidget* table, int row)
{
    return operator_button(table, row, "pushButton_modify");
}

QCheckBox* row_select_box(QTableWidget* table, int row)
{
    return qobject_cast<QCheckBox*>(table->cellWidget(row, SELECT_COLUMN));
}

void click_delete(QTableWidget* table, int row)
{
    click_in_row(table, row, OPERATION_COLUMN, row_delete_button(table, row));
}

void click_modify(QTableWidget* table, int row)
{
    click_in_row(table, row, OPERATION_COLUMN, row_modify_button(table, row));
}

void click_select(QTableWidget* table, int row)
{
    QCheckBox* box = row_select_box(table, row);
    click_in_row(table, row, SELECT_COLUMN, box, box ? indicator_centre(box) : QPoint());
}

NameDialogAnswerer::NameDialogAnswerer(ModalAnswerer& answerer)
{
    answerer.set_dialog_handler([this](QWidget* modal) { return answer(modal); });
}

bool NameDialogAnswerer::answer(QWidget* modal)
{
    auto* dialog = qobject_cast<QDialog*>(modal);
    auto* edit = dialog ? dialog->findChild<QLineEdit*>() : nullptr;
    auto* save = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("pushButton_save")) : nullptr;
    auto* cancel = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("pushButton_cancel")) : nullptr;
    if (!edit || !save || !cancel)
        return false;
    if (pressing_)
        return true; // the last press is still being handled (a refusal box may be open)

    const bool known = std::any_of(known_.begin(), known_.end(), [&](const QPointer<QWidget>& w) { return w == modal; });
    if (!known) {
        known_ << modal;
        const bool sample = edit->objectName() == QStringLiteral("lineEdit_sampleName");
        auto* tip = dialog->findChild<QLabel*>(QStringLiteral("label_tip"));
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
            edit->clear();
            type_text(edit, next.name);
            saved_ << edit->text();
            QTest::mouseClick(save, Qt::LeftButton);
        } else {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        pressing_ = false;
    });
    return true;
}

} // namespace orvalis::test
