// The installer download against a local https front: progress, the digest, the fixed file
// name in a folder of its own, and every way it must refuse (plain http, a redirect off
// https, a stall, a cut-off body, a wrong or missing digest) leaving nothing behind; the
// relay's exact text and its checked values; the launch through the launcher.
#include "upgrade_test_support.h"

#include "features/upgrade/data/installer_launch.h"
#include "core/errors/app_errors.h"
#include "data/remote/im_api_client.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace upgrade_test;
using orvane::AppUpgradeCheck;
using orvane::DesktopUpgradeRepository;
using orvane::InstallerLaunch;
using orvane::InstallerLaunchError;
using testing_support::await;
using testing_support::LocalHttpResponder;
using Reply = LocalHttpResponder::Reply;

namespace {

// 2 + 300 * 1024 = 307202 bytes, about three times the 102400 after which the cut-off reply stops.
const QByteArray kInstaller = QByteArray("MZ") + QByteArray(300 * 1024, 'x');

QString md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString failureText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<none>");
}

class UpgradeDownloadTest : public ::testing::Test {
protected:
    // The installer path is answered here for every test; other paths go to handler_, or get a 404
    // while it is empty. handler_ is looked up at each request, so a test may set it after SetUp
    // has run.
    void SetUp() override {
        TestCertificate::trust();
        ASSERT_TRUE(temp_.isValid());
        repo_.setTempRoot(temp_.path());
        repo_.setLauncher(launcher_);
        server_.setHandler([this](const LocalHttpResponder::Request& r) {
            if (r.path() == "/files/OrvaneIM_Setup_0.2.0.exe") return Reply{200, {}, kInstaller};
            return handler_ ? handler_(r) : Reply{404, {}, {}};
        });
    }
    // The switch is static and outlives the fixture, so a test that turned it on would otherwise
    // let plain http through in the tests after it.
    void TearDown() override { DesktopUpgradeRepository::allowLoopbackHttpForTests(false); }

    // An offer that downloads successfully unless the test changes something: the digest defaults
    // to that of kInstaller, and the version name is what the saved file is named after.
    AppUpgradeCheck checkFor(const QString& url, const QString& digest = md5(kInstaller)) {
        AppUpgradeCheck check;
        check.hasUpdate = true;
        check.versionName = QStringLiteral("0.2.0");
        check.downloadUrl = url;
        check.fileMd5 = digest;
        return check;
    }
    // Returns the exception instead of letting it end the test; nullptr means the download
    // succeeded.
    std::exception_ptr downloadFailure(const AppUpgradeCheck& check) {
        try {
            await(repo_.downloadInstaller(check));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // Every file left under the temporary root (folders alone do not count).
    QStringList leftovers() const {
        QStringList files;
        // Hidden files are included, so a partial download under a dotted name would count as
        // well.
        QDirIterator it(temp_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        return files;
    }

    QTemporaryDir temp_;
    LocalHttpResponder server_;
    // Reads server_.port() while it is being initialised, so it must stay declared after server_.
    // Members are destroyed in reverse order, which means repo_ goes first, while the servers it
    // talks to still exist.
    TlsFront front_{server_.port()};
    std::function<Reply(const LocalHttpResponder::Request&)> handler_;
    // Shared with repo_, so a test can change its fields or read its calls after SetUp has handed
    // it over.
    std::shared_ptr<FakeLauncher> launcher_ = std::make_shared<FakeLauncher>();
    DesktopUpgradeRepository repo_{nullptr};
};

TEST_F(UpgradeDownloadTest, DownloadsOverHttpsIntoAFixedNameWithProgressAndAVerifiedDigest) {
    QList<QPair<qint64, qint64>> reports;
    // Upper-case digits and blanks around them still match.
    auto check = checkFor(front_.url(QStringLiteral("/files/OrvaneIM_Setup_0.2.0.exe?token=1")),
                          QStringLiteral("  ") + md5(kInstaller).toUpper() + QStringLiteral(" "));
    // The callback captures reports by reference; await returns only once the download has ended,
    // so the list outlives its use.
    const QString path = await(repo_.downloadInstaller(check, [&](qint64 done, qint64 total) { reports.append({done, total}); }));
    EXPECT_EQ(QFileInfo(path).fileName(), "OrvaneIM_Setup_0.2.0.exe");
    // A folder the client made under the temporary root, not the root itself.
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), QFileInfo(temp_.path()).absoluteFilePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kInstaller);
    // Stops the test here when nothing was reported, because last() needs a non-empty list.
    ASSERT_FALSE(reports.isEmpty());
    // The final report must be done = total = 307202, so progress ends at the full size.
    EXPECT_EQ(reports.last(), qMakePair(qint64(kInstaller.size()), qint64(kInstaller.size())));
}

// Most rows run with the loopback exception switched on, which shows that it opens neither other
// hosts nor other schemes. The row with the local server's own address runs with it off and must
// be refused too. The blank address has a message of its own.
TEST_F(UpgradeDownloadTest, RefusesEveryAddressThatIsNotHttpsBeforeAnyRequest) {
    struct Row {
        QString url;
        bool allowLoopback;
        QString message;
    } rows[] = {
        {QStringLiteral("   "), false, DesktopUpgradeRepository::kEmptyUrlText},
        {QStringLiteral("http://downloads.orvane.example/a.exe"), true, DesktopUpgradeRepository::kInsecureUrlText},
        {server_.url(QStringLiteral("/files/OrvaneIM_Setup_0.2.0.exe")), false, DesktopUpgradeRepository::kInsecureUrlText},
        {QStringLiteral("ftp://127.0.0.1/a.exe"), true, DesktopUpgradeRepository::kInsecureUrlText},
        {QStringLiteral("file:///tmp/a.exe"), true, DesktopUpgradeRepository::kInsecureUrlText},
        {QStringLiteral("ms-appinstaller:?source=x"), true, DesktopUpgradeRepository::kInsecureUrlText},
    };
    for (const Row& row : rows) {
        DesktopUpgradeRepository::allowLoopbackHttpForTests(row.allowLoopback);
        EXPECT_EQ(failureText(downloadFailure(checkFor(row.url))), row.message) << row.url.toStdString();
    }
    // The local server would have logged a request for its own address, so an empty list shows
    // that the refusal came before anything was sent.
    EXPECT_TRUE(server_.requests.isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());

    // The tests' loopback exception lets plain http to 127.0.0.1 through, and nothing else.
    DesktopUpgradeRepository::allowLoopbackHttpForTests(true);
    EXPECT_FALSE(await(repo_.downloadInstaller(checkFor(server_.url(QStringLiteral("/files/OrvaneIM_Setup_0.2.0.exe")))))
                     .isEmpty());
}

TEST_F(UpgradeDownloadTest, RedirectsAreFollowedOnlyWhileTheyStayOnHttps) {
    // Both redirects lead to the same installer and differ only in scheme, so the scheme alone
    // decides between success and refusal.
    handler_ = [this](const LocalHttpResponder::Request& r) {
        if (r.path() == "/to-https") return LocalHttpResponder::redirect(302, front_.url("/files/OrvaneIM_Setup_0.2.0.exe").toUtf8());
        if (r.path() == "/to-http")
            return LocalHttpResponder::redirect(302, server_.url("/files/OrvaneIM_Setup_0.2.0.exe").toUtf8());
        return Reply{404, {}, {}};
    };
    EXPECT_FALSE(await(repo_.downloadInstaller(checkFor(front_.url(QStringLiteral("/to-https"))))).isEmpty());
    // The https redirect above has already added requests, so the check below counts from here.
    const int before = int(server_.requests.size());
    EXPECT_EQ(failureText(downloadFailure(checkFor(front_.url(QStringLiteral("/to-http"))))),
              DesktopUpgradeRepository::kInsecureUrlText);
    // The plain-http hop was never sent.
    EXPECT_EQ(server_.requests.size(), before + 1);
}

TEST_F(UpgradeDownloadTest, AFailedOrUnverifiedDownloadLeavesNothingBehind) {
    // Short enough for the held reply to time out within the test.
    repo_.setReceiveTimeoutMs(300);
    handler_ = [](const LocalHttpResponder::Request& r) {
        Reply reply{200, {}, kInstaller};
        if (r.path() == "/stall") reply.hold = true;
        // 102400 of the 307202 bytes arrive, so the transfer starts properly and then breaks off
        // in the body.
        if (r.path() == "/cut") reply.cutAfterBytes = 100 * 1024;
        // The 404 still carries the complete installer as its body, so the status has to be what
        // makes the download fail.
        if (r.path() == "/missing") reply.status = 404;
        return reply;
    };
    for (const char* path : {"/stall", "/cut", "/missing"}) {
        // Only the fact of a failure is checked here, not its type or text; the stress is on what
        // remains on disk.
        EXPECT_NE(downloadFailure(checkFor(front_.url(QString::fromLatin1(path)))), nullptr) << path;
        EXPECT_TRUE(leftovers().isEmpty()) << path << ": " << leftovers().join(", ").toStdString();
    }
    // Whole downloads must not race the stall's short time-out on a loaded machine.
    repo_.setReceiveTimeoutMs(DesktopUpgradeRepository::kReceiveTimeoutMs);
    // No digest, a blank one, and one of the right length that does not match. The body arrives
    // whole each time, so only the digest check can refuse it, and a missing digest counts as a
    // mismatch rather than as permission to skip the check.
    for (const QString& digest : {QString(), QStringLiteral("  "), QString(32, u'0')}) {
        EXPECT_EQ(failureText(downloadFailure(checkFor(front_.url(QStringLiteral("/ok")), digest))),
                  DesktopUpgradeRepository::kDigestMismatchText);
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

// A download that stalls, with the full 600 s time-out in force, ends at once when
// cancelled: it fails as cancelled and leaves nothing; a later one works again.
TEST_F(UpgradeDownloadTest, AStalledDownloadEndsAtOnceWhenCancelled) {
    handler_ = [](const LocalHttpResponder::Request& r) {
        Reply reply{200, {}, kInstaller};
        if (r.path() == "/stall") reply.hold = true;
        return reply;
    };
    repo_.cancelDownload();  // none runs: nothing happens
    std::exception_ptr failure;
    bool done = false;
    // The coroutine keeps using the captures of this lambda after it suspends, so the lambda is a
    // named local that lives until the run has been awaited.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto downloading = repo_.downloadInstaller(checkFor(front_.url(QStringLiteral("/stall"))));
            co_await std::move(downloading);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    // A QCoro task starts running at once, so the download is under way before anyone awaits it.
    auto running = run();
    // Waits for the request to reach the server, so that the cancel meets a download that is
    // really in progress and not one that has yet to send anything.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server_.requests.size() == 1; }));
    EXPECT_FALSE(done);
    repo_.cancelDownload();
    // The limit is far below the time-out in force, so only the cancel can have ended the download
    // in time.
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }, 2000));
    // Lets the coroutine finish completely before the locals it refers to are read and destroyed.
    await(std::move(running));
    try {
        std::rethrow_exception(failure);
    } catch (const orvane::UpgradeCancelled& e) {
        // A cancel must be recognisable by its type as well as by its text, so that callers can
        // treat it differently from a real failure.
        EXPECT_EQ(e.message(), DesktopUpgradeRepository::kCancelledText);
    } catch (...) {
        ADD_FAILURE() << failureText(failure).toStdString();
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    // Shows that the cancel does not stick to the repository and spoil the next download.
    EXPECT_FALSE(await(repo_.downloadInstaller(checkFor(front_.url(QStringLiteral("/ok"))))).isEmpty());
}

// A verified installer whose launch fails, or that nobody will launch, is removed with its
// folder and the relay; an installer outside a download's folder is left alone.
TEST_F(UpgradeDownloadTest, AnInstallerThatIsNotLaunchedIsRemovedWithItsRelay) {
    handler_ = [](const LocalHttpResponder::Request&) { return Reply{200, {}, kInstaller}; };
    QTemporaryDir appDir;
    launcher_->exe = appDir.filePath(QStringLiteral("OrvaneIM.exe"));
    // Creates an empty file; the temporary QFile closes it again at the end of the statement.
    QFile(launcher_->exe).open(QIODevice::WriteOnly);
    // The download and its digest check still succeed; only the start of the relay throws.
    launcher_->failStart = true;
    const QString installer = await(repo_.downloadInstaller(checkFor(front_.url(QStringLiteral("/ok")))));
    EXPECT_THROW(await(repo_.launchInstaller(installer)), orvane::UpgradeError);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    // leftovers() counts files only, so the removal of the folder itself needs its own check.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(installer).absolutePath()));

    // The second way out: no launch is attempted, and the caller gives the installer back.
    const QString abandoned = await(repo_.downloadInstaller(checkFor(front_.url(QStringLiteral("/ok")))));
    repo_.discardInstaller(abandoned);
    EXPECT_TRUE(leftovers().isEmpty());

    // Lies under the temporary root but in a folder the test made, not one a download made. Being
    // below the root must therefore not be enough for removal.
    const QString mine = temp_.filePath(QStringLiteral("kept/OrvaneIM_Setup_0.2.0.exe"));
    QDir(temp_.path()).mkpath(QStringLiteral("kept"));
    QFile(mine).open(QIODevice::WriteOnly);
    EXPECT_THROW(await(repo_.launchInstaller(mine)), orvane::UpgradeError);
    repo_.discardInstaller(mine);
    EXPECT_EQ(leftovers(), QStringList{mine});  // the relay went, the file stays
}

// Both inputs the server controls, the address and the version name, try to climb out of the
// folder with separators and parent steps.
TEST_F(UpgradeDownloadTest, ServerGivenNamesNeverBecomePartOfThePath) {
    handler_ = [](const LocalHttpResponder::Request&) { return Reply{200, {}, kInstaller}; };
    auto check = checkFor(front_.url(QStringLiteral("/files/..%5C..%5CStartup%5Cevil.bat")));
    // Slashes, backslashes, the blank and the Chinese characters are dropped while letters, digits
    // and dots stay: 2.0 is followed by the six dots of the three parent steps, then
    // Startupevil.bat. The added .exe settles the extension. Without separators the dots are only
    // part of a name.
    check.versionName = QStringLiteral("2.0/../../..\\Startup\\evil.bat 版本");
    const QString path = await(repo_.downloadInstaller(check));
    EXPECT_EQ(QFileInfo(path).fileName(), "OrvaneIM_Setup_2.0......Startupevil.bat.exe");
    // The slash is added so that a sibling folder whose name merely begins like the root's would
    // not pass.
    EXPECT_TRUE(QFileInfo(path).absoluteFilePath().startsWith(QFileInfo(temp_.path()).absoluteFilePath() + u'/'));
    // Exactly one file may exist, which also rules out a second copy written somewhere else under
    // the root.
    EXPECT_EQ(leftovers(), QStringList{path});
}

// Compares the whole script, so that any change to a line, a quote or the order of steps has to be
// made here on purpose as well.
TEST(InstallerLaunchTest, RelayTextIsExact) {
    // The paths contain blanks, parentheses and Chinese characters, so the expected text also
    // shows that they are quoted and otherwise left as they are.
    const QString text = InstallerLaunch::windowsRelayBatch(QStringLiteral("OrvaneIM.exe"),
                                                            QStringLiteral("C:\\Program Files (x86)\\Orvane IM\\OrvaneIM.exe"),
                                                            4242, QStringLiteral("C:\\Temp\\升级\\OrvaneIM_Setup_0.2.0.exe"));
    // The script first switches the console to UTF-8 so that the Chinese path is read correctly.
    // It then looks for a process with both this id and this image name, since an id alone may
    // have been reused. N rises by one per look and 20 leads to the forced end, so there are 19
    // pauses of about a second before it. If the installer returns an error, the old client is
    // started again; the empty quotes after start are the window title, without which the quoted
    // path would be taken for it.
    const QString expected = QStringLiteral(
        "@chcp 65001 >nul\n"
        "@echo off\n"
        "rem OrvaneIM upgrade relay: never replace app files while the process is alive.\n"
        "set \"PID=4242\"\n"
        "set /a N=0\n"
        ":WAIT\n"
        "tasklist /FI \"PID eq %PID%\" /NH 2>nul | find /i \"OrvaneIM.exe\" >nul\n"
        "if errorlevel 1 goto GO\n"
        "set /a N+=1\n"
        "if %N% geq 20 goto KILL\n"
        "ping -n 2 127.0.0.1 >nul\n"
        "goto WAIT\n"
        ":KILL\n"
        "rem The app did not exit in time; force-terminate so file handles release.\n"
        "taskkill /F /PID %PID% >nul 2>&1\n"
        "ping -n 2 127.0.0.1 >nul\n"
        ":GO\n"
        "\"C:\\Temp\\升级\\OrvaneIM_Setup_0.2.0.exe\" \"/VERYSILENT\" \"/NORESTART\" \"/CLOSEAPPLICATIONS\" "
        "\"/FORCECLOSEAPPLICATIONS\" \"/SUPPRESSMSGBOXES\"\n"
        "if errorlevel 1 (\n"
        "  rem Silent install aborted; restore the existing client instead of going dark.\n"
        "  start \"\" \"C:\\Program Files (x86)\\Orvane IM\\OrvaneIM.exe\"\n"
        ")\n");
    EXPECT_EQ(text, expected);
    // The text has 22 line ends; the installer line is split over two literals here but is a
    // single line of the script.
    EXPECT_EQ(text.count(u'\n'), InstallerLaunch::kLineCount);
}

TEST(InstallerLaunchTest, RefusesValuesTheInterpreterWouldReadAsSyntax) {
    const QString exe = QStringLiteral("C:\\App\\OrvaneIM.exe");
    const QString installer = QStringLiteral("C:\\Temp\\Setup.exe");
    // A quote would end the quoted value, a percent sign is expanded even inside quotes, and a
    // line break would begin a new command. U+202E reverses the display of what follows, so a name
    // can look like another one. An empty value is refused as well.
    for (const QString& bad : {QStringLiteral("C:\\a\"&calc&\".exe"), QStringLiteral("C:\\%PATH%\\a.exe"),
                               QStringLiteral("C:\\a!x!\\a.exe"), QStringLiteral("C:\\a^b.exe"), QStringLiteral("C:\\a|b.exe"),
                               QStringLiteral("C:\\a>b.exe"), QStringLiteral("C:\\a\nb.exe"),
                               QStringLiteral("C:\\a\u202Etxt.exe"), QString()}) {
        // Each bad value is tried in one position at a time with good values in the others, so a
        // refusal can only come from that position.
        EXPECT_THROW(InstallerLaunch::windowsRelayBatch(QStringLiteral("OrvaneIM.exe"), bad, 1, installer), orvane::UpgradeError)
            << bad.toStdString();
        EXPECT_THROW(InstallerLaunch::windowsRelayBatch(QStringLiteral("OrvaneIM.exe"), exe, 1, bad), orvane::UpgradeError);
        EXPECT_THROW(InstallerLaunch::windowsRelayBatch(bad, exe, 1, installer), orvane::UpgradeError);
    }
    // Process id 0 is refused although both paths are fine.
    EXPECT_THROW(InstallerLaunch::windowsRelayBatch(QStringLiteral("OrvaneIM.exe"), exe, 0, installer), orvane::UpgradeError);
    // The counterpart: brackets, blanks and Chinese characters are ordinary in folder names and
    // must not be refused.
    EXPECT_NO_THROW(InstallerLaunch::windowsRelayBatch(QStringLiteral("OrvaneIM.exe"),
                                                       QStringLiteral("D:\\软件\\Orvane IM [测试]\\OrvaneIM.exe"), 7, installer));
}

TEST_F(UpgradeDownloadTest, LaunchWritesTheRelayBesideTheInstallerAndStartsIt) {
    // The installer is missing, so the launch has to fail with the text for that.
    EXPECT_EQ(failureText([&]() -> std::exception_ptr {
                  try {
                      await(repo_.launchInstaller(temp_.filePath(QStringLiteral("nothing.exe"))));
                  } catch (...) {
                      return std::current_exception();
                  }
                  return nullptr;
              }()),
              DesktopUpgradeRepository::kMissingInstallerText);
    // Nothing may have been started for a file that does not exist.
    EXPECT_TRUE(launcher_->calls.isEmpty());

    // A blank and Chinese characters in the folder name put both the quoting and the encoding of
    // the relay to the test.
    QDir(temp_.path()).mkpath(QStringLiteral("升级 临时"));
    const QString installer = temp_.filePath(QStringLiteral("升级 临时/OrvaneIM_Setup_0.2.0.exe"));
    QFile(installer).open(QIODevice::WriteOnly);
    QTemporaryDir appDir;
    const QString exe = appDir.filePath(QStringLiteral("OrvaneIM.exe"));
    QFile(exe).open(QIODevice::WriteOnly);
    launcher_->exe = exe;
    await(repo_.launchInstaller(installer));
    // 4242 is the process id the fake launcher reports; it appears in the file name and again in
    // the PID line checked below.
    const QString relay = temp_.filePath(QStringLiteral("升级 临时/orvane_im_upgrade_relay_4242.bat"));
    // Comparing the whole list also shows that the relay was started once and that nothing else
    // was asked of the launcher.
    ASSERT_EQ(launcher_->calls, QStringList{QStringLiteral("start cmd.exe /c ") + QDir::toNativeSeparators(relay)});
    QFile file(relay);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Decoded as UTF-8, the encoding the script's first line switches the console to.
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\"") + QDir::toNativeSeparators(installer) + QStringLiteral("\" \"/VERYSILENT\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("set \"PID=4242\"")));

    // No interpreter to start, or a path the relay refuses: a launch failure, which no retry mends.
    const auto launchFailure = [&](const QString& path) -> QString {
        try {
            await(repo_.launchInstaller(path));
        } catch (const InstallerLaunchError& error) {
            return error.message();
        } catch (...) {
            // Another exception type gives a text that none of the checks below expects, so the
            // type is tested together with the message.
            return QStringLiteral("another failure");
        }
        return QStringLiteral("no failure");
    };
    launcher_->failStart = true;
    EXPECT_EQ(launchFailure(installer), QStringLiteral("无法启动安装程序"));
    // Switched off again so that the next failure can only come from the path. The installer is
    // still there, because it does not lie in a download's folder.
    launcher_->failStart = false;
    // The percent sign is in the client's own path, not the installer's: the relay names both, so
    // either can make the launch fail.
    launcher_->exe = appDir.filePath(QStringLiteral("Orvane%IM.exe"));
    QFile(launcher_->exe).open(QIODevice::WriteOnly);
    EXPECT_EQ(launchFailure(installer), InstallerLaunch::kUnsafeValueText);
}

}  // namespace
