/*
 * Checks how an assistant conversation is shown: routing, reading history rows, turning Markdown
 * into plain text, and merging stored turns with rows from history. Search results in tool rows
 * become chat messages that are attached to the reply that follows. In the merge, a stored turn
 * replaces the history row it matches by an id, or by a text key within 180 seconds, and is
 * appended when none is free. The helpers turn, row and ids build the input and reduce results to
 * local ids, so the expected lists check order as well as content.
 */
#include "domain/chat/agent_timeline.h"
#include "domain/chat/assistant_route.h"
#include "domain/chat/markdown_plain_text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;

using testing_support::U;

TEST(AssistantRouteTest, BuiltInAssistantAndSidecar) {
    // The id alone is enough, whatever the nickname; surrounding spaces are ignored.
    EXPECT_TRUE(looksLikeBuiltInAiAssistant(QStringLiteral("Bob"), QStringLiteral(" 1990000000000000002 ")));
    EXPECT_TRUE(looksLikeBuiltInAiAssistant(U(" AI 助手 "), QStringLiteral("5")));
    // Both tests miss here: the nickname lacks its inner space, and the id is the known one with
    // an extra digit, so a prefix comparison would wrongly accept it.
    EXPECT_FALSE(looksLikeBuiltInAiAssistant(U("AI助手"), QStringLiteral("19900000000000000020")));
    EXPECT_FALSE(isBuiltInAiAssistantNickname(std::nullopt));
    EXPECT_TRUE(isConversationSidecarSurface(QString(), QStringLiteral(" Conversation_Sidecar ")));
    // Either argument can decide: the "sidecar_" prefix in the first wins although the second
    // names another surface.
    EXPECT_TRUE(isConversationSidecarSurface(QStringLiteral(" sidecar_12"), QStringLiteral("app_chat")));
    // The prefix is matched by case, unlike the surface name two lines up.
    EXPECT_FALSE(isConversationSidecarSurface(QStringLiteral("Sidecar_12"), QStringLiteral("ai_agent")));
    const auto sidecar = AssistantMessageRoute::conversationSidecar("s", "i", "bot", "g1", AssistantConversationType::group);
    EXPECT_EQ(sidecar.overrideReceiverId, QStringLiteral("bot"));
    EXPECT_EQ(AssistantMessageRoute::aiAgent("c9").installationId, QString());
}

TEST(AgentConversationTest, Reading) {
    // A blank time becomes no value instead of an empty string, and a missing title gets a
    // readable label.
    const auto untitled = AgentConversation::fromJson(Json::parse(R"({"conversationId":" c1 ","createTime":"  "})"));
    EXPECT_EQ(untitled.id, QStringLiteral("c1"));
    EXPECT_EQ(untitled.title, U("未命名对话"));
    EXPECT_EQ(untitled.createTime, std::nullopt);
    // The id is also read from "id", where a number becomes text. Times stay as received: "2024"
    // is not parsed.
    const auto titled = AgentConversation::fromJson(Json::parse(R"({"id":5,"title":" T ","updateTime":"2024"})"));
    EXPECT_EQ(titled.id, QStringLiteral("5"));
    EXPECT_EQ(titled.title, QStringLiteral("T"));
    EXPECT_EQ(titled.updateTime, QStringLiteral("2024"));
    // Only the role is trimmed; spaces in the content belong to the message. A tool result that
    // arrives as an object is stored as compact JSON text, ready to be parsed again for its hits.
    const auto row = AgentConversationMessage::fromJson(
        Json::parse(R"({"role":" tool ","content":" raw ","toolName":"message_search","toolResult":{"hits":[]}})"));
    EXPECT_EQ(row.role, QStringLiteral("tool"));
    EXPECT_EQ(row.content, QStringLiteral(" raw "));
    EXPECT_EQ(row.toolResult, QStringLiteral(R"({"hits":[]})"));
    EXPECT_EQ(row.id, std::nullopt);
}

TEST(MarkdownTest, DetectionTable) {
    // Line marks need a space after them, so "# Title" counts and "#Title" does not. Spaced
    // asterisks count as a rule when they fill the line, but not in "2 * 3 * 4". The last entry
    // has its mark on an indented second line.
    const std::pair<const char*, bool> cases[] = {
        {"", false},          {"plain words", false}, {"**bold**", true},    {"a `code` b", true},
        {"```", true},        {"# Title", true},      {"#Title", false},     {"- item", true},
        {"-item", false},     {"1. first", true},     {"1.first", false},    {"| a | b |", true},
        {"* * *", true},      {"~~gone~~", true},     {"2 * 3 * 4", false},  {"line\n  + x", true},
    };
    for (const auto& [text, markdown] : cases) EXPECT_EQ(looksLikeMarkdown(U(text)), markdown) << text;
}

TEST(MarkdownTest, PlainTextTable) {
    // The expected texts fix the spacing too. In the first case the blank line after the heading
    // goes, while the one before the code stays. Links keep their label and images vanish, a table
    // separator or a rule leaves an empty line, and longer runs of blank lines shrink to one. Text
    // of spaces only comes back as it was, not trimmed.
    const std::pair<const char*, const char*> cases[] = {
        {"## 标题\n\n- 第一\n- 第二\n\n```python\nprint(1)\nx = 2\n```", "标题\n第一\n第二\n\nprint(1)\nx = 2"},
        {"**粗** and *斜* and `code` and ~~删~~ and __u__", "粗 and 斜 and code and 删 and u"},
        {"see [docs](http://x/y) ![pic](http://x/p.png)", "see docs"},
        {"| a | b |", "a    b"},
        {"x\n|---|:--:|\ny", "x\n\ny"},
        {"> quoted\n1. one\n- [x] done\n---\nend", "quoted\none\ndone\n\nend"},
        {"a\r\n\r\n\r\n\r\nb <br/>", "a\n\nb"},
        {"   ", "   "},
    };
    for (const auto& [text, plain] : cases) EXPECT_EQ(aiReplyToPlainText(U(text)), U(plain)) << text;
}

// A reply's lines may end in CR, CR LF, U+2028 or U+2029: each is a line break for the line
// marks, and the plain text ends its lines in LF.
TEST(MarkdownTest, EveryLineBreakKindStartsALine) {
    for (const char* lineBreak : {"\r", "\r\n", "\u2028", "\u2029"}) {
        // Joins the same lines with the break under test, so nothing else differs between rounds.
        const auto joined = [&](std::initializer_list<const char*> lines) {
            QStringList parts;
            for (const char* line : lines) parts << U(line);
            return parts.join(U(lineBreak));
        };
        // The mark stands on the second line in these three checks, so it is found only if the
        // break really starts a line.
        EXPECT_TRUE(looksLikeMarkdown(joined({"说明", "# 标题"}))) << lineBreak;
        EXPECT_TRUE(looksLikeMarkdown(joined({"说明", "***"}))) << lineBreak;
        EXPECT_TRUE(looksLikeMarkdown(joined({"说明", "2. 第二"}))) << lineBreak;
        // The "***" rule turns into the empty line between the list and the quote, and both fence
        // lines disappear together with the language name.
        EXPECT_EQ(aiReplyToPlainText(
                      joined({"说明", "## 标题", "- 一", "- 二", "***", "> 引用", "```js", "x = 1", "```"})),
                  U("说明\n标题\n一\n二\n\n引用\nx = 1"))
            << lineBreak;
    }
}

// A fixed moment, so that offsets such as 180 or 181 seconds do not depend on when the tests run.
const QDateTime kT0(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

TEST(SearchHitsTest, Rows) {
    // Input that cannot be used gives no rows and throws nothing: no JSON, no "hits" key, or a
    // list cut off in the middle.
    EXPECT_TRUE(chatMessagesFromSearchHits("k", "not json", "t").empty());
    EXPECT_TRUE(chatMessagesFromSearchHits("k", R"({"items":[]})", "t").empty());
    EXPECT_TRUE(chatMessagesFromSearchHits("k", R"({"hits":[)", "t").empty());
    // Four elements: a full hit, a stray number, a hit with a blank type and no id, and one with
    // null content. The last argument is the time for hits that carry none.
    const auto rows = chatMessagesFromSearchHits(
        "k",
        R"( {"hits":[{"id":" 9 ","messageType":"group","senderNickname":" A ","content":{"x":1},"contentText":"hi","sendTime":"2024-05-01 10:00:00"},
                     3, {"msgType":"","content":"raw"}, {"id":"n","content":null}]})",
        "t", kT0.addDays(1));
    // The stray number is dropped. The size is asserted because the lines below index into the
    // rows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].localId(), QStringLiteral("hit_9"));
    EXPECT_EQ(rows[0].serverId(), QStringLiteral("9"));
    EXPECT_EQ(rows[0].conversationType(), ConversationType::Group);
    EXPECT_EQ(rows[0].senderNickname(), QStringLiteral("A"));
    // Object content is kept as JSON text, since a message holds its content as a string.
    EXPECT_EQ(rows[0].content(), QStringLiteral(R"({"x":1})"));
    // Qt would end a UTC time with "Z" in this format, so the expected text also says that the
    // time is not marked as UTC.
    EXPECT_EQ(rows[0].sentAt().toString(Qt::ISODate), QStringLiteral("2024-05-01T10:00:00"));
    // Without an id the local id comes from the position in the hits array, where the skipped
    // number still counts: index 2, though this is row 1.
    EXPECT_EQ(rows[1].localId(), QStringLiteral("hit_2"));
    EXPECT_EQ(rows[1].msgType(), QStringLiteral("text"));
    EXPECT_EQ(rows[1].content(), QStringLiteral("raw"));
    EXPECT_EQ(rows[1].sentAt(), kT0.addDays(1));
    EXPECT_EQ(rows[1].conversationType(), ConversationType::Private);
    EXPECT_EQ(rows[2].content(), QStringLiteral("{}")) << "a null content reads as an empty object";
}

// Builds a text turn without server or client id; tests that match by those add them through
// copyWith. The default session is the one the merges ask for, and Sent is the default state
// because a pending own turn is not matched by text.
ChatMessage turn(const char* localId, bool mine, const char* text, QDateTime at, const char* session = "s1",
                 MessageSyncState state = MessageSyncState::Sent) {
    ChatMessageFields f;
    f.localId = QString::fromUtf8(localId);
    f.surfaceSessionId = QString::fromUtf8(session);
    f.msgType = QStringLiteral("text");
    f.contentText = QString::fromUtf8(text);
    f.sentAt = at;
    f.isMine = mine;
    f.status = 1;
    f.syncState = state;
    return ChatMessage(std::move(f));
}

// A null pointer leaves the tool field as constructed, which is not the same as passing an empty
// string.
AgentConversationMessage row(const char* role, const char* content, const char* toolName = nullptr,
                             const char* toolResult = nullptr) {
    AgentConversationMessage r;
    r.role = QString::fromUtf8(role);
    r.content = QString::fromUtf8(content);
    if (toolName) r.toolName = QString::fromUtf8(toolName);
    if (toolResult) r.toolResult = QString::fromUtf8(toolResult);
    return r;
}

TEST(SearchHitsTest, AttachHitsToTheFollowingReply) {
    std::vector<ChatMessage> messages = {turn("u1", true, "q1", kT0), turn("a1", false, "r1", kT0),
                                         turn("u2", true, "q2", kT0), turn("a2", false, "r2", kT0)};
    // Hits wait until a reply follows. The second user row drops h1, so a1 gets nothing. "TOOL" is
    // accepted in capitals, and its hits are read from the content as there is no tool result. The
    // web_search row neither adds to h2 and h3 nor replaces them, and they go to a2.
    const std::vector<AgentConversationMessage> rows = {
        row("user", "q1"),
        row("tool", "", "message_search", R"({"hits":[{"id":"h1"}]})"),
        row("user", "q1 again"),  // discards the pending hit
        row("assistant", "  "),
        row("assistant", "r1"),
        row("user", "q2"),
        row("TOOL", R"({"hits":[{"id":"h2"},{"id":"h3"}]})", "message_search"),
        row("tool", R"({"hits":[{"id":"other"}]})", "web_search"),
        row("assistant", "r2"),
    };
    attachSearchHitsToAssistantMessages("k", messages, rows, "t");
    EXPECT_TRUE(messages[1].attachedSearchHits().empty());
    ASSERT_EQ(messages[3].attachedSearchHits().size(), 2u);
    EXPECT_EQ(messages[3].attachedSearchHits()[1].localId(), QStringLiteral("hit_h3"));
}

// Comparing local ids shows which record won each place, because a stored turn keeps its own id
// when it replaces a row.
std::vector<QString> ids(const std::vector<ChatMessage>& list) {
    std::vector<QString> out;
    for (const auto& m : list) out.push_back(m.localId());
    return out;
}

TEST(AgentTimelineTest, MergeTable) {
    // The spaces are deliberate: the stored replies write this text without them or with Markdown,
    // and must still give the same key.
    const ChatMessage seedReply = turn("ai_sess_2", false, "答案 是 42", kT0);
    const std::vector<ChatMessage> history = {turn("ai_sess_1", true, "问题", kT0), seedReply};
    struct Case {
        const char* why;
        ChatMessage stored;
        std::vector<QString> expected;
    };
    // A replacement takes the row's place, an unmatched turn goes to the end. The limit of 180
    // seconds is inclusive in both directions, so -180 matches and 181 does not. A pending own
    // turn is matched by id only; by text it would take the place of an earlier, equal question.
    const Case cases[] = {
        {"markdown reply 170 s later replaces the seed", turn("local:r", false, "**答案**是\n42", kT0.addSecs(170)),
         {"ai_sess_1", "local:r"}},
        {"181 s later is appended", turn("local:r", false, "**答案**是\n42", kT0.addSecs(181)),
         {"ai_sess_1", "ai_sess_2", "local:r"}},
        {"earlier by 180 s still matches", turn("local:r", false, "答案是42", kT0.addSecs(-180)),
         {"ai_sess_1", "local:r"}},
        {"pending own message never matches by text",
         turn("local:q", true, "问题", kT0, "s1", MessageSyncState::Pending), {"ai_sess_1", "ai_sess_2", "local:q"}},
        {"identity match works for pending", turn("ai_sess_1", true, "改", kT0, "s1", MessageSyncState::Pending),
         {"ai_sess_1", "ai_sess_2"}},
        {"other session is ignored", turn("local:x", false, "答案是42", kT0, "s2"), {"ai_sess_1", "ai_sess_2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(mergeAgentTimeline(" s1 ", {c.stored}, history)), c.expected) << c.why;
    // A blank session id returns the history unchanged, even with a turn that would match under
    // "s1".
    EXPECT_EQ(ids(mergeAgentTimeline("  ", {cases[0].stored}, history)), ids(history));
}

// Several stored turns against several rows: each turn takes the first row still free that
// matches it by any id or by text, in row order, and a row is taken once.
TEST(AgentTimelineTest, MergeTakesTheFirstFreeRowInOrder) {
    // A null pointer leaves that id absent, so each case can match through exactly the id it
    // names.
    const auto withIds = [](ChatMessage m, const char* clientId, const char* serverId) {
        return m.copyWith({.serverId = serverId ? std::optional<QString>(serverId) : std::nullopt,
                           .clientId = clientId ? std::optional<QString>(clientId) : std::nullopt});
    };
    // Rows 1 and 3 have the same key once spaces are dropped, row 2 has the same text but is the
    // user's own, and row 4 lies a day away, so turns sent at kT0 reach it only through an id.
    const std::vector<ChatMessage> history = {
        turn("ai_sess_1", false, "同一句", kT0),
        turn("ai_sess_2", true, "同一句", kT0.addSecs(5)),
        turn("ai_sess_3", false, "同一 句", kT0.addSecs(10)),
        withIds(turn("ai_sess_4", false, "别的", kT0.addDays(1)), "c4", "s4"),
    };
    struct Case {
        const char* why;
        std::vector<ChatMessage> stored;
        std::vector<QString> expected;
    };
    // In the first case r1 takes row 1. For r2 row 1 is used and row 2 belongs to the other side,
    // so it takes row 3, ten seconds off. Nothing is left for r3, which is appended. In the third
    // case row 1 matches by text before the scan gets to row 4 and its server id. In the fifth, m2
    // finds its client id's row already taken and is appended.
    const Case cases[] = {
        {"equal texts take equal rows in turn, then append",
         {turn("r1", false, "同一句", kT0), turn("r2", false, "**同一句**", kT0),
          turn("r3", false, "同一句", kT0)},
         {"r1", "ai_sess_2", "r2", "ai_sess_4", "r3"}},
        {"own turn takes the own row",
         {turn("q", true, "同一句", kT0)},
         {"ai_sess_1", "q", "ai_sess_3", "ai_sess_4"}},
        {"an earlier text match wins over a later server id",
         {withIds(turn("m", false, "同一句", kT0), nullptr, "s4")},
         {"m", "ai_sess_2", "ai_sess_3", "ai_sess_4"}},
        {"server id a day away",
         {withIds(turn("m", false, "x", kT0), nullptr, "s4")},
         {"ai_sess_1", "ai_sess_2", "ai_sess_3", "m"}},
        {"a client id twice takes its row once",
         {withIds(turn("m1", false, "x", kT0), "c4", nullptr),
          withIds(turn("m2", false, "y", kT0), "c4", nullptr)},
         {"ai_sess_1", "ai_sess_2", "ai_sess_3", "m1", "m2"}},
        {"a local id takes its row even after an earlier row matched by text",
         {turn("r", false, "同一句", kT0), turn("ai_sess_3", false, "新", kT0.addDays(2))},
         {"r", "ai_sess_2", "ai_sess_3", "ai_sess_4"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(mergeAgentTimeline("s1", c.stored, history)), c.expected) << c.why;
}

// A reply is matched to the seeded row of the same reply by the key of the text as stored,
// also when its plain form still reads as Markdown ("# 重点" once "**#**" lost its marks).
TEST(AgentTimelineTest, AReplyMatchesItsSeedWhateverItsPlainFormLooksLike) {
    // Makes sure the sample still shows the problem: "**#** 重点" flattens to "# 重点", which reads as
    // a heading. A key made from that flattened text would lose the "#" and no longer equal the
    // seed's key.
    ASSERT_TRUE(looksLikeMarkdown(aiReplyToPlainText(U("**#** 重点"))));
    const std::vector<ChatMessage> history = {turn("ai_sess_1", false, "**#** 重点", kT0)};
    const ChatMessage stored = turn("local:r", false, "**#** 重点", kT0.addSecs(3));
    const auto merged = mergeAgentTimeline("s1", {stored}, history);
    EXPECT_EQ(ids(merged), std::vector<QString>{"local:r"});
    // The text is flattened once; a second pass would also remove the "#".
    EXPECT_EQ(merged[0].contentText(), U("# 重点"));
}

TEST(AgentTimelineTest, MergeKeepsHitsAndMakesRepliesPlain) {
    const ChatMessage hit = turn("hit_1", false, "x", kT0);
    // Only the seed has hits. The stored reply that replaces it has none, so the merge must carry
    // them over or the results would vanish from the timeline.
    const ChatMessage seed = turn("ai_sess_2", false, "答案", kT0).copyWith({.attachedSearchHits = std::vector{hit}});
    ChatMessage stored = turn("local:r", false, "## 答案", kT0.addSecs(5));
    // The fail reason is set so that the check below can show the merge clearing it.
    stored = stored.copyWith({.clientId = std::optional<QString>("c"), .failReason = QStringLiteral("x")});
    const auto merged = mergeAgentTimeline("s1", {stored}, {seed});
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].localId(), QStringLiteral("local:r"));
    EXPECT_EQ(merged[0].contentText(), U("答案"));
    // The content is rewritten along with the text, as a single text node, so both forms show the
    // same words.
    EXPECT_EQ(merged[0].content(), U(R"([{"type":"text","value":"答案"}])"));
    EXPECT_EQ(merged[0].failReason(), QString());
    ASSERT_EQ(merged[0].attachedSearchHits().size(), 1u);
    EXPECT_EQ(merged[0].attachedSearchHits()[0].localId(), QStringLiteral("hit_1"));

    // Text and time both differ here, which leaves the shared client id as the only link.
    const ChatMessage byClient = turn("other", true, "q", kT0).copyWith({.clientId = std::optional<QString>("c7")});
    const ChatMessage row = turn("ai_sess_9", true, "different", kT0.addDays(1)).copyWith({.clientId = std::optional<QString>("c7")});
    EXPECT_EQ(ids(mergeAgentTimeline("s1", {byClient}, {row})), std::vector<QString>{"other"});
}

TEST(AgentTimelineTest, TextKeyAndWindow) {
    // Marks, spaces and line breaks all go, so a reply gives the same key however it was laid out.
    EXPECT_EQ(agentTextKey(U("**答案** 是\n 42")), U("答案是42"));
    EXPECT_EQ(agentTextKey(U(" a b ")), QStringLiteral("ab"));
    // The window is symmetric and includes its end: 180 seconds match in either order, 181 do not.
    EXPECT_TRUE(agentWithinWindow(kT0, kT0.addSecs(180)));
    EXPECT_TRUE(agentWithinWindow(kT0.addSecs(180), kT0));
    EXPECT_FALSE(agentWithinWindow(kT0, kT0.addSecs(181)));
}
}  // namespace
