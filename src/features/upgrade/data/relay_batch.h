#pragma once

// The relay batch's text, free of Qt so that the Windows build runs it under wine's cmd
// as well (tests/windows/relay). UTF-8 in and out. See installer_launch.h for what the
// script does and why every value is checked.

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::relay {

inline constexpr int kLineCount = 22;

// A value that fails the safe-character check.
class UnsafeValue : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Non-empty, valid UTF-8, and only ASCII letters and digits, blanks, ( ) [ ] { } \ / : . _ - +
// = , ; ~ # @ $ ' and non-ASCII characters other than controls and invisible format marks.
bool isSafeBatchValue(std::string_view utf8);

// Throws UnsafeValue for a process id below 1 or a value that fails the check.
std::string windowsRelayBatch(std::string_view executableName, std::string_view executablePath, long long processId,
                              std::string_view installerPath);

}  // namespace orvane::relay
