#pragma once

// The loop behind a watched list: one query at a time; any number of changes that arrive
// while a query runs cause exactly one more query once it is done.

#include <QCoro/QCoroTask>
#include <QMetaObject>

#include <exception>
#include <functional>
#include <memory>

class StoreWatch {
public:
    // Runs the query and hands its result on unless `cancelled` is set by then; called
    // again for each further run.
    using Query = std::function<QCoro::Task<void>(const bool& cancelled)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // Does not run anything until start().
    StoreWatch(Query query, ErrorHandler onError);
    // Cancels.
    ~StoreWatch();
    StoreWatch(const StoreWatch&) = delete;
    StoreWatch& operator=(const StoreWatch&) = delete;

    // Runs the loop once; later runs come from changed().
    void start();
    // A change the list may depend on.
    void changed();
    // Stops listening: no more queries and nothing more delivered. Idempotent.
    void cancel();
    bool isCancelled() const;
    // Keeps the connection to the change stream, so cancel() can drop it.
    void setSubscription(QMetaObject::Connection connection);
    // One more stream the list depends on.
    void addSubscription(QMetaObject::Connection connection);

private:
    struct State;
    static QCoro::Task<void> run(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};
