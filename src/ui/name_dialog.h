#pragma once
// What the group and the sample dialog share: the name edit with its validator, the language
// texts and the save check. GUI thread only.

#include "core/named_set_rules.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvalis {

class NameDialog : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString value READ value)
public:
    // The name edit's text exactly as typed, not trimmed.
    QString value() const;

    const bool chinese;
    // The caller's own list, read when Save is clicked and never changed.
    const QStringList& names;

protected:
    // The widgets of the subclass's form that the shared part works on.
    struct Form {
        QLabel* caption;
        QLineEdit* name;
        QPushButton* save;
        QPushButton* cancel;
    };

    NameDialog(bool chinese, const QStringList& names, QWidget* parent);
    // Once the form is loaded and titled: the validator, the present name, the texts of the
    // language and the two buttons.
    void _complete(const Form& form, const NamedSetTexts& texts, const QString& current_name);

private:
    void _save();

    Form form_{};
    const NamedSetTexts* texts_ = nullptr;
};

} // namespace orvalis
