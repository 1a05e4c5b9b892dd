/*
 * Turns the server's JSON for AI conversations and their history rows into plain structs, without
 * rejecting incomplete input: a field that is not there ends as an empty text, a placeholder title
 * or nullopt.
 */
#include "domain/chat/agent_conversation.h"

#include "core/serialization/json_readers.h"

namespace {
using Json = nlohmann::ordered_json;

const QString kUntitledAgentChat = QStringLiteral("未命名对话");

// A value that trims to nothing counts as missing, so a createTime of "  " gives nullopt and
// callers have one case to test.
std::optional<QString> optionalTrimmed(const Json& json, const char* key) {
    const Json* value = orvane::json::findPresent(json, key);
    if (!value) return std::nullopt;
    const QString text = orvane::json::textOf(*value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
}  // namespace

AgentConversation AgentConversation::fromJson(const Json& json) {
    AgentConversation conversation;
    const Json* id = orvane::json::findPresent(json, "id");
    // The second key is read only when "id" is not present; a blank "id" still takes precedence.
    if (!id) id = orvane::json::findPresent(json, "conversationId");
    conversation.id = id ? orvane::json::textOf(*id).trimmed() : QString();
    const Json* title = orvane::json::findPresent(json, "title");
    conversation.title = title ? orvane::json::textOf(*title).trimmed() : kUntitledAgentChat;
    conversation.createTime = optionalTrimmed(json, "createTime");
    conversation.updateTime = optionalTrimmed(json, "updateTime");
    return conversation;
}

AgentConversationMessage AgentConversationMessage::fromJson(const Json& json) {
    AgentConversationMessage message;
    message.id = optionalTrimmed(json, "id");
    message.role = orvane::json::readString(json, "role").trimmed();
    message.content = orvane::json::readString(json, "content");
    message.createTime = optionalTrimmed(json, "createTime");
    message.toolName = optionalTrimmed(json, "toolName");
    // Left as nullopt when not present, which lets the search-hit attachment fall back to the
    // row's content.
    if (const Json* result = orvane::json::findPresent(json, "toolResult")) message.toolResult = orvane::json::textOf(*result);
    return message;
}
