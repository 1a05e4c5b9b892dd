// The library's side of a host-owned top-level window, against a real one: an X window this
// test makes on its own connection and hands over by its handle, as the Win32 host hands
// over its HWND.
#include "app/library/host_window.h"

#include "core/theme/app_theme.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>
#include <cstdlib>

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
        xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }
    WId id() const { return window_; }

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

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "runs on X (see its CMakeLists.txt)";
        window = std::make_unique<ForeignHostWindow>(native.id());
        ASSERT_NE(window->host(), nullptr);
        // The content fills the host's client area: the Win32 host keeps it so.
        window->content()->setGeometry(QRect(QPoint(0, 0), native.geometry().size()));
        manager = window->takeManager();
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

    NativeTopLevel native;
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
        // Maximising from the system menu or the title (WM_SYSCOMMAND SC_MAXIMIZE, a double
        // click on HTCAPTION) is refused only where the window may not be maximised.
        EXPECT_EQ(hostRefusesMessage(*manager, 0x0112, 0xF030), !mode.resizable);
        EXPECT_EQ(hostRefusesMessage(*manager, 0x0112, 0xF032), !mode.resizable);
        EXPECT_EQ(hostRefusesMessage(*manager, 0x00A3, 2), !mode.resizable);
        EXPECT_FALSE(hostRefusesMessage(*manager, 0x0112, 0xF020));  // minimise
        EXPECT_FALSE(hostRefusesMessage(*manager, 0x00A3, 1));       // a double click inside
    }
}

TEST_F(HostWindowTest, MaximisingAndFullScreenAreTheHostsWindowStatesAndOnlyWhereAllowed) {
    applyMode({450, 720}, {430, 680}, false);
    manager->maximize();
    EXPECT_FALSE(manager->isMaximized());
    EXPECT_FALSE(window->host()->windowStates() & Qt::WindowMaximized);

    applyMode({1180, 760}, {920, 620}, true);
    manager->maximize();
    EXPECT_TRUE(manager->isMaximized());
    EXPECT_TRUE(window->host()->windowStates() & Qt::WindowMaximized);
    EXPECT_FALSE(window->content()->isMaximized());
    manager->unmaximize();
    EXPECT_FALSE(manager->isMaximized());
    EXPECT_FALSE(window->host()->windowStates() & Qt::WindowMaximized);

    manager->setFullScreen(true);
    EXPECT_TRUE(manager->isFullScreen());
    EXPECT_TRUE(window->host()->windowStates() & Qt::WindowFullScreen);
    EXPECT_FALSE(window->content()->isFullScreen());
    manager->setFullScreen(false);
    EXPECT_FALSE(manager->isFullScreen());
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
