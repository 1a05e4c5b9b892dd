#include "core/deeplink/url_scheme_registry.h"

#include <windows.h>

namespace url_scheme_registry {
namespace {

// Creates (or opens) HKCU\<subKey> and sets one text value; an empty name is the default value.
bool setUserRegistryText(const std::wstring& subKey, const wchar_t* valueName, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LONG status = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

}  // namespace

std::wstring schemeKey(const std::wstring& scheme) { return L"Software\\Classes\\" + scheme; }

bool writeScheme(const std::wstring& schemeKey, const std::wstring& openCommand) {
    // Written directly with the registry API: no script file and no shell whose quoting the
    // executable's path could break out of.
    return setUserRegistryText(schemeKey, nullptr, L"URL:Orvane IM") &&
           setUserRegistryText(schemeKey, L"URL Protocol", L"") &&
           setUserRegistryText(schemeKey + L"\\shell\\open\\command", nullptr, openCommand);
}

}  // namespace url_scheme_registry
