/*
 * Runs a device operation as a runnable and turns its outcome into signals, with readable texts
 * for failures. run calls the operation with a progress callback and emits result with its value
 * or, on any exception, error with the captured exception. Failures other than a missing
 * instrument are also written to stderr with every level of nested exceptions. failure_text gives
 * only the outermost message; failure_log_entry adds the whole chain, indented two spaces per
 * level.
 */
#include "ui/device_task.h"

#include <QString>
#include <cstdio>
#include <typeinfo>

namespace orvalis {

namespace {

QString type_name(const std::exception& e)
{
    // typeid names the exception's dynamic type; the spelling of that name depends on the
    // compiler.
    return QString::fromLatin1(typeid(e).name());
}

// Each level of a failure that wraps a lower one, outermost first.
void describe(const std::exception& e, QStringList& lines, int depth)
{
    lines << QStringLiteral("%1%2: %3").arg(QString(depth * 2, QLatin1Char(' ')), type_name(e),
                                            QString::fromUtf8(e.what()));
    try {
        // Rethrows only when e also carries a nested exception; otherwise nothing is thrown and
        // the recursion ends here.
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        describe(inner, lines, depth + 1);
    } catch (...) {
        lines << QStringLiteral("%1(unknown failure)").arg(QString((depth + 1) * 2, QLatin1Char(' ')));
    }
}

} // namespace

QString failure_text(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
    // A null failure gives an empty text.
    return QString();
}

QString failure_log_entry(const std::exception_ptr& failure)
{
    QStringList chain;
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        describe(e, chain, 0);
    } catch (...) {
        chain << QStringLiteral("unknown failure");
    }
    return QStringLiteral("device task failed: %1\n%2").arg(failure_text(failure), chain.join(QLatin1Char('\n')));
}

DeviceTask::DeviceTask(TaskOperation operation) : operation(std::move(operation)), signals_(new TaskSignals)
{
    // The pool must not delete the task when run returns; its maker keeps and frees it.
    setAutoDelete(false);
}

DeviceTask::~DeviceTask()
{
    // The signals object is freed through its thread's event loop rather than at once.
    signals_->deleteLater();
}

void DeviceTask::run()
{
    // Nothing escapes the task: every failure goes to the error signal.
    try {
        std::any value = operation([this](int value, int maximum) { emit signals_->progress(value, maximum); });
        emit signals_->result(value);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A missing instrument is an expected outcome and is not logged, though it still reaches
        // the error signal.
        if (failure_text(failure) != QLatin1String("instrument not found")) {
            const QByteArray entry = failure_log_entry(failure).toUtf8();
            std::fprintf(stderr, "%s\n", entry.constData());
            std::fflush(stderr);
        }
        emit signals_->error(failure);
    }
}

} // namespace orvalis
