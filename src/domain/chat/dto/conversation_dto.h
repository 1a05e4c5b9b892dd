#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>

// The core keys of a server conversation-list entry, each read with a fixed kind. The flags
// arrive as the numbers 0 and 1: a boolean under "isTop" fails the decode, and any number
// other than 1 means off.
struct ConversationDto {
    using Json = nlohmann::ordered_json;

    QString id;
    QString targetId;
    qint64 conversationType = 0;
    QString targetRemark;
    QString targetName;
    QString targetAvatar;
    QString lastMessageContent;
    std::optional<QDateTime> lastMessageTime;
    qint64 unreadCount = 0;
    qint64 isTop = 0;
    qint64 isMute = 0;
    qint64 isStrongNotify = 0;

    static ConversationDto fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;

    friend bool operator==(const ConversationDto& a, const ConversationDto& b) = default;
};

inline std::size_t qHash(const ConversationDto& dto, std::size_t seed = 0) { return dto.hash() ^ seed; }

template <>
struct std::hash<ConversationDto> {
    std::size_t operator()(const ConversationDto& dto) const { return dto.hash(); }
};
