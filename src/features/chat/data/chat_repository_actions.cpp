// Actions on one message or one conversation: recall, delete, forward, reactions, pins,
// reports, open actions, transcription, the conversation flags, deleting and clearing,
// sidecar and app-chat history, and the built-in AI assistant's conversations. Each checks
// what the engine knows, calls the server, and only then mirrors the result into the store.
#include "features/chat/data/chat_repository.h"

#include "core/errors/app_errors.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_log.h"
#include "features/chat/data/message_page_decoding.h"
#include "features/chat/data/open_action_context.h"
#include "domain/chat/assistant_route.h"

namespace orvane {

// Runs chat actions as coroutines between the REST client in api_ and the local store in
// database_, and feeds fetched history pages into that store. An action that writes to the store
// itself takes accountId() before its first co_await, so the write names the account that began
// the action even if the session changes meanwhile. Refusals are thrown as StateError before a
// request is made, and an exception from the server call skips the store step after it. Flag
// changes are not written directly but come back through syncConversations(). Arguments are taken
// by value because the coroutine must own them across suspensions.
const QString ChatRepository::kRecallRefusedText = QStringLiteral("仅可撤回已发送的自己的消息");
const QString ChatRepository::kNothingToForwardText = QStringLiteral("没有可转发的消息");
const QString ChatRepository::kAudioNotSentText = QStringLiteral("语音消息尚未发送完成");
const QString ChatRepository::kStrongNotifyPrivateOnlyText = QStringLiteral("强通知仅支持单聊好友");
const QString ChatRepository::kLocalOnlyConversationText = QStringLiteral("本地会话不支持此操作");

namespace {

// Folds a missing id into an empty string, so callers need a single isEmpty() test for a message
// without a server id.
QString serverIdOf(const ChatMessage& message) { return message.serverId().value_or(QString()); }

// Gives 2 for a group message and 1 for every other conversation type; transcribeAudio sends it
// along with the id.
int messageKindNumber(const ChatMessage& message) {
    return message.conversationType() == ConversationType::Group ? 2 : 1;
}

// The server knows nothing of such a row: its flags cannot be set there.
void requireServerConversation(const Conversation& conversation) {
    if (isLocalOnlyConversation(conversation)) throw StateError(ChatRepository::kLocalOnlyConversationText);
}

// A blank type counts as app chat: "" and "  " pass just like "app_chat", while any other text is
// refused.
bool isAppChatSurface(const ChatMessage& message) {
    const QString type = message.surfaceType().trimmed();
    return type.isEmpty() || type == u"app_chat";
}

}  // namespace

// ---- message actions ----

QCoro::Task<void> ChatRepository::recallMessage(Conversation conversation, ChatMessage message) {
    const QString account = accountId();
    const QString serverId = serverIdOf(message);
    // Both conditions are needed: another person's message has a server id but may not be recalled
    // here, and an own message without an id cannot be named to the server.
    if (!message.isMine() || serverId.isEmpty()) throw StateError(kRecallRefusedText);
    co_await live(api_->recallMessage(std::move(conversation), serverId));
    co_await live(database_->applyRecall(account, serverId));
}

QCoro::Task<void> ChatRepository::deleteMessage(Conversation conversation, ChatMessage message) {
    const QString account = accountId();
    // A send that failed never reached the server: only the local row exists.
    const bool ownFailed = message.isMine() && message.syncState() == MessageSyncState::Failed;
    // Only an own message in the Failed state skips the server. Any other message without a server
    // id, such as one still being sent, is refused and its row stays.
    if (!ownFailed) {
        const QString serverId = serverIdOf(message);
        if (serverId.isEmpty()) throw StateError(ImApiClient::kMessageNotSentText);
        co_await live(api_->deleteMessage(std::move(conversation), serverId));
    }
    co_await live(database_->deleteMessage(account, std::move(message)));
}

// Unlike deleteMessage, rows without a server id are passed over silently and stay in the store,
// even own failed ones. With ids "a", "" and "b", the server gets one request for a and b, and
// then those two rows are deleted one after the other.
QCoro::Task<void> ChatRepository::deleteMessages(Conversation conversation, std::vector<ChatMessage> messages) {
    const QString account = accountId();
    std::vector<ChatMessage> sent;
    QStringList ids;
    for (ChatMessage& m : messages) {
        // Read before the move below, which leaves m unusable; ids and sent stay in step, one
        // entry each per kept message.
        const QString id = serverIdOf(m);
        if (id.isEmpty()) continue;
        ids << id;
        sent.push_back(std::move(m));
    }
    // Nothing to delete on the server is not an error here: no request is made.
    if (sent.empty()) co_return;
    co_await live(api_->batchDeleteMessages(std::move(conversation), ids));
    for (ChatMessage& m : sent) co_await live(database_->deleteMessage(account, std::move(m)));
}

QCoro::Task<void> ChatRepository::forwardMessages(std::vector<ChatMessage> messages, Conversation target) {
    requireSession();
    QStringList ids;
    for (const ChatMessage& m : messages) {
        const QString id = serverIdOf(m);
        if (!id.isEmpty()) ids << id;
    }
    // Messages without a server id are dropped from the forward; it is refused only when none
    // remain, so a mixed selection goes through in part.
    if (ids.isEmpty()) throw StateError(kNothingToForwardText);
    // target is not moved here because the next step still needs it. The conversation is opened or
    // created only after the forward succeeded, so a failed one adds no conversation.
    co_await live(api_->forwardMessages(ids, target));
    co_await live(openOrCreateConversation(std::move(target)));
}

// Writes nothing to the store and does not check for a server id first; errors of the client pass
// to the caller.
QCoro::Task<void> ChatRepository::setReaction(ChatMessage message, QString emoji, bool add) {
    co_await live(api_->setReaction(std::move(message), std::move(emoji), add));
}

QCoro::Task<GroupPinnedMessage> ChatRepository::pinMessage(QString groupId, ChatMessage message) {
    co_return co_await live(api_->pinGroupMessage(std::move(groupId), std::move(message)));
}

QCoro::Task<void> ChatRepository::removePinnedMessage(QString groupId, QString messageId) {
    co_await live(api_->removePinnedMessage(std::move(groupId), std::move(messageId)));
}

QCoro::Task<void> ChatRepository::reportMessage(ChatMessage message, QString reason) {
    co_await live(api_->reportMessage(std::move(message), std::move(reason)));
}

QCoro::Task<void> ChatRepository::reportOpenAction(ChatMessage message, QString actionKey, QString displayText,
                                                   Json meta) {
    const QString account = accountId();
    const QString serverId = serverIdOf(message);
    if (serverId.isEmpty()) throw StateError(ImApiClient::kMessageNotSentText);
    // Built while message is still intact, since the last step moves it into the store call.
    Json context = buildOpenActionContextMeta(message, meta);
    // actionKey is passed unmoved because it is used again below. The action is marked consumed
    // only after the server took the report, so a failed report leaves that mark unset.
    co_await live(api_->reportOpenAction(actionKey, std::move(displayText), serverId, std::move(context),
                                         clock_->nowMs()));
    co_await live(database_->markOpenActionConsumed(account, std::move(message), std::move(actionKey)));
}

QCoro::Task<AudioTranscription> ChatRepository::transcribeAudio(ChatMessage message) {
    const QString serverId = serverIdOf(message);
    if (message.msgType() != u"audio" || serverId.isEmpty()) throw StateError(kAudioNotSentText);
    co_return co_await live(api_->transcribeAudio(serverId, messageKindNumber(message)));
}

// ---- conversation flags, deleting and clearing ----

QCoro::Task<void> ChatRepository::setMuted(Conversation conversation, bool muted) {
    requireSession();
    requireServerConversation(conversation);
    co_await live(api_->setConversationMuted(conversation.serverId(), muted));
    // The store learns the new flag from this sync. If the sync throws, the caller sees an error
    // although the server has already accepted the change.
    co_await live(syncConversations());
}

QCoro::Task<void> ChatRepository::setPinned(Conversation conversation, bool pinned) {
    requireSession();
    requireServerConversation(conversation);
    co_await live(api_->setConversationPinned(conversation.serverId(), pinned));
    co_await live(syncConversations());
}

QCoro::Task<void> ChatRepository::setStrongNotify(Conversation conversation, bool enabled) {
    requireSession();
    // Tested before the local-only check, so a group that is also local-only is refused with the
    // private-chat text.
    if (conversation.type() == ConversationType::Group) throw StateError(kStrongNotifyPrivateOnlyText);
    requireServerConversation(conversation);
    // Addressed by targetId(), not serverId() as for mute and pin: this setting belongs to the
    // friend, not to the conversation.
    co_await live(api_->setFriendStrongNotify(conversation.targetId(), enabled));
    co_await live(syncConversations());
}

QCoro::Task<void> ChatRepository::deleteConversation(Conversation conversation) {
    requireSession();
    // A local-only conversation has nothing to delete on the server, so it goes straight to the
    // local removal. For others a server error stops here and keeps the row.
    if (!isLocalOnlyConversation(conversation)) co_await live(api_->deleteConversation(conversation.serverId()));
    co_await live(removeLocalConversation(std::move(conversation)));
}

QCoro::Task<void> ChatRepository::removeLocalConversation(Conversation conversation) {
    const QString account = accountId();
    const QString key = conversation.localKey();
    co_await live(database_->deleteConversation(account, key));
    // Closed only once the row is gone: a message for it from now on counts as unread.
    if (openConversationKey_ && *openConversationKey_ == key) openConversationKey_.reset();
}

// Deletes the stored messages without telling the server, and leaves the conversation itself and
// openConversationKey_ alone.
QCoro::Task<void> ChatRepository::clearLocalHistory(Conversation conversation) {
    const QString account = accountId();
    co_await live(database_->clearConversationMessages(account, conversation.localKey()));
}

// ---- sidecar and app-chat history ----

QCoro::Task<std::vector<ChatMessage>> ChatRepository::fetchSidecarHistory(Conversation conversation,
                                                                          QString botUserId,
                                                                          QString surfaceSessionId) {
    const QString account = accountId();
    const QString session = surfaceSessionId.trimmed();
    // A blank bot or session gives an empty list without a request.
    if (botUserId.trimmed().isEmpty() || session.isEmpty()) co_return std::vector<ChatMessage>{};
    const Conversation bot = Conversation::appChatStub(botUserId, QString());
    const QList<Json> raw = co_await live(api_->fetchHistory(bot, session));
    // Filed under the conversation that shows the sidecar, not under the bot's chat.
    std::vector<ChatMessage> messages = decodeMessagePage(raw, conversation, account);
    // The store call consumes its batch, so a copy goes there and the decoded page is kept for the
    // caller.
    std::vector<ChatMessage> batch = messages;
    // What the upsert returns is handed on to end the receipt timeouts that these messages settle.
    cancelReceiptTimeouts(co_await live(database_->upsertMessages(account, std::move(batch))));
    co_return messages;
}

QCoro::Task<std::vector<ChatMessage>> ChatRepository::fetchAppChatHistory(Conversation conversation,
                                                                          QString surfaceSessionId,
                                                                          bool allowWithoutSession) {
    const QString account = accountId();
    const QString session = surfaceSessionId.trimmed();
    if (conversation.type() != ConversationType::Private) co_return std::vector<ChatMessage>{};
    // A blank session is let through only when the caller allows it; the request then carries an
    // empty session.
    if (session.isEmpty() && !allowWithoutSession) co_return std::vector<ChatMessage>{};
    const QList<Json> raw = co_await live(api_->fetchHistory(conversation, session));
    std::vector<ChatMessage> kept;
    for (ChatMessage& m : decodeMessagePage(raw, conversation, account)) {
        // Filtered before the upsert, so a dropped message is neither stored nor returned by this
        // call. A message must pass both tests: not belong to a sidecar, and have a blank or
        // "app_chat" type.
        if (isConversationSidecarSurface(m.surfaceSessionId(), m.surfaceType()) || !isAppChatSurface(m)) continue;
        kept.push_back(std::move(m));
    }
    std::vector<ChatMessage> batch = kept;
    cancelReceiptTimeouts(co_await live(database_->upsertMessages(account, std::move(batch))));
    co_return kept;
}

// ---- the built-in AI assistant ----

QCoro::Task<QList<AgentConversation>> ChatRepository::listAiAgentConversations() {
    // The assistant calls from here on go straight to the server and keep nothing in the store, so
    // each list is fetched anew.
    co_return co_await live(api_->listAiAgentConversations());
}

QCoro::Task<AgentConversation> ChatRepository::createAiAgentConversation(QString title) {
    co_return co_await live(api_->createAiAgentConversation(std::move(title)));
}

QCoro::Task<AgentConversation> ChatRepository::getCurrentAiAgentConversation() {
    co_return co_await live(api_->getCurrentAiAgentConversation());
}

QCoro::Task<AgentConversation> ChatRepository::activateAiAgentConversation(QString conversationId) {
    co_return co_await live(api_->activateAiAgentConversation(std::move(conversationId)));
}

QCoro::Task<void> ChatRepository::deleteAiAgentConversation(QString conversationId) {
    co_await live(api_->deleteAiAgentConversation(std::move(conversationId)));
}

QCoro::Task<QList<AgentConversationMessage>> ChatRepository::listAiAgentConversationMessages(QString conversationId) {
    co_return co_await live(api_->listAiAgentConversationMessages(std::move(conversationId)));
}

// Cancelling is best effort: a failure never reaches the caller, who therefore cannot tell whether
// the task was stopped. Standard exceptions leave a debug line, others are swallowed without one.
QCoro::Task<void> ChatRepository::cancelAiTask() {
    try {
        co_await live(api_->cancelAiTask());
    } catch (const std::exception& e) {
        qCDebug(lcChat).noquote() << "cancel ai task failed:" << e.what();
    } catch (...) {
    }
}

}  // namespace orvane
