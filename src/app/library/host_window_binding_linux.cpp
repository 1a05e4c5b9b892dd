#include "app/library/host_window_binding.h"

// The Qt host made the QApplication and hands over its main window as a QWidget.

QStringList hostEntryArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

HostWindowBinding bindHostWindow(const OrvaneHostApi& host, int, const char* const*) {
    auto* window = static_cast<QWidget*>(host.main_window);
    return {window, std::make_unique<QtDesktopWindowManager>(window)};
}

OrvaneWindowMessageFn hostWindowMessageHook() { return nullptr; }

HostFrameHooks hostFrameHooks() { return {}; }

void releaseHostWindow() {}
