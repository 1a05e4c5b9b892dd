#pragma once

// Set-up shared by the benchmarks that drive the local store: waiting for a coroutine on a
// local event loop, and a store in a new file that already holds some conversations.

#include "data/local/local_database.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace bench_support {

// Runs `task` to its end on a local event loop and returns its value.
template <typename T>
T await(QCoro::Task<T>&& task) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto runner = [](QCoro::Task<T> inner, QEventLoop& loop, auto& result) -> QCoro::Task<void> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(inner);
            result.emplace(true);
        } else {
            result.emplace(co_await std::move(inner));
        }
        loop.quit();
    };
    auto running = runner(std::move(task), loop, result);
    if (!result) loop.exec();
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A store in the file `name` of `dir` holding `conversations` for `account`.
inline std::shared_ptr<LocalDatabase> openStoreWith(const QTemporaryDir& dir, const char* name,
                                                             const QString& account,
                                                             std::vector<Conversation> conversations) {
    auto db = await(LocalDatabase::openAt(dir.filePath(QString::fromLatin1(name))));
    if (!conversations.empty()) await(db->upsertConversations(account, std::move(conversations)));
    return db;
}

}  // namespace bench_support
