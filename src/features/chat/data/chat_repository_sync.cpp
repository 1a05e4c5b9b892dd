// Conversation sync: the full list, the 10 s poll with its per-conversation delta sync and
// toasts, the welcome conversation of a new account, expiring restored sends, and the open
// conversation.
#include "features/chat/data/chat_repository.h"

#include "core/errors/app_errors.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/utils/async.h"
#include "data/local/local_database.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_log.h"
#include "features/chat/data/message_page_decoding.h"
#include "domain/chat/mention_payload.h"
#include "domain/chat/message_content.h"

#include <QRegularExpression>

namespace orvane {

const QString ChatRepository::kWelcomeKey = QStringLiteral("0:0");
const QString ChatRepository::kWelcomeText = QStringLiteral(
    "欢迎使用zizIM！\n"
    "\n"
    "你可以使用以下功能：\n"
    "📩 发送消息：支持文字、图片、文件、语音\n"
    "👥 群组聊天：创建群组，邀请成员加入\n"
    "📇 联系人：管理好友和通讯录\n"
    "🏢 公司管理：创建和管理公司组织架构\n"
    "📋 审批流程：发起和审批工作流\n"
    "🔔 通知中心：查看好友申请、公司邀请等\n"
    "⭐ 收藏：收藏重要消息\n"
    "🔍 搜索：全局搜索消息和联系人\n"
    "\n"
    "💡 在聊天中输入 @汀澜小助手 可以向我提问，我会告诉你更多功能详情！");

namespace {

const QString kSystemSender = QStringLiteral("__system__");
const QString kMentionPrefix = QStringLiteral("[有人@你] ");

Conversation welcomeConversation() {
    ConversationFields f;
    f.serverId = QStringLiteral("welcome:0");
    f.targetId = QStringLiteral("0");
    f.type = ConversationType::Private;
    f.title = QStringLiteral("欢迎");
    f.preview = QStringLiteral("欢迎使用zizIM");
    return Conversation(std::move(f));
}

ChatMessage welcomeMessage(const QDateTime& now) {
    ChatMessageFields f;
    f.localId = QStringLiteral("welcome:") + QString::number(now.toMSecsSinceEpoch());
    f.conversationKey = ChatRepository::kWelcomeKey;
    f.targetId = QStringLiteral("0");
    f.conversationType = ConversationType::Private;
    f.senderId = kSystemSender;
    f.msgType = QStringLiteral("text");
    f.content = ChatRepository::kWelcomeText;
    f.contentText = ChatRepository::kWelcomeText;
    f.sentAt = now;
    f.status = 0;
    f.syncState = MessageSyncState::Sent;
    return ChatMessage(std::move(f));
}

bool isMentionNode(const Json& node) { return json::readString(node, "type") == u"mention"; }
bool isTrue(const Json& node, std::string_view key) {
    const Json* value = json::find(node, key);
    return value && value->is_boolean() && value->get<bool>();
}

Json atUserIdsFromMessage(const ChatMessage& message) {
    Json ids = Json::array();
    for (const Json& node : message.structuredNodes()) {
        if (!isMentionNode(node) || isTrue(node, "isAll")) continue;
        const QString id = json::readString(node, "targetId");
        if (!id.isEmpty() && id != u"all") ids.push_back(id.toStdString());
    }
    return ids;
}

bool atAllFromMessage(const ChatMessage& message) {
    for (const Json& node : message.structuredNodes()) {
        if (isMentionNode(node) && (isTrue(node, "isAll") || json::readString(node, "targetId") == u"all")) return true;
    }
    static const QRegularExpression kAtAll(QStringLiteral("@(all|ALL|所有人)"));
    return kAtAll.match(message.displayText()).hasMatch();
}

// Newest server id of the page by id order; on equal ids the first.
std::optional<QString> newestServerId(const std::vector<ChatMessage>& messages) {
    std::optional<QString> newest;
    for (const ChatMessage& m : messages) {
        const QString id = m.serverId().value_or(QString());
        if (id.isEmpty()) continue;
        if (!newest || compareSnowflakeIds(id, *newest) > 0) newest = id;
    }
    return newest;
}

}  // namespace

std::vector<ChatMessage> decodeMessagePage(const QList<Json>& raw, const Conversation& conversation,
                                           const QString& account) {
    std::vector<ChatMessage> messages;
    messages.reserve(raw.size());
    for (const Json& map : raw) {
        try {
            messages.push_back(ChatMessage::fromApi(conversation, account, map));
        } catch (const std::exception& e) {
            qCWarning(lcChat).noquote() << "skipped undecodable message in" << conversation.localKey() << ":"
                                        << e.what();
        }
    }
    return messages;
}

QCoro::Task<void> ChatRepository::syncConversations() {
    co_await live(fetchAndStoreConversations());
}

QCoro::Task<QList<Conversation>> ChatRepository::fetchAndStoreConversations() {
    const QString account = accountId();
    Q_EMIT conversationSyncStarted();
    QList<Conversation> list = co_await live(api_->fetchConversations());
    co_await live(database_->upsertConversations(account, std::vector<Conversation>(list.begin(), list.end())));
    co_return list;
}

QCoro::Task<void> ChatRepository::startConversationPolling() {
    pollTimer_.reset();
    auto alive = alive_;
    try {
        co_await live(syncConversations());
    } catch (...) {
        // The first sync never fails start; the poll tries again.
    }
    if (!*alive) co_return;
    fireAndForget(ensureWelcomeMessage(), QStringLiteral("ChatRepository.welcome"));
    // The list just stored looks unchanged to the poll, whatever arrived while the client was
    // away: the catch-up fetches it.
    if (session_) enqueueCatchUp();
    if (session_ && !backgroundPaused_) armPollTimer();
}

void ChatRepository::enqueuePoll() {
    // One poll runs and at most one more waits: ticks that arrive meanwhile fold into it.
    if (pollChain_.busy()) {
        if (pollQueued_) return;
        pollQueued_ = true;
    }
    auto alive = alive_;
    fireAndForget(pollChain_.run([this, alive]() -> QCoro::Task<void> {
                      if (!*alive) co_return;
                      pollQueued_ = false;
                      // A catch-up that failed is owed until one succeeds.
                      if (catchUpOwed_ && session_ && !backgroundPaused_) enqueueCatchUp();
                      try {
                          co_await live(pollIncomingMessages());
                      } catch (const EngineGone&) {
                      } catch (const std::exception& e) {
                          qCDebug(lcChat).noquote() << "poll failed:" << e.what();
                          noteStoringFailure(e, {}, true);
                      } catch (...) {
                      }
                  }),
                  QStringLiteral("ChatRepository.poll"));
}

void ChatRepository::enqueueCatchUp() {
    catchUpOwed_ = true;
    if (catchUpQueued_) return;
    catchUpQueued_ = true;
    auto alive = alive_;
    // On the packet chain: live messages wait behind it, so the gap is stored before them and
    // `seq` keeps the server's order.
    fireAndForget(packetChain_.run([this, alive]() -> QCoro::Task<void> {
                      if (!*alive) co_return;
                      catchUpQueued_ = false;
                      try {
                          co_await live(catchUpConversations());
                      } catch (const EngineGone&) {
                      } catch (const std::exception& e) {
                          // A disk that refuses the list is told as every refused write is.
                          if (noteStoringFailure(e, {}, true)) {
                              qCWarning(lcChat).noquote() << "catch-up not stored:" << e.what();
                          } else {
                              qCDebug(lcChat).noquote() << "catch-up failed:" << e.what();
                          }
                      } catch (...) {
                      }
                  }),
                  QStringLiteral("ChatRepository.catchUp"));
}

QCoro::Task<QList<Conversation>> ChatRepository::storeServerConversations(QString account) {
    QList<Conversation> server = co_await live(api_->fetchConversations());
    // The open conversation is read: its counts are stored as zero.
    if (openConversationKey_) {
        for (Conversation& c : server) {
            if (c.localKey() != *openConversationKey_) continue;
            ConversationChanges zero;
            zero.unreadCount = 0;
            zero.mentionUnreadCount = 0;
            c = c.copyWith(zero);
        }
    }
    co_await live(database_->upsertConversations(account, std::vector<Conversation>(server.begin(), server.end())));
    co_return server;
}

QCoro::Task<void> ChatRepository::catchUpConversations() {
    if (!session_) {
        catchUpOwed_ = false;
        co_return;
    }
    const AuthSession session = *session_;
    const QString account = session.userId();
    const QList<Conversation> server = co_await live(storeServerConversations(account));
    const QHash<QString, qint64> newest = co_await live(database_->newestServerMessageTimes(account));
    for (const Conversation& entry : server) {
        if (!session_ || session_->userId() != account) co_return;
        if (!entry.lastMessageAt()) continue;
        // In whole seconds: the list may give the time coarser than the messages do, and a
        // message of the same second may still be missing.
        const auto stored = newest.constFind(entry.localKey());
        if (stored != newest.constEnd() && *stored / 1000 > entry.lastMessageAt()->toMSecsSinceEpoch() / 1000 &&
            !readMarkOwed(entry.localKey()))
            continue;
        const DeltaWalk walk = co_await live(walkConversation(session, entry));
        co_await live(settleOpenRead(account, entry, walk.reachedEnd, !walk.fresh.empty()));
    }
    catchUpOwed_ = false;
}

QCoro::Task<void> ChatRepository::ensureWelcomeMessage() {
    try {
        if (!session_) co_return;
        const QString account = session_->userId();
        const auto stored = co_await live(database_->listConversations(account));
        if (!stored.empty()) co_return;
        std::vector<Conversation> welcome{welcomeConversation()};
        co_await live(database_->upsertConversations(account, std::move(welcome)));
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_->nowMs());
        std::vector<ChatMessage> messages{welcomeMessage(now)};
        co_await live(database_->upsertMessages(account, std::move(messages)));
        co_await live(database_->incrementConversationUnread(account, kWelcomeKey));
    } catch (const std::exception& e) {
        qCDebug(lcChat).noquote() << "welcome failed:" << e.what();
    }
}

QCoro::Task<void> ChatRepository::expireRestoredPending(QString account) {
    const QDateTime cutoff = QDateTime::fromMSecsSinceEpoch(clock_->nowMs() - kPendingTimeoutMs);
    co_await live(database_->expirePendingMessages(account, cutoff));
}

QCoro::Task<std::optional<AccountSettings>> ChatRepository::loadAccountSettings() {
    const qint64 now = clock_->nowMs();
    if (settingsCache_ && now - settingsCache_->first < kSettingsReuseMs && now >= settingsCache_->first) {
        const std::optional<AccountSettings> kept = settingsCache_->second;
        co_return kept;
    }
    // A failure reaches the poll and ends it; nothing is kept.
    std::optional<AccountSettings> settings;
    if (accountSettings_) settings = co_await live(callHeld(accountSettings_));
    settingsCache_ = std::make_pair(now, settings);
    co_return settings;
}

void ChatRepository::cancelReceiptTimeouts(const QSet<QString>& clientIds) {
    for (const QString& id : clientIds) {
        if (id.isEmpty()) continue;
        if (auto timer = receiptTimers_.take(id)) timer->cancel();
    }
}

void ChatRepository::markReadOnServer(const Conversation& conversation) {
    auto api = api_;
    fireAndForget(
        [](std::shared_ptr<ImApiClient> api, Conversation c) -> QCoro::Task<void> {
            try {
                co_await api->markRead(std::move(c));
            } catch (...) {
            }
        }(std::move(api), conversation),
        QStringLiteral("ChatRepository.markRead"));
}

QCoro::Task<void> ChatRepository::pollIncomingMessages() {
    if (backgroundPaused_ || !session_) co_return;
    const AuthSession session = *session_;
    const QString account = session.userId();
    auto alive = alive_;
    const auto snapshotList = co_await live(database_->listConversations(account));
    QHash<QString, Conversation> snapshot;
    for (const Conversation& c : snapshotList) snapshot.insert(c.localKey(), c);
    const QList<Conversation> server = co_await live(storeServerConversations(account));
    for (const Conversation& entry : std::as_const(server)) {
        if (!*alive || !session_) co_return;
        const auto before = snapshot.constFind(entry.localKey());
        bool changed;
        if (before != snapshot.constEnd()) {
            const auto& was = before->lastMessageAt();
            changed = (entry.lastMessageAt() && (!was || *was < *entry.lastMessageAt())) ||
                      entry.unreadCount() > before->unreadCount() ||
                      entry.mentionUnreadCount() > before->mentionUnreadCount();
        } else {
            changed = entry.unreadCount() > 0 || entry.mentionUnreadCount() > 0;
        }
        // The open conversation still owed its read mark is walked until a walk reaches the end.
        if (!changed && !readMarkOwed(entry.localKey())) continue;
        const DeltaWalk walk = co_await live(walkConversation(session, entry));
        const std::vector<ChatMessage>& fresh = walk.fresh;
        if (fresh.empty()) {
            co_await live(settleOpenRead(account, entry, walk.reachedEnd, false));
            continue;
        }
        const ChatMessage* newest = &fresh.front();
        for (const ChatMessage& m : fresh)
            if (m.sentAt() > newest->sentAt()) newest = &m;
        const ChatMessage message = *newest;
        bool mentioned = false;
        if (entry.type() == ConversationType::Group) {
            const Json probe{{"content", message.content().toStdString()},
                             {"contentText", message.displayText().toStdString()},
                             {"atUserIds", atUserIdsFromMessage(message)},
                             {"atAll", atAllFromMessage(message)}};
            mentioned = isMentionPayloadForUser(probe, account);
        }
        const std::optional<AccountSettings> loaded = co_await live(loadAccountSettings());
        const AccountSettings settings = loaded ? *loaded : AccountSettings();
        if (!*alive) co_return;
        bool muted;
        if (!settings.notifyMessage) {
            muted = true;
        } else if (entry.type() == ConversationType::Group) {
            const bool mentionCounts = settings.notifyGroupAt && mentioned;
            muted = (!settings.notifyGroup && !mentionCounts) ||
                    (entry.isMuted() && !mentionCounts && !entry.isStrongNotify());
        } else {
            muted = entry.isMuted() && !entry.isStrongNotify();
        }
        QString body = message.displayText().trimmed();
        if (body.isEmpty()) body = message_content::summaryFor(message.msgType(), message.content()).trimmed();
        if (mentioned) body = kMentionPrefix + body;
        if (toasts_) co_await live(toasts_->showMessage(body, entry.localKey(), muted, entry.title(), entry.isStrongNotify()));
        if (!*alive) co_return;
        co_await live(settleOpenRead(account, entry, walk.reachedEnd, true));
    }
}

QCoro::Task<void> ChatRepository::settleOpenRead(QString account, Conversation conversation, bool reachedEnd,
                                                 bool wanted) {
    const QString key = conversation.localKey();
    if (!openConversationKey_ || *openConversationKey_ != key) co_return;
    if (!reachedEnd) {
        // Messages still missing must not be marked read, here or on the server.
        if (wanted) readOwedKey_ = key;
        co_return;
    }
    if (!wanted && !readMarkOwed(key)) co_return;
    if (readMarkOwed(key)) readOwedKey_.reset();
    co_await live(database_->markConversationRead(account, key));
    markReadOnServer(conversation);
}

QCoro::Task<std::vector<ChatMessage>> ChatRepository::syncConversationDelta(AuthSession session,
                                                                            Conversation conversation) {
    DeltaWalk walk = co_await live(walkConversation(std::move(session), std::move(conversation)));
    co_return std::move(walk.fresh);
}

QCoro::Task<ChatRepository::DeltaWalk> ChatRepository::walkConversation(AuthSession session,
                                                                       Conversation conversation) {
    // The opened conversation's sync, the catch-up and the poll may ask at once: they take
    // turns, and each begins where the one before it left the cursor.
    const QString slot = session.userId() + u'\n' + conversation.localKey();
    std::shared_ptr<SerialQueue> queue = walks_.value(slot);
    if (!queue) {
        queue = std::make_shared<SerialQueue>();
        walks_.insert(slot, queue);
    }
    auto alive = alive_;
    std::optional<DeltaWalk> walk;
    std::exception_ptr failure;
    auto job = [this, alive, session, conversation]() -> QCoro::Task<DeltaWalk> {
        // A turn that comes after the engine went must not reach into it.
        if (!*alive) throw EngineGone();
        co_return co_await live(walkConversationAlone(session, conversation));
    };
    try {
        auto turn = queue->run(job);  // named: g++ 12 destroys temporaries of co_await expressions twice
        walk = co_await turn;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) throw EngineGone();
    if (!queue->busy() && walks_.value(slot) == queue) walks_.remove(slot);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*walk);
}

QCoro::Task<ChatRepository::DeltaWalk> ChatRepository::walkConversationAlone(AuthSession session,
                                                                            Conversation conversation) {
    const QString account = session.userId();
    const QString key = conversation.localKey();
    DeltaWalk walk;
    QString cursor = co_await live(database_->getSyncCursor(account, key));
    if (cursor.isEmpty()) {
        // Live messages stored before any sync leave no cursor: the history after the oldest
        // of them is taken in, or a gap behind them would stay open.
        cursor = co_await live(database_->oldestServerMessageId(account, key));
        if (cursor.isEmpty()) {
            walk.fresh = co_await live(seedFromLatestPage(account, conversation));
            walk.reachedEnd = true;  // the latest page is the server's newest
            co_return walk;
        }
        co_await live(database_->setSyncCursor(account, key, cursor));
    }
    for (int page = 0; page < kMaxDeltaPages; ++page) {
        HistorySlice slice;
        bool stale = false;
        try {
            slice = co_await live(api_->fetchHistoryAfter(conversation, cursor));
        } catch (const ImApiException&) {
            stale = true;  // a position the server no longer knows
        }
        if (stale) {
            co_await live(database_->clearSyncCursor(account, key));
            walk.fresh = co_await live(seedFromLatestPage(account, conversation));
            walk.reachedEnd = true;
            co_return walk;
        }
        if (slice.messages.isEmpty() && slice.leftOut == 0) {
            walk.reachedEnd = true;
            break;
        }
        const qsizetype answered = slice.messages.size() + slice.leftOut;
        std::vector<ChatMessage> messages = decodeMessagePage(slice.messages, conversation, account);
        for (const ChatMessage& m : messages) {
            const QString id = m.serverId().value_or(QString());
            const bool known = !id.isEmpty() && co_await live(database_->containsServerMessage(account, id));
            if (!known && !m.isMine()) walk.fresh.push_back(m);
        }
        const std::optional<QString> newest = newestServerId(messages);
        const QSet<QString> promoted = co_await live(database_->upsertMessages(account, std::move(messages)));
        cancelReceiptTimeouts(promoted);
        if (!newest) break;  // nothing to go on from: not known to be the end
        co_await live(database_->advanceSyncCursor(account, key, *newest));
        // Nothing after the cursor (a server that answers the same page again would loop):
        // the server has no more to give.
        if (compareSnowflakeIds(*newest, cursor) <= 0) {
            walk.reachedEnd = true;
            break;
        }
        cursor = *newest;
        // A page cut while it was read holds the messages nearest after the old cursor, so
        // nothing of the answer lies between it and the new one; what was left out lies after
        // the new cursor and is asked for next, whatever the server said of more.
        if (slice.leftOut > 0) continue;
        // An answer longer than the page asked for comes from a server that ignores the page
        // size: its `hasMore` says nothing about this page, so the walk goes on until an empty
        // answer or one within the page. The conversation list's newest time is no end here:
        // the list may be older than the history (the opened conversation's stored row).
        if (answered > ImApiClient::kHistoryPageSize) continue;
        if (!slice.hasMore) {
            walk.reachedEnd = true;
            break;
        }
    }
    co_return walk;
}

QCoro::Task<std::vector<ChatMessage>> ChatRepository::seedFromLatestPage(QString account, Conversation conversation) {
    const QList<Json> raw = co_await live(api_->fetchHistory(conversation));
    std::vector<ChatMessage> messages = decodeMessagePage(raw, conversation, account);
    std::vector<ChatMessage> fresh;
    for (const ChatMessage& m : messages) {
        const QString id = m.serverId().value_or(QString());
        const bool known = !id.isEmpty() && co_await live(database_->containsServerMessage(account, id));
        if (!known && !m.isMine()) fresh.push_back(m);
    }
    const std::optional<QString> newest = newestServerId(messages);
    const QSet<QString> promoted = co_await live(database_->upsertMessages(account, std::move(messages)));
    cancelReceiptTimeouts(promoted);
    if (newest) co_await live(database_->setSyncCursor(account, conversation.localKey(), *newest));
    co_return fresh;
}

QCoro::Task<void> ChatRepository::openOrCreateConversation(Conversation conversation) {
    const QString account = accountId();
    const QString key = conversation.localKey();
    const auto stored = co_await live(database_->findConversation(account, key));
    if (!stored) {
        std::vector<Conversation> list{conversation};
        co_await live(database_->upsertConversations(account, std::move(list)));
    }
    co_await live(openConversation(std::move(conversation)));
}

QCoro::Task<void> ChatRepository::openConversation(Conversation conversation) {
    const QString account = accountId();
    const AuthSession session = *session_;
    openConversationKey_ = conversation.localKey();
    // Its toasts are seen to: no longer active, still clickable in the notification centre.
    if (toasts_) toasts_->forgetConversation(conversation.localKey());
    // Read only once its history is in, up to the server's end: messages still missing must not
    // be marked read here or on the server. A walk that stops short leaves the mark owed to the
    // next walk of this conversation that reaches the end while it is open.
    readOwedKey_ = conversation.localKey();
    DeltaWalk walk;
    try {
        walk = co_await live(walkConversation(session, conversation));
    } catch (const EngineGone&) {
        throw;
    } catch (const std::exception& e) {
        qCDebug(lcChat).noquote() << "open conversation sync failed:" << e.what();
        co_return;
    }
    co_await live(settleOpenRead(account, std::move(conversation), walk.reachedEnd, true));
}

}  // namespace orvane
