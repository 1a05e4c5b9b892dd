/*
 * Tests the functions that put an assistant conversation in reading order: recognising placeholder
 * messages, replacing them by the reply, moving replies behind the question they raced, and
 * sorting by anchored time and id. Several tests run a table of small message lists and compare
 * the resulting ids and, where times may change, the seconds too. Times are given as seconds from
 * at(0).
 */
#include "features/chat/presentation/timeline/assistant_timeline.h"
#include "timeline_test_messages.h"

#include <gtest/gtest.h>

using namespace orvane;
using timeline_test::at;
using timeline_test::ids;
using timeline_test::message;

namespace {

const QString kBot = QStringLiteral("bot");

ChatMessage fromBot(const QString& id, qint64 seconds, const QString& text = QStringLiteral("答复"),
                    const std::function<void(ChatMessageFields&)>& tweak = {}) {
    return message(id, seconds, kBot, false, text, tweak);
}
ChatMessage mine(const QString& id, qint64 seconds) {
    return message(id, seconds, QStringLiteral("me"), true, "问题");
}

// Makes a tweak for `message`. The visible text is neutral, so a card can be recognised as pending
// only by its content. The bare pointer is captured, so `json` must live until the tweak has run;
// string literals do.
std::function<void(ChatMessageFields&)> card(const char* json) {
    return [json](ChatMessageFields& f) {
        f.msgType = QStringLiteral("dynamic_card");
        f.content = QString::fromUtf8(json);
        f.contentText = QStringLiteral("卡片");
    };
}

// Inverse of at() in whole seconds; a difference of milliseconds is lost here.
qint64 secondsOf(const ChatMessage& m) {
    return at(0).secsTo(m.sentAt());
}

}  // namespace

// Text and card state are trimmed, and the state ignores case. "已处理" is no placeholder though it
// shares "处理" with one. A title that is present but empty still hides the header's title.
TEST(AssistantTimeline, PlaceholderRecognition) {
    struct Case {
        const char* name;
        ChatMessage message;
        bool pending;
    } cases[] = {
        {"text 受理中", fromBot("a", 0, "  受理中，请稍候"), true},
        {"text 正在处理", fromBot("a", 0, "正在处理您的请求"), true},
        {"text 已处理", fromBot("a", 0, "已处理完毕"), false},
        {"card state running", fromBot("a", 0, "", card(R"({"state":" Running "})")), true},
        {"card state done", fromBot("a", 0, "", card(R"({"state":"done","title":"结果"})")), false},
        {"card title", fromBot("a", 0, "", card(R"({"title":"处理中…"})")), true},
        {"card header title", fromBot("a", 0, "", card(R"({"header":{"title":"受理中"}})")), true},
        {"own title wins over header",
         fromBot("a", 0, "", card(R"({"title":"","header":{"title":"受理中"}})")), false},
        {"title of another type is no card", fromBot("a", 0, R"({"title":"受理中"})"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(isAssistantPendingMessage(c.message), c.pending) << c.name;
}

TEST(AssistantTimeline, OnlyAssistantSurfacesAreRearranged) {
    // An ordinary chat whose text begins "处理中", out of time order: drawn as it is.
    const std::vector<ChatMessage> plain{message("1", 100, "u2", false, "处理中，稍等"), message("2", 50),
                                         message("3", 120, "u2", false, "处理中")};
    EXPECT_FALSE(isAgentTimeline(plain, false));
    EXPECT_EQ(ids(timelineDisplayList(plain, false)), (QStringList{"1", "2", "3"}));
    // The same list in an assistant conversation, or with one message of an assistant
    // surface, is put in order and its placeholders collapse.
    EXPECT_TRUE(isAgentTimeline(plain, true));
    // By time the order is "2" at 50, "1" at 100, "3" at 120. Both "1" and "3" are placeholders
    // from u2, so the later takes the place of the earlier.
    EXPECT_EQ(ids(timelineDisplayList(plain, true)), (QStringList{"2", "3"}));
    std::vector<ChatMessage> surfaced = plain;
    surfaced.push_back(
        message("4", 130, "u2", false, "ok", [](ChatMessageFields& f) { f.surfaceType = " app_chat "; }));
    // One message with the surface type "app_chat", spaces trimmed, is enough without the flag.
    // Message "4" at 130 is a real reply and replaces the placeholder "3".
    EXPECT_TRUE(isAgentTimeline(surfaced, false));
    EXPECT_EQ(ids(timelineDisplayList(surfaced, false)), (QStringList{"2", "4"}));
}

// The reply takes the placeholder's position and the later of the two times: 30 against 0 gives
// 30, 95 against 100 gives 100. It may come up to 600 s after the placeholder or a little before
// it, 5 s but not 61. Nothing is sorted here: the unresolved pair keeps 100 before 39.
TEST(AssistantTimeline, CollapseReplacesPlaceholdersInPlace) {
    struct Case {
        const char* name;
        std::vector<ChatMessage> list;
        QStringList ids;
        std::vector<qint64> seconds;
    } cases[] = {
        {"reply 30 s later takes the placeholder's place with its own time",
         {fromBot("p", 0, "受理中"), message("x", 10, "u3"), fromBot("r", 30)},
         {"r", "x"},
         {30, 10}},
        {"reply 5 s before keeps the placeholder's later time",
         {fromBot("p", 100, "受理中"), fromBot("r", 95)},
         {"r"},
         {100}},
        {"reply 61 s before is appended and the placeholder stays",
         {fromBot("p", 100, "受理中"), fromBot("r", 39)},
         {"p", "r"},
         {100, 39}},
        {"reply 600 s after still resolves, 601 s does not",
         {fromBot("p", 0, "受理中"), fromBot("r", 600), fromBot("q", 1000, "受理中"), fromBot("s", 1601)},
         {"r", "q", "s"},
         {600, 1000, 1601}},
        {"a second placeholder within 600 s replaces the first and stays open",
         {fromBot("p1", 0, "受理中"), fromBot("p2", 300, "处理中"), fromBot("r", 400)},
         {"r"},
         {400}},
        {"placeholders are matched per sender",
         {fromBot("p", 0, "受理中"), message("o", 10, "u3"), fromBot("r", 20)},
         {"r", "o"},
         {20, 10}},
    };
    for (const Case& c : cases) {
        const auto result = collapseResolvedAssistantPlaceholders(c.list);
        EXPECT_EQ(ids(result), c.ids) << c.name;
        std::vector<qint64> seconds;
        for (const auto& m : result) seconds.push_back(secondsOf(m));
        EXPECT_EQ(seconds, c.seconds) << c.name;
    }
}

// A reply up to 600 s before the user's message is taken for its answer and drawn 1 s after it: 97
// becomes 101 for a question at 100. At -500 the gap is exactly 600 and it moves; at -501 it
// stays. A reply-to id exempts it, even "gone", which matches no message in the list.
TEST(AssistantTimeline, RaceRepairMovesEarlyRepliesBehindTheQuestion) {
    struct Case {
        const char* name;
        std::vector<ChatMessage> list;
        QStringList ids;
        std::vector<qint64> seconds;
    } cases[] = {
        {"3 s early: drawn 1 s after the question",
         {fromBot("a", 97), mine("m", 100)},
         {"m", "a"},
         {100, 101}},
        {"601 s early: stays", {fromBot("a", -501), mine("m", 100)}, {"a", "m"}, {-501, 100}},
        {"600 s early: moves", {fromBot("a", -500), mine("m", 100)}, {"m", "a"}, {100, 101}},
        {"a reply with a reply-to id is never moved",
         {fromBot("a", 97, "x", [](ChatMessageFields& f) { f.replyToMsgId = "gone"; }), mine("m", 100)},
         {"a", "m"},
         {97, 100}},
        {"only replies after the previous own message move",
         {mine("m1", 0), fromBot("a", 50), mine("m2", 60)},
         {"m1", "m2", "a"},
         {0, 60, 61}},
    };
    for (const Case& c : cases) {
        const auto result = repairAssistantBeforeMineRace(c.list, messagesByServerId(c.list));
        EXPECT_EQ(ids(result), c.ids) << c.name;
        std::vector<qint64> seconds;
        for (const auto& m : result) seconds.push_back(secondsOf(m));
        EXPECT_EQ(seconds, c.seconds) << c.name;
    }
    // The input is left as it was.
    const std::vector<ChatMessage> input{fromBot("a", 97), mine("m", 100)};
    const auto repaired = repairAssistantBeforeMineRace(input, messagesByServerId(input));
    EXPECT_EQ(secondsOf(input[0]), 97);
    // The repaired order is question, answer, so index 1 is the reply that stood at index 0 of the
    // input.
    EXPECT_EQ(secondsOf(repaired[1]), 101);
}

// The answer was sent at 50 but is placed by the question's time plus 1 ms, so it sorts directly
// behind it. The spaces in " 500 " are trimmed for the lookup. A message without a reply-to id
// keeps its own time.
TEST(AssistantTimeline, RepliesAnchorToTheMessageTheyAnswer) {
    const auto question = mine("500", 100);
    const auto answer = fromBot("a", 50, "答复", [](ChatMessageFields& f) { f.replyToMsgId = " 500 "; });
    const auto map = messagesByServerId({question, answer});
    // Compared as full times, since secondsOf would drop the millisecond.
    EXPECT_EQ(assistantAnchoredSentAt(answer, map), at(100).addMSecs(1));
    EXPECT_EQ(assistantAnchoredSentAt(question, map), at(100));
    EXPECT_EQ(ids(stabilizeAssistantTimeline({answer, question})), (QStringList{"500", "a"}));
}

// All messages share the time 10, so only the ids decide, and each list starts in the opposite
// order to the expected one. An id of 13 digits goes before a short one although its value is
// greater.
TEST(AssistantTimeline, EqualTimesOrderByIds) {
    auto withId = [](const QString& id) { return fromBot(id, 10); };
    struct Case {
        const char* name;
        std::vector<ChatMessage> list;
        QStringList ids;
    } cases[] = {
        {"13 digits before 3 digits", {withId("999"), withId("1700000000001")}, {"1700000000001", "999"}},
        {"12-digit ids by value",
         {withId("200000000000"), withId("100000000000")},
         {"100000000000", "200000000000"}},
        {"texts as texts", {withId("b-1"), withId("a-2")}, {"a-2", "b-1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(stabilizeAssistantTimeline(c.list)), c.ids) << c.name;
}

// Both functions compare the list before with the list after. A failure counts only if the same
// message was there before and had not failed; a reply counts only if it is new, incoming and no
// placeholder.
TEST(AssistantTimeline, ThinkingEndsOnANewFailureOrANewResolvedReply) {
    const auto sending = message("m", 0, "me", true, "q", [](ChatMessageFields& f) { f.status = 0; });
    const auto failed = message("m", 0, "me", true, "q", [](ChatMessageFields& f) { f.status = 4; });
    const auto alreadyFailed = failed;
    EXPECT_TRUE(hasNewlyFailedMessage({sending}, {failed}));
    EXPECT_FALSE(hasNewlyFailedMessage({alreadyFailed}, {failed}));
    EXPECT_FALSE(hasNewlyFailedMessage({}, {failed}));  // new to the list: not "newly failed"

    EXPECT_TRUE(hasNewResolvedIncomingMessage({sending}, {sending, fromBot("r", 5)}));
    EXPECT_FALSE(hasNewResolvedIncomingMessage({sending}, {sending, fromBot("p", 5, "受理中")}));
    EXPECT_FALSE(hasNewResolvedIncomingMessage({sending}, {sending, mine("m2", 5)}));
    EXPECT_FALSE(hasNewResolvedIncomingMessage({sending, fromBot("r", 5)}, {sending, fromBot("r", 5)}));
}
