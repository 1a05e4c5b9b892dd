/*
 * Pins how a user record is read from JSON, written back and turned into a display name and bot
 * rules. Two tests cover reading, where a missing key gives a default and a wrong kind throws; the
 * last sets fields directly and checks what the methods derive from them.
 */
#include "domain/profile/user_profile.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(UserProfile, ReadsDefaultsAndNamesFromTheUserIdAlone) {
    const UserProfile p = UserProfile::fromJson({{"userId", 42}, {"avatarUrl", "ignored"}});
    EXPECT_EQ(p.userId, "42");
    EXPECT_EQ(p.avatarUrl, "");
    EXPECT_EQ(p.gender, 0);
    EXPECT_EQ(p.friendStatus, 0);
    EXPECT_EQ(p.acceptsUserMessages, -1);
    EXPECT_EQ(p.displayName(), "42");
    // The fraction is cut, not rounded: 2.9 reads as 2.
    EXPECT_EQ(UserProfile::fromJson({{"avatar", "a.png"}, {"gender", 2.9}}).gender, 2);
    EXPECT_EQ(UserProfile::fromJson({{"avatar", "a.png"}}).avatarUrl, "a.png");
    EXPECT_EQ(UserProfile::fromJson(p.toJson()), p);
}

TEST(UserProfile, WrongKindsFailTheWholeProfile) {
    for (const Json& bad : {Json{{"gender", "1"}}, Json{{"nickname", 5}}, Json{{"friendStatus", true}}}) {
        EXPECT_THROW(UserProfile::fromJson(bad), JsonMappingError) << bad.dump();
    }
}

TEST(UserProfile, DisplayNameAndBotRules) {
    UserProfile p;
    p.userId = "1";
    p.username = "acc";
    EXPECT_EQ(p.displayName(), "acc");
    // Only an empty nickname falls back to the user name; a blank one is shown as it is.
    p.nickname = " ";
    EXPECT_EQ(p.displayName(), " ");

    p.systemAccount = 1;
    EXPECT_TRUE(p.hidesMessageComposer());
    p.acceptsUserMessages = 1;
    EXPECT_TRUE(p.isInteractiveAppBot());
    EXPECT_FALSE(p.hidesMessageComposer());
    // Back at -1, the create source alone makes it an interactive bot.
    p.acceptsUserMessages = -1;
    p.createSource = "open_platform_bot";
    EXPECT_TRUE(p.isInteractiveAppBot());
}
