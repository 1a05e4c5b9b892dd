/*
 * Lets upgrade tests run the whole flow of check, download, launch and exit without a server, an
 * installer or a real process. The repository fake logs each step in its journal before it waits
 * or fails, so the journal shows what was attempted and in which order. Its external links go on
 * to the real base class, which acts through the recording launcher. The launcher can also be
 * given to a real repository on its own. Tests set the answer, failures and gates first, then open
 * a gate to let a held step continue.
 */
#pragma once

// A process launcher that records, and an upgrade repository answered by hand: each step is
// recorded in one journal, the check's answer is set by the test, and the download and the
// launch can be held or fail.

#include "core/errors/app_errors.h"
#include "core/state/state_test_helpers.h"
#include "features/upgrade/data/desktop_upgrade_repository.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace upgrade_test {

// Records instead of acting.
class FakeLauncher : public orvane::ProcessLauncher {
public:
    void startDetached(const QString& program, const QStringList& arguments) override {
        // Throws before recording, so a failed start leaves nothing in calls.
        if (failStart) throw orvane::UpgradeError(QStringLiteral("无法启动安装程序"));
        calls.append(QStringLiteral("start ") + program + u' ' + arguments.join(u' '));
    }
    bool openUrl(const QUrl& url) override {
        calls.append(QStringLiteral("open ") + url.toString());
        return true;
    }
    // Returns to the caller instead of ending the process, so the test can go on and check the
    // exit code.
    void closeWindowAndExit(int exitCode) override { calls.append(QStringLiteral("exit %1").arg(exitCode)); }
    QString executablePath() const override { return exe; }
    qint64 processId() const override { return pid; }

    QString exe = QStringLiteral("/opt/Orvane IM/OrvaneIM.exe");
    qint64 pid = 4242;
    bool failStart = false;
    // "start <program> <args...>", "open <url>", "exit <code>", in order.
    QStringList calls;
};

class FakeUpgradeRepository : public orvane::DesktopUpgradeRepository {
public:
    // Members are initialised before this body runs, so launcher already points to an object when
    // it is handed to the base class.
    FakeUpgradeRepository() : DesktopUpgradeRepository(nullptr) { setLauncher(launcher); }

    QCoro::Task<orvane::AppUpgradeCheck> check() override {
        journal << QStringLiteral("check");
        if (checkFails) throw ImApiException(QStringLiteral("升级服务不可用"));
        const orvane::AppUpgradeCheck copy = answer;
        co_return copy;
    }
    QCoro::Task<QString> downloadInstaller(orvane::AppUpgradeCheck, orvane::TransferProgress onProgress) override {
        journal << QStringLiteral("download");
        // Stored before the wait, so a test can report progress through it while the download is
        // held.
        progress = onProgress;
        if (downloadGate) co_await downloadGate->wait();
        // Read after the wait and reset in the same step, so one cancel ends one download. It
        // comes before downloadFails, so a cancelled download reports the cancel even when a
        // failure is also set.
        if (std::exchange(cancelled, false)) throw orvane::UpgradeCancelled(kCancelledText);
        if (downloadFails) throw orvane::UpgradeError(*downloadFails);
        // Only a path: no such file is written, and the overridden launch does not look for one.
        co_return QStringLiteral("/tmp/OrvaneIM_Setup_0.2.0.exe");
    }
    QCoro::Task<void> launchInstaller(QString path) override {
        journal << QStringLiteral("launch ") + path;
        if (launchGate) co_await launchGate->wait();
        // Looked at after the gate, so the outcome can be set while the launch is held.
        if (launchFails) throw orvane::InstallerLaunchError(QStringLiteral("无法启动安装程序"));
    }
    // Ends a held download as the real one does: it fails as cancelled.
    void cancelDownload() override {
        journal << QStringLiteral("cancel");
        // Must be set before the gate opens, since the resumed download reads it right after its
        // wait. The false passed to the gate is ignored.
        cancelled = true;
        if (downloadGate) downloadGate->open(false);
    }
    void discardInstaller(const QString& path) override { journal << QStringLiteral("discard ") + path; }
    void exitForInstall() override { journal << QStringLiteral("exit"); }
    void quitWithoutInstall() override { journal << QStringLiteral("quit"); }
    void openExternalLink(const QString& url) override {
        journal << QStringLiteral("open ") + url;
        // A link that passes shows up both in journal and in launcher->calls; one that is refused
        // shows up only in journal.
        DesktopUpgradeRepository::openExternalLink(url);  // the scheme check, through the recording launcher
    }

    orvane::AppUpgradeCheck answer;
    bool checkFails = false;
    std::optional<QString> downloadFails;
    bool launchFails = false;
    bool cancelled = false;
    std::shared_ptr<Gate<bool>> downloadGate;
    std::shared_ptr<Gate<bool>> launchGate;
    orvane::TransferProgress progress;
    QStringList journal;
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
};

// Builds an offer from the few values that tests vary. versionCode stays 20 whatever the version
// text says, and the digest is a fixed text of 32 hex digits that belongs to no file, which is
// enough for a fake that ignores it.
inline orvane::AppUpgradeCheck updateTo(const char* version, bool forced, const char* downloadUrl = "https://dl/a.exe",
                                        const char* type = "full", const char* storeUrl = "") {
    orvane::AppUpgradeCheck c;
    c.hasUpdate = true;
    c.forceUpdate = forced;
    c.versionName = QString::fromUtf8(version);
    c.versionCode = 20;
    c.updateType = QString::fromUtf8(type);
    c.downloadUrl = QString::fromUtf8(downloadUrl);
    c.storeUrl = QString::fromUtf8(storeUrl);
    c.fileMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    return c;
}

}  // namespace upgrade_test
