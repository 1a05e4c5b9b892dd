#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace orvane {

// Receives errors of tasks that nobody awaits: the text form and a stack description.
using UncaughtErrorHandler = std::function<void(const QString& text, const QString& where)>;

// Installs the process-wide handler (the entry's guard). Returns the previous one.
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);

// Hands an escaped error to the installed handler; without one it goes to qWarning.
void reportUncaughtError(std::exception_ptr error, const QString& where);

// Calls `fn` on `args` and keeps `fn`, with everything its closure holds, until the task it
// returned ends. A coroutine lambda reads its captures from its closure, not from its frame:
// called through an object that goes first (a temporary, a std::function member replaced or
// destroyed meanwhile) it reads freed memory once it resumes. The arguments are kept too.
template <typename Fn, typename... Args>
auto callHeld(Fn fn, Args... args) -> std::invoke_result_t<Fn&, Args&...> {
    auto task = std::invoke(fn, args...);
    co_return co_await std::move(task);
}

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

// Starts `fn()` without awaiting it and keeps `fn` until its task ends: the form for a
// coroutine lambda with captures, which must not be called as a temporary.
template <typename Fn>
    requires std::is_invocable_v<Fn&>
void fireAndForget(Fn fn, const QString& where = QStringLiteral("task")) {
    fireAndForget(callHeld(std::move(fn)), where);
}

// Runs `body` and reports anything it throws; for Qt slots and event handlers, which no
// exception may leave.
void guarded(const QString& where, const std::function<void()>& body);

}  // namespace orvane
