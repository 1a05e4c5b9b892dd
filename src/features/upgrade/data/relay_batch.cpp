/*
 * Builds the relay script as text from a process id and three strings. Each string is first
 * decoded code point by code point and judged, and the first refusal throws before any script text
 * exists. No state is kept between calls.
 */
#include "features/upgrade/data/relay_batch.h"

#include <optional>

namespace orvane::relay {

namespace {

constexpr std::string_view kSafePunctuation = " ()[]{}\\/:._-+=,;~#@$'";

// The next code point of `text` at `i` (advanced past it); none for broken UTF-8.
std::optional<char32_t> nextCodePoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // i + extra is the index of the last byte needed, so a sequence cut off by the end of the text
    // is refused before the loop reads past it.
    if (i + size_t(extra) >= text.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E4 B8 AD starts with 0x4, becomes 0x138 and ends
        // as 0x4E2D.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += size_t(extra) + 1;
    return cp;
}

// ASCII passes only when listed, so '%' is refused; above ASCII the rule turns round and
// everything passes except the ranges below, so U+4E2D is accepted.
bool isSafeCodePoint(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kSafePunctuation.find(char(c)) != std::string_view::npos;
    }
    // C1 controls, zero-width and direction marks, line and paragraph separators, the
    // direction embeddings and isolates, the byte-order mark, surrogates and non-characters.
    if (c <= 0x9F || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
        c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF)
        return false;
    return true;
}

void requireSafe(std::string_view value, const char* what) {
    if (!isSafeBatchValue(value)) throw UnsafeValue(what);
}

}  // namespace

bool isSafeBatchValue(std::string_view utf8) {
    if (utf8.empty()) return false;
    // The header has no increment because nextCodePoint moves i past what it decoded; when it
    // fails, the loop ends at once.
    for (size_t i = 0; i < utf8.size();) {
        const std::optional<char32_t> c = nextCodePoint(utf8, i);
        if (!c || !isSafeCodePoint(*c)) return false;
    }
    return true;
}

std::string windowsRelayBatch(std::string_view executableName, std::string_view executablePath, long long processId,
                              std::string_view installerPath) {
    if (processId <= 0) throw UnsafeValue("process id");
    requireSafe(executableName, "executable name");
    requireSafe(executablePath, "executable path");
    requireSafe(installerPath, "installer path");
    const std::string pid = std::to_string(processId);
    std::string text;
    const auto line = [&](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
        text.append(a).append(b).append(c).push_back('\n');
    };
    // UTF-8 from here on, so folders with Chinese names work under any OEM code page.
    line("@chcp 65001 >nul");
    line("@echo off");
    line("rem OrvaneIM upgrade relay: never replace app files while the process is alive.");
    line("set \"PID=", pid, "\"");
    line("set /a N=0");
    line(":WAIT");
    // Matching the id and the executable's name together means that an id reused by a differently
    // named program counts as ended. find sets errorlevel 1 when the name is absent, which leads
    // to GO.
    line("tasklist /FI \"PID eq %PID%\" /NH 2>nul | find /i \"", executableName, "\" >nul");
    line("if errorlevel 1 goto GO");
    line("set /a N+=1");
    // N counts the checks that still found the process: the first 19 are each followed by a pause
    // of about a second, and the twentieth goes to KILL. Two pings to the local machine serve as
    // that pause.
    line("if %N% geq 20 goto KILL");
    line("ping -n 2 127.0.0.1 >nul");
    line("goto WAIT");
    line(":KILL");
    line("rem The app did not exit in time; force-terminate so file handles release.");
    line("taskkill /F /PID %PID% >nul 2>&1");
    line("ping -n 2 127.0.0.1 >nul");
    line(":GO");
    line("\"", installerPath,
         "\" \"/VERYSILENT\" \"/NORESTART\" \"/CLOSEAPPLICATIONS\" \"/FORCECLOSEAPPLICATIONS\" \"/SUPPRESSMSGBOXES\"");
    // This has to follow the installer's line directly, because it reads that program's exit code;
    // it holds for 1 and above.
    line("if errorlevel 1 (");
    line("  rem Silent install aborted; restore the existing client instead of going dark.");
    // start takes its first quoted argument as a window title, so the empty pair keeps the path
    // from being read as one.
    line("  start \"\" \"", executablePath, "\"");
    line(")");
    return text;
}

}  // namespace orvane::relay
