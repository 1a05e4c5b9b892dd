#pragma once

// The sign-in stack against the in-process development server: the real REST client, the
// preferences file and the protected store in a temporary folder, and a manual clock that
// the server shares, so token expiry moves only when a test says so.

#include "core/platform/preferences_store.h"
#include "core/security/platform_secure_value_store.h"
#include "core/utils/clock.h"
#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "features/auth/data/auth_repository.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace auth_test {

// The platform store, with writes of chosen keys made to fail.
class SwitchableSecureStore : public SecureValueStore {
public:
    SwitchableSecureStore(PreferencesStore& prefs, const QString& keyFile) : inner_(prefs, keyFile) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { return inner_.read(std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override {
        if (failingWrites.contains(key)) throw SecretProtectionError(QStringLiteral("protect failed"));
        return inner_.write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override { return inner_.remove(std::move(key)); }
    QSet<QString> failingWrites;

private:
    PlatformSecureValueStore inner_;
};

class AuthDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<orvane::ManualClock>(QDateTime::currentMSecsSinceEpoch());
        server.setClock([c = clock] { return c->nowMs(); });
        ASSERT_TRUE(server.start());
        prefs = std::make_unique<PreferencesStore>(prefsPath());
        secure = std::make_unique<SwitchableSecureStore>(*prefs, dir.filePath("secure.key"));
        api = std::make_unique<orvane::ImApiClient>(server.baseUrl());
        repo = std::make_unique<orvane::AuthRepository>(*api, *prefs, *secure);
    }

    QString prefsPath() const { return dir.filePath("preferences.ini"); }
    QString prefsFileText() const {
        QFile file(prefsPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }
    std::optional<QString> storedSessionText() {
        return testing_support::await(secure->read(orvane::AuthRepository::kSecureSessionKey));
    }
    std::optional<orvane::AuthSession> storedSession() {
        const auto text = storedSessionText();
        if (!text || text->isEmpty()) return std::nullopt;
        return orvane::AuthSession::fromJson(orvane::Json::parse(text->toStdString()));
    }
    // A session for a seeded user, issued without a request, with the server's clock.
    orvane::AuthSession issue(const QString& username = QStringLiteral("demo")) {
        return orvane::AuthSession::fromJson(server.issueSession(username));
    }
    int refreshRequests() const { return server.requestsTo(QStringLiteral("/im/auth/refresh")).size(); }
    int loginRequests() const { return server.requestsTo(QStringLiteral("/im/auth/login")).size(); }

    QTemporaryDir dir;
    std::shared_ptr<orvane::ManualClock> clock;
    devserver::DevServer server;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<SwitchableSecureStore> secure;
    std::unique_ptr<orvane::ImApiClient> api;
    std::unique_ptr<orvane::AuthRepository> repo;
};

// The failure of a task, or null.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    struct Outcome {
        std::exception_ptr failure;
    };
    auto capture = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
        try {
            co_await std::move(inner);
        } catch (...) {
            co_return Outcome{std::current_exception()};
        }
        co_return Outcome{};
    };
    return testing_support::await(capture(std::move(task))).failure;
}

using testing_support::Pending;
using testing_support::startTask;

}  // namespace auth_test
