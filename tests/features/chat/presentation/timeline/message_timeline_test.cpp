/*
 * Drives a chat message timeline through its inputs and checks how its rows, pages, scroll
 * position and callbacks respond. The tests show the widget, push a complete set of inputs through
 * setInputs, then read model roles, hit rectangles or the scroll bar. To change something, a test
 * edits its copy of the inputs or the list and pushes the whole set again. Clicks on row parts are
 * checked through the events list, which collects strings such as "resend:f1". Results that settle
 * later are polled with waitUntil, while drainEvents is run before checks that nothing further
 * happened.
 */
#include "timeline_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>

using namespace timeline_test;

namespace {

// Builds a modifier that message() applies to a record, turning it into a failed send with no
// server id. The reason is captured by value, so the returned lambda stays valid after the
// argument is gone. Passing QString() gives a failure without a reason, which the tooltip and row
// height treat differently.
auto failed(const QString& reason) {
    return [reason](ChatMessageFields& f) {
        f.serverId.reset();
        f.syncState = MessageSyncState::Failed;
        f.status = 4;
        f.failReason = reason;
    };
}
// The old text stays in both content fields, so a row has to go by the status to show a recall
// notice instead of the words.
auto recalled = [](ChatMessageFields& f) {
    f.status = 3;
    f.content = QStringLiteral("原来的话");
    f.contentText = QStringLiteral("原来的话");
};

}  // namespace

TEST_F(TimelineTest, RowsShowSenderNamesDividersAndFallbacks) {
    show();
    setInputs(inputs({
        message("a", 0, "u2"),   // a loaded member
        message("b", 30, "u2"),  // grouped with a: no name line
        message("c", 60, "u3"),  // a friend
        message("d", 90, "u4"),  // known to no source yet
        message("e", 400, "u5", false, "hi", [](ChatMessageFields& f) { f.senderNickname = "自带昵称"; }),
        message("f", 420, "me", true),  // own: no name line
    }));
    EXPECT_EQ(role(rowOf("a"), MessageTimelineModel::NameLineRole).toString(), QStringLiteral("成员甲"));
    EXPECT_EQ(role(rowOf("b"), MessageTimelineModel::NameLineRole).toString(), QString());
    EXPECT_EQ(role(rowOf("c"), MessageTimelineModel::NameLineRole).toString(), QStringLiteral("好友乙"));
    EXPECT_EQ(role(rowOf("d"), MessageTimelineModel::NameLineRole).toString(), QStringLiteral("群成员"));
    EXPECT_EQ(role(rowOf("e"), MessageTimelineModel::NameLineRole).toString(), QStringLiteral("自带昵称"));
    EXPECT_EQ(role(rowOf("f"), MessageTimelineModel::NameLineRole).toString(), QString());
    // An own row still resolves its sender's name; it is the separate name line that stays empty.
    EXPECT_EQ(role(rowOf("f"), MessageTimelineModel::SenderNameRole).toString(), QStringLiteral("我的昵称"));
    // Dividers in local time (Asia/Shanghai): the oldest, then after the 5-minute gap.
    EXPECT_EQ(role(rowOf("a"), MessageTimelineModel::DividerTextRole).toString(),
              QStringLiteral("12-14 17:00"));
    // d comes 30 s after c, well inside the 5-minute gap.
    EXPECT_EQ(role(rowOf("d"), MessageTimelineModel::DividerTextRole).toString(), QString());
    // e is at 400 s and d at 90 s, a gap of 310 s, which passes the 300 s limit. 17:00 plus 400 s
    // is 17:06:40, and the divider drops the seconds.
    EXPECT_EQ(role(rowOf("e"), MessageTimelineModel::DividerTextRole).toString(),
              QStringLiteral("12-14 17:06"));
    snapshot(QStringLiteral("group-rows"));

    // The unknown sender's profile loads: the row shows it.
    UserProfile profile;
    profile.userId = QStringLiteral("u4");
    profile.nickname = QStringLiteral("资料丙");
    profiles.insert(profile.userId, profile);
    // The profile is put into the map before the provider is invalidated, so the fetch that
    // follows can find it.
    container->invalidate(userProfileProvider(QStringLiteral("u4")));
    // No new inputs are pushed here: the row has to pick up the name from the provider alone, and
    // that arrives later, so it is polled.
    EXPECT_TRUE(waitUntil([&] {
        return role(rowOf("d"), MessageTimelineModel::NameLineRole).toString() == QStringLiteral("资料丙");
    }));
}

// In a private chat the conversation's own name serves for the other person, both as the sender
// name and inside the recall notice.
TEST_F(TimelineTest, PrivateSenderFallsBackToTheConversation) {
    show();
    setInputs(inputs({message("a", 0, "u9"), message("r", 10, "u9", false, "x", recalled)},
                     conversationOf("u9", ConversationType::Private, QStringLiteral("赵六"))));
    EXPECT_EQ(role(rowOf("a"), MessageTimelineModel::SenderNameRole).toString(), QStringLiteral("赵六"));
    EXPECT_EQ(role(rowOf("a"), MessageTimelineModel::NameLineRole).toString(),
              QString());  // private: no name line
    EXPECT_EQ(role(rowOf("r"), MessageTimelineModel::RecallNoticeRole).toString(),
              QStringLiteral("赵六 撤回了一条消息"));
}

TEST_F(TimelineTest, SendStatesTheirTooltipsAndResend) {
    show();
    // One own message per send state, close together in time, so the rows differ in little but the
    // state.
    setInputs(inputs({
        message("s", 0, "me", true),
        message("p", 10, "me", true, "x", pending),
        message("f1", 20, "me", true, "x", failed(QStringLiteral("发送超时，请稍后重试"))),
        message("f2", 30, "me", true, "x", failed(QString())),
    }));
    const int sent = rowOf("s"), waiting = rowOf("p"), withReason = rowOf("f1"), withoutReason = rowOf("f2");
    // A sent message has no state mark, which shows as an empty rectangle for that part.
    EXPECT_TRUE(timeline->partRect(sent, TimelineHit::stateMark).isEmpty());
    EXPECT_EQ(tooltipOf(waiting, TimelineHit::stateMark), QStringLiteral("发送中"));
    // The tooltip is the stored reason followed by the resend hint. Without a reason, a general
    // failure text takes its place in front of the same hint.
    EXPECT_EQ(tooltipOf(withReason, TimelineHit::stateMark),
              QStringLiteral("发送超时，请稍后重试，点击重发"));
    EXPECT_EQ(tooltipOf(withoutReason, TimelineHit::stateMark), QStringLiteral("发送失败，点击重发"));
    // The role holds the bare reason without the resend hint, and it stays empty when there is
    // none: the general failure text belongs to the tooltip alone.
    EXPECT_EQ(role(withReason, MessageTimelineModel::FailReasonRole).toString(),
              QStringLiteral("发送超时，请稍后重试"));
    EXPECT_EQ(role(withoutReason, MessageTimelineModel::FailReasonRole).toString(), QString());
    // The fail-reason line makes its row taller than the same row without one.
    const int tall = timeline->listView()->visualRect(timeline->model()->index(withReason)).height();
    const int plain = timeline->listView()->visualRect(timeline->model()->index(waiting)).height();
    EXPECT_GT(tall, plain);
    snapshot(QStringLiteral("send-states"));

    click(timeline->partRect(waiting, TimelineHit::stateMark));
    EXPECT_TRUE(events.isEmpty());  // a pending mark does nothing
    click(timeline->partRect(withReason, TimelineHit::stateMark));
    // The whole list is compared, so this also confirms that the earlier click on the pending mark
    // added nothing.
    EXPECT_EQ(events, QStringList{"resend:f1"});
}

TEST_F(TimelineTest, RecallReeditFollowsComposerAvailabilityAndTime) {
    show();
    auto in =
        inputs({message("r", 0, "me", true, "x", recalled), message("o", 5, "u2", false, "x", recalled)});
    // The clock is set before the inputs go in, so the message sent at 0 s is 60 s old when its
    // row is first worked out, half of the 120 s window.
    clock->setNow(at(60).toMSecsSinceEpoch());
    setInputs(in);
    const int own = rowOf("r");
    EXPECT_EQ(role(own, MessageTimelineModel::RecallNoticeRole).toString(),
              QStringLiteral("你撤回了一条消息"));
    EXPECT_EQ(role(rowOf("o"), MessageTimelineModel::RecallNoticeRole).toString(),
              QStringLiteral("成员甲 撤回了一条消息"));
    EXPECT_TRUE(role(own, MessageTimelineModel::ReeditShownRole).toBool());
    // The other person's recalled message is just as recent, yet re-editing is offered for own
    // messages only.
    EXPECT_FALSE(role(rowOf("o"), MessageTimelineModel::ReeditShownRole).toBool());
    snapshot(QStringLiteral("recall"));
    click(timeline->partRect(own, TimelineHit::reedit));
    EXPECT_EQ(events, QStringList{"reedit:r"});

    in.composerAvailable = false;
    setInputs(in);
    // The message is still inside its time window here, so the missing composer alone removes the
    // link, and its click area goes with it.
    EXPECT_FALSE(role(own, MessageTimelineModel::ReeditShownRole).toBool());
    EXPECT_TRUE(timeline->partRect(own, TimelineHit::reedit).isEmpty());

    in.composerAvailable = true;
    setInputs(in);
    // The composer is made available again first, so time is the only thing left that can hide the
    // link: 121 s is past 120 s. No inputs follow the clock change, which means the role must
    // compare the time whenever it is read.
    clock->setNow(at(121).toMSecsSinceEpoch());  // past the 120 s window, at the next drawing
    EXPECT_FALSE(role(own, MessageTimelineModel::ReeditShownRole).toBool());
}

TEST_F(TimelineTest, EmptyTimelineWithAndWithoutPromptChips) {
    show();
    setInputs(inputs({}));
    // Asserted rather than expected, because the lookups below search inside the empty view.
    ASSERT_EQ(timeline->currentPage(), timeline->emptyView());
    auto* text = timeline->emptyView()->findChild<QLabel*>(QStringLiteral("timelineEmptyText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("暂无消息"));
    EXPECT_TRUE(timeline->emptyView()->findChildren<QPushButton*>().isEmpty());

    QStringList prompts;
    auto in = inputs({}, conversationOf("ai", ConversationType::Private, QStringLiteral("AI 助手")));
    in.onPromptChip = [&](const QString& prompt) { prompts << prompt; };
    setInputs(in);
    // The label is looked up again, since the earlier pointer is not assumed to survive the change
    // of inputs.
    text = timeline->emptyView()->findChild<QLabel*>(QStringLiteral("timelineEmptyText"));
    EXPECT_EQ(text->text(),
              QStringLiteral("可以直接问我公司公告、成员、部门、群、统计或总结消息，或点下面试试"));
    const auto chips = timeline->emptyView()->findChildren<QPushButton*>();
    ASSERT_EQ(chips.size(), 9);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("公司公告"));
    snapshot(QStringLiteral("empty-assistant"));
    // Found by object name, so the check does not depend on where this chip stands among the nine.
    auto* chip = timeline->emptyView()->findChild<QPushButton*>(QStringLiteral("promptChip-companies"));
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(chip->isVisible());
    QTest::mouseClick(chip, Qt::LeftButton);
    // The callback receives a full question that can be sent as it is.
    EXPECT_EQ(prompts, QStringList{"我加入了哪些公司"});
}

// scrollOffset is the distance from the bottom, so 0 means the newest message is in view. The test
// goes to both sides of the 96 px limit: 90 px keeps following new messages, 200 px stops it.
TEST_F(TimelineTest, SticksToTheBottomUntilTheUserScrollsUpMoreThan96) {
    show();
    auto list = many(60);
    setInputs(inputs(list));
    // An offset of 0 would also hold for a list too short to scroll, so the wait asks for a scroll
    // range as well.
    ASSERT_TRUE(waitUntil([&] {
        return timeline->scrollOffset() == 0 && timeline->listView()->verticalScrollBar()->maximum() > 0;
    }));
    ASSERT_TRUE(rowOnScreen(rowOf("m59")));

    // A new message while sticking: back at the bottom.
    list.push_back(message("n1", 4000, "u2", false, QStringLiteral("新消息").repeated(30)));
    setInputs(inputs(list));
    EXPECT_TRUE(waitUntil([&] { return timeline->scrollOffset() == 0; }));

    // Up by 90 px keeps sticking.
    QScrollBar* bar = timeline->listView()->verticalScrollBar();
    bar->setValue(bar->maximum() - 90);
    EXPECT_TRUE(timeline->state().stickToBottom());
    list.push_back(message("n2", 4010));
    setInputs(inputs(list));
    EXPECT_TRUE(waitUntil([&] { return timeline->scrollOffset() == 0; }));

    // Up by 200 px: new messages no longer move the view.
    bar->setValue(bar->maximum() - 200);
    EXPECT_FALSE(timeline->state().stickToBottom());
    // The bar's value counts from the top. A row added below leaves it unchanged while the
    // distance to the bottom grows, which is why the offset ends up above 200.
    const int value = bar->value();
    list.push_back(message("n3", 4020, "u2", false, QStringLiteral("更多").repeated(40)));
    setInputs(inputs(list));
    // Gives a late scroll to the bottom the chance to run; without it the next check could pass
    // too early.
    drainEvents(20);
    EXPECT_EQ(bar->value(), value);
    EXPECT_GT(timeline->scrollOffset(), 200);
    // Scrolling back down by hand does not stick again.
    bar->setValue(bar->maximum());
    EXPECT_FALSE(timeline->state().stickToBottom());

    // Another conversation, and back: sticking again.
    setInputs(inputs(many(5), conversationOf("g2", ConversationType::Group, QStringLiteral("其他群"))));
    // Following had been lost in the previous conversation, and opening another one restores it.
    EXPECT_TRUE(timeline->state().stickToBottom());
    bar->setValue(0);
    // Returning to the first conversation does not bring back its earlier scrolled-up state
    // either.
    setInputs(inputs(list));
    EXPECT_TRUE(timeline->state().stickToBottom());
    EXPECT_TRUE(waitUntil([&] { return timeline->scrollOffset() == 0; }));
}

TEST_F(TimelineTest, AListThatFillsUpSticksAgain) {
    show();
    setInputs(inputs(many(40)));
    QScrollBar* bar = timeline->listView()->verticalScrollBar();
    // The range must exceed the 96 px limit by a good margin, or the jump to the top below would
    // not stop the following.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 300 && timeline->scrollOffset() == 0; }));
    bar->setValue(0);
    ASSERT_FALSE(timeline->state().stickToBottom());
    // The conversation stays the same. Passing through an empty list is what resets the following,
    // so the refilled list opens at the bottom.
    setInputs(inputs({}));
    setInputs(inputs(many(40)));
    EXPECT_TRUE(timeline->state().stickToBottom());
    EXPECT_TRUE(waitUntil([&] { return timeline->scrollOffset() == 0; }));
}

TEST_F(TimelineTest, EnsureVisibleMessageBringsTheRowIntoView) {
    show();
    const auto list = many(100);
    setInputs(inputs(list));
    ASSERT_TRUE(waitUntil([&] { return timeline->scrollOffset() == 0; }));
    // The row must start off screen, otherwise the later check would pass without any scrolling.
    ASSERT_FALSE(rowOnScreen(rowOf("m3")));

    timeline->state().ensureVisibleMessage(QStringLiteral("m3"));
    // The target is set at once, held while the view moves and cleared at the end, so an empty
    // target marks the move as finished.
    EXPECT_EQ(timeline->state().locateTarget(), std::optional<QString>("m3"));
    EXPECT_TRUE(waitUntil([&] { return !timeline->state().locateTarget().has_value(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return rowOnScreen(rowOf("m3")); }, 5000));

    // An id that is not loaded: nothing happens.
    timeline->state().ensureVisibleMessage(QStringLiteral("missing"));
    EXPECT_FALSE(timeline->state().locateTarget().has_value());
}

TEST_F(TimelineTest, LocatingTheOnlyMessageLandsAtTheBottom) {
    show();
    // 1200 characters in a single row, with no other row to scroll from or to. The locate must
    // still finish and clear its target.
    setInputs(inputs({message("only", 0, "u2", false, QStringLiteral("很长的一段话").repeated(200))}));
    timeline->state().ensureVisibleMessage(QStringLiteral("only"));
    EXPECT_TRUE(waitUntil([&] { return !timeline->state().locateTarget().has_value(); }));
    EXPECT_TRUE(rowOnScreen(0));
}

TEST_F(TimelineTest, OnlyRowsOnScreenArePainted) {
    show();
    setInputs(inputs(many(100)));
    ASSERT_TRUE(waitUntil([&] { return timeline->scrollOffset() == 0; }));
    // Reset only after the scroll position has settled, because keys recorded by earlier paints
    // would otherwise be counted. repaint() draws before it returns, so the keys can be read
    // straight after it.
    timeline->delegate()->resetPaintedKeys();
    timeline->listView()->viewport()->repaint();
    const auto painted = timeline->delegate()->paintedKeys();
    EXPECT_GT(painted.size(), 0);
    // At most 20 of the 100 rows may be drawn. At the bottom that includes the newest, m99, and
    // leaves out the oldest, m0.
    EXPECT_LE(painted.size(), 20);
    EXPECT_TRUE(painted.contains(QStringLiteral("m99")));
    EXPECT_FALSE(painted.contains(QStringLiteral("m0")));
    snapshot(QStringLiteral("hundred-messages"));
}

TEST_F(TimelineTest, HighlightFollowsTheInput) {
    show();
    auto in = inputs(many(5));
    in.highlightMessageId = QStringLiteral("m2");
    setInputs(in);
    EXPECT_TRUE(role(rowOf("m2"), MessageTimelineModel::HighlightedRole).toBool());
    EXPECT_FALSE(role(rowOf("m1"), MessageTimelineModel::HighlightedRole).toBool());
    // The role switches at once, but the drawn level climbs to 1.0 over time and has to be polled.
    EXPECT_TRUE(waitUntil([&] {
        return timeline->model()->highlightLevel(timeline->model()->row(rowOf("m2")).message.value()) == 1.0;
    }));
    in.highlightMessageId.clear();
    setInputs(in);
    EXPECT_FALSE(role(rowOf("m2"), MessageTimelineModel::HighlightedRole).toBool());  // at once
}

TEST_F(TimelineTest, WorkflowCardsBlankThePaneUntilTheirDetailsArrive) {
    show();
    auto card = [](ChatMessageFields& f) {
        f.msgType = QStringLiteral("workflow_card");
        f.content = QStringLiteral(R"({"instanceId":"w1","title":"请假"})");
        f.contentText = QStringLiteral("请假审批");
    };
    setInputs(inputs({message("a", 0), message("w", 10, "u2", false, "", card)}));
    EXPECT_EQ(timeline->currentPage(), timeline->blankView());
    // One request has gone out, asking for the instance id found in the card's content; the plain
    // message adds nothing to it.
    ASSERT_EQ(workflows->asked, (QList<QStringList>{{"w1"}}));

    // Another conversation supersedes the first preparation; the stale answer changes nothing.
    workflows->fail = true;
    setInputs(inputs({message("w", 10, "u2", false, "", card)},
                     conversationOf("g2", ConversationType::Group, "B")));
    // The same card in a new conversation is asked for again, giving a second request. finish()
    // takes the index of the request to answer, in the order they were made.
    ASSERT_EQ(workflows->asked.size(), 2);
    workflows->finish(0);
    drainEvents();
    EXPECT_EQ(timeline->currentPage(), timeline->blankView());
    // The latest one fails: the messages show all the same.
    workflows->finish(1);
    EXPECT_TRUE(waitUntil([&] { return timeline->currentPage() == timeline->listView(); }));
    // Ready means that the preparation has ended, not that it succeeded.
    EXPECT_TRUE(timeline->state().workflowReady());
}

TEST_F(TimelineTest, ThinkingRowFollowsTheSharedFlag) {
    show();
    auto in = inputs({message("q", 0, "me", true)}, conversationOf("bot", ConversationType::Private, "助手"));
    in.assistantSurface = true;
    setInputs(in);
    // The thinking flag lives in the container under the conversation's local key, outside the
    // timeline's inputs, so other code can set and read it too.
    const QString key = in.conversation.localKey();
    container->set(assistantThinkingProvider(key), true);
    drainEvents();
    ASSERT_TRUE(timeline->thinkingRowShown());
    // The thinking row is an extra row after the messages, hence the last index.
    const int row = timeline->model()->rowCount() - 1;
    EXPECT_TRUE(role(row, MessageTimelineModel::ThinkingRole).toBool());
    EXPECT_TRUE(timeline->partRect(row, TimelineHit::stopPill).isEmpty());  // no stop action: no pill

    bool stopped = false;
    in.onStopAssistant = [&] { stopped = true; };
    setInputs(in);
    snapshot(QStringLiteral("thinking"));
    click(timeline->partRect(timeline->model()->thinkingRow(), TimelineHit::stopPill));
    EXPECT_TRUE(stopped);

    // A placeholder in the list hides the row; the reply that replaces it ends the thinking.
    in.messages.push_back(message("p", 5, "bot", false, "受理中"));
    setInputs(in);
    EXPECT_FALSE(timeline->thinkingRowShown());
    // Hiding the row is a display matter only; the flag stays set until a real reply comes.
    EXPECT_TRUE(container->read(assistantThinkingProvider(key)));
    in.messages.push_back(message("r", 20, "bot", false, "这是答复"));
    setInputs(in);
    EXPECT_TRUE(waitUntil([&] { return !container->read(assistantThinkingProvider(key)); }));
    // The placeholder p has dropped out of the displayed list, although it is still in the inputs.
    EXPECT_EQ(ids(timeline->displayList()), (QStringList{"q", "r"}));
}

TEST_F(TimelineTest, AnOwnMessageThatFailsEndsTheThinking) {
    show();
    // The question starts as pending and later fails under the same id, so the failure arrives
    // while the thinking is under way.
    auto in = inputs({message("q", 0, "me", true, "x", pending)},
                     conversationOf("bot", ConversationType::Private, "助手"));
    in.assistantSurface = true;
    setInputs(in);
    const QString key = in.conversation.localKey();
    container->set(assistantThinkingProvider(key), true);
    drainEvents();
    in.messages = {message("q", 0, "me", true, "x", failed("发送超时，请稍后重试"))};
    setInputs(in);
    // No reply will follow a question that was never delivered, so the flag has to be cleared here
    // or the thinking row would stay.
    EXPECT_TRUE(waitUntil([&] { return !container->read(assistantThinkingProvider(key)); }));
}

TEST_F(TimelineTest, OrdinaryChatIsDrawnAsGivenAndWorkedOutOncePerList) {
    show();
    // Text that looks like an assistant placeholder in a plain group chat, out of time order.
    std::vector<ChatMessage> list{message("1", 100, "u2", false, "处理中，稍等"), message("2", 50, "u3"),
                                  message("3", 120, "u2", false, "受理中")};
    setInputs(inputs(list));
    // No assistant surface is set, so nothing is filtered or sorted: the times 100, 50 and 120
    // keep their given order and the placeholder-like texts stay.
    EXPECT_EQ(ids(timeline->displayList()), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(timeline->model()->rowCount(), 3);
    const int computed = timeline->displayComputations();
    timeline->listView()->viewport()->repaint();
    setInputs(inputs(list));  // the same records again
    // Neither a repaint nor a fresh inputs object holding the same records may work the list out
    // again.
    EXPECT_EQ(timeline->displayComputations(), computed);
}

TEST_F(TimelineTest, SystemRowsAndTheAnnouncementTip) {
    show();
    // Captures the bare pointer, which is fine for the string literals used here because they live
    // as long as the program.
    auto system = [](const char* text) {
        return [text](ChatMessageFields& f) {
            f.msgType = QStringLiteral("system");
            f.content = QString::fromUtf8(text);
            f.contentText = QString::fromUtf8(text);
        };
    };
    setInputs(inputs({message("s", 0, "__system__", false, "", system("")),
                      message("t", 10, "__system__", false, "", system("张三 更新了群公告")),
                      message("u", 20, "u2")}));
    EXPECT_EQ(role(rowOf("s"), Qt::DisplayRole).toString(), QStringLiteral("[系统消息]"));
    EXPECT_EQ(role(rowOf("s"), MessageTimelineModel::NameLineRole).toString(), QString());
    // The message after a system row starts its own group, so it shows its name.
    EXPECT_EQ(role(rowOf("u"), MessageTimelineModel::NameLineRole).toString(), QStringLiteral("成员甲"));
    click(timeline->partRect(rowOf("s"), TimelineHit::announcement));
    EXPECT_TRUE(events.isEmpty());  // a plain system row opens nothing
    // Same sender and message type as the row before; the text about the group announcement is
    // what makes this one clickable.
    click(timeline->partRect(rowOf("t"), TimelineHit::announcement));
    EXPECT_EQ(events, QStringList{"announcement"});
}

TEST_F(TimelineTest, AReplyFindsItsQuotedRowAlsoAfterARepeatedLocalId) {
    show();
    // The quoted id travels inside the JSON content, while contentText holds just the words of the
    // reply.
    const auto replyTo = [](ChatMessageFields& f) {
        f.content = QStringLiteral(R"({"text":"收到","replyToMessageId":"b"})");
        f.contentText = QStringLiteral("收到");
    };
    // The second "a" has no row of its own, so every later row sits one place higher than
    // its message in the list.
    setInputs(inputs({message("a", 0), message("a", 5), message("b", 10, "u2", false, QStringLiteral("原话")),
                      message("c", 20, "u3", false, QString(), replyTo)}));
    ASSERT_EQ(timeline->model()->rowCount(), 3);
    // The list is a, a, b, c but the rows are a, b, c, so b is at list index 2 and row 1. Using a
    // row number as a list index would return the second "a" instead.
    const ChatMessage* quoted = timeline->model()->replyTarget(timeline->model()->row(rowOf("c")));
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->localId(), QStringLiteral("b"));
}

TEST_F(TimelineTest, ProfilesOfSendersStopBeingWatchedWhenAnotherConversationOpens) {
    UserProfile stranger;
    stranger.userId = QStringLiteral("u9");
    stranger.nickname = QStringLiteral("路人丙");
    profiles.insert(stranger.userId, stranger);
    show();
    setInputs(inputs({message("x", 0, "u9")}));
    ASSERT_TRUE(waitUntil([&] { return role(rowOf("x"), MessageTimelineModel::SenderNameRole).toString() == "路人丙"; }));
    // Exactly one fetch so far, the baseline for the counts below.
    ASSERT_EQ(profileFetches, QStringList{"u9"});

    // While shown, a changed profile is fetched again for the row.
    container->invalidate(userProfileProvider(QStringLiteral("u9")));
    drainEvents();
    ASSERT_EQ(profileFetches.count(QStringLiteral("u9")), 2);

    setInputs(inputs({message("y", 0, "u2")}, conversationOf("g8", ConversationType::Group, QStringLiteral("设计群"))));
    // Lets the old watch be dropped before the profile is invalidated; otherwise the check could
    // catch it still in place.
    drainEvents();
    container->invalidate(userProfileProvider(QStringLiteral("u9")));
    drainEvents();
    // Still 2: with u9 no longer among the senders, invalidating the profile must not fetch it. A
    // third fetch would mean a watch was left behind. The list of fetched ids is printed on
    // failure.
    EXPECT_EQ(profileFetches.count(QStringLiteral("u9")), 2) << profileFetches.join(',').toStdString();
}
