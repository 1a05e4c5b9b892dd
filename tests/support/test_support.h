#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <functional>

namespace testing_support {

// Runs a coroutine to completion on the test's event loop and returns its value (or
// rethrows its exception).
template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// Processes events until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Processes pending events for a short while (queued connections, zero timers).
void drainEvents(int rounds = 5);

// Source tree root (for fixtures).
QString sourceDir();

}  // namespace testing_support
