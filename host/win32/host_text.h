#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// Texts of the host's start: the command line, the deep link chosen from it and the link
// handed over by a later instance.
namespace host_text {

// Data tag of the WM_COPYDATA that carries a deep link to the running instance.
inline constexpr ULONG_PTR kHandOverTag = 0x4F56444C;

// UTF-8 of `text` up to its first NUL (at most 32767 units); empty for none and for text
// that is not valid UTF-16 (an unpaired surrogate).
std::string ToUtf8(const wchar_t* text);

// The process's arguments after the program path, each in UTF-8, in order.
std::vector<std::string> CommandLineArgumentsUtf8();

// The first argument that starts with one of the link prefixes (exact bytes), as UTF-16;
// empty when there is none.
std::wstring FindDeepLink(const std::vector<std::string>& arguments);

// The link a hand-over message carries, in UTF-8 (possibly empty); none when the record is
// not a hand-over (another tag, no data, fewer than 2 bytes). Reads only the bytes the
// record declares and never looks for a terminator beyond them.
std::optional<std::string> HandOverLink(const COPYDATASTRUCT* record);

}  // namespace host_text
