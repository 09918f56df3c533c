// The window's task runner: one device operation at a time on a pool worker.
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/page_progress.h"

#include <QProgressDialog>
#include <QThreadPool>

namespace orvalis {

void MainWindow::_start_task(TaskOperation operation, std::function<void(const std::any&)> result,
                             ErrorCallback error, bool progress_wanted, PartCallback on_part)
{
    if (busy)
        return; // dropped: no task, no callback
    busy = true;
    task = std::make_shared<DeviceTask>(std::move(operation));
    TaskSignals* signals_ = task->task_signals();
    if (progress_wanted)
        connect(signals_, &TaskSignals::progress, this, &MainWindow::_show_progress);
    // Queued like the result, so every part comes before it.
    if (on_part)
        connect(signals_, &TaskSignals::part, this, [on_part](const QByteArray& part) { on_part(part); });
    connect(signals_, &TaskSignals::result, this, [this, result](const std::any& value) {
        _finish_task();
        if (result)
            result(value);
    });
    connect(signals_, &TaskSignals::error, this, [this, error](const std::exception_ptr& failure) {
        _finish_task();
        if (error)
            error(failure);
    });
    // The worker holds its own reference, so the task outlives _finish_task until run() returns.
    std::shared_ptr<DeviceTask> running = task;
    pool->start([running] { running->run(); });
}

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
        progress = nullptr;
    }
    busy = false;
    task.reset();
}

} // namespace orvalis
