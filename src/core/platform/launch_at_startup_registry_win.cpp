/*
 * Keeps a start-at-login entry as two registry values of the current user, both under the entry's
 * name: the command and the approval mark. enable writes both, disable deletes both, and isEnabled
 * needs a matching command and a mark that is not switched off. Failed writes are not reported, so
 * isEnabled is the way to learn the outcome.
 */
#include "core/platform/launch_at_startup_registry.h"

#include <windows.h>

#include <vector>

namespace launch_at_startup_registry {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr BYTE kApprovedOn[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr BYTE kApprovedOffBit = 0x01;

bool readValue(const wchar_t* path, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // The first query asks only for the size, the second fetches the bytes; the last resize trims
    // the buffer to what was actually returned.
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.resize(size);
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        data.resize(size);
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

void writeValue(const wchar_t* path, const std::wstring& name, DWORD type, const BYTE* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    RegSetValueExW(key, name.c_str(), 0, type, data, size);
    RegCloseKey(key);
}

}  // namespace

void enable(const std::wstring& name, const std::wstring& command) {
    if (name.empty()) return;
    // The size is in bytes and counts the closing null: a 5-character command takes (5 + 1) * 2 =
    // 12 bytes.
    writeValue(kRunKey, name, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
               DWORD((command.size() + 1) * sizeof(wchar_t)));
    // Overwrites an earlier "off" mark, which would otherwise keep isEnabled false despite the new
    // command.
    writeValue(kApprovedKey, name, REG_BINARY, kApprovedOn, sizeof kApprovedOn);
}

void disable(const std::wstring& name) {
    if (name.empty()) return;
    // Each key is opened on its own, so a missing one does not stop the other value from being
    // removed.
    for (const wchar_t* path : {kRunKey, kApprovedKey}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, name.c_str());
            RegCloseKey(key);
        }
    }
}

bool isEnabled(const std::wstring& name, const std::wstring& command) {
    if (name.empty()) return false;
    std::vector<BYTE> run;
    DWORD runType = 0;
    if (!readValue(kRunKey, name, runType, run) || (runType != REG_SZ && runType != REG_EXPAND_SZ)) return false;
    std::wstring text(reinterpret_cast<const wchar_t*>(run.data()), run.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    // The match is exact, so an entry left by a copy of the program in another folder counts as
    // not enabled.
    if (text != command) return false;

    std::vector<BYTE> approved;
    DWORD approvedType = 0;
    // No mark (or a short one) means the user never switched the entry off.
    if (!readValue(kApprovedKey, name, approvedType, approved) || approved.size() < 2) return true;
    // The lowest bit decides: a first byte of 2 means on, 3 means off.
    return (approved[0] & kApprovedOffBit) == 0;
}

}  // namespace launch_at_startup_registry
