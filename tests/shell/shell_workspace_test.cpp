// The chat workspace inside the shell at real window sizes: the composer's row at the
// smallest window and the conversation settings sheet over the whole window.

#include "shell_fixture.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_modal_overlay.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/chat/presentation/workspace/chat_workspace_banners.h"
#include "features/chat/presentation/workspace/conversation_settings_dialog.h"
#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "features/chat/presentation/workspace/snapshot_folder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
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
    waitUntil([&] { return (w = s.findChild<ChatWorkspace*>()) != nullptr && w->isVisible(); });
    drainEvents();
    return w;
}

QRect rectIn(QWidget* widget, QWidget* ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

void snapshot(QWidget* window, const QString& name) {
    window->grab().save(chat_test::snapshotFolder(QStringLiteral("shell-workspace")) + QLatin1Char('/') + name +
                        QStringLiteral(".png"));
}

}  // namespace

TEST_F(ShellTest, AtTheSmallestWindowTheComposerRowFitsAndTheEnterHintGivesWayFirst) {
    // The application's theme sets the fonts and paddings the row has to fit.
    AppTheme::light().applyTo(*qApp);
    auto& s = show();
    feed({conversation("g1", QStringLiteral("产品研发部"), 0, ConversationType::Group)});
    const QString longLabel = QStringLiteral("指定成员 (128)");
    struct Case {
        QSize size;
        QString label;  // empty: the group's own ("所有人可见")
        bool recording;
        QString name;
    };
    for (const Case& k : {Case{QSize(1180, 760), {}, false, "wide"}, Case{QSize(920, 620), {}, false, "smallest"},
                          Case{QSize(920, 620), longLabel, true, "smallest-recording"}}) {
        SCOPED_TRACE(k.name.toStdString());
        window->resize(k.size);
        ChatWorkspace* w = openGroup(s);
        ASSERT_NE(w, nullptr);
        MessageComposer* c = w->composer();
        if (!k.label.isEmpty()) c->setVisibilityLabel(k.label);
        c->setRecording(k.recording, 125);
        drainEvents();
        ASSERT_TRUE(c->visibilityButton()->isVisible());  // a group's row is the fullest
        for (QAbstractButton* button :
             std::initializer_list<QAbstractButton*>{c->emojiButton(), c->captureButton(), c->pickFilesButton(),
                                                     c->sendFileButton(), c->mentionButton(), c->visibilityButton(),
                                                     c->recordButton(), c->sendButton()}) {
            const std::string name = button->toolTip().isEmpty() ? button->text().toStdString()
                                                                 : button->toolTip().toStdString();
            EXPECT_TRUE(c->rect().contains(rectIn(button, c)))
                << name << " at " << rectIn(button, c).x() << "+" << rectIn(button, c).width() << " of " << c->width();
            EXPECT_TRUE(window->rect().contains(rectIn(button, window.get()))) << name;
            // Never squeezed below the least the theme allows; whole unless the row is crowded.
            EXPECT_GE(button->width(), button->minimumWidth()) << name;
            if (!k.recording) {
                EXPECT_GE(button->width(), button->sizeHint().width()) << name;
            }
        }
        EXPECT_TRUE(c->rect().contains(rectIn(c->recordingSecondsLabel(), c)));
        snapshot(window.get(), QStringLiteral("composer-") + k.name);
        const QString hint = c->enterHintShown();
        const QString visibility = c->visibilityShown();
        if (k.name == "wide") {
            EXPECT_EQ(hint, kHint);
            EXPECT_EQ(visibility, QStringLiteral("所有人可见"));
        } else {
            // Cut with an ellipsis or gone, never drawn over the buttons.
            EXPECT_NE(hint, kHint);
            EXPECT_TRUE(hint.isEmpty() || hint.endsWith(QChar(0x2026))) << hint.toStdString();
        }
        if (k.name == "smallest") {
            EXPECT_EQ(visibility, QStringLiteral("所有人可见"));
        }
        if (k.name == "smallest-recording") {
            // With the hint gone the label gives way next, cut but still telling what it is.
            EXPECT_EQ(hint, QString());
            EXPECT_TRUE(visibility.startsWith(QStringLiteral("指定")) && visibility.endsWith(QChar(0x2026)))
                << visibility.toStdString();
            EXPECT_EQ(c->visibilityButton()->toolTip(), longLabel);
        }
    }
}

TEST_F(ShellTest, TheSettingsSheetIsModalClearAndSlidesOut) {
    AppTheme::light().applyTo(*qApp);
    auto& s = show();
    window->activateWindow();
    feed({conversation("g1", QStringLiteral("产品研发部"), 0, ConversationType::Group)});
    ChatWorkspace* w = openGroup(s);
    ASSERT_NE(w, nullptr);
    auto* field = w->composer()->findChild<QPlainTextEdit*>(QStringLiteral("composerField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    drainEvents();
    const QPoint besideSheet(s.rail()->width() + 40, window->height() / 2);
    const QImage before = window->grab().toImage();

    QToolButton* settings = w->header()->button(QStringLiteral("群聊设置"));
    ASSERT_NE(settings, nullptr);
    settings->click();
    ConversationSettingsDialog* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<ConversationSettingsDialog*>()) != nullptr; }));
    const int shownX = window->width() - ConversationSettingsDialog::kWidth;
    ASSERT_TRUE(waitUntil([&] { return sheet->x() == shownX; }));
    EXPECT_TRUE(AppModalOverlay::isActiveIn(window.get()));

    // Keys go nowhere beneath the sheet: not the shell's shortcuts, not the composer.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(field->hasFocus());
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
    EXPECT_EQ(over.pixel(besideSheet), before.pixel(besideSheet));
    // Its rows are flat in the application's theme: no button fill, their own height.
    QAbstractButton* leave = sheet->leaveRow();
    ASSERT_NE(leave, nullptr);
    EXPECT_GE(leave->height(), 44);
    const QPoint blank = leave->mapTo(window.get(), QPoint(leave->width() - 8, leave->height() / 2));
    EXPECT_NE(QColor(over.pixel(blank)), AppTheme::light().colors().primary);
    snapshot(window.get(), QStringLiteral("settings-sheet"));

    // Closing slides the sheet out to the right before it goes; the keys are back at once.
    sheet->closeButton()->click();
    EXPECT_FALSE(AppModalOverlay::isActiveIn(window.get()));
    QPointer<ConversationSettingsDialog> leaving(sheet);
    ASSERT_TRUE(waitUntil([&] { return !leaving || (leaving->x() > shownX && leaving->x() < window->width()); }));
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !leaving; }));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("ok"));
    drainEvents();
    EXPECT_EQ(w->controller()->text(), QStringLiteral("ok"));
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(globalSearches, 1);
}
