/*
 * Checks the conversation record: decoding from the server's list entry, preview clean-up, change
 * signatures and copying. Entries go through Conversation::fromApi, which is strict about some
 * fields and lenient about others, and the tables pin down which is which. Signatures are compared
 * as exact strings because a change in them is what marks a row as changed. The last test covers
 * the length limit that the constructor, copyWith and the normalizer apply to previews.
 */
#include "chat_test_helpers.h"

#include "core/errors/app_errors.h"

#include <gtest/gtest.h>

TEST(ConversationFromApi, ReadsTheEntry) {
    // Both ids are too large for a double to hold exactly, and 9876543210987654321 is also above
    // the signed 64-bit maximum of 9223372036854775807. They must come out as text with every
    // digit intact.
    const Conversation c = Conversation::fromApi(J(R"({
        "id": 1234567890123456789, "targetId": 9876543210987654321, "conversationType": 1,
        "targetName": "研发群", "targetAvatar": "a.png", "lastMessageContent": "image: 截图",
        "lastMessageTime": "2024-05-06 07:08:09", "unreadCount": 3, "isTop": 1, "isMute": 0,
        "isStrongNotify": 1, "mentionUnreadCount": "2",
        "memberAvatars": ["a", " ", "b", 3, null, "c", "d", "e", "f", "g", "h", "i", "j"]})"));
    EXPECT_EQ(c.serverId(), Q("1234567890123456789"));
    EXPECT_EQ(c.targetId(), Q("9876543210987654321"));
    EXPECT_EQ(c.type(), ConversationType::Group);
    EXPECT_EQ(c.localKey(), Q("1:9876543210987654321"));
    EXPECT_EQ(c.title(), Q("研发群"));
    EXPECT_EQ(c.preview(), Q("截图"));
    EXPECT_EQ(*c.lastMessageAt(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(c.unreadCount(), 3);
    EXPECT_TRUE(c.isPinned());
    EXPECT_FALSE(c.isMuted());
    EXPECT_TRUE(c.isStrongNotify());
    // This count arrives as the string "2" and is still read as a number.
    EXPECT_EQ(c.mentionUnreadCount(), 2);
    // The blank entry is dropped, while 3 and null become the texts "3" and "null". The list stops
    // at nine, so h, i and j are cut off.
    EXPECT_EQ(c.memberAvatars(), (QStringList{"a", "b", "3", "null", "c", "d", "e", "f", "g"}));
}

// A remark takes precedence over the name in private conversations only, and a blank one is passed
// over. A remark that is used keeps its surrounding spaces. Type 1 or 1.0 gives a group, while the
// unknown type 2 falls back to private.
TEST(ConversationFromApi, TitlesAndTypes) {
    const struct {
        const char* json;
        const char* title;
        ConversationType type;
    } cases[] = {
        {R"({"conversationType": 1, "targetRemark": "备注"})", "未命名会话", ConversationType::Group},
        {R"({"conversationType": 1, "targetRemark": "备注", "targetName": "群"})", "群", ConversationType::Group},
        {R"({"conversationType": 0, "targetRemark": "  ", "targetName": "张三"})", "张三", ConversationType::Private},
        {R"({"conversationType": 0, "targetRemark": " 老张 ", "targetName": "张三"})", " 老张 ",
         ConversationType::Private},
        {R"({"conversationType": 0})", "未命名会话", ConversationType::Private},
        {R"({"conversationType": 2, "targetName": "x"})", "x", ConversationType::Private},
        {R"({"conversationType": 1.0, "targetName": "y"})", "y", ConversationType::Group},
    };
    for (const auto& c : cases) {
        const Conversation conversation = Conversation::fromApi(J(c.json));
        EXPECT_EQ(conversation.title(), Q(c.title)) << c.json;
        EXPECT_EQ(conversation.type(), c.type) << c.json;
    }
}

// The flag needs the integer 1 or a string that trims to "1"; true and 1.0 do not count. It also
// needs the raw type to be 0 or absent. Type 2 decodes as private but still gets no flag, so
// testing the decoded type instead would break that case.
TEST(ConversationFromApi, SystemAccountFlagAndLenientExtras) {
    const struct {
        const char* json;
        bool system;
    } cases[] = {
        {R"({"conversationType": 0, "targetSystemAccount": 1})", true},
        {R"({"conversationType": 0, "targetSystemAccount": "1"})", true},
        {R"({"conversationType": 0, "targetSystemAccount": " 1 "})", true},
        {R"({"conversationType": 0, "targetSystemAccount": true})", false},
        {R"({"conversationType": 0, "targetSystemAccount": 2})", false},
        {R"({"conversationType": 0, "targetSystemAccount": 1.0})", false},
        {R"({"conversationType": 1, "targetSystemAccount": 1})", false},
        {R"({"conversationType": 2, "targetSystemAccount": 1})", false},
        {R"({"targetSystemAccount": 1})", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Conversation::fromApi(J(c.json)).isSystemAccount(), c.system) << c.json;

    // Extra keys of any kind never fail the decode.
    const Conversation odd = Conversation::fromApi(
        J(R"({"conversationType": 0, "mentionUnreadCount": {"a": 1}, "memberAvatars": ["x"], "targetSystemAccount": []})"));
    EXPECT_EQ(odd.mentionUnreadCount(), 0);
    EXPECT_TRUE(odd.memberAvatars().isEmpty());  // private conversations carry no member avatars
    // A floating 2.0 is not taken as a count here, although the string "2" is.
    EXPECT_EQ(Conversation::fromApi(J(R"({"mentionUnreadCount": 2.0})")).mentionUnreadCount(), 0);
    EXPECT_TRUE(Conversation::fromApi(J(R"({"conversationType": 1, "memberAvatars": "a"})")).memberAvatars().isEmpty());
}

// A flag is set when its number equals 1, so 2 reads as false and 1.0 as true. A boolean is not
// converted but rejected.
TEST(ConversationFromApi, FlagsAreTheNumberOne) {
    const Conversation c = Conversation::fromApi(J(R"({"isTop": 2, "isMute": 1.0, "isStrongNotify": 0})"));
    EXPECT_FALSE(c.isPinned());
    EXPECT_TRUE(c.isMuted());
    EXPECT_FALSE(c.isStrongNotify());
    EXPECT_EQ(c.unreadCount(), 0);
    EXPECT_THROW(Conversation::fromApi(J(R"({"isTop": true})")), JsonMappingError);
    // Times must be text, so epoch milliseconds fail the decode.
    EXPECT_THROW(Conversation::fromApi(J(R"({"lastMessageTime": 1714979289000})")), JsonMappingError);
}

// A leading type word is removed in any letter case, but only with a separator after it: "image"
// alone and "images: x" stay whole, as does "image:" in mid-sentence. Runs of line breaks become
// one " · " and other runs of whitespace become one space. Dots left at either end are trimmed, so
// a text made only of dots ends up empty.
TEST(NormalizeConversationPreview, Table) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"image: 截图一张", "截图一张"},
        {"IMAGE: 截图一张", "截图一张"},
        {"Workflow_Card，请假审批", "请假审批"},
        {"text,hello", "hello"},
        {"file:\u3000 报告.pdf", "报告.pdf"},
        {"看这个 image: 截图", "看这个 image: 截图"},
        {"images: x", "images: x"},
        {"image", "image"},
        {"第一行\r\n第二行\n\n第三行", "第一行 · 第二行 · 第三行"},
        {"a\rb", "a · b"},
        {"  a \t  b  ", "a b"},
        {"· · ·", ""},
        {"·  hello ·", "hello"},
        {"\n\nhello\n", "hello"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeConversationPreview(Q(c.in)), Q(c.out)) << c.in;
}

TEST(ConversationSignature, RowAndListSignatures) {
    ConversationFields f;
    f.serverId = QStringLiteral("local:u9");
    f.targetId = QStringLiteral("u9");
    f.title = QStringLiteral("T");
    f.preview = QStringLiteral("p");
    f.unreadCount = 2;
    f.memberAvatars = {QStringLiteral("a"), QStringLiteral("b")};
    const Conversation local(f);
    // The row starts with the local key and ends with the server id. A missing time is written as
    // "null", so it differs from any real timestamp.
    EXPECT_EQ(local.rowSignature(), Q("0:u9|2|0|p|null|false|false|false|T||a,b|local:u9"));

    f.lastMessageAt = QDateTime::fromMSecsSinceEpoch(1714979289000, Qt::UTC);
    f.isPinned = true;
    // Setting the time and the pin changes just two slots: the time in epoch milliseconds and the
    // first of the three flags.
    EXPECT_EQ(Conversation(f).rowSignature(), Q("0:u9|2|0|p|1714979289000|true|false|false|T||a,b|local:u9"));

    EXPECT_EQ(conversationListSignature({}), QString());
    // Each row ends with a newline, the last one included, and repeated rows are kept.
    EXPECT_EQ(conversationListSignature({local, local}), local.rowSignature() + "\n" + local.rowSignature() + "\n");
}

TEST(ConversationSignature, ServerIdChangeCountsAsChange) {
    // A "local:" conversation that the server now knows must replace the stale record.
    ConversationFields f;
    f.serverId = QStringLiteral("local:u9");
    f.targetId = QStringLiteral("u9");
    const Conversation before(f);
    f.serverId = QStringLiteral("8800000000000000001");
    const Conversation after(f);
    // The local key comes from the type and target, so it does not change here. Only the server id
    // in the row signature can reveal the switch.
    EXPECT_EQ(before.localKey(), after.localKey());
    EXPECT_NE(conversationListSignature({before}), conversationListSignature({after}));
}

TEST(Conversation, KeysStubAndCopy) {
    EXPECT_EQ(privateConversation(QStringLiteral("0")).localKey(), Q("0:0"));

    const Conversation stub = Conversation::appChatStub(QStringLiteral("bot7"), QStringLiteral("应用"));
    EXPECT_TRUE(stub.serverId().isEmpty());
    EXPECT_EQ(stub.localKey(), Q("0:bot7"));
    EXPECT_EQ(stub.title(), Q("应用"));
    EXPECT_FALSE(stub.lastMessageAt().has_value());

    ConversationFields f;
    f.serverId = QStringLiteral("s");
    f.targetId = QStringLiteral("g");
    f.type = ConversationType::Group;
    f.isSystemAccount = true;
    f.memberAvatars = {QStringLiteral("x")};
    const Conversation original(f);
    // Only the fields named in the changes are replaced. The others carry over, including the
    // system flag and avatars, and the original is left as it was.
    const Conversation copy = original.copyWith({.title = QStringLiteral("新"), .isMuted = true});
    EXPECT_EQ(copy.title(), Q("新"));
    EXPECT_TRUE(copy.isMuted());
    EXPECT_EQ(copy.serverId(), Q("s"));
    EXPECT_EQ(copy.type(), ConversationType::Group);
    EXPECT_TRUE(copy.isSystemAccount());
    EXPECT_EQ(copy.memberAvatars(), QStringList{QStringLiteral("x")});
    EXPECT_TRUE(original.title().isEmpty());
    EXPECT_FALSE(copy.isSameRecord(original));
}

// A row shows one line of the last message: a megabyte message, however it reaches the record
// (the server's list, the store's row, a local change), leaves a bounded preview behind.
TEST(ConversationPreview, AMegabyteMessageLeavesABoundedPreview) {
    const QString piece = QStringLiteral("很长的消息 Long message رسالة 😀\n\n");
    // The division rounds down, so the extra repeat takes the text past 1048576 UTF-16 units.
    const QString mb = piece.repeated((1 << 20) / piece.size() + 1);
    const QString normalized = normalizeConversationPreview(mb);
    EXPECT_EQ(normalized.size(), kConversationPreviewChars);
    EXPECT_TRUE(normalized.startsWith(QStringLiteral("很长的消息 Long message رسالة 😀 · 很长的消息")));
    // The ellipsis counts towards the limit, so the text before it is one unit shorter.
    EXPECT_TRUE(normalized.endsWith(QChar(0x2026)));

    ConversationFields fields;
    fields.targetId = Q("1");
    fields.preview = mb;
    const Conversation made(fields);
    EXPECT_EQ(made.preview().size(), kConversationPreviewChars);
    // Without its ellipsis the preview is an exact prefix of the input, line breaks included. The
    // constructor therefore only cuts; it does not normalize.
    EXPECT_TRUE(mb.startsWith(made.preview().chopped(1)));
    ConversationChanges changes;
    changes.preview = mb;
    EXPECT_EQ(Conversation(ConversationFields{}).copyWith(changes).preview().size(),
              kConversationPreviewChars);

    // A short preview and a pair at the cut.
    EXPECT_EQ(Conversation(ConversationFields{.preview = Q("短")}).preview(), Q("短"));
    // The text is one unit over the limit, and the emoji takes two units. Keeping limit minus 1
    // units would leave half of the pair before the ellipsis, so the cut moves back and the result
    // is one unit below the limit.
    const QString pair = QString(kConversationPreviewChars - 2, QLatin1Char('a')) + QStringLiteral("😀b");
    EXPECT_EQ(Conversation(ConversationFields{.preview = pair}).preview(),
              QString(kConversationPreviewChars - 2, QLatin1Char('a')) + QChar(0x2026));
}
