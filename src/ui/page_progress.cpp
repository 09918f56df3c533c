#include "ui/page_progress.h"

#include <QCloseEvent>
#include <QProgressDialog>

namespace orvalis {

namespace {

// Qt's dialog hides and resets itself on Cancel, Escape and the close button; here none of
// them may end what runs.
class SteadyProgressDialog : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

QProgressDialog* new_progress_dialog(QWidget* parent, const QString& label, const QString& cancel_text, int maximum)
{
    auto* dialog = new SteadyProgressDialog(label, cancel_text, 0, maximum, parent);
    // Qt ties canceled() to cancel() by name, so only a disconnection by name undoes it.
    QObject::disconnect(dialog, SIGNAL(canceled()), dialog, SLOT(cancel()));
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowTitle(QStringLiteral(" "));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    dialog->show();
    return dialog;
}

PageProgress::PageProgress(QWidget* parent, const QString& label, const QString& cancel_text, int maximum)
    : dialog_(new_progress_dialog(parent, label, cancel_text, maximum))
    , maximum_(maximum)
{
    since_update_.start();
}

PageProgress::~PageProgress()
{
    close();
}

QProgressDialog* PageProgress::dialog() const
{
    return dialog_;
}

void PageProgress::set_value(int value)
{
    if (!dialog_)
        return;
    if (value < maximum_ && since_update_.elapsed() < UPDATE_INTERVAL_MS)
        return;
    since_update_.restart();
    dialog_->setValue(value);
}

void PageProgress::close()
{
    if (!dialog_)
        return;
    QProgressDialog* dialog = dialog_;
    dialog_ = nullptr;
    dialog->hide();
    // Deleted later: this may run inside an event that the dialog itself delivered.
    dialog->deleteLater();
}

} // namespace orvalis
