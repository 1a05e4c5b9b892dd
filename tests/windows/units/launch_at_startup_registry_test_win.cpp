/*
 * Checks the start-up registration against the real per-user registry: it enables, queries and
 * disables an entry, and reads the raw values back. An entry consists of two values under one
 * name, the command in the Run key and a binary mark in the StartupApproved key, and isEnabled has
 * to weigh both. Each test works on the fixture's own name, and TearDown disables that name again,
 * so a test that stops early still leaves no start-up entry behind.
 */
#include "core/platform/launch_at_startup_registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Entry names carry the process id, so parallel runs never share a value.
class LaunchAtStartupRegistryTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, and also after tests that have already disabled the
    // entry, so disable has to cope with values that are gone.
    void TearDown() override { launch_at_startup_registry::disable(name); }

    static bool valueExists(const wchar_t* path, const std::wstring& value) {
        // With no type, data or size pointer the call only reports whether the value exists,
        // whatever its type. An empty value name stands for the key's default value.
        return RegGetValueW(HKEY_CURRENT_USER, path, value.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
    }
    static void setApprovedFirstByte(const std::wstring& value, BYTE first) {
        // The given byte comes first and the other eleven are zero, which keeps the 12-byte length
        // that enable writes.
        BYTE data[12] = {first};
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, value.c_str(), REG_BINARY, data, sizeof data),
                  ERROR_SUCCESS);
    }

    const std::wstring name = L"OrvaneTest" + std::to_wstring(GetCurrentProcessId());
    const std::wstring command = L"\"C:\\Program Files\\OrvaneIM\\OrvaneIM.exe\"";
};

TEST_F(LaunchAtStartupRegistryTest, EnableWritesTheCommandAndTheSwitchedOnMark) {
    EXPECT_FALSE(launch_at_startup_registry::isEnabled(name, command));
    launch_at_startup_registry::enable(name, command);
    EXPECT_TRUE(launch_at_startup_registry::isEnabled(name, command));

    wchar_t text[MAX_PATH] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(text), command);
    BYTE approved[12] = {};
    // The size goes in as capacity and comes back as bytes read, so it still holds the command's
    // length here and must be reset before the second read.
    size = sizeof approved;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), RRF_RT_REG_BINARY, nullptr, approved, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(approved[0], 2);
}

TEST_F(LaunchAtStartupRegistryTest, EnabledOnlyForTheSameCommandAndWhileTheUserLeavesItOn) {
    launch_at_startup_registry::enable(name, command);
    EXPECT_FALSE(launch_at_startup_registry::isEnabled(name, L"\"C:\\Other\\OrvaneIM.exe\""));

    setApprovedFirstByte(name, 3);  // switched off in Windows' start-up apps page
    EXPECT_FALSE(launch_at_startup_registry::isEnabled(name, command));
    // The mark 6 differs from the 2 that enable writes and still has to count as on, so comparing
    // with 2 alone would fail here.
    setApprovedFirstByte(name, 6);
    EXPECT_TRUE(launch_at_startup_registry::isEnabled(name, command));
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str());  // no mark: never switched off
    EXPECT_TRUE(launch_at_startup_registry::isEnabled(name, command));
}

TEST_F(LaunchAtStartupRegistryTest, DisableRemovesBothValuesAndToleratesMissingOnes) {
    launch_at_startup_registry::enable(name, command);
    launch_at_startup_registry::disable(name);
    EXPECT_FALSE(valueExists(kRunKey, name));
    EXPECT_FALSE(valueExists(kApprovedKey, name));
    EXPECT_FALSE(launch_at_startup_registry::isEnabled(name, command));
    // Both values are already gone; the call only has to return quietly.
    launch_at_startup_registry::disable(name);
}

TEST_F(LaunchAtStartupRegistryTest, AnEmptyNameWritesNothing) {
    launch_at_startup_registry::enable(L"", command);
    EXPECT_FALSE(valueExists(kRunKey, L""));
    EXPECT_FALSE(launch_at_startup_registry::isEnabled(L"", command));
}

}  // namespace
