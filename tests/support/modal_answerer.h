#pragma once
// Answers the modal boxes, questions and dialogs that the program opens, from inside their
// nested event loops, and records what each showed so tests can assert on every message.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

namespace orvalis::test {

struct SeenModal {
    QString kind;  // class name: QMessageBox, QProgressDialog, a dialog's own class
    QString title;
    QString text;  // a message box's text, a progress dialog's label
    bool has_parent = false;
    bool modal = false;
    QString detail; // a message box's detailed text
    QString informative; // a message box's informative text (a failure's cause)
};

class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    // A handler gets every new modal widget other than a message box or progress dialog and
    // returns true once it has dealt with it (filled it in, accepted or rejected it).
    using DialogHandler = std::function<bool(QWidget*)>;

    explicit ModalAnswerer(QObject* parent = nullptr);

    // The button pressed on message boxes when nothing is queued: OK, or the escape button.
    void set_default_button(QMessageBox::StandardButton button) { default_button_ = button; }
    // Buttons for the next message boxes, in order.
    void queue(QMessageBox::StandardButton button) { queued_.push_back(button); }
    void set_dialog_handler(DialogHandler handler) { dialog_handler_ = std::move(handler); }
    // Runs once for every modal widget when it is first seen, before it is answered: a test
    // can change the world (unplug the instrument) while that widget's nested loop runs.
    using SeenHook = std::function<void(QWidget*)>;
    void set_seen_hook(SeenHook hook) { seen_hook_ = std::move(hook); }
    // While paused nothing is answered or recorded: a test that answers a box itself.
    void set_paused(bool paused) { paused ? timer_.stop() : timer_.start(); }
    // Asked at every look while a message box is open; the box is answered only once it
    // returns true, so a test can act while the box's nested event loop runs.
    using BoxHandler = std::function<bool(QMessageBox*)>;
    void set_box_handler(BoxHandler handler) { box_handler_ = std::move(handler); }

    const QList<SeenModal>& seen() const { return seen_; }
    QStringList texts() const;
    void clear() { seen_.clear(); }

    // Waits (running the event loop) until `count` modal widgets have been seen.
    bool wait_for(int count, int timeout_ms = 5000);

private:
    void look();
    void remember(QWidget* modal, SeenModal seen);

    QTimer timer_;
    QList<SeenModal> seen_;
    std::deque<QMessageBox::StandardButton> queued_;
    QMessageBox::StandardButton default_button_ = QMessageBox::NoButton;
    DialogHandler dialog_handler_;
    SeenHook seen_hook_;
    BoxHandler box_handler_;
    QList<QPointer<QWidget>> known_;
};

} // namespace orvalis::test
