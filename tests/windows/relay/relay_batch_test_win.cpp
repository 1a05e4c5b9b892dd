// The relay batch under wine's cmd with a stub installer: a client that has already gone lets
// the installer run at once with its five switches; a failing installer brings the client back.
// Wine's cmd reads a batch file in its own code page whatever "chcp" says, and its tasklist
// does not filter by process id, so the folders here have ASCII names with blanks and the wait
// for a running client is left to Windows itself.
#include "features/upgrade/data/relay_batch.h"
#include "../wine_test_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr DWORD kRelayWaitMs = 90000;

using wine_test::readFile;
using wine_test::waitFor;
using wine_test::windowsPath;

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

HANDLE start(std::wstring commandLine, DWORD* pid = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    if (pid) *pid = info.dwProcessId;
    return info.hProcess;
}

class RelayBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        folder = (std::filesystem::temp_directory_path() /
                  (L"orvane upgrade-" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter)))
                     .wstring();
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        appFolder = folder + L"\\Orvane IM";
        ASSERT_TRUE(std::filesystem::create_directory(appFolder));
        installer = folder + L"\\OrvaneIM_Setup_0.2.0.exe";
        client = appFolder + L"\\OrvaneIM.exe";
        ASSERT_TRUE(CopyFileW(windowsPath(ORVANE_STUB_INSTALLER).c_str(), installer.c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(windowsPath(ORVANE_STUB_INSTALLER).c_str(), client.c_str(), FALSE));
        record = folder + L"\\record.txt";
        SetEnvironmentVariableW(L"ORVANE_RELAY_RECORD", record.c_str());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Writes the relay for `pid` and runs it through cmd.exe /c to its end.
    void runRelay(DWORD pid) {
        const std::string text = orvane::relay::windowsRelayBatch("OrvaneIM.exe", utf8(client), pid, utf8(installer));
        const std::wstring relay = folder + L"\\orvane_im_upgrade_relay_" + std::to_wstring(pid) + L".bat";
        std::ofstream(relay.c_str(), std::ios::binary) << text;
        HANDLE process = start(L"cmd.exe /c \"" + relay + L"\"");
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(WaitForSingleObject(process, kRelayWaitMs), WAIT_OBJECT_0);
        CloseHandle(process);
    }
    // A process id that no process holds: one of a client that has ended.
    DWORD endedPid() {
        DWORD pid = 0;
        HANDLE gone = start(L"\"" + client + L"\" --stay 0", &pid);
        WaitForSingleObject(gone, kRelayWaitMs);
        CloseHandle(gone);
        DeleteFileW(record.c_str());
        return pid;
    }

    std::wstring folder;
    std::wstring appFolder;
    std::wstring installer;
    std::wstring client;
    std::wstring record;  // every stub's lines, in order
};

TEST_F(RelayBatchTest, GoneClientInstallsAtOnceWithTheFiveSwitches) {
    runRelay(endedPid());
    Sleep(500);  // a restart (there must be none) would be detached
    EXPECT_EQ(readFile(record),
              "installed /VERYSILENT /NORESTART /CLOSEAPPLICATIONS /FORCECLOSEAPPLICATIONS /SUPPRESSMSGBOXES\n");
}

TEST_F(RelayBatchTest, FailingInstallerBringsTheClientBack) {
    std::ofstream((folder + L"\\exit_code.txt").c_str()) << 1;
    runRelay(endedPid());
    EXPECT_TRUE(waitFor([&] { return readFile(record).find("restarted\n") != std::string::npos; })) << readFile(record);
    EXPECT_EQ(readFile(record).find("installed"), 0u);
}

TEST(RelayBatchValues, UnsafeValuesAreRefused) {
    using orvane::relay::windowsRelayBatch;
    EXPECT_THROW(windowsRelayBatch("OrvaneIM.exe", "C:\\a\"&calc.exe", 1, "C:\\s.exe"), orvane::relay::UnsafeValue);
    EXPECT_THROW(windowsRelayBatch("OrvaneIM.exe", "C:\\a.exe", 1, "C:\\%TEMP%\\s.exe"), orvane::relay::UnsafeValue);
    EXPECT_THROW(windowsRelayBatch("OrvaneIM.exe", "C:\\a.exe", 1, "C:\\\xff\xfe.exe"), orvane::relay::UnsafeValue);
    EXPECT_NO_THROW(windowsRelayBatch("OrvaneIM.exe", "C:\\软件\\a.exe", 1, "C:\\s.exe"));
}

}  // namespace
