/*
 * Drives DesktopLifecycleController through window closing, tray clicks, activation and disposal.
 * The fixture builds the controller over fakes; a test makes the fake window or tray emit a
 * signal, then compares the call lists the fakes recorded, so the order of calls is part of what
 * is checked. Handlers are expected to have run by the time the emitting call returns, except
 * where the attention host holds back its replies. The last test swaps the fake window for a real
 * QWidget and runs in a child process, because the end of the process is the result it looks for.
 */
#include "core/lifecycle/await_error.h"
#include "core/lifecycle/desktop_lifecycle_controller.h"
#include "core/lifecycle/fake_desktop_window_manager.h"
#include "core/lifecycle/fake_window_attention_host.h"
#include "core/platform/desktop_window_manager.h"
#include "core/platform/preferences_store.h"
#include "core/utils/async.h"
#include "support/test_support.h"

#include <QIcon>
#include <QImageReader>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;

namespace {

// Writes calls of different methods into one list, so a test can check their order across methods.
// The press, release and click helpers play the user by emitting the tray's signals.
class FakeSystemTray : public SystemTray {
public:
    QStringList calls;
    QList<TrayMenuItem> menu;
    bool failSetIcon = false;
    bool available = true;

    void setIcon(const QString& path) override {
        // Recorded before the throw, so a failed attempt still shows in `calls` and can be
        // counted.
        calls << QStringLiteral("icon:") + path;
        if (failSetIcon) throw AppError(QStringLiteral("no icon"));
    }
    void setToolTip(const QString& text) override { calls << QStringLiteral("tooltip:") + text; }
    void setContextMenu(const QList<TrayMenuItem>& items) override {
        calls << QStringLiteral("menu");
        menu = items;
    }
    void popUpContextMenu() override { calls << QStringLiteral("popup"); }
    void destroy() override { calls << QStringLiteral("destroy"); }
    bool isAvailable() const override { return available; }

    void press(Qt::MouseButton button) { Q_EMIT mouseDown(button); }
    void release(Qt::MouseButton button) { Q_EMIT mouseUp(button); }
    void click(const QString& key) { Q_EMIT menuItemClicked(key); }
};

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        preferences = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
        auto ownedTray = std::make_unique<FakeSystemTray>();
        // The raw pointer is taken before ownership moves into the controller, and is valid only
        // while the controller keeps the tray. The fake's destroy() just records, so the lists can
        // still be read after an exit.
        tray = ownedTray.get();
        controller = std::make_unique<DesktopLifecycleController>(&messenger, preferences.get(), &window,
                                                                  std::move(ownedTray), QStringLiteral("/x/app_icon.ico"));
    }

    // Clears the records of the start-up calls, so a test that uses this helper compares just what
    // its own actions caused.
    void initialize() {
        await(controller->initialize());
        window.calls.clear();
        tray->calls.clear();
    }

    // The order of these members matters: they are destroyed in reverse, so the controller goes
    // before the preferences, window and messenger it was given pointers to, and the host
    // unregisters while the messenger still exists.
    QTemporaryDir dir;
    LocalBinaryMessenger messenger;
    FakeWindowAttentionHost host{messenger};
    FakeDesktopWindowManager window;
    std::unique_ptr<PreferencesStore> preferences;
    FakeSystemTray* tray = nullptr;
    std::unique_ptr<DesktopLifecycleController> controller;
};

}  // namespace

TEST_F(LifecycleTest, InitializeSetsUpCloseHandlingAndTheTrayOnce) {
    await(controller->initialize());
    EXPECT_TRUE(window.preventCloseState);
    EXPECT_EQ(tray->calls, (QStringList{"icon:/x/app_icon.ico", "tooltip:ziz", "menu"}));
    // Fatal on purpose: indexing a shorter list below would be out of range.
    ASSERT_EQ(tray->menu.size(), 3);
    EXPECT_EQ(tray->menu[0].key, "show_window");
    EXPECT_EQ(tray->menu[0].label, QStringLiteral("打开ziz"));
    EXPECT_TRUE(tray->menu[0].enabled);
    EXPECT_EQ(tray->menu[1].kind, TrayMenuItem::Kind::Separator);
    EXPECT_FALSE(tray->menu[1].enabled);
    EXPECT_EQ(tray->menu[2].key, "exit_app");
    EXPECT_EQ(tray->menu[2].label, QStringLiteral("退出ziz"));

    // A second call adds no icon, tooltip or menu entry, so the count stays at three.
    await(controller->initialize());
    EXPECT_EQ(tray->calls.size(), 3);
}

TEST_F(LifecycleTest, AFailedInitializeIsReportedAndNotRetried) {
    tray->failSetIcon = true;
    EXPECT_EQ(awaitError(controller->initialize()), QStringLiteral("AppError: no icon"));
    // The controller counts as initialized despite the throw. The next call therefore returns
    // without touching the tray, and the single icon entry shows that neither a retry nor the
    // tooltip and menu steps took place.
    EXPECT_TRUE(controller->isInitialized());
    await(controller->initialize());
    EXPECT_EQ(tray->calls, QStringList{"icon:/x/app_icon.ico"});
    // The listeners were registered before the failure: closing still works.
    window.requestClose();
    // This test bypasses the fixture's initialize(), so start-up entries are still in the list and
    // just the last one is compared.
    EXPECT_EQ(window.calls.last(), "hide");
}

TEST_F(LifecycleTest, CloseHidesOrQuitsByTheSettingReadAtEachClose) {
    initialize();
    window.requestClose();  // never stored: to the tray
    EXPECT_EQ(window.calls, QStringList{"hide"});
    EXPECT_FALSE(controller->isExiting());

    // The store is changed behind the controller's back. The second close takes the other path,
    // which shows the value is not kept from start-up.
    preferences->setBool(QStringLiteral("desktop_close_to_tray"), false);
    window.requestClose();
    EXPECT_TRUE(controller->isExiting());
    // "hide" is left from the first close. Prevention is lifted before the window is destroyed.
    EXPECT_EQ(window.calls, (QStringList{"hide", "preventClose:off", "destroy"}));
    EXPECT_EQ(tray->calls, QStringList{"destroy"});
}

TEST_F(LifecycleTest, WithoutASystemTrayCloseQuitsInsteadOfHiding) {
    initialize();
    // Switched off after initialization, so the controller has to ask for availability when the
    // close comes.
    tray->available = false;  // close-to-tray never stored, so it is on
    window.requestClose();
    EXPECT_TRUE(controller->isExiting());
    EXPECT_EQ(window.calls, (QStringList{"preventClose:off", "destroy"}));
}

TEST_F(LifecycleTest, ExitFromTheTrayMenuWinsOverCloseToTrayAndLaterClosesAreIgnored) {
    preferences->setBool(QStringLiteral("desktop_close_to_tray"), true);
    initialize();
    tray->click(QStringLiteral("exit_app"));
    EXPECT_EQ(window.calls, (QStringList{"preventClose:off", "destroy"}));
    // A window close, a second menu click and a direct call all follow the exit; both lists must
    // stay as they were.
    window.requestClose();
    tray->click(QStringLiteral("exit_app"));
    await(controller->exitApplication());
    EXPECT_EQ(window.calls, (QStringList{"preventClose:off", "destroy"}));
    EXPECT_EQ(tray->calls, QStringList{"destroy"});
}

TEST_F(LifecycleTest, QuickTrayClicksShareOneActivation) {
    initialize();
    // Held replies keep the first activation running while the other requests arrive.
    host.deferReplies = true;
    tray->press(Qt::LeftButton);
    tray->press(Qt::LeftButton);
    tray->click(QStringLiteral("show_window"));
    // The fourth request is a direct call. It joins the same activation and gets a task that must
    // still complete, which is awaited below.
    auto direct = controller->showWindow();
    EXPECT_EQ(host.methods, QStringList{"activate"});
    host.releaseAll();  // answers activate; stop follows
    EXPECT_EQ(host.methods, (QStringList{"activate", "stop"}));
    // releaseAll() empties the pending list before it answers, so the stop sent during the first
    // release waits for this second one.
    host.releaseAll();
    await(std::move(direct));
    drainEvents();
    EXPECT_EQ(host.methods, (QStringList{"activate", "stop"}));

    // Once finished, the next click starts a fresh activation.
    host.deferReplies = false;
    tray->press(Qt::LeftButton);
    EXPECT_EQ(host.methods, (QStringList{"activate", "stop", "activate", "stop"}));
}

TEST_F(LifecycleTest, ShowWindowWithoutAHostFallsBackToTheWindowManager) {
    // An empty handler takes the fixture's host off the channel, leaving activation without an
    // answer.
    messenger.setMessageHandler(DesktopWindowAttention::kChannelName, {});
    initialize();
    window.minimizedState = true;
    await(controller->showWindow());
    EXPECT_EQ(window.calls, (QStringList{"restore", "show", "focus"}));
}

TEST_F(LifecycleTest, TrayButtonsAndUnknownItems) {
    initialize();
    // The menu opens on the right press and the window on the left press, so releases and unknown
    // keys must leave no trace.
    tray->release(Qt::LeftButton);
    tray->release(Qt::RightButton);
    tray->click(QStringLiteral("other"));
    EXPECT_TRUE(host.methods.isEmpty());
    EXPECT_TRUE(tray->calls.isEmpty());
    EXPECT_TRUE(window.calls.isEmpty());

    tray->press(Qt::RightButton);
    EXPECT_EQ(tray->calls, QStringList{"popup"});
    EXPECT_TRUE(host.methods.isEmpty());
}

TEST_F(LifecycleTest, FocusStopsTheFlashingAndDisposeStopsListening) {
    initialize();
    window.gainFocus();
    EXPECT_EQ(host.methods, QStringList{"stop"});

    controller->dispose();
    EXPECT_FALSE(controller->isInitialized());
    window.gainFocus();
    window.requestClose();
    tray->press(Qt::LeftButton);
    // The one "stop" dates from before dispose(); focus, close and tray press add nothing.
    EXPECT_EQ(host.methods, QStringList{"stop"});
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_TRUE(window.preventCloseState);  // left as it was
}

TEST(LifecycleTrayIcon, TheShippedIconLoadsAndIsFoundBesideTheExecutable) {
    const QString path = testing_support::sourceDir() + QStringLiteral("/assets/tray/app_icon.ico");
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "ico");
    EXPECT_FALSE(reader.read().isNull()) << qPrintable(reader.errorString());
    // QIcon reports no error for a file it cannot read; an empty size list is the sign of it.
    EXPECT_FALSE(QIcon(path).availableSizes().isEmpty());
    EXPECT_TRUE(DesktopLifecycleController::defaultTrayIconPath().endsWith(
        QStringLiteral("/data/assets/tray/app_icon.ico")));
}

// In a process of its own, as the application runs: the real window under the Qt window
// manager and the application's message loop. After the window was closed to the tray,
// "退出ziz" must end the loop, and with it the process.
TEST(LifecycleProcess, QuitFromTheTrayAfterClosingToTheTrayEndsTheProcess) {
    // In this style the child starts the test binary afresh and runs up to this statement, instead
    // of carrying on from a fork of a process where Qt is already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        QTemporaryDir dir;
        PreferencesStore preferences(dir.filePath(QStringLiteral("prefs.ini")));
        LocalBinaryMessenger messenger;
        QWidget window;
        QtDesktopWindowManager manager(&window);
        auto ownedTray = std::make_unique<FakeSystemTray>();
        FakeSystemTray* tray = ownedTray.get();
        DesktopLifecycleController controller(&messenger, &preferences, &manager, std::move(ownedTray),
                                              QStringLiteral("/x/app_icon.ico"));
        await(controller.initialize());
        window.show();
        // Zero timers fire once exec() is running, so the close happens inside the loop. The
        // nested timer lets the close finish before the menu item is clicked.
        QTimer::singleShot(0, &window, [&] {
            window.close();  // to the tray
            if (window.isVisible()) std::_Exit(5);
            QTimer::singleShot(0, &window, [&] { tray->click(QStringLiteral("exit_app")); });
        });
        QTimer::singleShot(20000, [] { std::_Exit(6); });  // the loop never ended
        // Leaves with the loop's own result and skips destructors. Code 5 means the window stayed
        // visible, 6 that the loop hung; just 0 passes.
        std::_Exit(QApplication::exec());
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
