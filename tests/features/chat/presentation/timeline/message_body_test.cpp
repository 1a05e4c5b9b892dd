// The bubble of each message in the real timeline: the context menu by message state, the
// actions it runs, clicks on the parts of each kind, bubble sizes and reactions.
#include "core/widgets/app_file_dialog.h"
#include "core/widgets/app_window_compositing.h"
#include "timeline_fixture.h"

#include "features/chat/presentation/timeline/kinds/image_preview_overlay.h"
#include "features/chat/presentation/timeline/kinds/message_dialogs.h"
#include "features/chat/presentation/timeline/kinds/reaction_chips.h"
#include "features/chat/presentation/timeline/message_context_menu.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>

using namespace timeline_test;
using kinds_test::Q;

namespace {

// A message of `type` whose content is `content` and whose text is `text`.
std::function<void(ChatMessageFields&)> kindOf(const char* type, const char* content, const char* text = "") {
    // The pointers are captured as they are and decoded only when a message is built, so they must
    // outlive the returned function; the callers pass literals.
    return [type, content, text](ChatMessageFields& f) {
        f.msgType = QString::fromLatin1(type);
        f.content = QString::fromUtf8(content);
        f.contentText = QString::fromUtf8(text);
    };
}

std::function<void(ChatMessageFields&)> both(std::function<void(ChatMessageFields&)> a,
                                              std::function<void(ChatMessageFields&)> b) {
    // `a` runs first, so where both set the same field the value from `b` stays.
    return [a, b](ChatMessageFields& f) {
        a(f);
        b(f);
    };
}

// A player that plays at once and remembers its source.
class RecordingPlayer : public AudioMessagePlayer {
public:
    // The list belongs to the test and must outlive the player, which is handed over to the
    // timeline's environment.
    explicit RecordingPlayer(QStringList* sources) : sources_(sources) {}
    void setSource(const QString& path) override { *sources_ << path; }
    void play() override {
        playing_ = true;
        Q_EMIT playingChanged(true);
    }
    void pause() override {
        playing_ = false;
        Q_EMIT playingChanged(false);
    }
    // Sends no signal, unlike play and pause, so a listener hears nothing of a stop.
    void stop() override { playing_ = false; }
    bool isPlaying() const override { return playing_; }

private:
    QStringList* sources_;
    bool playing_ = false;
};

// Finds the parts of a message by its id and sends real mouse and menu events to the list's
// viewport, so tests go through the same hit testing as a user. Positions are looked up again for
// each event, since rows move whenever inputs, pictures or reactions change.
class BodyTest : public TimelineTest {
protected:
    MessageTimelineInputs withReply(MessageTimelineInputs in) {
        // Both callbacks write into `events` with a prefix, so one list shows which of them ran,
        // for which message and in what order.
        in.onReply = [this](const ChatMessage& m) { events << QStringLiteral("reply:") + m.localId(); };
        in.onLocateMessage = [this](const QString& id) { events << QStringLiteral("locate:") + id; };
        return in;
    }

    QWidget* viewport() const { return timeline->listView()->viewport(); }
    // Whether the list laid the row out at the height its parts need now.
    bool laidOutAsMeasured(const QString& id) const {
        // Pending layout work is carried out first; otherwise the old height would be compared
        // with the new geometry.
        timeline->listView()->layoutNow();
        return timeline->listView()->visualRect(timeline->model()->index(rowOf(id))).height() ==
               rowGeometry(id).height;
    }
    // Room for every row of a test at once.
    void tall() {
        window->setFixedSize(720, 1400);
        drainEvents();
    }

    TimelineRowGeometry rowGeometry(const QString& id) const {
        // Measures with the width the list gives the row at this moment, so a resized window is
        // taken into account.
        const QRect rect = timeline->listView()->visualRect(timeline->model()->index(rowOf(id)));
        return MessageTimelineDelegate::geometry(*timeline->model(), rowOf(id), rect.width(),
                                                 AppTheme::of(timeline->listView()));
    }
    // A part of a message's body in viewport coordinates.
    QRect bodyPart(const QString& id, QRect MessageBodyGeometry::*part) const {
        // Part rectangles are relative to the body, so they are moved by the body's place in the
        // viewport before anything is clicked.
        const QRect body = timeline->partRect(rowOf(id), TimelineHit::body);
        return (rowGeometry(id).bodyParts.*part).translated(body.topLeft());
    }

    MessageContextMenu* rightClick(const QString& id) {
        const QPoint at = bodyPart(id, &MessageBodyGeometry::bubble).center();
        // QTest's mouse clicks go straight to the widget and do not bring a context menu event
        // with them, so one is sent by hand. The result is null if no menu opened.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &event);
        drainEvents();
        return timeline->openMenu();
    }
    QStringList menuOf(const QString& id, QStringList* red = nullptr) {
        MessageContextMenu* menu = rightClick(id);
        // A placeholder instead of an empty list, so a menu that failed to open differs from one
        // without entries in the failure output.
        if (!menu) return {QStringLiteral("<no menu>")};
        const QStringList labels = menu->labels();
        if (red) *red = menu->destructiveLabels();
        // Labels are read before closing, and the menu is closed so that the next right click
        // starts without an open popup.
        menu->close();
        drainEvents();
        return labels;
    }
    // Picks an entry of the message's menu as the user would.
    void choose(const QString& id, const QString& label) {
        MessageContextMenu* menu = rightClick(id);
        // A failed ASSERT leaves this helper alone; the calling test carries on and usually fails
        // at its next check.
        ASSERT_TRUE(menu) << label.toStdString();
        QAction* picked = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == label) picked = action;
        ASSERT_TRUE(picked) << label.toStdString();
        picked->trigger();
        drainEvents();
    }
    void clickAt(QPoint point) {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, point);
        drainEvents();
    }
    template <typename D>
    D* dialog() {
        // Null both when no dialog is open and when the open one is of another type, so callers
        // assert on it before use.
        return qobject_cast<D*>(timeline->openDialog());
    }
};

}  // namespace

// The entries a right click on a real bubble offers, by the message's state; the recall
// window ends at 121 whole seconds.
// The save dialog is awaited on the timeline's window: a sign-out deleting the window while it
// is open ends the choice without a path.
TEST_F(BodyTest, TheSaveDialogIsAwaitedAndEndsWithTheWindow) {
    show();
    const SaveFileChooser choose = timeline->kindEnvironment()->saveChooser();
    // Started without being awaited, so the test can look at the open dialog while the choice is
    // still pending.
    auto choosing = testing_support::startTask(choose(QStringLiteral("保存文件"), QStringLiteral("季度报告.pdf")));
    QPointer<QFileDialog> dialog;
    ASSERT_TRUE(waitUntil([&] {
        dialog = window->findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_FALSE(choosing->done);  // waits on the client's loop, not one of its own
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("保存文件"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("季度报告.pdf")));
    // The timeline goes with its window, so the fixture's pointer is cleared before the window is
    // given up.
    timeline = nullptr;
    // Ownership is released first, since deleteLater destroys the window from the event loop and
    // the smart pointer must not delete it a second time.
    window.release()->deleteLater();
    ASSERT_TRUE(waitUntil([&] { return choosing->done; }));
    EXPECT_FALSE(choosing->failure);
    // The task ended with an answer, and that answer is "no path"; a failure would have been
    // reported separately above.
    EXPECT_EQ(*choosing->value, std::nullopt);
    EXPECT_TRUE(dialog.isNull());
    drainEvents();
}

// A save dialog proposes the attachment's name in a folder of the user's (the downloads
// folder, or home), never the program's working folder; after a save, the folder last chosen.
TEST_F(BodyTest, TheSaveDialogStartsWhereTheUserKeepsFiles) {
    // A folder remembered from an earlier test would take the place of the downloads folder in the
    // first pass.
    orvane::forgetFileDialogChoicesForTesting();
    show();
    const SaveFileChooser choose = timeline->kindEnvironment()->saveChooser();
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Follows the rule under test: home stands in where the system has no downloads folder.
    if (!QFileInfo(downloads).isDir()) downloads = QDir::homePath();
    QTemporaryDir chosenFolder;
    ASSERT_TRUE(chosenFolder.isValid());
    const QString first = chosenFolder.filePath(QStringLiteral("季度报告.pdf"));
    // The order matters: the first pass saves into chosenFolder, and that choice is what the
    // second pass expects to find as its starting folder.
    for (const QString& expectedFolder : {downloads, chosenFolder.path()}) {
        auto choosing = testing_support::startTask(choose(QStringLiteral("保存文件"), QStringLiteral("季度报告.pdf")));
        QPointer<QFileDialog> dialog;
        ASSERT_TRUE(waitUntil([&] {
            dialog = window->findChild<QFileDialog*>();
            return dialog && dialog->isVisible();
        }));
        // Both sides are made canonical, because a temporary or home folder may be reached through
        // a symbolic link and would then differ as text.
        EXPECT_EQ(QFileInfo(dialog->directory().path()).canonicalFilePath(),
                  QFileInfo(expectedFolder).canonicalFilePath());
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("季度报告.pdf"));
        if (expectedFolder == downloads) {
            dialog->selectFile(first);
            // QFileDialog declares accept() protected, while QDialog's is public; the call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog.data())->accept();
            ASSERT_TRUE(waitUntil([&] { return choosing->done; }));
            EXPECT_EQ(choosing->value->value_or(QString()), first);
        } else {
            // The second pass has nothing left to save, so the dialog is cancelled and the test
            // just waits for the choice to end.
            dialog->reject();
            ASSERT_TRUE(waitUntil([&] { return choosing->done; }));
        }
        drainEvents();
    }
}

TEST_F(BodyTest, MenuEntriesByMessageStateOnARightClick) {
    show();
    const Conversation group = conversationOf("g1", ConversationType::Group, Q("产品群"));
    const Conversation chat = conversationOf("p7", ConversationType::Private, Q("王五"));
    // The test messages are sent at this moment; each case sets the clock to it plus ageMs before
    // the menu opens.
    const qint64 sentMs = at(0).toMSecsSinceEpoch();
    auto failedOwn = [](ChatMessageFields& f) {
        f.serverId.reset();
        f.syncState = MessageSyncState::Failed;
        f.status = 4;
    };
    // Removes the server id and leaves the rest alone, which sets an assistant's reply from its
    // history apart from a pending or failed message.
    auto history = [](ChatMessageFields& f) { f.serverId.reset(); };
    struct Case {
        const char* name;
        ChatMessage message;
        Conversation conversation;
        qint64 ageMs;
        // Labels are joined by blanks for comparison, so a label containing a blank would blur the
        // boundary between two entries.
        const char* labels;
        const char* red;
    };
    // The first two rows differ by 100 ms of age and by the recall entry alone. Pinning shows up
    // in the group rows for confirmed messages, also for another user's file, and is absent from
    // the private chat.
    const std::vector<Case> cases = {
        {"own text 120.9 s old in a group", message("a", 0, "me", true), group, 120'900,
         "回复 转发 回应 复制 收藏 撤回 置顶消息 多选 删除", "撤回 删除"},
        {"own text 121 s old", message("a", 0, "me", true), group, 121'000,
         "回复 转发 回应 复制 收藏 置顶消息 多选 删除", "删除"},
        {"own text sent in the future", message("a", 0, "me", true), chat, -5'000,
         "回复 转发 回应 复制 收藏 撤回 多选 删除", "撤回 删除"},
        {"another user's text in a private chat", message("a", 0, "u3"), chat, 1'000,
         "回复 转发 回应 复制 收藏 举报 多选 删除", "举报 删除"},
        {"own pending text", message("a", 0, "me", true, "hi", pending), group, 0, "复制", ""},
        {"own pending image", message("a", 0, "me", true, "", both(pending, kindOf("image", R"({"url":"/p.png"})"))),
         group, 0, "复制图片 另存为", ""},
        {"own pending voice", message("a", 0, "me", true, "", both(pending, kindOf("audio", R"({"duration":3})"))),
         group, 0, "转文字 另存为", ""},
        {"own failed text", message("a", 0, "me", true, "hi", failedOwn), group, 0, "复制 删除", "删除"},
        {"assistant reply from its history", message("a", 0, "bot", false, "答复", history), chat, 0, "复制", ""},
        {"another user's file in a group", message("a", 0, "u2", false, "", kindOf("file", R"({"fileName":"a.pdf"})")),
         group, 0, "回复 转发 回应 收藏 另存为 置顶消息 举报 多选 删除", "举报 删除"},
    };
    for (const Case& c : cases) {
        setInputs(inputs({c.message}, c.conversation));
        clock->setNow(sentMs + c.ageMs);
        QStringList red;
        EXPECT_EQ(menuOf("a", &red).join(' '), Q(c.labels)) << c.name;
        EXPECT_EQ(red.join(' '), Q(c.red)) << c.name;
        // The cases share the id "a", so the row is taken away before the next message with that
        // id arrives.
        setInputs(inputs({}, c.conversation));
    }
}

// Each entry reaches its engine action or the workspace's callback, with its notice.
TEST_F(BodyTest, MenuActionsReachTheEngineAndTellTheOutcome) {
    show();
    // Late enough to follow both messages, yet early enough that 撤回 is still in the menu of "m".
    clock->setNow(at(30).toMSecsSinceEpoch());
    setInputs(withReply(inputs({message("o", 0, "u2", false, "别人的话"), message("m", 10, "me", true, "我的话")})));

    choose("m", Q("撤回"));
    EXPECT_EQ(actions->calls, QStringList{"recall:m"});
    EXPECT_EQ(barTexts(), QStringList{Q("消息已撤回")});
    // Nothing feeds a recalled "m" back into the inputs, so it keeps its full menu and can be used
    // for the next choices.
    choose("m", Q("置顶消息"));
    choose("m", Q("收藏"));
    EXPECT_EQ(actions->calls, QStringList({"recall:m", "pin:g1:m", "favorite:m"}));
    EXPECT_TRUE(barTexts().contains(Q("已收藏")));

    // Copying goes to the system clipboard and not through the engine, so it adds nothing to
    // `calls`.
    choose("m", Q("复制"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Q("我的话"));
    choose("o", Q("回复"));
    EXPECT_EQ(events, QStringList{"reply:o"});
    choose("o", Q("多选"));
    EXPECT_TRUE(timeline->state().selecting());
    EXPECT_EQ(timeline->state().selectedIds(), QStringList{"o"});
    // Selection mode is left again before the test goes on with single messages and their menus.
    timeline->cancelSelection();

    // Deleting asks first; only "删除" deletes.
    actions->calls.clear();
    choose("m", Q("删除"));
    ASSERT_TRUE(dialog<DeleteMessageDialog>());
    dialog<DeleteMessageDialog>()->cancelButton()->click();
    drainEvents();
    EXPECT_TRUE(actions->calls.isEmpty());
    choose("m", Q("删除"));
    ASSERT_TRUE(dialog<DeleteMessageDialog>());
    dialog<DeleteMessageDialog>()->deleteButton()->click();
    // Deletion runs as a task after the click, so the call is waited for instead of being checked
    // right away.
    ASSERT_TRUE(waitUntil([&] { return actions->calls == QStringList{"delete:m"}; }));

    // A report of blanks sends nothing and says nothing; a reason is sent trimmed.
    actions->calls.clear();
    // Notices from earlier steps may still be listed, so silence is proved by comparing with this
    // copy and not with an empty list.
    const QStringList barsBefore = barTexts();
    choose("o", Q("举报"));
    ASSERT_TRUE(dialog<ReportMessageDialog>());
    dialog<ReportMessageDialog>()->field()->setPlainText(QStringLiteral("   "));
    dialog<ReportMessageDialog>()->submitButton()->click();
    drainEvents();
    EXPECT_TRUE(actions->calls.isEmpty());
    EXPECT_EQ(barTexts(), barsBefore);
    choose("o", Q("举报"));
    dialog<ReportMessageDialog>()->field()->setPlainText(Q("  广告  "));
    dialog<ReportMessageDialog>()->submitButton()->click();
    // The notice is shown after the engine's call has returned, so once it is there the call can
    // be checked directly.
    ASSERT_TRUE(waitUntil([&] { return barTexts().contains(Q("已提交举报")); }));
    EXPECT_EQ(actions->calls, QStringList{Q("report:o:广告")});

    // The chooser always adds the chosen reaction.
    choose("o", Q("回应"));
    ASSERT_TRUE(dialog<ReactionChooserDialog>());
    // The first button is 👍. Reactions go through the kind services and not the engine's actions,
    // which is why the call appears in reactionCalls, with "+" for adding.
    dialog<ReactionChooserDialog>()->findChildren<QPushButton*>().first()->click();
    ASSERT_TRUE(waitUntil([&] { return services->reactionCalls == QStringList{Q("👍+")}; }));
}

// A failed action shows the engine's text on red and changes nothing; an action chosen
// after its message left the timeline does nothing.
TEST_F(BodyTest, FailuresAreShownAndAGoneMessageIsLeftAlone) {
    show();
    clock->setNow(at(30).toMSecsSinceEpoch());
    setInputs(inputs({message("m", 10, "me", true, "我的话"), message("n", 20, "me", true, "再说一句")}));
    // The failure is set before the choice, and the notice must carry this exact text with no
    // success notice beside it.
    actions->failure = Q("仅可撤回已发送的自己的消息");
    choose("m", Q("撤回"));
    EXPECT_EQ(barTexts(), QStringList{Q("仅可撤回已发送的自己的消息")});
    EXPECT_EQ(timeline->model()->rowCount(), 2);

    actions->failure.clear();
    // Emptied so that the final check sees only calls made after the message left.
    actions->calls.clear();
    MessageContextMenu* menu = rightClick("n");
    ASSERT_TRUE(menu);
    // The menu for "n" is still open while its message disappears; its actions stay usable and are
    // triggered on purpose below.
    setInputs(inputs({message("m", 10, "me", true, "我的话")}));
    for (QAction* action : menu->actions())
        if (action->text() == Q("撤回")) action->trigger();
    drainEvents();
    EXPECT_TRUE(actions->calls.isEmpty());
}

// The menu of the newest message, near the window's bottom edge, opens upwards inside the
// window with every entry in view, where the screen would let it open downwards.
TEST_F(BodyTest, TheMenuOfTheNewestMessageOpensUpwardsInsideTheWindow) {
    show();
    // Puts the window at the top left, which leaves screen space below it for a menu to open
    // downwards.
    window->move(0, 0);
    // A failed message has a short menu, so the screen alone would have room below it.
    auto failed = [](ChatMessageFields& f) {
        f.serverId.reset();
        f.syncState = MessageSyncState::Failed;
        f.status = 4;
    };
    setInputs(inputs({message("m", 10, "lina", false, "第一句"), message("n", 20, "me", true, "没发出去", failed)}));
    // Opened once just to learn the menu's height, which decides the size of the window below.
    MessageContextMenu* menu = rightClick("n");
    ASSERT_TRUE(menu);
    const int menuHeight = menu->sizeHint().height();
    menu->close();
    drainEvents();

    // Tall enough to hold the whole menu, but too low for it to fit beneath the message.
    window->setFixedSize(kWidth, menuHeight + 80);
    drainEvents();
    const QPoint at = viewport()->mapToGlobal(bodyPart("n", &MessageBodyGeometry::bubble).center());
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    // These two conditions check the setup: opening downwards would leave the window but still fit
    // on the screen. Without them the test could pass although only the screen's edge had been
    // respected.
    ASSERT_GT(at.y() + menuHeight, frame.bottom());
    ASSERT_LE(at.y() + menuHeight, window->screen()->availableGeometry().bottom());
    menu = rightClick("n");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(frame.contains(menu->geometry())) << menu->geometry().y() << "+" << menu->height();
    // The menu ends at or above the point clicked, which shows it opened upwards instead of merely
    // being pushed into the frame.
    EXPECT_LE(menu->geometry().bottom(), at.y());
    menu->close();
    drainEvents();
}

// Clicks on the content of each kind lead where they should; the reply header locates its
// target.
TEST_F(BodyTest, ClicksOnThePartsOfEachKind) {
    show();
    tall();
    // Holds the user id and the group passed along; an absent group is nullopt, which is different
    // from an empty id.
    QList<QPair<QString, std::optional<QString>>> profiles;
    timeline->kindEnvironment()->setProfileOpener(
        [&](const QString& id, std::optional<QString> groupId) { profiles.append({id, groupId}); });
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.pdf"));
    QStringList proposed;
    // Answers at once with `target` and notes the proposed name, so no real dialog opens in this
    // test.
    timeline->kindEnvironment()->setSaveChooser([&](QString, QString name) -> QCoro::Task<std::optional<QString>> {
        proposed << name;
        co_return target;
    });
    const char* mention = R"([{"type":"mention","targetId":"u7","displayText":"@小林"}])";
    setInputs(withReply(inputs({
        message("img", 0, "u2", false, "", kindOf("image", R"({"url":"/p/a.png"})")),
        message("vid", 10, "u2", false, "", kindOf("video", R"({"thumbnailUrl":"/p/a.png","downloadUrl":"/v/a.mp4"})")),
        message("mute", 20, "u2", false, "", kindOf("video", R"({"thumbnailUrl":"/p/a.png"})")),
    })));
    clickAt(bodyPart("vid", &MessageBodyGeometry::content).center());
    clickAt(bodyPart("mute", &MessageBodyGeometry::content).center());
    // One address for two clicks: the video without a download address opens nothing.
    EXPECT_EQ(services->openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://im.example.test/v/a.mp4"))});
    clickAt(bodyPart("img", &MessageBodyGeometry::content).center());
    auto* overlay = window->findChild<ImagePreviewOverlay*>();
    ASSERT_TRUE(overlay);
    // The fake has no picture for this address, so any state other than Loading ends the wait, a
    // failed load included.
    ASSERT_TRUE(waitUntil([&] { return overlay->state() != ImagePreviewOverlay::State::Loading; }));
    // `contains` and not equality, since the bubbles ask the same loader for their pictures at
    // widths of their own.
    EXPECT_TRUE(services->loadWidths.contains(KindPictureCache::kPreviewDecodeWidth));
    overlay->closeButton()->click();
    drainEvents();

    // Kept in a variable because the reply's header below is compared with this card's display
    // text.
    const ChatMessage card =
        message("card", 10, "u2", false, "", kindOf("business_card", R"({"nickname":"Lina","userId":"u9"})"));
    setInputs(withReply(inputs({
        message("file", 0, "u2", false, "", kindOf("file", R"({"fileName":"报告.pdf","fileSize":1280,"url":"/f/a"})")),
        card,
        message("mention", 20, "u2", false, "", kindOf("text", mention)),
        message("link", 30, "u2", false, "www.example.com"),
        message("reply", 40, "u2", false, "", kindOf("text", R"({"text":"好的","replyToMessageId":"card"})", "好的")),
    })));
    clickAt(bodyPart("file", &MessageBodyGeometry::content).center());
    ASSERT_TRUE(waitUntil([&] { return !services->saved.isEmpty(); }));
    EXPECT_EQ(services->saved, QStringList{target});
    // The name offered to the chooser is the message's file name, not the last part of its
    // address, which is "a".
    EXPECT_EQ(proposed, QStringList{Q("报告.pdf")});
    // The notice after a save offers to open the file; its button is found by object name because
    // it sits in the window, not in the list.
    auto* open = window->findChild<QPushButton*>(QStringLiteral("appTransientBarAction"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), Q("打开"));
    open->click();
    ASSERT_TRUE(waitUntil([&] { return services->openedFiles == QStringList{target}; }));

    clickAt(bodyPart("card", &MessageBodyGeometry::content).center());
    clickAt(bodyPart("mention", &MessageBodyGeometry::content).center());
    // The card opens its profile without a group, while the mention passes on g1, the group it was
    // made in.
    EXPECT_EQ(profiles, (QList<QPair<QString, std::optional<QString>>>{{"u9", std::nullopt}, {"u7", "g1"}}));
    clickAt(bodyPart("link", &MessageBodyGeometry::content).center());
    EXPECT_EQ(services->openedUrls.last(), QUrl(QStringLiteral("https://www.example.com")));
    // The reply stored neither name nor text, so the quote comes from the card that is also in the
    // timeline.
    EXPECT_EQ(rowGeometry("reply").bodyParts.headerText, Q("回复 群成员：") + card.displayText());
    clickAt(bodyPart("reply", &MessageBodyGeometry::header).center());
    EXPECT_EQ(events, QStringList{"locate:card"});

    // In a private chat a mention opens the profile without a group.
    setInputs(inputs({message("mention", 0, "u3", false, "", kindOf("text", mention))},
                     conversationOf("p7", ConversationType::Private, Q("王五"))));
    clickAt(bodyPart("mention", &MessageBodyGeometry::content).center());
    EXPECT_EQ(profiles.last(), (QPair<QString, std::optional<QString>>{"u7", std::nullopt}));
}

// A voice bubble clicked twice while its recording downloads fetches it once and plays its
// own file; its row is drawn anew as the player changes.
// A quote follows its message: once the quoted message is recalled the reply quotes it as
// recalled at once, in the replier's own timeline too, where the stored reply still carries
// the text it quoted when it was sent. The reply's row is drawn and measured anew.
TEST_F(BodyTest, AQuoteFollowsTheRecallOfItsMessage) {
    // The reply carries its own copy of the quoted name and text, the case in which a stale quote
    // could stay on screen.
    const auto reply = kindOf(
        "text",
        R"({"text":"好的","replyToMessageId":"t","replyToSenderNickname":"成员甲","replyToContent":"请看文档"})",
        "好的");
    const auto recalledTarget = [](ChatMessageFields& f) { f.status = 3; };
    show();
    setInputs(inputs({message("t", 0, "u2", false, Q("请看文档")), message("r", 10, "me", true, "", reply)}));
    // Lets the first layout settle, so that later changes of the row come from the recall.
    ASSERT_TRUE(waitUntil([&] { return laidOutAsMeasured("r"); }));
    EXPECT_EQ(rowGeometry("r").bodyParts.headerText, Q("回复 成员甲：请看文档"));

    QList<int> changed;
    QObject::connect(timeline->model(), &QAbstractItemModel::dataChanged, timeline,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         // A single signal may cover several rows, so the whole range is noted and
                         // not just its first row.
                         for (int row = from.row(); row <= to.row(); ++row) changed << row;
                     });
    // "r" is built exactly as before and only "t" changes its status, so a timeline comparing the
    // reply with its old self would find nothing to redraw.
    setInputs(inputs({message("t", 0, "u2", false, Q("请看文档"), recalledTarget),
                      message("r", 10, "me", true, "", reply)}));
    drainEvents();
    // The name stays the one stored in the reply; only the quoted text gives way to the recall
    // notice.
    EXPECT_EQ(rowGeometry("r").bodyParts.headerText, Q("回复 成员甲：[消息已撤回]"));
    EXPECT_TRUE(changed.contains(rowOf("r"))) << "the reply is not drawn again";
    EXPECT_TRUE(laidOutAsMeasured("r"));
}

// Repeated clicks during a download must share one request, and the file is played once it
// arrives. The download is held open while the clicks come in, then released, and the lists of
// requests and player sources show how often each step ran.
TEST_F(BodyTest, VoiceDoubleClickDownloadsOnceAndPlays) {
    show();
    QStringList sources;
    timeline->kindEnvironment()->setPlayerFactory([&] { return std::make_unique<RecordingPlayer>(&sources); });
    // Set before the message is shown, so the very first request is held.
    services->holdCache = true;
    services->cacheFiles = {{QStringLiteral("v"), QStringLiteral("/tmp/voice_v.m4a")}};
    setInputs(inputs({message("v", 0, "u2", false, "", kindOf("audio", R"({"url":"/a/v.m4a","duration":30})"))}));
    const QSize before = bodyPart("v", &MessageBodyGeometry::content).size();
    EXPECT_EQ(before.width(), 199);  // 198.237... rounded up
    // Near the left edge, where the point lies inside the bubble whatever its width; the narrowest
    // is 96.
    const QPoint bubble = bodyPart("v", &MessageBodyGeometry::content).topLeft() + QPoint(20, 20);
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, bubble);
    // One more click after the double click, still before the release, so it also meets a download
    // under way.
    clickAt(bubble);
    drainEvents();
    EXPECT_EQ(services->cached, QStringList{"v"});
    ASSERT_TRUE(services->release);
    // The held call looks at its flag every 5 ms, so playback starts a little later and is waited
    // for.
    services->release();
    ASSERT_TRUE(waitUntil([&] { return !sources.isEmpty(); }));
    EXPECT_EQ(sources, QStringList{"/tmp/voice_v.m4a"});
    // Checked a second time, because a queued click could have asked for the file again once the
    // first download ended.
    EXPECT_EQ(services->cached, QStringList{"v"});
    ASSERT_TRUE(timeline->kindEnvironment()->audioIfAny(QStringLiteral("v")));
    EXPECT_TRUE(timeline->kindEnvironment()->audioIfAny(QStringLiteral("v"))->isPlaying());

    // "转文字" through the menu opens the transcript under the bubble: the row grows.
    services->transcriptText = Q("明天见");
    choose("v", Q("转文字"));
    ASSERT_TRUE(waitUntil([&] { return bodyPart("v", &MessageBodyGeometry::content).height() > before.height(); }));
    EXPECT_EQ(services->transcribed, QStringList{"v"});
    EXPECT_TRUE(laidOutAsMeasured("v"));
}

// Picture bubbles take the loader's picture size once it arrives; the row is measured anew
// without resetting the model.
TEST_F(BodyTest, PictureBubbleSizesFollowTheLoader) {
    auto solid = [](QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        return image;
    };
    // Keyed by the full address, since the fake's resolveRemoteUrl puts its origin in front of
    // "/p/...". "gone" is left out on purpose: its load ends with a null image.
    services->images = {{QStringLiteral("https://im.example.test/p/big.png"), solid({640, 480})},
                        {QStringLiteral("https://im.example.test/p/small.png"), solid({300, 200})}};
    show();
    // Counted from before the first inputs, so filling the timeline must not reset the model
    // either.
    int resets = 0;
    QObject::connect(timeline->model(), &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
    // Laid out at once, while the pictures still load.
    timeline->setInputs(inputs({message("big", 0, "u2", false, "", kindOf("image", R"({"url":"/p/big.png"})")),
                                message("small", 10, "u2", false, "", kindOf("image", R"({"url":"/p/small.png"})")),
                                message("gone", 20, "u2", false, "", kindOf("image", R"({"url":"/p/gone.png"})")),
                                message("none", 30, "u2", false, "", kindOf("image", R"({})"))}));
    timeline->listView()->layoutNow();
    // 220x150 is the box while a picture loads. A message without any address has nothing to wait
    // for and takes the 180x120 box at once.
    EXPECT_EQ(timeline->partRect(rowOf("small"), TimelineHit::body).size(), QSize(220, 150));
    EXPECT_EQ(timeline->partRect(rowOf("none"), TimelineHit::body).size(), QSize(180, 120));
    ASSERT_TRUE(waitUntil([&] {
        // "small" takes its own size, 300x200, since it fits the limits; "gone" shrinks from the
        // loading box to the one for no picture.
        return timeline->partRect(rowOf("small"), TimelineHit::body).size() == QSize(300, 200) &&
               timeline->partRect(rowOf("gone"), TimelineHit::body).size() == QSize(180, 120);
    }));
    // 640x480 is halved to 320x240 by the width limit of 320.
    EXPECT_EQ(timeline->partRect(rowOf("big"), TimelineHit::body).size(), QSize(320, 240));
    EXPECT_EQ(resets, 0);
    // The list's layout followed the new heights.
    for (const char* id : {"big", "small", "gone"}) EXPECT_TRUE(laidOutAsMeasured(QString::fromLatin1(id))) << id;
}

// Reactions come once per message, sit under the bubble and toggle on a click.
TEST_F(BodyTest, ReactionChipsLoadOnceAndToggle) {
    // The third value says whether the user reacted this way already, which decides below if a
    // click removes or adds. The fake gives the same answer for each message it is asked about.
    services->reactions = {{Q("👍"), 2, true}, {Q("❤️"), 1, false}};
    show();
    timeline->setInputs(inputs({message("a", 0, "u2"), message("local", 10, "me", true, "hi", pending)}));
    timeline->listView()->layoutNow();  // before the reactions come
    // Waited for on "a" because its reactions come asynchronously; the check on "local" after it
    // is then no longer too early.
    ASSERT_TRUE(waitUntil([&] { return !rowGeometry("a").bodyParts.chips.isNull(); }));
    EXPECT_TRUE(rowGeometry("local").bodyParts.chips.isNull());
    EXPECT_TRUE(laidOutAsMeasured("a"));  // the row grew when they came
    // Neither painting nor equal inputs may ask again; otherwise each repaint would send another
    // request.
    for (int i = 0; i < 3; ++i) viewport()->repaint();
    setInputs(inputs({message("a", 0, "u2"), message("local", 10, "me", true, "hi", pending)}));
    EXPECT_EQ(services->fetchedReactions, QStringList{"a"});  // the unsent one asks nothing

    const TimelineRowGeometry g = rowGeometry("a");
    const QRect body = timeline->partRect(rowOf("a"), TimelineHit::body);
    // QRect::bottom() is the last row inside the bubble, so this leaves at least three clear rows
    // of pixels between the two.
    EXPECT_GE(g.bodyParts.chips.top(), g.bodyParts.bubble.bottom() + 4);
    // Computed with the same function and font role as the drawn chips, and relative to the body,
    // so each rectangle is moved to the viewport before the click.
    const auto chips = reactionChipRects(g.bodyParts.reactions, g.bodyParts.chips, false,
                                         AppTheme::light().font(AppTextRole::BodySmall));
    ASSERT_EQ(chips.size(), 2u);
    clickAt(chips[0].translated(body.topLeft()).center());
    clickAt(chips[1].translated(body.topLeft()).center());
    ASSERT_TRUE(waitUntil([&] { return services->reactionCalls.size() == 2; }));
    // The user's own 👍 is taken back and the ❤️ is added. The fake's counts do not change, so the
    // chips stay where they were measured.
    EXPECT_EQ(services->reactionCalls, QStringList({Q("👍-"), Q("❤️+")}));
    // One load at first and one after each of the two toggles make three.
    ASSERT_TRUE(waitUntil([&] { return services->fetchedReactions.size() == 3; }));  // reloaded after each
}

// A timeline holding every kind, with headers, hits and reactions, rendered for a person
// to look at.
TEST_F(BodyTest, EveryKindInOneTimeline) {
    QImage photo(480, 320, QImage::Format_ARGB32);
    photo.fill(QColor(0xFF78A9FF));
    // The image, the video's thumbnail and the second search hit share this one picture.
    services->images = {{QStringLiteral("https://im.example.test/p.png"), photo}};
    services->reactions = {{Q("👍"), 3, true}, {Q("😂"), 1, false}};
    show();
    // Tall enough to show all the rows in one picture without scrolling.
    window->setFixedSize(760, 2300);
    drainEvents();
    auto hitsOf = [](std::vector<ChatMessage> hits) {
        return [hits](ChatMessageFields& f) { f.attachedSearchHits = hits; };
    };
    const std::vector<ChatMessage> hits = {
        message("h1", 0, "u2", false, Q("下周一开会"), [](ChatMessageFields& f) { f.senderNickname = Q("成员甲"); }),
        message("h2", 0, "u3", false, "", kindOf("image", R"({"url":"/p.png"})"))};
    // Ends with a type that has no content and no look of its own, so the fallback bubble appears
    // in the picture too.
    setInputs(inputs({
        message("text", 0, "u2", false, "",
                kindOf("text", R"([{"type":"mention","targetId":"u7","displayText":"@小林"},{"type":"text","value":" 请看 www.example.com 的文档 "},{"type":"emoji","value":"微笑"}])")),
        message("mine", 5, "me", true, Q("收到，我来处理")),
        message("reply", 10, "me", true, "", kindOf("text", R"({"text":"好的","replyToMessageId":"text","replyToSenderNickname":"成员甲","replyToContent":"请看文档"})", "好的")),
        message("fwd", 15, "u2", false, "", kindOf("text", R"({"text":"转给你","forwardedFromSenderNickname":"王五","forwardedFromContent":"季度目标"})", "转给你")),
        message("image", 20, "u2", false, "", kindOf("image", R"({"url":"/p.png"})")),
        message("video", 25, "me", true, "", kindOf("video", R"({"thumbnailUrl":"/p.png","downloadUrl":"/v.mp4","duration":12})")),
        message("file", 30, "u2", false, "", kindOf("file", R"({"fileName":"季度报告-最终版-2026.pdf","fileSize":1280})")),
        message("voice", 35, "u2", false, "", kindOf("audio", R"({"url":"/a.wav","duration":30})")),
        message("table", 40, "u2", false, "", kindOf("table", R"({"title":"销售","columns":[{"key":"a","label":"地区"},{"key":"b","label":"金额"}],"rows":[{"a":"华东","b":12},{"a":"华南","b":7},{"a":"西北","b":3},{"a":"东北","b":1},{"a":"华北","b":9},{"a":"港澳","b":2}]})")),
        message("card", 45, "u2", false, "", kindOf("business_card", R"({"nickname":"Lina","companyName":"Orvane","title":"产品经理","userId":"u9"})")),
        message("notice", 50, "__system__", false, "", kindOf("system", R"({"type":"group_announcement","announcement":"周五下午三点团建","actorNickname":"Bo"})")),
        message("answer", 55, "bot", false, Q("找到 2 条相关消息"), hitsOf(hits)),
        message("odd", 60, "u2", false, "", kindOf("location", "")),
    }));
    // Waits for the picture and the reactions, so the snapshot does not catch loading boxes. The
    // photo of 480x320 shrinks to a width of 320, and 320 * 320 / 480 = 213.3 gives the height of
    // 213.
    ASSERT_TRUE(waitUntil([&] {
        return rowGeometry("image").bodyParts.bubble.height() == 213 &&
               !rowGeometry("text").bodyParts.chips.isNull();
    }));
    EXPECT_EQ(rowGeometry("fwd").bodyParts.headerText, Q("转发自 王五：季度目标"));
    EXPECT_EQ(rowGeometry("reply").bodyParts.headerText, Q("回复 成员甲：请看文档"));
    EXPECT_EQ(rowGeometry("answer").bodyParts.hits.size(), 2u);
    drainEvents();
    snapshot(QStringLiteral("every-kind"));
}

// Where windows are not composited, a translucent menu's corners show black: the menu is then
// painted whole, every pixel opaque; where they are, its rounded corners are left clear.
TEST(MessageMenuLook, CornersAreClearOnlyWhereWindowsAreComposited) {
    const std::vector<MessageMenuEntry> entries = {{MessageAction::Copy, Q("复制")},
                                                   {MessageAction::Delete, Q("删除"), true}};
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        for (const bool composited : {false, true}) {
            // Set before the menu is built, so it is created under this answer. The value is
            // captured by copy because the probe stays installed beyond this pass.
            setWindowsCompositedProbe([composited] { return composited; });
            MessageContextMenu menu(entries, *theme);
            menu.popup(QPoint(100, 100));
            ASSERT_TRUE(testing_support::waitUntil([&] { return menu.isVisible(); }));
            const QImage image = menu.grab().toImage();
            // The outermost pixel lies outside the rounded corner, so it shows what is behind the
            // menu's shape.
            const QColor corner = image.pixelColor(0, 0);
            if (composited) {
                EXPECT_LT(corner.alpha(), 255);
            } else {
                EXPECT_EQ(corner.alpha(), 255);
                // Opacity alone would also hold for the black corner this case is about, so the
                // colour is checked as well.
                EXPECT_NE(corner.rgb(), QColor(Qt::black).rgb());
            }
            menu.close();
        }
    }
    // An empty probe ends the override; the last pass would otherwise decide how later tests see
    // their windows.
    setWindowsCompositedProbe({});
}
