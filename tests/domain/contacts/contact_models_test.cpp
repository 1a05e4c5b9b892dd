// Reading rules of the contact records: lenient friend fields, plain group, member and
// search fields, the date converter and the hand-read records.
#include "domain/contacts/contact_models.h"
#include "domain/contacts/discoverable_group.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Tells whether R accepts the object. Only a mapping error counts as a refusal; an exception of
// another type passes through and fails the test instead of looking like an expected false.
template <typename R>
bool readable(const Json& object) {
    try {
        R::fromJson(object);
        return true;
    } catch (const JsonMappingError&) {
        return false;
    }
}

}  // namespace

TEST(ContactModels, FieldRulesAcceptAndRejectByKind) {
    struct Case {
        const char* what;
        // The read is wrapped in a function so that it runs in the loop below, where a wrong
        // result is reported with the row's text.
        std::function<bool()> readsOk;
        bool expected;
    };
    // The same value can pass in one record and fail in another: the text "1" is fine for a
    // friend's isTop, while a group's memberCount refuses "3". Friend flags still refuse booleans
    // and text with a fraction. An id takes any kind, even an object, as text.
    const Case cases[] = {
        {"friend isTop as text 1", [] { return readable<FriendContact>({{"isTop", "1"}}); }, true},
        {"friend isTop as boolean", [] { return readable<FriendContact>({{"isTop", true}}); }, false},
        {"friend isMute as fractional text", [] { return readable<FriendContact>({{"isMute", "1.5"}}); }, false},
        {"friend id as object is text", [] { return readable<FriendContact>({{"id", {{"a", 1}}}}); }, true},
        {"group memberCount as numeric text", [] { return readable<GroupContact>({{"memberCount", "3"}}); }, false},
        {"group name as number", [] { return readable<GroupContact>({{"name", 5}}); }, false},
        {"group memberAvatars holding a number",
         [] { return readable<GroupContact>({{"memberAvatars", Json::array({"a", 1})}}); }, false},
        {"group memberAvatars null", [] { return readable<GroupContact>({{"memberAvatars", nullptr}}); }, true},
        {"member role as numeric text", [] { return readable<GroupMemberContact>({{"role", "2"}}); }, false},
        {"search gender as text", [] { return readable<UserSearchResult>({{"gender", "1"}}); }, false},
        {"search flag as boolean", [] { return readable<UserSearchResult>({{"friendStatus", true}}); }, false},
        {"permission member with a bad role",
         [] {
             // The bad role sits in a nested member, and the read of the outer record fails with
             // it.
             return readable<GroupPermissionInfo>({{"allMembers", Json::array({{{"role", "x"}}})}});
         },
         false},
        {"permission company not an object",
         [] { return readable<GroupPermissionInfo>({{"companies", Json::array({1})}}); }, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.readsOk(), c.expected) << c.what;
}

TEST(ContactModels, LenientFieldsTakeNumbersAndLongIdsExactly) {
    // The first id is 2^53 + 1, which a double cannot hold, so a path through floating point would
    // end in 992 instead of 993. The flag " +1 " checks that outer blanks and a plus sign are
    // accepted.
    const Json object = Json::parse(R"({"id": 9007199254740993, "friendId": 1234567890123456789, "isTop": " +1 ",
        "isStrongNotify": 2.9, "systemAccount": null, "remark": true})");
    const FriendContact f = FriendContact::fromJson(object);
    EXPECT_EQ(f.id, "9007199254740993");
    EXPECT_EQ(f.friendId, "1234567890123456789");
    EXPECT_EQ(f.isTop, 1);
    // A fractional number is cut, not rounded: 2.9 gives 2. The same kind of value sent as text is
    // refused, as the table above shows with "1.5".
    EXPECT_EQ(f.isStrongNotify, 2);
    EXPECT_EQ(f.systemAccount, 0);
    // A text field of this record turns a boolean into its JSON word.
    EXPECT_EQ(f.remark, "true");
}

TEST(ContactModels, DefaultsApplyOnlyToMissingOrNull) {
    // A null status and an absent joinType both take the default 1, while an absent memberCount
    // becomes 0.
    const GroupContact g = GroupContact::fromJson({{"id", 7}, {"status", nullptr}});
    EXPECT_EQ(g.id, "7");
    EXPECT_EQ(g.status, 1);
    EXPECT_EQ(g.joinType, 1);
    EXPECT_EQ(g.memberCount, 0);
    // A role sent as 2.0 is a JSON number and reads as 2; only numeric text is refused for this
    // field.
    EXPECT_EQ(GroupMemberContact::fromJson({{"role", 2.0}}).role, 2);
    EXPECT_EQ(GroupMemberContact::fromJson(Json::object()).status, 1);
    // A wrong kind is no default: it fails and names the record and key.
    try {
        GroupContact::fromJson({{"joinType", "2"}});
        // FAIL leaves the test function at once; it is reached only when the read did not throw.
        FAIL();
    } catch (const JsonMappingError& e) {
        EXPECT_EQ(e.record(), "GroupContact");
        EXPECT_EQ(e.key(), "joinType");
    }
}

TEST(ContactModels, DerivedNames) {
    // The order is remark, nickname, username. A blank remark or nickname is skipped and a used
    // one is trimmed, but the username is shown untouched, blanks included.
    FriendContact f;
    f.remark = "  ";
    f.friendNickname = " 小王 ";
    f.friendUsername = " wang ";
    EXPECT_EQ(f.displayName(), "小王");
    f.friendNickname = "";
    EXPECT_EQ(f.displayName(), " wang ");
    f.remark = " 老王 ";
    EXPECT_EQ(f.displayName(), "老王");

    // With each name blank or unset the user id is shown. The fields are then filled from the
    // weaker to the stronger, so every step must override the one before: the user's nickname
    // beats the id, and the friend remark beats that nickname.
    GroupMemberContact m;
    m.userId = "42";
    m.displayName = " ";
    m.nickname = "\t";
    EXPECT_EQ(m.effectiveDisplayName(), "42");
    m.userNickname = " 小明 ";
    EXPECT_EQ(m.effectiveDisplayName(), "小明");
    m.friendRemark = "明哥";
    EXPECT_EQ(m.effectiveDisplayName(), "明哥");

    UserSearchResult u;
    // A blank nickname is skipped here too, and the username again keeps its blanks.
    u.nickname = " ";
    u.username = " acc ";
    EXPECT_EQ(u.displayName(), " acc ");
    FriendRequest r;
    r.fromUsername = "x";
    EXPECT_EQ(r.displayName(), "x");
}

TEST(ContactModels, DateTimesReadLenientlyAndWriteIso) {
    struct Case {
        Json value;
        std::optional<QDateTime> expected;
    };
    // Built without a zone, so it is local time on whatever machine runs the test. Texts without a
    // zone are expected to match it; the one ending in Z must give a UTC value.
    const QDateTime localNoon(QDate(2024, 3, 5), QTime(12, 30, 15));
    const Case cases[] = {
        {"2024-03-05 12:30:15", localNoon},
        {"2024-03-05T12:30:15", localNoon},
        {"2024-03-05T04:30:15Z", QDateTime(QDate(2024, 3, 5), QTime(4, 30, 15), Qt::UTC)},
        {"20240305T123015", localNoon},
        {"2024-03-05 12:30:15.250", QDateTime(QDate(2024, 3, 5), QTime(12, 30, 15, 250))},
        {"  2024-03-05  ", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {1709612415000LL, std::nullopt},
        {nullptr, std::nullopt},
    };
    // Text that is no date, an empty text, a number and null all give no value and no error. A
    // date without a time becomes local midnight.
    for (const Case& c : cases) {
        const auto read = FlexibleDateTimeConverter::fromJson(c.value);
        EXPECT_TRUE(sameDateTime(read, c.expected)) << c.value.dump();
    }
    // Three digits of milliseconds are written even when small, so 7 becomes .007. No value is
    // written as null.
    EXPECT_EQ(FlexibleDateTimeConverter::toJson(QDateTime(QDate(2024, 3, 5), QTime(4, 30, 15, 7), Qt::UTC)),
              "2024-03-05T04:30:15.007Z");
    EXPECT_EQ(FlexibleDateTimeConverter::toJson(std::nullopt), nullptr);
}

TEST(ContactModels, WriteReadRoundTripAndValueEquality) {
    const Json object = Json::parse(R"({"groupId": 1, "groupName": "g", "totalMemberCount": 2,
        "companies": [{"companyId": 5, "companyName": "c", "memberCount": 2}],
        "allMembers": [{"userId": "u1", "role": 2, "joinTime": "2024-01-01T00:00:00Z", "jobTitle": "工程师"}]})");
    // Ids arrive as numbers here and are kept as text, so company 5 is compared with "5".
    const GroupPermissionInfo info = GroupPermissionInfo::fromJson(object);
    ASSERT_EQ(info.allMembers.size(), 1);
    EXPECT_EQ(info.allMembers[0].jobTitle, "工程师");
    EXPECT_EQ(info.companies[0].companyId, "5");
    const Json written = info.toJson();
    // The time gains .000 when written. It still reads back as the same value, which the equality
    // check below relies on.
    EXPECT_EQ(written["allMembers"][0]["joinTime"], "2024-01-01T00:00:00.000Z");
    // The written keys keep the record's own order; sorted by name, allMembers would come first.
    EXPECT_EQ(written.begin().key(), "groupId");
    EXPECT_EQ(GroupPermissionInfo::fromJson(written), info);
    EXPECT_EQ(qHash(GroupPermissionInfo::fromJson(written)), qHash(info));

    // The same two avatars in another order make a different group.
    GroupContact a = GroupContact::fromJson({{"memberAvatars", {"x", "y"}}});
    GroupContact b = GroupContact::fromJson({{"memberAvatars", {"y", "x"}}});
    EXPECT_NE(a, b);
    // Same instant, one UTC and one local: not the same field value.
    a.memberAvatars = b.memberAvatars;
    a.createTime = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    b.createTime = a.createTime->toLocalTime();
    // The == of QDateTime compares instants and would call these two equal, so the record has to
    // compare the kind of time as well.
    EXPECT_NE(a, b);
    EXPECT_TRUE(FriendContact::fromJson({{"id", 1}}).toString().startsWith("FriendContact(id: 1, friendId: , "));
}

TEST(ContactModels, SentRequestReadsTargetKeysAsOneSet) {
    // The toAvatar key is present, though null, and that is enough to pick the target keys for the
    // profile. The fromNickname value is then ignored, leaving the nickname empty. With a user id
    // but no profile the request asks for enrichment and shows the id as its name.
    const SentFriendRequest mixed = SentFriendRequest::fromJson(
        {{"id", 3}, {"toUserId", "9"}, {"toAvatar", nullptr}, {"fromNickname", "不该用"}, {"status", "2"}});
    EXPECT_EQ(mixed.nickname, "");
    EXPECT_EQ(mixed.status, 2);
    EXPECT_TRUE(mixed.needsProfileEnrichment());
    EXPECT_EQ(mixed.displayName(), "9");

    // With no target profile key the from keys are used, trimmed. The status differs from the
    // friend flags: the text "2" read as 2 above, but the number 1.0 gives 0 here.
    const SentFriendRequest from = SentFriendRequest::fromJson(
        {{"toUserId", "9"}, {"fromNickname", " 老李 "}, {"fromAvatar", "a.png"}, {"status", 1.0}});
    EXPECT_EQ(from.nickname, "老李");
    EXPECT_EQ(from.status, 0);
    EXPECT_FALSE(from.needsProfileEnrichment());
    // A blank user id leaves nothing to look up, so no enrichment is asked for.
    EXPECT_FALSE(SentFriendRequest::fromJson({{"toUserId", " "}}).needsProfileEnrichment());

    // The copy takes the new nickname and keeps the user id, which is not among the arguments.
    const SentFriendRequest copy = from.copyWith("u", "n", "v");
    EXPECT_EQ(copy.toUserId, "9");
    EXPECT_EQ(copy.nickname, "n");

    // The user id keeps its blanks while the nickname is trimmed, and a null avatar becomes an
    // empty text.
    const UserBasicInfo info = UserBasicInfo::fromJson({{"userId", " 7 "}, {"nickname", " 名 "}, {"avatar", nullptr}});
    EXPECT_EQ(info.userId, " 7 ");
    EXPECT_EQ(info.nickname, "名");
    EXPECT_EQ(info.avatar, "");
}

TEST(ContactModels, DiscoverableGroupWholeNumbers) {
    struct Case {
        Json value;
        qint64 expected;
    };
    // Nothing here fails the read: a value that is no whole number becomes 0. Text must be a
    // number throughout, so "12人" gives 0 and not 12, while a real number such as 2.9 is cut to 2.
    const Case cases[] = {{12, 12}, {"12", 12}, {" -3 ", -3}, {"12人", 0}, {2.9, 2}, {true, 0}, {nullptr, 0},
                          {Json::array(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DiscoverableGroup::fromJson({{"memberCount", c.value}}).memberCount, c.expected) << c.value.dump();
    const DiscoverableGroup g = DiscoverableGroup::fromJson({{"id", 5}, {"joinType", 2.9}, {"maxMemberCount", 9}});
    EXPECT_EQ(g.id, "5");
    EXPECT_EQ(g.joinType, 2);
}
