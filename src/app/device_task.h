#pragma once
// One background operation on the instrument: run on a pool worker, its progress, result
// or failure handed to the GUI thread as queued signals.

#include <QByteArray>
#include <QObject>
#include <QRunnable>
#include <any>
#include <exception>
#include <functional>
#include <memory>

namespace orvalis {

using ProgressReporter = std::function<void(int value, int maximum)>;
// Hands over a part of the result ahead of the whole (a record packet as soon as it is read),
// so the GUI thread can work on it while the operation goes on.
using PartReporter = std::function<void(const QByteArray& part)>;
using TaskOperation = std::function<std::any(const ProgressReporter& progress, const PartReporter& part)>;

class TaskSignals : public QObject {
    Q_OBJECT
signals:
    void result(const std::any& value);
    void error(const std::exception_ptr& failure);
    void progress(int value, int maximum);
    void part(const QByteArray& part);
};

class DeviceTask : public QRunnable {
public:
    explicit DeviceTask(TaskOperation operation);
    ~DeviceTask() override;

    void run() override;

    TaskOperation operation;
    // `signals` is a Qt keyword. Lives on the GUI thread; deleted there, whichever thread
    // lets the task go last.
    TaskSignals* task_signals() const { return signals_; }

private:
    TaskSignals* signals_;
};

// The entry written for a failed task: its message, then its type and the failures it carries.
QString failure_log_entry(const std::exception_ptr& failure);

} // namespace orvalis
