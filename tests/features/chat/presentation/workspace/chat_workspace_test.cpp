/*
 * Runs a whole ChatWorkspace through its public methods, real clicks and signals emitted by the
 * fake engine, then compares what reached the fakes with what the screen shows. await() runs a
 * task to its end, while startTask() leaves it running so that a test can look at the state while
 * a Gate holds the engine. Limits in time are crossed by advancing the manual clock; layout and
 * asynchronous loads are awaited with waitUntil(). Tests that show a second chat reset the
 * workspace first and go on with the same container.
 */
#include "chat_workspace_fixture.h"

#include "core/widgets/app_progress_spinner.h"
#include "features/chat/presentation/timeline/message_kind_registry.h"
#include "features/chat/presentation/workspace/group_message_visibility_dialog.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace workspace_test {
namespace {

using testing_support::await;
using testing_support::startTask;

// Stands in the composer's text where an image was inserted, one character per image, in the order
// of images().
const QChar kWorkspaceMarker(0x0001);

// ---- sending ----

TEST_F(WorkspaceTest, TextAndImagesGoOutInOrderAndOnlyTheFirstTextCarriesTheReply) {
    auto& w = show(privateChat());
    feed({message("9", "原消息")});
    // A private chat: the reply's sender name checked below is the chat's title.
    w.startReply(message("9", "原消息"));
    type("A");
    // The composer now reads A, marker, and later B, marker; send() splits it there into four
    // pieces and sends them one after another.
    w.controller()->insertImage(file("one.png"));
    type("B");
    w.controller()->insertImage(file("two.png"));
    await(w.send());
    EXPECT_EQ(engine->calls, (QStringList{"text:A", "image:one.png", "text:B", "image:two.png"}));
    ASSERT_EQ(engine->textOptions.size(), 2);
    EXPECT_EQ(engine->textOptions[0].replyToMessageId, QStringLiteral("9"));
    EXPECT_EQ(engine->textOptions[0].replyToSenderName, QStringLiteral("李娜"));
    // Had the reply gone with "B" as well, the peer would see two replies to one message.
    EXPECT_EQ(engine->textOptions[1].replyToMessageId, std::nullopt);
    EXPECT_EQ(w.controller()->text(), QString());
    // A fully sent composer also drops its reply target, so the next message does not reply by
    // accident.
    EXPECT_FALSE(w.replyTarget().has_value());
}

TEST_F(WorkspaceTest, AnImageAloneKeepsTheReplyAndABlankComposerSendsNothing) {
    auto& w = show(privateChat());
    w.startReply(message("9", "原消息"));
    EXPECT_EQ(w.composer()->replyText(), QStringLiteral("回复 李娜：原消息"));
    // Three spaces are no content: nothing reaches the engine and the reply stays for the next
    // attempt.
    type("   ");
    await(w.send());
    EXPECT_TRUE(engine->calls.isEmpty());
    w.controller()->insertImage(file("one.png"));
    await(w.send());
    EXPECT_EQ(engine->calls, QStringList{"image:one.png"});
    // An image has no reply options to carry, so the target is kept for a text that may follow.
    EXPECT_TRUE(w.replyTarget().has_value());
}

TEST_F(WorkspaceTest, TheBusyGuardDropsASecondSendAndTheComposerShowsBusy) {
    auto& w = show(privateChat());
    type("first");
    engine->hold.emplace();
    // Copied before the send starts, because the engine empties `hold` as soon as the call
    // arrives.
    const Gate gate = *engine->hold;
    auto running = startTask(w.send());
    // Lets the send get as far as the gate, so that the checks below see it in flight.
    drainEvents();
    EXPECT_TRUE(w.isBusy());
    EXPECT_TRUE(w.composer()->isBusy());
    await(w.send());  // dropped
    // The guard covers more than sending: the screenshot is dropped before the media service is
    // asked, which the empty media log shows.
    await(w.captureScreenshot());
    EXPECT_EQ(engine->calls, QStringList{"text:first"});
    EXPECT_TRUE(media->calls.isEmpty());
    gate.open();
    // Opening the gate only makes the send able to continue; it finishes when events are
    // processed.
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    EXPECT_FALSE(w.isBusy());
    EXPECT_FALSE(w.composer()->isBusy());
}

TEST_F(WorkspaceTest, AFailedLaterPieceLeavesOnlyTheUnsentPiecesInTheComposer) {
    auto& w = show(privateChat());
    type("A");
    w.controller()->insertImage(file("one.png"));
    type("B");
    w.controller()->insertImage(file("two.png"));
    // The third of the four pieces fails, after "A" and one.png have gone out.
    engine->failing.insert("text:B");
    await(w.send());
    EXPECT_EQ(engine->calls, (QStringList{"text:A", "image:one.png", "text:B"}));
    // What was sent is gone from text and images alike. The piece that failed stays together with
    // the one never tried, so B's marker now stands for two.png.
    EXPECT_EQ(w.controller()->text(), QStringLiteral("B") + kWorkspaceMarker);
    EXPECT_EQ(w.controller()->images(), QStringList{files.filePath("two.png")});
    ASSERT_FALSE(w.notices().isEmpty());
    EXPECT_TRUE(w.notices().last().error);
    // Sending again does not repeat what went out.
    engine->failing.clear();
    // Emptied so that the list below holds the second attempt alone.
    engine->calls.clear();
    await(w.send());
    EXPECT_EQ(engine->calls, (QStringList{"text:B", "image:two.png"}));
}

TEST_F(WorkspaceTest, DroppedFilesInsertImagesSendOthersAndWaitForARunningSend) {
    auto& w = show(groupChat());
    // The capital ending checks that images are told apart regardless of case.
    const QString picture = file("a.PNG");
    const QString clip = file("clip.mp4");
    const QString doc = file("doc.pdf");
    // An image goes into the composer, where it can still be removed, while the others are sent at
    // once in the order given. The path that names no existing file leaves no call.
    await(w.handleIncomingPaths({picture, doc, clip, files.filePath("missing.txt")}));
    EXPECT_EQ(w.controller()->images(), QStringList{picture});
    EXPECT_EQ(engine->calls, (QStringList{"file:doc.pdf", "video:clip.mp4"}));

    // While a send runs, images still go into the composer and files wait for it.
    engine->calls.clear();
    w.controller()->clear();
    type("x");
    engine->hold.emplace();
    const Gate gate = *engine->hold;
    auto running = startTask(w.send());
    drainEvents();
    // This await must end while the send is still held: the document is put aside, not waited for,
    // and a wait here would never finish.
    await(w.handleIncomingPaths({file("b.gif"), doc}));
    EXPECT_EQ(w.controller()->images(), QStringList{files.filePath("b.gif")});
    EXPECT_EQ(engine->calls, QStringList{"text:x"});
    gate.open();
    // Once the held text is through, the document follows without another request from the user.
    ASSERT_TRUE(waitUntil([&] { return engine->calls.contains("file:doc.pdf"); }));
    EXPECT_EQ(engine->calls.last(), QStringLiteral("file:doc.pdf"));
}

TEST_F(WorkspaceTest, AnUploadFillsTheBusyStripAndTheStripRunsAgainAfterwards) {
    auto& w = show(groupChat());
    const QString doc = file("doc.pdf");
    engine->hold.emplace();
    const Gate gate = *engine->hold;
    auto running = startTask(w.sendFiles({doc}));
    ASSERT_TRUE(waitUntil([&] { return engine->calls.contains("file:doc.pdf"); }));
    QProgressBar* strip = w.composer()->busyIndicator();
    ASSERT_TRUE(strip->isVisibleTo(&w));

    // The strip counts in thousandths, so 250 of 1000 bytes gives 250.
    Q_EMIT engine->transferProgress(250, 1000);
    EXPECT_EQ(strip->maximum(), 1000);
    EXPECT_EQ(strip->value(), 250);
    Q_EMIT engine->transferProgress(5, 0);  // size unknown: the strip runs
    // In Qt a progress bar whose minimum and maximum are both 0 shows a running animation instead
    // of a share.
    EXPECT_EQ(strip->maximum(), 0);
    // Neither number fits the int that a progress bar takes, so the share must be worked out in 64
    // bits first: 3/4 of 1000 is 750.
    Q_EMIT engine->transferProgress(3LL << 32, 4LL << 32);  // past 32 bits
    EXPECT_EQ(strip->value(), 750);

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !strip->isVisibleTo(&w); }));
    // The strip goes back to running, so the next operation without progress reports does not
    // start with an old share.
    EXPECT_EQ(strip->maximum(), 0);
    // A late report of a finished upload shows nothing.
    Q_EMIT engine->transferProgress(1, 2);
    EXPECT_EQ(strip->maximum(), 0);
}

TEST_F(WorkspaceTest, StoppingARecordingWhileBusyStillStopsTheRecorderAndSendsTheVoiceAfterwards) {
    auto& w = show(privateChat());
    // The length in seconds and the file; both return in the engine's record as
    // "orvane_voice_1.wav/1".
    media->recording = WorkspaceRecording{1, QStringLiteral("/tmp/orvane_voice_1.wav")};
    // The same call starts and stops: the first logs "start", the second "stop".
    await(w.toggleRecording());
    EXPECT_TRUE(w.isRecording());
    ASSERT_NE(w.recordingIndicator(), nullptr);
    EXPECT_TRUE(w.recordingIndicator()->isVisible());
    EXPECT_EQ(w.recordingIndicator()->text(), QStringLiteral("录音中 0\""));

    type("text");
    engine->hold.emplace();
    const Gate gate = *engine->hold;
    auto running = startTask(w.send());
    drainEvents();
    // The busy guard must not swallow this one, or the microphone would go on recording. The
    // recorder stops now and only the upload waits for the running text.
    await(w.toggleRecording());
    EXPECT_FALSE(w.isRecording());
    EXPECT_FALSE(w.recordingIndicator()->isVisible());
    // No release yet, since the file is still needed for the upload.
    EXPECT_EQ(media->calls, (QStringList{"start", "stop"}));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return engine->calls.size() == 2; }));
    EXPECT_EQ(engine->calls, (QStringList{"text:text", "audio:orvane_voice_1.wav/1"}));
    // Sent, the recording has served: the service may remove it.
    ASSERT_TRUE(waitUntil([&] { return media->calls.size() == 3; }));
    EXPECT_EQ(media->calls.last(), "release:orvane_voice_1.wav");
}

// A recording goes once its send ended, whether the upload worked or not.
TEST_F(WorkspaceTest, ARecordingIsReleasedOnceItsSendEnded) {
    auto& w = show(privateChat());
    for (const bool fails : {false, true}) {
        // Emptied in each round, so that both rounds can be compared with the same three entries.
        media->calls.clear();
        media->recording = WorkspaceRecording{2, QStringLiteral("/tmp/orvane_voice_2.wav")};
        // The fake throws only after logging, so the failed upload is counted below as well.
        if (fails) engine->failing.insert(QStringLiteral("audio:orvane_voice_2.wav/2"));
        await(w.toggleRecording());
        await(w.toggleRecording());
        drainEvents();
        EXPECT_EQ(media->calls, (QStringList{"start", "stop", "release:orvane_voice_2.wav"})) << fails;
    }
    // One upload per round: the failure is not retried by itself, which matters because the file
    // has been released.
    EXPECT_EQ(engine->calls.size(), 2);
}

TEST_F(WorkspaceTest, PastedAndCapturedImagesAreRemovedOnceSentOrDiscardedButDroppedOnesStay) {
    auto& w = show(privateChat());
    // The first two files were made by the paste and the capture and are the workspace's to
    // remove. The third belongs to the user and must outlast both sending and deleting.
    const QString pasted = file("orvane_paste_1.png");
    const QString captured = file("orvane_capture_1.png");
    const QString dropped = file("mine.png");
    // Text on the system clipboard is pasted without asking the media service for an image, so
    // leftovers there would keep the pasted picture out.
    QGuiApplication::clipboard()->clear();
    media->clipboardImage = pasted;
    await(w.pasteFromClipboard());
    media->capture = captured;
    await(w.captureScreenshot());
    await(w.handleIncomingPaths({dropped}));
    ASSERT_EQ(w.controller()->images(), (QStringList{pasted, captured, dropped}));

    // The capture is deleted from the composer: its file goes.
    const int second = int(w.controller()->text().indexOf(kWorkspaceMarker, w.controller()->text().indexOf(kWorkspaceMarker) + 1));
    // One image is one character, so this selection takes out just the second image, the capture.
    w.controller()->setSelection(TextSelection{second, second + 1});
    w.controller()->deleteSelection();
    // The file goes as soon as its image leaves the composer, not at the next send.
    EXPECT_FALSE(QFile::exists(captured));
    EXPECT_TRUE(QFile::exists(pasted));

    await(w.send());
    EXPECT_EQ(engine->calls, (QStringList{"image:orvane_paste_1.png", "image:mine.png"}));
    // Sent, the pasted copy has served and is removed; the dropped picture went out in the same
    // send and stays.
    EXPECT_FALSE(QFile::exists(pasted));
    EXPECT_TRUE(QFile::exists(dropped));
}

TEST_F(WorkspaceTest, PasteWritesClipboardTextWithoutMarkers) {
    auto& w = show(privateChat());
    // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
    // one: "\x01b" would be a single character.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\x01" "b"));
    await(w.pasteFromClipboard());
    // A pasted 0x01 left in the text would count as an image marker without an image behind it.
    EXPECT_EQ(w.controller()->text(), QStringLiteral("ab"));
    EXPECT_TRUE(media->calls.isEmpty());
}

TEST_F(WorkspaceTest, TheVisibilityChoiceGoesWithEveryLaterSend) {
    const GroupMessageVisibility chosen(GroupVisibilityType::user, {}, {QStringLiteral("7")});
    ChatWorkspaceHooks hooks;
    // Takes the place of the dialog and answers at once; the group id must be the server's target,
    // not the local key.
    hooks.chooseVisibility = [chosen](QWidget*, QString groupId,
                                      GroupMessageVisibility) -> QCoro::Task<std::optional<GroupMessageVisibility>> {
        EXPECT_EQ(groupId, QStringLiteral("30001"));
        co_return chosen;
    };
    auto& w = show(groupChat(), {}, hooks);
    EXPECT_EQ(w.composer()->visibilityButton()->text(), QStringLiteral("所有人可见"));
    await(w.showGroupVisibility());
    // The number counts the chosen members, here the single id "7".
    EXPECT_EQ(w.composer()->visibilityButton()->text(), QStringLiteral("指定成员 (1)"));
    type("hi");
    await(w.send());
    ASSERT_EQ(engine->textOptions.size(), 1);
    // The choice belongs to the workspace, not to one message, so a text typed after it still
    // carries it.
    EXPECT_EQ(engine->textOptions[0].visibility.type(), GroupVisibilityType::user);
}

// A sign-out deletes the shell, and the workspace with it, while the visibility dialog is open:
// the wait ends without the choice, and nothing reads the deleted dialog.
TEST_F(WorkspaceTest, TheVisibilityDialogEndsWithTheWorkspaceASignOutDeletes) {
    // No hook is passed in this test, so the real dialog opens; the override gives it a permission
    // answer to load.
    make({groupPermissionProvider.overrideWith([](ProviderRef&, const QString&) -> QCoro::Task<GroupPermissionInfo> {
        co_return GroupPermissionInfo{};
    })});
    auto& w = show(groupChat());
    // A QPointer turns null when its object is deleted, so the check below does not touch a dead
    // dialog.
    QPointer<QDialog> opened;
    // Fires while showGroupVisibility() waits for the user. With the workspace as context, the
    // timer cannot fire after that object is gone.
    QTimer::singleShot(50, workspace.get(), [this, &opened] {
        opened = workspace->findChild<GroupMessageVisibilityDialog*>();
        // release() gives up ownership before the deferred delete; otherwise the pointer would
        // delete the workspace a second time. From here on `w` refers to a dying object and is not
        // used again.
        if (opened) workspace.release()->deleteLater();
    });
    auto choosing = startTask(w.showGroupVisibility());
    EXPECT_FALSE(choosing->done);  // waiting for the user, not running a loop of its own
    ASSERT_TRUE(waitUntil([&] { return choosing->done; }));
    // The deletion ends the wait as if nothing had been chosen, not with an exception.
    EXPECT_FALSE(choosing->failure);
    EXPECT_TRUE(opened.isNull());
    EXPECT_EQ(workspace, nullptr);  // the dialog was open when the workspace went
    drainEvents();
}

TEST_F(WorkspaceTest, AnEmbeddedChatRefusesAttachmentsAndKeepsTheComposer) {
    QStringList sent;
    ChatWorkspace::Options options;
    options.showHeader = false;
    options.assistantMode = true;
    // In this mode text goes to this callback and not to the engine.
    options.onSendText = [&sent](QString text) -> QCoro::Task<void> {
        sent << text;
        co_return;
    };
    auto& w = show(privateChat(), options);
    EXPECT_EQ(w.header(), nullptr);
    type("x");
    w.controller()->insertImage(file("one.png"));
    await(w.send());
    // The refusal covers the whole send: the text beside the image is not sent alone, and the
    // image stays in place for the user to decide.
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(w.controller()->images().size(), 1);
    ASSERT_FALSE(w.notices().isEmpty());
    EXPECT_EQ(w.notices().last().text, QStringLiteral("AI 会话暂不支持在此处发送附件"));
}

// ---- relation ----

TEST_F(WorkspaceTest, AStrangerRefusalReplacesTheComposerUntilBefriendingSettlesTheFailure) {
    auto& w = show(privateChat());
    feed({message("1", "hello")});
    EXPECT_TRUE(w.isComposerShown());
    // A refusal known only from the failure's reason; the profile still says friend.
    emit engine->sendFailed(QStringLiteral("对方不允许陌生人消息"));
    drainEvents();
    EXPECT_FALSE(w.isComposerShown());
    EXPECT_EQ(w.bottomStripText(), QStringLiteral("对方不允许陌生人消息，请先添加好友"));
    EXPECT_EQ(w.relationBanner()->text(), QStringLiteral("对方不允许陌生人消息，请先添加好友"));
    EXPECT_EQ(w.relationBanner()->buttonText(), QStringLiteral("添加好友"));
    // The timeline must follow the composer, since its rows offer actions that write into it.
    EXPECT_FALSE(w.timeline()->inputs().composerAvailable);
    EXPECT_EQ(w.notices().last(), (WorkspaceNotice{QStringLiteral("对方不允许陌生人消息"), 4000, false}));

    // The failed message is in the list; the relation event clears it.
    feed({message("1", "hello"), message("local:f", "hi", true, MessageSyncState::Failed, "对方不允许陌生人消息")});
    ChatPeerRelationSync other{QStringLiteral("300"), 1, 0, 0};
    // The event concerns user "300", so this chat keeps its strip.
    emit engine->peerRelationChanged(other);
    drainEvents();
    EXPECT_FALSE(w.isComposerShown());
    ChatPeerRelationSync befriended{QStringLiteral("200"), 1, 0, 0};
    emit engine->peerRelationChanged(befriended);
    drainEvents();
    // The failed message is still in the list, but the event has settled it by its id; otherwise
    // the old failure would block the chat again at once.
    EXPECT_TRUE(w.isComposerShown());
    EXPECT_TRUE(w.relationBanner()->isHidden());

    // A new failure of that message counts again once it was sent anew.
    feed({message("1", "hello"), message("local:f", "hi", true, MessageSyncState::Pending)});
    // Passing through Pending is what makes the id count again. Without that feed the list would
    // show the same settled failure as before.
    feed({message("1", "hello"), message("local:f", "hi", true, MessageSyncState::Failed, "对方不允许陌生人消息")});
    EXPECT_FALSE(w.isComposerShown());
}

TEST_F(WorkspaceTest, PushOnlySelfAndBlockedPeersShowTheirStrip) {
    // Not a friend and push-only at once: the push-only text wins over the request to add a
    // friend.
    peerProfile = profile(0, 0, 0, 1);
    auto& w = show(privateChat());
    EXPECT_EQ(w.bottomStripText(), QStringLiteral("该账号仅推送通知，不支持回复"));
    EXPECT_FALSE(w.timeline()->inputs().composerAvailable);
    workspace.reset();
    peerProfile = profile(0);
    // "100" is the signed-in user, and this beats the profile, which says not a friend.
    auto& self = show(privateChat(QStringLiteral("100"), QStringLiteral("我")));
    EXPECT_EQ(self.bottomStripText(), QStringLiteral("不能给自己发消息"));
    EXPECT_EQ(self.relationBanner()->text(), QStringLiteral("不能给自己发消息"));
}

TEST_F(WorkspaceTest, TheSystemNoticeConversationShowsThePushOnlyStripInPlaceOfTheComposer) {
    peerProfile.reset();  // the server knows no user "0"
    auto& w = show(privateChat(QStringLiteral("0"), QStringLiteral("系统通知")));
    feed({message("sys:1", "服务器维护通知")});
    EXPECT_FALSE(w.isComposerShown());
    EXPECT_EQ(w.bottomStripText(), QStringLiteral("该账号仅推送通知，不支持回复"));
    EXPECT_FALSE(w.timeline()->inputs().composerAvailable);
}

TEST_F(WorkspaceTest, WithoutAProfileTheChatIsUsableButAResendIsRefused) {
    peerProfile.reset();
    auto& w = show(privateChat());
    EXPECT_TRUE(w.isComposerShown());
    EXPECT_TRUE(w.relationBanner()->isHidden());
    // Writing is allowed without a profile, yet a resend fetches it first and treats its absence
    // as not being friends.
    await(w.resendFailedMessage(message("local:f", "hi", true, MessageSyncState::Failed, "x")));
    EXPECT_TRUE(engine->resent.isEmpty());
    EXPECT_EQ(noticeTexts().last(), QStringLiteral("你们还不是好友，添加后可继续聊天"));
    peerProfile = profile(1);
    // The clock has not moved, so this works only because a failed fetch is not kept: the resend
    // asks again and finds the friend.
    await(w.resendFailedMessage(message("local:f", "hi", true, MessageSyncState::Failed, "x")));
    EXPECT_EQ(engine->resent, QStringList{"local:f"});
}

TEST_F(WorkspaceTest, ASendChecksTheFreshProfileAndIsRefusedOnceThePeerBlockedTheUser) {
    auto& w = show(privateChat());
    EXPECT_TRUE(w.isComposerShown());
    type("在吗");
    // The peer blocks the user while the screen still shows the friend's profile.
    peerProfile = profile(1, 1);
    // One millisecond past the three seconds during which a fetched profile is reused, so the send
    // must fetch again and meets the block.
    clock->advance(3001);
    await(w.send());
    EXPECT_TRUE(engine->calls.isEmpty());
    ASSERT_FALSE(noticeTexts().isEmpty());
    EXPECT_EQ(noticeTexts().last(), QStringLiteral("你已被对方拉黑，无法发送消息"));
    // A refused send leaves the text where it was, so the user loses nothing.
    EXPECT_EQ(w.controller()->text(), QStringLiteral("在吗"));
    drainEvents();
    // The fetch made for the send also updates the screen, which still showed a friend until then.
    EXPECT_EQ(w.bottomStripText(), QStringLiteral("你已被对方拉黑，无法发送消息"));

    // Without any profile a send goes out unless the stranger refusal stands.
    workspace.reset();
    peerProfile.reset();
    auto& unknown = show(privateChat());
    type("你好");
    await(unknown.send());
    // Here the missing profile does not stop the text, unlike a resend.
    EXPECT_EQ(engine->calls, QStringList{"text:你好"});
}

TEST_F(WorkspaceTest, ResendsWithinThreeSecondsReuseTheFetchedProfile) {
    auto& w = show(privateChat());
    const auto failed = message("local:f", "hi", true, MessageSyncState::Failed, "x");
    await(w.resendFailedMessage(failed));
    // Taken after the first resend, so fetches made while opening the chat do not matter.
    const int fetches = profileFetches;
    // The limit is inclusive: at exactly 3000 ms the profile is still reused, at 3001 ms it is
    // fetched again.
    clock->advance(3000);
    await(w.resendFailedMessage(failed));
    EXPECT_EQ(profileFetches, fetches);
    clock->advance(1);
    await(w.resendFailedMessage(failed));
    EXPECT_EQ(profileFetches, fetches + 1);
}

TEST_F(WorkspaceTest, UnblockingAsksFirstAndClearsTheOverride) {
    // Captured by reference, so the same hook refuses first and agrees later.
    bool answer = false;
    ChatWorkspaceHooks hooks;
    hooks.confirm = [&answer](QWidget*, QString title, QString, QString confirm,
                              bool danger) -> QCoro::Task<bool> {
        EXPECT_EQ(title, QStringLiteral("解除拉黑"));
        EXPECT_EQ(confirm, QStringLiteral("解除"));
        EXPECT_FALSE(danger);  // nothing is lost: the peer can be blocked again
        co_return answer;
    };
    auto& w = show(privateChat(), {}, hooks);
    emit engine->sendFailed(QStringLiteral("你已将对方拉黑"));
    drainEvents();
    EXPECT_EQ(w.relationBanner()->buttonText(), QStringLiteral("解除拉黑"));
    await(w.unblockPeer());
    // After a refusal the contacts repository has not been called.
    EXPECT_TRUE(contacts->unblocked.isEmpty());
    answer = true;
    await(w.unblockPeer());
    EXPECT_EQ(contacts->unblocked, QStringList{"200"});
    // Unblocking must clear the override set by the failed send. The profile says friend, so
    // nothing else keeps the composer away.
    EXPECT_FALSE(w.relationOverride().has_value());
    EXPECT_EQ(noticeTexts().last(), QStringLiteral("已解除拉黑"));
    EXPECT_TRUE(w.isComposerShown());
}

TEST_F(WorkspaceTest, TheAssistantIsKnownByItsUserIdNotByATitle) {
    // Carries an assistant's title under an ordinary id, so it is treated as a normal peer and can
    // be shown as blocking the user.
    auto& impostor = show(privateChat(QStringLiteral("555"), QStringLiteral("AI 助手")));
    EXPECT_FALSE(impostor.effectiveAssistantMode());
    emit engine->sendFailed(QStringLiteral("你已被对方拉黑"));
    drainEvents();
    EXPECT_EQ(impostor.bottomStripText(), QStringLiteral("你已被对方拉黑，无法发送消息"));
    workspace.reset();
    // The reverse case: the built-in id under a different title is still the assistant.
    auto& assistant = show(privateChat(QString::fromLatin1(kBuiltInAiAssistantUserId), QStringLiteral("小助手")));
    EXPECT_TRUE(assistant.effectiveAssistantMode());
    EXPECT_EQ(assistant.header()->subtitleText(), QStringLiteral("系统助手"));
}

// ---- header and strips ----

// Runs of at least `least` blank columns between inked ones, across the middle of `strip`.
int inkGaps(QWidget* strip, int least) {
    const QImage image = strip->grab().toImage();
    // The background is taken near the left edge at half height, so the strip must have nothing
    // drawn at that point.
    const QColor ground = image.pixelColor(2, image.height() / 2);
    bool inked = false;
    int blank = 0, gaps = 0;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        // The top and bottom four rows are skipped so that a border does not make every column
        // count as inked.
        for (int y = 4; y < image.height() - 4 && !ink; ++y) ink = image.pixelColor(x, y) != ground;
        if (!ink) {
            ++blank;
            continue;
        }
        // A gap counts only when ink stands on both sides: the margin before the first ink and
        // after the last is left out. With `least` 5, ink, 7 blank columns, ink, 3 blank columns,
        // ink gives one gap.
        if (inked && blank >= least) ++gaps;
        inked = true;
        blank = 0;
    }
    return gaps;
}

TEST_F(WorkspaceTest, TheGroupHeaderCountsTheSignedInUserAndTheStripsShowTheirData) {
    // The twelve do not include the signed-in user "100", so the header adds one and shows 13.
    for (int i = 0; i < 12; ++i) members << member(QString::number(1000 + i), QStringLiteral("成员%1").arg(i));
    announcement = QStringLiteral("  周五发版  ");
    // The empty preview is deliberate: the strip then shows a general word after the sender's
    // name.
    pinned = Json{{"messageId", "m1"}, {"preview", ""}, {"senderNickname", "王强"}};
    auto& w = show(groupChat());
    ASSERT_TRUE(waitUntil([&] { return w.header()->subtitleText() == QStringLiteral("13 人"); }));
    EXPECT_EQ(w.header()->buttonTooltips(), (QStringList{"搜索聊天记录", "群聊设置"}));
    auto* announcementStrip = static_cast<AnnouncementBanner*>(w.announcementBanner());
    auto* pinnedStrip = static_cast<PinnedMessageBanner*>(w.pinnedBanner());
    ASSERT_TRUE(waitUntil([&] { return !pinnedStrip->text().isEmpty(); }));
    EXPECT_EQ(announcementStrip->text(), QStringLiteral("周五发版"));
    // The bell, "群公告" and the text stand apart: two clear gaps across the strip.
    EXPECT_GE(inkGaps(announcementStrip, 5), 2);
    EXPECT_EQ(pinnedStrip->text(), QStringLiteral("王强：置顶消息"));
    // Cleared before the click, because the strip loads the pinned message again after unpinning
    // and must find none.
    pinned.reset();
    pinnedStrip->unpinButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pinnedStrip->text().isEmpty(); }));
    EXPECT_EQ(engine->unpinned, QStringList{"30001/m1"});
}

// Somebody joined on another client: the group chat opened again shows the new count.
TEST_F(WorkspaceTest, AGroupOpenedAgainCountsItsMembersAgain) {
    for (int i = 0; i < 4; ++i) members << member(QString::number(1000 + i), QStringLiteral("成员%1").arg(i));
    auto& w = show(groupChat());
    ASSERT_TRUE(waitUntil([&] { return w.header()->subtitleText() == QStringLiteral("5 人"); }));
    // Changes what the next load returns while the open chat still shows the old count.
    members << member(QStringLiteral("1004"), QStringLiteral("新成员"));
    w.setConversation(privateChat());
    drainEvents();
    // Leaving and coming back must load the members again. A list kept from the first visit would
    // still say 5; now it is five members and the user, 6.
    w.setConversation(groupChat());
    EXPECT_TRUE(waitUntil([&] { return w.header()->subtitleText() == QStringLiteral("6 人"); }))
        << w.header()->subtitleText().toStdString();
}

TEST_F(WorkspaceTest, ABlankAnnouncementShowsNoStripAndAFriendGetsASubtitle) {
    // Spaces only: the text is trimmed before deciding whether there is anything to show.
    announcement = QStringLiteral("   ");
    FriendContact f;
    f.friendId = "200";
    f.departmentName = "研发部";
    friends << f;
    auto& group = show(groupChat());
    drainEvents();
    EXPECT_TRUE(group.announcementBanner()->isHidden());
    workspace.reset();
    auto& chat = show(privateChat());
    ASSERT_TRUE(waitUntil([&] { return chat.header()->subtitleText() == QStringLiteral("研发部"); }));
    EXPECT_EQ(chat.header()->buttonTooltips(), (QStringList{"搜索聊天记录", "聊天设置"}));
}

// ---- the list: new messages, locating, pending focus ----

QList<ChatMessage> history(int count) {
    QList<ChatMessage> list;
    // Oldest first, all incoming, with ids from "1" up to `count`, so an id is also the message's
    // place in the list.
    for (int i = 0; i < count; ++i) list << message(QString::number(i + 1), QStringLiteral("消息 %1").arg(i + 1));
    return list;
}

TEST_F(WorkspaceTest, TheMessagesShowLoadingThenTheListOrTheLoadErrorWhileTheComposerStays) {
    auto& w = show(privateChat());
    ASSERT_NE(w.timelinePage(), w.timeline());
    auto* spinner = w.timelinePage()->findChild<AppProgressSpinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());

    // An empty list is an answer, not loading: the timeline itself takes over and shows its empty
    // view.
    feed({});
    EXPECT_EQ(w.timelinePage(), w.timeline());
    EXPECT_EQ(w.timeline()->currentPage(), w.timeline()->emptyView());
    EXPECT_EQ(w.timeline()->findChild<QLabel*>("timelineEmptyText")->text(), QStringLiteral("暂无消息"));

    // The thrown value is an int, so there is no what() to show and the label needs a general
    // text.
    sinks.at(w.conversation().localKey()).addError(std::make_exception_ptr(42));  // no text of its own
    drainEvents();
    EXPECT_EQ(w.timelinePage(), w.messagesErrorLabel());
    EXPECT_TRUE(w.messagesErrorLabel()->isVisible());
    EXPECT_EQ(w.messagesErrorLabel()->text(), QStringLiteral("消息加载失败"));
    EXPECT_TRUE(w.isComposerShown());

    // The error is not final: the next list on the same stream brings the timeline back.
    feed(history(2));
    EXPECT_EQ(w.timelinePage(), w.timeline());
    EXPECT_EQ(w.timeline()->currentPage(), w.timeline()->listView());
}

TEST_F(WorkspaceTest, NewIncomingMessagesAreCountedOnlyWhileScrolledAwayFromTheNewestEnd) {
    auto& w = show(privateChat());
    QList<ChatMessage> list = history(80);
    feed(list);
    QScrollBar* bar = w.timeline()->listView()->verticalScrollBar();
    // The list must be much taller than the view, or the positions used below would all count as
    // the newest end.
    ASSERT_GT(bar->maximum(), 200);
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));

    // Near the newest end the list follows the new message.
    list << message("81", "新的一条");
    feed(list);
    EXPECT_EQ(w.newMessageCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));

    bar->setValue(bar->maximum() - 120);
    // Two rows arrive, but the user's own is not news, so the count is 1.
    list << message("82", "再来一条") << message("local:me", "我的", true);
    feed(list);
    EXPECT_EQ(w.newMessageCount(), 1);
    EXPECT_TRUE(w.newMessagesButton()->isVisible());
    EXPECT_EQ(w.newMessagesButton()->text(), QStringLiteral("1 条新消息"));

    // The border lies between 120 and 119 pixels from the end. Reaching the near side clears the
    // count without a click.
    bar->setValue(bar->maximum() - 119);
    EXPECT_EQ(w.newMessageCount(), 0);
    EXPECT_FALSE(w.newMessagesButton()->isVisible());

    bar->setValue(0);
    list << message("83", "又一条");
    feed(list);
    ASSERT_EQ(w.newMessageCount(), 1);
    // The click clears the count at once, while the scroll to the end may take a few turns, hence
    // the wait.
    w.newMessagesButton()->click();
    EXPECT_EQ(w.newMessageCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
}

TEST_F(WorkspaceTest, LocatingHighlightsForTwoSecondsAndALaterLocateRestartsTheTimer) {
    auto& w = show(privateChat());
    QList<ChatMessage> list = history(5);
    list << message("local:mine", "我发的", true);
    feed(list);
    w.scrollToMessage(QStringLiteral("nope"));
    EXPECT_EQ(w.notices().last(), (WorkspaceNotice{QStringLiteral("该消息不在当前加载范围内"), 2000, false}));
    // A locate that finds nothing reports it and leaves no highlight behind.
    EXPECT_FALSE(w.highlightedMessageId().has_value());

    w.scrollToMessage(QStringLiteral("2"));
    EXPECT_EQ(w.highlightedMessageId(), QStringLiteral("2"));
    EXPECT_EQ(noticeTexts().last(), QStringLiteral("已定位到该消息"));
    EXPECT_TRUE(rowData("2", MessageTimelineModel::HighlightedRole).toBool());
    // The second locate comes 1500 ms after the first and starts its own two seconds.
    clock->advance(1500);
    w.scrollToMessage(QStringLiteral("local:mine"));
    EXPECT_EQ(noticeTexts().last(), QStringLiteral("已定位到你发送的消息"));
    // This is 3400 ms after the first locate but 1900 ms after the second: a timer left over from
    // the first would have cleared the highlight by now.
    clock->advance(1900);
    EXPECT_EQ(w.highlightedMessageId(), QStringLiteral("local:mine"));
    clock->advance(100);
    EXPECT_FALSE(w.highlightedMessageId().has_value());
    // Both rows are checked, since moving the highlight must also have cleared the row that had it
    // first.
    EXPECT_FALSE(rowData("2", MessageTimelineModel::HighlightedRole).toBool());
    EXPECT_FALSE(rowData("local:mine", MessageTimelineModel::HighlightedRole).toBool());
}

// A locate of this conversation (a global-search hit).
PendingChatLocate locate(const Conversation& conversation, const char* id) {
    // The conversation's key goes with the id, because the same message id can occur in more than
    // one chat.
    return ChatLocate{conversation.localKey(), QString::fromLatin1(id)};
}

TEST_F(WorkspaceTest, APendingFocusWaitsForTheListAndIsClearedWhenUsed) {
    make();
    // Set before the workspace exists, so it has to be found during opening rather than through a
    // change.
    container->set(pendingChatLocateProvider, locate(privateChat(), "3"));
    auto& w = show(privateChat());
    feed({});
    // An empty list cannot show whether the message is out of range, so the request stays until
    // messages arrive.
    EXPECT_EQ(container->read(pendingChatLocateProvider), locate(privateChat(), "3"));
    feed(history(4));
    EXPECT_EQ(container->read(pendingChatLocateProvider), PendingChatLocate{});
    EXPECT_EQ(w.highlightedMessageId(), QStringLiteral("3"));
}

// A locate asked while the chat is open (a global-search hit in it) is served at once, found or
// not; either way the id is used up, so a message that arrives later never jumps back to it.
TEST_F(WorkspaceTest, ALocateForTheOpenChatIsServedAtOnceAndALaterMessageNeverServesIt) {
    auto& w = show(groupChat());
    QList<ChatMessage> list = history(5);
    feed(list);
    struct Case {
        const char* id;
        const char* notice;
        bool located;
        const char* arriving;
    };
    for (const Case& c :
         {Case{"7", "该消息不在当前加载范围内", false, "7"}, Case{"2", "已定位到该消息", true, "8"}}) {
        SCOPED_TRACE(c.id);
        const qsizetype before = w.notices().size();
        container->set(pendingChatLocateProvider, locate(groupChat(), c.id));
        drainEvents();
        EXPECT_FALSE(isPending(container->read(pendingChatLocateProvider)));
        ASSERT_EQ(w.notices().size(), before + 1);
        EXPECT_EQ(noticeTexts().last(), QString::fromUtf8(c.notice));
        EXPECT_EQ(w.highlightedMessageId().has_value(), c.located);
        // Ends the highlight of the found case, so the check after the next feed can only see a
        // new one.
        clock->advance(2000);
        EXPECT_FALSE(w.highlightedMessageId().has_value());

        list << message(QString::fromLatin1(c.arriving), QStringLiteral("新消息"));
        feed(list);
        EXPECT_EQ(w.notices().size(), before + 1) << noticeTexts().join(' ').toStdString();
        EXPECT_FALSE(w.highlightedMessageId().has_value());
    }
}

// A locate belongs to its conversation: the chat of another one never serves it, neither when it
// is asked, nor when its list arrives or grows, nor when it is shown again, and leaves it for
// its own chat; one of its own asked while off screen is served once it is shown.
TEST_F(WorkspaceTest, ALocateIsServedByTheChatOfItsConversationAlone) {
    make();
    const Conversation other = privateChat(QStringLiteral("201"), QStringLiteral("赵敏"));
    // Id "3" also exists in the group's list fed below, so a workspace that compared ids alone
    // would wrongly serve it.
    container->set(pendingChatLocateProvider, locate(other, "3"));
    auto& w = show(groupChat());
    QList<ChatMessage> list = history(5);
    feed(list);
    list << message("9", QStringLiteral("又一条"));
    feed(list);
    // Showing the chat again is another moment at which a waiting request is looked up; it must
    // compare the conversation there too.
    window->hide();
    window->show();
    drainEvents();
    EXPECT_TRUE(w.notices().isEmpty()) << noticeTexts().join(' ').toStdString();
    EXPECT_FALSE(w.highlightedMessageId().has_value());
    EXPECT_EQ(container->read(pendingChatLocateProvider), locate(other, "3"));

    window->hide();
    container->set(pendingChatLocateProvider, locate(groupChat(), "3"));
    // While hidden the workspace leaves even its own request alone, so the highlight is not spent
    // where nobody sees it.
    drainEvents();
    EXPECT_EQ(container->read(pendingChatLocateProvider), locate(groupChat(), "3"));
    EXPECT_TRUE(w.notices().isEmpty());
    window->show();
    drainEvents();
    EXPECT_FALSE(isPending(container->read(pendingChatLocateProvider)));
    EXPECT_EQ(w.highlightedMessageId(), QStringLiteral("3"));
}

// ---- timeline callbacks ----

TEST_F(WorkspaceTest, RecallReeditPutsTheTextBackOnceWithinTwoMinutes) {
    auto& w = show(privateChat());
    ChatMessageFields f = message("5", "写错了", true).fields();
    f.status = 3;
    // Exactly 120,000 ms ago, which still counts as within two minutes; one second later the same
    // call is refused.
    f.recallTime = QDateTime::fromMSecsSinceEpoch(clock->nowMs() - 120'000);
    const ChatMessage recalled(f);
    // The composer already holds this text, so putting it back must not double it. The caret ends
    // after the third character.
    type("写错了");
    w.applyRecallReedit(recalled);
    EXPECT_EQ(w.controller()->text(), QStringLiteral("写错了"));
    EXPECT_EQ(w.controller()->selection(), TextSelection::collapsed(3));
    clock->advance(1000);
    w.applyRecallReedit(recalled);
    EXPECT_EQ(noticeTexts().last(), QStringLiteral("已超过可重新编辑时间"));
}

TEST_F(WorkspaceTest, TheTimelineShowsTheRowsAndItsReplyAndResendReachTheWorkspace) {
    auto& w = show(privateChat());
    feed({message("1", "你好"), message("local:f", "失败的", true, MessageSyncState::Failed, "消息发送失败")});
    ASSERT_EQ(w.timeline()->currentPage(), w.timeline()->listView());
    EXPECT_EQ(rowData("1", Qt::DisplayRole).toString(), QStringLiteral("你好"));
    EXPECT_EQ(rowData("1", MessageTimelineModel::SenderNameRole).toString(), QStringLiteral("李娜"));
    EXPECT_EQ(rowData("local:f", MessageTimelineModel::SendStateTipRole).toString(), QStringLiteral("消息发送失败，点击重发"));
    EXPECT_EQ(rowData("local:f", MessageTimelineModel::FailReasonRole).toString(), QStringLiteral("消息发送失败"));

    // The reply the row's menu starts.
    w.timeline()->inputs().onReply(message("1", "你好"));
    EXPECT_EQ(w.composer()->replyText(), QStringLiteral("回复 李娜：你好"));
    w.composer()->cancelReplyButton()->click();
    EXPECT_FALSE(w.replyTarget().has_value());

    // A click on the red mark resends through the workspace (which checks the relation first).
    clickPart("local:f", TimelineHit::stateMark);
    ASSERT_TRUE(waitUntil([&] { return !engine->resent.isEmpty(); }));
    EXPECT_EQ(engine->resent, QStringList{"local:f"});
}

TEST_F(WorkspaceTest, ARecalledOwnTextOffersReeditOnlyWhileTheComposerIsAvailable) {
    ChatMessageFields f = message("5", "写错了", true).fields();
    f.status = 3;
    // Ten seconds ago, well inside the limit, so only the composer's availability decides the
    // second half of the test.
    f.recallTime = QDateTime::fromMSecsSinceEpoch(clock->nowMs() - 10'000);
    const ChatMessage recalled(f);
    auto& w = show(privateChat());
    feed({message("1", "你好"), recalled});
    EXPECT_EQ(rowData("5", MessageTimelineModel::RecallNoticeRole).toString(), QStringLiteral("你撤回了一条消息"));
    ASSERT_TRUE(rowData("5", MessageTimelineModel::ReeditShownRole).toBool());
    clickPart("5", TimelineHit::reedit);
    EXPECT_EQ(w.controller()->text(), QStringLiteral("写错了"));

    workspace.reset();
    peerProfile = profile(0, 0, 0, 1);  // only pushes notices
    show(privateChat());
    // The same messages in the new workspace: the recall is as fresh as before, but there is no
    // composer to put the text into.
    feed({message("1", "你好"), recalled});
    EXPECT_FALSE(rowData("5", MessageTimelineModel::ReeditShownRole).toBool());
    EXPECT_FALSE(partOf("5", TimelineHit::reedit).isValid());
}

TEST_F(WorkspaceTest, DeletingASelectionGoesThroughTheChatEnginesTimelineActions) {
    auto& w = show(privateChat());
    feed({message("1", "你好"), message("2", "再见")});
    w.timeline()->startSelecting(message("2", "再见"));
    ASSERT_TRUE(w.timeline()->selectionBar()->isVisible());
    // Not awaited: the deletion waits for a confirmation dialog that the test itself has to accept
    // below.
    auto deleting = startTask(w.timeline()->deleteSelected());
    ASSERT_TRUE(waitUntil([&] { return w.timeline()->openDialog() != nullptr; }));
    w.timeline()->openDialog()->accept();
    ASSERT_TRUE(waitUntil([&] { return !timelineActions->calls.isEmpty(); }));
    // Only the selected row goes, under the local id of message "2".
    EXPECT_EQ(timelineActions->calls, QStringList{"delete:2"});
}

// Rows arriving or leaving above the part of the list a user reads (older history, the oldest
// row dropping out of the loaded range) leave what they read where it is.
TEST_F(WorkspaceTest, RowsArrivingAboveTheViewKeepTheReadRowsInPlace) {
    auto& w = show(privateChat());
    const QList<ChatMessage> all = history(140);
    // Starts with the newest hundred, "41" to "140", which leaves forty older ones to arrive
    // later.
    feed(all.mid(40));
    QScrollBar* bar = w.timeline()->listView()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 1000 && bar->value() == bar->maximum(); }));
    // Far enough from the newest end that the list does not follow new messages.
    bar->setValue(bar->maximum() - 800);
    drainEvents();
    QWidget* viewport = w.timeline()->listView()->viewport();
    const QModelIndex middle = w.timeline()->listView()->indexAt(viewport->rect().center());
    ASSERT_TRUE(middle.isValid());
    const QString read = middle.data(MessageTimelineModel::RowKeyRole).toString();
    // Makes sure that the row being read is not among the newest, so the view really was scrolled
    // up.
    ASSERT_LT(read.toInt(), 130);
    auto topOf = [&](const QString& id) { return partOf(id, TimelineHit::row).top(); };
    // Measured in the viewport: the row's own position in the content will change, its place on
    // screen must not.
    const int top = topOf(read);

    feed(all);  // forty older rows above
    EXPECT_EQ(topOf(read), top);
    // One row leaves and one arrives, so the number of rows stays 140. Comparing counts alone
    // would miss that the rows above have shifted.
    feed(all.mid(1) << message("141", "新的一条"));  // the oldest drops out, a new one comes in
    EXPECT_EQ(topOf(read), top);
}

TEST_F(WorkspaceTest, CardMessagesAreDrawnAndClickedAsCards) {
    auto& w = show(privateChat());
    ChatMessageFields f = message("9", "").fields();
    f.msgType = QStringLiteral("dynamic_card");
    f.content = QStringLiteral(R"({"title": "选择回访方式", "actions": [{"label": "电话", "id": "a", "callbackToken": "t"},
        {"label": "上门", "id": "b", "callbackToken": "t"}]})");
    const ChatMessage card(f);
    feed({card});
    // The fed message covers drawing; here only the lookup of the view by message type is checked,
    // with the same content for both types.
    for (const char* type : {"dynamic_card", "customer_card"}) {
        ChatMessageFields typed = f;
        typed.msgType = QString::fromLatin1(type);
        // The cast is on a pointer, so a view of another kind gives null and a readable failure
        // instead of an exception.
        EXPECT_NE(dynamic_cast<const ClickableMessageKindView*>(&w.timeline()->model()->registry().viewFor(ChatMessage(typed))),
                  nullptr)
            << type;
    }
}

// Built in steps (the automatic opening after sign-in), the workspace binds to nothing until it
// is whole: the conversation last handed to it meanwhile is the one it binds, with its title and
// its stored messages, and `built` comes once, on a turn after the binding.
TEST_F(WorkspaceTest, BuiltInStepsItBindsTheConversationLastHandedToItOnceWhole) {
    make();
    window = std::make_unique<QWidget>();
    window->resize(860, 640);
    window->show();
    ChatWorkspace::Options options;
    options.buildInSteps = true;
    // Built by hand because show() processes events before it returns, and the state before the
    // first build step would already be gone.
    workspace = std::make_unique<ChatWorkspace>(*container, privateChat(QStringLiteral("200"), QStringLiteral("旧名")),
                                                std::move(options), ChatWorkspaceHooks{}, window.get());
    int builtSignals = 0;
    QObject::connect(workspace.get(), &ChatWorkspace::built, [&] {
        // The signal must come after the state has changed, so a listener may use the workspace
        // right away.
        ++builtSignals;
        EXPECT_TRUE(workspace->isBuilt());
    });
    EXPECT_FALSE(workspace->isBuilt());
    // The turn that makes it builds no part of the screen.
    EXPECT_EQ(workspace->header(), nullptr);
    EXPECT_EQ(workspace->timeline(), nullptr);
    EXPECT_EQ(workspace->composer(), nullptr);
    workspace->resize(860, 640);  // the overlays wait for the build
    workspace->setConversation(privateChat(QStringLiteral("201"), QStringLiteral("王强")));
    // The sinks fill when a messages provider is opened, so an empty map proves that neither
    // conversation has been bound yet.
    EXPECT_TRUE(sinks.empty()) << "nothing is bound while building";
    ASSERT_TRUE(waitUntil([&] { return builtSignals == 1; }));
    // "201" replaced "200" during the build, and the title comes with it; the first conversation
    // is never shown.
    EXPECT_EQ(workspace->conversation().targetId(), QStringLiteral("201"));
    EXPECT_EQ(workspace->header()->titleText(), QStringLiteral("王强"));
    ASSERT_TRUE(workspace->composer());
    // A child created in a window that is already visible stays hidden until it is shown itself.
    workspace->show();
    feed({message("9", "你好")});
    EXPECT_EQ(workspace->timeline()->model()->rowCount(), 1);
    drainEvents();
    // Neither the binding nor the first delivery may announce the build a second time.
    EXPECT_EQ(builtSignals, 1);
}

// A chat opened again over messages the container already holds (a conversation opened before in
// this session) shows them: their list answers within the binding when nothing else is being
// delivered, at once from a caller of its own or in a build step, and the binding keeps it.
TEST_F(WorkspaceTest, AChatOpenedAgainShowsTheMessagesAlreadyLoaded) {
    auto& first = show(groupChat());
    feed(history(5));
    ASSERT_EQ(first.timeline()->model()->rowCount(), 5);
    for (const bool inSteps : {false, true}) {
        SCOPED_TRACE(inSteps ? "in steps" : "at once");
        // Only the workspace goes; the container and its loaded messages stay, and the same window
        // takes the next one.
        workspace.reset();
        drainEvents();
        ChatWorkspace::Options options;
        options.buildInSteps = inSteps;
        workspace = std::make_unique<ChatWorkspace>(*container, groupChat(), std::move(options), ChatWorkspaceHooks{},
                                                    window.get());
        workspace->resize(860, 640);
        workspace->show();
        ASSERT_TRUE(waitUntil([&] { return workspace->isBuilt(); }));
        drainEvents();
        // Nothing was fed in this round, so the five rows can only come from what the container
        // still held.
        EXPECT_EQ(workspace->timeline()->model()->rowCount(), 5);
        // The rows alone are not enough: the loading page must have given way to the list as well.
        EXPECT_EQ(workspace->timelinePage(), workspace->timeline());
    }
}

}  // namespace
}  // namespace workspace_test
