// The chat workspace inside the shell at real window sizes: the composer's row at the
// smallest window and the conversation settings sheet over the whole window.

#include "shell_fixture.h"

#include "core/widgets/app_modal_overlay.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/chat/presentation/workspace/chat_workspace_banners.h"
#include "features/chat/presentation/workspace/conversation_settings_dialog.h"
#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "../workspace/snapshot_folder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace shell_test;

namespace {

const QString kHint = QStringLiteral("Enter 发送 · Ctrl+Enter 换行");

// A group opened in the shell; its workspace.
ChatWorkspace* openGroup(DesktopShell& s) {
    const Conversation group = conversation("g1", QStringLiteral("产品研发部"), 0, ConversationType::Group);
    await(s.openConversation(group));
    ChatWorkspace* w = nullptr;
    // The condition also stores the workspace it finds, so w stays null when none turns up; the
    // callers check for that.
    waitUntil([&] { return (w = s.findChild<ChatWorkspace*>()) != nullptr && w->isVisible(); });
    drainEvents();
    return w;
}

// mapTo needs `ancestor` to be a real parent of `widget`; the result is in the ancestor's
// coordinates.
QRect rectIn(QWidget* widget, QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// The picture is for looking at only: nothing compares it, and a failed save does not fail the
// test.
void snapshot(QWidget* window, const QString& name) {
    window->grab().save(chat_test::snapshotFolder(QStringLiteral("shell-workspace")) + QLatin1Char('/') + name +
                        QStringLiteral(".png"));
}

}  // namespace

TEST_F(ShellTest, AtTheSmallestWindowTheComposerRowFitsAndTheEnterHintGivesWayFirst) {
    auto& s = show();
    feed({conversation("g1", QStringLiteral("产品研发部"), 0, ConversationType::Group)});
    // The wide size comes first and shows the hint in full; at 920 the hint has to give way so
    // that the buttons keep their width.
    for (const QSize size : {QSize(1180, 760), QSize(920, 620)}) {
        window->resize(size);
        ChatWorkspace* w = openGroup(s);
        ASSERT_NE(w, nullptr);
        MessageComposer* c = w->composer();
        ASSERT_TRUE(c->visibilityButton()->isVisible());  // a group's row is the fullest
        drainEvents();
        for (QAbstractButton* button :
             std::initializer_list<QAbstractButton*>{c->emojiButton(), c->captureButton(), c->pickFilesButton(),
                                                     c->sendFileButton(), c->mentionButton(), c->visibilityButton(),
                                                     c->recordButton(), c->sendButton()}) {
            // Each button must lie inside the composer, inside the window in case the composer
            // itself reaches past it, and be no narrower than its minimum size hint, so that it
            // was not squeezed to fit. The failure text uses the tooltip for buttons without a
            // label.
            EXPECT_TRUE(c->rect().contains(rectIn(button, c)))
                << size.width() << " " << (button->text().isEmpty() ? button->toolTip() : button->text()).toStdString()
                << " at " << rectIn(button, c).x() << "+" << rectIn(button, c).width() << " of " << c->width();
            EXPECT_TRUE(window->rect().contains(rectIn(button, window.get())));
            EXPECT_GE(button->width(), button->minimumSizeHint().width());
        }
        snapshot(window.get(), QStringLiteral("composer-%1").arg(size.width()));
        if (size.width() == 1180) {
            EXPECT_EQ(c->enterHintShown(), kHint);
        } else {
            // Cut with an ellipsis or gone, never drawn over the buttons.
            const QString shown = c->enterHintShown();
            EXPECT_NE(shown, kHint);
            EXPECT_TRUE(shown.isEmpty() || shown.endsWith(QChar(0x2026))) << shown.toStdString();
        }
    }
}

TEST_F(ShellTest, TheSettingsSheetIsModalClearAndSlidesOut) {
    auto& s = show();
    // QApplication::focusWidget is null unless a window of the application is active, and the
    // focus checks below rely on it.
    window->activateWindow();
    feed({conversation("g1", QStringLiteral("产品研发部"), 0, ConversationType::Group)});
    ChatWorkspace* w = openGroup(s);
    ASSERT_NE(w, nullptr);
    auto* field = w->composer()->findChild<QPlainTextEdit*>(QStringLiteral("composerField"));
    ASSERT_NE(field, nullptr);
    // The composer gets the focus first, so that the test can see the sheet take it and hand it
    // back.
    field->setFocus();
    drainEvents();
    // A point just right of the rail at half height, clear of the sheet, which stands at the right
    // edge.
    const QPoint besideSheet(s.rail()->width() + 40, window->height() / 2);
    const QImage before = window->grab().toImage();

    QToolButton* settings = w->header()->button(QStringLiteral("群聊设置"));
    ASSERT_NE(settings, nullptr);
    settings->click();
    ConversationSettingsDialog* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<ConversationSettingsDialog*>()) != nullptr; }));
    // The sheet's resting place, flush with the window's right edge. Waiting for exactly this x
    // lets the slide-in finish before anything is checked or grabbed.
    const int shownX = window->width() - ConversationSettingsDialog::kWidth;
    ASSERT_TRUE(waitUntil([&] { return sheet->x() == shownX; }));
    EXPECT_TRUE(AppModalOverlay::isActiveIn(window.get()));

    // Keys go nowhere beneath the sheet: not the shell's shortcuts, not the composer.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(field->hasFocus());
    // Ctrl+K is counted in globalSearches and Ctrl+F would focus the pane's search field; neither
    // may get through.
    QTest::keyClick(focus, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(focus, QStringLiteral("abc"));
    QTest::keyClicks(field, QStringLiteral("xyz"));  // even sent to the field itself
    drainEvents();
    EXPECT_EQ(globalSearches, 0);
    EXPECT_FALSE(s.pane()->searchField()->hasFocus());
    EXPECT_EQ(w->controller()->text(), QString());

    // The barrier is clear: the list beside the sheet looks as it did.
    const QImage over = window->grab().toImage();
    // A dimming barrier would change the colour of this pixel.
    EXPECT_EQ(over.pixel(besideSheet), before.pixel(besideSheet));
    snapshot(window.get(), QStringLiteral("settings-sheet"));

    // Closing slides the sheet out to the right before it goes; the keys are back at once.
    sheet->closeButton()->click();
    // Checked right after the click, without waiting: the overlay stops being active while the
    // sheet is still sliding.
    EXPECT_FALSE(AppModalOverlay::isActiveIn(window.get()));
    // Turns null when the sheet is deleted, where the plain pointer would dangle.
    QPointer<ConversationSettingsDialog> leaving(sheet);
    // Ends in mid-slide or on deletion, so a sheet that vanishes at once fails the next assert
    // instead of running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return !leaving || (leaving->x() > shownX && leaving->x() < window->width()); }));
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !leaving; }));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("ok"));
    drainEvents();
    // Exactly "ok": none of the letters typed under the sheet arrived late.
    EXPECT_EQ(w->controller()->text(), QStringLiteral("ok"));
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(globalSearches, 1);
}
