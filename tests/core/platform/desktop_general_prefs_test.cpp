/*
 * Checks how the stored start-at-login setting and the autostart entry on disk are brought into
 * line when the preferences object starts, and how later switches change both. A stored setting
 * wins over the entry; with none stored, a valid entry is adopted. Tests prepare the store and the
 * entry first and then call open(), which waits until this first comparison is done. A switch that
 * fails has to leave the state and the stored value as they were.
 */
#include "core/platform/desktop_general_prefs.h"
#include "core/platform/preferences_store.h"
#include "core/platform/xdg_launch_at_startup.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::waitUntil;

namespace {

struct Outcome {
    std::exception_ptr failure;
};
// The failure of a task, or null. (QCoro's waitFor never returns from a task that throws.)
std::exception_ptr failureOf(QCoro::Task<void>&& task) {
    // The task is passed by value so that the coroutine frame owns it, and nothing is captured
    // that could go away before the frame does. The exception becomes a plain result in here, so
    // the outer wait sees a task that ends normally.
    auto capture = [](QCoro::Task<void> inner) -> QCoro::Task<Outcome> {
        try {
            co_await std::move(inner);
        } catch (...) {
            co_return Outcome{std::current_exception()};
        }
        co_return Outcome{};
    };
    return await(capture(std::move(task))).failure;
}

QString failureText(std::exception_ptr failure) { return failure ? errorText(failure) : QString(); }

// A facility whose entry cannot be removed.
class StuckEntry : public XdgLaunchAtStartup {
public:
    using XdgLaunchAtStartup::XdgLaunchAtStartup;
    // Reports no error although the file stays, so the failure can be noticed only by looking at
    // the entry again.
    QCoro::Task<void> disable() override { co_return; }
};

class GeneralPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<PreferencesStore>(dir.filePath("config/RevovuZeriz/preferences.ini"));
        configHome = dir.filePath("config");
    }

    std::unique_ptr<DesktopGeneralPrefs> open(const QString& exe = kExe,
                                              std::shared_ptr<LaunchAtStartup> facility = nullptr) {
        if (!facility) facility = std::make_shared<XdgLaunchAtStartup>(configHome);
        auto holder = std::make_unique<DesktopGeneralPrefs>(*prefs, facility, exe);
        // Reconciling may end some time after construction; reading the state or the files earlier
        // would race with it.
        EXPECT_TRUE(waitUntil([&] { return holder->isReconciled(); }));
        return holder;
    }

    QString entryPath() const { return configHome + "/autostart/RevovuZeriz.desktop"; }
    QString entry() const {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // QFile creates no folders, hence mkpath. Opening for writing alone truncates, so a later call
    // replaces the entry, and the file is closed on return, before open() looks at it.
    void writeEntry(const QString& content) {
        QDir().mkpath(configHome + "/autostart");
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }

    // The space makes the quotes around Exec matter: unquoted, the command would end at
    // /opt/Revovu.
    static inline const QString kExe = QStringLiteral("/opt/Revovu Zeriz/bin/OrvaneIM");
    QTemporaryDir dir;
    QString configHome;
    std::unique_ptr<PreferencesStore> prefs;
};

TEST_F(GeneralPrefsTest, FreshInstallationWritesNoEntry) {
    auto general = open();
    EXPECT_EQ(general->state(), (DesktopGeneralPrefsState{true, false}));
    EXPECT_FALSE(QFile::exists(entryPath()));
    // The answer is stored even though it is off, so an entry that turns up later is removed at
    // the next start and not adopted.
    EXPECT_EQ(prefs->getBool("desktop_launch_at_startup"), false);
    EXPECT_TRUE(DesktopGeneralPrefs::readCloseToTray(*prefs));
}

TEST_F(GeneralPrefsTest, ExistingApprovedEntryIsAdoptedWhenNothingIsStored) {
    writeEntry("[Desktop Entry]\nType=Application\nExec=\"/opt/Revovu Zeriz/bin/OrvaneIM\"\n");
    auto general = open();
    EXPECT_TRUE(general->state().launchAtStartup);
    EXPECT_EQ(prefs->getBool("desktop_launch_at_startup"), true);
}

TEST_F(GeneralPrefsTest, EntriesThatDoNotCountAsEnabled) {
    const QStringList entries = {
        "[Desktop Entry]\nExec=/opt/Revovu Zeriz/bin/OrvaneIM\n",  // not quoted
        "[Desktop Entry]\nExec=\"/opt/Revovu Zeriz/bin/OrvaneIM\"\nX-GNOME-Autostart-enabled=false\n",
        "[Desktop Entry]\nExec=\"/opt/Revovu Zeriz/bin/OrvaneIM\"\nHidden=true\n",
        "[Other]\nExec=\"/opt/Revovu Zeriz/bin/OrvaneIM\"\n",
    };
    for (const QString& content : entries) {
        // The previous open() stored false. Left in place, it would take the stored-off path and
        // delete the entry instead of ignoring it.
        prefs->remove("desktop_launch_at_startup");
        writeEntry(content);
        auto general = open();
        EXPECT_FALSE(general->state().launchAtStartup) << content.toStdString();
        EXPECT_EQ(entry(), content) << "a missing setting changes nothing on disk";
    }
}

TEST_F(GeneralPrefsTest, StoredOnWinsAndRewritesTheEntry) {
    prefs->setBool("desktop_launch_at_startup", true);
    // Deleted by hand, switched off in the desktop settings, or pointing at an old location.
    for (const QString& before : {QString(), QString("[Desktop Entry]\nExec=\"/opt/Revovu Zeriz/bin/OrvaneIM\"\n"
                                                     "X-GNOME-Autostart-enabled=false\n"),
                                  QString("[Desktop Entry]\nExec=\"/old/place/OrvaneIM\"\n")}) {
        QFile::remove(entryPath());
        if (!before.isEmpty()) writeEntry(before);
        auto general = open();
        EXPECT_TRUE(general->state().launchAtStartup);
        // The line breaks on both sides pin the whole line, so neither the old path nor trailing
        // arguments would pass.
        EXPECT_TRUE(entry().contains("\nExec=\"/opt/Revovu Zeriz/bin/OrvaneIM\"\n")) << entry().toStdString();
        EXPECT_TRUE(entry().contains("\nX-GNOME-Autostart-enabled=true\n"));
        EXPECT_EQ(prefs->getBool("desktop_launch_at_startup"), true);
    }
}

TEST_F(GeneralPrefsTest, StoredOffRemovesAnEntry) {
    prefs->setBool("desktop_launch_at_startup", false);
    writeEntry("[Desktop Entry]\nExec=\"/opt/Revovu Zeriz/bin/OrvaneIM\"\n");
    auto general = open();
    EXPECT_FALSE(general->state().launchAtStartup);
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(GeneralPrefsTest, SwitchingStartAtLoginOnAndOff) {
    auto general = open();
    EXPECT_FALSE(failureOf(general->setLaunchAtStartup(true)));
    EXPECT_TRUE(general->state().launchAtStartup);
    EXPECT_EQ(prefs->getBool("desktop_launch_at_startup"), true);
    EXPECT_TRUE(QFile::exists(entryPath()));

    EXPECT_FALSE(failureOf(general->setLaunchAtStartup(false)));
    EXPECT_FALSE(general->state().launchAtStartup);
    EXPECT_EQ(prefs->getBool("desktop_launch_at_startup"), false);
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(GeneralPrefsTest, AnEntryThatCannotBeWrittenFailsAndStoresNothing) {
    auto general = open();
    // A file where the autostart folder belongs: the entry cannot be written, even as root.
    QFile blocker(configHome + "/autostart");
    // QFile makes no parent folders, so this also needs the config folder to exist by now.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(failureText(failureOf(general->setLaunchAtStartup(true))), "无法写入开机启动项，请检查系统权限后重试");
    EXPECT_FALSE(general->state().launchAtStartup);
    EXPECT_EQ(prefs->getBool("desktop_launch_at_startup"), false);
}

TEST_F(GeneralPrefsTest, AnEntryThatStaysFailsToSwitchOff) {
    prefs->setBool("desktop_launch_at_startup", true);
    auto general = open(kExe, std::make_shared<StuckEntry>(configHome));
    // Without this, switching off something that was never on would prove nothing.
    ASSERT_TRUE(general->state().launchAtStartup);
    EXPECT_EQ(failureText(failureOf(general->setLaunchAtStartup(false))),
              "无法关闭开机启动项，请到系统「启动应用」中手动关闭");
    EXPECT_TRUE(general->state().launchAtStartup);
    EXPECT_EQ(prefs->getBool("desktop_launch_at_startup"), true);
}

TEST_F(GeneralPrefsTest, UnusualExecutablePathsAreEscapedAndRecognised) {
    const QString exe = QStringLiteral("/home/u/My \"Apps\"/$HOME/100%/back\\slash/启动");
    auto general = open(exe);
    EXPECT_FALSE(failureOf(general->setLaunchAtStartup(true)));
    // Two layers of escaping add up. Inside the quotes, a quote, dollar sign or backslash gets a
    // backslash; then the file format doubles every backslash. So a quote ends up behind two
    // backslashes, and one backslash becomes four. A percent sign is doubled because a single one
    // starts a field code.
    EXPECT_TRUE(entry().contains(QStringLiteral("\nExec=\"/home/u/My \\\\\"Apps\\\\\"/\\\\$HOME/100%%/back\\\\\\\\slash/启动\"\n")))
        << entry().toStdString();
    XdgLaunchAtStartup facility(configHome);
    // A separate facility gets the plain path and must find that the escaped line means the same,
    // which covers the reading direction.
    setupLaunchAtStartup(facility, exe);
    EXPECT_TRUE(await(facility.isEnabled()));
}

TEST_F(GeneralPrefsTest, CloseToTrayIsStoredAndReadStraightFromTheStore) {
    auto general = open();
    await(general->setCloseToTray(false));
    EXPECT_FALSE(general->state().closeToTray);
    EXPECT_FALSE(DesktopGeneralPrefs::readCloseToTray(*prefs));
    EXPECT_FALSE(open()->state().closeToTray);
}

}  // namespace
