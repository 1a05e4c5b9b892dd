#pragma once

#include "core/errors/app_errors.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace orvane {

// The state of a load: loading, data or error. While a reload runs the previous data
// stays readable and isLoading() is true as well (a "reloading" value).
template <typename T>
class AsyncValue {
public:
    using ValueType = T;

    AsyncValue() = default;  // loading, no data

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue result;
        result.value_ = std::move(value);
        result.loading_ = false;
        return result;
    }
    static AsyncValue error(std::exception_ptr error) {
        AsyncValue result;
        result.error_ = std::move(error);
        result.loading_ = false;
        return result;
    }

    bool isLoading() const { return loading_; }
    // Loading while the previous data is still shown.
    bool isReloading() const { return loading_ && value_.has_value(); }
    bool hasValue() const { return value_.has_value(); }
    bool hasError() const { return error_ != nullptr; }

    // The data; rethrows the error, or throws StateError while nothing has loaded yet.
    const T& value() const {
        if (value_) return *value_;
        if (error_) std::rethrow_exception(error_);
        throw StateError(QStringLiteral("AsyncValue has no value yet"));
    }
    const T* valueOrNull() const { return value_ ? &*value_ : nullptr; }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

    std::exception_ptr error() const { return error_; }
    // Text form of the error (empty without one).
    QString errorText() const { return error_ ? ::errorText(error_) : QString(); }

    // The same data marked as loading again (what watchers see during a reload).
    AsyncValue asReloading() const {
        AsyncValue result;
        result.value_ = value_;
        return result;
    }

    friend bool operator==(const AsyncValue& a, const AsyncValue& b)
        requires requires(const T& x) { { x == x } -> std::convertible_to<bool>; }
    {
        return a.loading_ == b.loading_ && a.error_ == b.error_ && a.value_ == b.value_;
    }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
    bool loading_ = true;
};

}  // namespace orvane
