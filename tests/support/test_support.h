#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <QEventLoop>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace testing_support {

// Text written as UTF-8 bytes (table rows keep their Chinese as plain char literals).
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Runs a coroutine to completion on a nested event loop and returns its value or rethrows
// its exception. (QCoro::waitFor never returns when the task throws.)
template <typename T>
T await(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [](QCoro::Task<T> inner, QEventLoop& loop, bool& done, std::exception_ptr& error,
                     auto& result) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(inner));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner(std::move(task), loop, done, error, result);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A task left running while the test goes on; `done` once it finished (wait for it with
// waitUntil, so a task that never ends fails the test instead of hanging it).
template <typename T>
struct Pending {
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};
template <typename T>
std::shared_ptr<Pending<T>> startTask(QCoro::Task<T>&& task) {
    auto state = std::make_shared<Pending<T>>();
    auto run = [](QCoro::Task<T> inner, std::shared_ptr<Pending<T>> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                s->value.emplace(true);
            } else {
                s->value.emplace(co_await std::move(inner));
            }
        } catch (...) {
            s->failure = std::current_exception();
        }
        s->done = true;
    };
    run(std::move(task), state);
    return state;
}

// How many times longer than on an idle machine a wait for an event may take before it counts
// as lost: 3 in the sanitizer build, which runs several times slower, else 1; the environment
// variable ORVANE_TEST_WAIT_SCALE (a whole number) overrides it for a loaded machine.
int waitScale();
// `ms` times waitScale(): the margin of a wait that cannot wait for its event.
int scaledMs(int ms);

// Processes events until `condition` holds or `timeoutMs` (scaled by waitScale()) passes;
// returns the condition. The limit only bounds a lost event: a condition that holds returns
// at once.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Processes pending events for a short while (queued connections, zero timers).
void drainEvents(int rounds = 5);

// Types `text` into `target` as an input method does: one commit (QTest's key clicks know
// only Latin-1 keys).
void commitText(QWidget* target, const QString& text);

// Source tree root (for fixtures).
QString sourceDir();

// Names of this process's threads other than the calling one (Linux; empty elsewhere).
QStringList otherThreadNames();

}  // namespace testing_support
