/*
 * Builds the sample-name dialog from its form and titles it. The tip label is shown only for a
 * non-empty tip. `_complete` gets the label, field and both buttons, the Hardness texts and the
 * current name.
 */
#include "ui/sample_dialog.h"

#include "ui_SampleDialog.h"

namespace orvalis {

SampleDialog::SampleDialog(const QString& title, const QString& tip, bool chinese, const QStringList& names,
                           const QString& current_name, QWidget* parent)
    : NameDialog(chinese, names, parent), ui(std::make_unique<Ui::SampleDialog>())
{
    ui->setupUi(this);
    setWindowTitle(title);
    ui->label_tip->setVisible(!tip.isEmpty());
    ui->label_tip->setText(tip);
    _complete({ui->label_sampleName, ui->lineEdit_sampleName, ui->pushButton_save, ui->pushButton_cancel},
              named_set_texts(Workflow::Hardness), current_name);
}

SampleDialog::~SampleDialog() = default;

} // namespace orvalis
