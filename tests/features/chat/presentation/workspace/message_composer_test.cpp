/*
 * Tests the message composer as a widget on top of a text controller that holds the real text.
 * Keys, input method events, pastes and drops enter through the field and end up in the
 * controller, which enforces the length limit, removes stray picture markers and treats emoji,
 * mentions and pictures as units. Changes of the controller travel back and appear in the field,
 * where a mention is shown by its label. Other tests cover which buttons are enabled, the signals
 * they raise, the height with its limits, and the two styles. Expected texts use a notation in
 * which "|" is the caret.
 */
#include "features/chat/presentation/workspace/message_composer.h"
#include "composer_text_notation.h"
#include "core/widgets/ui_snapshot.h"
#include "snapshot_folder.h"
#include "support/shown_text.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

using composer_test::load;
using composer_test::notationOf;
using orvane::EmojiTextEditingController;
using orvane::MessageComposer;
using orvane::TextSelection;

namespace {

// This character stands for a picture in the controller's text and is paired with an entry in
// images(). The paste and drop tests use it to show that a marker from outside does not get in
// without its picture.
const QChar kComposerMarker = EmojiTextEditingController::kImageMarker;

// Sends press and release directly, which allows the auto-repeat flag to be set; the composer
// treats a held key differently from a single press.
void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false,
           const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &up);
}

// What an input method sends: a pending text, or a commit that ends it.
void preedit(QWidget* target, const QString& text) {
    QInputMethodEvent event(text, {});
    QApplication::sendEvent(target, &event);
}
// The event has an empty pending text, so it ends the composition and inserts the committed text
// in one step.
void commit(QWidget* target, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

class MessageComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<ui_test::ThemedHost>(AppTheme::light(), QSize(640, 260));
        composer = new MessageComposer(&controller);
        host->add(composer);
        host->show();
        field = composer->textField();
        field->setFocus();
    }

    // The tools of the normal style, the visibility button and the recording button.
    QList<QAbstractButton*> tools() const {
        // These seven follow one rule for being enabled. The recording button is the exception in
        // visibility: it alone stays in the assistant style.
        return {composer->emojiButton(),    composer->captureButton(), composer->pickFilesButton(),
                composer->sendFileButton(), composer->mentionButton(), composer->visibilityButton(),
                composer->recordButton()};
    }

    // Declared before the host, so it outlives the composer that keeps a pointer to it.
    EmojiTextEditingController controller;
    std::unique_ptr<ui_test::ThemedHost> host;
    MessageComposer* composer = nullptr;
    QPlainTextEdit* field = nullptr;
};

// Each case loads a text with its caret, presses one key and compares the number of send requests,
// the text and the caret. The same Backspace behaves in two ways: a single press after "a[微笑]"
// removes the whole emoji and leaves "a", while a repeating one takes just the "]" and leaves
// "a[微笑".
TEST_F(MessageComposerTest, KeyMatrix) {
    // Flags: R the key repeats, T an assistant thinks, B it is the built-in one, W the
    // workspace's handler takes the key.
    struct Case {
        const char* before;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* flags;
        int sends;
        const char* after;
    };
    const Case cases[] = {
        {"|", Qt::Key_Return, {}, "", 1, "|"},  // an empty composer still asks to send
        {"hi|", Qt::Key_Return, {}, "", 1, "hi|"},  // plain Enter never breaks the line
        {"hi|", Qt::Key_Enter, Qt::KeypadModifier, "", 1, "hi|"},
        {"hi|", Qt::Key_Return, Qt::ShiftModifier, "", 0, "hi\n|"},
        {"hi|", Qt::Key_Return, Qt::ControlModifier, "", 0, "hi\n|"},
        {"h|i", Qt::Key_Return, Qt::MetaModifier, "", 0, "h\n|i"},
        {"hi|", Qt::Key_Return, {}, "T", 0, "hi|"},   // an app assistant thinking swallows Enter
        {"hi|", Qt::Key_Return, {}, "TB", 1, "hi|"},  // the built-in one still sends
        {"hi|", Qt::Key_Return, {}, "W", 0, "hi|"},   // the workspace's handler comes first
        {"a[微笑]|", Qt::Key_Backspace, {}, "", 0, "a|"},      // a whole emoji
        {"|@[12] x", Qt::Key_Delete, {}, "", 0, "| x"},        // a whole mention
        {"a[微笑]|", Qt::Key_Backspace, {}, "R", 0, "a[微笑|"},  // held: characters
        {"ab|", Qt::Key_Backspace, {}, "", 0, "a|"},           // plain text is the field's
    };
    for (const Case& t : cases) {
        const QString flags = QString::fromLatin1(t.flags);
        SCOPED_TRACE(testing::Message() << t.before << " key " << t.key << " flags " << t.flags);
        load(controller, QString::fromUtf8(t.before));
        // One composer serves all cases, so each flag is set again every time, also to false;
        // otherwise a thinking assistant would carry over into the next case.
        composer->setAssistantThinking(flags.contains(QLatin1Char('T')));
        composer->setBuiltInAiPeer(flags.contains(QLatin1Char('B')));
        composer->setKeyHandler([&](QKeyEvent*) { return flags.contains(QLatin1Char('W')); });
        // A new spy for each case starts its count at zero.
        QSignalSpy sends(composer, &MessageComposer::sendRequested);
        press(field, t.key, t.modifiers, flags.contains(QLatin1Char('R')));
        EXPECT_EQ(sends.count(), t.sends);
        EXPECT_EQ(notationOf(controller.value()), QString::fromUtf8(t.after));
        // No mention in these cases has a label, so field and controller must show the same
        // characters.
        EXPECT_EQ(field->toPlainText(), controller.text());
    }
}

TEST_F(MessageComposerTest, KeysGoToTheInputMethodWhileItComposes) {
    bool workspaceAsked = false;
    // The assignment also is the return value: the handler would note that it was asked and claim
    // the key. A false flag at the end shows that it was not consulted at all.
    composer->setKeyHandler([&](QKeyEvent*) { return workspaceAsked = true; });
    QSignalSpy sends(composer, &MessageComposer::sendRequested);

    preedit(field, QStringLiteral("ni"));
    EXPECT_TRUE(controller.isImeComposing());
    // The input method takes Enter itself; here it reaches the composer's rules, which
    // leave it alone.
    for (int key : {Qt::Key_Return, Qt::Key_Backspace}) {
        QKeyEvent enter(QEvent::KeyPress, key, Qt::NoModifier);
        // False means the key was not used, so it stays with the input method.
        EXPECT_FALSE(composer->handleKey(&enter));
    }
    EXPECT_EQ(sends.count(), 0);
    EXPECT_FALSE(workspaceAsked);

    commit(field, QStringLiteral("你"));
    EXPECT_FALSE(controller.isImeComposing());
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("你|"));
    // Without this the handler above would claim the Enter that follows; an empty handler is
    // accepted and means no handler.
    composer->setKeyHandler({});
    press(field, Qt::Key_Return);
    EXPECT_EQ(sends.count(), 1);
}

TEST_F(MessageComposerTest, AFailingWorkspaceHandlerLeavesTheKeyToTheComposer) {
    // The exception is caught inside the composer and counts as "not taken", so Enter still sends.
    composer->setKeyHandler([](QKeyEvent*) -> bool { throw std::runtime_error("handler failed"); });
    QSignalSpy sends(composer, &MessageComposer::sendRequested);
    EXPECT_NO_THROW(press(field, Qt::Key_Return));
    EXPECT_EQ(sends.count(), 1);
}

TEST_F(MessageComposerTest, EnablingMatrix) {
    struct Case {
        bool busy;
        bool recording;
        bool thinking;
        bool interrupt;
        bool tools;
        bool send;
        bool field;
        const char* sendLabel;
    };
    // Busy turns the tools off and recording turns the field off. In the normal state sending
    // needs neither of them. While an assistant thinks the button means stop and depends on the
    // interrupt alone: in the last row busy disables the tools, yet the button stays enabled.
    const Case cases[] = {
        {false, false, false, false, true, true, true, "发送"},
        {true, false, false, false, false, false, true, "发送"},
        {false, true, false, false, true, false, false, "发送"},
        {true, true, false, false, false, false, false, "发送"},
        {false, false, true, true, true, true, true, "停止"},
        {false, false, true, false, true, false, true, "停止"},
        {true, false, true, true, false, false, true, "停止"},
    };
    composer->setVisibilityLabel(QStringLiteral("所有人可见"));
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << "busy " << t.busy << " recording " << t.recording << " thinking "
                                        << t.thinking << " interrupt " << t.interrupt);
        composer->setBusy(t.busy);
        composer->setRecording(t.recording, 3);
        composer->setAssistantThinking(t.thinking);
        composer->setInterruptAvailable(t.interrupt);
        // Checked as a group, with the tooltip naming the button that breaks the rule.
        for (QAbstractButton* tool : tools())
            EXPECT_EQ(tool->isEnabled(), t.tools) << tool->toolTip().toStdString();
        EXPECT_EQ(composer->sendButton()->isEnabled(), t.send);
        EXPECT_EQ(field->isEnabled(), t.field);
        EXPECT_EQ(composer->sendLabel(), QString::fromUtf8(t.sendLabel));
        EXPECT_EQ(composer->busyIndicator()->isVisible(), t.busy);
        EXPECT_EQ(composer->recordButton()->toolTip(),
                  t.recording ? QStringLiteral("停止并发送语音") : QStringLiteral("录制语音"));
        EXPECT_EQ(composer->recordingSecondsLabel()->isVisible(), t.recording);
    }
    // The last case is not recording, so the label is hidden, but it still holds the 3 seconds
    // passed in with each state.
    EXPECT_EQ(composer->recordingSecondsLabel()->text(), QStringLiteral("3s"));
}

TEST_F(MessageComposerTest, ButtonsRaiseTheirActions) {
    composer->setVisibilityLabel(QStringLiteral("指定成员 (2)"));
    QSignalSpy sends(composer, &MessageComposer::sendRequested);
    QSignalSpy interrupts(composer, &MessageComposer::interruptRequested);
    QSignalSpy files(composer, &MessageComposer::pickFilesRequested);
    QSignalSpy visibility(composer, &MessageComposer::visibilityRequested);
    QSignalSpy mention(composer, &MessageComposer::mentionTriggerRequested);
    QSignalSpy emoji(composer, &MessageComposer::emojiRequested);

    EXPECT_EQ(composer->visibilityButton()->text(), QStringLiteral("指定成员 (2)"));
    EXPECT_TRUE(composer->visibilityButton()->isVisible());
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    QTest::mouseClick(composer->pickFilesButton(), Qt::LeftButton);
    QTest::mouseClick(composer->sendFileButton(), Qt::LeftButton);
    QTest::mouseClick(composer->visibilityButton(), Qt::LeftButton);
    QTest::mouseClick(composer->mentionButton(), Qt::LeftButton);
    QTest::mouseClick(composer->emojiButton(), Qt::LeftButton);
    EXPECT_EQ(sends.count(), 1);
    // Two buttons, the picker and the file button, raise the same signal.
    EXPECT_EQ(files.count(), 2);
    EXPECT_EQ(visibility.count(), 1);
    EXPECT_EQ(mention.count(), 1);
    EXPECT_EQ(emoji.count(), 1);

    composer->setAssistantThinking(true);  // send becomes stop
    composer->setInterruptAvailable(true);
    // The same button as above now asks for an interrupt; the count of sends must stay at 1.
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    EXPECT_EQ(sends.count(), 1);
    EXPECT_EQ(interrupts.count(), 1);

    composer->setVisibilityLabel(QString());  // a private conversation has none
    EXPECT_FALSE(composer->visibilityButton()->isVisible());
}

TEST_F(MessageComposerTest, ReplyBarAddsItsHeightAndCancels) {
    EXPECT_EQ(composer->height(), 120);
    EXPECT_FALSE(composer->replyBar()->isVisible());
    composer->setReplyText(QStringLiteral("回复 张三：明天见"));
    EXPECT_TRUE(composer->replyBar()->isVisible());
    EXPECT_EQ(composer->replyLabel()->text(), QStringLiteral("回复 张三：明天见"));
    // The bar adds 42 to the composer's own height: 120 becomes 162, and 400 becomes 442 below.
    EXPECT_EQ(composer->height(), 162);
    composer->setComposerHeight(400);
    EXPECT_EQ(composer->height(), 442);

    QSignalSpy cancelled(composer, &MessageComposer::replyCancelled);
    EXPECT_EQ(composer->cancelReplyButton()->toolTip(), QStringLiteral("取消回复"));
    QTest::mouseClick(composer->cancelReplyButton(), Qt::LeftButton);
    // The click reports the wish to cancel; the test then removes the reply itself by setting an
    // empty text.
    EXPECT_EQ(cancelled.count(), 1);
    composer->setReplyText(QString());
    EXPECT_EQ(composer->height(), 400);
}

// The reply bar quotes another user's message: its label and its tooltip show it as written.
TEST_F(MessageComposerTest, ReplyBarShowsTheQuotedMessageAsWritten) {
    // A QLabel detects rich text by default and so does a tooltip, so a quote with tags would be
    // rendered, with bold text and a link, if the composer did not prevent it.
    const QString quoted = QStringLiteral("回复 <b>张三</b>：<a href=\"x\">点这里</a><br>明天见");
    composer->setReplyText(quoted);
    EXPECT_EQ(testing_support::shownText(composer->replyLabel()), quoted);
    EXPECT_EQ(testing_support::shownToolTip(composer->replyLabel()->toolTip()), quoted);
}

TEST_F(MessageComposerTest, ResizeHandleStopsAt400And72) {
    QWidget* handle = composer->resizeHandle();
    EXPECT_EQ(handle->height(), MessageComposer::kResizeHandleHeight);
    EXPECT_EQ(handle->cursor().shape(), Qt::SizeVerCursor);
    QSignalSpy changed(composer, &MessageComposer::composerHeightChanged);
    const QPoint grip = handle->rect().center();
    // Presses the handle in its middle, moves by dy with the button held and releases. A negative
    // dy moves up and makes the composer taller, because the handle sits at its top.
    auto drag = [&](int dy) {
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip.x(), grip.y() + dy),
                         handle->mapToGlobal(QPointF(grip.x(), grip.y() + dy)), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip);
    };
    drag(-30);
    // The start height of 120 plus 30. The next drag would give 1150 and stops at 400.
    EXPECT_EQ(composer->composerHeight(), 150);
    drag(-1000);
    EXPECT_EQ(composer->composerHeight(), 400);
    EXPECT_EQ(composer->height(), 400);
    drag(-50);  // already at the top: no change reported
    // The two changes are 150 and 400; a drag that ends at the same height stays silent.
    EXPECT_EQ(changed.count(), 2);
    drag(2000);
    // 400 minus 2000 is far below zero and stops at the lower limit.
    EXPECT_EQ(composer->composerHeight(), 72);

    composer->setAssistantStyle(true);
    EXPECT_FALSE(handle->isVisible());
    // The same limits without a widget: 120 + 500 is cut to 400, and 120 - 500 is raised to 72.
    EXPECT_EQ(MessageComposer::resizedHeight(120, -500), 400);
    EXPECT_EQ(MessageComposer::resizedHeight(120, 500), 72);
}

TEST_F(MessageComposerTest, AssistantStyleShowsOnlyItsOwnControls) {
    EXPECT_EQ(field->placeholderText(), QStringLiteral("输入消息..."));
    EXPECT_TRUE(composer->enterHintLabel()->isVisible());
    EXPECT_EQ(composer->enterHintLabel()->text(), QStringLiteral("Enter 发送 · Ctrl+Enter 换行"));

    composer->setAssistantStyle(true);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("输入你想处理的事项…"));
    // Visibility is compared with the identity of the button, so one loop checks both that the
    // others are hidden and that recording stays.
    for (QAbstractButton* tool : tools())  // the recording button is the assistant style's own
        EXPECT_EQ(tool->isVisible(), tool == composer->recordButton()) << tool->toolTip().toStdString();
    for (QWidget* hidden : {composer->enterHintLabel(), composer->recordingSecondsLabel()})
        EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(composer->assistantChip()->isVisible());
    EXPECT_EQ(composer->assistantChip()->text(), QStringLiteral("高效处理"));
    EXPECT_EQ(composer->sendLabel(), QStringLiteral("发送"));
    composer->setAssistantThinking(true);
    // The stop label depends on the style: in the normal one it is the shorter 停止.
    EXPECT_EQ(composer->sendLabel(), QStringLiteral("停止回复"));

    // An explicit hint replaces the placeholder that came with the style.
    composer->setHintText(QStringLiteral("说点什么..."));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("说点什么..."));
}

// Text that comes in through the field goes through the controller's rules.
TEST_F(MessageComposerTest, PasteAndTypingFollowTheControllerRules) {
    QTest::keyClicks(field, QStringLiteral("ab"));
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("ab|"));

    // A paste through the field (its context menu or its own shortcut).
    QApplication::clipboard()->setText(QStringLiteral("x") + kComposerMarker + QStringLiteral("y"));
    field->paste();
    // The marker is dropped and the characters around it stay. Kept, it would stand for a picture
    // that images() does not have.
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("abxy|"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("abxy"));

    // Leaves room for one character, so of "xyz" just the first gets in. The field must drop the
    // rest as well, or it would show text the controller does not hold.
    controller.setText(QString(EmojiTextEditingController::kMaxLength - 1, QLatin1Char('a')));
    QTest::keyClicks(field, QStringLiteral("xyz"));
    EXPECT_EQ(controller.text().size(), EmojiTextEditingController::kMaxLength);
    EXPECT_EQ(field->toPlainText(), controller.text());
}

TEST_F(MessageComposerTest, DroppedTextGoesInAtTheDropPlaceWithinTheLimit) {
    // Leaves room for three characters. The dropped text is "drop" once its marker is removed, so
    // it is cut to "dro".
    controller.setText(QString(EmojiTextEditingController::kMaxLength - 3, QLatin1Char('a')));
    controller.setSelection(TextSelection::collapsed(0));
    QMimeData mime;
    mime.setText(QStringLiteral("drop") + kComposerMarker);
    const QPoint start =
        field->cursorRect(QTextCursor(field->document())).center();  // before the first character
    // As in a real drag, the enter event comes before the drop and has to be accepted first.
    QDragEnterEvent enter(start, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(field->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(start, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(field->viewport(), &drop);
    // The "a" after "dro" shows that the text went in at the start and was cut there, not added at
    // the end.
    EXPECT_TRUE(controller.text().startsWith(QStringLiteral("dro") + QLatin1Char('a')));
    EXPECT_EQ(controller.text().size(), EmojiTextEditingController::kMaxLength);
    EXPECT_TRUE(controller.images().isEmpty());
}

TEST_F(MessageComposerTest, AFieldDeletionOfAMarkerTakesItsPicture) {
    // Three markers with the pictures p1, p2 and p3; in the text they stand at positions 0, 2 and
    // 4.
    load(controller, QStringLiteral("▣a▣b▣|"));
    EXPECT_EQ(field->toPlainText(), controller.text());
    // Select the second marker in the field and let the field delete it.
    QTextCursor cursor = field->textCursor();
    // The first call sets the anchor, the second moves the position and keeps it, which selects
    // the one character from 2 to 3.
    cursor.setPosition(2);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    // A selection made in the field has to reach the controller, since its editing rules work on
    // its own selection.
    EXPECT_EQ(controller.selection(), (TextSelection{2, 3}));
    press(field, Qt::Key_Delete);  // the selection is exactly one token: the field deletes it
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("▣a|b▣"));
    // Markers and pictures are matched by order, so removing the second marker must remove p2 and
    // not the last entry.
    EXPECT_EQ(controller.images(), QStringList({"p1", "p3"}));
}

TEST_F(MessageComposerTest, ControllerChangesShowInTheField) {
    controller.insertEmoji(EmojiEntry{QStringLiteral("1F642"), QStringLiteral("微笑")});
    EXPECT_EQ(field->toPlainText(), QStringLiteral("[微笑]"));
    // The emoji is the four characters "[微笑]" in the field as well, and the caret follows them.
    EXPECT_EQ(field->textCursor().position(), 4);
    composer->setText(QStringLiteral("再编辑"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("再编辑"));
    controller.clear();
    EXPECT_TRUE(field->toPlainText().isEmpty());
}

// The field shows a mention by its label while the controller keeps the token; edits made
// in the field land in the token text, a mention moves and goes as one unit.
TEST_F(MessageComposerTest, TheFieldShowsMentionsByTheirLabels) {
    controller.insertText(QStringLiteral("hi "));
    controller.insertMention(QStringLiteral("娜娜"), false, QStringLiteral("10002"));
    EXPECT_EQ(controller.text(), QStringLiteral("hi @[10002] "));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hi @娜娜 "));
    // Positions differ between the two texts: in the field "hi @娜娜 " has 7 characters, in the
    // controller "hi @[10002] " has 12. Caret and edits have to be translated both ways.
    EXPECT_EQ(field->textCursor().position(), 7);

    QTest::keyClicks(field, QStringLiteral("ok"));
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("hi @[10002] ok|"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hi @娜娜 ok"));

    // The caret steps over the label: left from after it lands before it, right after it.
    for (int i = 0; i < 3; ++i) press(field, Qt::Key_Left);
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("hi @[10002]| ok"));
    press(field, Qt::Key_Left);
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("hi |@[10002] ok"));
    // One press moved the caret from 6 to 3, across all three characters of "@娜娜".
    EXPECT_EQ(field->textCursor().position(), 3);
    press(field, Qt::Key_Right);
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("hi @[10002]| ok"));
    EXPECT_EQ(field->textCursor().position(), 6);

    // Typing before the mention; a held Backspace inside the label takes the whole mention.
    press(field, Qt::Key_Left);
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("hi x|@[10002] ok"));
    press(field, Qt::Key_Right);
    // The typed "x" moved the label to positions 4 to 7, so the caret stands at its end.
    EXPECT_EQ(field->textCursor().position(), 7);
    // A held Backspace removes single characters elsewhere, but a label cannot be cut: half of it
    // would match no token.
    press(field, Qt::Key_Backspace, {}, true);
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("hi x| ok"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hi x ok"));

    // Everyone reads "@所有人"; a selection that cuts into a label replaces the whole mention.
    controller.clear();
    controller.insertMention(QStringLiteral("所有人"), true, QStringLiteral("all"));
    controller.insertMention(QStringLiteral("王强"), false, QStringLiteral("10003"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("@所有人 @王强 "));
    QTextCursor cursor = field->textCursor();
    // Selects from 1 to 2, the first character behind the "@" of the everyone label. Replacing it
    // removes the whole "@所有人", while the blank after it and the other mention stay.
    cursor.setPosition(1);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    field->setTextCursor(cursor);
    QTest::keyClicks(field, QStringLiteral("z"));
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("z| @[10003] "));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("z @王强 "));
    // A token without a label shows as written.
    controller.setText(QStringLiteral("@[42] "));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("@[42] "));
}

TEST(MessageComposerSnapshots, BothStylesInBothThemes) {
    const QString folder = chat_test::snapshotFolder(QStringLiteral("chat-composer"));
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        EmojiTextEditingController controller;
        // The text is built through the controller so that the picture contains a mention shown by
        // its label and an emoji.
        controller.insertText(QStringLiteral("明天的评审 "));
        controller.insertMention(QStringLiteral("张三"), false, QStringLiteral("10086"));
        controller.insertEmoji(EmojiEntry{QStringLiteral("1F642"), QStringLiteral("微笑")});

        ui_test::ThemedHost normal(*theme, QSize(720, 220));
        auto* composer = new MessageComposer(&controller);
        composer->setVisibilityLabel(QStringLiteral("指定成员 (2)"));
        composer->setReplyText(QStringLiteral("回复 李四：方案已经更新，请看一下"));
        normal.add(composer);
        normal.show();
        const QString normalPath = folder + (theme->isDark() ? QStringLiteral("/composer-normal-dark.png")
                                                             : QStringLiteral("/composer-normal-light.png"));
        // The result of saving is checked, so a folder that cannot be written fails the test
        // instead of leaving no picture unnoticed.
        EXPECT_TRUE(normal.grab().save(normalPath));

        // The second picture reuses the same composer: the reply bar goes, then busy and recording
        // are set together.
        composer->setReplyText(QString());
        composer->setBusy(true);
        composer->setRecording(true, 12);
        testing_support::drainEvents();  // the layout follows the new height
        const QString busyPath = folder + (theme->isDark() ? QStringLiteral("/composer-recording-dark.png")
                                                           : QStringLiteral("/composer-recording-light.png"));
        EXPECT_TRUE(normal.grab().save(busyPath));

        ui_test::ThemedHost assistant(*theme, QSize(720, 180));
        EmojiTextEditingController empty;
        auto* card = new MessageComposer(&empty);
        // The assistant style is set before the widget is added to its host, so the host shows it
        // in that style from the start.
        card->setAssistantStyle(true);
        assistant.add(card);
        assistant.show();
        const QString assistantPath =
            folder + (theme->isDark() ? QStringLiteral("/composer-assistant-dark.png")
                                      : QStringLiteral("/composer-assistant-light.png"));
        EXPECT_TRUE(assistant.grab().save(assistantPath));
    }
}

}  // namespace
