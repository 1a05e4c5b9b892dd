#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The relation between the user and the peer of a private chat, shown above the chat.
enum class ChatPeerRelationBanner { none, blockedByPeer, blockedByMe, notFriend, self };

// The content of a "friend_relation" sync event.
struct ChatPeerRelationSync {
    QString friendId;  // trimmed, never empty
    qint64 friendStatus = 0;
    qint64 isBlacked = 0;    // the peer has blocked the user
    qint64 isBlacklist = 0;  // the user has blocked the peer

    // nullopt when "friendId" is missing or blank.
    static std::optional<ChatPeerRelationSync> tryParse(const nlohmann::ordered_json& payload);
    ChatPeerRelationBanner banner() const;
};

// The banner implied by the failure text of a refused send; nullopt when none is.
std::optional<ChatPeerRelationBanner> relationBannerFromSendFailure(const QString& failure);
bool isRelationSendFailure(const QString& failure);
// One banner from two: a blocking or self banner wins, then "not a friend", then the first.
ChatPeerRelationBanner mergePeerRelationBanners(ChatPeerRelationBanner first, ChatPeerRelationBanner second);
