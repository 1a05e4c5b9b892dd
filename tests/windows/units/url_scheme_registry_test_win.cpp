/*
 * Writes a URL scheme registration under a key of the test's own in the current user's registry,
 * reads its three values back and deletes the whole tree. The process id in the path keeps
 * parallel runs apart.
 */
#include "core/deeplink/url_scheme_registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring readText(const std::wstring& key, const wchar_t* value) {
    wchar_t text[512] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
        // A marker instead of an empty string, because "URL Protocol" is expected to exist and be
        // empty; an absent value must not pass for it.
        return L"<missing>";
    }
    return text;
}

TEST(UrlSchemeRegistry, WritesTheSchemeItsMarkerAndTheOpenCommand) {
    EXPECT_EQ(url_scheme_registry::schemeKey(L"orvaneim"), L"Software\\Classes\\orvaneim");

    // A key of this process's own, not the real scheme.
    const std::wstring root = L"Software\\OrvaneTest\\" + std::to_wstring(GetCurrentProcessId());
    const std::wstring key = root + L"\\orvaneim";
    const std::wstring command = L"\"C:\\\\Apps\\\\Orvane \"\"IM\\\\OrvaneIM.exe\" \"%1\"";
    ASSERT_TRUE(url_scheme_registry::writeScheme(key, command));
    EXPECT_EQ(readText(key, nullptr), L"URL:Orvane IM");
    EXPECT_EQ(readText(key, L"URL Protocol"), L"");
    EXPECT_EQ(readText(key + L"\\shell\\open\\command", nullptr), command);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str()), ERROR_SUCCESS);
}

}  // namespace
