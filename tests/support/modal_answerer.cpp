/*
 * Polls every 5 ms for the active modal widget and records what each one shows when it is first
 * seen. Message boxes are then clicked, progress dialogs are only recorded, and other dialogs go
 * to the dialog handler. The poll runs from a timer, so it keeps firing inside each modal's nested
 * exec() loop, and a test that calls a blocking method still gets its boxes answered. The seen
 * hook runs inside remember, before any answer, and may close the widget, so look checks
 * visibility again afterwards.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QProgressDialog>
#include <QTest>

namespace orvalis::test {

ModalAnswerer::ModalAnswerer(QObject* parent) : QObject(parent)
{
    // A timer keeps firing inside the nested event loop of exec(), which is where we answer.
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::look);
    timer_.start();
}

QStringList ModalAnswerer::texts() const
{
    QStringList out;
    for (const SeenModal& s : seen_)
        out << s.text;
    return out;
}

// qWait runs the event loop, so the timer's looks keep happening while this waits; the result says
// whether the count was reached, even after the deadline.
bool ModalAnswerer::wait_for(int count, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (seen_.size() < count && !deadline.hasExpired())
        QTest::qWait(5);
    return seen_.size() >= count;
}

void ModalAnswerer::look()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    // known_ holds guarded pointers: a deleted widget's entry turns null and never matches a later
    // widget.
    const bool known = std::any_of(known_.begin(), known_.end(), [&](const QPointer<QWidget>& w) { return w == modal; });

    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (!known) {
            remember(box, SeenModal{QStringLiteral("QMessageBox"), box->windowTitle(), box->text(),
                                    box->parentWidget() != nullptr, box->isModal(), box->detailedText(),
                                    box->informativeText()});
            if (!box->isVisible())
                return; // the hook closed it
        }
        // A false from the box handler leaves the box open; the handler is asked again at the next
        // look, 5 ms later.
        if (box_handler_ && !box_handler_(box))
            return;
        QMessageBox::StandardButton choice = default_button_;
        if (!queued_.empty()) {
            choice = queued_.front();
            queued_.pop_front();
        }
        // Example: with nothing queued and the default left at NoButton, the escape button is
        // clicked; if the box has none, its default button is clicked, and failing that, its first
        // button.
        QAbstractButton* button = choice != QMessageBox::NoButton ? box->button(choice) : nullptr;
        if (!button)
            button = box->escapeButton() ? box->escapeButton() : static_cast<QAbstractButton*>(box->defaultButton());
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button)
            button->click();
        return;
    }
    if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
        // Progress dialogs are recorded, never answered: the program closes them itself.
        if (!known) {
            remember(progress, SeenModal{QStringLiteral("QProgressDialog"), progress->windowTitle(),
                                         progress->labelText(), progress->parentWidget() != nullptr,
                                         progress->isModal(), QString()});
        }
        return;
    }
    if (!known) {
        const QPointer<QWidget> guard(modal);
        remember(modal, SeenModal{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                                  QString(), modal->parentWidget() != nullptr, modal->isModal(),
                                  QString()});
        if (!guard || !guard->isVisible())
            return;
    }
    if (dialog_handler_)
        dialog_handler_(modal);
}

void ModalAnswerer::remember(QWidget* modal, SeenModal seen)
{
    known_ << modal;
    seen_ << std::move(seen);
    if (seen_hook_)
        seen_hook_(modal);
}

} // namespace orvalis::test
