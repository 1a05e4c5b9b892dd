/*
 * Drives the reaction store, the voice bubble controller, attachment saving and image copying
 * against a scripted FakeServices, then checks both what the user would see and which calls
 * reached the services. Most answers arrive through the event loop, so a test starts an action,
 * waits with await or waitUntil, and then reads the logs. FakePlayer and NoticeLog record playback
 * commands and user notices in order. Failures and held downloads are switched on by setting
 * fields of the fake before the action that should meet them.
 */
#include "features/chat/data/media/desktop_media_service.h"
#include "features/chat/presentation/timeline/kinds/audio_message_controller.h"
#include "features/chat/presentation/timeline/kinds/message_reaction_store.h"

#include "core/utils/clock.h"
#include "kinds_test_support.h"

#include <QTemporaryDir>

using namespace orvane;
using namespace kinds_test;
using testing_support::await;
using testing_support::waitUntil;

namespace {
// Both ids get the same text, so an expectation on "s1" holds whichever of the two a call is
// logged under.
MessageSpec withServerId(const char* id) {
    MessageSpec spec;
    spec.serverId = QString::fromLatin1(id);
    spec.localId = QString::fromLatin1(id);
    return spec;
}

// Turns playback commands into lines of text, so a test can compare the exact order of calls. No
// audio is opened and no path has to exist.
class FakePlayer : public AudioMessagePlayer {
public:
    // Borrowed from the test, which must keep the list alive longer than the controller:
    // destroying a controller still writes "stop" here.
    QStringList* log;
    explicit FakePlayer(QStringList* log) : log(log) {}
    void setSource(const QString& path) override { *log << QStringLiteral("source ") + path; }
    void play() override {
        *log << QStringLiteral("play");
        // The state changes before the signal goes out, so a slot that calls isPlaying() sees the
        // new value.
        playing_ = true;
        Q_EMIT playingChanged(true);
    }
    void pause() override {
        *log << QStringLiteral("pause");
        playing_ = false;
        Q_EMIT playingChanged(false);
    }
    // Unlike play() and pause(), this sends no playingChanged; a listener that needs to know about
    // a stop has to learn it some other way.
    void stop() override {
        *log << QStringLiteral("stop");
        playing_ = false;
    }
    bool isPlaying() const override { return playing_; }
    bool playing_ = false;
};

// Every voice message has the same url, so the id alone tells two recordings apart. It is also the
// key looked up in cacheFiles.
ChatMessage voice(const char* localId) {
    MessageSpec spec;
    spec.type = QStringLiteral("audio");
    spec.localId = QString::fromLatin1(localId);
    spec.serverId = QString::fromLatin1(localId);
    spec.content = QStringLiteral(R"({"url":"/v.wav","duration":30})");
    return makeMessage(spec);
}
}  // namespace

// reactions() both reads and triggers: the first call for a message returns an empty list and
// starts the fetch, and later calls return whatever is held by then.
TEST(ReactionStore, FetchesOncePerMessageAndRefreshesOnChange) {
    auto services = std::make_shared<FakeServices>();
    services->reactions = {MessageReaction{Q("👍"), 2, true}, MessageReaction{Q("😂"), 1, false}};
    MessageReactionStore store(services);
    const ChatMessage a = makeMessage(withServerId("s1"));
    // Many bubbles and redraws of the same message, and a fresh copy of it from the store.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(store.reactions(a).empty() || i > 0);
    // The polling itself calls reactions() over and over, so it adds further redraws to the single
    // fetch expected below.
    ASSERT_TRUE(waitUntil([&] { return !store.reactions(a).empty(); }));
    // A separately built message with the same ids finds the loaded list, so the store goes by id
    // and not by object.
    EXPECT_EQ(store.reactions(makeMessage(withServerId("s1"))).size(), 2u);
    EXPECT_EQ(services->fetchedReactions, QStringList({"s1"}));

    // Without a server id there is nothing to ask the server about, so the read stays empty and
    // the fetch count stays at 1.
    MessageSpec unsent;
    unsent.serverId.reset();
    EXPECT_TRUE(store.reactions(makeMessage(unsent)).empty());
    EXPECT_EQ(services->fetchedReactions.size(), 1);

    // A chip the user gave removes it; one the user did not give adds it; each reloads.
    const auto chips = store.reactions(a);
    // chips is a copy taken before the toggles, so chips[1] still describes the second reaction
    // after the first toggle has caused a reload.
    await(store.toggle(a, chips[0]));
    await(store.toggle(a, chips[1]));
    EXPECT_EQ(services->reactionCalls, QStringList({Q("👍-"), Q("😂+")}));
    // The total of 3 fetches below is the first load plus one reload per toggle. The new list must
    // therefore come from a reload that was still pending when it was put in place here.
    services->reactions = {MessageReaction{Q("👍"), 1, false}};
    ASSERT_TRUE(waitUntil([&] { return store.reactions(a).size() == 1; }));
    EXPECT_EQ(store.reactions(a)[0].count, 1);
    EXPECT_EQ(services->fetchedReactions.size(), 3);
}

TEST(ReactionStore, FailuresKeepTheListAndReachTheCaller) {
    auto services = std::make_shared<FakeServices>();
    services->reactions = {MessageReaction{Q("👍"), 2, true}};
    MessageReactionStore store(services);
    const ChatMessage a = makeMessage(withServerId("s1"));
    store.reactions(a);
    ASSERT_TRUE(waitUntil([&] { return !store.reactions(a).empty(); }));

    // The error surfaces as an exception from the awaited task, which lets the caller decide how
    // to show it.
    services->failSetReaction = QStringLiteral("网络错误");
    EXPECT_THROW(await(store.setReaction(a, Q("❤️"), true)), std::runtime_error);
    EXPECT_EQ(services->fetchedReactions.size(), 1);  // no reload after a failed add

    services->failReactions = QStringLiteral("x");
    store.refresh(a);
    // The wait is on isLoading() because the list looks the same before and after a failed refresh
    // and could not show that it had ended.
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(QStringLiteral("s1")); }));
    EXPECT_EQ(store.reactions(a).size(), 1u);  // the last good list stays

    // A failed first load draws nothing and is not retried on every redraw.
    const ChatMessage b = makeMessage(withServerId("s2"));
    // failReactions is still set from the refresh above, so this message's very first load fails
    // as well.
    store.reactions(b);
    ASSERT_TRUE(waitUntil([&] { return !store.isLoading(QStringLiteral("s2")); }));
    EXPECT_TRUE(store.reactions(b).empty());
}

TEST(AudioMessage, DoubleClickDownloadsOnceAndPlaysItsOwnRecording) {
    auto services = std::make_shared<FakeServices>();
    services->cacheFiles = {{QStringLiteral("v1"), QStringLiteral("/cache/v1/voice_v1.wav")},
                            {QStringLiteral("v2"), QStringLiteral("/cache/v2/voice_v2.wav")}};
    // A held download stays open until release() is called, which leaves a steady window for the
    // second click.
    services->holdCache = true;
    QStringList log1, log2;
    NoticeLog notices;
    AudioMessageController first(voice("v1"), services, std::make_unique<FakePlayer>(&log1), notices.notices());
    AudioMessageController second(voice("v2"), services, std::make_unique<FakePlayer>(&log2), notices.notices());
    EXPECT_NEAR(first.width(), 198.237, 0.001);
    // The label comes from the duration of 30 in the message content, before any file has been
    // fetched.
    EXPECT_EQ(first.durationLabel(), Q("30″"));

    first.toggle();
    first.toggle();  // still fetching: ignored
    EXPECT_TRUE(first.isLoading());
    // release is an empty function until the fake has reached the held download; calling it
    // earlier would throw.
    ASSERT_TRUE(waitUntil([&] { return bool(services->release); }));
    services->release();
    ASSERT_TRUE(waitUntil([&] { return first.isPlaying(); }));
    EXPECT_EQ(services->cached, QStringList({"v1"}));
    // The source has to be set before play, and one pair of entries shows that the second click
    // did not queue another start.
    EXPECT_EQ(log1, QStringList({"source /cache/v1/voice_v1.wav", "play"}));
    EXPECT_FALSE(first.isLoading());

    services->holdCache = false;
    second.toggle();
    ASSERT_TRUE(waitUntil([&] { return second.isPlaying(); }));
    EXPECT_EQ(log2, QStringList({"source /cache/v2/voice_v2.wav", "play"}));
    EXPECT_TRUE(first.isPlaying());  // one bubble does not stop another

    first.toggle();  // pause
    first.toggle();  // plays again from the same file, without a new download
    // mid(2) skips the first "source" and "play". Resuming sets the source again instead of
    // continuing from the pause.
    EXPECT_EQ(log1.mid(2), QStringList({"pause", "source /cache/v1/voice_v1.wav", "play"}));
    EXPECT_EQ(services->cached, QStringList({"v1", "v2"}));
}

TEST(AudioMessage, FailedDownloadIsReportedAndTheNextClickTriesAgain) {
    auto services = std::make_shared<FakeServices>();
    QStringList log;
    NoticeLog notices;
    AudioMessageController bubble(voice("v1"), services, std::make_unique<FakePlayer>(&log), notices.notices());
    // cacheFiles is still empty, so the lookup of "v1" fails.
    bubble.toggle();
    ASSERT_TRUE(waitUntil([&] { return !bubble.isLoading(); }));
    EXPECT_EQ(notices.shown, QStringList({Q("!文件下载失败，请稍后重试")}));
    // No path is kept after a failure; a kept one would make the next click play instead of
    // downloading again.
    EXPECT_FALSE(bubble.localPath());
    services->cacheFiles = {{QStringLiteral("v1"), QStringLiteral("/c/v1.wav")}};
    bubble.toggle();
    ASSERT_TRUE(waitUntil([&] { return bubble.isPlaying(); }));
    EXPECT_EQ(services->cached.size(), 2);
}

// requestTranscription() acts by state: it starts a request when there is no text, does nothing
// while one is running, and flips the visibility once text is held.
TEST(AudioMessage, TranscriptAskedOnceThenToggled) {
    auto services = std::make_shared<FakeServices>();
    QStringList log;
    NoticeLog notices;
    AudioMessageController bubble(voice("v1"), services, std::make_unique<FakePlayer>(&log), notices.notices());
    services->failTranscription = QStringLiteral("boom");
    bubble.requestTranscription();
    bubble.requestTranscription();  // running: ignored
    EXPECT_TRUE(bubble.isTranscribing());
    ASSERT_TRUE(waitUntil([&] { return !bubble.isTranscribing(); }));
    EXPECT_TRUE(bubble.transcriptionFailed());
    EXPECT_TRUE(notices.shown.isEmpty());  // never a notice

    services->failTranscription.reset();
    // The earlier failure does not block a new request, and success clears the failed flag.
    bubble.requestTranscription();
    ASSERT_TRUE(waitUntil([&] { return !bubble.isTranscribing(); }));
    EXPECT_FALSE(bubble.transcriptionFailed());
    EXPECT_TRUE(bubble.isTranscriptShown());
    EXPECT_EQ(bubble.transcript(), Q("你好"));
    // With the text held, the change is immediate, so no wait is needed before the check.
    bubble.requestTranscription();
    EXPECT_FALSE(bubble.isTranscriptShown());
    bubble.requestTranscription();
    EXPECT_TRUE(bubble.isTranscriptShown());
    // The two calls are the failed and the successful request; hiding and showing again added
    // none.
    EXPECT_EQ(services->transcribed.size(), 2);

    // Another message in the bubble forgets the transcript and stops the player.
    bubble.setMessage(voice("v2"));
    EXPECT_FALSE(bubble.isTranscriptShown());
    EXPECT_TRUE(bubble.transcript().isEmpty());
    // Nothing was played in this test, so setMessage() stops the player without first checking
    // that it is running.
    EXPECT_EQ(log.last(), QStringLiteral("stop"));
}

TEST(AudioMessage, AnswersForAGoneBubbleAreDropped) {
    auto services = std::make_shared<FakeServices>();
    services->cacheFiles = {{QStringLiteral("v1"), QStringLiteral("/c/v1.wav")}};
    services->holdCache = true;
    QStringList log;
    NoticeLog notices;
    auto bubble = std::make_unique<AudioMessageController>(voice("v1"), services, std::make_unique<FakePlayer>(&log),
                                                           notices.notices());
    bubble->toggle();
    // Waiting for release makes sure the download is really under way before its bubble is
    // destroyed.
    ASSERT_TRUE(waitUntil([&] { return bool(services->release); }));
    bubble.reset();
    // The answer now arrives for a controller that no longer exists; using it here would touch
    // freed memory.
    services->release();
    // Something that must not happen cannot be waited for, so the loop runs for a while to give a
    // late answer its chance.
    testing_support::drainEvents(20);
    // The single "stop" comes from the destruction; a late answer would have added "source" and
    // "play".
    EXPECT_EQ(log, QStringList({"stop"}));
}

TEST(SaveAttachment, CancelSaveAndOpenAsksBeforePrograms) {
    auto services = std::make_shared<FakeServices>();
    NoticeLog notices;
    // Represents the view that asked for the save. Its lifetime decides whether the closing notice
    // is shown.
    QObject view;
    MessageSpec spec;
    spec.type = QStringLiteral("file");
    spec.content = QStringLiteral(R"({"url":"/f/run.exe","fileName":"run.exe","fileSize":1280})");
    const ChatMessage file = makeMessage(spec);

    QStringList asked;
    await(saveAttachment(services, notices.notices(), &view, file, [&](QString title, QString name) -> QCoro::Task<std::optional<QString>> {
        // Returning nullopt is how the chooser reports that the user cancelled, which ends the
        // save with no notice and no error.
        asked << title + QLatin1Char('|') + name;
        co_return std::nullopt;
    }));
    EXPECT_EQ(asked, QStringList({Q("保存文件|run.exe")}));
    EXPECT_TRUE(notices.shown.isEmpty());
    EXPECT_TRUE(services->saved.isEmpty());

    // Opening goes through the media service, which asks before a program.
    QStringList confirmations;
    QList<QUrl> launched;
    DesktopMediaFacilities facilities;
    // Answers "no" to the question, so openUrl must not be reached afterwards.
    facilities.confirmRiskyOpen = [&](QString path) -> QCoro::Task<bool> {
        confirmations << path;
        co_return false;
    };
    facilities.openUrl = [&](QUrl url) {
        launched << url;
        return true;
    };
    auto media = std::make_shared<DesktopMediaService>(nullptr, facilities, Clock::system(), QString());
    // Routes the fake's open call into a real DesktopMediaService, so the rule for programs is
    // tested as it runs in the application. The captured shared pointer keeps that service alive
    // as long as the callback.
    services->openFileImpl = [media](QString path) { return media->openFile(path); };

    await(saveAttachment(services, notices.notices(), &view, file,
                         [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return QString("/tmp/x/run.exe"); }));
    EXPECT_EQ(services->saved, QStringList({"/tmp/x/run.exe"}));
    ASSERT_EQ(notices.shown, QStringList({Q("文件已保存[打开]")}));
    // Runs the action behind the 打开 button of the last notice.
    notices.lastAction();
    ASSERT_TRUE(waitUntil([&] { return !confirmations.isEmpty(); }));
    // Leaves time for a launch to show up after the refusal, so that the empty list below means
    // something.
    testing_support::drainEvents();
    EXPECT_EQ(confirmations, QStringList({"/tmp/x/run.exe"}));
    EXPECT_TRUE(launched.isEmpty());

    // A view closed before the save ends shows no bar; a message without address fails.
    auto gone = std::make_unique<QObject>();
    QPointer<QObject> guard(gone.get());
    // The task is started without being awaited, so the view can be destroyed while the save is in
    // progress. The QPointer turns null at that moment.
    auto task = testing_support::startTask(saveAttachment(
        services, notices.notices(), guard, file,
        [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return QString("/tmp/x/b.exe"); }));
    gone.reset();
    ASSERT_TRUE(waitUntil([&] { return task->done; }));
    // Still the one notice from the previous save.
    EXPECT_EQ(notices.shown.size(), 1);

    spec.content = QStringLiteral(R"({"fileName":"a.txt"})");
    EXPECT_THROW(await(saveAttachment(services, notices.notices(), &view, makeMessage(spec),
                                      [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return QString("/t/a"); })),
                 std::runtime_error);
}

TEST(CopyImage, CopiesTheCachedFullPictureAndReportsEveryOutcome) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // These bytes are not a decodable picture, so the match on the clipboard shows that the file's
    // content is handed over unchanged.
    out.write("PNGDATA");
    // Closing flushes the buffered bytes to disk before the copy reads the file.
    out.close();
    auto services = std::make_shared<FakeServices>();
    services->cacheFiles = {{QStringLiteral("i1"), path}};
    NoticeLog notices;
    QObject view;
    MessageSpec spec;
    spec.type = QStringLiteral("image");
    spec.localId = QStringLiteral("i1");
    const ChatMessage image = makeMessage(spec);
    await(copyImageToClipboard(services, notices.notices(), &view, image));
    EXPECT_EQ(services->clipboard, QList<QByteArray>({"PNGDATA"}));
    // Here the download works and the clipboard refuses, whereas the "missing" id below already
    // fails at the download. Both end in the same notice.
    services->clipboardResult = false;
    await(copyImageToClipboard(services, notices.notices(), &view, image));
    spec.localId = QStringLiteral("missing");
    await(copyImageToClipboard(services, notices.notices(), &view, makeMessage(spec)));
    EXPECT_EQ(notices.shown, QStringList({Q("图片已复制"), Q("复制失败"), Q("复制失败")}));
}
