/*
 * Pins down the rules that turn a message list into timeline rows: when a time divider appears,
 * when a message joins the one before it, how divider texts and row keys are spelled, which
 * workflow ids a list refers to, and the order of the prompt chips. The tests call free functions
 * directly, so no widget is involved. Message times are offsets in seconds, so the gap between two
 * messages is the difference of their second arguments.
 */
#include "features/chat/presentation/timeline/timeline_layout.h"
#include "timeline_test_messages.h"

#include <gtest/gtest.h>

using namespace orvane;
using timeline_test::message;

TEST(TimelineLayout, DividerComesWithFiveWholeMinutesEitherWay) {
    struct Case {
        // The sign of the gap does not matter and 300 is the first size that gives a divider, so
        // 299 and -299 both stay below it.
        qint64 gapSeconds;
        bool divider;
    } cases[] = {{299, false}, {300, true}, {-299, false}, {-300, true}, {0, false}, {3600, true}};
    for (const Case& c : cases) {
        const ChatMessage previous = message("a", 0);
        const ChatMessage next = message("b", c.gapSeconds);
        EXPECT_EQ(needsTimeDivider(&previous, next), c.divider) << c.gapSeconds;
    }
    EXPECT_TRUE(needsTimeDivider(nullptr, message("a", 0)));
}

TEST(TimelineLayout, EachMessageIsComparedWithItsDirectPredecessorOnly) {
    // Every step under five minutes: one divider at the top although the span is 12 minutes.
    const std::vector<ChatMessage> list{message("a", 0), message("b", 240), message("c", 480),
                                        message("d", 720)};
    // Message d lies 720 seconds after a, but each step is 240. Measuring from the last divider
    // instead would put a second one at c, 480 seconds after a.
    const auto entries = layoutTimeline(list);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[0].divider);
    EXPECT_FALSE(entries[0].grouped);  // the oldest always has a divider, so never grouped
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_FALSE(entries[i].divider) << i;
        EXPECT_TRUE(entries[i].grouped) << i;
    }
}

TEST(TimelineLayout, GroupingBreaksOnSystemRecallSenderAndRole) {
    // Only the status changes here; type and text stay those of an ordinary message, so grouping
    // has to look at the status.
    auto recalled = [](ChatMessageFields& f) { f.status = 3; };
    auto system = [](ChatMessageFields& f) { f.msgType = QStringLiteral("system"); };
    struct Case {
        const char* name;
        ChatMessage previous;
        ChatMessage next;
        bool grouped;
    } cases[] = {
        {"same sender", message("a", 0), message("b", 10), true},
        {"other sender", message("a", 0), message("b", 10, "u3"), false},
        {"same sender, other role", message("a", 0, "u1", false), message("b", 10, "u1", true), false},
        {"recalled before", message("a", 0, "u2", false, "x", recalled), message("b", 10), false},
        {"recalled after", message("a", 0), message("b", 10, "u2", false, "x", recalled), false},
        {"system before", message("a", 0, "u2", false, "x", system), message("b", 10), false},
        {"system after", message("a", 0), message("b", 10, "u2", false, "x", system), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameMessageGroup(c.previous, c.next), c.grouped) << c.name;
        // The pairs are 10 seconds apart, far below the divider limit, so the layout's answer
        // depends on the grouping rule alone and must agree with it.
        const auto entries = layoutTimeline({c.previous, c.next});
        EXPECT_EQ(entries[1].grouped, c.grouped) << c.name;
    }
}

TEST(TimelineLayout, DividerTextIsLocalMonthDayHourMinute) {
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // Changing the environment variable alone need not reach the C library; tzset makes it read TZ
    // again.
    tzset();
    // The base time is 09:00 UTC, which is 17:00 in Shanghai at UTC+8.
    EXPECT_EQ(timeDividerText(timeline_test::at(0)), QStringLiteral("12-14 17:00"));
    // 16 h 5 min later it is 01:05 UTC on the 15th, so the local text shows 09:05 and the next
    // day.
    EXPECT_EQ(timeDividerText(timeline_test::at(16 * 3600 + 5 * 60)), QStringLiteral("12-15 09:05"));
    qputenv("TZ", saved);
    tzset();
}

TEST(TimelineLayout, RowKeyChangesWithSendStateAndServerId) {
    const ChatMessage pending = message("local:1", 0, "u1", true, "hi", [](ChatMessageFields& f) {
        f.serverId.reset();
        f.syncState = MessageSyncState::Pending;
    });
    // Without a server id the last part is empty, but its colon stays.
    EXPECT_EQ(timelineRowKey(pending), QStringLiteral("local:1:pending:"));
    const ChatMessage sent =
        message("local:1", 0, "u1", true, "hi", [](ChatMessageFields& f) { f.serverId = "900"; });
    EXPECT_EQ(timelineRowKey(sent), QStringLiteral("local:1:sent:900"));
}

TEST(TimelineLayout, WorkflowIdsOncePerIdInFirstSeenOrder) {
    auto card = [](const char* content) {
        return [content](ChatMessageFields& f) {
            f.msgType = QStringLiteral("workflow_card");
            f.content = QString::fromUtf8(content);
            // With contentText empty, the id can only come from the JSON in content.
            f.contentText.clear();
        };
    };
    const std::vector<ChatMessage> list{
        message("a", 0, "u2", false, "", card(R"({"instanceId":"w2"})")),
        message("b", 1, "u2", false, "", card(R"({"workflowInstanceId":17})")),  // a number becomes text
        message("c", 2, "u2", false, "", card(R"({"instanceId":"w2"})")),
        message("d", 3, "u2", false, "", card(R"({"title":"none"})")),
        message("e", 4, "u2", false, R"({"instanceId":"w9"})"),  // not a workflow card
        message("f", 5, "u2", false, "", card(R"({"instanceId":null,"workflowInstanceId":"w5"})")),
    };
    // The second w2 adds nothing, d has no id key, and f's null instanceId falls through to
    // workflowInstanceId.
    EXPECT_EQ(workflowInstanceIds(list), (QStringList{"w2", "17", "w5"}));
}

TEST(TimelineLayout, NinePromptChipsInOrder) {
    QStringList keys;
    for (const auto& chip : builtInAiPromptChips()) keys << chip.key;
    EXPECT_EQ(keys, (QStringList{"announcements", "members", "departments", "statistics", "companies",
                                 "groups", "summary", "personal", "help"}));
    EXPECT_EQ(builtInAiPromptChips()[4].prompt, QStringLiteral("我加入了哪些公司"));
}
