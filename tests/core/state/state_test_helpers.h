/*
 * Holds a coroutine at a known point until the test supplies its outcome. wait() queues its handle
 * on the gate, and open() or fail() stores the value or error before resuming the queue, so each
 * woken waiter finds the outcome in place.
 */
#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <optional>
#include <vector>

// A load that the test finishes by hand: wait() suspends until open() or fail().
template <typename T>
class Gate {
public:
    QCoro::Task<T> wait() {
        co_await Awaiter{this};
        if (error_) std::rethrow_exception(error_);
        co_return *value_;
    }
    void open(T value) {
        value_ = std::move(value);
        error_ = nullptr;
        resume();
    }
    void fail(std::exception_ptr error) {
        error_ = std::move(error);
        value_.reset();
        resume();
    }
    int waiting() const { return static_cast<int>(waiters_.size()); }

private:
    struct Awaiter {
        Gate* gate;
        // Not ready even after open(), so a later wait() suspends until the next outcome.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate->waiters_.push_back(handle); }
        void await_resume() const noexcept {}
    };
    void resume() {
        // Moved out first: a resumed coroutine may wait() again, which would grow the vector
        // during the loop.
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto handle : waiters) handle.resume();
    }
    std::optional<T> value_;
    std::exception_ptr error_;
    std::vector<std::coroutine_handle<>> waiters_;
};
