// The chat workspace inside the shell at real window sizes: the composer's row at the
// smallest window and the conversation settings sheet over the whole window.

#include "shell_fixture.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_modal_overlay.h"
#include "features/account/presentation/settings_panes.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/chat/presentation/workspace/chat_workspace_banners.h"
#include "features/chat/presentation/workspace/conversation_settings_dialog.h"
#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "features/chat/presentation/workspace/snapshot_folder.h"

#include <QAbstractButton>
#include <QKeyEvent>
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
            // Shortened to its first half or gone, never cut inside a key name and never drawn
            // over the buttons.
            EXPECT_NE(hint, kHint);
            EXPECT_TRUE(hint.isEmpty() || hint == QStringLiteral("Enter 发送")) << hint.toStdString();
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

// At the smallest window a private chat's hint reads whole or as its first key, in both themes.
TEST_F(ShellTest, AtTheSmallestWindowAPrivateChatsEnterHintIsNeverCutInsideAKey) {
    AppTheme::light().applyTo(*qApp);
    auto& s = show();
    const Conversation chat = conversation("u2", QStringLiteral("陈晓明"));
    feed({chat});
    window->resize(920, 640);
    await(s.openConversation(chat));
    ChatWorkspace* w = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (w = s.findChild<ChatWorkspace*>()) != nullptr && w->isVisible(); }));
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        theme->applyTo(*qApp);
        drainEvents(5);
        MessageComposer* c = w->composer();
        EXPECT_FALSE(c->visibilityButton()->isVisible());
        // Whole, or shortened to its first key; never cut inside a key name.
        const QString hint = c->enterHintShown();
        EXPECT_TRUE(hint == kHint || hint == QStringLiteral("Enter 发送")) << hint.toStdString();
        snapshot(window.get(), QStringLiteral("composer-private-smallest-") + (theme->isDark() ? "dark" : "light"));
    }
    AppTheme::light().applyTo(*qApp);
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

// In a chat the composer holds the focus; the shell's keys work there as anywhere else. Each key
// goes to the widget that holds the focus in the window, through the event loop: posted to it,
// and handed to the window as the window system hands keys over. Also while the window gets
// keys without being the active one, as on a display without a window manager, where the
// application knows no focus widget; a binding changed in the settings pane works alike.
TEST_F(ShellTest, TheShortcutKeysWorkWhileTheComposerHasTheFocus) {
    auto& s = show();
    window->activateWindow();
    feed({conversation("g1", QStringLiteral("产品研发部"), 0, ConversationType::Group)});
    ChatWorkspace* w = openGroup(s);
    ASSERT_NE(w, nullptr);
    QPlainTextEdit* field = w->composer()->textField();
    ASSERT_NE(field, nullptr);
    // The editor takes Ctrl+K itself where the platform's key bindings delete to the end of the
    // line with it (X11): the key never travels on to the window. Modelled here for every platform.
    struct TakesCtrlK : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::KeyPress) return false;
            const auto* key = static_cast<QKeyEvent*>(event);
            return key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier;
        }
    } editorBindings;
    field->installEventFilter(&editorBindings);
    QWidget elsewhere;  // takes the activation away from the shell's window
    const auto focusComposer = [&](bool active) {
        if (active) {
            window->activateWindow();
        } else {
            elsewhere.show();
            elsewhere.activateWindow();
        }
        drainEvents();
        field->setFocus(Qt::MouseFocusReason);
        drainEvents();
        return window->focusWidget() == field && (QApplication::focusWidget() == field) == active;
    };
    const auto post = [&](int key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = window->focusWidget();
        QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, key, modifiers));
        QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
        drainEvents();
    };
    const auto throughWindow = [&](int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
        drainEvents();
    };
    using Send = std::function<void(int, Qt::KeyboardModifiers)>;
    for (const bool active : {true, false}) {
        for (const auto& [how, send] : {std::pair<const char*, Send>{"posted", post},
                                        std::pair<const char*, Send>{"through the window", throughWindow}}) {
            SCOPED_TRACE(std::string(how) + (active ? ", active window" : ", inactive window"));
            const int before = globalSearches;
            ASSERT_TRUE(focusComposer(active));
            send(Qt::Key_K, Qt::ControlModifier);
            EXPECT_EQ(globalSearches, before + 1);
            ASSERT_TRUE(focusComposer(active));
            send(Qt::Key_F, Qt::ControlModifier);
            EXPECT_EQ(window->focusWidget(), s.pane()->searchField());
            EXPECT_EQ(w->controller()->text(), QString());  // nothing reached the composer
        }
    }
    elsewhere.hide();

    // Ctrl+Shift+G for the global search, as the settings pane stores it: then Ctrl+K is the
    // composer's again.
    ShortcutSettingsPane pane(*container);
    pane.captureOverride = []() -> QCoro::Task<std::optional<DesktopShortcutBinding>> {
        co_return DesktopShortcutBinding(QChar(u'g').unicode(), true, true);
    };
    await(pane.capture(DesktopShortcutAction::globalSearch));
    ASSERT_EQ(container->read(desktopShortcutPrefsProvider).globalSearch, DesktopShortcutBinding(u'g', true, true));
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "changed binding, active window" : "changed binding, inactive window");
        const int before = globalSearches;
        ASSERT_TRUE(focusComposer(active));
        post(Qt::Key_K, Qt::ControlModifier);
        EXPECT_EQ(globalSearches, before);
        ASSERT_TRUE(focusComposer(active));
        post(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(globalSearches, before + 1);
    }
    elsewhere.hide();
    field->removeEventFilter(&editorBindings);
}
