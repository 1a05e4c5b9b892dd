#pragma once

#include "app/composition/app_container.h"
#include "features/providers/desktop_section.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace composition_test {

using namespace orvane;

inline QCoro::Task<Json> readyJson(Json value) { co_return value; }
template <typename T>
QCoro::Task<T> readyValue(T value) {
    co_return value;
}
template <typename>
struct TaskValue;
template <typename T>
struct TaskValue<QCoro::Task<T>> {
    using type = T;
};

// Opens the private conversation with `peer`; its history sync fails (nothing listens at the
// REST address) and is dropped, the open key stays.
inline void openWithoutServer(ChatRepository& chat, const char* peer) {
    chat.apiClient()->setBaseUrl(QStringLiteral("http://127.0.0.1:9/im"));
    ConversationFields f;
    f.targetId = QString::fromUtf8(peer);
    testing_support::await(chat.openConversation(Conversation(std::move(f))));
}

// Counts how often each overridden load ran, by provider instance name.
struct BuildCounts {
    std::map<QString, int> counts;
    int operator[](const QString& name) const {
        auto it = counts.find(name);
        return it == counts.end() ? 0 : it->second;
    }
};

inline AuthSession sessionFor(const QString& userId, const QString& token = QStringLiteral("access"),
                              QList<CompanyRoleAccess> roles = {}) {
    return AuthSession(token, QStringLiteral("refresh"), userId, QStringLiteral("device"), QStringLiteral("pc"), 0,
                       std::move(roles));
}

// A container with real fixed values in a temporary folder and a sign-in holder that the
// test drives by publishing states.
class CompositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        database_ = testing_support::await(LocalDatabase::openAt(dir_.filePath(QStringLiteral("db.sqlite"))));
        preferences_ = std::make_shared<PreferencesStore>(dir_.filePath(QStringLiteral("prefs.ini")));
        toasts_ = std::make_shared<DesktopNotificationService>(nullptr);
        auth_ = std::make_shared<AuthControllerHolder>(AuthState::signedOut());
    }
    void TearDown() override {
        if (container_) container_->dispose();
        testing_support::drainEvents();
        testing_support::await(database_->close());
    }

    ProviderContainer& make(std::vector<Override> extra = {}, bool withAuthFake = true) {
        if (withAuthFake) extra.push_back(authControllerProvider.overrideWithValue(auth_));
        container_ = makeAppContainer({database_, preferences_, toasts_, nullptr}, std::move(extra));
        return *container_;
    }

    // Overrides every key of `family` with a counting load that yields `value`.
    template <typename F>
    Override counting(const F& family, Json value = Json::array()) {
        return family.overrideWith([this, value, name = family.name()](ProviderRef&, const auto& key) {
            ++counts_.counts[name + QLatin1Char('(') + keyText(key) + QLatin1Char(')')];
            using T = typename TaskValue<typename F::Body::result_type>::type;
            if constexpr (std::is_same_v<T, Json>) {
                return readyJson(value);
            } else {
                return readyValue(T{});
            }
        });
    }
    // Json loads yield `value`; loads of records yield an empty value of their type.
    template <typename P>
    Override countingPlain(const P& provider, Json value = Json::array()) {
        return provider.overrideWith([this, value, name = provider.name()](ProviderRef&) {
            ++counts_.counts[name];
            using T = typename P::Value::ValueType;
            if constexpr (std::is_same_v<T, Json>) {
                return readyJson(value);
            } else {
                return readyValue(T{});
            }
        });
    }
    static QString keyText(const QString& key) { return key; }
    static QString keyText(int key) { return QString::number(key); }
    static QString keyText(const std::optional<QString>& key) { return key ? *key : QStringLiteral("none"); }

    QTemporaryDir dir_;
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<DesktopNotificationService> toasts_;
    std::shared_ptr<AuthControllerHolder> auth_;
    std::unique_ptr<ProviderContainer> container_;
    BuildCounts counts_;
};

}  // namespace composition_test
