// The chat engine's lifecycle: start, stop, re-session, background pause, dispose, the
// published streams and the recovery of a refused realtime token.
#include "features/chat/data/chat_repository.h"

#include "core/errors/app_errors.h"
#include "core/network/http_client.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/utils/async.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_log.h"

namespace orvane {

const QString ChatRepository::kNotStartedText = QStringLiteral("ChatRepository has not been started");
const QString ChatRepository::kSendFailedText = QStringLiteral("消息发送失败");
const QString ChatRepository::kSendTimeoutText = QStringLiteral("发送超时，请稍后重试");

namespace {

// Client and session are taken by value, so the coroutine's own frame keeps them alive while the
// connect runs detached from start.
QCoro::Task<void> connectIgnoringErrors(std::shared_ptr<ImRealtimeClient> realtime, AuthSession session) {
    try {
        co_await realtime->connect(std::move(session));
    } catch (...) {
        // The realtime client retries on its own; start neither waits for nor fails on it.
    }
}

// Rethrows the stored exception to see its type. A 401 or 403 from the HTTP client counts as a
// refusal; a timeout or a 500 does not, so a network fault alone ends no sign-in.
bool isAuthRefusal(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException& e) {
        return e.statusCode() == 401 || e.statusCode() == 403;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The header declares database_ before conversations_, whose default initializer reads it, so that
// member order must stay.
ChatRepository::ChatRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<ImApiClient> api,
                               std::shared_ptr<ImRealtimeClient> realtime,
                               std::shared_ptr<DesktopNotificationService> toasts,
                               AccountSettingsLoader accountSettings, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      api_(std::move(api)),
      realtime_(std::move(realtime)),
      toasts_(std::move(toasts)),
      accountSettings_(std::move(accountSettings)),
      clock_(clock ? std::move(clock) : Clock::system()) {
    // Packets are handled strictly one after another; a failing one never stops the next.
    if (realtime_)
        packetSubscription_ = QObject::connect(realtime_.get(), &ImRealtimeClient::packetReceived, this,
                                               [this](const Json& packet) { receivePacket(packet); });
    // What the channel missed while it was down is fetched once it is up again.
    if (realtime_)
        stateSubscription_ = QObject::connect(realtime_.get(), &ImRealtimeClient::stateChanged, this,
                                              [this](RealtimeState state) {
                                                  // Without a session there is no account to catch up
                                                  // for, so a connect reported after stop asks for
                                                  // nothing.
                                                  if (state == RealtimeState::connected && session_) enqueueCatchUp();
                                              });
    installAuthHook();
    if (database_)
        QObject::connect(database_.get(), &LocalDatabase::fileReplaced, this, [this] { resyncIfStoreReplaced(); });
}

ChatRepository::~ChatRepository() {
    *alive_ = false;
    // The client is shared and may outlive the engine, while the hook holds a raw pointer to it.
    if (realtime_) realtime_->setOnAuthRejected({});
}

void ChatRepository::installAuthHook() {
    if (!realtime_) return;  // test doubles built without clients
    // Weak, so that a hook left in the client does not keep the flag itself alive.
    std::weak_ptr<bool> alive = alive_;
    realtime_->setOnAuthRejected([this, alive] {
        // Both checks are needed: a step still running can hold the flag after the engine has
        // gone, and then only its value, false, tells.
        if (auto a = alive.lock(); a && *a) onRealtimeAuthRejected();
    });
}

void ChatRepository::requireSession() const {
    if (!session_) throw StateError(kNotStartedText);
}

QString ChatRepository::accountId() const {
    requireSession();
    return session_->userId();
}

// The session is set in the engine and the REST client before the first wait, so whatever runs
// during that wait already finds the account. Polling and the connect begin only after the old
// pending sends have been expired.
QCoro::Task<void> ChatRepository::start(AuthSession session) {
    sidecars_.clear();
    backgroundPaused_ = false;
    realtime_->setHeartbeatPaused(false);
    session_ = session;
    api_->setSession(session);
    // Installed again because stop takes the hook away.
    installAuthHook();
    const QString account = session.userId();
    auto alive = alive_;
    co_await live(expireRestoredPending(account));
    if (!*alive) co_return;
    armRestoreTimer(account);
    fireAndForget(startConversationPolling(), QStringLiteral("ChatRepository.polling"));
    // A damaged file replaced at open (or while stopped) is filled again from the server.
    resyncIfStoreReplaced();
    // stop cancels the retry timer but keeps the unstored messages. They are retried only for the
    // account that received them: after a switch from account A to B, nothing is armed for A's
    // messages.
    if (storageNotice_ && unstoredAccount_ == account) armStoreRetry();
    // Not awaited: the caller learns of the connection through the realtime states.
    fireAndForget(connectIgnoringErrors(realtime_, session), QStringLiteral("ChatRepository.connect"));
}

// One more expiry pass, 20 seconds after start; it does not arm itself again.
void ChatRepository::armRestoreTimer(QString account) {
    restoreTimer_ = clock_->schedule(kRestoreCheckMs, [this, account] {
        restoreTimer_.reset();
        // The lambda captures nothing and takes its values as parameters, which are copied into
        // the coroutine frame. Captures would die with the temporary lambda at the first wait.
        fireAndForget(
            [](ChatRepository* self, QString account) -> QCoro::Task<void> {
                try {
                    co_await self->live(self->expireRestoredPending(account));
                } catch (const EngineGone&) {
                }
            }(this, account),
            QStringLiteral("ChatRepository.restoreCheck"));
    });
}

// All local state is cleared before the only wait, so a step that resumes during the disconnect
// already finds no session.
QCoro::Task<void> ChatRepository::stop() {
    restoreTimer_.reset();
    pollTimer_.reset();
    storeRetryTimer_.reset();  // the kept messages wait for the next start
    // The pending rows stay: the next start expires them.
    for (const auto& timer : std::as_const(receiptTimers_)) timer->cancel();
    // The timers are shared pointers, so each is cancelled explicitly; emptying the map would only
    // drop its own references.
    receiptTimers_.clear();
    sidecars_.clear();
    backgroundPaused_ = false;
    openConversationKey_.reset();
    readOwedKey_.reset();
    session_.reset();
    // The next start may be for another account, which must not get these settings.
    settingsCache_.reset();
    catchUpOwed_ = false;
    // Removed before the disconnect, so a refusal arriving meanwhile starts no token refresh for
    // the session being left.
    realtime_->setOnAuthRejected({});
    realtime_->setHeartbeatPaused(false);
    co_await realtime_->disconnect();
}

// Nothing waits between the three updates, so no other step on this thread can run while the
// holders have different tokens.
void ChatRepository::applySession(const AuthSession& session) {
    session_ = session;
    api_->setSession(session);
    realtime_->updateSession(session);
}

void ChatRepository::setBackgroundPaused(bool paused) {
    // Without this check a repeated resume would queue an extra poll and push the next tick back.
    if (paused == backgroundPaused_) return;
    backgroundPaused_ = paused;
    realtime_->setHeartbeatPaused(paused);
    if (paused) {
        pollTimer_.reset();
        return;
    }
    if (!session_) return;
    enqueuePoll();
    // Ticks count from the resume: polls are asked for at 0, 10 and 20 seconds after it.
    armPollTimer();
}

void ChatRepository::armPollTimer() {
    // The assignment replaces the previous timer, so one tick at most is armed, and isPolling()
    // reads this pointer.
    pollTimer_ = clock_->schedule(kPollIntervalMs, [this] {
        // Re-armed first, so a tick that throws never ends the polling.
        armPollTimer();
        enqueuePoll();
    });
}

QCoro::Task<void> ChatRepository::dispose() {
    // A second call returns at once, without waiting for the first one to finish.
    if (disposed_) co_return;
    disposed_ = true;
    // Nothing scheduled by the engine may run once it is gone.
    restoreTimer_.reset();
    pollTimer_.reset();
    storeRetryTimer_.reset();
    for (const auto& timer : std::as_const(receiptTimers_)) timer->cancel();
    receiptTimers_.clear();
    QObject::disconnect(packetSubscription_);
    QObject::disconnect(stateSubscription_);
    realtime_->setOnAuthRejected({});
    *alive_ = false;
    // The alive flag is already false here, so a step that resumes during this wait unwinds with
    // EngineGone.
    co_await realtime_->dispose();
}

void ChatRepository::publishSendFailure(const QString& reason) {
    if (disposed_) return;
    Q_EMIT sendFailed(reason);
}

ChatRepository::Unsubscribe ChatRepository::watchConversations(
    std::function<void(std::vector<Conversation>)> onList, std::function<void(std::exception_ptr)> onError) {
    // The error is delivered before the call returns, so the caller does not hold its unsubscribe
    // function yet; the one it gets does nothing.
    if (!session_) {
        onError(std::make_exception_ptr(StateError(kNotStartedText)));
        return [] {};
    }
    // Bound to the account signed in now; after a change of account the caller has to watch again.
    auto watch = database_->watchConversations(session_->userId(), std::move(onList), std::move(onError));
    return [watch] { watch->cancel(); };
}

ChatRepository::Unsubscribe ChatRepository::watchMessagesByKey(const QString& localKey,
                                                               std::function<void(std::vector<ChatMessage>)> onList,
                                                               std::function<void(std::exception_ptr)> onError) {
    if (!session_) {
        onError(std::make_exception_ptr(StateError(kNotStartedText)));
        return [] {};
    }
    auto watch = database_->watchMessages(session_->userId(), localKey, std::move(onList), std::move(onError));
    return [watch] { watch->cancel(); };
}

QMetaObject::Connection ChatRepository::watchRealtimeStates(QObject* context,
                                                            std::function<void(RealtimeState)> callback) {
    return realtime_->watchStates(context, std::move(callback));
}

void ChatRepository::registerSidecarSession(const QString& surfaceSessionId, const QString& localKey,
                                            const QString& botUserId) {
    // Trimmed as in unregisterSidecarSession, so " s1 " and "s1" name the same entry. Registering
    // an id again replaces its entry.
    const QString id = surfaceSessionId.trimmed();
    if (!id.isEmpty() && !localKey.isEmpty()) sidecars_.insert(id, Sidecar{localKey, botUserId});
}

QCoro::Task<std::optional<Json>> ChatRepository::fetchPinnedMessage(QString groupId) {
    const auto pinned = co_await live(api_->fetchPinnedMessage(groupId));
    // None means that nothing is pinned; a failed request throws instead.
    if (!pinned) co_return std::nullopt;
    co_return Json{{"messageId", pinned->messageId.toStdString()},
                   {"preview", pinned->preview.toStdString()},
                   {"senderNickname", pinned->senderNickname.toStdString()}};
}

QCoro::Task<Json> ChatRepository::fetchReactions(ChatMessage message) {
    const auto reactions = co_await live(api_->fetchReactions(std::move(message)));
    // Starts as an array, so a message without reactions gives [] and not null.
    Json list = Json::array();
    for (const MessageReaction& r : reactions)
        list.push_back(Json{{"emoji", r.emoji.toStdString()}, {"count", r.count}, {"mine", r.mine}});
    co_return list;
}

void ChatRepository::onRealtimeAuthRejected() {
    fireAndForget(recoverRealtimeAuth(), QStringLiteral("ChatRepository.realtimeAuth"));
}

// Tries one token refresh and reconnect per refusal. The session counts as expired when refusals
// come too close together or when the recovery itself is refused.
QCoro::Task<void> ChatRepository::recoverRealtimeAuth() {
    if (!session_) co_return;
    const qint64 now = clock_->nowMs();
    // Each refusal becomes the new reference, whatever follows. With refusals at 0 and 25,000 ms
    // the gap is below 30,000 and the session is reported expired; with 0 and 30,000 ms a refresh
    // is tried again.
    const std::optional<qint64> previous = std::exchange(lastAuthRejectionMs_, now);
    if (previous && now - *previous < kAuthRetryWindowMs) {
        qCWarning(lcChat) << "ws auth rejected repeatedly, force logout";
        api_->notifyAuthExpired();
        co_return;
    }
    qCInfo(lcChat) << "ws auth rejected, trying token refresh";
    auto alive = alive_;
    std::exception_ptr failure;
    try {
        // Copied, because stop may clear session_ while the refresh waits.
        const AuthSession current = *session_;
        const AuthSession refreshed = co_await live(api_->refresh(current));
        if (!*alive) co_return;
        // Applied before the connect, so REST requests already use the new token even if the
        // connect then fails.
        applySession(refreshed);
        co_await realtime_->connect(refreshed);
    } catch (...) {
        failure = std::current_exception();
    }
    // The local flag is tested before api_, since the engine may have gone during a wait. Failures
    // other than a 401 or 403 leave the user signed in.
    if (failure && *alive && isAuthRefusal(failure)) api_->notifyAuthExpired();
}

}  // namespace orvane

#include "moc_chat_repository.cpp"
