/*
 * Converts a user profile between JSON and its value form, and derives the shown name, the bot
 * test and the composer rule from it. StrictReader reads the public fields, while the presence is
 * checked by hand. toJson and qHash leave that presence out, though equality compares it.
 */
#include "domain/profile/user_profile.h"

namespace orvane {

UserProfile UserProfile::fromJson(const Json& object) {
    const StrictReader in(object, QStringLiteral("UserProfile"));
    UserProfile p;
    p.userId = in.anyText("userId");
    p.username = in.string("username");
    p.nickname = in.string("nickname");
    p.avatarUrl = in.string("avatar");
    p.signature = in.string("signature");
    p.gender = in.integer("gender");
    p.form = in.string("form");
    p.friendStatus = in.integer("friendStatus");
    p.isBlacked = in.integer("isBlacked");
    p.isBlacklist = in.integer("isBlacklist");
    p.systemAccount = in.integer("systemAccount");
    p.acceptsUserMessages = in.integer("acceptsUserMessages", -1);
    p.createSource = in.string("createSource");
    // The kind is tested before the range; a text, 2.0 or 7 leaves the 0 in place instead of
    // failing the profile.
    if (const Json* presence = json::findPresent(object, "presenceStatus");
        presence && presence->is_number_integer() && *presence >= 1 && *presence <= 4)
        p.presenceStatus = presence->get<int>();
    return p;
}

Json UserProfile::toJson() const {
    // An acceptsUserMessages that was not stated is written as -1, so it reads back with the same
    // meaning.
    return Json{{"userId", userId.toStdString()},
                {"username", username.toStdString()},
                {"nickname", nickname.toStdString()},
                {"avatar", avatarUrl.toStdString()},
                {"signature", signature.toStdString()},
                {"gender", gender},
                {"form", form.toStdString()},
                {"friendStatus", friendStatus},
                {"isBlacked", isBlacked},
                {"isBlacklist", isBlacklist},
                {"systemAccount", systemAccount},
                {"acceptsUserMessages", acceptsUserMessages},
                {"createSource", createSource.toStdString()}};
}

QString UserProfile::displayName() const {
    if (!nickname.isEmpty()) return nickname;
    if (!username.isEmpty()) return username;
    return userId;
}

bool UserProfile::isInteractiveAppBot() const {
    return acceptsUserMessages == 1 || createSource == QLatin1String("open_platform_bot");
}

// The bot test overrides the system mark: systemAccount 1 with acceptsUserMessages 1 keeps the
// composer.
bool UserProfile::hidesMessageComposer() const { return systemAccount == 1 && !isInteractiveAppBot(); }

// Equal profiles still hash alike; two that differ in presence alone collide, and equality tells
// them apart.
size_t qHash(const UserProfile& p, size_t seed) {
    seed = qHashMulti(seed, p.userId, p.username, p.nickname, p.avatarUrl, p.signature, p.gender, p.form);
    return qHashMulti(seed, p.friendStatus, p.isBlacked, p.isBlacklist, p.systemAccount, p.acceptsUserMessages,
                      p.createSource);
}

}  // namespace orvane
