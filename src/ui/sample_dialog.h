#pragma once
#include "ui/name_dialog.h"

#include <memory>

namespace Ui {
class SampleDialog;
}

namespace orvalis {

// Asks for the name of a new sample or a sample's new name, with a one-line tip above the name
// when there is one (the instrument's scale has changed).
class SampleDialog : public NameDialog {
    Q_OBJECT
public:
    SampleDialog(const QString& title, const QString& tip, bool chinese, const QStringList& names,
                 const QString& current_name = QString(), QWidget* parent = nullptr);
    ~SampleDialog() override;

private:
    std::unique_ptr<Ui::SampleDialog> ui;
};

} // namespace orvalis
