#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One conversation of the built-in AI assistant as the server lists it.
struct AgentConversation {
    QString id;
    QString title;
    std::optional<QString> createTime;
    std::optional<QString> updateTime;

    static AgentConversation fromJson(const nlohmann::ordered_json& json);
};

// One row of an AI conversation's history.
struct AgentConversationMessage {
    std::optional<QString> id;
    QString role;     // "user", "assistant" or "tool"
    QString content;  // as sent, not trimmed
    std::optional<QString> createTime;
    std::optional<QString> toolName;
    std::optional<QString> toolResult;

    static AgentConversationMessage fromJson(const nlohmann::ordered_json& json);
};
