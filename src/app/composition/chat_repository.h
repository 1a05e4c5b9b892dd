#pragma once

// The chat engine as far as sign-in, the composition root and the shell need it today: it
// carries the session to the REST and realtime clients, pauses the heartbeat in the
// background, remembers the open conversation and hands out the realtime states. The
// message store, sending and history arrive with the messaging feature.

#include "app/composition/neighbours.h"
#include "data/remote/realtime/im_realtime_client.h"
#include "features/auth/state/auth_chat_engine.h"
#include "features/chat/domain/chat_message.h"
#include "features/chat/domain/conversation.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LocalDatabase;
class DesktopNotificationService;

namespace orvane {

class ImApiClient;

class ChatRepository : public QObject, public AuthChatEngine {
    Q_OBJECT
public:
    using AccountSettingsLoader = std::function<QCoro::Task<std::optional<AccountSettings>>()>;
    // Cancels a watch.
    using Unsubscribe = std::function<void()>;

    ChatRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<ImApiClient> api,
                   std::shared_ptr<ImRealtimeClient> realtime, std::shared_ptr<DesktopNotificationService> toasts,
                   AccountSettingsLoader accountSettings, QObject* parent = nullptr);
    ~ChatRepository() override;

    // Sign-in. start connects the realtime channel without waiting for it.
    QCoro::Task<void> start(AuthSession session) override;
    QCoro::Task<void> stop() override;
    void applySession(const AuthSession& session) override;

    const std::optional<AuthSession>& session() const { return session_; }
    void setBackgroundPaused(bool paused);
    bool isBackgroundPaused() const { return backgroundPaused_; }

    // The conversation the user has open; its new messages do not count as unread.
    void openConversation(const QString& localKey) { activeConversationKey_ = localKey; }
    void clearActiveConversation() { activeConversationKey_.reset(); }
    const std::optional<QString>& activeConversationKey() const { return activeConversationKey_; }

    // The conversation list of the signed-in account: `onList` on subscribing and after every
    // change; without a session `onError` at once with "ChatRepository has not been started".
    virtual Unsubscribe watchConversations(std::function<void(std::vector<Conversation>)> onList,
                                           std::function<void(std::exception_ptr)> onError);
    virtual Unsubscribe watchMessagesByKey(const QString& localKey,
                                           std::function<void(std::vector<ChatMessage>)> onList,
                                           std::function<void(std::exception_ptr)> onError);
    // Fetches the conversation list into the store; fails without a session.
    virtual QCoro::Task<void> syncConversations();
    virtual QCoro::Task<std::optional<Json>> fetchPinnedMessage(QString groupId);
    virtual QCoro::Task<Json> fetchReactions(ChatMessage message);
    // Stores the conversation and opens it; fails with NotAvailableError until the message
    // store arrives.
    virtual QCoro::Task<void> openOrCreateConversation(Conversation conversation) {
        (void)conversation;
        return notAvailable<void>(QStringLiteral("openOrCreateConversation"));
    }

    // The realtime client's states, unchanged.
    QMetaObject::Connection watchRealtimeStates(QObject* context, std::function<void(RealtimeState)> callback);
    const std::shared_ptr<ImRealtimeClient>& realtimeClient() const { return realtime_; }
    const std::shared_ptr<ImApiClient>& apiClient() const { return api_; }
    const AccountSettingsLoader& accountSettingsLoader() const { return accountSettings_; }

    // Ends the engine's streams, then disposes the realtime client.
    QCoro::Task<void> dispose();
    bool isDisposed() const { return disposed_; }

Q_SIGNALS:
    // A conversation-list sync has begun.
    void conversationSyncStarted();

private:
    void requireSession(const char* what) const;

    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<ImApiClient> api_;
    std::shared_ptr<ImRealtimeClient> realtime_;
    std::shared_ptr<DesktopNotificationService> toasts_;
    AccountSettingsLoader accountSettings_;
    std::optional<AuthSession> session_;
    std::optional<QString> activeConversationKey_;
    bool backgroundPaused_ = false;
    bool disposed_ = false;
};

}  // namespace orvane
