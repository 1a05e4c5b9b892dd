#pragma once

// The thread on which every statement of the store runs. Jobs run one at a time in the order
// they were submitted; the submitting coroutine resumes on its own (UI) thread when its job
// is done.

#include "data/local/sqlite_connection.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

class SqliteWorker {
public:
    // Starts the thread without a connection; the first job usually opens one.
    SqliteWorker();
    // Runs the jobs still queued, closes the connection and joins the thread.
    ~SqliteWorker();
    SqliteWorker(const SqliteWorker&) = delete;
    SqliteWorker& operator=(const SqliteWorker&) = delete;

    // Jobs get the connection slot: empty until a job fills it.
    using Slot = std::unique_ptr<SqliteConnection>;

    // Runs `job` on the worker thread; its value or exception comes back to the caller.
    // A job submitted after stop() fails with the error of a closed database.
    template <typename T>
    QCoro::Task<T> run(std::function<T(Slot&)> job) {
        auto call = std::make_shared<Call<T>>();
        call->job = std::move(job);
        std::shared_ptr<CallBase> base = call;
        // Named local holding plain pointers: GCC 12 destroys co_await temporaries twice.
        Awaiter awaiter{this, &base, false};
        co_await awaiter;
        if constexpr (std::is_void_v<T>) {
            call->take();
        } else {
            co_return call->take();
        }
    }

    // Closes the connection after the queued jobs and ends the thread; later jobs fail.
    QCoro::Task<void> stop();
    bool isStopped() const;

private:
    struct CallBase {
        virtual ~CallBase() = default;
        virtual void execute(Slot& slot) = 0;
        virtual void refuse(std::exception_ptr error) = 0;
    };
    template <typename T>
    struct Call : CallBase {
        std::function<T(Slot&)> job;
        std::conditional_t<std::is_void_v<T>, std::optional<bool>, std::optional<T>> value;
        std::exception_ptr error;
        void execute(Slot& slot) override {
            try {
                if constexpr (std::is_void_v<T>) {
                    job(slot);
                    value.emplace(true);
                } else {
                    value.emplace(job(slot));
                }
            } catch (...) {
                error = std::current_exception();
            }
            job = nullptr;  // captured values go on this thread, not the caller's
        }
        void refuse(std::exception_ptr failure) override { error = std::move(failure); }
        T take() {
            if (error) std::rethrow_exception(error);
            if constexpr (!std::is_void_v<T>) return std::move(*value);
        }
    };
    struct Awaiter {
        SqliteWorker* worker;
        std::shared_ptr<CallBase>* call;
        bool last = false;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle) { return worker->submit(*call, handle, last); }
        void await_resume() const noexcept {}
    };

    // False (with the call refused) when the worker no longer takes jobs.
    // `last` queues the job even while refusing and refuses every later one.
    bool submit(std::shared_ptr<CallBase> call, std::coroutine_handle<> resume, bool last);
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool refusing_ = false;  // stop() was called: new jobs are refused
    bool stopping_ = false;  // the thread ends once the queue is empty
    Slot connection_;  // touched only on the worker thread
    std::unique_ptr<QObject> replyContext_;  // lives on the thread that made the worker
    std::thread thread_;
};
