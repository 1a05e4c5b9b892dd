#pragma once

// A message kept as a favourite: the server's copy of what the client shows of it, so that it
// outlives the message. Read strictly (see core/serialization/field_record.h): ids take any
// value as text, everything else only its own JSON kind, times only ISO 8601 texts.

#include "core/serialization/field_record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace orvane {

struct MessageFavorite {
    static constexpr const char* kName = "MessageFavorite";
    QString id;
    qint64 messageType = 0;  // 1 a private conversation, 2 a group
    QString messageId;
    QString targetUserId;
    QString targetNickname;
    QString targetAvatar;
    QString groupId;
    QString groupName;
    QString senderId;
    QString senderNickname;
    QString senderAvatar;
    QString messageSummary;
    QString messageTypeLabel;
    QString messageKind;  // key "msgType"
    std::optional<QDateTime> sendTime;
    std::optional<QDateTime> createdAt;  // key "createTime"
    QString remark;
    bool originalMessageDeleted = false;
    QString extraData;  // a JSON object as text: preview URLs

    // The group's name ("群聊" without one) or the other user's ("单聊").
    QString title() const;
    // What a search looks in, lower-cased: title, sender, summary, kind label and remark.
    QString searchText() const;

    static const auto& fields() {
        using namespace field_record;
        using F = MessageFavorite;
        static const auto f = std::tuple(
            Field{"id", &F::id, Rule::lenientText}, Field{"messageType", &F::messageType, Rule::plainInt},
            Field{"messageId", &F::messageId, Rule::lenientText},
            Field{"targetUserId", &F::targetUserId, Rule::lenientText},
            Field{"targetNickname", &F::targetNickname, Rule::plainText},
            Field{"targetAvatar", &F::targetAvatar, Rule::plainText}, Field{"groupId", &F::groupId, Rule::lenientText},
            Field{"groupName", &F::groupName, Rule::plainText}, Field{"senderId", &F::senderId, Rule::lenientText},
            Field{"senderNickname", &F::senderNickname, Rule::plainText},
            Field{"senderAvatar", &F::senderAvatar, Rule::plainText},
            Field{"messageSummary", &F::messageSummary, Rule::plainText},
            Field{"messageTypeLabel", &F::messageTypeLabel, Rule::plainText},
            Field{"msgType", &F::messageKind, Rule::plainText, 0, "messageKind"},
            Field{"sendTime", &F::sendTime, Rule::isoTime},
            Field{"createTime", &F::createdAt, Rule::isoTime, 0, "createdAt"},
            Field{"remark", &F::remark, Rule::plainText},
            Field{"originalMessageDeleted", &F::originalMessageDeleted, Rule::boolean},
            Field{"extraData", &F::extraData, Rule::plainText});
        return f;
    }
    ORVANE_FIELD_RECORD(MessageFavorite)
};

struct MessageFavoritePage {
    QList<MessageFavorite> items;
    qint64 total = 0;
    // Favourites the server sent or named that the bounds on a page and on a load left out.
    qint64 leftOut = 0;
    friend bool operator==(const MessageFavoritePage&, const MessageFavoritePage&) = default;
};

enum class FavoriteCategory { all, recent, links, media, files, audio, locations, text, cards };

// The favourites of `category` whose search text holds `query` (trimmed, any case), in order.
// "recent" is a favourite made within the last 7 days before `now`.
QList<MessageFavorite> filterFavorites(const QList<MessageFavorite>& favorites, FavoriteCategory category,
                                       const QString& query = {},
                                       const QDateTime& now = QDateTime::currentDateTime());

// How many favourites each category holds (indexed by the category's value), in one pass.
using FavoriteCategoryCounts = std::array<int, 9>;
FavoriteCategoryCounts countFavorites(const QList<MessageFavorite>& favorites,
                                      const QDateTime& now = QDateTime::currentDateTime());

}  // namespace orvane
