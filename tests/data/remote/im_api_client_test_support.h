#pragma once

#include "core/network/local_http_responder.h"
#include "data/remote/im_api_client.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace rest_test {

using orvane::AuthSession;
using orvane::ImApiClient;
using orvane::Json;
using testing_support::LocalHttpResponder;
using Request = LocalHttpResponder::Request;
using Reply = LocalHttpResponder::Reply;

inline AuthSession session(const char* access, const char* refresh = "r1") {
    return AuthSession(QString::fromUtf8(access), QString::fromUtf8(refresh), QStringLiteral("u1"),
                       QStringLiteral("dev-1"));
}

// A conversation of the given kind with the target id (server id "c-" and the target).
inline Conversation conversation(ConversationType type, const char* targetId) {
    ConversationFields f;
    f.type = type;
    f.targetId = QString::fromUtf8(targetId);
    f.serverId = QStringLiteral("c-") + f.targetId;
    return Conversation(std::move(f));
}

// The failure a task ends with, as exception_ptr (nullptr when it succeeded).
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    try {
        testing_support::await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

inline QString messageOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("<none>");
}

inline int statusOf(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const HttpClientException& e) {
        return e.statusCode();
    } catch (...) {
    }
    return -1;
}

// A client pointed at a local responder with base path "/im", hooks counted.
struct ClientFixture : ::testing::Test {
    LocalHttpResponder server;
    ImApiClient api{server.url(QStringLiteral("/im"))};
    int expiredCalls = 0;
    QList<AuthSession> refreshedSessions;

    ClientFixture() {
        api.setOnAuthExpired([this] { ++expiredCalls; });
        api.setOnSessionRefreshed([this](const AuthSession& s) -> QCoro::Task<void> {
            refreshedSessions.append(s);
            co_return;
        });
    }

    int countPath(const QByteArray& path) const {
        int n = 0;
        for (const auto& r : server.requests) n += r.path() == path;
        return n;
    }
};

// The one request a table row sent: its verb, target, body (none when `body` is null) and the
// session's bearer token.
inline void expectOneRequest(const QList<Request>& requests, const char* method, const char* target,
                             const char* body) {
    ASSERT_EQ(requests.size(), 1);
    const Request& seen = requests[0];
    EXPECT_EQ(seen.method, method);
    EXPECT_EQ(seen.target, target);
    if (body) {
        EXPECT_EQ(seen.json().dump(), std::string(body));
    } else {
        EXPECT_TRUE(seen.body.isEmpty()) << seen.body.toStdString();
    }
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
}

}  // namespace rest_test
