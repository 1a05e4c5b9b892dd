#include "app/composition/chat_repository.h"

#include "data/local/local_database.h"
#include "core/utils/async.h"
#include "data/remote/im_api_client.h"

namespace orvane {

namespace {

QCoro::Task<void> connectIgnoringErrors(std::shared_ptr<ImRealtimeClient> realtime, AuthSession session) {
    try {
        co_await realtime->connect(std::move(session));
    } catch (...) {
        // The realtime client retries on its own; sign-in must not wait for or fail on it.
    }
}

}  // namespace

ChatRepository::ChatRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<ImApiClient> api,
                               std::shared_ptr<ImRealtimeClient> realtime,
                               std::shared_ptr<DesktopNotificationService> toasts,
                               AccountSettingsLoader accountSettings, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      api_(std::move(api)),
      realtime_(std::move(realtime)),
      toasts_(std::move(toasts)),
      accountSettings_(std::move(accountSettings)) {}

ChatRepository::~ChatRepository() = default;

QCoro::Task<void> ChatRepository::start(AuthSession session) {
    activeConversationKey_.reset();
    realtime_->setHeartbeatPaused(false);
    backgroundPaused_ = false;
    session_ = session;
    api_->setSession(session);
    // Not awaited: the caller learns of the connection through the realtime states.
    fireAndForget(connectIgnoringErrors(realtime_, std::move(session)), QStringLiteral("ChatRepository.connect"));
    co_return;
}

QCoro::Task<void> ChatRepository::stop() {
    activeConversationKey_.reset();
    session_.reset();
    realtime_->setHeartbeatPaused(false);
    backgroundPaused_ = false;
    co_await realtime_->disconnect();
}

void ChatRepository::applySession(const AuthSession& session) {
    session_ = session;
    api_->setSession(session);
}

void ChatRepository::setBackgroundPaused(bool paused) {
    if (paused == backgroundPaused_) return;
    backgroundPaused_ = paused;
    realtime_->setHeartbeatPaused(paused);
}

void ChatRepository::requireSession(const char* what) const {
    if (!session_) throw StateError(QStringLiteral("ChatRepository has not been started"));
    (void)what;
}

ChatRepository::Unsubscribe ChatRepository::watchConversations(
    std::function<void(std::vector<Conversation>)> onList, std::function<void(std::exception_ptr)> onError) {
    try {
        requireSession("");
    } catch (...) {
        onError(std::current_exception());
        return [] {};
    }
    onList({});
    return [] {};
}

ChatRepository::Unsubscribe ChatRepository::watchMessagesByKey(
    const QString&, std::function<void(std::vector<ChatMessage>)> onList,
    std::function<void(std::exception_ptr)> onError) {
    try {
        requireSession("");
    } catch (...) {
        onError(std::current_exception());
        return [] {};
    }
    onList({});
    return [] {};
}

QCoro::Task<void> ChatRepository::syncConversations() {
    requireSession("");
    Q_EMIT conversationSyncStarted();
    co_return;
}

QCoro::Task<std::optional<Json>> ChatRepository::fetchPinnedMessage(QString) {
    return notAvailable<std::optional<Json>>(QStringLiteral("fetchPinnedMessage"));
}

QCoro::Task<Json> ChatRepository::fetchReactions(ChatMessage) {
    return notAvailable<Json>(QStringLiteral("fetchReactions"));
}

QMetaObject::Connection ChatRepository::watchRealtimeStates(QObject* context,
                                                            std::function<void(RealtimeState)> callback) {
    return realtime_->watchStates(context, std::move(callback));
}

QCoro::Task<void> ChatRepository::dispose() {
    if (disposed_) co_return;
    disposed_ = true;
    co_await realtime_->dispose();
}

}  // namespace orvane
