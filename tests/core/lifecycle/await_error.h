#pragma once

#include "core/errors/app_errors.h"
#include "support/test_support.h"

#include <optional>

// Runs a task to its end and returns the text of what it threw, or none. (QCoro::waitFor
// never returns when the task throws, so the failure is caught inside a wrapper.)
inline std::optional<QString> awaitError(QCoro::Task<void>&& task) {
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<std::optional<QString>> {
        try {
            co_await std::move(inner);
        } catch (...) {
            co_return errorText(std::current_exception());
        }
        co_return std::nullopt;
    };
    return testing_support::await(wrapper(std::move(task)));
}
