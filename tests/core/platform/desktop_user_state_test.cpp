/*
 * Checks three pieces of user state kept in the preferences store: a width, the theme mode and the
 * selected company. Their controllers read the value when created and signal changes, but they
 * save differently: the width waits for a pause in the changes, the theme is written by the time
 * setMode() finishes, and the company goes under a key that ends in the user's id. A restart is
 * played by building a new controller on the same store.
 */
#include "core/platform/desktop_user_state.h"
#include "core/platform/preferences_store.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::await;

namespace {

class UserStateTest : public ::testing::Test {
protected:
    void SetUp() override { prefs = std::make_unique<PreferencesStore>(dir.filePath("preferences.ini")); }
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
};

TEST_F(UserStateTest, RailWidthReadsClampedOrDefault) {
    struct Case {
        std::optional<QString> stored;
        double expected;
    };
    // The case without a stored value has to come first, since the later ones leave the key set.
    // Numbers are clamped to 64 to 180, while nan, which has no place in that range, gives the
    // default of 150.
    for (const Case& c : {Case{std::nullopt, 150}, Case{"20", 64}, Case{"500", 180}, Case{"99.5", 99.5},
                          Case{"nan", 150}, Case{"wide", 150}}) {
        if (c.stored) prefs->setString("desktop_rail_width_v3", *c.stored);
        EXPECT_EQ(RailWidthController(*prefs).value(), c.expected) << c.stored.value_or("none").toStdString();
    }
}

TEST_F(UserStateTest, RailWidthSavesOnceAfterTheLastChange) {
    auto clock = std::make_shared<orvane::ManualClock>();
    RailWidthController rail(*prefs, clock);
    QSignalSpy spy(&rail, &RailWidthController::changed);

    rail.setWidth(200);
    EXPECT_EQ(rail.value(), 180);
    clock->advance(200);
    EXPECT_EQ(prefs->getDouble("desktop_rail_width_v3"), 180);
    // Removed so that a second save would be noticed.
    prefs->remove("desktop_rail_width_v3");
    rail.setWidth(190);  // clamps to the same width: no notice, no save
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_EQ(spy.count(), 1);

    for (double width : {100.0, 110.0, 120.0, 130.0, 140.0}) {
        rail.setWidth(width);
        clock->advance(20);
    }
    rail.resizeBy(-5);
    EXPECT_EQ(rail.value(), 135);
    EXPECT_EQ(spy.count(), 7);
    // Counted from the loop's last change, 20 + 199 = 219 would already be past the delay of 200,
    // so this shows that resizeBy() starts the wait again too.
    clock->advance(199);
    EXPECT_FALSE(prefs->contains("desktop_rail_width_v3"));
    clock->advance(1);
    EXPECT_EQ(prefs->getDouble("desktop_rail_width_v3"), 135);
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(UserStateTest, RailWidthDisposeDropsAPendingSave) {
    auto clock = std::make_shared<orvane::ManualClock>();
    RailWidthController rail(*prefs, clock);
    rail.setWidth(100);
    rail.dispose();
    // The controller is still alive here, so it is dispose() and not the destructor that drops the
    // save.
    clock->advance(1000);
    EXPECT_FALSE(prefs->contains("desktop_rail_width_v3"));
}

TEST_F(UserStateTest, ThemeModeSurvivesRestartAndUnknownTextsReadAsLight) {
    EXPECT_EQ(ThemeModeController(*prefs).value(), ThemeMode::Light);
    {
        ThemeModeController theme(*prefs);
        QSignalSpy spy(&theme, &ThemeModeController::changed);
        await(theme.setMode(ThemeMode::System));
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(prefs->getString("desktop_theme_mode"), "system");
    }
    EXPECT_EQ(ThemeModeController(*prefs).value(), ThemeMode::System);
    prefs->setString("desktop_theme_mode", "dark");
    EXPECT_EQ(ThemeModeController(*prefs).value(), ThemeMode::Dark);
    prefs->setString("desktop_theme_mode", "Dark");
    EXPECT_EQ(ThemeModeController(*prefs).value(), ThemeMode::Light);
}

TEST_F(UserStateTest, SelectedCompanyIsKeptPerUser) {
    std::optional<QString> user;
    // The callback refers to the variable, so assigning it below switches the user for later
    // writes without a new controller.
    SelectedCompanyController company(*prefs, [&] { return user; });
    QSignalSpy spy(&company, &SelectedCompanyController::changed);

    // Without a signed-in user the value changes but nothing is stored.
    await(company.select("c1"));
    EXPECT_EQ(company.value(), "c1");
    EXPECT_TRUE(prefs->keys().isEmpty());

    user = "u1";
    await(company.select("c1"));  // the same id: no notice, no write
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(prefs->keys().isEmpty());

    // c1 is not on offer, so the first company is taken and stored. In the next call c2 is on
    // offer, so it stays although c1 now comes first.
    await(company.reconcile({"c2", "c3"}));
    EXPECT_EQ(company.value(), "c2");
    EXPECT_EQ(prefs->getString("selected_company_id:u1"), "c2");
    await(company.reconcile({"c1", "c2"}));
    EXPECT_EQ(company.value(), "c2");

    // Another user sees their own selection, none until it is made; signing out shows none.
    prefs->setString("selected_company_id:u2", "c9");
    company.reloadForUser("u2");
    EXPECT_EQ(company.value(), "c9");
    company.reloadForUser("u3");
    EXPECT_EQ(company.value(), std::nullopt);
    company.reloadForUser(std::nullopt);
    EXPECT_EQ(company.value(), std::nullopt);
    company.reloadForUser("u1");
    EXPECT_EQ(company.value(), "c2");

    // With no companies left, the current user's key is removed and not just emptied, and the
    // other user's selection is untouched.
    await(company.reconcile({}));
    EXPECT_EQ(company.value(), std::nullopt);
    EXPECT_FALSE(prefs->contains("selected_company_id:u1"));
    EXPECT_EQ(prefs->getString("selected_company_id:u2"), "c9");

    await(company.select(""));  // empty counts as none: already none
    EXPECT_EQ(company.value(), std::nullopt);
}

TEST_F(UserStateTest, SelectedCompanyReadsTheCurrentUserAtCreation) {
    prefs->setString("selected_company_id:u1", "c5");
    prefs->setString("selected_company_id:", "stray");
    EXPECT_EQ(SelectedCompanyController(*prefs, [] { return std::optional<QString>("u1"); }).value(), "c5");
    // An empty user id counts as signed out; otherwise the key with nothing after the colon would
    // be read and give "stray".
    EXPECT_EQ(SelectedCompanyController(*prefs, [] { return std::optional<QString>(""); }).value(), std::nullopt);
    prefs->setString("selected_company_id:u1", "");
    EXPECT_EQ(SelectedCompanyController(*prefs, [] { return std::optional<QString>("u1"); }).value(), std::nullopt);
}

}  // namespace
