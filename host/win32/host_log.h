#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// The host's start-up log: "log\startup.log" beside the executable, shared with the
// application's own start-up log. Every line is opened, appended, flushed and closed on
// its own so nothing written before a crash is lost. Writing never fails and never waits.
class HostLog {
public:
    // Picks the file: the executable's folder, else "OrvaneIM" in the user's local
    // application data. With neither, the host writes no log.
    static void Init();
    // Tries each base folder in turn (its "log" folder is created, never its parents).
    static void InitFrom(const std::vector<std::wstring>& baseFolders);
    static void Write(std::string_view message);
    static const std::wstring& Path();
    // The lock that orders the host's own appends; null before the first Init. Exposed so a
    // test can hold it from another thread.
    static CRITICAL_SECTION* Lock();

    // "[2026-03-07 09:05:02.041] message\r\n"
    static std::string FormatLine(const SYSTEMTIME& time, std::string_view message);
};

// The running executable's folder without a trailing separator; empty when the path is too
// long or cannot be read.
std::wstring ExecutableFolder();
// The full path of `module` (the executable for none), however long; empty only when it
// cannot be read.
std::wstring ModulePath(HMODULE module = nullptr);

// File name (UTF-8) of the module holding `address`; empty when none does.
std::string ModuleNameOf(const void* address);
