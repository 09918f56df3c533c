#pragma once
// Drives the group and sample tables as an operator would: clicks a row's Delete, Modify or
// check box, and answers the name dialogs from inside their nested event loops.

#include "modal_answerer.h"

#include <QList>
#include <QString>
#include <deque>

class QTableWidget;

namespace orvalis::test {

// What row `row` shows: its painted Delete and Modify texts (empty past the last row), and
// whether its check box is checked.
QString row_delete_text(QTableWidget* table, int row);
QString row_modify_text(QTableWidget* table, int row);
bool row_selected(QTableWidget* table, int row);
// The style sheet the painted check boxes carry.
QString select_box_style(QTableWidget* table);
// Checks or clears the row's box as the program does, asking nothing.
void set_row_selected(QTableWidget* table, int row, bool checked);

// Scrolls the row into view and clicks the painted button or box with the mouse where an
// operator would; returns when the click's handler has returned (questions and dialogs it
// opened are answered meanwhile).
void click_named_delete(QTableWidget* table, int row);
void click_named_modify(QTableWidget* table, int row);
void click_named_select(QTableWidget* table, int row);

// What a name dialog showed when it first came up.
struct SeenNameDialog {
    QString kind; // GroupDialog or SampleDialog
    QString title;
    QString caption;
    QString name; // the edit's text before anything was typed
    QString placeholder;
    QString tip;
    bool tip_shown = false;
    QString save_text;
    QString cancel_text;
};

// Answers group and sample dialogs in turn from a queue: each answer types a name into the
// edit key by key (so the validator sees it) and presses Save, or presses Cancel. A dialog
// that stays open after Save (a refused name) takes the next answer; with the queue empty
// the dialog is cancelled. Installs itself as the answerer's dialog handler.
class NameDialogAnswerer {
public:
    explicit NameDialogAnswerer(ModalAnswerer& answerer);

    void save(const QString& name) { answers_.push_back({name, true}); }
    void cancel() { answers_.push_back({QString(), false}); }

    const QList<SeenNameDialog>& seen() const { return seen_; }
    // The edit's text when Save was pressed, one entry per press.
    const QStringList& saved() const { return saved_; }

private:
    struct Answer {
        QString name;
        bool save = true;
    };
    bool answer(QWidget* dialog);

    std::deque<Answer> answers_;
    QList<SeenNameDialog> seen_;
    QStringList saved_;
    QList<QPointer<QWidget>> known_;
    bool pressing_ = false;
};

} // namespace orvalis::test
