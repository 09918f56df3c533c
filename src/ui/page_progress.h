#pragma once
// The progress dialog of the page's long fills and of the export.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace orvalis {

// A window-modal progress dialog titled " ", shown at once, that Cancel, Escape and the
// close button leave as it is (Qt's own hides and resets itself): what it shows runs to
// its end either way. The caller closes it.
QProgressDialog* new_progress_dialog(QWidget* parent, const QString& label, const QString& cancel_text, int maximum);

// A window-modal progress dialog titled " ", shown at once. Its cancel button stops
// nothing and changes nothing: what it would interrupt (a fill, a store) is not safe to
// leave half done. Each value change of a window-modal dialog runs pending events, so the
// value is passed on at most every UPDATE_INTERVAL_MS and at the maximum: tens of
// thousands of rows must not cost tens of thousands of event-loop turns. Events still run
// during a fill, so live values and task results keep arriving meanwhile.
class PageProgress {
public:
    static constexpr int UPDATE_INTERVAL_MS = 50;

    PageProgress(QWidget* parent, const QString& label, const QString& cancel_text, int maximum);
    ~PageProgress();
    PageProgress(const PageProgress&) = delete;
    PageProgress& operator=(const PageProgress&) = delete;

    void set_value(int value);
    void close();
    // The dialog while it is open (for tests and screenshots); null once closed.
    QProgressDialog* dialog() const;

private:
    QPointer<QProgressDialog> dialog_;
    QElapsedTimer since_update_;
    int maximum_ = 0;
};

} // namespace orvalis
