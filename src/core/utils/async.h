#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace orvane {

// Receives errors of tasks that nobody awaits: the text form and a stack description.
using UncaughtErrorHandler = std::function<void(const QString& text, const QString& where)>;

// Installs the process-wide handler (the entry's guard). Returns the previous one.
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);

// Hands an escaped error to the installed handler; without one it goes to qWarning.
void reportUncaughtError(std::exception_ptr error, const QString& where);

namespace detail {
template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, QString where) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(std::current_exception(), where);
    }
}
}  // namespace detail

// Starts a task without awaiting it; an exception it throws reaches the uncaught-error
// handler instead of vanishing with the task.
template <typename T>
void fireAndForget(QCoro::Task<T>&& task, const QString& where = QStringLiteral("task")) {
    detail::runDetached<T>(std::move(task), where);
}

// Runs `body` and reports anything it throws; for Qt slots and event handlers, which no
// exception may leave.
void guarded(const QString& where, const std::function<void()>& body);

}  // namespace orvane
