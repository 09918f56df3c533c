#pragma once
// Answers the program's file dialogs (Qt's own, not the system's: the test sets
// Qt::AA_DontUseNativeDialogs) from inside their nested event loops, in turn.

#include "modal_answerer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvalis::test {

struct SeenFileDialog {
    QString title;
    QString proposed; // the file name offered, without folder
    QStringList filters;
    bool save = false;
};

class FileDialogAnswers {
public:
    // Each answer in turn: a path accepts the dialog with it, an empty text cancels it.
    // Replaces the answerer's dialog handler.
    FileDialogAnswers(ModalAnswerer& answerer, const QStringList& answers);

    const QList<SeenFileDialog>& seen() const { return *seen_; }

private:
    std::shared_ptr<QList<SeenFileDialog>> seen_;
};

} // namespace orvalis::test
