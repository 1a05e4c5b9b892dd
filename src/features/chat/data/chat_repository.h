#pragma once

// The chat engine: keeps the signed-in account's conversations and messages in the local
// store in step with the server (a full sync at start, a 10 s poll with per-conversation
// delta sync, realtime packets handled strictly one after another), recovers a realtime
// channel whose token the server refused, and hands the screens the store's lists.
//
//   chat.start(session)        sign-in; returns before the first sync and the connect
//   chat.openConversation(c)   its new messages count as read
//   chat.watchConversations(onList, onError)
//
// Timers are the engine's own (through the injected Clock) and end with stop and dispose;
// nothing the engine scheduled runs after dispose.

#include "core/network/http_client.h"
#include "core/utils/clock.h"
#include "core/utils/serial_queue.h"
#include "data/remote/realtime/im_realtime_client.h"
#include "features/auth/state/auth_chat_engine.h"
#include "data/local/local_database.h"
#include "domain/account/account_models.h"
#include "domain/chat/agent_conversation.h"
#include "domain/chat/chat_packet_factory.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/chat/message_reaction.h"
#include "domain/chat/peer_relation.h"
#include "features/chat/data/conversation_index.h"

#include <QHash>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DesktopNotificationService;

namespace orvane {

class ImApiClient;

// ---- reading realtime packets ----
// The payload: the first present of "messageContent", "payload" and "content"; a map as it
// is, a text beginning with "{" parsed; anything else an empty map.
Json realtimePacketPayload(const Json& packet);
bool isRealtimeReceiptPacket(const Json& packet, const Json& payload);
bool isRealtimeReceiptFailure(const Json& packet, const Json& payload);
// 1 when no status reads as an integer.
qint64 realtimeReceiptStatus(const Json& packet, const Json& payload);
QString realtimeReceiptClientId(const Json& packet, const Json& payload);
QString realtimeReceiptFailReason(const Json& packet, const Json& payload);

class ChatRepository : public QObject, public AuthChatEngine {
    Q_OBJECT
public:
    using AccountSettingsLoader = std::function<QCoro::Task<std::optional<AccountSettings>>()>;
    using Unsubscribe = std::function<void()>;

    static const QString kNotStartedText;    // "ChatRepository has not been started"
    static const QString kSendFailedText;    // "消息发送失败"
    static const QString kSendTimeoutText;   // "发送超时，请稍后重试"
    static const QString kWelcomeText;
    static const QString kWelcomeKey;        // "0:0"
    // Notices while incoming messages cannot be stored.
    static const QString kDiskFullText;
    static const QString kDiskErrorText;

    ChatRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<ImApiClient> api,
                   std::shared_ptr<ImRealtimeClient> realtime, std::shared_ptr<DesktopNotificationService> toasts,
                   AccountSettingsLoader accountSettings, std::shared_ptr<Clock> clock = Clock::system(),
                   QObject* parent = nullptr);
    ~ChatRepository() override;

    // ---- lifecycle ----
    // Expires sends restored from disk, then starts polling and the realtime connection
    // without waiting for either.
    QCoro::Task<void> start(AuthSession session) override;
    // Cancels every timer, forgets the session and the open conversation, waits for the
    // realtime disconnect.
    QCoro::Task<void> stop() override;
    // A refreshed session for the engine, the REST client and the realtime client's later
    // reconnects; timers, polling and the connection stay as they are.
    void applySession(const AuthSession& session) override;
    // Pauses the poll and the heartbeat in the background; resuming polls at once.
    void setBackgroundPaused(bool paused);
    // Closes the streams and disposes the realtime client; the engine is not used again.
    QCoro::Task<void> dispose();

    const std::optional<AuthSession>& session() const { return session_; }
    bool isBackgroundPaused() const { return backgroundPaused_; }
    bool isDisposed() const { return disposed_; }
    bool isPolling() const { return pollTimer_ != nullptr; }
    // Set while incoming messages could not be stored (a full disk, a failing disk): the
    // notice for the user. The messages are kept and stored again every kStoreRetryMs; once
    // that works, their conversations are delta-synced and the notice goes.
    const std::optional<QString>& storageNotice() const { return storageNotice_; }
    // Incoming messages kept for the next try.
    int unstoredCount() const { return static_cast<int>(unstored_.size()); }
    // Packets received and not yet handled (or one being handled), or a catch-up runs or waits.
    bool isHandlingPackets() const { return !inbox_.empty() || packetChain_.busy() || packetChain_.waiting() > 0; }
    // A batch of received packets (those that came together, up to kMaxPacketBatch) is being
    // handled; packetBatchHandled() follows its end.
    bool isHandlingPacketBatch() const { return inPacketBatch_; }
    // A poll runs or waits.
    bool isPollPending() const { return pollChain_.busy() || pollChain_.waiting() > 0; }
    // A catch-up is asked for and has not yet succeeded (a failed one is retried by the poll).
    bool isCatchUpOwed() const { return catchUpOwed_; }

    // ---- streams ----
    // Without a session onError at once with "ChatRepository has not been started".
    virtual Unsubscribe watchConversations(std::function<void(std::vector<Conversation>)> onList,
                                           std::function<void(std::exception_ptr)> onError);
    virtual Unsubscribe watchMessagesByKey(const QString& localKey,
                                           std::function<void(std::vector<ChatMessage>)> onList,
                                           std::function<void(std::exception_ptr)> onError);
    // The realtime client's states, unchanged.
    QMetaObject::Connection watchRealtimeStates(QObject* context, std::function<void(RealtimeState)> callback);

    // ---- conversation sync ----
    // Fetches the conversation list and stores it; errors reach the caller.
    virtual QCoro::Task<void> syncConversations();
    // Makes it the open conversation, marks it read, takes in its new history and marks it
    // read on the server. Fails only without a session.
    virtual QCoro::Task<void> openConversation(Conversation conversation);
    // Stores the conversation when the store does not hold it yet, then opens it.
    virtual QCoro::Task<void> openOrCreateConversation(Conversation conversation);
    void closeConversation() { openConversationKey_.reset(); }
    // Between a stop and the next start (a token renewal restarts the engine) there is none.
    bool isStarted() const { return session_.has_value(); }
    const std::optional<QString>& openConversationKey() const { return openConversationKey_; }

    // ---- message and conversation actions (chat_repository_actions.cpp) ----
    // Server first, then the store: a failed server call leaves the store as it was. The
    // shared welcome/system row "0:0" and "local:" rows are unknown to the server: deleting
    // them is local only, pinning and muting them is refused.
    static const QString kRecallRefusedText;          // "仅可撤回已发送的自己的消息"
    static const QString kNothingToForwardText;       // "没有可转发的消息"
    static const QString kAudioNotSentText;           // "语音消息尚未发送完成"
    static const QString kStrongNotifyPrivateOnlyText;  // "强通知仅支持单聊好友"
    static const QString kLocalOnlyConversationText;  // "该会话仅保存在本地，无法置顶或免打扰"

    // Own messages with a server id only; the recall is stored at once (the peers learn it
    // from the server's sync event).
    virtual QCoro::Task<void> recallMessage(Conversation conversation, ChatMessage message);
    // An own failed message goes locally only; any other needs a server id.
    virtual QCoro::Task<void> deleteMessage(Conversation conversation, ChatMessage message);
    // Only the messages with a server id: one server batch, then each locally.
    virtual QCoro::Task<void> deleteMessages(Conversation conversation, std::vector<ChatMessage> messages);
    // Forwards the sent ones, then stores the target when new and opens it.
    virtual QCoro::Task<void> forwardMessages(std::vector<ChatMessage> messages, Conversation target);
    virtual QCoro::Task<void> setReaction(ChatMessage message, QString emoji, bool add);
    virtual QCoro::Task<GroupPinnedMessage> pinMessage(QString groupId, ChatMessage message);
    virtual QCoro::Task<void> removePinnedMessage(QString groupId, QString messageId);
    virtual QCoro::Task<void> reportMessage(ChatMessage message, QString reason);
    // Reports the action taken in a message's card with the message's surface context, then
    // marks the action consumed in the store.
    virtual QCoro::Task<void> reportOpenAction(ChatMessage message, QString actionKey, QString displayText, Json meta);
    virtual QCoro::Task<AudioTranscription> transcribeAudio(ChatMessage message);

    // The flags change on the server; the list sync that follows brings them into the store.
    virtual QCoro::Task<void> setMuted(Conversation conversation, bool muted);
    virtual QCoro::Task<void> setPinned(Conversation conversation, bool pinned);
    // Private conversations only: strong notify is a setting of the friend.
    virtual QCoro::Task<void> setStrongNotify(Conversation conversation, bool enabled);
    // Removes the row (its messages stay) on the server and here; closes it when open.
    virtual QCoro::Task<void> deleteConversation(Conversation conversation);
    virtual QCoro::Task<void> removeLocalConversation(Conversation conversation);
    virtual QCoro::Task<void> clearLocalHistory(Conversation conversation);

    // A sidecar session shown in a conversation: its bot's private messages land there.
    // Both the session id and the key must be given.
    void registerSidecarSession(const QString& surfaceSessionId, const QString& localKey, const QString& botUserId);
    void unregisterSidecarSession(const QString& surfaceSessionId) { sidecars_.remove(surfaceSessionId.trimmed()); }
    // The newest page of one sidecar session with `botUserId`, stored as messages of
    // `conversation` (the one that shows the sidecar). Empty without bot or session id.
    virtual QCoro::Task<std::vector<ChatMessage>> fetchSidecarHistory(Conversation conversation, QString botUserId,
                                                                      QString surfaceSessionId);
    // The newest page of a private app chat, sidecar traffic left out. Without a session id
    // only when `allowWithoutSession`; otherwise empty without a request.
    virtual QCoro::Task<std::vector<ChatMessage>> fetchAppChatHistory(Conversation conversation,
                                                                      QString surfaceSessionId,
                                                                      bool allowWithoutSession = false);

    // The built-in AI assistant's conversations, passed through from the server.
    virtual QCoro::Task<QList<AgentConversation>> listAiAgentConversations();
    virtual QCoro::Task<AgentConversation> createAiAgentConversation(QString title = QStringLiteral("新会话"));
    virtual QCoro::Task<AgentConversation> getCurrentAiAgentConversation();
    virtual QCoro::Task<AgentConversation> activateAiAgentConversation(QString conversationId);
    virtual QCoro::Task<void> deleteAiAgentConversation(QString conversationId);
    virtual QCoro::Task<QList<AgentConversationMessage>> listAiAgentConversationMessages(QString conversationId);
    // Asks the server to stop the running answer; never fails.
    virtual QCoro::Task<void> cancelAiTask();
    // ---- end of message and conversation actions ----

    // Actions served straight from the REST client.
    virtual QCoro::Task<std::optional<Json>> fetchPinnedMessage(QString groupId);
    virtual QCoro::Task<Json> fetchReactions(ChatMessage message);

    // ==== sending and attachments (chat_repository_send.cpp, chat_repository_attachments.cpp) ====
    // A send stores its local echo (pending, under "local:<client id>") before the packet
    // leaves and arms one receipt timer of kPendingTimeoutMs; the receipt, the message's
    // return or a sync ends it, else the echo fails with kSendTimeoutText.
    struct TextSendOptions {
        MentionLabels mentionLabels;
        GroupMessageVisibility visibility;
        std::optional<QString> replyToMessageId;
        QString replyToSenderName;
        QString replyToContent;
    };
    static const QString kUploadMissingFileIdText;  // "上传响应缺少文件 ID"
    static const QString kNoAttachmentUrlText;      // "消息没有可用的附件地址"
    static const QString kUnsupportedAttachmentUrlText;

    // A text of blanks sends nothing.
    virtual QCoro::Task<void> sendText(Conversation conversation, QString text,
                                       std::optional<AssistantMessageRoute> route = std::nullopt,
                                       TextSendOptions options = {});
    // Uploads first (nothing is stored when the upload fails). Without `asImage` the
    // upload's own kind decides.
    virtual QCoro::Task<void> sendFile(Conversation conversation, QString filePath, GroupMessageVisibility visibility,
                                       std::optional<bool> asImage = std::nullopt, TransferProgress onProgress = {});
    virtual QCoro::Task<void> sendVideo(Conversation conversation, QString filePath, GroupMessageVisibility visibility,
                                        TransferProgress onProgress = {});
    virtual QCoro::Task<void> sendAudio(Conversation conversation, QString filePath, qint64 durationSeconds,
                                        GroupMessageVisibility visibility, TransferProgress onProgress = {});
    // An own failed message goes again under the same local row, to the same readers.
    virtual QCoro::Task<void> resendMessage(Conversation conversation, ChatMessage message);
    bool isAwaitingReceipt(const QString& clientId) const { return receiptTimers_.contains(clientId); }
    // Messages sent and not yet confirmed or failed.
    int awaitingReceiptCount() const { return int(receiptTimers_.size()); }

    // "/x" against the REST base URL's origin; absolute and empty texts unchanged.
    QString resolveRemoteUrl(const QString& url) const;
    // The resolved download (else preview) URL of the message; only http and https.
    QString attachmentUrl(const ChatMessage& message) const;
    // The local file name: the message's file name made safe (safeFileName), else "voice_" or
    // "attachment_" with the server (else local) id and the download URL's extension.
    static QString attachmentFileName(const ChatMessage& message);
    virtual QCoro::Task<void> saveAttachment(ChatMessage message, QString targetPath, TransferProgress onProgress = {});
    // The attachment's path in the cache, one folder per message, downloaded only when the
    // file is not there yet (a file appears there only when complete).
    virtual QCoro::Task<QString> cacheAttachment(ChatMessage message, TransferProgress onProgress = {});
    // The cache's root; the system temporary folder's "orvane_attachments" by default.
    void setAttachmentCacheDir(QString dir) { attachmentCacheDir_ = std::move(dir); }
    QString attachmentCacheDir() const;

protected:
    // Hands a built packet to the realtime client (tests capture it here).
    virtual void dispatchPacket(const OutgoingMessagePacket& packet);

private:
    using PacketBuilder = std::function<OutgoingMessagePacket(const QString& clientId)>;
    QCoro::Task<void> sendAttachment(Conversation conversation, QString messageType, PacketBuilder build,
                                     GroupMessageVisibility visibility);
    QCoro::Task<UploadedFile> uploadForSend(QString filePath, QString fileTag, TransferProgress onProgress);
    ChatMessageFields echoFields(const Conversation& conversation, const QString& clientId) const;
    QCoro::Task<void> storeAndSend(QString accountId, ChatMessage echo, OutgoingMessagePacket packet);
    void trackPendingReceipt(QString accountId, QString clientId);

    const ChatPacketFactory packets_{};
    QString attachmentCacheDir_;

public:
    // ==== end of sending and attachments ====

    const std::shared_ptr<ImRealtimeClient>& realtimeClient() const { return realtime_; }
    const std::shared_ptr<ImApiClient>& apiClient() const { return api_; }
    const std::shared_ptr<LocalDatabase>& database() const { return database_; }
    const AccountSettingsLoader& accountSettingsLoader() const { return accountSettings_; }

    // Tuning.
    static constexpr qint64 kRestoreCheckMs = 20'000;
    static constexpr qint64 kPollIntervalMs = 10'000;
    static constexpr qint64 kPendingTimeoutMs = 20'000;
    static constexpr qint64 kAuthRetryWindowMs = 30'000;
    // A poll reads the account settings at most once per this span: every changed
    // conversation of one poll shares one answer.
    static constexpr qint64 kSettingsReuseMs = 5'000;
    static constexpr int kMaxDeltaPages = 200;
    // Packets taken from the inbox at once; their consecutive incoming messages are stored
    // in one transaction.
    static constexpr int kMaxPacketBatch = 1000;
    // Incoming messages that could not be stored are tried again this often; at most this
    // many are kept (past it the oldest go, and their conversations' delta sync brings them).
    static constexpr qint64 kStoreRetryMs = 15'000;
    static constexpr std::size_t kMaxUnstoredMessages = 5000;

Q_SIGNALS:
    // A conversation-list sync has begun.
    void conversationSyncStarted();
    // Failure texts of sends, for the workspace's notices.
    void sendFailed(const QString& reason);
    // A friend relation changed ("friend_relation" sync event).
    void peerRelationChanged(const ChatPeerRelationSync& change);
    // A batch of received packets has been handled (see isHandlingPacketBatch).
    void packetBatchHandled();
    // storageNotice() changed.
    void storageNoticeChanged();

protected:
    // ---- steps (protected for tests) ----
    // One packet on its own; its failure reaches the caller.
    QCoro::Task<void> handlePacket(Json packet);
    // Packets in arrival order: runs of incoming messages are stored as one batch, every other
    // packet is handled alone between them, so the order's effect is that of one at a time.
    // A failing packet is logged and the others still handled.
    QCoro::Task<void> handlePackets(std::vector<Json> packets);
    // One walk of a conversation's history after its cursor: the new incoming messages the
    // store did not hold before, and whether the walk reached the server's end (an empty
    // answer, a last page within the page size, nothing after the cursor) rather than stopping
    // short (the page cap, a page without ids).
    struct DeltaWalk {
        std::vector<ChatMessage> fresh;
        bool reachedEnd = false;
    };
    // Walks of one conversation run one after another: a second one starts from the cursor the
    // first left, so no gap is fetched twice.
    QCoro::Task<DeltaWalk> walkConversation(AuthSession session, Conversation conversation);
    // walkConversation's new incoming messages.
    QCoro::Task<std::vector<ChatMessage>> syncConversationDelta(AuthSession session, Conversation conversation);
    QCoro::Task<void> pollIncomingMessages();
    void enqueuePoll();
    // Closes every gap the realtime channel may have left: stores the server's list and
    // delta-syncs each conversation whose last message on the server is not older than the
    // newest one stored. Runs on the packet chain at start and on every realtime connect; one
    // that failed is asked for again by the next poll.
    QCoro::Task<void> catchUpConversations();
    void enqueueCatchUp();
    // Fetches the server's conversation list and stores it, the open one's counts as zero.
    QCoro::Task<QList<Conversation>> storeServerConversations(QString accountId);
    // syncConversations' work: the list as the server gave it, stored.
    QCoro::Task<QList<Conversation>> fetchAndStoreConversations();
    // Raises (or, with none, takes down) the storage notice.
    void setStorageNotice(std::optional<QString> notice);

private:
    // Thrown into a step that resumes after the engine was disposed or destroyed: it unwinds
    // without touching the engine.
    struct EngineGone : std::exception {
        const char* what() const noexcept override { return "chat engine disposed"; }
    };
    // Awaits `task`, then fails with EngineGone when the engine is no longer alive. Every wait
    // of an engine step goes through it.
    template <typename T>
    QCoro::Task<T> live(QCoro::Task<T> task) {
        auto alive = alive_;  // read before the first wait, while `this` is valid
        // A task that fails after the engine went (its request aborted as the client closed)
        // ends as EngineGone too: the caller's handler must not reach into the engine.
        if constexpr (std::is_void_v<T>) {
            try {
                co_await std::move(task);
            } catch (...) {
                if (!*alive) throw EngineGone();
                throw;
            }
            if (!*alive) throw EngineGone();
        } else {
            std::optional<T> value;
            try {
                T got = co_await std::move(task);
                value.emplace(std::move(got));
            } catch (...) {
                if (!*alive) throw EngineGone();
                throw;
            }
            if (!*alive) throw EngineGone();
            co_return std::move(*value);
        }
    }

    struct Sidecar {
        QString localKey;
        QString botUserId;
    };

    void requireSession() const;
    QCoro::Task<DeltaWalk> walkConversationAlone(AuthSession session, Conversation conversation);
    // After a walk of the open conversation: marks it read, in the store and on the server,
    // when the walk reached the server's end and the caller wants the mark (the walk brought
    // something new, or the conversation was just opened) or one is owed. A walk that stopped
    // short leaves a wanted mark owed to the next walk that reaches the end.
    QCoro::Task<void> settleOpenRead(QString accountId, Conversation conversation, bool reachedEnd, bool wanted);
    bool readMarkOwed(const QString& key) const { return readOwedKey_ && *readOwedKey_ == key; }
    QString accountId() const;
    void armPollTimer();
    void armRestoreTimer(QString accountId);
    QCoro::Task<void> startConversationPolling();
    QCoro::Task<void> ensureWelcomeMessage();
    QCoro::Task<void> expireRestoredPending(QString accountId);
    QCoro::Task<std::vector<ChatMessage>> seedFromLatestPage(QString accountId, Conversation conversation);
    QCoro::Task<std::optional<AccountSettings>> loadAccountSettings();
    void cancelReceiptTimeouts(const QSet<QString>& clientIds);
    void markReadOnServer(const Conversation& conversation);
    void publishSendFailure(const QString& reason);
    void onRealtimeAuthRejected();
    QCoro::Task<void> recoverRealtimeAuth();
    void installAuthHook();

    QCoro::Task<void> handleReceipt(Json packet, Json payload);
    QCoro::Task<void> failInFlightPending(QString accountId, QString reason, QString localKey);
    QCoro::Task<void> handleSyncEvent(Json packet, Json payload);
    // An incoming private or group message packet with its payload.
    struct IncomingPacket {
        QString kind;
        Json packet;
        Json payload;
    };
    // The packet (moved in) as an incoming message; none, with the packet left as it was,
    // for every other packet.
    static std::optional<IncomingPacket> asIncomingMessage(Json& packet);
    void receivePacket(const Json& packet);
    // Awaits a packet step; its failure is logged and ends nothing else (the engine's end
    // still unwinds).
    QCoro::Task<void> loggingFailure(QCoro::Task<void> step);
    QCoro::Task<void> drainInbox();
    // With `leavePending` the last batch is still being stored when the task ends (see
    // pendingStore_); otherwise every message is stored by then.
    QCoro::Task<void> handleIncomingMessages(std::vector<IncomingPacket> packets, bool leavePending = false);
    // A decoded incoming message with what the store needs and what follows it.
    struct PreparedMessage {
        ChatMessage message;
        Conversation conversation;
        bool mentioned = false;
        QString clientId;  // of an own message, for its receipt timer
        // The conversation's count already holds it: the server listed the conversation after
        // it had sent this message.
        bool countedByServer = false;
    };
    // Stores the batch and settles its receipt timers and server read marks; a failure is
    // logged (the engine's end unwinds).
    QCoro::Task<void> storePrepared(QString accountId, std::vector<PreparedMessage> batch,
                                    std::optional<QString> openKey);
    // Waits for the batch being stored, if any.
    QCoro::Task<void> settlePendingStore();
    QString privatePeerId(const Json& packet, const Json& payload, const QString& accountId) const;

    // ---- when the store fails under the engine (chat_repository_storage.cpp) ----
    // Stores incoming messages behind those kept from earlier tries. None when storing failed
    // on the disk: the messages are kept, the notice is up and a retry is armed. Otherwise the
    // result for `rows` alone.
    QCoro::Task<std::optional<IncomingBatchResult>> storeIncoming(QString accountId, std::vector<IncomingMessage> rows);
    // A write of the poll or of a kept batch failed on the disk: raises the notice and arms the
    // retry; the conversations of `keys` (all of them when `everyConversation`) are delta-synced
    // once storing works. False (and nothing done) for any other error.
    bool noteStoringFailure(const std::exception& error, const QSet<QString>& keys, bool everyConversation);
    // Drops what was kept for another account.
    void keepingFor(const QString& accountId);
    void armStoreRetry();
    QCoro::Task<void> retryUnstored();
    void storingWorksAgain();
    // Delta-syncs the conversations on the poll chain; all stored ones when `keys` is none.
    void enqueueDeltaSync(std::optional<QSet<QString>> keys);
    // With `reseed`, each from its newest page, whatever its cursor.
    QCoro::Task<void> deltaSync(std::optional<QSet<QString>> keys, bool reseed);
    // After a damaged store file was replaced: the list and every conversation's newest page
    // again, once per replacement and account.
    void resyncIfStoreReplaced();


    std::shared_ptr<LocalDatabase> database_;
    // Where incoming messages find their conversation.
    ConversationIndex conversations_{database_};
    std::shared_ptr<ImApiClient> api_;
    std::shared_ptr<ImRealtimeClient> realtime_;
    std::shared_ptr<DesktopNotificationService> toasts_;
    AccountSettingsLoader accountSettings_;
    std::shared_ptr<Clock> clock_;
    QMetaObject::Connection packetSubscription_;
    // The batch of incoming messages the store writes while the engine decodes the next one;
    // settled before the next batch is stored and before any other packet or chain step.
    std::optional<QCoro::Task<void>> pendingStore_;
    // Packets received and not yet taken by the packet chain; a drain runs or waits on the
    // chain while drainQueued_.
    std::deque<Json> inbox_;
    bool drainQueued_ = false;
    bool inPacketBatch_ = false;
    SerialQueue packetChain_;
    SerialQueue pollChain_;
    // Poll ticks that arrived while a poll ran: at most one more poll waits behind it.
    bool pollQueued_ = false;
    QMetaObject::Connection stateSubscription_;
    bool catchUpOwed_ = false;
    // A catch-up waits on the poll chain and has not begun: later requests fold into it.
    bool catchUpQueued_ = false;
    QHash<QString, std::shared_ptr<ScheduledCall>> receiptTimers_;
    std::unique_ptr<ScheduledCall> restoreTimer_;
    std::unique_ptr<ScheduledCall> pollTimer_;
    bool backgroundPaused_ = false;
    std::optional<AuthSession> session_;
    std::optional<QString> openConversationKey_;
    // The open conversation, when its read mark waits for a walk that reaches the server's end.
    std::optional<QString> readOwedKey_;
    // Per account and conversation key, the queue its walks take turns on; gone when idle.
    QHash<QString, std::shared_ptr<SerialQueue>> walks_;
    std::optional<qint64> lastAuthRejectionMs_;
    QHash<QString, Sidecar> sidecars_;
    std::optional<std::pair<qint64, std::optional<AccountSettings>>> settingsCache_;
    bool disposed_ = false;
    // Incoming messages not stored yet (see storageNotice()), for the account that got them.
    std::deque<IncomingMessage> unstored_;
    QString unstoredAccount_;
    QSet<QString> unstoredKeys_;
    bool unstoredEverywhere_ = false;
    std::optional<QString> storageNotice_;
    std::unique_ptr<ScheduledCall> storeRetryTimer_;
    // Per account, the store replacements already resynced.
    QHash<QString, int> resyncedReplacements_;
    // Shared with every running step: false once the engine is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvane
