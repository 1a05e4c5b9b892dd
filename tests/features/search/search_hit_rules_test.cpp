// The titles of message rows and the conversations that hits open, from the hit and the lists
// the client holds.
#include "features/search/presentation/search_hit_rules.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Text goes into the hit as given, without trimming, so padded input such as " 100 " or " 王强 "
// reaches the rules under test. Type 1 stands for a group message in the rows below; 0 and 2 take
// the private path.
SearchMessageHit messageHit(qint64 type, const char* sender, const char* nick, const char* friendId = "",
                            const char* groupId = "", const char* groupName = "") {
    SearchMessageHit hit;
    hit.messageType = type;
    hit.messageId = QStringLiteral("m1");
    hit.senderId = QString::fromUtf8(sender);
    hit.senderNickname = QString::fromUtf8(nick);
    hit.friendId = QString::fromUtf8(friendId);
    hit.groupId = QString::fromUtf8(groupId);
    hit.groupName = QString::fromUtf8(groupName);
    return hit;
}

// Sets no nickname, so a title such as 娜娜 can only come from the remark.
FriendContact friendOf(const char* id, const char* remark, const char* avatar = "f.png") {
    FriendContact f;
    f.friendId = QString::fromUtf8(id);
    f.remark = QString::fromUtf8(remark);
    f.friendAvatar = QString::fromUtf8(avatar);
    return f;
}

// The hit carries no avatar in these tests, so finding g.png or a.png in a result proves that the
// group was looked up in the client's list.
GroupContact groupOf(const char* id, const char* name) {
    GroupContact g;
    g.id = QString::fromUtf8(id);
    g.name = QString::fromUtf8(name);
    g.avatar = QStringLiteral("g.png");
    g.memberAvatars = {QStringLiteral("a.png")};
    return g;
}

}  // namespace

TEST(MessageHitIdentity, TitlesFollowWhoSentItAndWhatTheClientKnows) {
    UserProfile named;
    named.nickname = QStringLiteral("晓明");
    // Both contexts have the own id 100 and differ only in what else the client holds. The same
    // hit run against each shows which part of a title comes from the profile and the lists.
    SearchIdentityContext known{QStringLiteral("100"), named, {groupOf("g1", "研发部")}, {friendOf("42", "娜娜")}};
    SearchIdentityContext bare{QStringLiteral("100"), std::nullopt, {}, {}};
    // A row points at its context, so known and bare must be declared before the table and outlive
    // it.
    const struct {
        SearchMessageHit hit;
        const SearchIdentityContext* context;
        const char* title;
        const char* avatar;
    } rows[] = {
        // Own group message: the own display name, "我" without one; no nickname: the group alone.
        {messageHit(1, "100", "陈", "", "g1", "研发部"), &known, "研发部 · 晓明", "g.png"},
        {messageHit(1, " 100 ", "陈", "", "g1", "研发部"), &bare, "研发部 · 我", ""},
        {messageHit(1, "100", "  ", "", "g1", "研发部"), &known, "研发部", "g.png"},
        {messageHit(1, "7", " 王强 ", "", "g9", "  "), &known, "群聊 · 王强", ""},
        // Private from a stranger: nickname, else "用户" and the friend id, else "私聊".
        {messageHit(0, "9", "", "42"), &bare, "用户42", ""},
        {messageHit(0, "9", "", ""), &bare, "私聊", ""},
        {messageHit(2, "9", "路人", "42"), &bare, "路人", ""},
        // From a friend (found by the peer or by the sender): the nickname first.
        {messageHit(0, "42", "", "100"), &known, "娜娜", "f.png"},
        {messageHit(0, "42", "娜娜子", "100"), &known, "娜娜子", "f.png"},
        // Own private message: the friend's name, else the nickname, else the own name.
        {messageHit(0, "100", "陈", "42"), &known, "娜娜", "f.png"},
        {messageHit(0, "100", "陈", "77"), &known, "陈", ""},
        {messageHit(0, "100", "", "77"), &known, "晓明", ""},
        {messageHit(0, "100", "", "77"), &bare, "我", ""},
    };
    // Several rows also fix the handling of blanks: " 100 " still counts as the own id, " 王强 " is
    // shown trimmed, and a group name of two spaces counts as missing, which gives 群聊 for the
    // unlisted g9.
    for (const auto& row : rows) {
        const MessageHitIdentity identity = resolveMessageHitIdentity(row.hit, *row.context);
        EXPECT_EQ(identity.title, QString::fromUtf8(row.title)) << row.title;
        EXPECT_EQ(identity.avatarUrl, QString::fromUtf8(row.avatar)) << row.title;
    }
}

TEST(SearchStandIns, MessageUserAndGroupHitsBuildLocalConversations) {
    SearchMessageHit privateHit = messageHit(0, "42", "娜娜子", " 42 ");
    privateHit.contentText = QStringLiteral("明天见");
    privateHit.sendTime = QDateTime::currentDateTime();
    const Conversation stranger = messageHitStandIn(privateHit, {}, {});
    EXPECT_EQ(stranger.serverId(), QStringLiteral("local:42"));
    EXPECT_EQ(stranger.targetId(), QStringLiteral("42"));
    EXPECT_EQ(stranger.type(), ConversationType::Private);
    EXPECT_EQ(stranger.title(), QStringLiteral("娜娜子"));
    EXPECT_EQ(stranger.preview(), QStringLiteral("明天见"));
    EXPECT_EQ(stranger.lastMessageAt(), privateHit.sendTime);
    // The unread count converts to bool here, so the check passes only when both flags are off and
    // the count is zero.
    EXPECT_FALSE(stranger.isPinned() || stranger.isMuted() || stranger.unreadCount());
    // A known friend names it, even with an empty name.
    EXPECT_EQ(messageHitStandIn(privateHit, {}, {friendOf("42", "")}).title(), QString());
    // With neither a friend nor a nickname, the title is the bare trimmed id 42. A message row in
    // the same position reads 用户42 instead, so the two fallbacks must not be merged.
    privateHit.senderNickname.clear();
    EXPECT_EQ(messageHitStandIn(privateHit, {}, {}).title(), QStringLiteral("42"));

    // The hit's group name differs from the listed one to show the order of choice: the listed 研发部
    // first, then 旧名 from the hit when the listed name is empty, then 群聊 when both are missing.
    const SearchMessageHit groupHit = messageHit(1, "7", "王强", "", "g1", "旧名");
    const Conversation knownGroup = messageHitStandIn(groupHit, {groupOf("g1", "研发部")}, {});
    EXPECT_EQ(knownGroup.serverId(), QStringLiteral("local:g1"));
    EXPECT_EQ(knownGroup.type(), ConversationType::Group);
    EXPECT_EQ(knownGroup.title(), QStringLiteral("研发部"));
    EXPECT_EQ(knownGroup.memberAvatars(), QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(messageHitStandIn(groupHit, {groupOf("g1", "")}, {}).title(), QStringLiteral("旧名"));
    EXPECT_EQ(messageHitStandIn(messageHit(1, "7", "", "", "g2", ""), {}, {}).title(), QStringLiteral("群聊"));

    // No nickname is set, so the title falls back to the user name.
    SearchUserHit user;
    user.userId = QStringLiteral("88");
    user.username = QStringLiteral("zhou88");
    const Conversation userChat = userHitStandIn(user);
    EXPECT_EQ(userChat.serverId(), QStringLiteral("local:88"));
    EXPECT_EQ(userChat.title(), QStringLiteral("zhou88"));
    SearchGroupHit group;
    group.groupId = QStringLiteral("g5");
    group.name = QStringLiteral("周会");
    group.memberAvatars = {QStringLiteral("b.png")};
    const Conversation groupChat = groupHitStandIn(group);
    EXPECT_EQ(groupChat.localKey(), QStringLiteral("1:g5"));
    EXPECT_EQ(groupChat.memberAvatars(), group.memberAvatars);
}

// Both conversations have the target 42 and differ only in type. The group comes first in the
// list, so a lookup that compared targets alone would return the wrong one.
TEST(SearchStandIns, FindsAConversationByTargetAndType) {
    ConversationFields f;
    f.targetId = QStringLiteral("42");
    f.type = ConversationType::Group;
    const Conversation group(f);
    f.type = ConversationType::Private;
    const Conversation chat(f);
    EXPECT_TRUE(findConversation({group, chat}, QStringLiteral("42"), ConversationType::Private)->isSameRecord(chat));
    // A matching target with the wrong type must give an empty result, not the nearest candidate.
    EXPECT_FALSE(findConversation({group}, QStringLiteral("42"), ConversationType::Private).has_value());
}
