#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>

// The core keys of a server message object, each read with a fixed kind. A value of the
// wrong kind fails the whole decode with JsonMappingError naming "_ChatMessageDto" and the key.
struct ChatMessageDto {
    using Json = nlohmann::ordered_json;

    static constexpr qint64 kDefaultStatus = 1;

    QString id;
    QString senderId;
    QString clientId;
    Json content;  // any JSON value; null when absent
    QString contentText;
    QString msgType;
    QString messageType;  // the route ("single" / "group"); some servers put the type here
    std::optional<QDateTime> sendTime;
    qint64 status = kDefaultStatus;

    static ChatMessageDto fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;

    friend bool operator==(const ChatMessageDto& a, const ChatMessageDto& b);
};

inline std::size_t qHash(const ChatMessageDto& dto, std::size_t seed = 0) { return dto.hash() ^ seed; }

template <>
struct std::hash<ChatMessageDto> {
    std::size_t operator()(const ChatMessageDto& dto) const { return dto.hash(); }
};
