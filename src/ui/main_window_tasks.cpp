// The running task's progress dialog.
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/page_progress.h"

#include <QProgressDialog>

namespace orvalis {

// The first report of a task builds the dialog in the page's language. Every report then sets the
// maximum again, so a task whose maximum changes is still drawn right.
void MainWindow::_show_progress(int value, int maximum)
{
    if (!progress) {
        progress = new_progress_dialog(this,
                                       page->choose(QStringLiteral("正在读取记录，请等待……"),
                                                    QStringLiteral("Reading record, please wait...")),
                                       page->choose(QStringLiteral("取消"), QStringLiteral("Cancel")), maximum);
    }
    progress->setMaximum(maximum);
    progress->setValue(value);
}

void MainWindow::_finish_task()
{
    if (progress) {
        progress->hide();
        progress->deleteLater();
        // Null again, so the next task's first report builds a new dialog.
        progress = nullptr;
    }
}

} // namespace orvalis
