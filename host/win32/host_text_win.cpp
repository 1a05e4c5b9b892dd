/*
 * Converts text between UTF-16 and UTF-8 and picks a deep link out of the arguments.
 * CommandLineArgumentsUtf8 converts each argument with ToUtf8, FindDeepLink returns its choice as
 * UTF-16, and HandOverLink turns the UTF-16 of a received record into UTF-8. Bad input is treated
 * in two ways: ToUtf8 gives an empty string for invalid UTF-16, while HandOverLink replaces the
 * invalid units.
 */
#include "host_text.h"

#include <shellapi.h>

#include <string_view>

namespace host_text {
namespace {

constexpr size_t kMaxUnits = 32767;
constexpr std::string_view kLinkPrefixes[] = {"orvaneim://", "ov-im://", "http://", "https://"};

// Converts `count` units with invalid UTF-16 replaced (the system's default).
std::string replacingUtf8(const wchar_t* units, int count) {
    if (count <= 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, units, count, out.data(), size, nullptr, nullptr) == 0) return {};
    return out;
}

}  // namespace

std::string ToUtf8(const wchar_t* text) {
    if (!text) return {};
    size_t length = 0;
    while (length < kMaxUnits && text[length] != L'\0') ++length;
    if (length == 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, int(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, int(length), out.data(), size, nullptr, nullptr) ==
        0) {
        return {};
    }
    return out;
}

std::vector<std::string> CommandLineArgumentsUtf8() {
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split) return {};
    std::vector<std::string> arguments;
    // Index 0 is the program path. An argument that is not valid UTF-16 stays as an empty entry,
    // so the others keep their positions.
    for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

std::wstring FindDeepLink(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        bool candidate = false;
        for (std::string_view prefix : kLinkPrefixes) candidate = candidate || argument.starts_with(prefix);
        if (!candidate) continue;
        const int units = MultiByteToWideChar(CP_UTF8, 0, argument.c_str(), -1, nullptr, 0);
        // With length -1 the count includes the NUL: 9 ASCII characters give 10 units, 0 means
        // failure and 1 an empty text.
        if (units <= 1) continue;
        std::wstring link(size_t(units), L'\0');
        if (MultiByteToWideChar(CP_UTF8, 0, argument.c_str(), -1, link.data(), units) == 0) continue;
        link.pop_back();  // the terminating NUL
        return link;
    }
    return {};
}

std::optional<std::string> HandOverLink(const COPYDATASTRUCT* record) {
    if (!record || record->dwData != kHandOverTag || !record->lpData || record->cbData < 2) return std::nullopt;
    const auto* units = static_cast<const wchar_t*>(record->lpData);
    // The size is in bytes: 10 bytes give 5 units, or 4 once a final NUL is dropped, and an odd
    // last byte is ignored. A record holding just the NUL yields an empty link, not none.
    size_t count = record->cbData / 2;
    if (count > 0 && units[count - 1] == L'\0') --count;
    return replacingUtf8(units, int(count));
}

}  // namespace host_text
