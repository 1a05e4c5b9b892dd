#pragma once

// What the server says about friends, friend requests, groups, group members, the
// companies taking part in a group and users found by search. Plain values read from the
// envelope's data, compared by value, never changed in place.
//
// Field rules (see core/serialization/field_record.h): ids and friend flags are lenient (numbers or numeric
// texts read), group, member and search fields are plain (a group name sent as a number or
// a member role sent as a text fails the record, and with it the whole list).
//
// Codes: request status 0 pending, 1 agreed, 2 rejected, other handled; member role 2
// owner, 1 administrator, 0 member; join type 1 anyone at once, 2 with approval, 3 nobody;
// flags (isTop, isMute, isStrongNotify, systemAccount, friendStatus, isBlacked,
// isBlacklist) are on only at 1.

#include "core/serialization/field_record.h"

namespace orvane {

using field_record::Field;
using field_record::Rule;

struct FriendContact {
    static constexpr const char* kName = "FriendContact";
    QString id;
    QString friendId;  // the friend's user id
    QString remark;
    QString groupName;
    qint64 isTop = 0;
    qint64 isMute = 0;
    qint64 isStrongNotify = 0;
    QString friendNickname;
    QString friendAvatar;
    QString friendUsername;
    QString friendSignature;
    QString departmentName;
    QString jobTitle;
    qint64 systemAccount = 0;
    std::optional<QDateTime> createTime;

    // Trimmed remark, else trimmed nickname, else the account name as stored.
    QString displayName() const;

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"id", &FriendContact::id, Rule::lenientText},
            Field{"friendId", &FriendContact::friendId, Rule::lenientText},
            Field{"remark", &FriendContact::remark, Rule::lenientText},
            Field{"groupName", &FriendContact::groupName, Rule::lenientText},
            Field{"isTop", &FriendContact::isTop, Rule::lenientInt},
            Field{"isMute", &FriendContact::isMute, Rule::lenientInt},
            Field{"isStrongNotify", &FriendContact::isStrongNotify, Rule::lenientInt},
            Field{"friendNickname", &FriendContact::friendNickname, Rule::lenientText},
            Field{"friendAvatar", &FriendContact::friendAvatar, Rule::lenientText},
            Field{"friendUsername", &FriendContact::friendUsername, Rule::lenientText},
            Field{"friendSignature", &FriendContact::friendSignature, Rule::lenientText},
            Field{"departmentName", &FriendContact::departmentName, Rule::lenientText},
            Field{"jobTitle", &FriendContact::jobTitle, Rule::lenientText},
            Field{"systemAccount", &FriendContact::systemAccount, Rule::lenientInt},
            Field{"createTime", &FriendContact::createTime, Rule::time});
        return f;
    }
    ORVANE_FIELD_RECORD(FriendContact)
};

struct FriendRequest {
    static constexpr const char* kName = "FriendRequest";
    QString id;
    QString fromUserId;
    QString fromUsername;
    QString fromNickname;
    QString fromAvatar;
    QString fromSignature;
    QString remark;
    qint64 status = 0;
    qint64 readStatus = 0;
    std::optional<QDateTime> createTime;

    // Trimmed nickname, else the account name as stored.
    QString displayName() const;

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"id", &FriendRequest::id, Rule::lenientText},
            Field{"fromUserId", &FriendRequest::fromUserId, Rule::lenientText},
            Field{"fromUsername", &FriendRequest::fromUsername, Rule::lenientText},
            Field{"fromNickname", &FriendRequest::fromNickname, Rule::lenientText},
            Field{"fromAvatar", &FriendRequest::fromAvatar, Rule::lenientText},
            Field{"fromSignature", &FriendRequest::fromSignature, Rule::lenientText},
            Field{"remark", &FriendRequest::remark, Rule::lenientText},
            Field{"status", &FriendRequest::status, Rule::lenientInt},
            Field{"readStatus", &FriendRequest::readStatus, Rule::lenientInt},
            Field{"createTime", &FriendRequest::createTime, Rule::time});
        return f;
    }
    ORVANE_FIELD_RECORD(FriendRequest)
};

struct GroupContact {
    static constexpr const char* kName = "GroupContact";
    QString id;
    QString name;
    QString avatar;
    QString announcement;
    QString ownerId;
    qint64 memberCount = 0;
    qint64 unreadCount = 0;
    qint64 maxMemberCount = 0;
    qint64 status = 1;
    qint64 joinType = 1;
    qint64 searchType = 0;
    std::optional<QDateTime> createTime;
    std::optional<QDateTime> lastActiveTime;
    QStringList memberAvatars;  // in server order

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"id", &GroupContact::id, Rule::lenientText},
            Field{"name", &GroupContact::name, Rule::plainText},
            Field{"avatar", &GroupContact::avatar, Rule::plainText},
            Field{"announcement", &GroupContact::announcement, Rule::plainText},
            Field{"ownerId", &GroupContact::ownerId, Rule::lenientText},
            Field{"memberCount", &GroupContact::memberCount, Rule::plainInt},
            Field{"unreadCount", &GroupContact::unreadCount, Rule::plainInt},
            Field{"maxMemberCount", &GroupContact::maxMemberCount, Rule::plainInt},
            Field{"status", &GroupContact::status, Rule::plainInt, 1},
            Field{"joinType", &GroupContact::joinType, Rule::plainInt, 1},
            Field{"searchType", &GroupContact::searchType, Rule::plainInt},
            Field{"createTime", &GroupContact::createTime, Rule::time},
            Field{"lastActiveTime", &GroupContact::lastActiveTime, Rule::time},
            Field{"memberAvatars", &GroupContact::memberAvatars, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(GroupContact)
};

// The first of displayName, nickname, friendRemark, userNickname that is not blank,
// trimmed; else the user id as stored.
QString effectiveMemberName(const QString& displayName, const QString& nickname, const QString& friendRemark,
                            const QString& userNickname, const QString& userId);

// The member fields GroupMemberContact and GroupCompanyMemberContact share, in order.
#define ORVANE_MEMBER_FIELDS(T)                                      \
    Field{"id", &T::id, Rule::lenientText},                          \
        Field{"groupId", &T::groupId, Rule::lenientText},            \
        Field{"userId", &T::userId, Rule::lenientText},              \
        Field{"role", &T::role, Rule::plainInt},                     \
        Field{"nickname", &T::nickname, Rule::plainText},            \
        Field{"userNickname", &T::userNickname, Rule::plainText},    \
        Field{"friendRemark", &T::friendRemark, Rule::plainText},    \
        Field{"displayName", &T::displayName, Rule::plainText},      \
        Field{"avatar", &T::avatar, Rule::plainText},                \
        Field{"status", &T::status, Rule::plainInt, 1},              \
        Field{"mute", &T::mute, Rule::plainInt},                     \
        Field{"joinTime", &T::joinTime, Rule::time}

struct GroupMemberFields {
    QString id;
    QString groupId;
    QString userId;
    qint64 role = 0;
    QString nickname;      // in this group
    QString userNickname;  // the member's own
    QString friendRemark;
    QString displayName;  // as the server suggests
    QString avatar;
    qint64 status = 1;
    qint64 mute = 0;
    std::optional<QDateTime> joinTime;

    QString effectiveDisplayName() const {
        return effectiveMemberName(displayName, nickname, friendRemark, userNickname, userId);
    }
};

struct GroupMemberContact : GroupMemberFields {
    static constexpr const char* kName = "GroupMemberContact";
    QString inviterUserId;
    QString inviterNickname;
    QString inviterAvatar;
    QString createSource;  // "register", "open_platform", "open_platform_bot", "admin", "system" or empty
    QString sourceAppId;

    static const auto& fields() {
        static const auto f = std::tuple(
            ORVANE_MEMBER_FIELDS(GroupMemberContact),
            Field{"inviterUserId", &GroupMemberContact::inviterUserId, Rule::lenientText},
            Field{"inviterNickname", &GroupMemberContact::inviterNickname, Rule::plainText},
            Field{"inviterAvatar", &GroupMemberContact::inviterAvatar, Rule::plainText},
            Field{"createSource", &GroupMemberContact::createSource, Rule::plainText},
            Field{"sourceAppId", &GroupMemberContact::sourceAppId, Rule::plainText});
        return f;
    }
    ORVANE_FIELD_RECORD(GroupMemberContact)
};

struct GroupCompanyContact {
    static constexpr const char* kName = "GroupCompanyContact";
    QString companyId;
    QString companyCode;
    QString companyName;
    QString status;
    QString statusName;
    qint64 memberCount = 0;

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"companyId", &GroupCompanyContact::companyId, Rule::lenientText},
            Field{"companyCode", &GroupCompanyContact::companyCode, Rule::plainText},
            Field{"companyName", &GroupCompanyContact::companyName, Rule::plainText},
            Field{"status", &GroupCompanyContact::status, Rule::plainText},
            Field{"statusName", &GroupCompanyContact::statusName, Rule::plainText},
            Field{"memberCount", &GroupCompanyContact::memberCount, Rule::plainInt});
        return f;
    }
    ORVANE_FIELD_RECORD(GroupCompanyContact)
};

struct GroupCompanyMemberContact : GroupMemberFields {
    static constexpr const char* kName = "GroupCompanyMemberContact";
    QString companyId;
    QString companyName;
    QString memberRole;
    QString memberRoleName;
    QString departmentName;
    QString jobTitle;

    static const auto& fields() {
        static const auto f = std::tuple(
            ORVANE_MEMBER_FIELDS(GroupCompanyMemberContact),
            Field{"companyId", &GroupCompanyMemberContact::companyId, Rule::lenientText},
            Field{"companyName", &GroupCompanyMemberContact::companyName, Rule::plainText},
            Field{"memberRole", &GroupCompanyMemberContact::memberRole, Rule::plainText},
            Field{"memberRoleName", &GroupCompanyMemberContact::memberRoleName, Rule::plainText},
            Field{"departmentName", &GroupCompanyMemberContact::departmentName, Rule::plainText},
            Field{"jobTitle", &GroupCompanyMemberContact::jobTitle, Rule::plainText});
        return f;
    }
    ORVANE_FIELD_RECORD(GroupCompanyMemberContact)
};

#undef ORVANE_MEMBER_FIELDS

struct GroupPermissionInfo {
    static constexpr const char* kName = "GroupPermissionInfo";
    QString groupId;
    QString groupName;
    qint64 totalMemberCount = 0;
    QList<GroupCompanyContact> companies;
    QList<GroupCompanyMemberContact> allMembers;

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"groupId", &GroupPermissionInfo::groupId, Rule::lenientText},
            Field{"groupName", &GroupPermissionInfo::groupName, Rule::plainText},
            Field{"totalMemberCount", &GroupPermissionInfo::totalMemberCount, Rule::plainInt},
            Field{"companies", &GroupPermissionInfo::companies, Rule::list},
            Field{"allMembers", &GroupPermissionInfo::allMembers, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(GroupPermissionInfo)
};

struct UserSearchResult {
    static constexpr const char* kName = "UserSearchResult";
    QString userId;
    QString username;
    QString nickname;
    QString avatar;
    qint64 gender = 0;
    QString signature;
    qint64 status = 0;
    qint64 friendStatus = 0;
    qint64 isBlacked = 0;    // this user blacklisted the signed-in user
    qint64 isBlacklist = 0;  // the signed-in user blacklisted this user
    qint64 systemAccount = 0;

    // Trimmed nickname, else the account name as stored.
    QString displayName() const;

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"userId", &UserSearchResult::userId, Rule::lenientText},
            Field{"username", &UserSearchResult::username, Rule::plainText},
            Field{"nickname", &UserSearchResult::nickname, Rule::plainText},
            Field{"avatar", &UserSearchResult::avatar, Rule::plainText},
            Field{"gender", &UserSearchResult::gender, Rule::plainInt},
            Field{"signature", &UserSearchResult::signature, Rule::plainText},
            Field{"status", &UserSearchResult::status, Rule::plainInt},
            Field{"friendStatus", &UserSearchResult::friendStatus, Rule::plainInt},
            Field{"isBlacked", &UserSearchResult::isBlacked, Rule::plainInt},
            Field{"isBlacklist", &UserSearchResult::isBlacklist, Rule::plainInt},
            Field{"systemAccount", &UserSearchResult::systemAccount, Rule::plainInt});
        return f;
    }
    ORVANE_FIELD_RECORD(UserSearchResult)
};

// ---- hand-read records: never fail, compared by identity ----

// One row of the batch user-info answer.
struct UserBasicInfo {
    QString userId;  // text form, not trimmed
    QString username;
    QString nickname;
    QString avatar;  // these three trimmed
    static UserBasicInfo fromJson(const Json& object);
};

// A friend request the signed-in user has sent.
struct SentFriendRequest {
    QString id;
    QString toUserId;
    QString username;  // the target's, from the "to…" keys when any of them is present,
    QString nickname;  // else from the "from…" keys; trimmed
    QString avatar;
    QString remark;
    qint64 status = 0;
    std::optional<QDateTime> createTime;

    static SentFriendRequest fromJson(const Json& object);
    // Trimmed nickname, else trimmed account name, else the target id as stored.
    QString displayName() const;
    // A target id that is not blank and a blank nickname or avatar.
    bool needsProfileEnrichment() const;
    SentFriendRequest copyWith(QString username, QString nickname, QString avatar) const;
};

}  // namespace orvane
