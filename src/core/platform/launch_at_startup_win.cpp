// Start at login through the current user's registry: the command under Run, and the
// StartupApproved mark that Windows' start-up apps page reads (first byte 2: switched on).

#include "core/platform/launch_at_startup.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr BYTE kApprovedOn[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr BYTE kApprovedOffBit = 0x01;

class WindowsLaunchAtStartup : public LaunchAtStartup {
public:
    void configure(const QString& entryName, const QString& command) override {
        name_ = entryName.toStdWString();
        command_ = command.toStdWString();
    }

    QCoro::Task<void> enable() override {
        if (name_.empty()) co_return;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            const auto bytes = DWORD((command_.size() + 1) * sizeof(wchar_t));
            RegSetValueExW(key, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command_.c_str()), bytes);
            RegCloseKey(key);
        }
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            RegSetValueExW(key, name_.c_str(), 0, REG_BINARY, kApprovedOn, sizeof kApprovedOn);
            RegCloseKey(key);
        }
        co_return;
    }

    QCoro::Task<void> disable() override {
        if (name_.empty()) co_return;
        for (const wchar_t* path : {kRunKey, kApprovedKey}) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, name_.c_str());
                RegCloseKey(key);
            }
        }
        co_return;
    }

    QCoro::Task<bool> isEnabled() override {
        if (name_.empty()) co_return false;
        std::vector<BYTE> run;
        DWORD runType = 0;
        if (!readValue(kRunKey, runType, run) || (runType != REG_SZ && runType != REG_EXPAND_SZ)) co_return false;
        std::wstring text(reinterpret_cast<const wchar_t*>(run.data()), run.size() / sizeof(wchar_t));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        if (text != command_) co_return false;

        std::vector<BYTE> approved;
        DWORD approvedType = 0;
        if (!readValue(kApprovedKey, approvedType, approved) || approved.size() < 2) co_return true;
        co_return (approved[0] & kApprovedOffBit) == 0;
    }

private:
    bool readValue(const wchar_t* path, DWORD& type, std::vector<BYTE>& data) const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
        DWORD size = 0;
        LSTATUS status = RegQueryValueExW(key, name_.c_str(), nullptr, &type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            status = RegQueryValueExW(key, name_.c_str(), nullptr, &type, data.data(), &size);
            data.resize(size);
        }
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }

    std::wstring name_;
    std::wstring command_;
};

}  // namespace

std::unique_ptr<LaunchAtStartup> LaunchAtStartup::createPlatform() { return std::make_unique<WindowsLaunchAtStartup>(); }
