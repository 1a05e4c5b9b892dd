/*
 * Runs a top-level window natively: creates it scaled to its monitor, handles its messages and
 * carries out what the application asks of it. CreateWindowExW passes the object along,
 * WindowProcedure ties it to the handle at WM_NCCREATE, and from then until WM_DESTROY the
 * messages go to the virtual HandleMessage. Act and ReadState do nothing while window_ is null.
 * Full screen is the object's own state, a flag with a saved style and placement, so moves,
 * resizes and style changes consult it first. The window class is shared by all objects through
 * two file-level variables.
 */
#include "win32_window.h"

#include <dwmapi.h>

namespace {

constexpr DWORD kDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr UINT kFlashTrayUntilForeground = FLASHW_TRAY | FLASHW_TIMERNOFG;
constexpr UINT kBaseDpi = 96;
constexpr int kAppIconResource = 101;
// Posted to end the window once the message that asked for it is handled: the application
// asks from inside its own code, which the window's end shuts down.
constexpr UINT kDestroyRequested = WM_APP + 64;
constexpr wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Counts Win32Window objects, whether or not they have a window open. Neither variable is locked,
// so the objects belong on one thread.
int liveWindows = 0;
bool classRegistered = false;

// The nearest monitor is taken, so an origin outside every screen still gets a DPI.
// GetDpiForMonitor is looked up at run time because older Windows lacks it; without it, or when it
// fails, the answer is 96, which means no scaling.
UINT dpiAt(POINT origin) {
    HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    UINT dpiX = kBaseDpi, dpiY = kBaseDpi;
    if (shcore) {
        auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        if (!getDpi || FAILED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpiX, &dpiY))) dpiX = kBaseDpi;
        FreeLibrary(shcore);
    }
    return dpiX;
}

// Looked up at run time too, as older Windows has no such function. It has to be called while
// WM_NCCREATE is handled, which is where WindowProcedure does it.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using EnableFn = BOOL(WINAPI*)(HWND);
    auto enable =
        reinterpret_cast<EnableFn>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window() { ++liveWindows; }

Win32Window::~Win32Window() {
    // The count drops first, so TearDown no longer counts this object. Virtual calls made from
    // here reach the base versions: a derived class that needs its own OnWindowDestroyed must call
    // TearDown in its own destructor.
    --liveWindows;
    TearDown();
}

bool Win32Window::OpenWindow(const std::wstring& title, int x, int y, int width, int height) {
    TearDown();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kAppIconResource));
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
        windowClass.lpszClassName = kClassName;
        RegisterClassW(&windowClass);
        classRegistered = true;
    }
    const RECT scaled = ScaledWindowRect(x, y, width, height, dpiAt(POINT{x, y}));
    // WindowProcedure receives `this` during the call and sets window_, so the handle is already
    // in place for messages sent during creation and for OnWindowCreated.
    HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scaled.left, scaled.top,
                                  scaled.right - scaled.left, scaled.bottom - scaled.top, nullptr, nullptr, instance, this);
    if (!window) return false;
    ApplySystemTheme(window);
    return OnWindowCreated();
}

void Win32Window::ShowNormal() {
    if (window_) ShowWindow(window_, SW_SHOWNORMAL);
}

void Win32Window::EmbedContent(HWND content) {
    // Remembered so that WM_SIZE can keep it filling the client area and WM_ACTIVATE can hand it
    // the focus.
    child_ = content;
    SetParent(content, window_);
    const RECT area = ClientRect();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientRect() const {
    RECT area{};
    if (window_) GetClientRect(window_, &area);
    return area;
}

void Win32Window::TearDown() {
    // Runs on each TearDown, also when no window is open, and a second time when DestroyWindow
    // below leads to WM_DESTROY and from there back here. An override must bear repeated calls.
    OnWindowDestroyed();
    if (window_) {
        HWND window = window_;
        // Cleared before DestroyWindow, which sends WM_DESTROY before it returns: the nested
        // TearDown then finds no window and does not destroy it twice.
        window_ = nullptr;
        DestroyWindow(window);
    }
    if (liveWindows == 0 && classRegistered) {
        UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
        classRegistered = false;
    }
}

void Win32Window::Act(int action, int x, int y) {
    if (!window_) return;
    constexpr UINT kQuietly = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    switch (action) {
    case ORVANE_WINDOW_SHOW:
        ShowWindow(window_, SW_SHOW);
        break;
    case ORVANE_WINDOW_HIDE:
        ShowWindow(window_, SW_HIDE);
        break;
    case ORVANE_WINDOW_MINIMIZE:
        ShowWindow(window_, SW_MINIMIZE);
        break;
    case ORVANE_WINDOW_MAXIMIZE:
        // Maximising would break the full-screen rectangle while fullScreen_ still says true, so
        // the request is dropped.
        if (!fullScreen_) ShowWindow(window_, SW_MAXIMIZE);
        break;
    case ORVANE_WINDOW_RESTORE:
        ShowWindow(window_, SW_RESTORE);
        break;
    case ORVANE_WINDOW_ENTER_FULL_SCREEN:
    case ORVANE_WINDOW_LEAVE_FULL_SCREEN:
        SetFullScreen(action == ORVANE_WINDOW_ENTER_FULL_SCREEN);
        break;
    case ORVANE_WINDOW_MOVE:
        ToNormalPlacement();
        SetWindowPos(window_, nullptr, x, y, 0, 0, kQuietly | SWP_NOSIZE);
        break;
    case ORVANE_WINDOW_RESIZE:
        // Here x and y are a width and a height; an empty or negative size is ignored before the
        // window leaves its present state.
        if (x <= 0 || y <= 0) break;
        ToNormalPlacement();
        SetWindowPos(window_, nullptr, 0, 0, x, y, kQuietly | SWP_NOMOVE);
        break;
    case ORVANE_WINDOW_SET_RESIZABLE:
        SetStyleBit(WS_THICKFRAME, x != 0);
        break;
    case ORVANE_WINDOW_SET_MAXIMIZABLE:
        SetStyleBit(WS_MAXIMIZEBOX, x != 0);
        break;
    case ORVANE_WINDOW_DESTROY:
        PostMessageW(window_, kDestroyRequested, 0, 0);
        break;
    default:
        break;
    }
}

// SetWindowPos on a maximised window keeps it maximised (the sign-in card would be flagged
// maximised, and "restore" would bring back the workspace's rectangle), and an iconic window
// has only its icon's rectangle: a move or a resize acts on the normal placement. A window
// minimised from maximised is restored maximised first, hence twice. Not activated: the
// application focuses the window when it wants to.
void Win32Window::ToNormalPlacement() {
    if (fullScreen_) SetFullScreen(false);
    // Minimised from maximised, round 0 gives the maximised window and round 1 the normal one. The
    // limit also ends the loop when a call changes nothing.
    for (int round = 0; round < 2 && (IsIconic(window_) || IsZoomed(window_)); ++round) {
        ShowWindow(window_, SW_SHOWNOACTIVATE);
    }
}

// A fixed window shows no sizing border and a window that cannot be maximised no maximise
// button. While full screen (no frame at all) the change waits for the frame to come back.
void Win32Window::SetStyleBit(LONG_PTR bit, bool on) {
    if (fullScreen_) {
        // SetFullScreen(false) writes this saved style back, so the change shows up then.
        styleBeforeFullScreen_ = on ? styleBeforeFullScreen_ | bit : styleBeforeFullScreen_ & ~bit;
        return;
    }
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    const LONG_PTR wanted = on ? style | bit : style & ~bit;
    if (wanted == style) return;
    SetWindowLongPtrW(window_, GWL_STYLE, wanted);
    // The frame is measured anew: the outer rectangle stays and the client area follows.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

// Full screen is the monitor's whole rectangle without a frame; leaving it puts back the
// frame and the placement (normal or maximised) the window had.
void Win32Window::SetFullScreen(bool on) {
    // Entering twice would save the full-screen placement over the one to return to.
    if (on == fullScreen_) return;
    if (on) {
        placementBeforeFullScreen_ = WINDOWPLACEMENT{};
        placementBeforeFullScreen_.length = sizeof placementBeforeFullScreen_;
        GetWindowPlacement(window_, &placementBeforeFullScreen_);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        // Without a monitor rectangle the window is left as it was, and fullScreen_ stays false.
        if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
        styleBeforeFullScreen_ = GetWindowLongPtrW(window_, GWL_STYLE);
        // Set before the calls below, since they send messages at once and code run from those
        // must already see full screen.
        fullScreen_ = true;
        if (IsIconic(window_) || IsZoomed(window_)) ShowWindow(window_, SW_SHOWNORMAL);
        SetWindowLongPtrW(window_, GWL_STYLE, styleBeforeFullScreen_ & ~LONG_PTR(WS_OVERLAPPEDWINDOW));
        const RECT& area = monitor.rcMonitor;
        SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    } else {
        fullScreen_ = false;
        // The frame comes back before the placement, so the saved rectangle is applied to a framed
        // window; the placement also carries the maximised state.
        SetWindowLongPtrW(window_, GWL_STYLE, styleBeforeFullScreen_);
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        SetWindowPlacement(window_, &placementBeforeFullScreen_);
    }
}

bool Win32Window::ReadState(OrvaneHostWindowState& state) const {
    if (!window_) return false;
    state = OrvaneHostWindowState{};
    state.visible = IsWindowVisible(window_) ? 1 : 0;
    state.minimized = IsIconic(window_) ? 1 : 0;
    state.maximized = IsZoomed(window_) && !fullScreen_ ? 1 : 0;
    state.full_screen = fullScreen_ ? 1 : 0;
    RECT outer{}, client{};
    GetWindowRect(window_, &outer);
    GetClientRect(window_, &client);
    // Treats the rectangle as two points, left-top and right-bottom, and moves both to screen
    // coordinates. A client area of 0, 0, 800, 600 whose corner lies at 108, 131 becomes 108, 131,
    // 908, 731.
    MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const auto put = [](int* to, const RECT& from) {
        to[0] = from.left;
        to[1] = from.top;
        to[2] = from.right;
        to[3] = from.bottom;
    };
    put(state.outer, outer);
    put(state.client, client);
    put(state.work_area, monitor.rcWork);
    return true;
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        enableNonClientDpiScaling(window);
        static_cast<Win32Window*>(create->lpCreateParams)->window_ = window;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // Null before WM_NCCREATE, as a few messages come earlier, and again after WM_DESTROY; the
    // default procedure takes those.
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleMessage(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        // The window is already being destroyed, so TearDown must not find a handle to destroy
        // again.
        window_ = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);  // no messages reach this object any more
        TearDown();
        if (exitOnClose_) PostQuitMessage(0);
        return 0;
    case kDestroyRequested:
        DestroyWindow(window);
        return 0;
    case WM_DPICHANGED: {
        // The system suggests a rectangle suited to the new DPI; taking it as it is keeps the
        // window on the monitor it moved to.
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (child_) {
            const RECT area = ClientRect();
            MoveWindow(child_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (child_) SetFocus(child_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// At 144 DPI the scale is 1.5: x = -5 gives -7 and a width of 101 gives 151, so the right edge is
// 144.
RECT ScaledWindowRect(int x, int y, int width, int height, UINT dpi) {
    const double scale = dpi / double(kBaseDpi);
    const LONG left = LONG(x * scale);
    const LONG top = LONG(y * scale);
    return RECT{left, top, left + LONG(width * scale), top + LONG(height * scale)};
}

void ApplySystemTheme(HWND window) {
    DWORD lightMode = 0;
    DWORD size = sizeof lightMode;
    // When the value cannot be read, the title bar keeps its present look.
    if (RegGetValueW(HKEY_CURRENT_USER, kThemeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightMode,
                     &size) != ERROR_SUCCESS) {
        return;
    }
    // Light is written as well as dark, so a switch back to light takes effect.
    const BOOL dark = lightMode == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof dark);
}

void BringToFront(HWND window) {
    // SW_SHOW leaves a maximised window maximised; only a minimised one needs restoring.
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    if (!SetForegroundWindow(window)) FlashTaskbarButton(window, kFlashTrayUntilForeground);
}

void FlashTaskbarButton(HWND window, DWORD flags) {
    // The zeroed timeout means the default cursor blink rate.
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = window;
    info.dwFlags = flags;
    FlashWindowEx(&info);
}

UINT ActivationMessageId() {
    // Processes registering the same string get the same number, so one instance can send the
    // message to another.
    static const UINT id = RegisterWindowMessageW(L"RevovuZerizDesktopActivateWindow");  // thread-safe static
    return id;
}
