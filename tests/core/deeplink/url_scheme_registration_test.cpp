/*
 * Checks how the application registers itself as handler of its URL scheme: the Windows open
 * command, the text of the Linux desktop entry, and the Linux registration that writes the entry
 * and then runs xdg-mime. The Linux tests redirect the target folder and the program through the
 * options, so they work inside a temporary directory and leave the user's own settings alone.
 */
#include "core/deeplink/url_scheme_registration.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace url_scheme_registration;
using testing_support::await;

TEST(UrlSchemeRegistration, WindowsCommandQuotesThePathWithDoubledBackslashes) {
    // The path and the %1 placeholder are quoted separately, so a space in either does not split
    // it. In the result every backslash of the path appears twice.
    EXPECT_EQ(windowsOpenCommand(QStringLiteral("C:\\Program Files\\Orvane IM\\OrvaneIM.exe")),
              QStringLiteral("\"C:\\\\Program Files\\\\Orvane IM\\\\OrvaneIM.exe\" \"%1\""));
    EXPECT_EQ(windowsOpenCommand(QStringLiteral("D:\\it's\\a.exe")), QStringLiteral("\"D:\\\\it's\\\\a.exe\" \"%1\""));
}

TEST(UrlSchemeRegistration, DesktopEntryQuotesThePathSoItStaysOneArgument) {
    const auto plain = desktopEntry(QStringLiteral("/opt/Orvane IM/OrvaneIM"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->contains(QStringLiteral("\nExec=\"/opt/Orvane IM/OrvaneIM\" %u\n")));
    EXPECT_TRUE(plain->contains(QStringLiteral("\nMimeType=x-scheme-handler/orvaneim;\n")));
    EXPECT_TRUE(plain->startsWith(QStringLiteral("[Desktop Entry]\n")));

    // The path holds each character that needs care inside a quoted Exec value. Two escaping
    // layers apply, the quoting of the argument and the string escapes of the file: a quote gains
    // two backslashes, one backslash becomes four, and % becomes %% so that it is not read as a
    // field code.
    const auto tricky = desktopEntry(QStringLiteral("/tmp/a\"b$c`d\\e%f/app"));
    ASSERT_TRUE(tricky);
    EXPECT_TRUE(tricky->contains(QStringLiteral("\nExec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/app\" %u\n")))
        << qPrintable(*tricky);

    // A line break would end the Exec line and let the rest of the path start a key of its own, so
    // no entry is made.
    EXPECT_FALSE(desktopEntry(QStringLiteral("/tmp/a\nExec=evil")));
    EXPECT_FALSE(desktopEntry(QString()));
}

TEST(UrlSchemeRegistration, LinuxWritesTheEntryAndAsksXdgMimeToMakeItTheDefault) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("xdg-mime.log"));
    const QString fakeXdgMime = dir.filePath(QStringLiteral("xdg-mime"));
    {
        QFile script(fakeXdgMime);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(log).toUtf8());
    }
    // Without the owner's execute bit the script could not be started.
    QFile::setPermissions(fakeXdgMime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    LinuxOptions options;
    options.applicationsDir = dir.filePath(QStringLiteral("share/applications"));
    options.xdgMimeProgram = fakeXdgMime;
    EXPECT_TRUE(await(registerLinuxHandler(QStringLiteral("/opt/orvane/OrvaneIM"), options)));

    QFile entry(QDir(options.applicationsDir).filePath(QStringLiteral("orvaneim-handler.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("Exec=\"/opt/orvane/OrvaneIM\" %u"));
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    // Trimmed because echo ends its output with a line break.
    EXPECT_EQ(logFile.readAll().trimmed(), "default orvaneim-handler.desktop x-scheme-handler/orvaneim");
}

TEST(UrlSchemeRegistration, LinuxFailsQuietly) {
    QTemporaryDir dir;
    LinuxOptions options;
    options.applicationsDir = dir.filePath(QStringLiteral("blocked/applications"));
    QFile blocker(dir.filePath(QStringLiteral("blocked")));  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    options.xdgMimeProgram = dir.filePath(QStringLiteral("missing-xdg-mime"));
    // The entry cannot be written below a plain file, and this must come back as false, not as an
    // exception.
    EXPECT_FALSE(await(registerLinuxHandler(QStringLiteral("/opt/orvane/OrvaneIM"), options)));

    // A missing xdg-mime does not fail the registration.
    options.applicationsDir = dir.filePath(QStringLiteral("apps"));
    EXPECT_TRUE(await(registerLinuxHandler(QStringLiteral("/opt/orvane/OrvaneIM"), options)));
    // The folder is usable by now, so this false comes from the line break in the path.
    EXPECT_FALSE(await(registerLinuxHandler(QStringLiteral("/opt/x\n"), options)));
}
