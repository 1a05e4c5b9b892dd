// Runs the real host OrvaneIM.exe with the stand-in application library.

#include "../wine_test_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr DWORD kExitWaitMs = 60000;
constexpr wchar_t kWindowClass[] = L"RevovuZerizDesktopWindow";
constexpr wchar_t kMutexName[] = L"Local\\RevovuZerizDesktopSingleInstance";
constexpr wchar_t kReadyEventName[] = L"Local\\RevovuZerizDesktopWindowReady";

using wine_test::readFile;
using wine_test::waitFor;
using wine_test::windowsPath;

// One installation in a folder of its own: OrvaneIM.exe, data\app.dll and, once the host
// ran, log\startup.log; the stand-in's record beside them.
class HostProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Wine reuses process ids from run to run: the tick count keeps folders apart.
        static int counter = 0;
        folder = (std::filesystem::temp_directory_path() /
                  ("orvane-host-" + std::to_string(GetTickCount64()) + "-" + std::to_string(++counter)))
                     .wstring();
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        exe = folder + L"\\OrvaneIM.exe";
        ASSERT_TRUE(CopyFileW(windowsPath(ORVANE_HOST_EXE).c_str(), exe.c_str(), FALSE));
        recordPath = folder + L"\\record.txt";
        SetEnvironmentVariableW(L"ORVANE_STAND_IN_RECORD", recordPath.c_str());
        SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", nullptr);
    }
    void TearDown() override {
        for (HANDLE process : processes) {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 99);
            WaitForSingleObject(process, kExitWaitMs);
            CloseHandle(process);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void installApplication(const char* library = ORVANE_STAND_IN_DLL) { installApplicationIn(folder, library); }
    static void installApplicationIn(const std::wstring& where, const char* library) {
        CreateDirectoryW((where + L"\\data").c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(windowsPath(library).c_str(), (where + L"\\data\\app.dll").c_str(), FALSE));
    }
    // A folder of the installation holding the stand-in's dependency.
    std::wstring withDependency(const std::wstring& name) const {
        const std::wstring where = folder + L"\\" + name;
        CreateDirectoryW(where.c_str(), nullptr);
        CopyFileW(windowsPath(ORVANE_STAND_IN_DEPENDENCY_DLL).c_str(), (where + dependencyName()).c_str(), FALSE);
        return where;
    }
    static std::wstring dependencyName() {
        const std::wstring file = windowsPath(ORVANE_STAND_IN_DEPENDENCY_DLL);
        return file.substr(file.find_last_of(L'\\'));  // with its separator
    }

    HANDLE start(const std::wstring& arguments) { return startFrom(exe, arguments, folder); }
    HANDLE startFrom(const std::wstring& exe, const std::wstring& arguments, const std::wstring& currentFolder) {
        std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            currentFolder.c_str(), &startup, &info)) {
            ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
            return nullptr;
        }
        CloseHandle(info.hThread);
        processes.push_back(info.hProcess);
        return info.hProcess;
    }

    static DWORD exitCode(HANDLE process) {
        if (WaitForSingleObject(process, kExitWaitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }

    std::string log() const { return readFile(folder + L"\\log\\startup.log"); }
    std::string record() const { return readFile(recordPath); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }

    // The running instance's window, once it is shown.
    static HWND shownWindow() {
        HWND window = nullptr;
        waitFor([&] {
            window = FindWindowW(kWindowClass, nullptr);
            return window && IsWindowVisible(window);
        });
        return window;
    }

    // The running instance's window, once it is shown and revealed on the application's frame.
    HWND revealedWindow() const {
        HWND window = shownWindow();
        if (!waitFor([&] { return logHas("] window revealed on the application's frame\r\n"); }))
            return nullptr;
        return window;
    }

    std::wstring folder, exe, recordPath;
    std::vector<HANDLE> processes;
};

TEST_F(HostProcessTest, AMissingApplicationLibraryIsLoggedAndEndsTheHostWithAnError) {
    HANDLE host = start(L"");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(exitCode(host), 1u);
    const std::string text = log();
    EXPECT_NE(text.find("] process start\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] vc++ runtime: not installed\r\n"), std::string::npos) << text;
    // The error is the load's own, not that of the look for the file after it.
    EXPECT_NE(text.find("application library not found: "), std::string::npos) << text;
    EXPECT_NE(text.find("\\data\\app.dll (error 126)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("window or application could not be created"), std::string::npos) << text;
    EXPECT_EQ(text.find("window created"), std::string::npos) << text;
    EXPECT_EQ(FindWindowW(kWindowClass, nullptr), nullptr);
}

TEST_F(HostProcessTest, ASecondStartHandsItsLinkToTheRunningInstanceAndExits) {
    installApplication();
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"attention");
    HANDLE first = start(L"one \xD800 three");
    ASSERT_NE(first, nullptr);
    HWND window = revealedWindow();
    ASSERT_NE(window, nullptr) << log();
    ASSERT_TRUE(logHas("] window ready event set\r\n")) << log();
    EXPECT_EQ(record(),
              "start window=yes\narg [one]\narg []\narg [three]\n"  // an unpaired surrogate arrives empty
              "flash 0000\nstop 0000\nFlash -\nredraw\nframe drawn, window shown\n");

    // A link among other arguments: only the first link goes over, and the window, put
    // away meanwhile, comes back.
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    HANDLE second = start(L"--minimized https://a.example/x?q=1 orvaneim://chat/2");
    EXPECT_EQ(exitCode(second), 0u);
    ASSERT_TRUE(waitFor([&] { return record().find("onUri") != std::string::npos && !IsIconic(window); }));
    EXPECT_NE(record().find("\nonUri https://a.example/x?q=1\nactivate 0000\n"), std::string::npos) << record();
    EXPECT_EQ(record().find("orvaneim://chat/2"), std::string::npos) << record();
    EXPECT_TRUE(IsWindowVisible(window));

    // No link: nothing is sent, the window still comes to the front.
    ShowWindow(window, SW_MINIMIZE);
    const std::string before = record();
    HANDLE third = start(L"");
    EXPECT_EQ(exitCode(third), 0u);
    EXPECT_TRUE(waitFor([&] { return !IsIconic(window); }));
    EXPECT_EQ(record(), before);
    std::string text = log();
    size_t handOvers = 0;
    for (size_t at = text.find("another instance running; activating existing"); at != std::string::npos;
         at = text.find("another instance running; activating existing", at + 1)) {
        ++handOvers;
    }
    EXPECT_EQ(handOvers, 2u) << text;

    // Closing the window ends the message loop and the host, which shuts the application down.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(first), 0u);
    EXPECT_TRUE(logHas("] message loop exited\r\n")) << log();
    EXPECT_EQ(record().substr(record().size() - 9), "shutdown\n");
}

// A later instance's hand-over brings the window back by itself, also when it carries no
// text to pass on; and the ready event a later instance waits for is set once it shows.
TEST_F(HostProcessTest, AHandOverBringsTheMinimisedWindowBackAndTheReadyEventIsSet) {
    installApplication();
    HANDLE host = start(L"");
    HWND window = shownWindow();
    ASSERT_NE(window, nullptr) << log();
    HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, kReadyEventName);
    ASSERT_NE(ready, nullptr);
    // Set just after the window shows, on the host's own thread: waited for, not raced.
    EXPECT_EQ(WaitForSingleObject(ready, kExitWaitMs), DWORD(WAIT_OBJECT_0));
    CloseHandle(ready);

    wchar_t nul = L'\0';
    COPYDATASTRUCT otherTag{0x4F56444D, sizeof nul, &nul};
    COPYDATASTRUCT onlyNul{0x4F56444C, sizeof nul, &nul};
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&otherTag)), 0);
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&onlyNul)), 1);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(record().find("onUri"), std::string::npos) << record();

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);
}

// The window opens on the application's first frame: the host shows it unseen, asks for a
// redraw and reveals it from the frame callback, so the frame is drawn into the shown window.
// Without a frame it is revealed after a bounded wait. The system's font change reaches the
// application; a library that reports no frames still gets its window shown.
TEST_F(HostProcessTest, TheWindowIsFirstShownWithTheApplicationsFirstFrameDrawn) {
    installApplication();
    HANDLE host = start(L"");
    HWND window = revealedWindow();
    ASSERT_NE(window, nullptr) << log();
    EXPECT_EQ(record(), "start window=yes\nredraw\nframe drawn, window shown\n");
    EXPECT_FALSE(logHas("without a frame")) << log();

    SendMessageW(window, WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(record(), "start window=yes\nredraw\nframe drawn, window shown\nfonts reloaded\n");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);

    DeleteFileW(recordPath.c_str());
    DeleteFileW((folder + L"\\log\\startup.log").c_str());
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"no-paint");
    host = start(L"");
    window = shownWindow();
    ASSERT_NE(window, nullptr) << log();
    EXPECT_TRUE(waitFor([&] { return logHas("] window revealed without a frame from the application\r\n"); }))
        << log();
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(record(), "start window=yes\nredraw\n");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);

    DeleteFileW(recordPath.c_str());
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"no-frames");
    host = start(L"");
    window = shownWindow();
    ASSERT_NE(window, nullptr) << log();
    SendMessageW(window, WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(record(), "start window=yes\n");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);
}

// The application's content window, handed over as the window's content, fills the client
// area and has the keyboard focus once the window shows and whenever it is activated again.
TEST_F(HostProcessTest, TheEmbeddedContentFillsTheWindowAndGetsTheFocusOnActivation) {
    installApplication();
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"embed");
    HANDLE host = start(L"");
    HWND window = revealedWindow();
    ASSERT_NE(window, nullptr) << log();
    HWND content = FindWindowExW(window, nullptr, L"OrvaneStandInContent", nullptr);
    ASSERT_NE(content, nullptr) << record();
    const auto clientSize = [](HWND of) {
        RECT area{};
        GetClientRect(of, &area);
        return std::make_pair(area.right, area.bottom);
    };
    EXPECT_EQ(clientSize(content), clientSize(window));
    SetWindowPos(window, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(waitFor([&] { return clientSize(content) == clientSize(window); }));

    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const auto focused = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    };
    const auto focusCount = [&] {
        const std::string text = record();
        size_t count = 0;
        for (size_t at = text.find("content focused"); at != std::string::npos;
             at = text.find("content focused", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_TRUE(waitFor([&] { return focused() == content; })) << record();
    EXPECT_GE(focusCount(), 1u) << record();

    // The content lets go of the focus; the window's next activation gives it back.
    SendMessageW(content, WM_APP + 7, 0, 0);
    ASSERT_TRUE(waitFor([&] { return focused() != content; }));
    const size_t before = focusCount();
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(waitFor([&] { return focused() == content; }));
    EXPECT_EQ(focusCount(), before + 1) << record();

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);
}

// The application sees the window's messages first and can keep it from closing.
TEST_F(HostProcessTest, TheApplicationCanKeepTheWindowFromClosing) {
    installApplication();
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"keep-open");
    HANDLE host = start(L"");
    HWND window = shownWindow();
    ASSERT_NE(window, nullptr) << log();
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return record().find("close kept\n") != std::string::npos; })) << record();
    // A message sent after the close was handled: the window is still there.
    EXPECT_EQ(SendMessageW(window, WM_NULL, 0, 0), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(WaitForSingleObject(host, 0), DWORD(WAIT_TIMEOUT));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);
    EXPECT_FALSE(IsWindow(window));
}

// Quitting while the window is hidden to the tray: the application asks the host to end its
// window (closing it would only hide it again), the host's loop and process end with code 0,
// the instance mutex with them, and the next start is a fresh instance.
TEST_F(HostProcessTest, QuittingFromTheTrayEndsTheHostAndTheNextStartIsAFreshOne) {
    installApplication();
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"tray-quit");
    HANDLE host = start(L"");
    HWND window = revealedWindow();
    ASSERT_NE(window, nullptr) << log();
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitFor([&] { return record().find("destroy asked, window hidden\n") != std::string::npos; }))
        << record();
    EXPECT_EQ(WaitForSingleObject(host, 5000), DWORD(WAIT_OBJECT_0)) << record() << log();
    EXPECT_EQ(exitCode(host), 0u);
    EXPECT_FALSE(IsWindow(window));
    // The window ends after the request returned, not inside it.
    const std::string quitRecord = record();
    EXPECT_NE(quitRecord.find("hidden to the tray\ndestroy asked, window hidden\ndestroy asked returned\nshutdown\n"),
              std::string::npos)
        << quitRecord;
    EXPECT_TRUE(logHas("] message loop exited\r\n")) << log();

    DeleteFileW(recordPath.c_str());
    DeleteFileW((folder + L"\\log\\startup.log").c_str());
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", nullptr);
    HANDLE again = start(L"");
    window = revealedWindow();
    ASSERT_NE(window, nullptr) << log();
    EXPECT_FALSE(logHas("another instance running")) << log();
    EXPECT_EQ(record(), "start window=yes\nredraw\nframe drawn, window shown\n");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(again), 0u);
}

// The application library is looked for at the full path beside the executable, and what
// it imports in its own folder and the system's: a copy in the current folder or on PATH
// is never taken, and neither are later loads by a bare name.
TEST_F(HostProcessTest, TheApplicationLibraryAndItsImportsComeOnlyFromItsOwnAndTheSystemFolders) {
    installApplication(ORVANE_STAND_IN_IMPORTING_DLL);
    const std::wstring current = withDependency(L"current");
    const std::wstring onPath = withDependency(L"on-path");
    wchar_t path[32768];
    const DWORD pathLength = GetEnvironmentVariableW(L"PATH", path, 32768);
    SetEnvironmentVariableW(L"PATH", (onPath + L";" + std::wstring(path, pathLength)).c_str());
    HANDLE host = startFrom(exe, L"", current);
    SetEnvironmentVariableW(L"PATH", std::wstring(path, pathLength).c_str());
    EXPECT_EQ(exitCode(host), 1u);
    EXPECT_TRUE(logHas("a library the application library needs is missing: ")) << log();
    EXPECT_TRUE(logHas("\\data\\app.dll (error 126)\r\n")) << log();
    EXPECT_EQ(record(), "");

    withDependency(L"data");
    host = startFrom(exe, L"", current);
    HWND window = shownWindow();
    ASSERT_NE(window, nullptr) << log();
    EXPECT_NE(record().find("dependency 42\n"), std::string::npos) << record();
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);

    installApplication();
    ASSERT_TRUE(DeleteFileW((folder + L"\\data" + dependencyName()).c_str()));
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"late-load");
    SetEnvironmentVariableW(L"PATH", (onPath + L";" + std::wstring(path, pathLength)).c_str());
    host = startFrom(exe, L"", current);
    SetEnvironmentVariableW(L"PATH", std::wstring(path, pathLength).c_str());
    window = shownWindow();
    ASSERT_NE(window, nullptr) << log();
    EXPECT_NE(record().find("late load not found\n"), std::string::npos) << record();
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);
}

// The installed runtime's version is logged whole, also when it and its terminator fill the
// whole 256-byte buffer.
TEST_F(HostProcessTest, TheRuntimeVersionIsReadIntoTheWholeBuffer) {
    constexpr wchar_t kKey[] = L"SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring plain = L"14.40.33810.00";
    const std::wstring full(127, L'7');  // 256 bytes with the terminator
    std::vector<std::string> logs;
    for (const std::wstring& version : {plain, full}) {
        RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                       DWORD((version.size() + 1) * sizeof(wchar_t)));
        DeleteFileW((folder + L"\\log\\startup.log").c_str());
        EXPECT_EQ(exitCode(start(L"")), 1u);  // no application installed
        logs.push_back(log());
    }
    RegDeleteValueW(key, L"Version");
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    EXPECT_NE(logs[0].find("] vc++ runtime: 14.40.33810.00\r\n"), std::string::npos) << logs[0];
    EXPECT_NE(logs[1].find("] vc++ runtime: " + std::string(127, '7') + "\r\n"), std::string::npos) << logs[1];
}

TEST_F(HostProcessTest, ACrashWritesItsTraceToTheLog) {
    installApplication();
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"crash");
    HANDLE host = start(L"");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(exitCode(host), 0xC0000005u);
    const std::string text = log();
    EXPECT_NE(text.find("] unhandled exception code=0xC0000005\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] crash module: app.dll\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] call stack:\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("]   #0 0x"), std::string::npos) << text;
    EXPECT_NE(text.find(" in OrvaneIM.exe\r\n"), std::string::npos) << text;
}

TEST_F(HostProcessTest, AFailedApplicationStartEndsTheHostWithAnError) {
    installApplication();
    SetEnvironmentVariableW(L"ORVANE_STAND_IN_MODE", L"fail");
    HANDLE host = start(L"");
    EXPECT_EQ(exitCode(host), 1u);
    EXPECT_TRUE(logHas("application start failed with code 7")) << log();
}

// An owner that ended without releasing the mutex leaves it abandoned; the next start owns it.
TEST_F(HostProcessTest, AnAbandonedInstanceMutexIsTakenOver) {
    installApplication();
    HANDLE mutex = nullptr;
    HANDLE owner = CreateThread(
        nullptr, 0,
        [](void* out) -> DWORD {
            HANDLE m = CreateMutexW(nullptr, TRUE, kMutexName);
            *static_cast<HANDLE*>(out) = m;
            return 0;  // ends holding it
        },
        &mutex, 0, nullptr);
    WaitForSingleObject(owner, INFINITE);
    CloseHandle(owner);
    ASSERT_NE(mutex, nullptr);

    HANDLE host = start(L"");
    HWND window = shownWindow();
    ASSERT_NE(window, nullptr) << log();
    EXPECT_FALSE(logHas("another instance running"));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCode(host), 0u);
    CloseHandle(mutex);
}

}  // namespace
