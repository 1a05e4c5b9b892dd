/*
 * Chooses the names shown for contacts and reads the two records that are parsed by hand. The name
 * methods pass their candidates, in order of preference, to firstNotBlank together with a last
 * resort. A SentFriendRequest may arrive with an incomplete profile: needsProfileEnrichment
 * reports that, and copyWith returns a copy with the profile texts replaced.
 */
#include "domain/contacts/contact_models.h"

namespace orvane {

namespace {

// The candidates are pointers, which spares copying the strings into the list; none may be null.
// With "  " and " Li " the result is "Li". The fallback is returned untrimmed, so the result can
// still be blank.
QString firstNotBlank(std::initializer_list<const QString*> candidates, const QString& fallback) {
    for (const QString* candidate : candidates) {
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return fallback;
}

QString textAt(const Json& object, std::string_view key) { return json::readString(object, key); }

}  // namespace

QString FriendContact::displayName() const { return firstNotBlank({&remark, &friendNickname}, friendUsername); }

QString FriendRequest::displayName() const { return firstNotBlank({&fromNickname}, fromUsername); }

QString UserSearchResult::displayName() const { return firstNotBlank({&nickname}, username); }

QString effectiveMemberName(const QString& displayName, const QString& nickname, const QString& friendRemark,
                            const QString& userNickname, const QString& userId) {
    return firstNotBlank({&displayName, &nickname, &friendRemark, &userNickname}, userId);
}

UserBasicInfo UserBasicInfo::fromJson(const Json& object) {
    return UserBasicInfo{textAt(object, "userId"), textAt(object, "username").trimmed(),
                         textAt(object, "nickname").trimmed(), textAt(object, "avatar").trimmed()};
}

SentFriendRequest SentFriendRequest::fromJson(const Json& object) {
    SentFriendRequest out;
    // Presence decides, not value: one "to…" key, even null, makes all three come from there.
    const bool toKeys = json::find(object, "toNickname") || json::find(object, "toUsername") ||
                        json::find(object, "toAvatar");
    const char* prefix = toKeys ? "to" : "from";
    out.username = textAt(object, std::string(prefix) + "Username").trimmed();
    out.nickname = textAt(object, std::string(prefix) + "Nickname").trimmed();
    out.avatar = textAt(object, std::string(prefix) + "Avatar").trimmed();
    out.id = textAt(object, "id");
    out.toUserId = textAt(object, "toUserId");
    out.remark = textAt(object, "remark");
    const Json* status = json::find(object, "status");
    // An integer is taken directly; anything else is parsed from its text form, so " 2 " gives 2,
    // while "abc", 1.5 or a missing status gives 0, the pending code.
    if (status && status->is_number_integer()) {
        out.status = json::toInt(*status);
    } else {
        bool ok = false;
        const qint64 parsed = status ? json::textOf(*status).trimmed().toLongLong(&ok) : 0;
        out.status = ok ? parsed : 0;
    }
    const Json* created = json::find(object, "createTime");
    out.createTime = created ? FlexibleDateTimeConverter::fromJson(*created) : std::nullopt;
    return out;
}

QString SentFriendRequest::displayName() const { return firstNotBlank({&nickname, &username}, toUserId); }

bool SentFriendRequest::needsProfileEnrichment() const {
    // A blank username alone does not count, and without a target id the answer is false however
    // little is known.
    return !toUserId.trimmed().isEmpty() && (nickname.trimmed().isEmpty() || avatar.trimmed().isEmpty());
}

// Replaces all three texts unconditionally, so an empty argument clears its field; a caller that
// wants to keep a value must pass the old one.
SentFriendRequest SentFriendRequest::copyWith(QString newUsername, QString newNickname, QString newAvatar) const {
    SentFriendRequest copy = *this;
    copy.username = std::move(newUsername);
    copy.nickname = std::move(newNickname);
    copy.avatar = std::move(newAvatar);
    return copy;
}

}  // namespace orvane
