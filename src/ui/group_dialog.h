#pragma once
#include "ui/name_dialog.h"

#include <memory>

namespace Ui {
class GroupDialog;
}

namespace orvalis {

// Asks for the name of a new group or a group's new name; accepted only with a name that is
// not empty and not in `names`.
class GroupDialog : public NameDialog {
    Q_OBJECT
public:
    GroupDialog(const QString& title, bool chinese, const QStringList& names, const QString& current_name = QString(),
                QWidget* parent = nullptr);
    ~GroupDialog() override;

private:
    std::unique_ptr<Ui::GroupDialog> ui;
};

} // namespace orvalis
