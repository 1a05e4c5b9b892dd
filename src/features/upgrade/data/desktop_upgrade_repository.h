#pragma once

// The self-upgrade: the check for a newer build, the installer's download and the start of
// the relay that installs it once this process has ended.
//
//   auto check = co_await repo.check();
//   if (check.canDownload() && !check.isStoreUpdate()) {
//       QString file = co_await repo.downloadInstaller(check, onProgress);
//       co_await repo.launchInstaller(file);   // the relay waits for this process to end
//       repo.exitForInstall();                 // destroys the window and ends the process
//   }
//
// The installer is the only code the client ever runs from the network, so the download is
// strict: https only, at every redirect too (plain http only on the loopback address, and
// only when a test has allowed it with allowLoopbackHttpForTests, which no setting or server
// answer can reach); a name the client makes itself ("OrvaneIM_Setup_" + the version reduced
// to letters, digits, dots and hyphens + ".exe") in a new folder the client created; the MD5
// digest of the whole file compared with the answer's (an answer without one never matches).

#include "domain/upgrade/app_upgrade_check.h"
#include "core/errors/app_errors.h"
#include "core/network/http_client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace orvane {

class ImApiClient;

// A failure of the upgrade worded for the user: its text form is the message alone, so the
// screens show it as it is.
class UpgradeError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("UpgradeError"); }
    QString text() const override { return message_; }
};

// The installer could not be started here (no command interpreter, or a path the relay
// refuses): trying again changes nothing, so a forced update offers to quit instead.
class InstallerLaunchError : public UpgradeError {
public:
    using UpgradeError::UpgradeError;
    QString typeName() const override { return QStringLiteral("InstallerLaunchError"); }
};

// The user ended the download; the screens go back to where they were, showing no failure.
class UpgradeCancelled : public UpgradeError {
public:
    using UpgradeError::UpgradeError;
};

// What the upgrade needs of the operating system; tests put a recording fake in.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts `program` detached, without standard streams; throws UpgradeError when it cannot.
    virtual void startDetached(const QString& program, const QStringList& arguments) = 0;
    // Opens an http(s) URL in the system's default handler; false when that failed.
    virtual bool openUrl(const QUrl& url) = 0;
    // Destroys the main window and ends the process with `exitCode`.
    virtual void closeWindowAndExit(int exitCode) = 0;
    virtual QString executablePath() const = 0;
    virtual qint64 processId() const = 0;
};

// QProcess, QDesktopServices, the window manager and the application's event loop.
std::shared_ptr<ProcessLauncher> makeSystemProcessLauncher();

class DesktopUpgradeRepository {
public:
    static constexpr int kReceiveTimeoutMs = 600'000;
    static const QString kEmptyUrlText;         // "更新包地址为空"
    static const QString kDigestMismatchText;   // "安装包校验失败（MD5 不匹配）"
    static const QString kMissingInstallerText; // "安装包不存在"
    static const QString kInsecureUrlText;      // "更新包地址不安全：只允许 HTTPS 下载"
    static const QString kUnsafeLinkText;       // "只能打开 http 或 https 链接"
    static const QString kCancelledText;        // "已取消下载"

    explicit DesktopUpgradeRepository(std::shared_ptr<ImApiClient> api);
    virtual ~DesktopUpgradeRepository();
    DesktopUpgradeRepository(const DesktopUpgradeRepository&) = delete;
    DesktopUpgradeRepository& operator=(const DesktopUpgradeRepository&) = delete;
    const std::shared_ptr<ImApiClient>& api() const { return api_; }

    // The answer for the running build (AppIdentity); failures pass through.
    virtual QCoro::Task<AppUpgradeCheck> check();
    // The verified installer's path; on any failure nothing of the download is left behind.
    // A download ended by cancelDownload fails with UpgradeCancelled.
    virtual QCoro::Task<QString> downloadInstaller(AppUpgradeCheck check, TransferProgress onProgress = {});
    // Ends the download under way at once (it fails with UpgradeCancelled, leaving nothing);
    // nothing happens when none runs.
    virtual void cancelDownload();
    // Removes a downloaded installer that will not be launched, with the folder the download
    // made for it (and a relay written there); a path outside such a folder is left alone.
    virtual void discardInstaller(const QString& installerPath);
    // Writes the relay beside the installer and starts it through cmd.exe; returns once the
    // interpreter has been started. A relay or interpreter that cannot be used fails with
    // InstallerLaunchError; whenever the start fails, the relay and the downloaded installer
    // are removed (discardInstaller) before the failure passes on.
    virtual QCoro::Task<void> launchInstaller(QString installerPath);
    // The last step after a launch: the window goes and the process ends with code 0.
    virtual void exitForInstall();
    // A forced update that cannot be installed here: the user quits (the window goes, code 0).
    virtual void quitWithoutInstall();
    // Opens a store or about link; only http and https, else UpgradeError kUnsafeLinkText.
    virtual void openExternalLink(const QString& url);

    ProcessLauncher& launcher() const { return *launcher_; }
    void setLauncher(std::shared_ptr<ProcessLauncher> launcher) { launcher_ = std::move(launcher); }
    // Where the per-download folders are made (tests); the system's temporary folder by default.
    void setTempRoot(QString folder) { tempRoot_ = std::move(folder); }
    // Tests shorten the 600 s receive time-out.
    void setReceiveTimeoutMs(int ms) { receiveTimeoutMs_ = ms; }

    // "OrvaneIM_Setup_" + the version's letters, digits, dots and hyphens + ".exe".
    static QString installerFileName(const QString& versionName);
    // https, or http to a loopback address while tests allow it.
    static bool isAllowedDownloadUrl(const QUrl& url);
    // Only for tests: lets plain http to 127.0.0.1 / ::1 / localhost through.
    static void allowLoopbackHttpForTests(bool allow);

private:
    QString writeRelay(const QString& installerPath) const;
    // The folder a download made for `installerPath`, or empty when it is none of ours.
    QString downloadFolderOf(const QString& installerPath) const;

    std::shared_ptr<ImApiClient> api_;
    HttpClient* download_ = nullptr;  // the download's client while one runs
    std::shared_ptr<ProcessLauncher> launcher_;
    QString tempRoot_;
    int receiveTimeoutMs_ = kReceiveTimeoutMs;
};

}  // namespace orvane
