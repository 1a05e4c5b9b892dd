// Selecting message text and voice transcripts with the mouse in the painted timeline, and
// copying the selection.

#include "timeline_fixture.h"

#include "features/chat/presentation/timeline/message_context_menu.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextLayout>

using namespace timeline_test;

namespace {

class TextSelectionTest : public TimelineTest {
protected:
    QWidget* viewport() const { return timeline->listView()->viewport(); }

    // The message's content in viewport coordinates.
    QRect contentOf(const QString& id) const {
        const int row = rowOf(id);
        const QRect rect = timeline->listView()->visualRect(timeline->model()->index(row));
        const TimelineRowGeometry g = MessageTimelineDelegate::geometry(*timeline->model(), row, rect.width(),
                                                                        AppTheme::of(timeline->listView()));
        return g.bodyParts.content.translated(rect.topLeft() + g.body.topLeft());
    }
    // The point of the text bubble's layout just before character `position` (first line).
    QPoint pointBefore(const QString& id, int position) const {
        const ChatMessage& m = *timeline->model()->row(rowOf(id)).message;
        QTextDocument& doc = timeline->kindEnvironment()->richText(m, AppTheme::of(timeline->listView()));
        const QTextLine line = doc.begin().layout()->lineAt(0);
        const QRect content = contentOf(id);
        return content.topLeft() + QPoint(qRound(line.cursorToX(position)) + 1, qRound(line.y() + line.height() / 2));
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
        drainEvents();
    }
    MessageContextMenu* rightClickAt(QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &event);
        drainEvents();
        return timeline->openMenu();
    }
    void chooseCopy(QPoint at) {
        MessageContextMenu* menu = rightClickAt(at);
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("复制")) action->trigger();
        drainEvents();
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
};

}  // namespace

TEST_F(TextSelectionTest, DraggingInATextBubbleSelectsAndCtrlCOrTheMenuCopiesTheSelection) {
    show();
    setInputs(inputs({message("t", 0, "u2", false, QStringLiteral("早上好 hello world")),
                      message("o", 60, "u3", false, QStringLiteral("别的消息"))}));
    drag(pointBefore("t", 4), pointBefore("t", 9));
    EXPECT_EQ(timeline->selectedText(), QStringLiteral("hello"));
    ASSERT_TRUE(timeline->state().textSelection().has_value());
    EXPECT_EQ(timeline->state().textSelection()->localId, QStringLiteral("t"));
    EXPECT_TRUE(timeline->listView()->hasFocus());
    snapshot(QStringLiteral("text-selection"));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(timeline->listView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboardText(), QStringLiteral("hello"));

    // The menu's "复制" copies the selection, not the whole message.
    QGuiApplication::clipboard()->clear();
    chooseCopy(pointBefore("t", 6));
    EXPECT_EQ(clipboardText(), QStringLiteral("hello"));
    EXPECT_EQ(timeline->selectedText(), QStringLiteral("hello"));  // a right click keeps it

    // A plain click elsewhere ends it; the menu then copies the whole message again.
    click(contentOf("o"));
    EXPECT_EQ(timeline->selectedText(), QString());
    EXPECT_FALSE(timeline->state().textSelection().has_value());
    QGuiApplication::clipboard()->clear();
    chooseCopy(pointBefore("t", 2));
    EXPECT_EQ(clipboardText(), QStringLiteral("早上好 hello world"));

    // Dragging past the ends takes the whole text; a double click takes a word.
    const QRect text = contentOf("t");
    drag(text.topLeft() + QPoint(1, 2), text.bottomRight() + QPoint(40, 0));
    EXPECT_EQ(timeline->selectedText(), QStringLiteral("早上好 hello world"));
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, pointBefore("t", 12) + QPoint(2, 0));
    drainEvents();
    EXPECT_EQ(timeline->selectedText(), QStringLiteral("world"));

    // While ticking messages the rows take clicks, not selections.
    timeline->startSelecting(*timeline->model()->row(rowOf("o")).message);
    drainEvents();
    drag(pointBefore("t", 4), pointBefore("t", 9));
    EXPECT_EQ(timeline->selectedText(), QString());
}

TEST_F(TextSelectionTest, AVoiceTranscriptCanBeSelectedAndCopiedFromTheMenu) {
    services->transcriptText = QStringLiteral("明天上午十点见");
    show();
    setInputs(inputs({message("v", 0, "u2", false, QString(), [](ChatMessageFields& f) {
        f.msgType = QStringLiteral("audio");
        f.content = QStringLiteral(R"({"url":"/a/v.m4a","duration":3})");
        f.contentText.clear();
    })}));
    const ChatMessage voice = *timeline->model()->row(rowOf("v")).message;
    testing_support::await(timeline->runMessageAction(MessageAction::Transcribe, voice));
    ASSERT_TRUE(waitUntil([&] {
        auto* state = timeline->kindEnvironment()->audioIfAny(QStringLiteral("v"));
        return state && state->isTranscriptShown();
    }));
    drainEvents();
    // The transcript box lies under the 40-high bubble; drag across all of it.
    const QRect content = contentOf("v");
    drag(QPoint(content.left() + 11, content.top() + 40 + 4 + 8 + 4), content.bottomRight() + QPoint(30, 20));
    EXPECT_EQ(timeline->selectedText(), QStringLiteral("明天上午十点见"));
    // A voice message offers no "复制" of its own; with a selection its menu does.
    QGuiApplication::clipboard()->clear();
    chooseCopy(content.center());
    EXPECT_EQ(clipboardText(), QStringLiteral("明天上午十点见"));
    snapshot(QStringLiteral("transcript-selection"));
}
