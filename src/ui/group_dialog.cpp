/*
 * Sets up the group-name dialog from its designer form, then hands its widgets, the Coating
 * named-set texts and the current name to the base dialog.
 */
#include "ui/group_dialog.h"

#include "ui_GroupDialog.h"

namespace orvalis {

GroupDialog::GroupDialog(const QString& title, bool chinese, const QStringList& names, const QString& current_name,
                         QWidget* parent)
    : NameDialog(chinese, names, parent), ui(std::make_unique<Ui::GroupDialog>())
{
    // Must come before _complete, which takes the widgets setupUi creates.
    ui->setupUi(this);
    setWindowTitle(title);
    _complete({ui->label_groupName, ui->lineEdit_groupName, ui->pushButton_save, ui->pushButton_cancel},
              named_set_texts(Workflow::Coating), current_name);
}

GroupDialog::~GroupDialog() = default;

} // namespace orvalis
