// The app chat's rules without a screen: ids, history mapping, merge/sort/repair, the live
// filter and what the panel reads out of a view.

#include "features/apps/presentation/app_chat_session.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::U;

namespace app_chat_session_test {

namespace {

Conversation botConversation() { return Conversation::appChatStub(QStringLiteral("bot-1"), U("客户助手")); }

AppChatHistoryContext context() {
    return AppChatHistoryContext{botConversation(), QStringLiteral("sess-9"), QStringLiteral("inst-1"),
                                 QStringLiteral("bot-1")};
}

QDateTime at(int secondsAfterNine) {
    return QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(secondsAfterNine);
}

ChatMessage message(const QString& id, int seconds, bool mine, const QString& session = QStringLiteral("sess-9"),
                    MessageSyncState state = MessageSyncState::Sent) {
    ChatMessageFields f;
    f.localId = id;
    if (!id.startsWith(QLatin1String("local:"))) f.serverId = id;
    f.isMine = mine;
    f.sentAt = at(seconds);
    f.surfaceSessionId = session;
    f.syncState = state;
    f.msgType = QStringLiteral("text");
    f.contentText = id;
    return ChatMessage(std::move(f));
}

QStringList idsOf(const QList<ChatMessage>& list) {
    QStringList out;
    for (const ChatMessage& m : list) out << m.localId();
    return out;
}

ConnectorView viewOf(const char* json) { return ConnectorView::fromJson(Json::parse(json)); }

}  // namespace

TEST(AppChatSession, LocalIdsCountInBaseThirtySix) {
    EXPECT_EQ(appChatLocalSessionId(1700000000000000, 1), QStringLiteral("desktop_1700000000000000_1"));
    EXPECT_EQ(appChatLocalSessionId(5, 10), QStringLiteral("desktop_5_a"));
    EXPECT_NE(appChatLocalSessionId(5, 1), appChatLocalSessionId(5, 2));
}

TEST(AppChatSession, HistoryItemsMapToMessages) {
    const ConnectorView view = viewOf(R"({"blocks":[
        {"type":"messageHistory","items":[
            {"id":"m1","role":" Human ","text":"查一下客户","sendTime":"2026-03-01 09:00:05"},
            {"messageId":"m2","senderRole":"assistant","contentText":"好的","createdAt":"2026-03-01T09:00:09",
             "msgType":"card","actionConsumed":"TRUE ","consumedActionKey":" k1 "},
            {"role":"user","message":"无编号","timestamp":"2026-03-01T09:00:20"},
            "skipped"]},
        {"type":"section","blocks":[{"type":"messageHistory","items":[
            {"id":"m4","role":"assistant","text":"深处","sendTime":"2026-03-01T09:00:30","actionConsumed":1}]}]}]})");
    const QList<ChatMessage> list = appChatMessagesFromView(view, context(), at(999));
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(list[0].isMine());
    EXPECT_EQ(list[0].senderId(), QStringLiteral("self"));
    EXPECT_EQ(list[0].contentText(), U("查一下客户"));
    EXPECT_EQ(list[0].content(), QStringLiteral(R"([{"type":"text","value":"查一下客户"}])"));
    EXPECT_EQ(list[0].msgType(), QStringLiteral("text"));
    EXPECT_FALSE(list[1].isMine());
    EXPECT_EQ(list[1].senderId(), QStringLiteral("bot-1"));
    EXPECT_EQ(list[1].msgType(), QStringLiteral("card"));
    EXPECT_TRUE(list[1].actionConsumed());
    EXPECT_EQ(list[1].consumedActionKey(), QStringLiteral("k1"));
    EXPECT_EQ(list[2].localId(), QStringLiteral("app_session_sess-9_2"));
    EXPECT_FALSE(list[2].serverId().has_value());
    EXPECT_EQ(list[3].localId(), QStringLiteral("m4"));
    EXPECT_TRUE(list[3].actionConsumed());
    for (const ChatMessage& m : list) {
        EXPECT_EQ(m.surfaceSessionId(), QStringLiteral("sess-9"));
        EXPECT_EQ(m.installationId(), QStringLiteral("inst-1"));
        EXPECT_EQ(m.syncState(), MessageSyncState::Sent);
        EXPECT_EQ(m.status(), 1);
    }
}

TEST(AppChatSession, EntryWithoutTimeKeepsItsPlace) {
    const ConnectorView view = viewOf(R"({"blocks":[{"type":"messageHistory","items":[
        {"id":"1000000001","role":"user","text":"a","sendTime":"2026-03-01T09:00:00"},
        {"id":"1000000002","role":"assistant","text":"b","sendTime":"not a time"},
        {"id":"1000000003","role":"user","text":"c","sendTime":"2026-03-01T09:00:40"}]}]})");
    const QList<ChatMessage> list = appChatMessagesFromView(view, context(), at(100000));
    EXPECT_EQ(idsOf(list), (QStringList{"1000000001", "1000000002", "1000000003"}));
    EXPECT_LT(list[1].sentAt(), at(40));
}

TEST(AppChatSession, SortByTimeThenIdsByValue) {
    QList<ChatMessage> list{message(QStringLiteral("1000000000000"), 0, false),
                            message(QStringLiteral("999999999999"), 0, false),
                            message(QStringLiteral("abc"), 0, false), message(QStringLiteral("early"), -5, false)};
    sortAppChatMessages(list);
    EXPECT_EQ(idsOf(list), (QStringList{"early", "999999999999", "1000000000000", "abc"}));
}

TEST(AppChatSession, AnswersStampedBeforeTheirQuestionMoveAfterIt) {
    struct Case {
        const char* name;
        QList<ChatMessage> input;
        QStringList order;
    };
    const Case cases[] = {
        {"five seconds early moves",
         {message("a1", 95, false), message("q1", 100, true)},
         {"q1", "a1"}},
        {"exactly ten minutes still moves",
         {message("a1", 0, false), message("q1", 600, true)},
         {"q1", "a1"}},
        {"eleven minutes stays",
         {message("a1", 0, false), message("q1", 660, true)},
         {"a1", "q1"}},
        {"an own message between stops it",
         {message("a1", 95, false), message("q0", 97, true), message("q1", 100, true)},
         {"q0", "a1", "q1"}},
    };
    for (const Case& c : cases) {
        QList<ChatMessage> sorted = c.input;
        sortAppChatMessages(sorted);
        const QList<ChatMessage> repaired = repairAppChatAskAnswerOrder(sorted);
        EXPECT_EQ(idsOf(repaired), c.order) << c.name;
    }
    QList<ChatMessage> sorted{message("a1", 95, false), message("q1", 100, true)};
    const QList<ChatMessage> repaired = repairAppChatAskAnswerOrder(sorted);
    EXPECT_EQ(repaired[1].sentAt(), at(101));
    // The input keeps its own times: only the shown copy moves.
    EXPECT_EQ(sorted[0].sentAt(), at(95));
}

TEST(AppChatSession, MergeKeepsOneCopyPerKeyTheLiveOneWins) {
    const ChatMessage history = message("5000000001", 10, false);
    ChatMessageChanges changes;
    changes.contentText = QStringLiteral("live copy");
    const ChatMessage live = history.copyWith(changes);
    const QList<ChatMessage> merged =
        mergeAppChatSessionMessages({history, message("5000000000", 5, true)}, {live});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[1].contentText(), QStringLiteral("live copy"));
}

TEST(AppChatSession, LiveFilterBySession) {
    const QList<ChatMessage> stored{
        message("in", 1, false, QStringLiteral("sess-9")),
        message("other", 2, false, QStringLiteral("sess-8")),
        message("local:pending", 3, true, QString(), MessageSyncState::Pending),
        message("local:failed", 4, true, QString(), MessageSyncState::Failed),
        message("side", 5, false, QStringLiteral("sidecar_x")),
        message("plain", 6, false, QString()),
    };
    EXPECT_EQ(idsOf(filterAppChatLiveMessages(stored, false, QStringLiteral(" sess-9 "))),
              (QStringList{"in", "local:pending"}));
    EXPECT_EQ(idsOf(filterAppChatLiveMessages(stored, false, QString())),
              (QStringList{"local:pending", "local:failed", "plain"}));
    EXPECT_EQ(idsOf(filterAppChatLiveMessages(stored, true, QStringLiteral("sess-9"))),
              (QStringList{"in", "other", "local:pending", "local:failed", "plain"}));
}

TEST(AppChatSession, LiveSignatureFollowsSyncStateAndContent) {
    const ChatMessage pending = message("local:1", 1, true, QString(), MessageSyncState::Pending);
    ChatMessageChanges failed;
    failed.syncState = MessageSyncState::Failed;
    ChatMessageChanges edited;
    edited.content = QStringLiteral("new");
    const QString base = appChatLiveSignature({pending});
    EXPECT_NE(base, appChatLiveSignature({pending.copyWith(failed)}));
    EXPECT_NE(base, appChatLiveSignature({pending.copyWith(edited)}));
    EXPECT_EQ(base, appChatLiveSignature({pending.copyWith({})}));
}

TEST(AppChatSession, PanelReadsSessionListMenuAndChips) {
    const ConnectorView view = viewOf(R"({
        "blocks":[{"type":"actionGrid","items":[
            {"label":"客户A","action":{"type":"selectContext","contextToken":"ctx-a"}},
            {"title":"仅标签","type":"selectContext"},
            {"label":"链接","action":{"type":"url","url":"https://x"}}]}],
        "actions":[
            {"type":"selectContext","contextToken":"ctx-a","label":"重复"},
            {"type":"openView","label":"历史会话","viewKey":"list"},
            {"type":"openView","label":"报表","viewKey":"report"},
            {"type":"newSession","label":"新会话"},
            {"type":"callback","label":"同步","callbackToken":"cb"},
            {"type":"url","label":"外链"}]})");
    const auto list = appChatSessionListAction(view);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->viewKey, QStringLiteral("list"));
    QStringList menu;
    for (const ConnectorAction& a : appChatMenuActions(view)) menu << a.label();
    EXPECT_EQ(menu, (QStringList{U("历史会话"), U("报表"), U("新会话"), U("同步")}));
    const QList<ConnectorAction> chips = appChatContextChips(view);
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].label(), U("客户A"));
    EXPECT_EQ(appChatChipKey(chips[0]), QStringLiteral("ctx-a"));
    EXPECT_EQ(appChatChipKey(chips[1]), U("仅标签"));

    EXPECT_FALSE(appChatSessionListAction(viewOf(R"({"actions":[{"type":"openView","label":"报表"}]})")));
    EXPECT_TRUE(appChatSessionListAction(viewOf(R"({"actions":[{"type":"openView","key":"all_sessions"}]})")));
}

}  // namespace app_chat_session_test
