/*
 * Drives the window mode switch between the small login window and the large workspace window,
 * using a real QWidget and a manager that logs size calls. A request passes through a gate that
 * numbers changes, then waits for the future that says the first window is ready, and then resizes
 * and shows the window. The fixture holds that future's promise, so a test decides whether
 * readiness comes before or after the requests. Results are read once the applier's pending count
 * has fallen to zero, since application is asynchronous.
 */
#include "app/desktop_window_mode.h"
#include "core/platform/desktop_window_manager.h"
#include "support/test_support.h"

#include <QPromise>
#include <QWidget>

#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

// The Qt window manager, recording the sizes it was asked for.
class RecordingWindowManager : public QtDesktopWindowManager {
public:
    using QtDesktopWindowManager::QtDesktopWindowManager;
    void setSize(const QSize& size) override {
        // Recorded before forwarding, so the list shows the order of requests even when the widget
        // ends up with the same size.
        sizes << size;
        QtDesktopWindowManager::setSize(size);
    }
    QList<QSize> sizes;
};

class WindowModeTest : public ::testing::Test {
protected:
    // The manager takes the address of window, so window must stay declared above it. The starting
    // size equals the login size, which lets a test tell "untouched" from "grown to workspace".
    WindowModeTest() : manager(&window) {
        window.resize(450, 720);
        ready.start();
    }
    QWidget window;
    RecordingWindowManager manager;
    // Started but unfinished, so its future stays pending until a test calls finish().
    QPromise<void> ready;
};

}  // namespace

TEST(DesktopWindowChrome, ShapesOfBothModes) {
    const auto login = DesktopWindowChrome::forMode(DesktopWindowMode::login);
    EXPECT_EQ(login.size, QSize(450, 720));
    EXPECT_EQ(login.minimumSize, QSize(430, 680));
    EXPECT_FALSE(login.resizable);
    EXPECT_FALSE(login.maximizable);
    const auto workspace = DesktopWindowChrome::forMode(DesktopWindowMode::workspace);
    EXPECT_EQ(workspace.size, QSize(1180, 760));
    EXPECT_EQ(workspace.minimumSize, QSize(920, 620));
    EXPECT_TRUE(workspace.resizable);
    EXPECT_TRUE(workspace.maximizable);
}

TEST(DesktopWindowModeGate, CountsOnlyChanges) {
    DesktopWindowModeGate gate;
    EXPECT_EQ(gate.update(DesktopWindowMode::login), 1);
    EXPECT_EQ(gate.update(DesktopWindowMode::login), std::nullopt);
    // The repeated login used no number, so workspace gets 2 and not 3.
    EXPECT_EQ(gate.update(DesktopWindowMode::workspace), 2);
    EXPECT_EQ(gate.generation(), 2);
}

TEST_F(WindowModeTest, NothingIsAppliedBeforeTheFirstWindowIsReady) {
    DesktopWindowModeApplier applier(&manager, [this] { return ready.future(); });
    applier.request(DesktopWindowMode::workspace);
    testing_support::drainEvents();
    EXPECT_EQ(window.size(), QSize(450, 720));
    EXPECT_FALSE(window.isVisible());
    ready.finish();
    ASSERT_TRUE(waitUntil([&] { return applier.pending() == 0; }));
    EXPECT_EQ(window.size(), QSize(1180, 760));
    EXPECT_EQ(window.minimumSize(), QSize(920, 620));
    EXPECT_TRUE(manager.isResizable());
    EXPECT_TRUE(manager.isMaximizable());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowModeTest, LoginModeIsSmallAndFixed) {
    ready.finish();
    DesktopWindowModeApplier applier(&manager, [this] { return ready.future(); });
    applier.request(DesktopWindowMode::workspace);
    // Both requests come before the event loop runs again, so the later mode has to be the one
    // left standing.
    applier.request(DesktopWindowMode::login);
    ASSERT_TRUE(waitUntil([&] { return applier.pending() == 0; }));
    EXPECT_EQ(window.size(), QSize(450, 720));
    // A fixed window has its maximum pinned to its size; checking the size alone would not show
    // that it cannot grow.
    EXPECT_EQ(window.maximumSize(), QSize(450, 720));
    EXPECT_FALSE(manager.isResizable());
    EXPECT_FALSE(manager.isMaximizable());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(WindowModeTest, OvertakenApplicationStopsAndTheNewerOneRunsAfterIt) {
    DesktopWindowModeApplier applier(&manager, [this] { return ready.future(); });
    applier.request(DesktopWindowMode::workspace);  // waits for the first window
    applier.request(DesktopWindowMode::login);      // signs out meanwhile
    applier.request(DesktopWindowMode::login);      // unchanged: nothing new
    // Workspace took 1, the first login 2, and the repeated login took none.
    EXPECT_EQ(applier.gate().generation(), 2);
    ready.finish();
    ASSERT_TRUE(waitUntil([&] { return applier.pending() == 0; }));
    // The workspace application gave up before its size step; the window never grew.
    EXPECT_EQ(manager.sizes, QList<QSize>{QSize(450, 720)});
    EXPECT_EQ(window.size(), QSize(450, 720));
    EXPECT_FALSE(manager.isResizable());
}

TEST_F(WindowModeTest, ModesApplyAfterTheFrameThatRequestedThem) {
    ready.finish();
    DesktopWindowModeApplier applier(&manager, [this] { return ready.future(); });
    applier.request(DesktopWindowMode::workspace);
    // Even with a finished future, request() must return before any size step runs.
    EXPECT_TRUE(manager.sizes.isEmpty()) << "applied inside the frame that asked for it";
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(waitUntil([&] { return applier.pending() == 0; }));
    EXPECT_EQ(manager.sizes, QList<QSize>{QSize(1180, 760)});
}

TEST_F(WindowModeTest, FailedFirstWindowLeavesTheWindowAlone) {
    DesktopWindowModeApplier applier(&manager, [this] { return ready.future(); });
    applier.request(DesktopWindowMode::workspace);
    // The exception is stored first because finish() is what completes the future. The pending
    // count must still reach zero, or a failed start would leave the applier waiting forever.
    ready.setException(std::make_exception_ptr(std::runtime_error("window never shown")));
    ready.finish();
    ASSERT_TRUE(waitUntil([&] { return applier.pending() == 0; }));
    EXPECT_EQ(window.size(), QSize(450, 720));
    EXPECT_FALSE(window.isVisible());
}
