/*
 * Checks the rules that turn relation events, send failures and stored messages into what a
 * conversation shows. Relation input becomes a banner, and a merge settles which of two banners
 * stands. Group visibility is tested as a value that cleans its own id lists. The recall tests
 * work on records built around one fixed send time, so the re-edit window is measured between
 * constants and not against the clock. The last test thins out announcement tips in a message
 * list.
 */
#include "domain/chat/group_message_visibility.h"
#include "domain/chat/peer_relation.h"
#include "domain/chat/recall_reedit.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;
using B = ChatPeerRelationBanner;

using testing_support::U;

// A blank or absent friendId yields no sync at all. Otherwise the flags are weighed in order:
// blocked by the peer, then blocked by me, then friendship, so the first row, with both blocks
// set, gives blockedByPeer. A friendStatus of 1.9 counts as 1, while "abc" counts as not being
// friends, just like a missing status.
TEST(PeerRelationTest, SyncEventTable) {
    // nullopt means the event was refused; B::none means it was read and there is nothing to warn
    // about.
    const std::pair<const char*, std::optional<B>> cases[] = {
        {R"({"friendId":"7","isBlacked":1,"isBlacklist":1,"friendStatus":1})", B::blockedByPeer},
        {R"({"friendId":"7","isBlacklist":"1","friendStatus":1})", B::blockedByMe},
        {R"({"friendId":"7","friendStatus":"1","isBlacked":0,"isBlacklist":0})", B::none},
        {R"({"friendId":7,"friendStatus":1.9,"reason":"x"})", B::none},
        {R"({"friendId":"7","isBlacked":0,"isBlacklist":0})", B::notFriend},
        {R"({"friendId":"7","friendStatus":"abc"})", B::notFriend},
        {R"({"friendId":"  "})", std::nullopt},
        {R"({"friendStatus":1})", std::nullopt},
    };
    for (const auto& [json, banner] : cases) {
        const auto sync = ChatPeerRelationSync::tryParse(Json::parse(json));
        EXPECT_EQ(sync ? std::optional<B>(sync->banner()) : std::nullopt, banner) << json;
    }
    // The id is stored without its surrounding spaces, so it can match a plain id.
    EXPECT_EQ(ChatPeerRelationSync::tryParse(Json::parse(R"({"friendId":" 12 "})"))->friendId, QStringLiteral("12"));
}

// The banner is found by wording. Two rows speak of 拉黑, so who blocked whom has to be told apart,
// and the row that names both a block and a missing friendship must give the block. Ordinary
// failures such as a network error give no banner.
TEST(PeerRelationTest, SendFailureTable) {
    const std::pair<const char*, std::optional<B>> cases[] = {
        {"不能给自己发消息", B::self},
        {"你已将对方拉黑，无法发送", B::blockedByMe},
        {"对方已将你拉黑，且你们不是好友", B::blockedByPeer},
        {"你们还不是好友", B::notFriend},
        {"陌生人消息已关闭", B::notFriend},
        {"网络错误", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, banner] : cases) {
        EXPECT_EQ(relationBannerFromSendFailure(U(text)), banner) << text;
        // The yes or no form must agree with the banner lookup on each row.
        EXPECT_EQ(isRelationSendFailure(U(text)), banner.has_value()) << text;
    }
}

// blockedByMe beats notFriend from either side, so the order of arrival does not matter for that
// pair. A first banner of none gives way to the second, while blockedByPeer stands against a later
// self.
TEST(PeerRelationTest, MergeTable) {
    struct Case {
        B first, second, merged;
    };
    const Case cases[] = {
        {B::notFriend, B::blockedByMe, B::blockedByMe}, {B::blockedByMe, B::notFriend, B::blockedByMe},
        {B::none, B::none, B::none},                    {B::none, B::notFriend, B::notFriend},
        {B::blockedByPeer, B::self, B::blockedByPeer},  {B::none, B::self, B::self},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mergePeerRelationBanners(c.first, c.second), c.merged)
            << static_cast<int>(c.first) << "," << static_cast<int>(c.second);
}

// A restricted visibility is valid only if the list that belongs to its type has an entry: a
// company visibility holding just user ids is invalid, while the open kind needs no list. Repeated
// ids are dropped with the first order kept, so 7, 9, 7 becomes 7, 9 and the label counts 2.
TEST(GroupVisibilityTest, LabelsValidityAndSets) {
    const GroupMessageVisibility none(GroupVisibilityType::user, {}, {});
    EXPECT_FALSE(none.isValid());
    EXPECT_EQ(none.label(), U("指定成员 (0)"));
    const GroupMessageVisibility users(GroupVisibilityType::user, {}, {"7", "9", "7"});
    EXPECT_TRUE(users.isValid());
    EXPECT_EQ(users.userIds(), QStringList({"7", "9"}));
    EXPECT_EQ(users.label(), U("指定成员 (2)"));
    EXPECT_EQ(GroupMessageVisibility(GroupVisibilityType::company, {"c"}, {}).label(), U("指定公司 (1)"));
    EXPECT_FALSE(GroupMessageVisibility(GroupVisibilityType::company, {}, {"u"}).isValid());
    EXPECT_TRUE(GroupMessageVisibility().isValid());
    EXPECT_EQ(GroupMessageVisibility().label(), U("所有人可见"));
    EXPECT_EQ(groupVisibilityTypeWire(GroupVisibilityType::company), QStringLiteral("COMPANY"));
    EXPECT_EQ(groupVisibilityTypeFromWire(QStringLiteral("USER")), GroupVisibilityType::user);
}

// Fixed in UTC, so the results do not depend on the time zone of the machine.
const QDateTime kSent(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// Leaving out the last argument puts the recall 30 seconds after sending, at 10:00:30; passing
// std::nullopt makes a record with no recall time.
ChatMessage recalled(const char* msgType, const char* content, const char* contentText, bool mine = true,
                     std::optional<QDateTime> recallTime = kSent.addSecs(30)) {
    ChatMessageFields f;
    f.localId = QStringLiteral("m");
    f.msgType = QString::fromUtf8(msgType);
    f.content = QString::fromUtf8(content);
    f.contentText = QString::fromUtf8(contentText);
    f.sentAt = kSent;
    f.recallTime = recallTime;
    f.isMine = mine;
    f.status = 3;
    f.syncState = MessageSyncState::Sent;
    return ChatMessage(std::move(f));
}

// Blank text and the placeholder, with or without brackets and outer spaces, count as having no
// original. The match covers the whole text, so one more character makes it ordinary text again.
TEST(RecallTest, PlaceholderAndOriginalText) {
    for (const char* text : {"", "  ", "消息已撤回", " [消息已撤回] "}) EXPECT_TRUE(isRecallPlaceholderText(U(text)));
    EXPECT_FALSE(isRecallPlaceholderText(U("消息已撤回了")));
    EXPECT_EQ(captureRecallOriginalText(recalled("text", "", " 原文 ")), U("原文"));
    // contentText holds only the placeholder, so the text is rebuilt from the nodes. The mention
    // is left out, the emoji returns as [微笑], and the last node is read from its text key although
    // the others use value.
    const auto nodes = recalled("text",
                                R"([{"type":"text","value":"你好 "},{"type":"mention","targetId":"4","displayText":"@李四"},)"
                                R"({"type":"emoji","value":"微笑"},{"type":"text","text":" 再见"}])",
                                "[消息已撤回]");
    EXPECT_EQ(captureRecallOriginalText(nodes), U("你好 [微笑] 再见"));
    // A placeholder inside a node is no original either, so the result is empty.
    EXPECT_EQ(captureRecallOriginalText(recalled("text", R"([{"type":"text","value":"消息已撤回"}])", "")), QString());
}

// The window is 120 seconds with the end included. Recalled at 10:00:30, a message can be
// re-edited at 10:02:30 but not at 10:02:31. Without a recall time the count starts from sending,
// so the last moment is 10:02:00.
TEST(RecallTest, ReeditWindowTable) {
    const ChatMessage own = recalled("text", "", "hello");
    const QDateTime recallAt = kSent.addSecs(30);
    struct Case {
        ChatMessage message;
        QDateTime now;
        bool composer;
        bool allowed;
        const char* why;
    };
    const Case cases[] = {
        {own, recallAt.addSecs(120), true, true, "120 s is inside"},
        {own, recallAt.addSecs(121), true, false, "121 s is outside"},
        {own, recallAt.addSecs(120), false, false, "no composer"},
        {recalled("", "", "hello"), recallAt, true, true, "empty type counts as text"},
        {recalled("image", "{}", "hello"), recallAt, true, false, "images never"},
        {recalled("text", "", "hello", false), recallAt, true, false, "not mine"},
        {recalled("text", "", ""), recallAt, true, false, "nothing to re-edit"},
        {recalled("text", "", "hello", true, std::nullopt), kSent.addSecs(120), true, true, "send time when no recall time"},
        {recalled("text", "", "hello", true, std::nullopt), kSent.addSecs(121), true, false, "send time, too late"},
    };
    for (const Case& c : cases) EXPECT_EQ(canShowRecallReedit(c.message, c.now, c.composer), c.allowed) << c.why;
    // Differs from the accepted message in its status, which must no longer pass for a recalled
    // one.
    const ChatMessage sent = own.copyWith({.status = 1});
    EXPECT_FALSE(canShowRecallReedit(sent, recallAt));
}

// The name is ignored for one's own message and trimmed for others. A blank name leaves the bare
// sentence, with no space in front.
TEST(RecallTest, NoticeTexts) {
    EXPECT_EQ(recallNoticeText(recalled("text", "", "x"), U("张三")), U("你撤回了一条消息"));
    EXPECT_EQ(recallNoticeText(recalled("text", "", "x", false), U(" 张三 ")), U("张三 撤回了一条消息"));
    EXPECT_EQ(recallNoticeText(recalled("text", "", "x", false), U("  ")), U("撤回了一条消息"));
}

// Either argument can carry the announcement: the JSON type in content, or the wording in text.
ChatMessage systemMessage(const QString& id, const char* content, const char* text = "") {
    ChatMessageFields f;
    f.localId = id;
    f.msgType = QStringLiteral("system");
    f.content = QString::fromUtf8(content);
    f.contentText = QString::fromUtf8(text);
    f.sentAt = kSent;
    return ChatMessage(std::move(f));
}

// t1 and t3 are known by the type in their content, t2 only by its wording. The two earlier tips
// go, and t3 keeps its place between b and c; it is not moved to the end.
TEST(AnnouncementTipsTest, KeepsOnlyTheLastTipInPlace) {
    const std::vector<ChatMessage> list = {
        systemMessage("t1", R"({"type":"group_announcement"})"),
        systemMessage("a", R"({"type":"member_join"})"),
        systemMessage("t2", "", "张三更新了群公告"),
        systemMessage("b", "plain"),
        systemMessage("t3", R"({"type":"group_announcement"})"),
        systemMessage("c", "plain"),
    };
    std::vector<QString> ids;
    for (const auto& m : keepLatestGroupAnnouncementTips(list)) ids.push_back(m.localId());
    EXPECT_EQ(ids, (std::vector<QString>{"a", "b", "t3", "c"}));
    const std::vector<ChatMessage> noTips = {systemMessage("a", "plain")};
    EXPECT_TRUE(keepLatestGroupAnnouncementTips(noTips).front().isSameRecord(noTips.front()));
    // The same content under the type text is no tip, so an ordinary message that happens to hold
    // this JSON is not filtered out.
    ChatMessageFields textTip = systemMessage("x", R"({"type":"group_announcement"})").fields();
    textTip.msgType = QStringLiteral("text");
    EXPECT_FALSE(isGroupAnnouncementTip(ChatMessage(textTip)));
}
}  // namespace
