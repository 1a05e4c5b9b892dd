#pragma once

// The answer of the global search over users, groups and messages. Read strictly (see
// core/serialization/field_record.h): ids take any value as text, names and content only JSON
// strings, counts only numbers, times only ISO 8601 texts; a value of another kind fails the
// whole answer, naming the record and the key.

#include "core/serialization/field_record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

struct SearchUserHit {
    static constexpr const char* kName = "SearchUserHit";
    QString userId;
    QString nickname;
    QString username;
    QString avatarUrl;  // key "avatar"

    // The nickname, else the user name.
    QString title() const { return nickname.isEmpty() ? username : nickname; }

    static const auto& fields() {
        using namespace field_record;
        static const auto f = std::tuple(Field{"userId", &SearchUserHit::userId, Rule::lenientText},
                                         Field{"nickname", &SearchUserHit::nickname, Rule::plainText},
                                         Field{"username", &SearchUserHit::username, Rule::plainText},
                                         Field{"avatar", &SearchUserHit::avatarUrl, Rule::plainText, 0, "avatarUrl"});
        return f;
    }
    ORVANE_FIELD_RECORD(SearchUserHit)
};

struct SearchGroupHit {
    static constexpr const char* kName = "SearchGroupHit";
    QString groupId;
    QString name;       // key "groupName"
    QString avatarUrl;  // key "groupAvatar"
    qint64 memberCount = 0;
    QStringList memberAvatars;

    static const auto& fields() {
        using namespace field_record;
        static const auto f =
            std::tuple(Field{"groupId", &SearchGroupHit::groupId, Rule::lenientText},
                       Field{"groupName", &SearchGroupHit::name, Rule::plainText, 0, "name"},
                       Field{"groupAvatar", &SearchGroupHit::avatarUrl, Rule::plainText, 0, "avatarUrl"},
                       Field{"memberCount", &SearchGroupHit::memberCount, Rule::plainInt},
                       Field{"memberAvatars", &SearchGroupHit::memberAvatars, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(SearchGroupHit)
};

struct SearchMessageHit {
    static constexpr const char* kName = "SearchMessageHit";
    qint64 messageType = 0;  // 1: a group message; anything else a private one
    QString messageId;       // the server id
    QString senderId;
    QString senderNickname;
    QString friendId;  // the other user of a private chat
    QString groupId;
    QString groupName;
    QString content;      // as the server sends it
    QString contentText;  // readable; may be empty
    std::optional<QDateTime> sendTime;

    bool isGroup() const { return messageType == 1; }
    // The readable text, else the content as sent.
    QString summary() const { return contentText.isEmpty() ? content : contentText; }
    // The group of a group message, else the other user.
    QString conversationTargetId() const { return isGroup() ? groupId : friendId; }

    static const auto& fields() {
        using namespace field_record;
        static const auto f =
            std::tuple(Field{"messageType", &SearchMessageHit::messageType, Rule::plainInt},
                       Field{"messageId", &SearchMessageHit::messageId, Rule::lenientText},
                       Field{"senderId", &SearchMessageHit::senderId, Rule::lenientText},
                       Field{"senderNickname", &SearchMessageHit::senderNickname, Rule::plainText},
                       Field{"friendId", &SearchMessageHit::friendId, Rule::lenientText},
                       Field{"groupId", &SearchMessageHit::groupId, Rule::lenientText},
                       Field{"groupName", &SearchMessageHit::groupName, Rule::plainText},
                       Field{"content", &SearchMessageHit::content, Rule::plainText},
                       Field{"contentText", &SearchMessageHit::contentText, Rule::plainText},
                       Field{"sendTime", &SearchMessageHit::sendTime, Rule::isoTime});
        return f;
    }
    ORVANE_FIELD_RECORD(SearchMessageHit)
};

// The lists come in the server's order, neither capped, sorted nor filtered here.
struct GlobalSearchResult {
    static constexpr const char* kName = "GlobalSearchResult";
    QString keyword;
    QList<SearchUserHit> users;
    QList<SearchGroupHit> groups;
    QList<SearchMessageHit> messages;

    bool isEmpty() const { return users.isEmpty() && groups.isEmpty() && messages.isEmpty(); }

    static const auto& fields() {
        using namespace field_record;
        static const auto f = std::tuple(Field{"keyword", &GlobalSearchResult::keyword, Rule::plainText},
                                         Field{"users", &GlobalSearchResult::users, Rule::list},
                                         Field{"groups", &GlobalSearchResult::groups, Rule::list},
                                         Field{"messages", &GlobalSearchResult::messages, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(GlobalSearchResult)
};

}  // namespace orvane
