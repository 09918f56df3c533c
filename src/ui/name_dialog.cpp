/*
 * Shared base of the name dialogs. A subclass constructs it with the language and the names in
 * use, loads its own form, then calls _complete to wire that form's widgets in. Save checks the
 * typed name against the names in use. It either accepts the dialog or shows the reason in a
 * message box and leaves the dialog open.
 */
#include "ui/name_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace orvalis {

NameDialog::NameDialog(bool chinese_now, const QStringList& names_in_use, QWidget* parent)
    : QDialog(parent), chinese(chinese_now), names(names_in_use)
{
}

QString NameDialog::value() const
{
    return form_.name ? form_.name->text() : QString();
}

void NameDialog::_complete(const Form& form, const NamedSetTexts& texts, const QString& current_name)
{
    form_ = form;
    texts_ = &texts;
    form.name->setValidator(new QRegularExpressionValidator(QRegularExpression(NAME_PATTERN), form.name));
    // A name set by the program is not validated: one read from an instrument shows as it is.
    form.name->setText(current_name);
    form.caption->setText(texts.name_caption.in(chinese));
    form.name->setPlaceholderText(NAME_PLACEHOLDER.in(chinese));
    form.save->setText(SAVE_TEXT.in(chinese));
    form.cancel->setText(CANCEL_TEXT.in(chinese));
    connect(form.save, &QPushButton::clicked, this, &NameDialog::_save);
    connect(form.cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void NameDialog::_save()
{
    const TextPair* problem = nullptr;
    // check_name gets the text as typed. Empty and Taken pick their message from the set's texts.
    // None accepts and returns before any box is built.
    switch (check_name(value(), names)) {
    case NameProblem::Empty:
        problem = &texts_->name_missing;
        break;
    case NameProblem::Taken:
        problem = &texts_->name_taken;
        break;
    case NameProblem::None:
        accept();
        return;
    }
    QMessageBox box(QMessageBox::Information, TIP_TITLE.in(chinese), problem->in(chinese), QMessageBox::Ok, this);
    box.exec();
}

} // namespace orvalis
