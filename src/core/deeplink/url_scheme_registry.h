#pragma once

#include <string>

// The Windows registration of a URL scheme, on standard types so it builds without Qt.
namespace url_scheme_registry {

// The scheme's key under the current user's classes ("Software\Classes\<scheme>").
std::wstring schemeKey(const std::wstring& scheme);

// Writes, under HKCU\<schemeKey>: the default value "URL:Orvane IM", an empty
// "URL Protocol" value, and `openCommand` as the default value of shell\open\command.
// Stops at the first value it cannot write; whether all three were written.
bool writeScheme(const std::wstring& schemeKey, const std::wstring& openCommand);

}  // namespace url_scheme_registry
