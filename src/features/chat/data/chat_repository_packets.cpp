// Realtime packets: send receipts, sync events and incoming private and group messages.
// The engine's packet chain drains what has arrived and handles it in arrival order; a run of
// incoming messages is stored in one transaction, every other packet alone between runs. A
// message finds its conversation in the engine's index, and the store writes one batch while
// the engine decodes the next.
#include "features/chat/data/chat_repository.h"

#include "core/errors/app_errors.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/utils/async.h"
#include "data/remote/im_api_client.h"
#include "features/chat/data/chat_log.h"
#include "domain/chat/mention_payload.h"
#include "domain/chat/message_content.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane {

namespace {

// Passed as the default to payload.value, so a missing key reads as JSON null and goes through
// json::textOf like a present value.
const Json kNull = nullptr;

// Text of the first present value, "" when none.
QString firstText(std::initializer_list<std::pair<const Json*, std::string_view>> places) {
    // The order of the list is the precedence. The search ends at the first place that findPresent
    // accepts, and its text is returned whatever it is, so a caller that wants to skip blank texts
    // has to test for them itself, as realtimeReceiptFailReason does.
    for (const auto& [object, key] : places) {
        if (const Json* value = orvane::json::findPresent(*object, key)) return json::textOf(*value);
    }
    return {};
}

// Strict on purpose of type: a JSON true counts, while 1 or "true" reads as false.
bool isTrueFlag(const Json& object, std::string_view key) {
    const Json* value = json::find(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Folds the long wire names into the short ones that the rest of the file compares with, so
// "private_chat" and "single" take the same path. Other kinds pass through unchanged, and the
// match is case-sensitive.
QString kindName(QString kind) {
    if (kind == u"private_chat") return QStringLiteral("single");
    if (kind == u"group_chat") return QStringLiteral("group");
    return kind;
}

// Reads a number that may arrive as an integer, a float or a text. A float is cut towards zero, so
// 2.9 gives 2, and a text such as " 4 " is trimmed before it is parsed. A missing or null value
// gives nullopt, which lets callers tell it from a real 0.
std::optional<qint64> readRealtimeInt(const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_number_integer()) return value->get<qint64>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // The cast below is undefined for a double outside the qint64 range. The limit of 9.2e18
        // lies just under 2^63, about 9.223e18, so whatever passes fits.
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        return static_cast<qint64>(d);
    }
    return json::parseIntText(json::textOf(*value).trimmed());
}

// The envelope wins over the payload here, the reverse of serverIdOf. A packet whose own type is
// "group" therefore stays a group message whatever type its payload names.
QString receiptKind(const Json& packet, const Json& payload) {
    return kindName(firstText({{&packet, "messageType"}, {&packet, "type"}, {&payload, "messageType"}, {&payload, "type"}}));
}

// Both places are asked for "messageId" before either is asked for the less specific "id", so an
// envelope's own id is the last resort.
QString serverIdOf(const Json& packet, const Json& payload) {
    return firstText({{&payload, "messageId"}, {&packet, "messageId"}, {&payload, "id"}, {&packet, "id"}});
}

// Gives nullopt when there is no readable time. A sendTime present in the payload hides the one in
// the packet even when it is not a text.
std::optional<QDateTime> parseSendTime(const Json& packet, const Json& payload) {
    const Json* value = orvane::json::findPresent(payload, "sendTime");
    if (!value) value = orvane::json::findPresent(packet, "sendTime");
    if (!value || !value->is_string()) return std::nullopt;
    QString text = json::textOf(*value);
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        const qsizetype blank = text.indexOf(u' ');
        // Second try for a date and time parted by a blank: the first blank becomes the T of the
        // ISO form. The text is changed only after the first parse has failed.
        if (blank >= 0) text[blank] = u'T';
        parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    }
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

// An incoming private or group message, told by its kind alone (receipts never carry those).
bool isMessageKind(const Json& packet) {
    // Reads the same two envelope keys as asIncomingMessage. The payload is not parsed, which
    // keeps this check cheap enough for receivePacket to make on arrival.
    const QString kind = kindName(firstText({{&packet, "messageType"}, {&packet, "type"}}));
    return kind == u"single" || kind == u"group";
}

// The returned reference points at a function static, so it stays valid after the call. The value
// none maps to an empty text.
const QString& bannerText(ChatPeerRelationBanner banner) {
    static const QString kBlockedByPeer = QStringLiteral("你已被对方拉黑，无法发送消息");
    static const QString kBlockedByMe = QStringLiteral("你已将对方拉黑，无法发送消息");
    static const QString kNotFriend = QStringLiteral("你们还不是好友，添加后可继续聊天");
    static const QString kSelf = QStringLiteral("不能给自己发消息");
    static const QString kNone;
    switch (banner) {
    case ChatPeerRelationBanner::blockedByPeer: return kBlockedByPeer;
    case ChatPeerRelationBanner::blockedByMe: return kBlockedByMe;
    case ChatPeerRelationBanner::notFriend: return kNotFriend;
    case ChatPeerRelationBanner::self: return kSelf;
    case ChatPeerRelationBanner::none: break;
    }
    return kNone;
}

}  // namespace

// The result is an object in every case, so callers can look up keys without checking its type.
// The first present key of the three decides: if messageContent is there but holds plain text, the
// result is {} and the other two are not tried. A content of "{\"a\":1}" gives {"a":1}, and
// "hello" gives {}.
Json realtimePacketPayload(const Json& packet) {
    const Json* value = nullptr;
    for (const char* key : {"messageContent", "payload", "content"}) {
        if ((value = orvane::json::findPresent(packet, key))) break;
    }
    if (!value) return Json::object();
    if (value->is_object()) return *value;
    if (value->is_string()) {
        const QString text = json::textOf(*value);
        // Spares the parser ordinary message text. There is no trimming, so a text with a blank
        // before the brace also ends as the empty object.
        if (text.startsWith(u'{')) {
            const auto parsed = message_content::parseJson(text);
            if (parsed && parsed->is_object()) return *parsed;
        }
    }
    return Json::object();
}

// An empty result means the receipt names no send. Otherwise the trimmed id is the key under which
// trackPendingReceipt filed the timer, so it has to match that key exactly.
QString realtimeReceiptClientId(const Json& packet, const Json& payload) {
    return firstText({{&payload, "clientId"}, {&packet, "clientId"}}).trimmed();
}

// Takes the first place that yields a number; null or unreadable values are passed over. With a
// null status in the payload and "4" in the packet the result is 4. When no place has a number the
// result is 1, so a bare receipt is taken as a success.
qint64 realtimeReceiptStatus(const Json& packet, const Json& payload) {
    for (const auto& [object, key] : {std::pair<const Json*, const char*>{&payload, "status"},
                                      {&packet, "status"},
                                      {&payload, "messageStatus"},
                                      {&packet, "messageStatus"}}) {
        if (const auto value = readRealtimeInt(json::find(*object, key))) return *value;
    }
    return 1;
}

// Unlike a single firstText over both places, a blank payload message falls through to the packet:
// "  " in the payload and "busy" in the packet give "busy".
QString realtimeReceiptFailReason(const Json& packet, const Json& payload) {
    const QString fromPayload = firstText({{&payload, "message"}}).trimmed();
    return fromPayload.isEmpty() ? firstText({{&packet, "message"}}).trimmed() : fromPayload;
}

// A plain "receipt" needs no client id, while an "error" counts only if it names a send. A kind
// not listed here is judged by its fields: with clientId "c1" and messageId "0" it is no receipt
// unless it also has a result, and with messageId "17" it is one.
bool isRealtimeReceiptPacket(const Json& packet, const Json& payload) {
    const QString kind = receiptKind(packet, payload);
    const QString clientId = realtimeReceiptClientId(packet, payload);
    if (kind == u"receipt") return true;
    if (kind == u"error") return !clientId.isEmpty();
    // Has to come before the test of the fields. The user's own message from another device can
    // carry both a client id and a message id, and would otherwise be swallowed as a receipt.
    if (kind == u"single" || kind == u"group" || kind == u"sync" || kind == u"ping" || kind == u"recall") return false;
    if (clientId.isEmpty()) return false;
    const QString result = firstText({{&payload, "result"}, {&packet, "result"}}).trimmed();
    const QString serverId = serverIdOf(packet, payload).trimmed();
    return !result.isEmpty() || (!serverId.isEmpty() && serverId != u"0");
}

// One sign is enough: the kind "error", a result of "failed" in any letter case, status 4, or a
// reason text that isRelationSendFailure recognises. Because of the last, a receipt with status 1
// still fails when its message is such a text.
bool isRealtimeReceiptFailure(const Json& packet, const Json& payload) {
    if (receiptKind(packet, payload) == u"error") return true;
    if (firstText({{&payload, "result"}, {&packet, "result"}}).trimmed().toLower() == u"failed") return true;
    if (realtimeReceiptStatus(packet, payload) == 4) return true;
    return isRelationSendFailure(realtimeReceiptFailReason(packet, payload));
}

// The packet is moved from only when a message is returned. On nullopt it is untouched, and
// handlePacket and handlePackets rely on that when they go on to treat it as something else.
std::optional<ChatRepository::IncomingPacket> ChatRepository::asIncomingMessage(Json& packet) {
    if (!packet.is_object()) return std::nullopt;
    // The payload is a value of its own, so it outlives the move of the packet in the return
    // below.
    Json payload = realtimePacketPayload(packet);
    if (isRealtimeReceiptPacket(packet, payload)) return std::nullopt;
    const QString kind = kindName(firstText({{&packet, "messageType"}, {&packet, "type"}}));
    if (kind != u"single" && kind != u"group") return std::nullopt;
    return IncomingPacket{kind, std::move(packet), std::move(payload)};
}

// Handles one packet to its end. In a drain it gets what asIncomingMessage turned down, but it can
// take a message too, as a batch of one. A packet that is neither a message, a receipt nor a sync
// event is ignored.
QCoro::Task<void> ChatRepository::handlePacket(Json packet) {
    if (!packet.is_object()) co_return;
    if (auto incoming = asIncomingMessage(packet)) {
        if (!session_) co_return;
        std::vector<IncomingPacket> one;
        one.push_back(std::move(*incoming));
        co_await live(handleIncomingMessages(std::move(one)));
        co_return;
    }
    const Json payload = realtimePacketPayload(packet);
    if (isRealtimeReceiptPacket(packet, payload)) {
        // Receipts go ahead without a session, because handleReceipt still announces a failed send
        // then. The sync events below need an account and are dropped without one.
        co_await live(handleReceipt(packet, payload));
        co_return;
    }
    if (!session_) co_return;
    const QString kind = kindName(firstText({{&packet, "messageType"}, {&packet, "type"}}));
    if (kind == u"sync") co_await live(handleSyncEvent(packet, payload));
}

// Queues the packet and starts a drain unless one is already queued or running. The packet goes
// into the inbox before the flag is tested, so a running drain finds it when it looks again.
void ChatRepository::receivePacket(const Json& packet) {
    inbox_.push_back(packet);
    if (drainQueued_) return;
    drainQueued_ = true;
    // The closure keeps its own hold on the flag, so it can ask whether the engine still exists
    // without reading a member of it.
    auto alive = alive_;
    // A drain that starts at once on a message waits for the rest of this turn of the loop, so
    // the messages read with it (frames that came together) are stored in one transaction; the
    // chain is held meanwhile, so nothing queued after them runs first. Other packets are
    // handled at once.
    const bool gather = !packetChain_.busy() && isMessageKind(packet);
    fireAndForget(packetChain_.run([this, alive, gather]() -> QCoro::Task<void> {
                      // The chain may run this long after it was queued, so the flag is read
                      // before the first use of this.
                      if (!*alive) co_return;
                      if (gather) {
                          SerialQueue::Turn turn = packetChain_.nextTurn();
                          co_await turn;
                          // The engine may have been torn down during the wait, so the earlier
                          // check no longer holds.
                          if (!*alive) co_return;
                      }
                      try {
                          co_await drainInbox();
                      } catch (const EngineGone&) {
                          co_return;  // the engine may be gone: nothing of it is touched
                      } catch (...) {
                          qCWarning(lcChat) << "packet handling failed";
                      }
                      // A drain that failed ends here; the next packet starts another one.
                      if (std::exchange(inPacketBatch_, false)) Q_EMIT packetBatchHandled();
                      // Until this is cleared, receivePacket only adds to the inbox and starts no
                      // drain.
                      drainQueued_ = false;
                  }),
                  QStringLiteral("ChatRepository.packets"));
}

// Ends only when the inbox is empty and no store is pending. Each batch ends with
// packetBatchHandled, which may come while the last run of messages of that batch is still being
// written.
QCoro::Task<void> ChatRepository::drainInbox() {
    // Packets that arrive while a batch is stored queue up and form the next batch, decoded
    // while the store still writes the one before.
    for (;;) {
        while (!inbox_.empty()) {
            std::vector<Json> batch;
            // The cap bounds how much one batch holds, and the rest waits for the next round. Were
            // the cap 100, 250 waiting packets would go as 100, 100 and 50.
            const std::size_t count = std::min<std::size_t>(inbox_.size(), kMaxPacketBatch);
            batch.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                batch.push_back(std::move(inbox_.front()));
                inbox_.pop_front();
            }
            // Stays set if handlePackets throws, which is how receivePacket knows that a batch was
            // left open.
            inPacketBatch_ = true;
            co_await handlePackets(std::move(batch));
            inPacketBatch_ = false;
            Q_EMIT packetBatchHandled();
        }
        if (!pendingStore_) break;
        // Packets can arrive during this wait, so the outer loop looks at the inbox once more
        // before the drain ends.
        co_await settlePendingStore();
    }
}

// Waits for the batch that handleIncomingMessages left writing, and returns at once if there is
// none.
QCoro::Task<void> ChatRepository::settlePendingStore() {
    if (!pendingStore_) co_return;
    QCoro::Task<void> storing = std::move(*pendingStore_);
    // The slot is emptied before the wait, so the same task is not awaited twice and a new one can
    // be put there.
    pendingStore_.reset();
    co_await live(std::move(storing));
}

// Confines a failure to one step, so the packets after it in the batch are still handled.
// EngineGone passes through, since it has to end the whole drain.
QCoro::Task<void> ChatRepository::loggingFailure(QCoro::Task<void> step) {
    try {
        co_await live(std::move(step));
    } catch (const EngineGone&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcChat).noquote() << "packet handling failed:" << e.what();
    } catch (...) {
        qCWarning(lcChat) << "packet handling failed";
    }
}

// Splits the batch into runs of messages with other packets between them. For message, message,
// receipt, message, the first two are stored together, then the receipt is applied, and the last
// message forms a run that may still be writing on return.
QCoro::Task<void> ChatRepository::handlePackets(std::vector<Json> packets) {
    std::vector<IncomingPacket> messages;
    // Stores the run of messages gathered so far; the last run of the batch may still be
    // stored when this ends.
    auto flush = [this, &messages](bool leavePending) -> QCoro::Task<void> {
        if (messages.empty()) co_return;
        std::vector<IncomingPacket> run = std::move(messages);
        // A moved-from vector is valid but its content is unspecified, so it is cleared before the
        // next run is gathered in it.
        messages.clear();
        // Without a session there is no account to store under, and the run is dropped.
        if (session_) co_await loggingFailure(handleIncomingMessages(std::move(run), leavePending));
    };
    for (Json& packet : packets) {
        if (auto incoming = asIncomingMessage(packet)) {
            messages.push_back(std::move(*incoming));
            continue;
        }
        // Every other packet sees the messages before it stored.
        co_await flush(false);
        // Needed besides the flush, which returns early when no message is waiting. The batch
        // before this one may have left its last run in the store, and a recall or receipt at the
        // head of this batch could concern those rows.
        co_await settlePendingStore();
        co_await loggingFailure(handlePacket(std::move(packet)));
    }
    co_await flush(true);
}

// Takes its arguments by value so that they live in the coroutine across its waits. A success
// updates one row; a failure can spread to other waiting sends, depending on what the receipt
// names.
QCoro::Task<void> ChatRepository::handleReceipt(Json packet, Json payload) {
    const bool failure = isRealtimeReceiptFailure(packet, payload);
    QString reason;
    if (failure) {
        reason = realtimeReceiptFailReason(packet, payload);
        if (reason.isEmpty()) reason = kSendFailedText;
    }
    // The reason is set only for a failure, and never left empty then. The notice comes before the
    // session check, so the user hears of it even when there is no account to update.
    if (!reason.isEmpty()) publishSendFailure(reason);
    if (!session_) co_return;
    const QString account = session_->userId();
    const QString clientId = realtimeReceiptClientId(packet, payload);
    // Read before the first wait, because the user may open another conversation while the store
    // works.
    const QString openKey = openConversationKey_.value_or(QString());
    if (clientId.isEmpty()) {
        // A failure that names no send cannot be pinned to a row, so the sends still waiting are
        // failed together.
        if (failure) co_await live(failInFlightPending(account, reason, openKey));
        co_return;
    }
    // Done before the store is asked, so the timeout cannot fire meanwhile and mark an answered
    // send as failed.
    if (auto timer = receiptTimers_.take(clientId)) timer->cancel();
    qint64 status = 4;
    if (!failure) {
        status = realtimeReceiptStatus(packet, payload);
        // 0 is the status of a local echo still waiting, so an accepted message must not keep it:
        // a success receipt with status "0" is stored as 1.
        if (status == 0) status = 1;
    }
    const bool matched = co_await live(database_->applyReceipt(account, clientId, reason, serverIdOf(packet, payload),
                                                       parseSendTime(packet, payload), status, !failure));
    if (!failure) co_return;
    if (!matched) {
        // No row has this client id, so the failure is treated like one that names no send.
        co_await live(failInFlightPending(account, reason, openKey));
        co_return;
    }
    // A refusal because of the relation applies to the conversation, not to one message, so its
    // other pending rows fail with the same reason. The open conversation stands in when the
    // client id leads to no key.
    if (isRelationSendFailure(reason)) {
        const std::optional<QString> found = co_await live(database_->findConversationKeyByClientId(account, clientId));
        QString key = found.value_or(QString());
        if (key.isEmpty()) key = openKey;
        if (!key.isEmpty()) co_await live(database_->failPendingMessages(account, key, reason));
    }
}

// Fails the sends that still have a timer, whatever their conversation, and then the pending rows
// of the conversation in localKey, which may have no timer. A blank localKey skips the second
// step.
QCoro::Task<void> ChatRepository::failInFlightPending(QString account, QString reason, QString localKey) {
    reason = reason.trimmed();
    if (reason.isEmpty()) reason = kSendFailedText;
    // A copy of the keys, because the loop removes entries and suspends, and timers can come and
    // go in between.
    const QStringList waiting = receiptTimers_.keys();
    for (const QString& clientId : waiting) {
        if (auto timer = receiptTimers_.take(clientId)) timer->cancel();
        co_await live(database_->markMessageFailed(account, clientId, reason));
    }
    if (!localKey.trimmed().isEmpty()) co_await live(database_->failPendingMessages(account, localKey.trimmed(), reason));
}

// The caller must have checked session_, which is used at once. The subtype is read before a
// nested payload replaces the outer one, so a subType inside the nested object has no effect.
QCoro::Task<void> ChatRepository::handleSyncEvent(Json packet, Json payload) {
    const QString account = session_->userId();
    QString subType;
    const Json* outer = orvane::json::findPresent(packet, "subType");
    const Json* inner = outer ? outer : orvane::json::findPresent(payload, "subType");
    if (inner) {
        // The exception leaves the event unapplied; in a drain, loggingFailure logs it and the
        // next packet follows.
        if (!inner->is_string()) throw FormatError(QStringLiteral("subType is not a text"));
        subType = json::textOf(*inner);
    }
    // Some events wrap their fields once more. The inner object is copied before the assignment
    // because nested points into the payload being replaced.
    if (const Json* nested = orvane::json::findPresent(payload, "payload"); nested && nested->is_object()) payload = Json(*nested);

    if (subType == u"message_recall") {
        co_await live(database_->applyRecall(account, json::textOf(payload.value("messageId", kNull))));
    } else if (subType == u"open_action_consumed") {
        co_await live(database_->markOpenActionConsumedByServerId(account, json::textOf(payload.value("messageId", kNull)),
                                                          json::textOf(payload.value("actionKey", kNull))));
    } else if (subType == u"conversation_deleted" || subType == u"setting_change") {
        co_await live(syncConversations());
    } else if (subType == u"message_read" && isTrueFlag(payload, "readAll")) {
        // This case has to stand before the plain message_read below, which would match as well
        // and do nothing for an event without a targetId.
        if (toasts_) toasts_->forgetAllConversations();
        co_await live(database_->markAllConversationsRead(account));
    } else if (subType == u"message_read" || subType == u"conversation_read") {
        const QString target = json::textOf(payload.value("targetId", kNull));
        if (target.isEmpty()) co_return;
        // 1 and "1" both mean a group.
        const auto type = readRealtimeInt(json::find(payload, "conversationType"));
        // Anything but 1 counts as private, a missing type included. Type "1" with target "42"
        // gives the key "1:42", and no type gives "0:42".
        const int typeNumber = type.value_or(0) == 1 ? 1 : 0;
        const QString key = QString::number(typeNumber) + u':' + target;
        if (toasts_) toasts_->forgetConversation(key);
        co_await live(database_->markConversationRead(account, key));
    } else if (subType == u"friend_relation") {
        const auto change = ChatPeerRelationSync::tryParse(payload);
        if (!change || disposed_) co_return;
        // Listeners hear of the change before the store is touched. Pending messages are failed
        // only when the new relation has a banner, whose text becomes their reason.
        Q_EMIT peerRelationChanged(*change);
        const ChatPeerRelationBanner banner = change->banner();
        if (banner != ChatPeerRelationBanner::none)
            co_await live(database_->failPendingMessages(account, QStringLiteral("0:") + change->friendId, bannerText(banner)));
    }
}

// Names the other party, so both directions land in one conversation. For account "7", a message
// from "7" to "9" and one from "9" to "7" both give "9".
QString ChatRepository::privatePeerId(const Json& packet, const Json& payload, const QString& account) const {
    const QString sender = firstText({{&packet, "senderId"}, {&payload, "senderId"}});
    const QString receiver = firstText({{&packet, "receiverId"}, {&payload, "receiverId"}});
    return sender == account ? receiver : sender;
}

// Writes one batch and then settles what depends on it: receipt timers and the server's read mark.
// Failures are logged here, so whoever awaits the pending task later sees only EngineGone. The
// open key is a copy taken when the batch was queued.
QCoro::Task<void> ChatRepository::storePrepared(QString account, std::vector<PreparedMessage> batch,
                                                std::optional<QString> openKey) {
    try {
        // Rows keep the order of the batch, because the outcomes are matched to the messages by
        // index below.
        std::vector<IncomingMessage> rows;
        rows.reserve(batch.size());
        for (const PreparedMessage& p : batch) {
            const QString key = p.conversation.localKey();
            // The choice starts from keep, and the open conversation is tested first. A muted
            // conversation without strong notify keeps its count for an ordinary message, but a
            // mention in it still gives mentionUnread.
            auto counters = IncomingMessage::Counters::keep;
            if (openKey && *openKey == key) {
                counters = IncomingMessage::Counters::read;
            } else if (p.message.isMine() || p.countedByServer) {
                // The user's own messages (from another device, or sent for him by the
                // server, as approval cards are) never count; one the server's count already
                // holds counts once.
            } else if (!p.conversation.isMuted() || p.conversation.isStrongNotify() || p.mentioned) {
                counters = p.mentioned ? IncomingMessage::Counters::mentionUnread : IncomingMessage::Counters::unread;
            }
            rows.push_back(IncomingMessage{p.message, counters});
        }
        const std::optional<IncomingBatchResult> ingested = co_await live(storeIncoming(account, std::move(rows)));
        if (!ingested) co_return;  // kept for a retry: the disk refused them
        const IncomingBatchResult& result = *ingested;
        cancelReceiptTimeouts(result.promotedClientIds);
        // Limits the read mark to one per conversation: five new messages in the open conversation
        // cause a single call to the server.
        QSet<QString> readOnServer;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (result.outcomes[i] == IncomingOutcome::notStored) continue;
            if (!batch[i].clientId.isEmpty()) {
                // The client id is filled only for the user's own messages. Seeing one come back
                // proves that the server has it, so its timeout must not fire any more.
                if (auto timer = receiptTimers_.take(batch[i].clientId)) timer->cancel();
            }
            const QString key = batch[i].conversation.localKey();
            // Not while the open conversation's history is still being walked: the server's
            // read mark would cover messages not stored yet.
            if (result.outcomes[i] == IncomingOutcome::stored && openKey && *openKey == key &&
                !readOnServer.contains(key) && !readMarkOwed(key)) {
                readOnServer.insert(key);
                markReadOnServer(batch[i].conversation);
            }
        }
    } catch (const EngineGone&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcChat).noquote() << "incoming messages not stored:" << e.what();
    } catch (...) {
        qCWarning(lcChat) << "incoming messages not stored";
    }
}

// Decodes in arrival order and hands over to storePrepared. It needs a session, which both callers
// check. The index is brought up to date first, since the lookups below read from it.
QCoro::Task<void> ChatRepository::handleIncomingMessages(std::vector<IncomingPacket> packets, bool leavePending) {
    const QString account = session_->userId();
    co_await live(conversations_.update(account));
    std::vector<PreparedMessage> prepared;

    // Hands the messages decoded so far to the store as one batch, once the one before is
    // stored; the write goes on while the caller decodes what follows.
    auto store = [this, &prepared, account]() -> QCoro::Task<void> {
        // Waiting here keeps at most one batch in the store and the batches in order. A QCoro task
        // starts running when it is called, so the write begins as soon as it is put in
        // pendingStore_.
        co_await settlePendingStore();
        if (prepared.empty()) co_return;
        std::vector<PreparedMessage> batch = std::move(prepared);
        prepared.clear();
        // The open conversation is read right before the batch is queued: an openConversation
        // that comes later queues its own read mark behind it.
        pendingStore_.emplace(storePrepared(account, std::move(batch), openConversationKey_));
    };

    // Conversations the server listed while this batch was handled. Every message of the batch
    // had reached the client before the list was asked for, so the server's counts stored with
    // the list already hold them.
    QSet<QString> listed;

    for (IncomingPacket& incoming : packets) {
        const Json& packet = incoming.packet;
        const Json& payload = incoming.payload;
        try {
            const bool group = incoming.kind == u"group";
            const ConversationType type = group ? ConversationType::Group : ConversationType::Private;
            const QString target = group ? firstText({{&packet, "groupId"}, {&payload, "groupId"}})
                                         : privatePeerId(packet, payload, account);
            const QString sender = firstText({{&packet, "senderId"}, {&payload, "senderId"}});
            std::optional<Conversation> conversation;
            if (!group) {
                const QString surface =
                    firstText({{&payload, "surfaceSessionId"}, {&packet, "surfaceSessionId"}}).trimmed();
                // A blank surface id maps straight to the end iterator and so never matches a
                // sidecar.
                const auto sidecar = surface.isEmpty() ? sidecars_.constEnd() : sidecars_.constFind(surface);
                // Only the sidecar's own bot may file a message under it.
                if (sidecar != sidecars_.constEnd() && sidecar->botUserId == sender)
                    conversation = conversations_.find(sidecar->localKey);
            }
            // Also reached when the sidecar is unknown or the sender is not its bot; the message
            // then goes to the ordinary conversation with that peer.
            if (!conversation) conversation = conversations_.find(type, target);
            if (!conversation) {
                // The sync replaces the conversation rows with the server's: the messages
                // before this one are stored first, as they would have been one at a time.
                co_await store();
                // store() waits for the batch before and leaves its own in flight, so a second
                // wait is needed before the sync may replace the rows.
                co_await settlePendingStore();
                const QList<Conversation> list = co_await live(fetchAndStoreConversations());
                for (const Conversation& c : list) listed.insert(c.localKey());
                co_await live(conversations_.update(account));
                conversation = conversations_.find(type, target);
                // Still unknown after a fresh list: this message is skipped and the rest of the
                // batch goes on.
                if (!conversation) continue;
            }

            Json map = payload;
            // The envelope wins over the payload for equal keys: payload {"id":1,"x":2} with
            // packet {"id":5} gives {"id":5,"x":2}. The type, the display text and the content are
            // set again below because for them the payload comes first.
            for (auto it = packet.begin(); it != packet.end(); ++it) map[it.key()] = it.value();
            const Json* msgType = orvane::json::findPresent(payload, "msgType");
            if (!msgType) msgType = orvane::json::findPresent(packet, "msgType");
            const QString messageType = msgType ? json::textOf(*msgType) : QStringLiteral("text");
            map["msgType"] = messageType.toStdString();
            const Json* contentText = orvane::json::findPresent(payload, "contentText");
            // Taken from the payload alone. Without one it becomes "", which also replaces a
            // contentText merged in from the envelope.
            map["contentText"] = contentText ? Json(json::textOf(*contentText).toStdString()) : Json("");
            if (payload.contains("content")) {
                // Puts back the payload's content, since the envelope's "content" may be the very
                // text that the payload was parsed from.
                map["content"] = payload["content"];
            } else if (messageType == u"image" || messageType == u"file" || messageType == u"audio") {
                // These types may carry their fields directly in the payload, so the whole payload
                // is kept as the content text. For other types the merged value stays.
                map["content"] = payload.dump();
            }

            ChatMessage message = ChatMessage::fromApi(*conversation, account, map);
            const bool mentioned = group && !message.isMine() && isMentionPayloadForUser(map, account);
            QString clientId;
            if (message.isMine()) {
                clientId = message.clientId().value_or(QString());
                // The decoded message may lack the id although the raw packet has it. It is needed
                // to stop the timer of a send made here.
                if (clientId.isEmpty()) clientId = realtimeReceiptClientId(packet, payload);
            }
            // True only after a sync within this batch. If the second of three messages caused it,
            // the first was stored before with its own count, while the second and third are not
            // counted again in the listed conversations.
            const bool countedByServer = listed.contains(conversation->localKey());
            prepared.push_back(
                PreparedMessage{std::move(message), *conversation, mentioned, std::move(clientId), countedByServer});
        } catch (const EngineGone&) {
            throw;
        } catch (const std::exception& e) {
            // The try block covers a single message, so one that cannot be decoded does not cost
            // the others in the batch.
            qCWarning(lcChat).noquote() << "incoming message not handled:" << e.what();
        } catch (...) {
            qCWarning(lcChat) << "incoming message not handled";
        }
    }
    co_await store();
    // With leavePending set, the last batch may still be writing on return, and the caller has to
    // see that settlePendingStore runs later, as drainInbox does.
    if (!leavePending) co_await settlePendingStore();
}

}  // namespace orvane
