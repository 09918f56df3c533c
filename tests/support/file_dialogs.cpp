#include "file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace orvalis::test {

FileDialogAnswers::FileDialogAnswers(ModalAnswerer& answerer, const QStringList& answers)
    : seen_(std::make_shared<QList<SeenFileDialog>>())
{
    auto pending = std::make_shared<QStringList>(answers);
    auto handled = std::make_shared<QList<QPointer<QWidget>>>();
    answerer.set_dialog_handler([seen = seen_, pending, handled](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (!dialog || handled->contains(widget))
            return dialog != nullptr;
        handled->append(widget);
        // The name as the operator sees it offered; selectedFiles() would add the default suffix.
        const auto* name_edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QStringList selected = dialog->selectedFiles();
        const QString proposed = name_edit ? name_edit->text()
                                 : selected.isEmpty() ? QString()
                                                      : QFileInfo(selected.first()).fileName();
        seen->append({dialog->windowTitle(), proposed, dialog->nameFilters(),
                      dialog->acceptMode() == QFileDialog::AcceptSave});
        const QString answer = pending->isEmpty() ? QString() : pending->takeFirst();
        // Answered from the event loop, not from inside the answerer's look: accepting may ask
        // about replacing a file, and that question must be answered too.
        QTimer::singleShot(0, dialog, [dialog, answer] {
            if (answer.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed into the name field, as a user would: selectFile leaves a focused field as it is.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(answer);
            else
                dialog->selectFile(answer);
            static_cast<QDialog*>(dialog)->accept(); // the dialog's own checks run, as on OK
        });
        return true;
    });
}

} // namespace orvalis::test
