#pragma once

// A user's public profile as "/user/<id>" returns it (also the answer of the own-profile
// update). Strict apart from the user id: texts must be JSON strings, integers JSON numbers
// (a real cut toward zero); anything else fails the whole profile. Unknown keys are ignored.

#include "core/serialization/json_readers.h"

#include <QString>

namespace orvane {

struct UserProfile {
    QString userId;  // any JSON value as text
    QString username;
    QString nickname;
    QString avatarUrl;  // key "avatar"
    QString signature;
    qint64 gender = 0;  // 1 male, 2 female
    QString form;       // the region
    qint64 friendStatus = 0;  // 1: a friend of the signed-in user
    qint64 isBlacked = 0;     // 1: this user has blocked the signed-in user
    qint64 isBlacklist = 0;   // 1: the signed-in user has blocked this user
    qint64 systemAccount = 0;
    qint64 acceptsUserMessages = -1;  // 1: an app bot that takes messages; -1 not stated
    QString createSource;             // "open_platform_bot" marks an app-platform bot
    // The presence the user set (1 to 4), given only with the own profile; 0 when not stated.
    // Read leniently and never written: it is no field of the public profile.
    int presenceStatus = 0;

    static UserProfile fromJson(const Json& object);
    Json toJson() const;

    // The nickname when not empty, else the user name when not empty, else the user id
    // (lengths only: a blank nickname is a name).
    QString displayName() const;
    bool isInteractiveAppBot() const;
    // A system account that is no interactive bot: its chat shows no composer.
    bool hidesMessageComposer() const;

    bool operator==(const UserProfile&) const = default;
};

size_t qHash(const UserProfile& profile, size_t seed = 0);

}  // namespace orvane
