#pragma once

// What the Windows tests under wine share: build paths as wine sees them, whole files, and
// polling for a condition.

#include <windows.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace wine_test {

// Build paths arrive as Unix paths; wine shows the root file system as drive Z:.
inline std::wstring windowsPath(const char* unixPath) {
    std::wstring path = L"Z:";
    for (const char* c = unixPath; *c; ++c) path.push_back(*c == '/' ? L'\\' : wchar_t(*c));
    return path;
}

inline std::string readFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `condition` every 50 ms for about a minute; its last answer.
inline bool waitFor(const std::function<bool()>& condition) {
    constexpr int kPollMs = 50;
    constexpr int kPollRounds = 1200;
    for (int i = 0; i < kPollRounds; ++i) {
        if (condition()) return true;
        Sleep(kPollMs);
    }
    return condition();
}

}  // namespace wine_test
