#pragma once

#include "app/app_entry_api.h"
#include "core/platform/desktop_window_manager.h"

#include <QStringList>
#include <QWidget>

#include <memory>

// What the entry needs of the host's main window, made the way the platform's host hands
// it over: a QWidget from the Qt host, a native window from the Win32 host.
struct HostWindowBinding {
    QWidget* window = nullptr;  // where the application draws; null when the host's is unusable
    std::unique_ptr<QtDesktopWindowManager> windowManager;
};

// The entry's arguments after the program path.
QStringList hostEntryArguments(int argc, const char* const* argv);
// Binds to the host's main window; where the host has no QApplication, makes one first.
HostWindowBinding bindHostWindow(const OrvaneHostApi& host, int argc, const char* const* argv);
// The hook for the host's window messages; null where the host offers none.
OrvaneWindowMessageFn hostWindowMessageHook();
// What the Win32 host calls around its window's first frame and a change of the system's
// fonts; all null where the host needs none.
struct HostFrameHooks {
    void (*setNextFrameCallback)(OrvaneFrameCallbackFn callback, void* context) = nullptr;
    void (*forceRedraw)() = nullptr;
    void (*reloadSystemFonts)() = nullptr;
};
HostFrameHooks hostFrameHooks();
// Undoes what bindHostWindow made, once the application has shut down.
void releaseHostWindow();
