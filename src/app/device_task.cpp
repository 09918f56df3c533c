/*
 * Runs one instrument operation on a pool worker and turns its progress, parts, value or failure
 * into signals of a separate TaskSignals object. Every failure except InstrumentNotFound is also
 * written to stderr before it is signalled.
 */
#include "app/device_task.h"

#include "comm/communication_error.h"

#include <QString>
#include <cstdio>

namespace orvalis {

QString failure_log_entry(const std::exception_ptr& failure)
{
    return QStringLiteral("device task failed: %1\n%2")
        .arg(QString::fromStdString(failure_message(failure)), QString::fromStdString(failure_report(failure)));
}

DeviceTask::DeviceTask(TaskOperation operation) : operation(std::move(operation)), signals_(new TaskSignals)
{
    // The pool must not delete the task after run(); its owner decides when it goes.
    setAutoDelete(false);
}

DeviceTask::~DeviceTask()
{
    // Deferred deletion runs on the signals object's own thread.
    signals_->deleteLater();
}

void DeviceTask::run()
{
    // Nothing escapes the task: every failure goes to the error signal.
    try {
        std::any value = operation([this](int value, int maximum) { emit signals_->progress(value, maximum); },
                                   [this](const QByteArray& part) { emit signals_->part(part); });
        emit signals_->result(value);
    } catch (const InstrumentNotFound&) {
        // Finding no instrument is passed on without a log entry.
        emit signals_->error(std::current_exception());
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const QByteArray entry = failure_log_entry(failure).toUtf8();
        std::fprintf(stderr, "%s\n", entry.constData());
        // Flushed so the entry is out even if the process ends soon after.
        std::fflush(stderr);
        emit signals_->error(failure);
    }
}

} // namespace orvalis
