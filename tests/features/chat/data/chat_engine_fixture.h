#pragma once

// The chat engine over a store in memory, a REST client pointed at a local responder whose
// answers each test sets per path, a realtime client on a manual clock, and another manual
// clock for the engine's timers.

#include "core/network/local_http_responder.h"
#include "data/local/local_database.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_repository.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace chat_test {

using namespace orvane;
using testing_support::await;
using testing_support::LocalHttpResponder;
using testing_support::waitUntil;

inline const QString kAccount = QStringLiteral("u1");

inline AuthSession session(const char* token = "tok", const char* refresh = "r1") {
    return AuthSession(QString::fromUtf8(token), QString::fromUtf8(refresh), kAccount, QStringLiteral("dev-1"));
}

// One conversation of the server's list.
inline Json conversationJson(const std::string& targetId, int type, int unread = 0, const char* lastTime = nullptr,
                             int muted = 0, int strong = 0) {
    return Json{{"id", "c" + targetId},       {"targetId", targetId},
                {"conversationType", type},   {"targetName", "T" + targetId},
                {"unreadCount", unread},      {"lastMessageTime", lastTime ? Json(lastTime) : Json()},
                {"isMute", muted},            {"isStrongNotify", strong}};
}

inline Json messageJson(const std::string& id, const std::string& sender, const std::string& text,
                        const char* sendTime = "2024-05-01T10:00:00") {
    return Json{{"id", id}, {"senderId", sender}, {"contentText", text}, {"msgType", "text"}, {"sendTime", sendTime}};
}

inline Conversation conversation(const char* targetId, ConversationType type = ConversationType::Private,
                                 bool muted = false, bool strong = false) {
    ConversationFields f;
    f.serverId = QStringLiteral("c") + QString::fromUtf8(targetId);
    f.targetId = QString::fromUtf8(targetId);
    f.type = type;
    f.isMuted = muted;
    f.isStrongNotify = strong;
    return Conversation(std::move(f));
}

// A send of the account still waiting for its receipt.
inline ChatMessage pendingSend(const char* clientId, const char* key = "0:42", qint64 sentAtMs = 1'700'000'000'000) {
    ChatMessageFields f;
    f.localId = QStringLiteral("local:") + QString::fromUtf8(clientId);
    f.clientId = QString::fromUtf8(clientId);
    f.conversationKey = QString::fromUtf8(key);
    f.targetId = QString::fromUtf8(key).section(u':', 1);
    f.senderId = kAccount;
    f.msgType = QStringLiteral("text");
    f.content = QStringLiteral("hi");
    f.contentText = QStringLiteral("hi");
    f.sentAt = QDateTime::fromMSecsSinceEpoch(sentAtMs);
    f.isMine = true;
    f.syncState = MessageSyncState::Pending;
    return ChatMessage(std::move(f));
}

// Opens the engine's steps to the tests.
class TestEngine : public ChatRepository {
public:
    using ChatRepository::ChatRepository;
    using ChatRepository::enqueuePoll;
    using ChatRepository::handlePacket;
    using ChatRepository::handlePackets;
    using ChatRepository::pollIncomingMessages;
    using ChatRepository::syncConversationDelta;

    // Every packet handed to the realtime client, as JSON; with captureOnly it goes nowhere.
    std::vector<Json> dispatched;
    bool captureOnly = false;

protected:
    void dispatchPacket(const OutgoingMessagePacket& packet) override {
        dispatched.push_back(packet.toJson());
        if (!captureOnly) ChatRepository::dispatchPacket(packet);
    }
};

class ChatEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = await(LocalDatabase::openAt(storePath));
        rest.setHandler([this](const LocalHttpResponder::Request& r) {
            const QByteArray path = r.path();
            ++hits[path];
            auto route = routes.find(path);
            if (route != routes.end()) return route->second(r);
            if (path == "/im/conversation/my/list") return LocalHttpResponder::envelope(serverList);
            if (path.endsWith("/history-after")) return LocalHttpResponder::envelope({{"list", Json::array()}});
            if (path.endsWith("/history") || path.endsWith("/message"))
                return LocalHttpResponder::envelope({{"list", Json::array()}});
            return LocalHttpResponder::envelope(nullptr);
        });
        api->setOnAuthExpired([this] { ++expiredCalls; });
        // Nothing listens there: connects fail and retry on the manual clock.
        realtime->setUrl(QUrl(QStringLiteral("ws://127.0.0.1:9/ws/chat")));
        engine = std::make_unique<TestEngine>(
            db, api, realtime, nullptr,
            [this]() -> QCoro::Task<std::optional<AccountSettings>> {
                ++settingsLoads;
                if (settingsFail) throw AppError(QStringLiteral("settings unavailable"));
                co_return settings;
            },
            clock);
        QObject::connect(engine.get(), &ChatRepository::sendFailed, [this](const QString& r) { failures << r; });
    }
    void TearDown() override {
        if (engine && !engine->isDisposed()) await(engine->dispose());
        testing_support::drainEvents();
        await(db->close());
    }

    // Starts and waits until the first sync, the catch-up and the welcome check have run.
    void start(const AuthSession& s = session()) {
        const int before = hits["/im/conversation/my/list"];
        await(engine->start(s));
        ASSERT_TRUE(waitUntil([&] {
            return hits["/im/conversation/my/list"] > before && engine->isPolling() && !engine->isHandlingPackets();
        }));
        testing_support::drainEvents();
    }
    int listRequests() { return hits["/im/conversation/my/list"]; }

    // The store, read back.
    void put(const Conversation& c) {
        std::vector<Conversation> list{c};
        await(db->upsertConversations(kAccount, std::move(list)));
    }
    void putMessage(const ChatMessage& m) {
        std::vector<ChatMessage> list{m};
        await(db->upsertMessages(kAccount, std::move(list)));
    }
    std::optional<Conversation> row(const QString& key) { return await(db->findConversation(kAccount, key)); }
    qint64 unread(const QString& key) { return row(key) ? row(key)->unreadCount() : -1; }
    qint64 mentions(const QString& key) { return row(key) ? row(key)->mentionUnreadCount() : -1; }
    std::vector<ChatMessage> messages(const QString& key) { return await(db->listMessages(kAccount, key)); }
    std::optional<ChatMessage> byClientId(const QString& key, const QString& clientId) {
        for (const ChatMessage& m : messages(key))
            if (m.clientId().value_or(QString()) == clientId) return m;
        return std::nullopt;
    }
    QString cursor(const QString& key) { return await(db->getSyncCursor(kAccount, key)); }

    // Where the store lives; tests of the file itself set a path before SetUp.
    QString storePath = QStringLiteral(":memory:");
    LocalHttpResponder rest;
    std::map<QByteArray, std::function<LocalHttpResponder::Reply(const LocalHttpResponder::Request&)>> routes;
    std::map<QByteArray, int> hits;
    Json serverList = Json::array();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<LocalDatabase> db;
    std::shared_ptr<ImApiClient> api = std::make_shared<ImApiClient>(rest.url(QStringLiteral("/im")));
    // The realtime client's reconnects run on a clock of their own.
    std::shared_ptr<ManualClock> rtClock = std::make_shared<ManualClock>();
    std::shared_ptr<ImRealtimeClient> realtime = std::make_shared<ImRealtimeClient>(rtClock);
    std::unique_ptr<TestEngine> engine;
    std::optional<AccountSettings> settings;
    bool settingsFail = false;
    int settingsLoads = 0;
    int expiredCalls = 0;
    QStringList failures;
};

}  // namespace chat_test
