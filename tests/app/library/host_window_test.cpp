// The library's side of a host-owned top-level window, against a real one: an X window this
// test makes on its own connection and hands over by its handle, as the Win32 host hands
// over its HWND. The host's own hold on the window (showing, hiding, sizing, states, its end)
// is played over the same X window by a fake host table. Run a second time under a window
// manager that keeps windows within their size hints, as Windows keeps its windows within
// their sizing limits (see the CMakeLists.txt).
#include "app/library/host_window.h"

#include "core/theme/app_theme.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleHints>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

// A top-level X window of another connection: for Qt it is foreign in every way.
class NativeTopLevel {
public:
    NativeTopLevel() {
        connection_ = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 10, 10, 450, 720, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_flush(connection_);
    }
    ~NativeTopLevel() {
        destroy();
        xcb_disconnect(connection_);
    }
    WId id() const { return window_; }
    bool exists() const { return window_ != 0; }
    void destroy() {
        if (!window_) return;
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        window_ = 0;
    }

    QRect geometry() const {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr);
        const QRect rect = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
        std::free(reply);
        return rect;
    }
    bool mapped() const {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window_), nullptr);
        const bool viewable = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
        return viewable;
    }
    // The smallest and largest sizes the window tells the window manager (WM_NORMAL_HINTS);
    // invalid where it names none.
    std::pair<QSize, QSize> sizeLimits() const {
        constexpr uint32_t kMinSize = 1u << 4, kMaxSize = 1u << 5;
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, window_, XCB_ATOM_WM_NORMAL_HINTS,
                                                    XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                                   nullptr);
        std::pair<QSize, QSize> limits;
        if (reply && xcb_get_property_value_length(reply) >= int(9 * sizeof(uint32_t))) {
            const auto* hints = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            if (hints[0] & kMinSize) limits.first = QSize(int(hints[5]), int(hints[6]));
            if (hints[0] & kMaxSize) limits.second = QSize(int(hints[7]), int(hints[8]));
        }
        std::free(reply);
        return limits;
    }
    // What the host does to show its window.
    void map() {
        xcb_map_window(connection_, window_);
        xcb_flush(connection_);
    }
    void unmap() {
        xcb_unmap_window(connection_, window_);
        xcb_flush(connection_);
    }
    void configure(std::optional<QPoint> at, std::optional<QSize> size) {
        uint16_t mask = 0;
        std::vector<uint32_t> values;
        if (at) {
            mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
            values.push_back(uint32_t(at->x()));
            values.push_back(uint32_t(at->y()));
        }
        if (size) {
            mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
            values.push_back(uint32_t(size->width()));
            values.push_back(uint32_t(size->height()));
        }
        xcb_configure_window(connection_, window_, mask, values.data());
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

// What Qt sent the X server has reached it (before a request of another connection).
void syncQt() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    xcb_flush(connection);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The Win32 host's table of window entries, played over the X window: showing and hiding map
// and unmap it, moving and sizing configure it (positions and sizes of the outer rectangle, a
// frame around the client area: `frame`, or `fixedFrame` where given while the window has no
// sizing border), the states are kept as the host's window keeps them (a resize or move, as
// SetWindowPos, leaves them as they are), and the window's end destroys it. As Windows does, a
// resize first asks the window for its sizing limits and keeps the size within them.
struct FakeHost {
    NativeTopLevel* native = nullptr;
    HostWindowManager* manager = nullptr;
    QMargins frame;
    std::optional<QMargins> fixedFrame;
    bool minimized = false, maximized = false, fullScreen = false;
    bool resizable = true, maximizable = true;  // the sizing border and the maximise button
    std::vector<int> actions;
    std::optional<QPoint> lastMove;
    std::vector<std::pair<QSize, QSize>> limitsOnResize;  // the least and most, at each resize

    HostWindowControl control() { return {this, &FakeHost::state, &FakeHost::action}; }
    QMargins currentFrame() const { return !resizable && fixedFrame ? *fixedFrame : frame; }

    // Windows sizes and moves a window before SetWindowPos returns; a window manager does it
    // when it handles the request: waited for, and a size or place that never comes fails.
    void settled(const char* what, const std::function<bool(const QRect&)>& done) const {
        QDeadlineTimer deadline(testing_support::scaledMs(3000));
        while (!done(native->geometry())) {
            if (deadline.hasExpired()) {
                const QRect now = native->geometry();
                ADD_FAILURE() << "the window never reached the " << what << " asked for; it is at " << now.x()
                              << "," << now.y() << " " << now.width() << "x" << now.height();
                return;
            }
            QThread::msleep(10);
        }
    }

    static int state(void* context, OrvaneHostWindowState* out) {
        auto* self = static_cast<FakeHost*>(context);
        if (!self->native->exists()) return 0;
        const QRect client = self->native->geometry();
        const QRect outer = client.marginsAdded(self->currentFrame());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const auto put = [](int* to, const QRect& r) {
            to[0] = r.left();
            to[1] = r.top();
            to[2] = r.right() + 1;
            to[3] = r.bottom() + 1;
        };
        *out = OrvaneHostWindowState{};
        out->visible = self->native->mapped();
        out->minimized = self->minimized;
        out->maximized = self->maximized;
        out->full_screen = self->fullScreen;
        put(out->outer, outer);
        put(out->client, client);
        put(out->work_area, area);
        return 1;
    }
    static void action(void* context, int action, int x, int y) {
        auto* self = static_cast<FakeHost*>(context);
        self->actions.push_back(action);
        switch (action) {
        case ORVANE_WINDOW_SHOW: self->native->map(); break;
        case ORVANE_WINDOW_HIDE: self->native->unmap(); break;
        case ORVANE_WINDOW_MINIMIZE: self->minimized = true; break;
        case ORVANE_WINDOW_MAXIMIZE: self->maximized = true; break;
        case ORVANE_WINDOW_RESTORE:
            if (self->minimized) {
                self->minimized = false;
            } else {
                self->maximized = false;
            }
            self->native->map();
            break;
        case ORVANE_WINDOW_ENTER_FULL_SCREEN: self->fullScreen = true; break;
        case ORVANE_WINDOW_LEAVE_FULL_SCREEN: self->fullScreen = false; break;
        case ORVANE_WINDOW_MOVE: {
            self->lastMove = QPoint(x, y);
            const QPoint at(x + self->currentFrame().left(), y + self->currentFrame().top());
            self->native->configure(at, std::nullopt);
            // A window manager places a window it manages inside its own frame.
            if (!self->native->mapped()) {
                self->settled("place", [&](const QRect& now) { return now.topLeft() == at; });
            }
            break;
        }
        case ORVANE_WINDOW_RESIZE: {
            HostMinMaxInfo info{};
            info.maxTrackSize[0] = info.maxTrackSize[1] = 99999;
            applyHostTrackLimits(*self->manager, info);
            const QSize least(info.minTrackSize[0], info.minTrackSize[1]);
            const QSize most(info.maxTrackSize[0], info.maxTrackSize[1]);
            self->limitsOnResize.emplace_back(least, most);
            const QSize outer = QSize(x, y).expandedTo(least).boundedTo(most);
            syncQt();  // the size hints Qt set go first, as a window manager reads them
            const QSize client = outer.shrunkBy(self->currentFrame());
            self->native->configure(std::nullopt, client);
            self->settled("size", [&](const QRect& now) { return now.size() == client; });
            break;
        }
        case ORVANE_WINDOW_DESTROY: self->native->destroy(); break;
        case ORVANE_WINDOW_SET_RESIZABLE: self->resizable = x != 0; break;
        case ORVANE_WINDOW_SET_MAXIMIZABLE: self->maximizable = x != 0; break;
        default: break;
        }
    }
};

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "runs on X (see its CMakeLists.txt)";
        host.native = &native;
        window = std::make_unique<ForeignHostWindow>(native.id(), host.control());
        ASSERT_NE(window->host(), nullptr);
        // The content fills the host's client area: the Win32 host keeps it so.
        window->content()->setGeometry(QRect(QPoint(0, 0), native.geometry().size()));
        manager = window->takeManager();
        host.manager = manager.get();
    }
    void TearDown() override {
        manager.reset();
        window.reset();
    }
    // Lets the X server and Qt catch up.
    static void settle() {
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }
    // What the application does on entering a window mode.
    void applyMode(QSize size, QSize minimum, bool resizable) {
        manager->setMinimumSize(minimum);
        manager->setResizable(resizable);
        manager->setMaximizable(resizable);
        manager->setSize(size);
        manager->setResizable(resizable);
        manager->setMaximizable(resizable);
        manager->center();
        settle();
    }

    // The host shows its window and the first frame is drawn into it.
    void shownByHost() {
        native.map();
        window->forceRedraw();
        ASSERT_TRUE(QTest::qWaitFor([&] { return native.mapped(); }, testing_support::scaledMs(3000)));
    }

    NativeTopLevel native;
    FakeHost host;
    std::unique_ptr<ForeignHostWindow> window;
    std::unique_ptr<HostWindowManager> manager;
};

TEST_F(HostWindowTest, EachWindowModeSizesCentresAndLimitsTheHostsWindowNotTheContent) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Mode {
        const char* name;
        QSize size, minimum;
        bool resizable;
        QSize least, most;  // the limits the host's window gets
    };
    const Mode modes[] = {
        {"workspace", {1180, 760}, {920, 620}, true, {920, 620}, {}},
        {"login", {450, 720}, {430, 680}, false, {450, 720}, {450, 720}},
        {"workspace again", {1180, 760}, {920, 620}, true, {920, 620}, {}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        applyMode(mode.size, mode.minimum, mode.resizable);
        const QRect placed = native.geometry();
        EXPECT_EQ(placed.size(), mode.size);
        EXPECT_EQ(placed.topLeft(), area.topLeft() + QPoint((area.width() - mode.size.width()) / 2,
                                                            (area.height() - mode.size.height()) / 2));
        EXPECT_EQ(manager->size(), mode.size);
        EXPECT_EQ(manager->minimumSize(), mode.minimum);
        const auto [least, most] = native.sizeLimits();
        EXPECT_EQ(least, mode.least);
        if (mode.most.isValid()) {
            EXPECT_EQ(most, mode.most);
        } else {
            EXPECT_TRUE(!most.isValid() || most.width() > 10000) << most.width();
        }
        // What the Win32 host's sizing message is answered with: the same, frame included.
        HostMinMaxInfo info{};
        info.maxTrackSize[0] = info.maxTrackSize[1] = 99999;
        applyHostTrackLimits(*manager, info);
        EXPECT_EQ(QSize(info.minTrackSize[0], info.minTrackSize[1]), mode.least);
        EXPECT_EQ(QSize(info.maxTrackSize[0], info.maxTrackSize[1]),
                  mode.most.isValid() ? mode.most : QSize(99999, 99999));
        EXPECT_EQ(manager->isResizable(), mode.resizable);
        EXPECT_EQ(manager->isMaximizable(), mode.resizable);
        // The host's window shows it: a sizing border and a maximise button only where they work.
        EXPECT_EQ(host.resizable, mode.resizable);
        EXPECT_EQ(host.maximizable, mode.resizable);
        // Maximising from the system menu or the title (WM_SYSCOMMAND SC_MAXIMIZE, a double
        // click on HTCAPTION) is refused only where the window may not be maximised.
        EXPECT_EQ(hostRefusesMessage(*manager, 0x0112, 0xF030), !mode.resizable);
        EXPECT_EQ(hostRefusesMessage(*manager, 0x0112, 0xF032), !mode.resizable);
        EXPECT_EQ(hostRefusesMessage(*manager, 0x00A3, 2), !mode.resizable);
        EXPECT_FALSE(hostRefusesMessage(*manager, 0x0112, 0xF020));  // minimise
        EXPECT_FALSE(hostRefusesMessage(*manager, 0x00A3, 1));       // a double click inside
    }
}

// Qt for Windows changes only its own record of a foreign window's states: they are the host's
// window's, asked of the host and read back from the real window.
TEST_F(HostWindowTest, WindowStatesAreAskedOfTheHostAndReadBackFromTheRealWindow) {
    shownByHost();
    applyMode({450, 720}, {430, 680}, false);
    host.actions.clear();
    manager->maximize();
    EXPECT_FALSE(manager->isMaximized());
    EXPECT_TRUE(host.actions.empty());

    applyMode({1180, 760}, {920, 620}, true);
    using Actions = std::vector<int>;
    const auto did = [&](const Actions& expected) {
        EXPECT_EQ(host.actions, expected);
        host.actions.clear();
    };
    host.actions.clear();
    manager->maximize();
    did({ORVANE_WINDOW_MAXIMIZE});
    EXPECT_TRUE(manager->isMaximized());
    EXPECT_FALSE(window->host()->windowStates() & Qt::WindowMaximized);
    EXPECT_FALSE(window->content()->isMaximized());
    manager->unmaximize();
    did({ORVANE_WINDOW_RESTORE});
    EXPECT_FALSE(manager->isMaximized());
    manager->unmaximize();  // not maximised: nothing to undo
    did({});

    manager->setFullScreen(true);
    did({ORVANE_WINDOW_ENTER_FULL_SCREEN});
    EXPECT_TRUE(manager->isFullScreen());
    EXPECT_FALSE(window->content()->isFullScreen());
    manager->setFullScreen(false);
    did({ORVANE_WINDOW_LEAVE_FULL_SCREEN});
    EXPECT_FALSE(manager->isFullScreen());

    manager->minimize();
    did({ORVANE_WINDOW_MINIMIZE});
    EXPECT_TRUE(manager->isMinimized());
    manager->restore();
    did({ORVANE_WINDOW_RESTORE, ORVANE_WINDOW_SHOW});
    EXPECT_FALSE(manager->isMinimized());

    // The user maximises and minimises by the window's own buttons: read from the window.
    host.maximized = true;
    EXPECT_TRUE(manager->isMaximized());
    host.minimized = true;
    EXPECT_TRUE(manager->isMinimized());
}

// The host shows its window itself (the tray's show, a toast's click, a later start): the
// window's visibility is the real window's, so closing to the tray hides it every time.
TEST_F(HostWindowTest, HidingWorksAgainAfterTheHostShowedTheWindowItself) {
    shownByHost();
    EXPECT_TRUE(manager->isVisible());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        manager->hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !native.mapped(); }, testing_support::scaledMs(3000)));
        EXPECT_FALSE(manager->isVisible());
        native.map();  // behind Qt's back, from the host's own connection
        ASSERT_TRUE(QTest::qWaitFor([&] { return native.mapped(); }, testing_support::scaledMs(3000)));
        settle();
        EXPECT_TRUE(manager->isVisible());
    }
    manager->hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !native.mapped(); }, testing_support::scaledMs(3000)));
    manager->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return native.mapped(); }, testing_support::scaledMs(3000)));
}

// Windows checks a resize against the limits the window gives while it is being resized: the
// size asked for is within them, from the workspace to the sign-in card and back, whichever
// of size and resizability the application sets first. Under a window manager that keeps
// windows within their size hints the window then has the size asked for.
TEST_F(HostWindowTest, TheSizeAskedForIsWithinTheWindowsLimitsWhileItIsResized) {
    shownByHost();
    struct Step {
        const char* name;
        QSize size, minimum;
        bool resizable, sizeFirst;
    };
    const Step steps[] = {
        {"workspace", {1180, 760}, {920, 620}, true, false},
        {"sign-in", {450, 720}, {430, 680}, false, false},
        {"workspace again", {1180, 760}, {920, 620}, true, false},
        {"sign-in, size first", {450, 720}, {430, 680}, false, true},
        {"workspace, size first", {1180, 760}, {920, 620}, true, true},
        {"sign-in once more", {450, 720}, {430, 680}, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        host.limitsOnResize.clear();
        if (step.sizeFirst) {
            manager->setMinimumSize(step.minimum);
            manager->setSize(step.size);
            manager->setResizable(step.resizable);
            manager->setMaximizable(step.resizable);
            manager->center();
            settle();
        } else {
            applyMode(step.size, step.minimum, step.resizable);
        }
        ASSERT_EQ(host.limitsOnResize.size(), 1u);
        const auto [least, most] = host.limitsOnResize.front();
        EXPECT_LE(least.width(), step.size.width());
        EXPECT_LE(least.height(), step.size.height());
        EXPECT_GE(most.width(), step.size.width());
        EXPECT_GE(most.height(), step.size.height());
        EXPECT_TRUE(QTest::qWaitFor([&] { return native.geometry().size() == step.size; }, testing_support::scaledMs(3000)))
            << native.geometry().width() << "x" << native.geometry().height();
        EXPECT_EQ(manager->size(), step.size);
        const auto [hintLeast, hintMost] = native.sizeLimits();
        EXPECT_EQ(hintLeast, step.resizable ? step.minimum : step.size);
        if (!step.resizable) {
            EXPECT_EQ(hintMost, step.size);
        }
    }
}

// Quitting (from the tray, a close with closing to the tray off, an update) ends the host's
// window: the host's loop, not Qt's, runs the process, and ends with the window.
TEST_F(HostWindowTest, DestroyEndsTheHostsWindowAlsoWhileItClosesToTheTray) {
    shownByHost();
    manager->setPreventClose(true);
    manager->hide();
    QSignalSpy closeRequested(manager.get(), &DesktopWindowManager::closeRequested);
    manager->destroy();
    EXPECT_EQ(host.actions.back(), ORVANE_WINDOW_DESTROY);
    EXPECT_FALSE(native.exists());
    EXPECT_FALSE(manager->isPreventClose());
    EXPECT_EQ(closeRequested.count(), 0);
}

// The window is sized and centred by its outer rectangle, frame included, in the system's
// physical pixels, and its sizing limits are the same arithmetic: exact to the pixel.
TEST(HostWindowGeometry, OuterSizeLimitsAndCentreAreExactToThePixel) {
    const QMargins frame(8, 31, 8, 8);  // a Windows 10 frame at 100 %, scaled by the test's ratio
    struct Case {
        qreal ratio;
        QMargins frame;
        QSize client, outer;
        QRect area;
        QPoint at;
    };
    const Case cases[] = {
        {1.0, frame, {450, 720}, {466, 759}, {0, 0, 1920, 1032}, {727, 136}},
        {1.25, {10, 39, 10, 10}, {450, 720}, {583, 949}, {0, 0, 2400, 1290}, {908, 170}},  // 562.5 rounds up
        {1.25, {10, 39, 10, 10}, {1180, 760}, {1495, 999}, {0, 0, 2400, 1290}, {452, 145}},
        {1.25, {10, 39, 10, 10}, {451, 617}, {584, 820}, {2400, 0, 2400, 1290}, {3308, 235}},  // 563.75, 771.25
        {1.5, {12, 46, 12, 12}, {450, 720}, {699, 1138}, {0, 0, 2880, 1548}, {1090, 205}},
        {1.5, {12, 46, 12, 12}, {920, 620}, {1404, 988}, {-2880, 40, 2880, 1548}, {-2142, 320}},
        {1.5, {12, 46, 12, 12}, {431, 681}, {671, 1080}, {0, 0, 2880, 1548}, {1104, 234}},  // 646.5, 1021.5
        // Larger than the work area: the title bar stays on it (centred, the top would be -83).
        {1.5, {12, 46, 12, 12}, {1180, 760}, {1794, 1198}, {0, 0, 1920, 1032}, {63, 0}},
        {1.5, {12, 46, 12, 12}, {1180, 760}, {1794, 1198}, {-1920, 40, 1920, 1032}, {-1857, 40}},
        {1.25, {10, 39, 10, 10}, {1180, 760}, {1495, 999}, {-1280, -200, 1280, 984}, {-1280, -200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " " << c.client.width() << "x" << c.client.height());
        const QSize outer = hostOuterSize(c.client, c.ratio, c.frame);
        EXPECT_EQ(outer, c.outer);
        EXPECT_EQ(hostCentredPosition(c.area, outer), c.at);
    }
}

// Through the manager: the window is sized to the client asked for inside the host's frame,
// its limits are that outer size, and it is centred by its outer rectangle, not its client's.
TEST_F(HostWindowTest, TheWindowIsCentredByItsOuterRectangleAndLimitedFrameIncluded) {
    host.frame = QMargins(8, 31, 8, 8);
    applyMode({450, 720}, {430, 680}, false);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize outer(466, 759);
    EXPECT_EQ(native.geometry().size(), QSize(450, 720));
    EXPECT_EQ(native.geometry().topLeft(), area.topLeft() +
                                               QPoint((area.width() - outer.width()) / 2,
                                                      (area.height() - outer.height()) / 2) +
                                               QPoint(8, 31));
    ASSERT_EQ(host.limitsOnResize.size(), 1u);
    EXPECT_EQ(host.limitsOnResize.front(), std::make_pair(outer, outer));
    EXPECT_EQ(manager->minimumTrackSize(), outer);
    EXPECT_EQ(manager->maximumTrackSize(), outer);
    applyMode({1180, 760}, {920, 620}, true);
    EXPECT_EQ(manager->minimumTrackSize(), QSize(936, 659));
    EXPECT_FALSE(manager->maximumTrackSize().isValid());
}

// Signing out (or a forced sign-out) from a minimised or maximised workspace: the sign-in card
// is sized and centred as a normal window. A minimised window has no frame to measure, and the
// frame shrinks as the sizing border goes: the window is restored first, so the card's client
// area is exactly its size and the window is neither flagged maximised nor left iconic.
TEST_F(HostWindowTest, AModeChangeFromAMinimisedOrMaximisedWindowRestoresItFirst) {
    const QMargins sizing(8, 31, 8, 8), fixed(3, 26, 3, 3);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool fromMinimised : {true, false}) {
        SCOPED_TRACE(fromMinimised ? "minimised" : "maximised");
        host.frame = sizing;
        host.fixedFrame = fixed;
        applyMode({1180, 760}, {920, 620}, true);
        // The user minimises or maximises the workspace (the real window keeps its normal rectangle
        // behind the state).
        (fromMinimised ? host.minimized : host.maximized) = true;
        host.actions.clear();
        applyMode({450, 720}, {430, 680}, false);
        EXPECT_FALSE(manager->isMinimized());
        EXPECT_FALSE(manager->isMaximized());
        const auto at = [&](int action) {
            return std::find(host.actions.begin(), host.actions.end(), action) - host.actions.begin();
        };
        EXPECT_LT(at(ORVANE_WINDOW_RESTORE), at(ORVANE_WINDOW_RESIZE));
        EXPECT_EQ(native.geometry().size(), QSize(450, 720));
        EXPECT_EQ(manager->size(), QSize(450, 720));
        // Restored, the window is shown and a window manager places it inside its own frame:
        // where it was asked to go is what tells.
        EXPECT_EQ(host.lastMove, hostCentredPosition(area, QSize(450, 720).grownBy(fixed)));
    }
}

// The manager acts on the host's window through the host's entries alone: a host that offers
// none is not bound (the entry then reports it), rather than given a window that never shows.
TEST_F(HostWindowTest, AHostWithoutWindowEntriesIsNotBound) {
    ForeignHostWindow bare(native.id(), HostWindowControl{});
    EXPECT_EQ(bare.host(), nullptr);
    EXPECT_EQ(bare.content(), nullptr);
    EXPECT_EQ(bare.takeManager(), nullptr);
}

struct FrameHeard {
    int calls = 0;
    bool mappedThen = false;
    bool exposedThen = false;
    NativeTopLevel* native = nullptr;
    QWidget* content = nullptr;
    static void callback(void* context) {
        auto* heard = static_cast<FrameHeard*>(context);
        ++heard->calls;
        heard->mappedThen = heard->native->mapped();
        heard->exposedThen = heard->content->windowHandle()->isExposed();
    }
};

TEST_F(HostWindowTest, TheFirstShowIsTheHostsOnAFrameDrawnIntoTheWindow) {
    // The first window's preparation asks for the window before any frame: it is only wanted.
    manager->show();
    manager->focus();
    settle();
    EXPECT_FALSE(native.mapped());
    EXPECT_TRUE(manager->isVisible());
    EXPECT_TRUE(manager->isFirstShowPending());

    // The host asks to hear of the next frame: whatever the content draws before the host
    // has shown its window is not that frame.
    FrameHeard heard{0, false, false, &native, window->content()};
    window->setNextFrameCallback(&FrameHeard::callback, &heard);
    window->content()->update();
    QTest::qWait(300);
    EXPECT_EQ(heard.calls, 0);
    EXPECT_FALSE(native.mapped());

    // The host shows its window (unseen on Windows): what the content draws into it before the
    // host asks is still not the frame the host waits for.
    native.map();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->content()->windowHandle()->isExposed(); }, testing_support::scaledMs(3000)));
    window->content()->update();
    QTest::qWait(300);
    EXPECT_EQ(heard.calls, 0);

    // It asks for a frame: the content draws into the window, and then the host hears of the
    // frame, once.
    window->forceRedraw();
    EXPECT_FALSE(manager->isFirstShowPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard.calls > 0; }, testing_support::scaledMs(3000)));
    EXPECT_TRUE(heard.mappedThen);
    EXPECT_TRUE(heard.exposedThen);
    window->forceRedraw();
    QTest::qWait(100);
    EXPECT_EQ(heard.calls, 1);

    // From now on the application shows and hides the host's window itself.
    manager->hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !native.mapped(); }, testing_support::scaledMs(3000)));
    EXPECT_FALSE(manager->isVisible());
    manager->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return native.mapped(); }, testing_support::scaledMs(3000)));
    EXPECT_TRUE(manager->isVisible());
}

TEST_F(HostWindowTest, FocusingTheWindowGivesItsContentTheKeyboard) {
    native.map();
    window->forceRedraw();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->content()->windowHandle()->isExposed(); }, testing_support::scaledMs(3000)));
    EXPECT_NE(QGuiApplication::focusWindow(), window->content()->windowHandle());
    EXPECT_FALSE(manager->isFocused());

    manager->focus();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QGuiApplication::focusWindow() == window->content()->windowHandle(); },
        testing_support::scaledMs(3000)));
    EXPECT_TRUE(manager->isFocused());
}

// The Linux host hands over a plain top-level widget that holds the content. Each window mode
// (the sign-in window first, the workspace, and the sign-in window again after a sign-out)
// leaves it the active window: a key typed into it lands in the field, which shows its caret
// and its focus frame, with no other window activated in between.
TEST(PlainHostWindow, EveryWindowModeLeavesTheFieldFocusedWithCaretAndFrame) {
    qGuiApp->styleHints()->setCursorFlashTime(0);  // a steady caret, drawn whenever the field has focus
    QWidget window;
    window.setGeometry(10, 10, 450, 720);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* twin = new QLineEdit(&window);  // never focused: the field's look without focus
    twin->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(field);
    layout->addWidget(twin);
    layout->addStretch();
    field->setFocus();
    QtDesktopWindowManager manager(&window);
    window.show();  // the host shows its window before the application applies its first mode
    window.activateWindow();  // as the host does; without a window manager nothing else would
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; },
                                testing_support::scaledMs(3000)));

    struct Mode {
        QSize size, minimum;
        bool resizable;
    };
    const Mode signIn{{440, 620}, {380, 560}, false}, workspace{{1180, 760}, {920, 620}, true};
    int typed = 0;
    for (const Mode& mode : {signIn, workspace, signIn}) {
        // What the application does on entering a window mode.
        manager.setMinimumSize(mode.minimum);
        manager.setResizable(mode.resizable);
        manager.setMaximizable(mode.resizable);
        manager.setSize(mode.size);
        manager.setResizable(mode.resizable);
        manager.setMaximizable(mode.resizable);
        manager.center();
        manager.show();
        manager.focus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window && field->hasFocus(); },
                                    testing_support::scaledMs(3000)))
            << "typed " << typed << ": active " << QApplication::activeWindow() << ", focus window "
            << QGuiApplication::focusWindow();
        QTest::keyClick(window.windowHandle(), Qt::Key_A);
        ++typed;
        ASSERT_EQ(field->text(), QString(typed, QLatin1Char('a')));
        twin->setText(field->text());
        QCoreApplication::processEvents();

        const QImage focused = field->grab().toImage(), plain = twin->grab().toImage();
        ASSERT_EQ(focused.size(), plain.size());
        EXPECT_NE(focused.pixelColor(focused.width() / 2, 0), plain.pixelColor(plain.width() / 2, 0))
            << "the focus frame";
        const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        int caretInk = 0;
        for (int x = caret.left() - 1; x <= caret.right() + 1; ++x)
            for (int y = caret.top(); y <= caret.bottom(); ++y)
                caretInk += focused.rect().contains(x, y) && focused.pixelColor(x, y) != plain.pixelColor(x, y);
        EXPECT_GE(caretInk, caret.height() / 2) << "the caret";
    }
}

TEST(HostFontReload, ARelayedFontChangeMakesQtReadTheSystemsFontsAgainAndKeepsTheApplications) {
    const QString icons = AppTheme::iconFontFamily();
    ASSERT_FALSE(icons.isEmpty());
    QSignalSpy changed(qGuiApp, &QGuiApplication::fontDatabaseChanged);
    reloadSystemFontList(QStringLiteral(":/orvane/fonts/lucide.ttf"));
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(QFontDatabase::families().contains(icons));
}

}  // namespace

// Showing a window on X starts Qt's accessibility bridge, whose D-Bus thread lasts until the
// program's static objects go: the shared test main would report it as a thread left running.
int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
