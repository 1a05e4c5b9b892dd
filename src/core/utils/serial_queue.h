#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>

namespace orvane {

// Runs asynchronous jobs strictly one after another, in the order they were queued.
// A job's failure is passed to its own caller and does not stop the queue. Closing or
// destroying the queue ends every job still waiting with Closed, without running it.
class SerialQueue {
public:
    struct Closed : std::exception {
        const char* what() const noexcept override { return "queue closed"; }
    };

    SerialQueue() = default;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    ~SerialQueue();

    // auto turn = queue.run(job); co_await turn;  The queue keeps its own copy of `job` until
    // the job's task ends, so a coroutine lambda may read its captures after any suspension.
    template <typename Job>
    auto run(Job job) -> decltype(job()) {
        auto state = state_;
        // Awaiters are named locals holding plain pointers: GCC 12 destroys temporaries in
        // co_await expressions twice.
        Acquire acquire{state.get()};
        co_await acquire;
        Release release{state};
        co_return co_await job();
    }

    // Awaited by the running job: resumes it once the event loop has handled what is queued
    // now, the queue held meanwhile (jobs queued since wait behind it). It resumes even when
    // the queue went meanwhile; the job then finds its owner gone.
    struct Turn;
    Turn nextTurn() const;

    // Ends every waiting job (and every later one) with Closed; the running job finishes.
    void close();

    // Jobs waiting behind the running one.
    int waiting() const { return static_cast<int>(state_->waiters.size()); }
    bool busy() const { return state_->busy; }

private:
    struct State {
        bool busy = false;
        bool closed = false;
        std::deque<std::coroutine_handle<>> waiters;
        QObject context;
    };
    struct Acquire {
        State* state;
        bool await_ready() const noexcept {
            if (!state->busy) {
                state->busy = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const {
            if (state->closed) throw Closed();
        }
    };
    struct Release {
        std::shared_ptr<State> state;
        ~Release() { SerialQueue::release(state); }
    };
    static void release(const std::shared_ptr<State>& state);
    static void resumeLater(const std::shared_ptr<State>& state, std::coroutine_handle<> handle);

    std::shared_ptr<State> state_ = std::make_shared<State>();

public:
    // Hold it in a named local: `SerialQueue::Turn turn = queue.nextTurn(); co_await turn;`
    struct Turn {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { resumeLater(state, handle); }
        void await_resume() const noexcept {}
    };
};

inline SerialQueue::Turn SerialQueue::nextTurn() const { return Turn{state_}; }

}  // namespace orvane
