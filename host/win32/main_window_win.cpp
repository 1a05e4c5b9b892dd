#include "main_window.h"

#include "host_log.h"
#include "host_text.h"
#include "method_codec.h"

#include <dwmapi.h>

namespace {

constexpr UINT kShowAfterStart = WM_APP + 1;
constexpr UINT_PTR kRevealTimer = 1;
// How long a window shown unseen waits for the application's first frame before it is
// revealed without one.
constexpr UINT kRevealLimitMs = 3000;
constexpr DWORD kCloakAttribute = 13;  // DWMWA_CLOAK
constexpr UINT kFlashTrayUntilForeground = FLASHW_TRAY | FLASHW_TIMERNOFG;
// The application library and what it imports: its own folder and the system's only.
constexpr DWORD kLibrarySearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Hides the window from the screen while the system still treats it as shown (it is laid
// out, activated and painted), or shows it again.
void setCloaked(HWND window, bool cloaked) {
    const BOOL value = cloaked ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kCloakAttribute, &value, sizeof value);
}

// The object of the host's window the application names; null once the window is gone.
Win32Window* windowObject(void* mainWindow) {
    const HWND window = static_cast<HWND>(mainWindow);
    if (!IsWindow(window)) return nullptr;
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self && self->WindowHandle() == window ? self : nullptr;
}

// The library's native content window becomes the child content of the host's window.
void embedContent(void* mainWindow, void* content) {
    Win32Window* self = windowObject(mainWindow);
    if (self && IsWindow(static_cast<HWND>(content))) self->EmbedContent(static_cast<HWND>(content));
}

int windowState(void* mainWindow, OrvaneHostWindowState* state) {
    Win32Window* self = windowObject(mainWindow);
    return self && state && self->ReadState(*state) ? 1 : 0;
}

void windowAction(void* mainWindow, int action, int x, int y) {
    if (Win32Window* self = windowObject(mainWindow)) self->Act(action, x, y);
}

}  // namespace

std::wstring ApplicationLibraryPath(const std::wstring& executable, const EngineSettings& settings) {
    const size_t cut = executable.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    return executable.substr(0, cut) + L"\\" + settings.dataFolder + L"\\" + settings.applicationLibrary;
}

MainWindow::MainWindow(EngineSettings settings) : settings_(std::move(settings)) {}

MainWindow::~MainWindow() { TearDown(); }

bool MainWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) return false;
    // Let a later instance at a lower integrity level reach the window.
    if (const UINT activation = ActivationMessageId()) {
        ChangeWindowMessageFilterEx(WindowHandle(), activation, MSGFLT_ALLOW, nullptr);
    }
    ChangeWindowMessageFilterEx(WindowHandle(), WM_COPYDATA, MSGFLT_ALLOW, nullptr);

    // The application may call the host while it starts, so the channel is served first.
    messenger_.SetHandler(kWindowAttentionChannel, [this](const std::string& call, Win32Messenger::Reply reply) {
        HandleWindowAttention(call, reply);
    });
    if (!StartApplication()) return false;
    if (app_.set_next_frame_callback) {
        // Shown unseen, so that the application draws its first frame into the real window,
        // and revealed once that frame is there: never seen empty. The redraw makes sure a
        // frame comes even when the first one was drawn before the callback; without one the
        // window is revealed after a bounded wait.
        app_.set_next_frame_callback(&MainWindow::RevealOnFrame, this);
        setCloaked(WindowHandle(), true);
        ShowNormal();
        SetTimer(WindowHandle(), kRevealTimer, kRevealLimitMs, nullptr);
        if (app_.force_redraw) app_.force_redraw();
    } else {
        // A library that does not report its frames: shown once the message loop runs.
        PostMessageW(WindowHandle(), kShowAfterStart, 0, 0);
    }
    return true;
}

void MainWindow::RevealOnFrame(void* context) {
    static_cast<MainWindow*>(context)->Reveal(true);
}

void MainWindow::Reveal(bool onFrame) {
    if (revealed_ || !WindowHandle()) return;
    revealed_ = true;
    KillTimer(WindowHandle(), kRevealTimer);
    setCloaked(WindowHandle(), false);
    HostLog::Write(onFrame ? "window revealed on the application's frame"
                           : "window revealed without a frame from the application");
}

bool MainWindow::StartApplication() {
    const std::wstring program = ModulePath();
    const std::wstring path = ApplicationLibraryPath(program, settings_);
    if (path.empty()) {
        startError_ = "application library not loaded: the executable's path cannot be read";
        return false;
    }
    const std::wstring dataFolder = path.substr(0, path.find_last_of(L'\\'));
    // Whatever the application loads later comes from the executable's folder, the data
    // folder or the system's, never from the current folder or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    AddDllDirectory(dataFolder.c_str());
    library_ = LoadLibraryExW(path.c_str(), nullptr, kLibrarySearch);
    if (!library_) {
        const DWORD error = GetLastError();  // read first: the checks below overwrite it
        const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        const char* what = !exists                       ? "application library not found: "
                           : error == ERROR_MOD_NOT_FOUND ? "a library the application library needs is missing: "
                                                          : "application library not loaded: ";
        startError_ = what + host_text::ToUtf8(path.c_str()) + " (error " + std::to_string(error) + ")";
        return false;
    }
    const auto start = reinterpret_cast<OrvaneAppStartFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, ORVANE_APP_ENTRY_SYMBOL)));
    if (!start) {
        startError_ = "application library has no entry point " ORVANE_APP_ENTRY_SYMBOL;
        return false;
    }
    hostApi_ = OrvaneHostApi{};
    hostApi_.struct_size = sizeof(OrvaneHostApi);
    hostApi_.api_version = ORVANE_APP_API_VERSION;
    hostApi_.main_window = WindowHandle();
    hostApi_.embed_content = &embedContent;
    hostApi_.window_state = &windowState;
    hostApi_.window_action = &windowAction;
    messenger_.FillHostApi(hostApi_);

    const std::string programPath = host_text::ToUtf8(program.c_str());
    std::vector<const char*> argv{programPath.c_str()};
    for (const std::string& argument : settings_.entryArguments) argv.push_back(argument.c_str());
    app_ = OrvaneAppApi{};
    app_.struct_size = sizeof(OrvaneAppApi);
    const int result = start(&hostApi_, int(argv.size()), argv.data(), &app_);
    if (result != 0) {
        startError_ = "application start failed with code " + std::to_string(result);
        return false;
    }
    running_ = true;
    return true;
}

void MainWindow::OnWindowDestroyed() {
    if (running_) {
        running_ = false;
        if (app_.shutdown) app_.shutdown();
    }
    messenger_.SetHandler(kDeepLinkChannel, {});
    messenger_.SetHandler(kWindowAttentionChannel, {});
    // The library stays loaded: threads it started may still be ending.
    Win32Window::OnWindowDestroyed();
}

LRESULT MainWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const UINT activation = ActivationMessageId();
    if (activation != 0 && message == activation) {
        BringToFront(window);
        return 0;
    }
    if (message == WM_COPYDATA) {
        const auto link = host_text::HandOverLink(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        if (link) {
            if (!link->empty() && messenger_.HasHandler(kDeepLinkChannel)) {
                messenger_.Send(kDeepLinkChannel, method_codec::encodeCall("onUri", *link), {});
            }
            BringToFront(window);
            return 1;
        }
    }
    if (message == kShowAfterStart) {
        ShowNormal();
        return 0;
    }
    if (message == WM_TIMER && wParam == kRevealTimer) {
        Reveal(false);
        return 0;
    }
    // The application sees the window's messages first: it keeps the window from closing
    // when it hides to the tray instead, and answers for the window's size limits.
    // Full screen is the monitor's size whatever the application's limits.
    const bool limitsApply = message != WM_GETMINMAXINFO || !IsFullScreen();
    if (running_ && app_.handle_window_message && limitsApply) {
        intptr_t result = 0;
        if (app_.handle_window_message(window, message, wParam, lParam, &result)) return result;
    }
    // Only top-level windows hear that the system's fonts changed: the application's own
    // windows are children of this one.
    if (message == WM_FONTCHANGE && running_ && app_.reload_system_fonts) app_.reload_system_fonts();
    return Win32Window::HandleMessage(window, message, wParam, lParam);
}

void MainWindow::HandleWindowAttention(const std::string& call, const Win32Messenger::Reply& reply) {
    const auto method = method_codec::methodName(call);
    HWND window = WindowHandle();
    if (method == "flash") {
        FlashTaskbarButton(window, kFlashTrayUntilForeground);
    } else if (method == "stop") {
        FlashTaskbarButton(window, FLASHW_STOP);
    } else if (method == "activate") {
        BringToFront(window);
    } else {
        if (reply) reply({});
        return;
    }
    if (reply) reply(method_codec::successWithoutValue());
}
