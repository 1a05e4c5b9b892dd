/*
 * Puts a real ChatWorkspace on screen over a ProviderContainer whose providers answer from
 * in-memory fakes and from plain fields of the fixture. make() binds those into the container,
 * show() builds a window and a workspace on it, and feed() pushes a message list through the sink
 * that the messages provider handed over. The engine and media fakes append short strings to lists
 * in call order, which tests compare whole. Most provider lambdas read the fixture's fields again
 * at each load, so a test may change the data midway and have the workspace load it afresh.
 */
#pragma once

#include "features/providers/state_providers.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/chat/presentation/workspace/chat_workspace_banners.h"
#include "features/chat/presentation/workspace/chat_workspace_services.h"
#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/chat/presentation/timeline/timeline_selection.h"
#include "support/test_support.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QTest>
#include <QTemporaryDir>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

namespace workspace_test {

using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

// A gate a fake call waits on until the test opens it (or fails it).
struct Gate {
    // Shared, so copies of a Gate refer to one promise: a test keeps a copy and opens it after the
    // engine has taken its own out of `hold`.
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    Gate() { promise->start(); }
    // The future is a named local so that it lives in the coroutine's frame across the suspension.
    // When the gate was opened beforehand, the future is already finished and the await goes
    // straight through.
    QCoro::Task<void> wait() const {
        QFuture<void> future = promise->future();
        co_await future;
    }
    void open() const { promise->finish(); }
};

// Records every send in order; a call can be held at a gate or made to fail.
class FakeEngine : public ChatWorkspaceEngine {
public:
    // One entry per send, as kind and payload: "text:A", "image:one.png", "audio:voice.wav/2".
    // Resends and unpins go to their own lists below.
    QStringList calls;
    // In step with the "text:" entries of `calls`: index 1 holds the options of the second text
    // sent, whatever files went out between.
    QList<WorkspaceTextOptions> textOptions;
    // Used up by the first recorded call that meets it, so calls made while that one waits pass
    // through. A test must copy the gate out before it starts the send, or it has nothing left to
    // open.
    std::optional<Gate> hold;        // the next call waits here
    // Compared with the whole record, such as "text:B" or "audio:orvane_voice_2.wav/2". An entry
    // stays until the test removes it, so a retry of the same piece fails too.
    QSet<QString> failing;           // calls that fail, by their record
    QStringList resent;
    QStringList unpinned;

    // Common body of the text, file, video and audio sends. The entry is written before the gate
    // and the failure check, so held and failing sends show in `calls` as well. `failing` is read
    // only after the gate opens, and the exception reaches whoever awaits the task.
    QCoro::Task<void> record(QString call) {
        calls << call;
        if (hold) {
            // Copied into this frame before `hold` is emptied, because wait() is a member
            // coroutine that reads through its Gate and the object must outlive the suspension.
            const Gate gate = *hold;
            hold.reset();
            co_await gate.wait();
        }
        if (failing.contains(call)) throw std::runtime_error("上传失败");
    }
    QCoro::Task<void> sendText(Conversation, QString text, std::optional<AssistantMessageRoute>,
                               WorkspaceTextOptions options) override {
        // Stored before record() runs, so a text that is held or fails still has its options here.
        textOptions << options;
        return record(QStringLiteral("text:") + text);
    }
    QCoro::Task<void> sendFile(Conversation, QString path, GroupMessageVisibility, std::optional<bool> asImage) override {
        // Only an explicit true makes an "image:" record; an absent or false asImage gives
        // "file:". The folder is dropped from the path, so expectations do not depend on where the
        // temporary directory lies.
        return record((asImage.value_or(false) ? QStringLiteral("image:") : QStringLiteral("file:")) +
                      QFileInfo(path).fileName());
    }
    QCoro::Task<void> sendVideo(Conversation, QString path, GroupMessageVisibility) override {
        return record(QStringLiteral("video:") + QFileInfo(path).fileName());
    }
    QCoro::Task<void> sendAudio(Conversation, QString path, qint64 seconds, GroupMessageVisibility) override {
        // The length follows a slash: /tmp/voice.wav with 2 seconds becomes "audio:voice.wav/2".
        return record(QStringLiteral("audio:") + QFileInfo(path).fileName() + QLatin1Char('/') + QString::number(seconds));
    }
    QCoro::Task<void> resendMessage(Conversation, ChatMessage message) override {
        // Bypasses record(), so neither `hold` nor `failing` touches a resend.
        resent << message.localId();
        co_return;
    }
    QCoro::Task<void> removePinnedMessage(QString groupId, QString messageId) override {
        unpinned << groupId + QLatin1Char('/') + messageId;
        co_return;
    }
};

// Logs a word per call and answers from the fields the test has set. The tasks never suspend, so a
// call is complete when it returns; with the fields untouched there is no image, no capture, no
// picked file and no recording.
class FakeMedia : public WorkspaceMedia {
public:
    QStringList calls;
    std::optional<QString> clipboardImage;
    std::optional<QString> capture;
    QStringList picked;
    std::optional<WorkspaceRecording> recording;

    QCoro::Task<std::optional<QString>> readClipboardImage() override {
        calls << "clipboard";
        co_return clipboardImage;
    }
    QCoro::Task<void> startRecording() override {
        calls << "start";
        co_return;
    }
    QCoro::Task<std::optional<WorkspaceRecording>> stopRecording() override {
        calls << "stop";
        co_return recording;
    }
    QCoro::Task<void> cancelRecording() override {
        calls << "cancel";
        co_return;
    }
    QCoro::Task<std::optional<QString>> captureRegion() override {
        calls << "capture";
        co_return capture;
    }
    QCoro::Task<QStringList> pickFiles() override {
        calls << "pick";
        co_return picked;
    }
    // Logs the name only and leaves the file on disk, so a file that vanishes during a test was
    // removed by somebody else.
    void release(const QString& path) override { calls << QStringLiteral("release:") + QFileInfo(path).fileName(); }
};

// Records what the message list deletes, forwards and resends.
class FakeTimelineActions : public TimelineActions {
public:
    QStringList calls;
    QCoro::Task<void> deleteMessage(Conversation, ChatMessage message) override {
        calls << QStringLiteral("delete:") + message.localId();
        co_return;
    }
    QCoro::Task<void> deleteMessages(Conversation, std::vector<ChatMessage> messages) override {
        // One entry per message in the same form as a single delete, so `calls` does not tell a
        // bulk delete from several single ones.
        for (const ChatMessage& m : messages) calls << QStringLiteral("delete:") + m.localId();
        co_return;
    }
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage> messages, Conversation target) override {
        for (const ChatMessage& m : messages) calls << QStringLiteral("forward:") + m.localId() + "->" + target.localKey();
        co_return;
    }
    QCoro::Task<void> resendMessage(Conversation, ChatMessage message) override {
        calls << QStringLiteral("resend:") + message.localId();
        co_return;
    }
};

// The base gets a null pointer, so the one overridden call is the one that tests can count on; it
// does not reach the base.
class FakeContacts : public ContactsRepository {
public:
    FakeContacts() : ContactsRepository(nullptr) {}
    QStringList unblocked;
    QCoro::Task<void> removeFromBlacklist(QString userId) override {
        unblocked << userId;
        co_return;
    }
};

// The default target "200" is also the user id in profile() and the sender of incoming messages
// from message(). Change one and the others must follow, or the peer's data no longer matches the
// chat.
inline Conversation privateChat(const QString& target = QStringLiteral("200"), const QString& title = QStringLiteral("李娜")) {
    ConversationFields f;
    f.targetId = target;
    f.serverId = QStringLiteral("p") + target;
    f.type = ConversationType::Private;
    f.title = title;
    return Conversation(f);
}

inline Conversation groupChat(const QString& target = QStringLiteral("30001"), const QString& title = QStringLiteral("产品研发部")) {
    ConversationFields f;
    f.targetId = target;
    f.serverId = QStringLiteral("g") + target;
    f.type = ConversationType::Group;
    f.title = title;
    return Conversation(f);
}

// Builds a text message in which content and contentText are equal. An incoming message comes from
// "200" and an own one from "100", the user that make() signs in.
inline ChatMessage message(const QString& id, const QString& text, bool mine = false,
                           MessageSyncState state = MessageSyncState::Sent, const QString& failReason = {}) {
    ChatMessageFields f;
    f.localId = id;
    // An id such as "local:f" stays without a server id, like a message the server has not
    // confirmed, while "9" serves as both local and server id.
    if (!id.startsWith(QLatin1String("local:"))) f.serverId = id;
    f.msgType = QStringLiteral("text");
    f.content = text;
    f.contentText = text;
    f.isMine = mine;
    f.syncState = state;
    // Kept in step with the sync state: 4 goes with Failed, 1 with the others, Pending included.
    f.status = state == MessageSyncState::Failed ? 4 : 1;
    f.failReason = failReason;
    f.senderId = mine ? QStringLiteral("100") : QStringLiteral("200");
    return ChatMessage(f);
}

// The numbers combine into the relations under test: profile(1) is a friend, profile(0) is not,
// profile(1, 1) has blocked the user, profile(1, 0, 1) is blocked by the user, and profile(0, 0,
// 0, 1) is a push-only system account.
inline UserProfile profile(qint64 friendStatus, qint64 isBlacked = 0, qint64 isBlacklist = 0, qint64 systemAccount = 0) {
    UserProfile p;
    p.userId = QStringLiteral("200");
    p.nickname = QStringLiteral("李娜");
    p.friendStatus = friendStatus;
    p.isBlacked = isBlacked;
    p.isBlacklist = isBlacklist;
    p.systemAccount = systemAccount;
    return p;
}

inline GroupMemberContact member(const QString& userId, const QString& name) {
    GroupMemberContact m;
    m.userId = userId;
    m.nickname = name;
    m.displayName = name;
    return m;
}

// A shown workspace over a container whose messages, profiles, members and engine the test
// feeds; the signed-in user is "100".
class WorkspaceTest : public ::testing::Test {
protected:
    // Makes only the fakes. Container and workspace wait for make() and show(), so that a test can
    // fill the fields first.
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        engine = std::make_shared<FakeEngine>();
        media = std::make_shared<FakeMedia>();
        contacts = std::make_shared<FakeContacts>();
        timelineActions = std::make_shared<FakeTimelineActions>();
        // Tests move this clock with advance(), which lets them check limits of two seconds or two
        // minutes to the millisecond without waiting.
        clock = std::make_shared<ManualClock>(1'800'000'000'000);
    }
    void TearDown() override {
        // The workspace is a child of the window and uses the container, so it goes first: a
        // window destroyed before it would delete the child that this pointer still owns. The
        // drain at the end runs deferred work while the fixture still exists.
        workspace.reset();
        window.reset();
        container.reset();
        drainEvents();
    }

    // show() calls this when no container exists yet. A test calls it directly to add overrides of
    // its own or to set a provider before the workspace is built.
    void make(std::vector<Override> extra = {}) {
        extra.push_back(authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(
            AuthState::signedIn(AuthSession("token", "refresh", "100", "device", "pc", 0, {})))));
        extra.push_back(chatWorkspaceEngineProvider.overrideWithValue(engine));
        extra.push_back(workspaceMediaProvider.overrideWithValue(media));
        extra.push_back(workspaceClockProvider.overrideWithValue(clock));
        extra.push_back(workspaceTimelineActionsProvider.overrideWithValue(
            std::static_pointer_cast<TimelineActions>(timelineActions)));
        // Read once, here: unlike peerProfile, a change to ownProfile after make() does not reach
        // this container.
        extra.push_back(currentUserProfileProvider.overrideWithValue(
            AsyncValue<std::optional<UserProfile>>::data(ownProfile)));
        extra.push_back(contactsRepositoryProvider.overrideWithValue(std::static_pointer_cast<ContactsRepository>(contacts)));
        // Keeps the sink under the conversation's key and delivers nothing, so a chat stays in its
        // loading state until feed(). A stream opened again for the same key replaces the old
        // sink.
        extra.push_back(messagesProvider.overrideWith(
            [this](ProviderRef&, const QString& key, StreamSink<QList<ChatMessage>> sink) { sinks.insert_or_assign(key, sink); }));
        // The count rises before the failure check, so refused fetches are counted too. The user
        // id is ignored: whichever peer is asked for gets peerProfile, and an empty peerProfile
        // makes the fetch throw.
        extra.push_back(userProfileProvider.overrideWith([this](ProviderRef&, const QString&) -> QCoro::Task<UserProfile> {
            ++profileFetches;
            if (!peerProfile) throw std::runtime_error("profile unavailable");
            // An explicit copy, for the reason given at the member list below: peerProfile must
            // still be whole at the next fetch.
            co_return UserProfile(*peerProfile);
        }));
        extra.push_back(groupMembersProvider.overrideWith(
            [this](ProviderRef&, const QString&) -> QCoro::Task<QList<GroupMemberContact>> {
                // QCoro moves from a named value it returns: hand out a copy so a later load sees the list.
                co_return QList<GroupMemberContact>(members);
            }));
        extra.push_back(friendsProvider.overrideWith(
            [this](ProviderRef&) -> QCoro::Task<QList<FriendContact>> {
                co_return QList<FriendContact>(friends);
            }));
        extra.push_back(groupDetailProvider.overrideWith([this](ProviderRef&, const QString&) -> QCoro::Task<GroupContact> {
            GroupContact g;
            g.announcement = announcement;
            co_return g;
        }));
        extra.push_back(groupPinnedMessageProvider.overrideWith(
            [this](ProviderRef&, const QString&) -> QCoro::Task<std::optional<Json>> {
                co_return std::optional<Json>(pinned);
            }));
        container = std::make_unique<ProviderContainer>(std::move(extra));
    }

    // Reset `workspace` before a second call: replacing the window deletes its children, and a
    // workspace still held by the pointer would be deleted twice. The container is kept from one
    // call to the next, with whatever it has loaded.
    ChatWorkspace& show(const Conversation& conversation, ChatWorkspace::Options options = {}, ChatWorkspaceHooks hooks = {}) {
        if (!container) make();
        window = std::make_unique<QWidget>();
        window->resize(860, 640);
        workspace = std::make_unique<ChatWorkspace>(*container, conversation, std::move(options), std::move(hooks), window.get());
        // The window has no layout, so the workspace does not take its size from it and is sized
        // by hand.
        workspace->resize(860, 640);
        window->show();
        drainEvents();
        return *workspace;
    }

    // Delivers a whole list, not an addition, to the conversation shown now. It needs a workspace
    // from show() whose messages provider has already been opened; otherwise the assertion leaves
    // this helper and the test runs on.
    void feed(const QList<ChatMessage>& list) {
        const QString key = workspace->conversation().localKey();
        ASSERT_TRUE(sinks.count(key));
        sinks.at(key).add(list);
        drainEvents();
    }

    // A real file in the temporary folder.
    QString file(const QString& name) {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
        return path;
    }

    // Goes through the controller rather than key events, so the text lands at the current
    // selection without the field needing focus.
    void type(const QString& text) { workspace->controller()->insertText(text); }

    // What the message list shows of the row of message `id` (server or local id).
    QVariant rowData(const QString& id, int role) const {
        auto* model = workspace->timeline()->model();
        return model->index(model->rowOfId(id)).data(role);
    }
    // The part of that row in the list's viewport, after any pending layout.
    QRect partOf(const QString& id, TimelineHit part) const {
        return workspace->timeline()->partRect(workspace->timeline()->model()->rowOfId(id), part);
    }
    void clickPart(const QString& id, TimelineHit part) {
        // The rectangle is in viewport coordinates, which is why the click below goes to the
        // viewport. A part that is not drawn has no valid rectangle and fails here instead of
        // clicking somewhere else.
        const QRect rect = partOf(id, part);
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(workspace->timeline()->listView()->viewport(), Qt::LeftButton, {}, rect.center());
        drainEvents();
    }

    QStringList noticeTexts() const {
        QStringList out;
        for (const auto& n : workspace->notices()) out << n.text;
        return out;
    }

    QTemporaryDir files;
    std::shared_ptr<FakeEngine> engine;
    std::shared_ptr<FakeMedia> media;
    std::shared_ptr<FakeContacts> contacts;
    std::shared_ptr<FakeTimelineActions> timelineActions;
    std::shared_ptr<ManualClock> clock;
    // A friend unless a test says otherwise. reset() makes later fetches fail, which is how tests
    // get a peer without a profile.
    std::optional<UserProfile> peerProfile = profile(1);
    std::optional<UserProfile> ownProfile;  // the signed-in user's, as loaded when made
    QList<GroupMemberContact> members;
    QList<FriendContact> friends;
    QString announcement;
    std::optional<Json> pinned;
    int profileFetches = 0;
    // By localKey() of the conversation; tests also take a sink from here to send an error down
    // the stream.
    std::map<QString, StreamSink<QList<ChatMessage>>> sinks;
    // Members are destroyed in reverse order, so workspace, window and container go in the same
    // order as in TearDown.
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ChatWorkspace> workspace;
};

}  // namespace workspace_test
