/*
 * Checks the decision functions behind the workspace with plain values, without a container or a
 * widget; from the fixture it takes only the builders for messages, profiles and chats. The
 * relation between the user and a peer is covered by a table whose rows are turned into a
 * PeerRelationInput and compared with the full outcome. The remaining tests call one function at a
 * time: resend refusals, counts of new messages, file kinds, copied text and labels.
 */
#include "chat_workspace_fixture.h"

#include "features/chat/presentation/workspace/chat_workspace_rules.h"

namespace workspace_test {
namespace {

using Kind = ChatPeerRelationBanner;

// Both texts belong to Kind::notFriend. This one appears when a send was refused, by flag or by a
// failed message; the next one when only the profile says the two are not friends.
const QString kStranger = QStringLiteral("对方不允许陌生人消息，请先添加好友");
const QString kNotFriend = QStringLiteral("你们还不是好友，添加后可继续聊天");

TEST(PeerRelationRules, ProfileOverrideFailuresAndStrangerFlagGiveKindTextAndAvailability) {
    // An own message that failed for the given reason. Its default id is the one the settled row
    // names, which ties that row's failure to its settled set.
    const auto failed = [](const QString& reason, const QString& id = QStringLiteral("local:f1")) {
        return message(id, QStringLiteral("hi"), true, MessageSyncState::Failed, reason);
    };
    // One input and its expected outcome; the last four fields are the expectation, and an empty
    // text means that nothing is blocked.
    struct Row {
        const char* name;
        ConversationType type;
        std::optional<UserProfile> profile;
        QString targetId;
        QList<ChatMessage> messages;
        std::optional<Kind> override;
        bool stranger;
        QSet<QString> settled;
        Kind kind;
        QString text;
        bool available;
        bool pushOnly;
    };
    const QString blockedByPeer = QStringLiteral("你已被对方拉黑，无法发送消息");
    const QString blockedByMe = QStringLiteral("你已将对方拉黑，无法发送消息");
    // Neighbouring rows differ in little, so they show which input wins: an override beats the
    // profile, the peer's block beats the user's own, and a stranger refusal beats a friend
    // profile. Kind::none comes with an unavailable composer only in the two push-only rows.
    const std::vector<Row> rows{
        {"friend", ConversationType::Private, profile(1), "200", {}, {}, false, {}, Kind::none, "", true, false},
        {"no profile: no banner", ConversationType::Private, std::nullopt, "200", {}, {}, false, {}, Kind::none, "", true, false},
        {"not friend", ConversationType::Private, profile(0), "200", {}, {}, false, {}, Kind::notFriend, kNotFriend, false, false},
        {"blocked by peer wins over my blacklist", ConversationType::Private, profile(1, 1, 1), "200", {}, {}, false, {},
         Kind::blockedByPeer, blockedByPeer, false, false},
        {"my blacklist", ConversationType::Private, profile(1, 0, 1), "200", {}, {}, false, {}, Kind::blockedByMe, blockedByMe,
         false, false},
        {"self without profile", ConversationType::Private, std::nullopt, "100", {}, {}, false, {}, Kind::self,
         "不能给自己发消息", false, false},
        {"push-only system account", ConversationType::Private, profile(0, 0, 0, 1), "200", {}, {}, false, {}, Kind::none, "",
         false, true},
        {"the welcome and system-notice peer 0 has no profile and takes no reply", ConversationType::Private, std::nullopt,
         "0", {}, {}, false, {}, Kind::none, "", false, true},
        {"override beats a friend profile", ConversationType::Private, profile(1), "200", {}, Kind::blockedByMe, false, {},
         Kind::blockedByMe, blockedByMe, false, false},
        {"stranger flag on a friend", ConversationType::Private, profile(1), "200", {}, {}, true, {}, Kind::notFriend, kStranger,
         false, false},
        {"stranger failure", ConversationType::Private, profile(1), "200", {failed("对方不允许陌生人消息")}, {}, false, {},
         Kind::notFriend, kStranger, false, false},
        {"blocking failure in a group", ConversationType::Group, std::nullopt, "30001", {failed("你已被对方拉黑")}, {}, false, {},
         Kind::blockedByPeer, blockedByPeer, false, false},
        {"plain failure", ConversationType::Private, profile(1), "200", {failed("消息发送失败")}, {}, false, {}, Kind::none, "",
         true, false},
        {"settled failure no longer counts", ConversationType::Private, profile(1), "200", {failed("对方不允许陌生人消息")}, {},
         false, {QStringLiteral("local:f1")}, Kind::none, "", true, false},
    };
    for (const Row& row : rows) {
        // A fresh input per row, so nothing carries over from the row before. The current user is
        // "100", which makes the row with target "100" a chat with oneself.
        PeerRelationInput input;
        input.type = row.type;
        input.targetId = row.targetId;
        input.profile = row.profile;
        input.currentUserId = QStringLiteral("100");
        input.messages = row.messages;
        input.relationOverride = row.override;
        input.strangerRefusal = row.stranger;
        input.settledFailures = row.settled;
        const PeerRelationOutcome out = resolvePeerRelation(input);
        // EXPECT rather than ASSERT, so one run reports the mismatches of all rows, each under its
        // name.
        EXPECT_EQ(out.kind, row.kind) << row.name;
        EXPECT_EQ(out.blockedText, row.text) << row.name;
        EXPECT_EQ(out.composerAvailable, row.available) << row.name;
        EXPECT_EQ(out.pushOnly, row.pushOnly) << row.name;
    }
}

// An empty result means the resend may go out. A missing profile is refused here, although the
// table above leaves the composer open for the same peer. The later calls add one input at a time:
// the stranger flag beats a friend profile, and an override beats the flag.
TEST(PeerRelationRules, ResendJudgesAMissingProfileAsAStranger) {
    EXPECT_EQ(resendRefusalText(std::nullopt, "100", "200", std::nullopt, false), kNotFriend);
    EXPECT_EQ(resendRefusalText(profile(1), "100", "200", std::nullopt, false), std::nullopt);
    EXPECT_EQ(resendRefusalText(profile(1), "100", "200", std::nullopt, true), kStranger);
    EXPECT_EQ(resendRefusalText(profile(1), "100", "200", Kind::blockedByPeer, true),
              QStringLiteral("你已被对方拉黑，无法发送消息"));
}

// Of the four messages in `after`, "1" was known and "local:x" is the user's own, which leaves "2"
// and "3". With no earlier list the whole delivery counts as history and gives 0.
TEST(WorkspaceRules, NewIncomingMessagesSkipOwnKnownAndTheFirstDelivery) {
    const QList<ChatMessage> before{message("1", "a")};
    const QList<ChatMessage> after{message("1", "a"), message("2", "b"), message("local:x", "mine", true), message("3", "c")};
    EXPECT_EQ(countNewIncomingMessages(std::nullopt, after), 0);
    EXPECT_EQ(countNewIncomingMessages(before, after), 2);
    EXPECT_EQ(countNewIncomingMessages(after, after), 0);
}

// Case does not matter, and only the last ending decides: "archive.png.zip" is a file. A bare
// "png" has no dot and hence no ending, so it is a file too.
TEST(WorkspaceRules, FileKindsByEnding) {
    const std::vector<std::pair<const char*, WorkspaceFileKind>> rows{
        {"/a/photo.JPG", WorkspaceFileKind::image}, {"b.webp", WorkspaceFileKind::image},
        {"c.bmp", WorkspaceFileKind::image},       {"clip.MOV", WorkspaceFileKind::video},
        {"d.m4v", WorkspaceFileKind::video},        {"report.pdf", WorkspaceFileKind::file},
        {"png", WorkspaceFileKind::file},           {"archive.png.zip", WorkspaceFileKind::file},
    };
    for (const auto& [path, kind] : rows) EXPECT_EQ(workspaceFileKind(path), kind) << path;
}

TEST(WorkspaceRules, CopiedSelectionSpellsOutMentionsAndCollectsItsImages) {
    // The character 0x01 holds the place of an image, and the first such character belongs to the
    // first path in `images`. Copying drops it from the text and returns the path separately.
    const QString text = QStringLiteral("hi @[42] and @all\x01[微笑]\x01");
    const QStringList images{"/t/one.png", "/t/two.png"};
    const QHash<QString, QString> labels{{"42", "王强"}};
    const auto all = composerSelectionForClipboard(text, images, labels, 0, int(text.size()));
    EXPECT_EQ(all.text, QStringLiteral("hi @王强 and @所有人[微笑]"));
    EXPECT_EQ(all.images, images);
    const int second = int(text.lastIndexOf(QChar(1)));
    // The selection covers just the last marker. Getting two.png rather than one.png requires
    // counting the markers before the selection, not only those inside it.
    const auto onlyImage = composerSelectionForClipboard(text, images, labels, second, second + 1);
    EXPECT_EQ(onlyImage.text, QString());
    EXPECT_EQ(onlyImage.images, QStringList{"/t/two.png"});
    // An unknown mention keeps its id.
    EXPECT_EQ(composerSelectionForClipboard("@[7]", {}, {}, 0, 4).text, QStringLiteral("@7"));
}

// Both parts of the subtitle are trimmed and a blank one is dropped together with its separator; a
// user missing from the friend list gives no subtitle at all. The reply label is then tried source
// by source, from the message itself down to the general word for a group member.
TEST(WorkspaceRules, SubtitleReplyLabelAndNewMessagesText) {
    FriendContact f;
    f.friendId = "200";
    f.departmentName = " 研发部 ";
    f.jobTitle = " ";
    EXPECT_EQ(privateSubtitle({f}, "200"), QStringLiteral("研发部"));
    f.jobTitle = "工程师";
    EXPECT_EQ(privateSubtitle({f}, "200"), QStringLiteral("研发部 · 工程师"));
    EXPECT_EQ(privateSubtitle({f}, "300"), std::nullopt);
    EXPECT_EQ(newMessagesText(99), QStringLiteral("99 条新消息"));
    // The number is capped: 99 is still exact, 100 becomes "99+".
    EXPECT_EQ(newMessagesText(100), QStringLiteral("99+ 条新消息"));
    EXPECT_EQ(replySenderLabel(message("1", "x", true), privateChat()), QStringLiteral("自己"));
    // In a private chat the other side can only be the peer, so the chat's title serves as the
    // name.
    EXPECT_EQ(replySenderLabel(message("1", "x"), privateChat()), QStringLiteral("李娜"));
    EXPECT_EQ(replySenderLabel(message("1", "x"), groupChat()), QStringLiteral("群成员"));  // no name came
    ChatMessageChanges nickname;
    // The spaces around the name must not survive into the label.
    nickname.senderNickname = QStringLiteral(" 王芳 ");
    const ChatMessage named = message("1", "x").copyWith(nickname);
    EXPECT_EQ(replySenderLabel(named, groupChat()), QStringLiteral("王芳"));
    // Without a name on the message, the member list's: the author's own nickname, as the
    // server's copy names them, else the group nickname.
    GroupMemberContact author;
    // The id that message() gives to incoming messages; the lookup in the member list goes by it.
    author.userId = QStringLiteral("200");
    author.nickname = QStringLiteral("研发-李娜");
    author.userNickname = QStringLiteral("李娜");
    QList<GroupMemberContact> members{author};
    EXPECT_EQ(replySenderLabel(message("1", "x"), groupChat(), &members), QStringLiteral("李娜"));
    // Each edit takes one source away: without userNickname the label falls back to the group
    // nickname, and with an id that no longer matches to the general word.
    members[0].userNickname.clear();
    EXPECT_EQ(replySenderLabel(message("1", "x"), groupChat(), &members), QStringLiteral("研发-李娜"));
    members[0].userId = QStringLiteral("300");
    EXPECT_EQ(replySenderLabel(message("1", "x"), groupChat(), &members), QStringLiteral("群成员"));
    // No message to quote gives an empty label, not the general word.
    EXPECT_EQ(replySenderLabel(std::nullopt, groupChat()), QString());
}

}  // namespace
}  // namespace workspace_test
