#pragma once

#include "win32_messenger.h"
#include "win32_window.h"

#include <string>
#include <vector>

inline constexpr char kWindowAttentionChannel[] = "dud.ovudizodeda.zedezor/window_attention";
inline constexpr char kDeepLinkChannel[] = "dud.ovudizodeda.zedezor/deeplink";

// What the main window starts the application with.
struct EngineSettings {
    std::wstring dataFolder;                  // relative to the executable's folder
    std::wstring applicationLibrary;          // inside the data folder
    std::vector<std::string> entryArguments;  // UTF-8, without the program path
};

// The application library's full path beside `executable` (a full path); empty when the
// executable's path has no folder, so that nothing is ever looked for relative to the
// current folder.
std::wstring ApplicationLibraryPath(const std::wstring& executable, const EngineSettings& settings);

// The host's one top-level window. Opening it loads the application library from the data
// folder and starts it through its C entry with this window, the channels and the entry
// arguments; it serves window attention and hands a later instance's deep link to the
// application on the deep-link channel.
class MainWindow : public Win32Window {
public:
    explicit MainWindow(EngineSettings settings);
    ~MainWindow() override;

    // Why the application could not be started (empty when it was).
    const std::string& StartError() const { return startError_; }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    bool StartApplication();
    static void RevealOnFrame(void* context);
    void Reveal(bool onFrame);
    void HandleWindowAttention(const std::string& call, const Win32Messenger::Reply& reply);

    EngineSettings settings_;
    Win32Messenger messenger_;
    OrvaneHostApi hostApi_{};  // the application may keep the table: it lives with the window
    HMODULE library_ = nullptr;
    OrvaneAppApi app_{};
    bool running_ = false;
    bool revealed_ = false;
    std::string startError_;
};
