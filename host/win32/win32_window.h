#pragma once

#include "app/app_entry_api.h"

#include <windows.h>

#include <string>

// Base of a top-level window driven by one object: class registration, DPI scaling, the
// dark title bar and the messages every window handles alike.
class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, hidden, at the origin and size given in 96-DPI units; true when
    // it exists and OnWindowCreated accepted it.
    bool OpenWindow(const std::wstring& title, int x, int y, int width, int height);
    void ShowNormal();
    void SetExitOnClose(bool exitOnClose) { exitOnClose_ = exitOnClose; }
    HWND WindowHandle() const { return window_; }
    void EmbedContent(HWND content);
    RECT ClientRect() const;
    void TearDown();
    // What the application asks of the window (an OrvaneHostWindowAction), done natively, and
    // the window's state read back from the real window.
    void Act(int action, int x, int y);
    bool ReadState(OrvaneHostWindowState& state) const;
    bool IsFullScreen() const { return fullScreen_; }

    // The one class name of the host's main window; a later instance finds the running one by it.
    static constexpr wchar_t kClassName[] = L"RevovuZerizDesktopWindow";

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnWindowCreated() { return true; }
    virtual void OnWindowDestroyed() {}

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    void SetFullScreen(bool on);
    void ToNormalPlacement();
    void SetStyleBit(LONG_PTR bit, bool on);

    bool exitOnClose_ = false;
    bool fullScreen_ = false;
    LONG_PTR styleBeforeFullScreen_ = 0;
    WINDOWPLACEMENT placementBeforeFullScreen_{};
    HWND window_ = nullptr;
    HWND child_ = nullptr;
};

// The window's rectangle for a position and size in 96-DPI units on a monitor of `dpi`;
// each of the four values is scaled and truncated toward zero on its own.
RECT ScaledWindowRect(int x, int y, int width, int height, UINT dpi);
// Dark or light title bar after the user's applications colour mode.
void ApplySystemTheme(HWND window);
// Restores or shows the window and asks for the foreground; flashes the taskbar button
// when the system refuses.
void BringToFront(HWND window);
// Flashes the window's taskbar button (FLASHW_* flags; FLASHW_STOP ends it).
void FlashTaskbarButton(HWND window, DWORD flags);
// The registered activation message, once per process; 0 when registration failed.
UINT ActivationMessageId();
