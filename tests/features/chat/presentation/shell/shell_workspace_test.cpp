// The chat workspace inside the shell at real window sizes.

#include "shell_fixture.h"

#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "../workspace/snapshot_folder.h"

#include <QAbstractButton>
#include <QLabel>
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
    auto& s = show();
    feed({conversation("g1", QStringLiteral("产品研发部"), 0, ConversationType::Group)});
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

