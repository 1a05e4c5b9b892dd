// Conversation, message, reaction and AI-assistant family. Only the chat engine calls these;
// it turns raw message objects into ChatMessage and stores what it receives.
#include "data/remote/im_api_client.h"
#include "data/remote/request_values.h"
#include "core/utils/snowflake_id.h"

#include <cstdio>
#include <string>

namespace orvane {

using request::idArray;
using request::utf8;

namespace {

bool isGroup(const Conversation& conversation) { return conversation.type() == ConversationType::Group; }
bool isGroup(const ChatMessage& message) { return message.conversationType() == ConversationType::Group; }

// The message's server id, or ImApiException "消息尚未发送完成" before any request.
QString requireServerId(const ChatMessage& message) {
    const QString id = message.serverId().value_or(QString());
    if (id.isEmpty()) throw ImApiException(ImApiClient::kMessageNotSentText);
    return id;
}

QString aiConversationPath(const QString& conversationId, QStringView suffix = {}) {
    return apiPath(u"/im/ai/client/conversation/{}", {conversationId.trimmed()}) + suffix;
}

Json identity(const Json& value) { return value; }

// Server ids are compared by compareSnowflakeIds: as integers when both read as one, else the
// shorter first, then by their text. For ids written as canonical decimals (digits only, no
// sign, no leading zero) or not numbers at all, that is one order: by length, then by text,
// and the key below is exactly that. A number written otherwise ("007", "+5", "-3") has no
// such place: against numbers it goes by value, against other ids by length, and those can
// disagree. Such an id is keyed by its value (right among numbers) and marks the run loose, so
// the run is kept whole up to its item bound rather than cut for size by keys that could skip
// a message.
bool isCanonicalNumber(const QString& id, qint64 value) { return value >= 0 && id == QString::number(value); }

std::string snowflakeRank(const QString& id) {
    bool numeric = false;
    const qint64 value = id.toLongLong(&numeric);
    char head[24];
    if (numeric && value < 0) {
        // Before every other key, ordered by value; fixed width.
        std::snprintf(head, sizeof head, "0%020llu", static_cast<unsigned long long>(value) ^ (1ULL << 63));
        return head;
    }
    const QString text = numeric ? QString::number(value) : id;
    std::snprintf(head, sizeof head, "1%010lld", static_cast<long long>(text.size()));
    return head + text.toStdString();
}

QString historyIdOf(const Json& item) {
    const Json* id = item.is_object() ? json::findPresent(item, "id") : nullptr;
    return id ? json::textOf(*id) : QString();
}

// How a history-after answer is kept: every message with an id after the cursor, nearest to
// it first (anything else -- no id, not after the cursor, not a message object -- last), up to
// the run's bounds. The kept page is then the run of the answer right after the cursor:
// every message the answer holds with an id up to the newest kept one is kept, whatever order
// the server sent them in, so a cursor moved to that id passes over nothing left out.
json::ListRun runAfter(const QString& cursor) {
    json::ListRun run;
    run.maxBytes = ImApiClient::kHistoryRunMaxBytes;
    run.rank = [cursor](const Json& item) -> std::optional<std::string> {
        const QString text = historyIdOf(item);
        if (text.isEmpty() || compareSnowflakeIds(text, cursor) <= 0) return std::nullopt;
        return snowflakeRank(text);
    };
    run.loose = [](const Json& item) {
        const QString text = historyIdOf(item);
        bool numeric = false;
        const qint64 value = text.toLongLong(&numeric);
        return numeric && !isCanonicalNumber(text, value);
    };
    return run;
}

}  // namespace

const QString ImApiClient::kMessageNotSentText = QStringLiteral("消息尚未发送完成");

QCoro::Task<QList<Conversation>> ImApiClient::fetchConversations() {
    co_return co_await requestList(ApiRequest::get(QStringLiteral("/conversation/my/list")), &Conversation::fromApi);
}

QCoro::Task<void> ImApiClient::markRead(Conversation conversation) {
    if (isGroup(conversation)) {
        const QString path = apiPath(u"/group/{}/message/read-all", {conversation.targetId()});
        co_await requestNone(ApiRequest::post(path));
    } else {
        co_await requestNone(ApiRequest::post(QStringLiteral("/message/private/read"))
                                 .param(QStringLiteral("targetId"), conversation.targetId()));
    }
}

QCoro::Task<void> ImApiClient::deleteConversation(QString conversationId) {
    const QString path = apiPath(u"/conversation/{}", {conversationId});
    co_await requestNone(ApiRequest::del(path));
}

QCoro::Task<void> ImApiClient::setConversationMuted(QString conversationId, bool muted) {
    const Json body = {{"conversationId", utf8(conversationId)}, {"isMute", muted ? 1 : 0}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/conversation/set-mute"), body));
}

QCoro::Task<void> ImApiClient::setConversationPinned(QString conversationId, bool pinned) {
    const Json body = {{"conversationId", utf8(conversationId)}, {"isTop", pinned ? 1 : 0}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/conversation/set-top"), body));
}

QCoro::Task<QList<Json>> ImApiClient::fetchHistory(Conversation conversation, QString surfaceSessionId) {
    ApiRequest request;
    if (isGroup(conversation)) {
        const QString path = apiPath(u"/group/{}/message", {conversation.targetId()});
        request = ApiRequest::get(path)
                      .param(QStringLiteral("page"), qint64(1))
                      .param(QStringLiteral("pageSize"), qint64(kHistoryPageSize));
    } else {
        request = ApiRequest::get(QStringLiteral("/message/private/history"))
                      .param(QStringLiteral("targetId"), conversation.targetId())
                      .param(QStringLiteral("page"), qint64(1))
                      .param(QStringLiteral("pageSize"), qint64(kHistoryPageSize));
        const QString surface = surfaceSessionId.trimmed();
        if (!surface.isEmpty()) request.param(QStringLiteral("surfaceSessionId"), surface);
    }
    auto page = co_await requestObjectPage(std::move(request));
    co_return std::move(page.list);
}

QCoro::Task<HistorySlice> ImApiClient::fetchHistoryAfter(Conversation conversation, QString messageId) {
    ApiRequest request;
    if (isGroup(conversation)) {
        const QString path = apiPath(u"/group/{}/message/history-after", {conversation.targetId()});
        request = ApiRequest::get(path);
    } else {
        request = ApiRequest::get(QStringLiteral("/message/private/history-after"))
                      .param(QStringLiteral("targetId"), conversation.targetId());
    }
    request.param(QStringLiteral("messageId"), messageId).param(QStringLiteral("pageSize"), qint64(kHistoryPageSize));
    request.keepRun(runAfter(messageId), kHistoryRunMaxItems);
    ListBody answer = co_await fetchListBody(std::move(request));
    Json data = orvane::requireMap(answer.body);
    // Outside the envelope's guarded read: the engine tells a bad list from an envelope error.
    // The map is ours: its messages move out of it rather than being copied once more.
    HistorySlice slice;
    slice.leftOut = answer.leftOut;
    if (Json* list = data.is_object() && data.contains("list") ? &data["list"] : nullptr)
        slice.messages =
            decodeList(*list, [](const Json& item) { return std::move(const_cast<Json&>(item)); });
    const Json* hasMore = json::find(data, "hasMore");
    slice.hasMore = hasMore && hasMore->is_boolean() && hasMore->get<bool>();
    co_return slice;
}

QCoro::Task<qint64> ImApiClient::batchDeleteMessages(Conversation conversation, QStringList messageIds) {
    if (messageIds.isEmpty()) co_return 0;
    const QString path = isGroup(conversation) ? apiPath(u"/group/{}/message/batch", {conversation.targetId()})
                                               : QStringLiteral("/message/private/batch");
    const Json ids = idArray(messageIds);
    const ResponseBody body = co_await fetchBody(ApiRequest::del(path, ids));
    const auto result =
        decodeResult(body, [](const Json& value) { return value.is_object() ? asStringKeyMap(value) : Json::object(); });
    if (result.data) {
        const Json* count = json::find(*result.data, "deletedCount");
        if (count && !count->is_null()) co_return readIntValue(*count);
    }
    co_return messageIds.size();
}

QCoro::Task<void> ImApiClient::deleteMessage(Conversation conversation, QString messageId) {
    if (isGroup(conversation)) {
        const QString path = apiPath(u"/group/{}/message/{}", {conversation.targetId(), messageId});
        co_await requestNone(ApiRequest::del(path));
    } else {
        const Json ids = idArray(QStringList{messageId});
        co_await requestNone(ApiRequest::del(QStringLiteral("/message/private/batch"), ids));
    }
}

QCoro::Task<void> ImApiClient::recallMessage(Conversation conversation, QString messageId) {
    if (isGroup(conversation)) {
        const QString path = apiPath(u"/group/{}/message/recall/{}", {conversation.targetId(), messageId});
        co_await requestNone(ApiRequest::post(path));
    } else {
        const Json body = {{"messageId", utf8(messageId)}};
        co_await requestNone(ApiRequest::post(QStringLiteral("/message/private/recall"), body));
    }
}

QCoro::Task<void> ImApiClient::forwardMessages(QStringList messageIds, Conversation target) {
    const Json body = {{"messageIds", idArray(messageIds)},
                       {"targetType", isGroup(target) ? 2 : 1},
                       {"targetId", utf8(target.targetId())}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/message/private/batch-forward"), body));
}

QCoro::Task<void> ImApiClient::setReaction(ChatMessage message, QString emoji, bool add) {
    const QString serverId = requireServerId(message);
    const Json body = {{"reactionType", isGroup(message) ? 2 : 1}, {"messageId", utf8(serverId)}, {"emoji", utf8(emoji)}};
    if (add) {
        co_await requestNone(ApiRequest::post(QStringLiteral("/reaction/add"), body));
    } else {
        co_await requestNone(ApiRequest::del(QStringLiteral("/reaction/remove"), body));
    }
}

QCoro::Task<QList<MessageReaction>> ImApiClient::fetchReactions(ChatMessage message) {
    const QString serverId = message.serverId().value_or(QString());
    if (serverId.isEmpty()) co_return QList<MessageReaction>{};
    co_return co_await requestList(ApiRequest::get(QStringLiteral("/reaction/list"))
                                       .param(QStringLiteral("reactionType"), qint64(isGroup(message) ? 2 : 1))
                                       .param(QStringLiteral("messageId"), serverId),
                                   &MessageReaction::fromJson);
}

QCoro::Task<AudioTranscription> ImApiClient::transcribeAudio(QString messageId, int messageType) {
    const Json body = {{"messageId", utf8(messageId)}, {"messageType", messageType}};
    co_return co_await requestObject(ApiRequest::post(QStringLiteral("/message/audio/transcribe"), body),
                                     &AudioTranscription::fromJson);
}

QCoro::Task<std::optional<GroupPinnedMessage>> ImApiClient::fetchPinnedMessage(QString groupId) {
    const QString path = apiPath(u"/group/{}/pinned-message", {groupId});
    const ResponseBody body = co_await fetchBody(ApiRequest::get(path));
    const auto result = decodeResult(body, &identity);
    if (!result.data || !result.data->is_object()) co_return std::nullopt;
    // Read outside the envelope: its failure reaches the caller as it is.
    co_return GroupPinnedMessage::fromJson(asStringKeyMap(*result.data));
}

QCoro::Task<GroupPinnedMessage> ImApiClient::pinGroupMessage(QString groupId, ChatMessage message) {
    const QString serverId = requireServerId(message);
    const Json body = {{"messageId", utf8(serverId)}};
    const QString path = apiPath(u"/group/{}/pinned-message", {groupId});
    co_return co_await requestObject(ApiRequest::post(path, body), &GroupPinnedMessage::fromJson);
}

QCoro::Task<void> ImApiClient::removePinnedMessage(QString groupId, QString messageId) {
    const QString path = apiPath(u"/group/{}/pinned-message/{}", {groupId, messageId});
    co_await requestNone(ApiRequest::del(path));
}

QCoro::Task<void> ImApiClient::reportMessage(ChatMessage message, QString reason) {
    const QString serverId = requireServerId(message);
    const Json body = {{"messageType", isGroup(message) ? 2 : 1}, {"messageId", utf8(serverId)}, {"reason", utf8(reason)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/audit/report"), body));
}

QCoro::Task<void> ImApiClient::reportOpenAction(QString actionKey, QString displayText, QString messageId, Json meta,
                                                qint64 clientTimeMs) {
    Json body = {{"messageId", utf8(messageId)}, {"actionKey", utf8(actionKey)}};
    const QString shown = displayText.trimmed();
    if (!shown.isEmpty()) body["displayText"] = utf8(shown);
    body["meta"] = meta.is_object() ? std::move(meta) : Json::object();
    body["pagePath"] = "desktop/chat";
    body["clientTime"] = clientTimeMs;
    co_await requestNone(ApiRequest::post(QStringLiteral("/client/open-action"), body));
}

QCoro::Task<QList<AgentConversation>> ImApiClient::listAiAgentConversations() {
    co_return co_await requestListOrEmpty(ApiRequest::get(QStringLiteral("/im/ai/client/conversations"))
                                              .param(QStringLiteral("page"), qint64(1))
                                              .param(QStringLiteral("pageSize"), qint64(50)),
                                          &AgentConversation::fromJson);
}

QCoro::Task<AgentConversation> ImApiClient::getCurrentAiAgentConversation() {
    co_return co_await requestObject(ApiRequest::get(QStringLiteral("/im/ai/client/conversation/current")),
                                     &AgentConversation::fromJson);
}

QCoro::Task<AgentConversation> ImApiClient::createAiAgentConversation(QString title) {
    const Json body = {{"title", utf8(title)}};
    co_return co_await requestObject(ApiRequest::post(QStringLiteral("/im/ai/client/conversation"), body),
                                     &AgentConversation::fromJson);
}

QCoro::Task<void> ImApiClient::cancelAiTask() {
    co_await requestNone(ApiRequest::post(QStringLiteral("/im/ai/client/chat/cancel"), Json::object()));
}

QCoro::Task<AgentConversation> ImApiClient::activateAiAgentConversation(QString conversationId) {
    const QString path = aiConversationPath(conversationId, u"/activate");
    co_return co_await requestObject(ApiRequest::post(path, Json::object()), &AgentConversation::fromJson);
}

QCoro::Task<void> ImApiClient::deleteAiAgentConversation(QString conversationId) {
    const QString path = aiConversationPath(conversationId);
    co_await fetchRaw(ApiRequest::del(path));
}

QCoro::Task<QList<AgentConversationMessage>> ImApiClient::listAiAgentConversationMessages(QString conversationId) {
    const QString path = aiConversationPath(conversationId, u"/messages");
    co_return co_await requestListOrEmpty(ApiRequest::get(path), &AgentConversationMessage::fromJson);
}

}  // namespace orvane
