/*
 * Appends timestamped lines to one log file and looks up module paths and names. Init gathers the
 * candidate base folders and InitFrom keeps the first one in which the log file opens; while no
 * file is chosen the path is empty and Write drops its message. The path and the lock sit in one
 * process-wide state, and Write reads the path before it tries the lock, so InitFrom has to finish
 * before other threads write.
 */
#include "host_log.h"

#include <shlobj.h>

#include <cstdio>

namespace {

constexpr DWORD kPathBuffer = MAX_PATH;  // 260, as the system's short paths
constexpr DWORD kLongestPath = 32768;     // the system's limit for a path with the \\?\ prefix

struct LogState {
    std::wstring path;
    CRITICAL_SECTION lock;
    bool lockReady = false;
};

LogState& state() {
    static LogState* log = new LogState;  // never destroyed: a crash trace may write during exit
    return *log;
}

// A base folder counts only if the log file really opens for writing there, so a read-only program
// folder falls through to the next one. OPEN_ALWAYS keeps the text of an existing log.
bool tryBaseFolder(const std::wstring& base) {
    if (base.empty()) return false;
    const std::wstring folder = base + L"\\log";
    // CreateDirectoryW makes one level only: an existing log folder is fine, while a missing
    // parent fails and rules the base out.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const std::wstring file = folder + L"\\startup.log";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    state().path = file;
    return true;
}

void append(const std::wstring& path, const std::string& line) {
    // Append-only access puts every line whole at the end, also when the application's
    // writer or a lock-free crash line appends at the same moment.
    HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, line.data(), DWORD(line.size()), &written, nullptr);
    FlushFileBuffers(handle);
    CloseHandle(handle);
}

}  // namespace

void HostLog::Init() {
    std::vector<std::wstring> bases{ExecutableFolder()};
    PWSTR localAppData = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData)) && localAppData) {
        bases.push_back(std::wstring(localAppData) + L"\\OrvaneIM");
    }
    if (localAppData) CoTaskMemFree(localAppData);
    InitFrom(bases);
}

void HostLog::InitFrom(const std::vector<std::wstring>& baseFolders) {
    LogState& log = state();
    // A later call may pick another file, but the critical section must be initialised only once.
    if (!log.lockReady) {
        InitializeCriticalSection(&log.lock);
        log.lockReady = true;
    }
    // Cleared first, so that when no folder works logging is off instead of going on in the
    // earlier file.
    log.path.clear();
    for (const std::wstring& base : baseFolders) {
        if (tryBaseFolder(base)) return;
    }
}

void HostLog::Write(std::string_view message) {
    LogState& log = state();
    if (log.path.empty()) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::string line = FormatLine(now, message);
    // A writer never waits: a crash on one thread while another is appending must not hang.
    if (log.lockReady && TryEnterCriticalSection(&log.lock)) {
        append(log.path, line);
        LeaveCriticalSection(&log.lock);
    } else {
        append(log.path, line);
    }
}

const std::wstring& HostLog::Path() { return state().path; }

CRITICAL_SECTION* HostLog::Lock() { return state().lockReady ? &state().lock : nullptr; }

std::string HostLog::FormatLine(const SYSTEMTIME& time, std::string_view message) {
    char prefix[32];
    // With a four-digit year the prefix takes 26 characters and a NUL, which fits the 32 bytes.
    std::snprintf(prefix, sizeof prefix, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    std::string line(prefix);
    line.append(message);
    line.append("\r\n");
    return line;
}

std::wstring ExecutableFolder() {
    wchar_t buffer[kPathBuffer];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, kPathBuffer);
    // A truncated path is reported as the full buffer size, so a result of 260 means the folder is
    // unknown.
    if (length == 0 || length >= kPathBuffer) return {};
    const std::wstring path(buffer, length);
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring ModulePath(HMODULE module) {
    // The system truncates without saying how long the path is: grow until it fits.
    for (DWORD size = kPathBuffer;; size = size * 2 < kLongestPath ? size * 2 : kLongestPath) {
        std::wstring buffer(size, L'\0');
        const DWORD length = GetModuleFileNameW(module, buffer.data(), size);
        if (length == 0) return {};
        // A length below the size means the path and its NUL fitted. The sizes run 260, 520, 1040
        // and so on to 16640, then 32768 instead of 33280.
        if (length < size) {
            buffer.resize(length);
            return buffer;
        }
        if (size == kLongestPath) return {};
    }
}

std::string ModuleNameOf(const void* address) {
    HMODULE module = nullptr;
    // The flags make the call take the pointer as an address inside a module, not as a name, and
    // leave the module's reference count alone, so nothing has to be released.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) ||
        !module) {
        return {};
    }
    wchar_t buffer[kPathBuffer];
    const DWORD length = GetModuleFileNameW(module, buffer, kPathBuffer);
    if (length == 0 || length >= kPathBuffer) return {};
    std::wstring name(buffer, length);
    const size_t cut = name.find_last_of(L"\\/");
    if (cut != std::wstring::npos) name.erase(0, cut + 1);
    const int size = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), int(name.size()), out.data(), size, nullptr, nullptr);
    return out;
}
