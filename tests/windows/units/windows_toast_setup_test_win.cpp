#include "core/notifications/windows_toast_setup.h"

#include <windows.h>

#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Wine registers no toast manager, so only the failed set-up can be seen here; it must be
// a plain false, not a crash or a hang.
TEST(WindowsToastSetup, ReportsFailureWhenTheToastManagerIsMissing) {
    EXPECT_FALSE(windows_toast_setup::setUp(L"ziz.OrvaneIM.Test"));
    EXPECT_FALSE(windows_toast_setup::setUp(L""));
}

// The target a shortcut file points at, read back through the shell.
std::wstring shortcutTarget(const std::wstring& path) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    wchar_t target[MAX_PATH] = L"";
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        link->GetPath(target, MAX_PATH, nullptr, 0);
    }
    if (file) file->Release();
    if (link) link->Release();
    CoUninitialize();
    return target;
}

// The shortcut Windows needs before it shows a toast. Wine's shell links accept the user
// model id but do not keep it, so reading it back (and keeping a shortcut that carries it)
// is seen on Windows only; here the shortcut is written to the program, every time.
TEST(WindowsToastSetup, TheShortcutIsWrittenToTheProgramWithTheUserModelId) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvane-shortcut-" + std::to_string(GetTickCount64()));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::wstring path = (folder / L"ziz.lnk").wstring();
    const std::wstring program = windows_toast_setup::currentProgramPath();
    ASSERT_EQ(program.size() > 4 ? program.substr(program.size() - 4) : program, L".exe");

    EXPECT_EQ(windows_toast_setup::shortcutAppUserModelId(path), L"");
    ASSERT_TRUE(windows_toast_setup::ensureShortcut(path, program, L"dud.ovudizodeda.zedezor"));
    EXPECT_EQ(CompareStringOrdinal(shortcutTarget(path).c_str(), -1, program.c_str(), -1, TRUE), CSTR_EQUAL)
        << std::filesystem::path(shortcutTarget(path)).string();

    EXPECT_FALSE(windows_toast_setup::ensureShortcut(path, program, L""));
    EXPECT_FALSE(
        windows_toast_setup::ensureShortcut((folder / L"missing" / L"ziz.lnk").wstring(), program, L"x"));
    const std::wstring startMenu = windows_toast_setup::startMenuShortcutPath(L"ziz");
    EXPECT_EQ(startMenu.size() > 8 ? startMenu.substr(startMenu.size() - 8) : startMenu, L"\\ziz.lnk");
    EXPECT_EQ(windows_toast_setup::startMenuShortcutPath(L""), L"");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
