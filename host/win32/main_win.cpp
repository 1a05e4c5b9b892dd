// OrvaneIM.exe, the Win32 host: keeps the client to one instance per logon session, opens
// the main window in which the application library runs, and hands a later start's deep
// link to the running instance.

#include "crash_filter.h"
#include "host_log.h"
#include "host_text.h"
#include "main_window.h"

#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <io.h>

namespace {

constexpr wchar_t kReadyEventName[] = L"Local\\RevovuZerizDesktopWindowReady";
constexpr wchar_t kMutexName[] = L"Local\\RevovuZerizDesktopSingleInstance";
constexpr wchar_t kRuntimeKey[] = L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";
constexpr size_t kRuntimeVersionUnits = 128;  // a buffer of 256 bytes
constexpr DWORD kReadyWaitMs = 3000;
constexpr int kWindowX = 10;
constexpr int kWindowY = 10;
constexpr int kWindowWidth = 450;
constexpr int kWindowHeight = 720;

void logRuntimeVersion() {
    HKEY key = nullptr;
    std::string value = "not installed";
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRuntimeKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t buffer[kRuntimeVersionUnits] = {};
        DWORD size = sizeof buffer;
        DWORD type = 0;
        const LSTATUS status =
            RegQueryValueExW(key, L"Version", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        // A value that fills the buffer has no terminator in it: read no further than the buffer.
        const std::wstring version(buffer, wcsnlen(buffer, kRuntimeVersionUnits));
        value = status == ERROR_SUCCESS && type == REG_SZ ? host_text::ToUtf8(version.c_str()) : "version query failed";
    }
    HostLog::Write("vc++ runtime: " + value);
}

// Started from a console (or under a debugger): let the standard streams reach it.
void attachConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent() || !AllocConsole()) return;
    if (!freopen("CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (!freopen("CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
}

// A later start: the running instance gets the link (if any) and comes to the front.
int handOver(const std::wstring& link, HANDLE readyEvent) {
    HostLog::Write("another instance running; activating existing");
    WaitForSingleObject(readyEvent, kReadyWaitMs);
    const UINT activation = ActivationMessageId();
    HWND window = FindWindowW(Win32Window::kClassName, nullptr);
    if (window) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != 0) AllowSetForegroundWindow(process);
        if (!link.empty()) {
            COPYDATASTRUCT record{};
            record.dwData = host_text::kHandOverTag;
            record.cbData = DWORD((link.size() + 1) * sizeof(wchar_t));
            record.lpData = const_cast<wchar_t*>(link.c_str());
            // Sent, not posted: the link is handled before the activation below is queued.
            SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
        }
        if (activation != 0) PostMessageW(window, activation, 0, 0);
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetUnhandledExceptionFilter(CrashFilter);
    HostLog::Init();
    HostLog::Write("process start");
    logRuntimeVersion();

    HANDLE readyEvent = CreateEventW(nullptr, TRUE, FALSE, kReadyEventName);
    if (!readyEvent) {
        HostLog::Write("create window-ready event failed");
        return 1;
    }
    SetLastError(0);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (!mutex) {
        HostLog::Write("create single-instance mutex failed");
        CloseHandle(readyEvent);
        return 1;
    }
    const DWORD wait = WaitForSingleObject(mutex, 0);
    std::vector<std::string> arguments = host_text::CommandLineArgumentsUtf8();
    const std::wstring link = host_text::FindDeepLink(arguments);

    if (wait == WAIT_TIMEOUT) {
        const int code = handOver(link, readyEvent);
        CloseHandle(mutex);
        CloseHandle(readyEvent);
        return code;
    }
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        HostLog::Write("single-instance mutex acquire failed");
        CloseHandle(mutex);
        CloseHandle(readyEvent);
        return 1;
    }

    attachConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto* window = new MainWindow(EngineSettings{L"data", L"app.dll", std::move(arguments)});
    HostLog::Write("creating window, application and plug-ins");
    if (!window->OpenWindow(L"ziz", kWindowX, kWindowY, kWindowWidth, kWindowHeight)) {
        if (!window->StartError().empty()) HostLog::Write(window->StartError());
        HostLog::Write("window or application could not be created");
        CloseHandle(mutex);
        CloseHandle(readyEvent);
        delete window;
        return 1;
    }
    HostLog::Write("window created");
    SetEvent(readyEvent);
    HostLog::Write("window ready event set");
    window->SetExitOnClose(true);

    HostLog::Write("message loop entered");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    HostLog::Write("message loop exited");
    CoUninitialize();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(readyEvent);
    delete window;
    return 0;
}
