#include "../wine_test_support.h"
#include "crash_filter.h"
#include "host_log.h"
#include "host_text.h"
#include "main_window.h"
#include "win32_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using host_text::FindDeepLink;
using host_text::HandOverLink;
using host_text::ToUtf8;

TEST(HostText, ToUtf8StopsAtNulAndRejectsUnpairedSurrogates) {
    EXPECT_EQ(ToUtf8(nullptr), "");
    EXPECT_EQ(ToUtf8(L""), "");
    EXPECT_EQ(ToUtf8(L"orvaneim://a\0tail"), "orvaneim://a");
    EXPECT_EQ(ToUtf8(L"\u4F60\u597D \U0001F600"), "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80");
    EXPECT_EQ(ToUtf8(L"a\xD800z"), "");
    EXPECT_EQ(ToUtf8(L"\xDC00"), "");
}

TEST(HostText, FindDeepLinkTakesTheFirstArgumentStartingWithALinkPrefix) {
    struct Case {
        std::vector<std::string> arguments;
        std::wstring link;
    };
    const Case cases[] = {
        {{}, L""},
        {{"orvaneim://chat/1"}, L"orvaneim://chat/1"},
        {{"--minimized", "https://a.example/x", "orvaneim://b"}, L"https://a.example/x"},
        {{"ov-im://s/\xE4\xBD\xA0"}, L"ov-im://s/\u4F60"},
        {{"http://h"}, L"http://h"},
        {{"ORVANEIM://chat/1", "Https://a.example"}, L""},     // exact bytes only
        {{"open=https://a.example", "xorvaneim://a"}, L""},    // a prefix elsewhere does not count
        {{"orvaneim:/", "https:/", "ov-im:"}, L""},            // shorter than the prefix
        {{"https://a/\xFF"}, L"https://a/\uFFFD"},              // invalid bytes are replaced
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindDeepLink(c.arguments), c.link) << (c.arguments.empty() ? "" : c.arguments[0]);
    }
}

COPYDATASTRUCT record(ULONG_PTR tag, const void* data, DWORD bytes) {
    COPYDATASTRUCT cds{};
    cds.dwData = tag;
    cds.lpData = const_cast<void*>(data);
    cds.cbData = bytes;
    return cds;
}

TEST(HostText, HandOverReadsOnlyItsOwnTagAndTheDeclaredBytes) {
    const wchar_t link[] = L"orvaneim://chat/9";  // 17 units and a NUL
    const auto withNul = record(host_text::kHandOverTag, link, sizeof link);
    const auto withoutNul = record(host_text::kHandOverTag, link, sizeof link - 2);
    const auto shorter = record(host_text::kHandOverTag, link, 8 * 2);
    const auto oddBytes = record(host_text::kHandOverTag, link, 3);
    const auto onlyNul = record(host_text::kHandOverTag, L"", 2);
    EXPECT_EQ(HandOverLink(&withNul), "orvaneim://chat/9");
    EXPECT_EQ(HandOverLink(&withoutNul), "orvaneim://chat/9");
    EXPECT_EQ(HandOverLink(&shorter), "orvaneim");
    EXPECT_EQ(HandOverLink(&oddBytes), "o");
    EXPECT_EQ(HandOverLink(&onlyNul), "");

    const auto otherTag = record(0x4F56444D, link, sizeof link);
    const auto widerTag = record(ULONG_PTR(0x1'4F56444CULL), link, sizeof link);
    const auto noData = record(host_text::kHandOverTag, nullptr, sizeof link);
    const auto oneByte = record(host_text::kHandOverTag, link, 1);
    for (const auto* refused : {&otherTag, &widerTag, &noData, &oneByte}) EXPECT_EQ(HandOverLink(refused), std::nullopt);
    EXPECT_EQ(HandOverLink(nullptr), std::nullopt);
}

// Data without a terminator that ends right before an unreadable page: reading one unit
// past the declared bytes would fault.
TEST(HostText, HandOverWithoutTerminatorNeverReadsPastItsBytes) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const SIZE_T page = system.dwPageSize;
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(base + page, page, PAGE_NOACCESS, &old));
    const std::wstring link = L"https://a.example/end";
    const DWORD bytes = DWORD(link.size() * sizeof(wchar_t));
    char* data = base + page - bytes;
    memcpy(data, link.data(), bytes);
    const auto cds = record(host_text::kHandOverTag, data, bytes);
    EXPECT_EQ(HandOverLink(&cds), "https://a.example/end");
    VirtualFree(base, 0, MEM_RELEASE);
}

// A new folder each time (wine reuses process ids from run to run).
std::wstring tempFolder(const char* name) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("orvane-host-log-" + std::to_string(GetTickCount64()) + "-" + name);
    std::filesystem::create_directories(folder);
    return folder.wstring();
}

using wine_test::readFile;

TEST(HostLog, LinesCarryTheLocalTimePrefixAndEndInCrLf) {
    SYSTEMTIME time{};
    time.wYear = 2026;
    time.wMonth = 3;
    time.wDay = 7;
    time.wHour = 9;
    time.wMinute = 5;
    time.wSecond = 2;
    time.wMilliseconds = 41;
    EXPECT_EQ(HostLog::FormatLine(time, "process start"), "[2026-03-07 09:05:02.041] process start\r\n");
}

TEST(HostLog, UsesTheFirstUsableFolderAndKeepsWhatTheFileHeld) {
    const std::wstring first = tempFolder("first");
    const std::wstring fallback = tempFolder("fallback");
    const std::wstring missingParent = first + L"\\no\\such";  // only "log" is created, never its parents

    HostLog::InitFrom({L"", missingParent, fallback});
    EXPECT_EQ(HostLog::Path(), fallback + L"\\log\\startup.log");

    CreateDirectoryW((first + L"\\log").c_str(), nullptr);
    std::ofstream((first + L"\\log\\startup.log").c_str(), std::ios::binary) << "app line\n";
    HostLog::InitFrom({first, fallback});
    ASSERT_EQ(HostLog::Path(), first + L"\\log\\startup.log");
    HostLog::Write("process start");
    const std::string text = readFile(HostLog::Path());
    ASSERT_EQ(text.rfind("app line\n[", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 15), "process start\r\n");

    HostLog::InitFrom({missingParent});
    EXPECT_EQ(HostLog::Path(), L"");
    HostLog::Write("lost");  // nowhere to write: nothing happens
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(fallback);
}

// Another thread inside an append (or crashed while in one) must not hold up a writer.
TEST(HostLog, AWriterDoesNotWaitForTheLockAndStillAppends) {
    const std::wstring folder = tempFolder("lock");
    HostLog::InitFrom({folder});
    ASSERT_NE(HostLog::Lock(), nullptr);
    struct Shared {
        HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } shared;
    HANDLE holder = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
            auto* s = static_cast<Shared*>(context);
            EnterCriticalSection(HostLog::Lock());
            SetEvent(s->held);
            WaitForSingleObject(s->release, INFINITE);
            LeaveCriticalSection(HostLog::Lock());
            return 0;
        },
        &shared, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(shared.held, 10000), WAIT_OBJECT_0);
    HANDLE writer = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            HostLog::Write("written while the lock is held");
            return 0;
        },
        nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(writer, 10000), WAIT_OBJECT_0) << "the writer waited for the lock";
    SetEvent(shared.release);
    WaitForSingleObject(writer, INFINITE);
    WaitForSingleObject(holder, INFINITE);
    for (HANDLE handle : {writer, holder, shared.held, shared.release}) CloseHandle(handle);
    EXPECT_NE(readFile(HostLog::Path()).find("] written while the lock is held\r\n"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(CrashFilter, PointersWithoutAnExceptionRecordAreLeftToTheSystemUnlogged) {
    const std::wstring folder = tempFolder("crash");
    HostLog::InitFrom({folder});
    CONTEXT context{};
    EXCEPTION_POINTERS noRecord{nullptr, &context};
    EXPECT_EQ(CrashFilter(nullptr), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(CrashFilter(&noRecord), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(readFile(HostLog::Path()), "");
    std::filesystem::remove_all(folder);
}

TEST(HostLog, ModuleNamesAreFileNamesOnly) {
    EXPECT_EQ(ModuleNameOf(reinterpret_cast<const void*>(&ModuleNameOf)), "orvane_windows_host_test.exe");
    EXPECT_EQ(ModuleNameOf(reinterpret_cast<const void*>(0x10)), "");
}

using wine_test::windowsPath;

// A path past the system's 260 characters is read whole, not cut or given up.
TEST(HostLog, ModulePathsLongerThanTheShortBufferAreReadWhole) {
    const std::wstring root = tempFolder("long");
    const std::wstring deep = root + L"\\" + std::wstring(150, L'l') + L"\\" + std::wstring(150, L'o');
    ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(deep)));
    const std::wstring library = deep + L"\\long_path_module.dll";
    ASSERT_TRUE(CopyFileW(windowsPath(ORVANE_STAND_IN_DEPENDENCY_DLL).c_str(), (L"\\\\?\\" + library).c_str(), FALSE));
    HMODULE module = LoadLibraryExW((L"\\\\?\\" + library).c_str(), nullptr, 0);
    ASSERT_NE(module, nullptr) << GetLastError();
    const std::wstring path = ModulePath(module);
    FreeLibrary(module);
    ASSERT_GT(path.size(), size_t(MAX_PATH));
    EXPECT_EQ(path.substr(path.size() - library.size()), library);
    EXPECT_EQ(ModulePath().substr(ModulePath().size() - 29), L"\\orvane_windows_host_test.exe");
    DeleteFileW((L"\\\\?\\" + library).c_str());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

TEST(MainWindow, TheApplicationLibraryIsNeverLookedForRelativeToTheCurrentFolder) {
    const EngineSettings settings{L"data", L"app.dll", {}};
    EXPECT_EQ(ApplicationLibraryPath(L"C:\\Program Files\\ziz\\OrvaneIM.exe", settings),
              L"C:\\Program Files\\ziz\\data\\app.dll");
    EXPECT_EQ(ApplicationLibraryPath(L"", settings), L"");  // the path could not be read
    EXPECT_EQ(ApplicationLibraryPath(L"OrvaneIM.exe", settings), L"");
}

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitsPerPixel;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The executable's icon group: a 256-pixel image for the shell's large views, and 48, 32 and
// 16 pixels at 4, 8 and 32 bits for every colour depth; each image decodes at its size.
TEST(Win32Window, TheExecutableIconHoldsEverySizeAndDepth) {
    HMODULE exe = LoadLibraryExW(windowsPath(ORVANE_HOST_EXE).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr) << GetLastError();
    HRSRC group = FindResourceW(exe, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const WORD*>(LockResource(LoadResource(exe, group)));
    ASSERT_NE(directory, nullptr);
    ASSERT_EQ(directory[1], 1);  // icons, not cursors
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(directory + 3);
    std::set<std::pair<int, int>> images;
    for (WORD i = 0; i < directory[2]; ++i) {
        const IconGroupEntry& entry = entries[i];
        const int size = entry.width == 0 ? 256 : entry.width;
        images.insert({size, entry.bitsPerPixel});
        EXPECT_EQ(entry.height, entry.width);
        EXPECT_EQ(entry.colours, entry.bitsPerPixel == 4 ? 16 : 0) << size << " " << entry.bitsPerPixel;
        HRSRC image = FindResourceW(exe, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3) /* RT_ICON */);
        ASSERT_NE(image, nullptr) << size;
        ASSERT_EQ(SizeofResource(exe, image), entry.bytes) << size;
        auto* bits = static_cast<BYTE*>(LockResource(LoadResource(exe, image)));
        HICON icon = CreateIconFromResourceEx(bits, entry.bytes, TRUE, 0x00030000, size, size, 0);
        EXPECT_NE(icon, nullptr) << size << " " << entry.bitsPerPixel;
        if (icon) DestroyIcon(icon);
    }
    const std::set<std::pair<int, int>> expected{{256, 32}, {48, 4}, {48, 8}, {48, 32}, {32, 4},
                                                 {32, 8},   {32, 32}, {16, 4}, {16, 8}, {16, 32}};
    EXPECT_EQ(images, expected);
    EXPECT_EQ(directory[2], 10);
    FreeLibrary(exe);
}

TEST(Win32Window, TheWindowRectangleScalesWithTheMonitorDpi) {
    struct Case {
        UINT dpi;
        RECT rect;
    };
    const Case cases[] = {
        {96, {10, 10, 460, 730}},
        {144, {15, 15, 690, 1095}},   // 450 x 720 becomes 675 x 1080
        {120, {12, 12, 574, 912}},    // 12.5 and 562.5 are truncated
        {192, {20, 20, 920, 1460}},
    };
    for (const Case& c : cases) {
        const RECT rect = ScaledWindowRect(10, 10, 450, 720, c.dpi);
        EXPECT_EQ(rect.left, c.rect.left) << c.dpi;
        EXPECT_EQ(rect.top, c.rect.top) << c.dpi;
        EXPECT_EQ(rect.right, c.rect.right) << c.dpi;
        EXPECT_EQ(rect.bottom, c.rect.bottom) << c.dpi;
    }
}

// What the application asks of the window is done to the real window, with the matching
// ShowWindow command or position, and read back from it; full screen is the monitor's
// rectangle without a frame and leaving it puts the frame and the placement back; the end of
// the window comes after the call that asked for it.
TEST(Win32Window, TheApplicationsWindowActionsChangeTheRealWindowAndAreReadBack) {
    Win32Window window;
    ASSERT_TRUE(window.OpenWindow(L"actions", 10, 10, 450, 720));
    const HWND handle = window.WindowHandle();
    OrvaneHostWindowState state{};
    const auto read = [&] {
        state = OrvaneHostWindowState{};
        EXPECT_TRUE(window.ReadState(state));
        return state;
    };
    const auto rectOf = [](const int* r) { return RECT{r[0], r[1], r[2], r[3]}; };
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_FALSE(read().visible);

    window.Act(ORVANE_WINDOW_SHOW, 0, 0);
    EXPECT_TRUE(IsWindowVisible(handle));
    EXPECT_TRUE(read().visible);
    window.Act(ORVANE_WINDOW_RESIZE, 600, 500);
    window.Act(ORVANE_WINDOW_MOVE, 33, 44);
    RECT outer{};
    GetWindowRect(handle, &outer);
    const RECT placed{33, 44, 633, 544};
    EXPECT_TRUE(same(outer, placed));
    read();
    EXPECT_TRUE(same(rectOf(state.outer), placed));
    RECT client{};
    GetClientRect(handle, &client);
    MapWindowPoints(handle, nullptr, reinterpret_cast<POINT*>(&client), 2);
    EXPECT_TRUE(same(rectOf(state.client), client));
    EXPECT_GT(state.client[1], state.outer[1]);  // below the title bar
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor));
    EXPECT_TRUE(same(rectOf(state.work_area), monitor.rcWork));

    window.Act(ORVANE_WINDOW_MAXIMIZE, 0, 0);
    EXPECT_TRUE(IsZoomed(handle));
    EXPECT_TRUE(read().maximized);
    EXPECT_FALSE(state.minimized);
    window.Act(ORVANE_WINDOW_MINIMIZE, 0, 0);
    EXPECT_TRUE(IsIconic(handle));
    EXPECT_TRUE(read().minimized);
    window.Act(ORVANE_WINDOW_RESTORE, 0, 0);  // back to maximised
    EXPECT_FALSE(read().minimized);
    EXPECT_TRUE(state.maximized);
    window.Act(ORVANE_WINDOW_RESTORE, 0, 0);  // back to its normal size
    EXPECT_FALSE(read().maximized);
    EXPECT_TRUE(same(rectOf(state.outer), placed));

    window.Act(ORVANE_WINDOW_ENTER_FULL_SCREEN, 0, 0);
    EXPECT_TRUE(read().full_screen);
    EXPECT_FALSE(state.maximized);
    EXPECT_TRUE(same(rectOf(state.outer), monitor.rcMonitor));
    EXPECT_TRUE(same(rectOf(state.client), monitor.rcMonitor));
    EXPECT_FALSE(GetWindowLongPtrW(handle, GWL_STYLE) & WS_CAPTION);
    window.Act(ORVANE_WINDOW_MAXIMIZE, 0, 0);  // not while full screen
    EXPECT_TRUE(same(rectOf(read().outer), monitor.rcMonitor));
    window.Act(ORVANE_WINDOW_LEAVE_FULL_SCREEN, 0, 0);
    EXPECT_FALSE(read().full_screen);
    EXPECT_TRUE(same(rectOf(state.outer), placed));
    EXPECT_TRUE(GetWindowLongPtrW(handle, GWL_STYLE) & WS_CAPTION);

    window.Act(ORVANE_WINDOW_HIDE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(handle));
    EXPECT_FALSE(read().visible);

    window.Act(ORVANE_WINDOW_DESTROY, 0, 0);
    EXPECT_TRUE(IsWindow(handle));
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.WindowHandle(), nullptr);
    EXPECT_FALSE(window.ReadState(state));
    window.Act(ORVANE_WINDOW_SHOW, 0, 0);  // nothing left to act on
}

SIZE sizeOf(const int* r) { return SIZE{r[2] - r[0], r[3] - r[1]}; }

OrvaneHostWindowState stateOf(const Win32Window& window) {
    OrvaneHostWindowState state{};
    EXPECT_TRUE(window.ReadState(state));
    return state;
}

// Where the application puts a window's outer rectangle of `outer` size: the centre of the
// work area, kept on it.
POINT centredOn(const int* area, SIZE outer) {
    const SIZE room = sizeOf(area);
    return POINT{std::max<LONG>(area[0] + (room.cx - outer.cx) / 2, area[0]),
                 std::max<LONG>(area[1] + (room.cy - outer.cy) / 2, area[1])};
}

// What the application asks of the host's window on entering a window mode, through the
// host's entries and in the application's order: the sizing border and the maximise button,
// the size (the client size plus the frame measured on the real window, frame included), the
// border and the button again, and the centre for the outer rectangle.
void applyMode(Win32Window& window, SIZE client, bool resizable) {
    window.Act(ORVANE_WINDOW_SET_RESIZABLE, resizable, 0);
    window.Act(ORVANE_WINDOW_SET_MAXIMIZABLE, resizable, 0);
    OrvaneHostWindowState state = stateOf(window);
    const SIZE outer = sizeOf(state.outer), inner = sizeOf(state.client);
    window.Act(ORVANE_WINDOW_RESIZE, client.cx + outer.cx - inner.cx, client.cy + outer.cy - inner.cy);
    window.Act(ORVANE_WINDOW_SET_RESIZABLE, resizable, 0);
    window.Act(ORVANE_WINDOW_SET_MAXIMIZABLE, resizable, 0);
    state = stateOf(window);
    const POINT at = centredOn(state.work_area, sizeOf(state.outer));
    window.Act(ORVANE_WINDOW_MOVE, at.x, at.y);
}

// The fixed sign-in window has neither a sizing border nor a maximise button: no resize
// cursor on its edges and no maximise button that does nothing. The workspace gets both back,
// also when the mode changes while the window is full screen (no frame at all then).
TEST(Win32Window, AFixedWindowHasNoSizingBorderNorMaximiseButton) {
    Win32Window window;
    ASSERT_TRUE(window.OpenWindow(L"modes", 10, 10, 450, 720));
    const HWND handle = window.WindowHandle();
    const auto style = [&] { return GetWindowLongPtrW(handle, GWL_STYLE); };
    constexpr LONG_PTR kSizing = WS_THICKFRAME | WS_MAXIMIZEBOX;
    constexpr LONG_PTR kKept = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    window.Act(ORVANE_WINDOW_SHOW, 0, 0);
    EXPECT_EQ(style() & kSizing, kSizing);  // as created

    struct Mode {
        const char* name;
        SIZE client;
        bool resizable;
    };
    const Mode modes[] = {{"sign-in", {450, 720}, false}, {"workspace", {920, 620}, true}, {"sign-in again", {450, 720}, false}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        applyMode(window, mode.client, mode.resizable);
        EXPECT_EQ(style() & kSizing, mode.resizable ? kSizing : 0);
        EXPECT_EQ(style() & kKept, kKept);
        // The frame was measured anew when the border went or came: the client area is the size
        // asked for.
        const SIZE client = sizeOf(stateOf(window).client);
        EXPECT_EQ(client.cx, mode.client.cx);
        EXPECT_EQ(client.cy, mode.client.cy);
    }

    window.Act(ORVANE_WINDOW_ENTER_FULL_SCREEN, 0, 0);
    window.Act(ORVANE_WINDOW_SET_RESIZABLE, 1, 0);
    window.Act(ORVANE_WINDOW_SET_MAXIMIZABLE, 1, 0);
    EXPECT_FALSE(style() & (WS_CAPTION | WS_THICKFRAME));  // still full screen
    window.Act(ORVANE_WINDOW_LEAVE_FULL_SCREEN, 0, 0);
    EXPECT_EQ(style() & kSizing, kSizing);
    window.Act(ORVANE_WINDOW_ENTER_FULL_SCREEN, 0, 0);
    window.Act(ORVANE_WINDOW_SET_RESIZABLE, 0, 0);
    window.Act(ORVANE_WINDOW_LEAVE_FULL_SCREEN, 0, 0);
    EXPECT_EQ(style() & kSizing, WS_MAXIMIZEBOX);
}

// Signing out from a maximised workspace: the sign-in card is a normal window, not one flagged
// maximised at the card's size (whose "restore" would bring the workspace's rectangle back),
// with the card's client size, centred.
TEST(Win32Window, TheSignInModeFromAMaximisedWorkspaceIsANormalCentredWindow) {
    Win32Window window;
    ASSERT_TRUE(window.OpenWindow(L"from maximised", 10, 10, 450, 720));
    const HWND handle = window.WindowHandle();
    window.Act(ORVANE_WINDOW_SHOW, 0, 0);
    applyMode(window, {920, 620}, true);
    window.Act(ORVANE_WINDOW_MAXIMIZE, 0, 0);
    ASSERT_TRUE(IsZoomed(handle));

    applyMode(window, {450, 720}, false);
    const OrvaneHostWindowState state = stateOf(window);
    EXPECT_FALSE(IsZoomed(handle));
    EXPECT_FALSE(state.maximized);
    EXPECT_FALSE(GetWindowLongPtrW(handle, GWL_STYLE) & WS_MAXIMIZE);
    EXPECT_EQ(sizeOf(state.client).cx, 450);
    EXPECT_EQ(sizeOf(state.client).cy, 720);
    const POINT centre = centredOn(state.work_area, sizeOf(state.outer));
    EXPECT_EQ(state.outer[0], centre.x);
    EXPECT_EQ(state.outer[1], centre.y);
}

// A move or a resize acts on the normal window whatever state it is in: a minimised window is
// not moved as its icon, and one minimised from maximised does not come back maximised.
TEST(Win32Window, MovingOrSizingAMinimisedOrMaximisedWindowActsOnItsNormalPlacement) {
    Win32Window window;
    ASSERT_TRUE(window.OpenWindow(L"placement", 10, 10, 450, 720));
    const HWND handle = window.WindowHandle();
    window.Act(ORVANE_WINDOW_SHOW, 0, 0);
    const std::vector<int> maximised{ORVANE_WINDOW_MAXIMIZE}, minimised{ORVANE_WINDOW_MINIMIZE},
        minimisedFromMaximised{ORVANE_WINDOW_MAXIMIZE, ORVANE_WINDOW_MINIMIZE};
    for (const auto* states : {&maximised, &minimised, &minimisedFromMaximised}) {
        for (const int action : {ORVANE_WINDOW_RESIZE, ORVANE_WINDOW_MOVE}) {
            SCOPED_TRACE(testing::Message() << states->size() << " " << states->front() << " then " << action);
            window.Act(ORVANE_WINDOW_RESIZE, 500, 400);
            window.Act(ORVANE_WINDOW_MOVE, 20, 30);
            for (const int state : *states) window.Act(state, 0, 0);
            ASSERT_TRUE(IsZoomed(handle) || IsIconic(handle));
            if (action == ORVANE_WINDOW_RESIZE) {
                window.Act(ORVANE_WINDOW_RESIZE, 600, 500);
            } else {
                window.Act(ORVANE_WINDOW_MOVE, 33, 44);
            }
            EXPECT_FALSE(IsZoomed(handle));
            EXPECT_FALSE(IsIconic(handle));
            RECT outer{};
            GetWindowRect(handle, &outer);
            const RECT expected = action == ORVANE_WINDOW_RESIZE ? RECT{20, 30, 620, 530} : RECT{33, 44, 533, 444};
            EXPECT_EQ(outer.left, expected.left);
            EXPECT_EQ(outer.top, expected.top);
            EXPECT_EQ(outer.right, expected.right);
            EXPECT_EQ(outer.bottom, expected.bottom);
        }
    }
}

}  // namespace
