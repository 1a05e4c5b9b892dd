/*
 * Checks ticking several messages in the timeline and then deleting or forwarding them. Two plain
 * tests cover the rules that need no window: how a selection is split for deletion and how the
 * forward search matches. The fixture tests drive the whole path: startSelecting turns the mode on
 * with one message ticked, toggle or clicks change the ticks, a bar button opens a dialog, and the
 * answer shows up in the calls recorded by actions and in the notices read through barTexts.
 * Dialogs and notices are polled for with waitUntil, because they need not be there when a click
 * returns.
 */
#include "timeline_fixture.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

using namespace timeline_test;

namespace {

// Returns a tweak for message() that takes away the server id and sets the send state. It does not
// set the sender or isMine, so callers pass "me" and true themselves.
auto unsentOwn(MessageSyncState state) {
    return [state](ChatMessageFields& f) {
        f.serverId.reset();
        // Builds on the id that message() has already stored, so "f" becomes "local:f", which is
        // the id the expectations below use.
        f.localId = QStringLiteral("local:") + f.localId;
        f.syncState = state;
        f.status = state == MessageSyncState::Failed ? 4 : 0;
    };
}

}  // namespace

TEST(TimelineSelectionPlan, SplitsByWhatCanBeDeleted) {
    const auto onServer = message("s", 0, "u2");
    const auto ownFailed = message("f", 1, "me", true, "x", unsentOwn(MessageSyncState::Failed));
    const auto ownPending = message("p", 2, "me", true, "x", unsentOwn(MessageSyncState::Pending));
    // One message for each outcome: with a server id it is deleted there, a failed own one is
    // removed locally, and a pending one is kept.
    const auto plan = planSelectionDelete({onServer, ownFailed, ownPending});
    EXPECT_EQ(ids(plan.onServer), QStringList{"s"});
    EXPECT_EQ(ids(plan.localOnly), QStringList{"local:f"});
    EXPECT_EQ(ids(plan.kept), QStringList{"local:p"});
    // Nothing kept gives an empty text, not a notice with a zero in it.
    EXPECT_EQ(keptAfterDeleteNotice(0), QString());
    EXPECT_EQ(keptAfterDeleteNotice(2), QStringLiteral("有 2 条消息尚未发送完成，未删除"));
}

TEST(TimelineSelectionPlan, ForwardSearchMatchesTitlesIgnoringCase) {
    const auto c = conversationOf("g1", ConversationType::Group, QStringLiteral("Product 产品群"));
    EXPECT_TRUE(forwardCandidateMatches(c, QString()));
    // Spaces around the query are dropped as well as the case, so this still finds "Product".
    EXPECT_TRUE(forwardCandidateMatches(c, QStringLiteral("  PRODUCT ")));
    EXPECT_TRUE(forwardCandidateMatches(c, QStringLiteral("产品")));
    EXPECT_FALSE(forwardCandidateMatches(c, QStringLiteral("设计")));
}

TEST_F(TimelineTest, SelectionBarCountsAndEnablesItsButtons) {
    show();
    const std::vector<ChatMessage> list{
        message("a", 0), message("b", 10),
        message("r", 20, "u2", false, "x", [](ChatMessageFields& f) { f.status = 3; })};
    setInputs(inputs(list));
    TimelineSelectionBar* bar = timeline->selectionBar();
    EXPECT_FALSE(bar->isVisible());

    timeline->startSelecting(list[0]);
    drainEvents();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("已选择 1 条"));
    EXPECT_TRUE(bar->forwardButton()->isEnabled());
    EXPECT_TRUE(bar->deleteButton()->isEnabled());
    EXPECT_EQ(bar->forwardButton()->toolTip(), QStringLiteral("转发"));
    EXPECT_EQ(bar->deleteButton()->toolTip(), QStringLiteral("删除"));
    snapshot(QStringLiteral("selecting"));

    // Clicking rows ticks and unticks; the count follows at once.
    click(timeline->partRect(rowOf("b"), TimelineHit::row));
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("已选择 2 条"));
    // The checkbox is a hit area of its own but toggles just as the row does: b was ticked through
    // its row and is unticked here.
    click(timeline->partRect(rowOf("b"), TimelineHit::checkbox));
    click(timeline->partRect(rowOf("a"), TimelineHit::checkbox));
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("已选择 0 条"));
    EXPECT_TRUE(timeline->state().selectedIds().isEmpty());
    // With nothing ticked there is nothing to act on, so both buttons go off.
    EXPECT_FALSE(bar->forwardButton()->isEnabled());
    EXPECT_FALSE(bar->deleteButton()->isEnabled());

    // A recalled message cannot be ticked.
    EXPECT_FALSE(role(rowOf("r"), MessageTimelineModel::SelectableRole).toBool());
    // Both hit areas are tried, as either could tick the message. The selection is empty
    // beforehand, so a single wrong tick would show.
    click(timeline->partRect(rowOf("r"), TimelineHit::row));
    click(timeline->partRect(rowOf("r"), TimelineHit::checkbox));
    EXPECT_TRUE(timeline->state().selectedIds().isEmpty());

    // "取消" ends selection mode even with nothing ticked.
    bar->cancelButton()->click();
    drainEvents();
    EXPECT_FALSE(timeline->state().selecting());
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(TimelineTest, DeletingASelectionWithUnsentMessages) {
    show();
    const std::vector<ChatMessage> list{
        message("s", 0), message("f", 10, "me", true, "x", unsentOwn(MessageSyncState::Failed)),
        message("p", 20, "me", true, "x", unsentOwn(MessageSyncState::Pending))};
    setInputs(inputs(list));
    // Ticked in the order p, s, f, while the calls expected below start with the server batch; the
    // order of ticking does not decide the order of deletion.
    timeline->startSelecting(list[2]);
    timeline->toggle(list[0]);
    timeline->toggle(list[1]);

    timeline->selectionBar()->deleteButton()->click();
    // The null check comes first because early polls may run before a dialog exists.
    ASSERT_TRUE(waitUntil([&] { return timeline->openDialog() && timeline->openDialog()->isVisible(); }));
    EXPECT_EQ(timeline->openDialog()->windowTitle(), QStringLiteral("删除消息"));
    // The question counts all three ticked messages, including the pending one that will be kept.
    EXPECT_EQ(timeline->openDialog()->findChild<QLabel*>(QStringLiteral("selectionDeleteText"))->text(),
              QStringLiteral("删除选中的 3 条消息？"));
    timeline->openDialog()->findChild<QAbstractButton*>(QStringLiteral("selectionDeleteConfirm"))->click();
    // Leaving selection mode is the sign that the deletion has finished; the recorded calls are
    // compared only after it.
    ASSERT_TRUE(waitUntil([&] { return !timeline->state().selecting(); }));
    // The server's messages in one batch, the own failed one locally; the pending one stays
    // and the user is told.
    EXPECT_EQ(actions->calls, (QStringList{"deleteMany:s", "delete:local:f"}));
    EXPECT_TRUE(
        waitUntil([&] { return barTexts().contains(QStringLiteral("有 1 条消息尚未发送完成，未删除")); }));
}

TEST_F(TimelineTest, AFailedDeletionKeepsTheSelectionAndShowsTheError) {
    show();
    const std::vector<ChatMessage> list{message("s", 0), message("t", 10)};
    setInputs(inputs(list));
    timeline->startSelecting(list[0]);
    // Makes the fake actions fail with this text, which must then reach the user unchanged.
    actions->failure = QStringLiteral("删除失败了");

    timeline->selectionBar()->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return timeline->openDialog() && timeline->openDialog()->isVisible(); }));
    timeline->openDialog()->findChild<QAbstractButton*>(QStringLiteral("selectionDeleteConfirm"))->click();
    EXPECT_TRUE(waitUntil([&] { return barTexts().contains(QStringLiteral("删除失败了")); }));
    EXPECT_TRUE(timeline->state().selecting());
    // The selection must survive the failure, so that the same deletion can be tried again, as the
    // next step does.
    EXPECT_EQ(timeline->state().selectedIds(), QStringList{"s"});

    // "取消" in the dialog deletes nothing.
    actions->calls.clear();
    timeline->selectionBar()->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return timeline->openDialog() && timeline->openDialog()->isVisible(); }));
    timeline->openDialog()->findChild<QAbstractButton*>(QStringLiteral("selectionDeleteCancel"))->click();
    // Nothing is expected to happen, so there is no condition to wait for; the queued events are
    // run first so that a wrong call would have its chance to be recorded.
    drainEvents();
    EXPECT_TRUE(actions->calls.isEmpty());
    EXPECT_TRUE(timeline->state().selecting());
}

TEST_F(TimelineTest, ForwardingTheSelectionToAChosenConversation) {
    show();
    const std::vector<ChatMessage> list{message("a", 0), message("b", 10), message("c", 20)};
    setInputs(inputs(list));
    // c is ticked before a and b is left out, so the "a,c" expected below shows that the order
    // comes from the timeline and not from the ticking.
    timeline->startSelecting(list[2]);
    timeline->toggle(list[0]);

    timeline->selectionBar()->forwardButton()->click();
    ASSERT_TRUE(waitUntil([&] { return timeline->openDialog() && timeline->openDialog()->isVisible(); }));
    // The cast gives null for any other kind of dialog, and the assertion then stops the test
    // before the pointer is used.
    auto* dialog = qobject_cast<ForwardTargetDialog*>(timeline->openDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("转发给"));
    EXPECT_EQ(dialog->searchField()->placeholderText(), QStringLiteral("搜索会话"));
    // The open conversation (产品群) is never offered.
    ASSERT_EQ(dialog->candidates()->rowCount(), 2);
    EXPECT_EQ(dialog->candidates()->index(0).data().toString(), QStringLiteral("王五"));
    EXPECT_EQ(dialog->candidates()->index(0).data(ForwardCandidatesModel::SubtitleRole).toString(),
              QStringLiteral("好友"));
    EXPECT_EQ(dialog->candidates()->index(1).data(ForwardCandidatesModel::SubtitleRole).toString(),
              QStringLiteral("群聊"));
    dialog->searchField()->setText(QStringLiteral("不存在"));
    // Read without draining events: the filter has to act as soon as the field's text changes.
    EXPECT_EQ(dialog->candidates()->rowCount(), 0);
    dialog->searchField()->setText(QStringLiteral("设计"));
    // Must hold before going on, because row 0 of the filtered list is the one clicked below.
    ASSERT_EQ(dialog->candidates()->rowCount(), 1);
    dialog->grab().save(chat_test::snapshotFolder(QStringLiteral("timeline")) +
                        QStringLiteral("/forward-dialog.png"));
    // visualRect answers in viewport coordinates, so the click has to go to the viewport and not
    // to the list itself.
    const QRect entry = dialog->list()->visualRect(dialog->candidates()->index(0));
    QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, entry.center());

    // One click on an entry is enough: it chooses the target, forwards, and ends selection mode
    // without a further confirmation.
    ASSERT_TRUE(waitUntil([&] { return !timeline->state().selecting(); }));
    EXPECT_EQ(actions->calls, QStringList{"forward:a,c->1:g8"});  // oldest first
    EXPECT_TRUE(waitUntil([&] { return barTexts().contains(QStringLiteral("已转发")); }));
}

TEST_F(TimelineTest, ForwardingOnlyUnsentMessagesFailsAndKeepsTheSelection) {
    show();
    const std::vector<ChatMessage> list{
        message("p", 0, "me", true, "x", unsentOwn(MessageSyncState::Pending))};
    setInputs(inputs(list));
    timeline->startSelecting(list[0]);
    // The dialog opens although nothing ticked can be forwarded; the refusal comes only once a
    // target is chosen.
    timeline->selectionBar()->forwardButton()->click();
    ASSERT_TRUE(waitUntil([&] { return timeline->openDialog() && timeline->openDialog()->isVisible(); }));
    // Picks the first candidate directly, without going through the mouse.
    qobject_cast<ForwardTargetDialog*>(timeline->openDialog())->choose(0);
    EXPECT_TRUE(waitUntil([&] { return barTexts().contains(QStringLiteral("没有可转发的消息")); }));
    EXPECT_TRUE(timeline->state().selecting());
    EXPECT_EQ(timeline->state().selectedIds(), QStringList{"local:p"});

    // Closing the dialog without a choice forwards nothing.
    actions->calls.clear();
    // Selection mode is still on after the refusal, so the dialog can be opened again from the
    // same bar.
    timeline->selectionBar()->forwardButton()->click();
    ASSERT_TRUE(waitUntil([&] { return timeline->openDialog() && timeline->openDialog()->isVisible(); }));
    timeline->openDialog()->reject();
    drainEvents();
    EXPECT_TRUE(actions->calls.isEmpty());
}
