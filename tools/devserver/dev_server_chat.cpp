// Chat between the signed-in demo users: messages sent on the realtime channel are stored,
// delivered to the other members and answered with a receipt; history after a message,
// read marks and recalls over REST, each announced to the members as a sync packet.
#include "devserver/dev_server.h"
#include "devserver/dev_request_helpers.h"

#include <QDateTime>
#include <QTimer>

namespace devserver {

namespace {

// Carries chat between demo users: a message from the realtime channel or an admin push is tied to
// a thread, stored by deliverChatMessage and sent from there to the members. Realtime senders also
// get a receipt, which sendReceipt may drop, hold or delay according to shared switches that the
// admin routes set. Outgoing packets leave through push, the one place that may alter them for
// hostile-text trials. The REST routes read history, mark threads read and recall messages, with
// sync packets telling connected clients about the last two.
constexpr int kDefaultPageSize = 40;
// Upper bound for a single admin push; larger counts are lowered to it, not refused.
constexpr int kMaxPushCount = 1000;
// Counted in UTF-16 units. Longer text from the realtime channel is cut, and the message still
// goes out.
constexpr int kMaxTextLength = 5000;


// Unlike a plain string lookup, this accepts other JSON types by writing them out, so an id sent
// as 42 reads as "42". A missing key, a null or a non-object gives an empty string.
QString fieldText(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Takes clientId as raw JSON so it goes back in the type it came in, a number as a number. There
// is no messageId, since nothing was stored.
Json failedReceipt(const Json& clientId, const QString& reason) {
    return Json{{"messageType", "receipt"}, {"clientId", clientId}, {"status", 4}, {"result", "failed"},
                {"message", std8(reason)}};
}

// The id and time come from the stored message, so answering a resend repeats the values of the
// first receipt. The clientId is again the one from the packet being answered.
Json sentReceipt(const Json& clientId, const DemoMessage& stored) {
    return Json{{"messageType", "receipt"},
                {"clientId", clientId},
                {"messageId", std8(stored.id)},
                {"status", 1},
                {"result", "success"},
                {"sendTime", std8(isoLocalTime(stored.sendTimeMs))}};
}

// conversationType is 0 for a private chat, where targetId is the other user, and 1 for a group,
// where it is the group id.
Json readSync(const QString& targetId, int conversationType) {
    return Json{{"messageType", "sync"},
                {"subType", "conversation_read"},
                {"payload", {{"targetId", std8(targetId)}, {"conversationType", conversationType}}}};
}

}  // namespace

// Returns what the realtime callback returns, or 0 while none is set.
int DevServer::push(const QString& userId, const Json& packet) const {
    if (!realtimePush_) return 0;
    if (!hostile_) return realtimePush_(userId, packet);
    // A packet stays well inside the client's frame bound.
    HostileTexts options = *hostile_;
    // Lowers the budget to 4 MiB (4 << 20 = 4194304 bytes) on a local copy, so the configured
    // value stays as it was.
    options.budgetBytes = std::min<qsizetype>(options.budgetBytes, qsizetype(4) << 20);
    // Works on a copy, because pushToMembers sends the same packet to several members and each
    // must start from the unaltered one.
    Json hostile = packet;
    makeHostile(hostile, options);
    return realtimePush_(userId, hostile);
}

// The member equal to "except" is left out; callers pass an empty string to reach everyone.
void DevServer::pushToMembers(const DemoThread& thread, const Json& packet, const QString& except) {
    for (const QString& member : data_->members(thread)) {
        if (member != except) push(member, packet);
    }
}

void DevServer::sendReceipt(const QString& userId, Json receipt) {
    // The switches are tested in order of strength: withholding drops the receipt for good,
    // holding keeps it for releaseReceipts, and only then does the delay count.
    if (withholdReceipts_) return;
    if (holdReceipts_) {
        heldReceipts_.append({userId, std::move(receipt)});
        return;
    }
    if (receiptDelayMs_ <= 0) {
        push(userId, receipt);
        return;
    }
    // The timer outlives this call, so the user id is copied and the receipt moved into it.
    QTimer::singleShot(receiptDelayMs_, this, [this, userId, receipt = std::move(receipt)] { push(userId, receipt); });
}

int DevServer::releaseReceipts() {
    // Must be cleared before the loop, or sendReceipt would put each receipt straight back into
    // the held list.
    holdReceipts_ = false;
    // Empties the member list before sending, so the loop walks a list that nothing else changes.
    const auto held = std::exchange(heldReceipts_, {});
    for (const auto& [userId, receipt] : held) sendReceipt(userId, receipt);
    // Counts the receipts taken from the list. They pass through sendReceipt again, so a delay
    // still applies and withholding still drops them.
    return static_cast<int>(held.size());
}

// Stores first and builds the packet from the stored message, so members see the same id and time
// as later history. toSender decides whether the sender gets the packet as well; the returned
// reference is to the stored message.
const DemoMessage& DevServer::deliverChatMessage(DemoThread& thread, DemoMessage message, bool toSender) {
    const DemoMessage& stored = data_->appendMessage(thread, std::move(message));
    markChanged();
    const DemoUser* sender = data_->userById(stored.senderId);
    Json packet{{"messageType", thread.conversationType == 0 ? "single" : "group"},
                {"id", std8(stored.id)},
                {"senderId", std8(stored.senderId)}};
    if (thread.conversationType == 0) {
        // Picks the other of the two users: with [a, b], a message from a has index 0 and goes to
        // position 1, b; one from b has index 1 and goes to position 0, a.
        packet["receiverId"] = std8(thread.userIds.value(thread.userIds.indexOf(stored.senderId) == 0 ? 1 : 0));
    } else {
        packet["groupId"] = std8(thread.groupId);
    }
    packet["clientId"] = std8(stored.clientId);
    packet["sendTime"] = std8(isoLocalTime(stored.sendTimeMs));
    packet["status"] = 1;
    packet["senderNickname"] = sender ? std8(sender->nickname) : "";
    packet["senderAvatar"] = sender ? std8(sender->avatar) : "";
    // A message without structured content gets a single text node made from its text, so clients
    // find something under "content" either way. A card's payload is passed on as it is.
    const Json nodes = stored.content.is_null() ? Json::array({{{"type", "text"}, {"value", std8(stored.text)}}})
                                                : stored.content;
    packet["messageContent"] = Json{{"content", nodes}, {"contentText", std8(stored.text)}, {"msgType", std8(stored.msgType)}};
    data_->addReferenceKeys(packet, thread, stored);
    if (!stored.surfaceSessionId.isEmpty()) {
        // The surface keys are written at both levels, on the packet and inside messageContent,
        // which therefore has to be filled in before this loop.
        for (Json* target : {&packet, &packet["messageContent"]}) {
            (*target)["surfaceSessionId"] = std8(stored.surfaceSessionId);
            (*target)["surfaceType"] = std8(stored.surfaceType);
        }
    }
    pushToMembers(thread, packet, toSender ? QString() : stored.senderId);
    return stored;
}

// Posts a system message in the actor's name and sends it to the actor too, since no receipt will
// tell them of it. An unknown group is ignored without a sign to the caller.
void DevServer::postGroupTip(const QString& groupId, const QString& actorId, const QString& text) {
    DemoThread* thread = data_->mutableGroupThread(groupId);
    if (!thread) return;
    DemoMessage tip;
    tip.senderId = actorId;
    tip.text = text;
    tip.sendTimeMs = now();
    tip.msgType = QStringLiteral("system");
    deliverChatMessage(*thread, std::move(tip), true);
}

// Falls back to the id itself, so a text built from the result still names someone when the user
// is unknown.
QString DevServer::nicknameOf(const QString& userId) const {
    const DemoUser* user = data_->userById(userId);
    return user ? user->nickname : userId;
}

// False means the packet is not a chat message and was left untouched. True means it was dealt
// with, which includes a refusal: the sender learns of that from a failed receipt, not from the
// return value.
bool DevServer::handleRealtimePacket(const QString& userId, const Json& packet) {
    if (!packet.is_object()) return false;
    const QString kind = fieldText(packet, "messageType");
    if ((kind != u"single" && kind != u"group") || !packet.contains("clientId")) return false;
    // Kept as raw JSON for the receipts, while the comparison further down uses its text form: a
    // clientId of 7 is matched as "7" and echoed as 7.
    const Json clientId = packet["clientId"];
    const Json content = packet.contains("content") && packet["content"].is_object() ? packet["content"] : Json::object();
    DemoThread* thread = nullptr;
    if (kind == u"single") {
        const QString receiver = fieldText(content, "receiverId");
        thread = data_->ensurePrivateThread(userId, receiver);
        if (!thread) {
            sendReceipt(userId, failedReceipt(clientId, QStringLiteral("用户不存在")));
            return true;
        }
    } else {
        const QString groupId = fieldText(content, "groupId");
        const DemoGroup* group = data_->groupById(groupId);
        // Membership is checked before the thread is fetched, so a non-member gets a failed
        // receipt and stores nothing.
        if (!group || !group->memberIds.contains(userId)) {
            sendReceipt(userId, failedReceipt(clientId, QStringLiteral("你不是该群成员")));
            return true;
        }
        thread = data_->mutableGroupThread(groupId);
    }
    // A send repeated under its client id (a resend after a lost receipt) is the same
    // message: answered again, stored and delivered once.
    const QString sentClientId = fieldText(packet, "clientId");
    // An empty client id can't identify a resend, so such messages are stored each time.
    if (!sentClientId.isEmpty()) {
        for (const DemoMessage& earlier : std::as_const(thread->messages)) {
            // The sender is compared too, because client ids are chosen by each client and two
            // users may pick the same one.
            if (earlier.senderId == userId && earlier.clientId == sentClientId) {
                sendReceipt(userId, sentReceipt(clientId, earlier));
                return true;
            }
        }
    }
    DemoMessage message;
    message.senderId = userId;
    message.text = fieldText(content, "contentText").left(kMaxTextLength);
    message.sendTimeMs = now();
    message.clientId = fieldText(packet, "clientId");
    message.msgType = fieldText(content, "msgType");
    // The type inside content wins, then the one on the packet, then plain "text".
    if (message.msgType.isEmpty()) message.msgType = fieldText(packet, "msgType");
    if (message.msgType.isEmpty()) message.msgType = QStringLiteral("text");
    // Any other shape leaves the content null, and deliverChatMessage then builds a text node from
    // contentText.
    if (content.contains("content") && content["content"].is_array()) message.content = content["content"];
    message.surfaceSessionId = fieldText(content, "surfaceSessionId").trimmed();
    message.surfaceType = fieldText(content, "surfaceType").trimmed();
    // Ids may be strings or numbers; blanks and repeats are dropped while the order is kept, so
    // [5, "5", "", "8"] becomes ["5", "8"].
    if (content.contains("atUserIds") && content["atUserIds"].is_array()) {
        for (const Json& id : content["atUserIds"]) {
            const QString text = id.is_string() ? QString::fromStdString(id.get<std::string>())
                                                : QString::fromStdString(id.dump());
            if (!text.isEmpty() && !message.atUserIds.contains(text)) message.atUserIds.append(text);
        }
    }
    // Only a JSON true counts; the string "true", the number 1 and a missing key all mean no.
    message.atAll = content.value("atAll", Json()) == true;
    // A quote of a message of this conversation only.
    const QString replyTo = fieldText(content, "replyToMessageId").trimmed();
    // An id that isn't found in this thread is left off and the message goes out without a quote,
    // not refused.
    for (const DemoMessage& earlier : std::as_const(thread->messages)) {
        if (earlier.id == replyTo) {
            message.replyToMessageId = replyTo;
            break;
        }
    }
    // The sender is left out of the delivery because the receipt that follows brings the id and
    // time. It can be built only now, as both are read from the stored message.
    const DemoMessage& stored = deliverChatMessage(*thread, std::move(message), false);
    sendReceipt(userId, sentReceipt(clientId, stored));
    // An assistant among the receivers answers a little later.
    answerAsAssistant(*thread, stored);
    return true;
}

// Sends in a demo user's name without a realtime packet, for admin requests and cards. It skips
// the client id, the resend check and the receipt. Returns nullopt, with nothing stored, if the
// sender or receiver is unknown or the sender is not in the group.
std::optional<QString> DevServer::pushChatMessage(const QString& fromUsername, const QString& toUsername,
                                                  const QString& groupId, const QString& text, const QString& msgType,
                                                  const Json& content) {
    const DemoUser* from = data_->userByName(fromUsername);
    if (!from) return std::nullopt;
    DemoThread* thread = nullptr;
    // A non-empty group decides the target, and toUsername is then not looked at.
    if (!groupId.isEmpty()) {
        const DemoGroup* group = data_->groupById(groupId);
        if (!group || !group->memberIds.contains(from->id)) return std::nullopt;
        thread = data_->mutableGroupThread(groupId);
    } else {
        const DemoUser* to = data_->userByName(toUsername);
        if (!to) return std::nullopt;
        thread = data_->ensurePrivateThread(from->id, to->id);
    }
    if (!thread) return std::nullopt;
    DemoMessage message;
    message.senderId = from->id;
    message.text = text;
    message.sendTimeMs = now();
    message.msgType = msgType;
    message.content = content;
    // Delivered to the sender as well, since their clients did not write this message and would
    // otherwise not show it.
    return deliverChatMessage(*thread, std::move(message), true).id;
}

// Marks the message and keeps it stored. False covers both an unknown id and a message already
// recalled, so a second recall neither changes the time nor sends another sync packet.
bool DevServer::recallChatMessage(const QString& messageId) {
    const auto [thread, message] = data_->findMessage(messageId);
    if (!thread || message->recallTimeMs) return false;
    message->recallTimeMs = now();
    markChanged();
    // No member is excepted, so the sender's own clients are told to withdraw the message too.
    pushToMembers(*thread, Json{{"messageType", "sync"},
                                {"subType", "message_recall"},
                                {"payload", {{"messageId", std8(messageId)}}}});
    return true;
}

void DevServer::registerChatRoutes() {
    auto historyAfter = [this](const Context& c, const DemoThread* thread) {
        // No thread means the two have not talked yet, which is an empty last page and not an
        // error.
        if (!thread) return okEnvelope(Json{{"list", Json::array()}, {"hasMore", false}});
        const auto page = data_->historyAfterJson(*thread, queryText(c.request, "messageId"),
                                                  queryInt(c.request, "pageSize", kDefaultPageSize));
        // An empty result stands for a messageId that can't be used as a starting point.
        if (!page) return envelope(200, 400, QStringLiteral("消息位置无效"));
        return okEnvelope(*page);
    };
    // The handler keeps its own copy of historyAfter, since the local one is gone once
    // registration returns.
    addRoute("GET", "/im/message/private/history-after", true, [this, historyAfter](const Context& c) {
        return historyAfter(c, data_->privateThread(c.userId, queryText(c.request, "targetId")));
    });
    addRoute("GET", "/im/group/{}/message/history-after", true, [this, historyAfter](const Context& c) {
        const DemoGroup* group = data_->groupById(c.params[0]);
        if (!group || !group->memberIds.contains(c.userId)) return envelope(200, 403, QStringLiteral("你不是该群成员"));
        return historyAfter(c, data_->groupThread(c.params[0]));
    });

    addRoute("POST", "/im/message/private/read", true, [this](const Context& c) {
        const QString peer = queryText(c.request, "targetId");
        // Looks the thread up instead of ensuring it, so reading a chat that was never started
        // doesn't create one.
        if (DemoThread* thread = const_cast<DemoThread*>(data_->privateThread(c.userId, peer))) {
            data_->markRead(*thread, c.userId);
            // Goes to the reader, not the peer: it lets the same user's other clients clear their
            // unread mark.
            push(c.userId, readSync(peer, 0));
        }
        return okEnvelope();
    });
    addRoute("POST", "/im/group/{}/message/read-all", true, [this](const Context& c) {
        const DemoGroup* group = data_->groupById(c.params[0]);
        if (!group || !group->memberIds.contains(c.userId)) return envelope(200, 403, QStringLiteral("你不是该群成员"));
        if (DemoThread* thread = data_->mutableGroupThread(c.params[0])) data_->markRead(*thread, c.userId);
        push(c.userId, readSync(c.params[0], 1));
        return okEnvelope();
    });

    // Shared by both recall routes. The order matters: the message must exist before its sender
    // can be compared, and only its own sender gets as far as the recall.
    auto recallOwn = [this](const Context& c, const QString& messageId) {
        const auto [thread, message] = data_->findMessage(messageId);
        if (!message) return envelope(200, 404, QStringLiteral("消息不存在"));
        if (message->senderId != c.userId) return envelope(200, 403, QStringLiteral("只能撤回自己的消息"));
        // The result is not used, so recalling one's own message a second time still answers with
        // success.
        recallChatMessage(messageId);
        return okEnvelope();
    };
    addRoute("POST", "/im/message/private/recall", true, [recallOwn](const Context& c) {
        Json body;
        try {
            // This parse throws on malformed text, hence the catch. Valid JSON that isn't an
            // object passes, and fieldText then gives an empty message id.
            body = Json::parse(c.request.body.toStdString());
        } catch (const std::exception&) {
            return envelope(400, 400, QStringLiteral("请求体无效"));
        }
        return recallOwn(c, fieldText(body, "messageId"));
    });
    // The second placeholder in the path is the message id, so this route needs no body.
    addRoute("POST", "/im/group/{}/message/recall/{}", true,
             [recallOwn](const Context& c) { return recallOwn(c, c.params[1]); });
}

// An empty result hands the request back to the caller as not a chat admin path.
std::optional<HttpResponse> DevServer::handleChatAdmin(const HttpRequest& request) {
    const QByteArray path = request.path;
    if (path == "/__dev/chat/push") {
        QString from = queryText(request, "from");
        if (from.isEmpty()) from = QStringLiteral("lina");
        QString to = queryText(request, "to");
        if (to.isEmpty()) to = QString::fromLatin1(DemoData::kDemoUsername);
        const QString text = queryText(request, "text");
        // Brings the count into 1 to 1000: 0 becomes 1 and 5000 becomes 1000.
        const int count = std::clamp(queryInt(request, "count", 1), 1, kMaxPushCount);
        Json ids = Json::array();
        for (int i = 1; i <= count; ++i) {
            // Numbering keeps repeated messages apart: without text they read "测试消息 1", "测试消息 2";
            // with text "hi" and a count of 3, "hi 1" to "hi 3". A single message keeps its text
            // unnumbered.
            const QString body = text.isEmpty() ? QStringLiteral("测试消息 %1").arg(i)
                                                : count == 1 ? text : QStringLiteral("%1 %2").arg(text).arg(i);
            const auto id = pushChatMessage(from, to, queryText(request, "group"), body);
            if (!id) return envelope(200, 404, QStringLiteral("用户或群不存在"));
            ids.push_back(std8(*id));
        }
        return okEnvelope(Json{{"messageIds", ids}});
    }
    if (path == "/__dev/chat/recall") {
        // Goes straight to recallChatMessage without the ownership check of the REST routes, so a
        // message from any user can be recalled here.
        return recallChatMessage(queryText(request, "id")) ? okEnvelope(Json{{"done", true}})
                                                            : envelope(200, 404, QStringLiteral("消息不存在或已撤回"));
    }
    if (path == "/__dev/chat/receipts") {
        // Each call sets all three switches, so a parameter left out goes back to no delay or to
        // off. Only the exact word "true" turns one on, and a negative delay counts as 0.
        setReceiptDelayMs(std::max(0, queryInt(request, "delayMs", 0)));
        setWithholdReceipts(queryText(request, "withhold") == QLatin1String("true"));
        setHoldReceipts(queryText(request, "hold") == QLatin1String("true"));
        return okEnvelope(Json{{"delayMs", receiptDelayMs_}, {"withhold", withholdReceipts_}, {"hold", holdReceipts_}});
    }
    // Also ends holding, so receipts after this call go out normally until hold is set again.
    if (path == "/__dev/chat/receipts/release") return okEnvelope(Json{{"released", releaseReceipts()}});
    return std::nullopt;
}

}  // namespace devserver
