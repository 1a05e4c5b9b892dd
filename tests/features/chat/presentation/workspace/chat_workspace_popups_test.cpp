// The workspace's pickers as the user meets them in a small window: the mention list above
// the composer with every member in reach, and the emoji picker as a popup at its button.
#include "chat_workspace_fixture.h"

#include "core/theme/app_theme.h"
#include "features/chat/presentation/workspace/emoji_picker_dialog.h"
#include "features/chat/presentation/workspace/mention_suggestions.h"
#include "snapshot_folder.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace workspace_test {
namespace {

// The chat area of the smallest window: 920 × 640 less the rail and the conversation list.
constexpr QSize kSmallChat(530, 640);

class WorkspacePopupsTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        for (int i = 1; i <= 12; ++i)
            members.append(member(QString::number(10000 + i), QStringLiteral("成员%1").arg(i)));
    }
    ChatWorkspace& showSmall() {
        ChatWorkspace& w = show(groupChat());
        AppTheme::light().applyTo(window.get());
        window->resize(kSmallChat);
        workspace->resize(kSmallChat);
        drainEvents();
        return w;
    }
    MentionSuggestions* mentionList() const { return workspace->findChild<MentionSuggestions*>(); }
    // A rectangle of a child in the workspace's coordinates.
    QRect inWorkspace(const QWidget* child, const QRect& rect) const {
        return QRect(child->mapTo(workspace.get(), rect.topLeft()), rect.size());
    }
};

// At every composer height the list stands between the header and the composer, clear of
// the caret; its rows scroll, and a click on the last member writes that member's mention.
TEST_F(WorkspacePopupsTest, TheMentionListStaysAboveTheComposerAndReachesEveryMember) {
    ChatWorkspace& w = showSmall();
    for (const qreal height : {MessageComposer::kDefaultHeight, MessageComposer::kMaxHeight}) {
        SCOPED_TRACE(height);
        w.controller()->clear();
        w.composer()->setComposerHeight(height);
        drainEvents();
        QTest::keyClicks(w.composer()->textField(), QStringLiteral("@"));
        drainEvents();
        MentionSuggestions* list = mentionList();
        ASSERT_TRUE(list && list->isVisible());
        const QRect card = list->geometry();
        const QRect composer = inWorkspace(w.composer(), w.composer()->rect());
        const QRect caret =
            inWorkspace(w.composer()->textField()->viewport(), w.composer()->textField()->cursorRect());
        EXPECT_TRUE(QRect(QPoint(0, 0), kSmallChat).contains(card)) << card.top() << " " << card.bottom();
        EXPECT_GE(card.top(), w.header()->geometry().bottom());
        EXPECT_LE(card.bottom(), composer.top());
        EXPECT_FALSE(card.intersects(caret));
        window->grab().save(chat_test::snapshotFolder(QStringLiteral("chat-composer")) +
                            QStringLiteral("/mention-list-%1.png").arg(int(height)));

        // The last member is reached by scrolling, and a click chooses it.
        QListView* view = list->listView();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        drainEvents();
        const int last = list->model()->rowCount() - 1;
        const QRect row = list->rowRect(last);
        ASSERT_GE(row.top(), 0);
        ASSERT_LT(row.bottom(), view->viewport()->height()) << row.top();
        // Beside the scroll bar the rows narrow rather than scroll sideways.
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        EXPECT_LE(row.right(), view->viewport()->width());
        QTest::mouseMove(view->viewport(), row.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        drainEvents();
        EXPECT_EQ(w.controller()->text(), QStringLiteral("@[10012] "));
        EXPECT_EQ(w.composer()->textField()->toPlainText(), QStringLiteral("@成员12 "));
        EXPECT_FALSE(list->isVisible());
    }
}

// The emoji button opens a frameless popup over the button, inside the window.
TEST_F(WorkspacePopupsTest, TheEmojiPickerOpensAsAPopupAboveItsButton) {
    ChatWorkspace& w = showSmall();
    window->move(0, 0);
    drainEvents();
    QToolButton* button = w.composer()->emojiButton();
    button->click();
    drainEvents();
    auto* picker = qobject_cast<EmojiPickerDialog*>(QApplication::activePopupWidget());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->windowFlags() & Qt::FramelessWindowHint);
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    const QRect popup = picker->geometry();
    EXPECT_TRUE(frame.contains(popup)) << popup.left() << "," << popup.top();
    EXPECT_LE(popup.bottom(), anchor.top());
    EXPECT_LE(popup.left(), anchor.left());
    EXPECT_GE(popup.right(), anchor.right());
    QImage shot = window->grab().toImage();
    QPainter(&shot).drawPixmap(popup.topLeft() - frame.topLeft(), picker->grab());
    shot.save(chat_test::snapshotFolder(QStringLiteral("chat-composer")) + QStringLiteral("/emoji-popup.png"));

    // A chosen emoji goes into the composer and closes the popup.
    QListView* grid = picker->grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(picker->model()->index(0)).center());
    drainEvents();
    EXPECT_EQ(w.controller()->text(), QStringLiteral("[咧嘴笑]"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
}  // namespace workspace_test
