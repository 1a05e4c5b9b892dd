// Decoding the update check: the flags count only as the JSON value true, the numbers must
// be numbers (a text fails the whole answer), every text field takes any value; and the two
// derived permissions.
#include "domain/upgrade/app_upgrade_check.h"
#include "core/errors/app_errors.h"

#include <gtest/gtest.h>

using orvane::AppUpgradeCheck;
using orvane::Json;

namespace {

// Parsing is separate from mapping: the bad rows below are valid JSON, so their errors come from
// fromJson.
AppUpgradeCheck decode(const char* text) { return AppUpgradeCheck::fromJson(Json::parse(text)); }

// Lookalikes such as 1, "1" and "true" read as false without failing the answer, unlike a number
// of the wrong kind.
TEST(AppUpgradeCheckTest, FlagsAreTrueOnlyForTheBooleanTrue) {
    struct Row {
        const char* json;
        bool hasUpdate;
        bool forceUpdate;
    } rows[] = {
        {R"({"hasUpdate":true,"forceUpdate":true})", true, true},
        {R"({"hasUpdate":1,"forceUpdate":"true"})", false, false},
        {R"({"hasUpdate":"1","forceUpdate":null})", false, false},
        {R"({})", false, false},
    };
    for (const Row& row : rows) {
        const AppUpgradeCheck check = decode(row.json);
        EXPECT_EQ(check.hasUpdate, row.hasUpdate) << row.json;
        EXPECT_EQ(check.forceUpdate, row.forceUpdate) << row.json;
    }
}

TEST(AppUpgradeCheckTest, NumbersMustBeNumbersAndTextsTakeAnyValue) {
    // 12.9 is cut to 12, the number 2 becomes the text "2", null an empty text and false the text
    // "false". The blanks around the digest are kept, so trimming is left to whoever compares it.
    const AppUpgradeCheck check =
        decode(R"({"versionCode":12.9,"fileSize":1572864,"versionName":2,"downloadUrl":null,"fileMd5":" AB ",
                   "changelog":false})");
    EXPECT_EQ(check.versionCode, 12);
    EXPECT_EQ(check.fileSize, 1572864);
    EXPECT_EQ(check.versionName, "2");
    EXPECT_EQ(check.downloadUrl, "");
    EXPECT_EQ(check.fileMd5, " AB ");
    EXPECT_EQ(check.changelog, "false");
    EXPECT_EQ(check.updateType, "full");  // missing: the default

    // The last two have a root that is no object, which must raise the same error type as a bad
    // field.
    for (const char* bad : {R"({"versionCode":"12"})", R"({"fileSize":"1"})", R"({"fileSize":true})", R"([])",
                            R"("text")"})
        EXPECT_THROW(decode(bad), JsonMappingError) << bad;
}

TEST(AppUpgradeCheckTest, SilentInstallAndDownloadPermissions) {
    // Silent install needs an update, the type "full" (the default when missing) and a non-empty
    // download address. Downloading also accepts "store" with either address, so a store update
    // carrying just a download address may download but not install silently. "delta" permits
    // neither, even with an address.
    struct Row {
        const char* json;
        bool silent;
        bool download;
    } rows[] = {
        {R"({"hasUpdate":true,"downloadUrl":"https://x/a.exe"})", true, true},
        {R"({"hasUpdate":true,"updateType":"store","storeUrl":"https://store"})", false, true},
        {R"({"hasUpdate":true,"updateType":"store","downloadUrl":"https://x/a.exe"})", false, true},
        {R"({"hasUpdate":true,"updateType":"delta","downloadUrl":"https://x/a.exe"})", false, false},
        {R"({"hasUpdate":true})", false, false},
        {R"({"hasUpdate":false,"downloadUrl":"https://x/a.exe"})", false, false},
        {R"({"hasUpdate":true,"downloadUrl":" "})", true, true},  // not trimmed here: the download refuses it
    };
    for (const Row& row : rows) {
        const AppUpgradeCheck check = decode(row.json);
        EXPECT_EQ(check.canSilentInstall(), row.silent) << row.json;
        EXPECT_EQ(check.canDownload(), row.download) << row.json;
    }
}

}  // namespace
