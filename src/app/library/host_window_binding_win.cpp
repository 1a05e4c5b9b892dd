#include "app/library/host_window_binding.h"

// The Win32 host has no QApplication and hands over its top-level window as an HWND: the
// library makes the application, fills the host's window with a native child widget of its
// own (host_window.h), hands that child to the host as its content and sees the window's
// messages through the host's hook.

#include "app/library/host_window.h"

#include <QApplication>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int kWmClose = 0x0010;
// The icon font the theme ships: a font file Qt can read, registered and dropped again to
// make Qt read the system's font list anew.
constexpr auto kAnyFontFile = ":/orvane/fonts/lucide.ttf";

struct Bound {
    // QApplication keeps a reference to its argument count and the argument texts.
    int argc = 0;
    std::vector<std::string> texts;
    std::vector<char*> argv;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<ForeignHostWindow> window;
};

Bound& bound() {
    static Bound state;
    return state;
}

void makeApplication(int argc, const char* const* argv) {
    Bound& state = bound();
    state.texts.assign(argv, argv + argc);
    for (std::string& text : state.texts) state.argv.push_back(text.data());
    state.argv.push_back(nullptr);
    state.argc = argc;
    state.application = std::make_unique<QApplication>(state.argc, state.argv.data());
}

int handleHostWindowMessage(void*, unsigned int message, uintptr_t wparam, intptr_t lparam,
                            intptr_t* result) {
    ForeignHostWindow* window = bound().window.get();
    HostWindowManager* manager = window ? window->manager() : nullptr;
    if (!manager) return 0;
    // The limits of the application's window are the host's window's: Qt cannot set them on a
    // window it does not own.
    if (message == kHostGetMinMaxInfo && lparam) {
        applyHostTrackLimits(*manager, *reinterpret_cast<HostMinMaxInfo*>(lparam));
        *result = 0;
        return 1;
    }
    if (hostRefusesMessage(*manager, message, wparam)) {
        *result = 0;
        return 1;
    }
    // Closing to the tray: the window stays and the application hears of the request.
    if (message == kWmClose && manager->isPreventClose()) {
        Q_EMIT manager->closeRequested();
        *result = 0;
        return 1;
    }
    return 0;
}

void setNextFrameCallback(OrvaneFrameCallbackFn callback, void* context) {
    if (ForeignHostWindow* window = bound().window.get()) window->setNextFrameCallback(callback, context);
}

void forceRedraw() {
    if (ForeignHostWindow* window = bound().window.get()) window->forceRedraw();
}

void reloadSystemFonts() {
    if (QApplication::instance()) reloadSystemFontList(QString::fromLatin1(kAnyFontFile));
}

}  // namespace

QStringList hostEntryArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);  // the host converts to UTF-8
    return arguments;
}

HostWindowBinding bindHostWindow(const OrvaneHostApi& host, int argc, const char* const* argv) {
    if (!QCoreApplication::instance()) makeApplication(argc, argv);
    Bound& state = bound();
    const HostWindowControl control{host.main_window, host.window_state, host.window_action};
    state.window = std::make_unique<ForeignHostWindow>(WId(reinterpret_cast<quintptr>(host.main_window)), control);
    if (!state.window->host()) {
        state.window.reset();
        return {};
    }
    QWidget* content = state.window->content();
    // The host keeps its content filling the client area and gives it the keyboard focus
    // whenever its window is activated.
    if (host.embed_content) {
        host.embed_content(host.main_window, reinterpret_cast<void*>(quintptr(content->winId())));
    }
    return {content, state.window->takeManager()};
}

OrvaneWindowMessageFn hostWindowMessageHook() {
    return &handleHostWindowMessage;
}

HostFrameHooks hostFrameHooks() {
    return {&setNextFrameCallback, &forceRedraw, &reloadSystemFonts};
}

void releaseHostWindow() {
    Bound& state = bound();
    state.window.reset();
    state.application.reset();
}
