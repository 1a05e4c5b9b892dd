/*
 * Takes an installer from a server's answer to a running setup: the download lands in a fresh
 * temporary folder, its digest is compared, and a batch script written beside it is started
 * through cmd.exe. The installer's path is what links the steps, since the folder's prefix and
 * parent later show whether this code made it and may delete it. A transfer under way is shared
 * with cancelDownload through download_, while process starts, links and the exit go through
 * launcher_. Callers launch first and exit afterwards, because the script waits for this process
 * to end.
 */
#include "features/upgrade/data/desktop_upgrade_repository.h"

#include "features/upgrade/data/installer_launch.h"
#include "core/errors/app_errors.h"
#include "core/platform/app_identity.h"
#include "data/remote/im_api_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <utility>

namespace orvane {

namespace {

// 1 << 20 is 1,048,576 bytes: the file is hashed one such piece at a time, so memory use does not
// grow with the installer's size.
constexpr qint64 kDigestChunkBytes = 1 << 20;
// downloadFolderOf recognises a download's folder by this prefix, so creation and removal must go
// on sharing it. QTemporaryDir replaces the six X characters of the pattern with random ones.
const QString kDownloadFolderPrefix = QStringLiteral("orvane-im-upgrade-");
const QString kDownloadFolderPattern = kDownloadFolderPrefix + QStringLiteral("XXXXXX");

std::atomic<bool> loopbackHttpAllowed{false};

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Refuses every hop, the first and each redirect, that would leave https.
class HttpsOnlyInterceptor : public HttpInterceptor {
public:
    void onRequest(HttpRequest& request) override {
        if (!DesktopUpgradeRepository::isAllowedDownloadUrl(QUrl(request.url, QUrl::StrictMode)))
            throw UpgradeError(DesktopUpgradeRepository::kInsecureUrlText);
    }
};

QString md5Hex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw UpgradeError(QStringLiteral("无法读取安装包"));
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kDigestChunkBytes);
        // An empty chunk alone does not tell a failed read from the end of the file, so error()
        // decides. An empty file skips the loop and yields the digest of no bytes.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) throw UpgradeError(QStringLiteral("无法读取安装包"));
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

const QString DesktopUpgradeRepository::kEmptyUrlText = QStringLiteral("更新包地址为空");
const QString DesktopUpgradeRepository::kDigestMismatchText = QStringLiteral("安装包校验失败（MD5 不匹配）");
const QString DesktopUpgradeRepository::kMissingInstallerText = QStringLiteral("安装包不存在");
const QString DesktopUpgradeRepository::kInsecureUrlText = QStringLiteral("更新包地址不安全：只允许 HTTPS 下载");
const QString DesktopUpgradeRepository::kUnsafeLinkText = QStringLiteral("只能打开 http 或 https 链接");
const QString DesktopUpgradeRepository::kCancelledText = QStringLiteral("已取消下载");

DesktopUpgradeRepository::DesktopUpgradeRepository(std::shared_ptr<ImApiClient> api)
    : api_(std::move(api)), launcher_(makeSystemProcessLauncher()) {}

DesktopUpgradeRepository::~DesktopUpgradeRepository() = default;

QCoro::Task<AppUpgradeCheck> DesktopUpgradeRepository::check() {
    co_return co_await api_->checkAppUpgrade(AppIdentity::version(), AppIdentity::buildNumber());
}

// Keeps only ASCII letters, digits, dots and hyphens, so no separator from the version reaches the
// path: "2.4.1 beta/3" gives "OrvaneIM_Setup_2.4.1beta3.exe". The 0x80 bound is needed because
// isLetterOrNumber also accepts Chinese characters.
QString DesktopUpgradeRepository::installerFileName(const QString& versionName) {
    QString version;
    for (const QChar c : versionName)
        if ((c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'.' || c == u'-') version.append(c);
    return QStringLiteral("OrvaneIM_Setup_") + version + QStringLiteral(".exe");
}

void DesktopUpgradeRepository::allowLoopbackHttpForTests(bool allow) { loopbackHttpAllowed = allow; }

bool DesktopUpgradeRepository::isAllowedDownloadUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) return true;
    return scheme == QStringLiteral("http") && loopbackHttpAllowed && isLoopbackHost(url.host());
}

// The parameters are taken by value so that they live in the coroutine's frame while it is
// suspended. Both address checks come before the folder is made, so a refused address touches no
// disk.
QCoro::Task<QString> DesktopUpgradeRepository::downloadInstaller(AppUpgradeCheck check, TransferProgress onProgress) {
    const QString address = check.downloadUrl.trimmed();
    if (address.isEmpty()) throw UpgradeError(kEmptyUrlText);
    const QUrl url(address, QUrl::StrictMode);
    if (!isAllowedDownloadUrl(url)) throw UpgradeError(kInsecureUrlText);

    const QString root = tempRoot_.isEmpty() ? QDir::tempPath() : tempRoot_;
    // A new folder of our own: nothing planted beforehand can stand in for the installer.
    QTemporaryDir folder(QDir(root).filePath(kDownloadFolderPattern));
    if (!folder.isValid()) throw UpgradeError(QStringLiteral("无法创建安装包目录"));
    const QString target = folder.filePath(installerFileName(check.versionName));

    HttpClient client;
    client.setInactivityTimeoutMs(receiveTimeoutMs_);
    client.addInterceptor(std::make_shared<HttpsOnlyInterceptor>());
    HttpRequest request;
    request.method = "GET";
    request.url = url.toString(QUrl::FullyEncoded);
    request.saveToPath = target;
    request.onProgress = std::move(onProgress);
    // The client writes through a temporary file and renames it only when complete, so a
    // failed transfer leaves nothing; the folder goes with the QTemporaryDir.
    download_ = &client;
    bool cancelled = false;
    try {
        auto sending = client.send(std::move(request));
        co_await std::move(sending);
    } catch (const HttpClientException& error) {
        // The client dies with this call, so download_ must not go on pointing at it. The
        // comparison spares a pointer that cancelDownload has emptied or that another download has
        // since set to its own client.
        if (download_ == &client) download_ = nullptr;
        if (error.kind() != HttpClientException::Kind::Cancelled) throw;
        cancelled = true;
    } catch (...) {
        if (download_ == &client) download_ = nullptr;
        throw;
    }
    if (download_ == &client) download_ = nullptr;
    if (cancelled) throw UpgradeCancelled(kCancelledText);

    // md5Hex returns lower-case digits, so the expected digest is lowered to match. The empty test
    // comes first and saves reading the file when there is nothing to compare with.
    const QString expected = check.fileMd5.trimmed().toLower();
    if (expected.isEmpty() || md5Hex(target) != expected) throw UpgradeError(kDigestMismatchText);
    // Only a matching digest gets here. From now on the folder outlives this call, and a caller
    // that does not launch the installer has to pass the path to discardInstaller.
    folder.setAutoRemove(false);
    co_return target;
}

QString DesktopUpgradeRepository::writeRelay(const QString& installerPath) const {
    // canonicalFilePath resolves links and is empty for a file that does not exist; the empty
    // value then fails the script's value check and ends in an UpgradeError.
    const QString executable = QFileInfo(launcher_->executablePath()).canonicalFilePath();
    const qint64 pid = launcher_->processId();
    const QString text = InstallerLaunch::windowsRelayBatch(QFileInfo(executable).fileName(),
                                                            QDir::toNativeSeparators(executable), pid,
                                                            QDir::toNativeSeparators(installerPath));
    const QString path = QFileInfo(installerPath).dir().filePath(QStringLiteral("orvane_im_upgrade_relay_%1.bat").arg(pid));
    QSaveFile file(path);
    // QSaveFile puts the script under its final name only at commit, so a failed write leaves no
    // half-written batch file there.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw UpgradeError(QStringLiteral("无法写入升级脚本"));
    return path;
}

void DesktopUpgradeRepository::cancelDownload() {
    // The pointer is emptied before cancelAll runs, so a repeated call finds nothing to cancel.
    if (HttpClient* client = std::exchange(download_, nullptr)) client->cancelAll();
}

QString DesktopUpgradeRepository::downloadFolderOf(const QString& installerPath) const {
    if (installerPath.isEmpty()) return {};
    const QFileInfo folder(QFileInfo(installerPath).absolutePath());
    const QString root = QFileInfo(tempRoot_.isEmpty() ? QDir::tempPath() : tempRoot_).absoluteFilePath();
    // With the root /tmp, "/tmp/orvane-im-upgrade-Ab12Cd/x.exe" yields its folder, while
    // "/tmp/x.exe" and a prefixed folder deeper down yield an empty string. The root is compared
    // as text, so it must be the same as at download time.
    if (!folder.fileName().startsWith(kDownloadFolderPrefix) || folder.absolutePath() != root) return {};
    return folder.absoluteFilePath();
}

void DesktopUpgradeRepository::discardInstaller(const QString& installerPath) {
    const QString folder = downloadFolderOf(installerPath);
    // The empty test matters: QDir on an empty path means the current directory, which would then
    // be deleted.
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

QCoro::Task<void> DesktopUpgradeRepository::launchInstaller(QString installerPath) {
    const QFileInfo installer(installerPath);
    if (!installer.isFile()) throw UpgradeError(kMissingInstallerText);
    QString relay;
    // Nothing is left for a later run to find: the relay, and the installer when the download
    // made its folder.
    const auto discard = [&] {
        // The relay is removed by itself because an installer from elsewhere has no download
        // folder to take it along.
        if (!relay.isEmpty()) QFile::remove(relay);
        discardInstaller(installer.absoluteFilePath());
    };
    try {
        relay = writeRelay(installer.absoluteFilePath());
        launcher_->startDetached(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QDir::toNativeSeparators(relay)});
    } catch (const UpgradeError& error) {
        // A refused path and an interpreter that does not start both arrive as UpgradeError and
        // leave as InstallerLaunchError with the same message; other exceptions keep their type.
        discard();
        throw InstallerLaunchError(error.message());
    } catch (...) {
        discard();
        throw;
    }
    // After a successful start both files stay, since the script still has to read itself and run
    // the installer.
    co_return;
}

void DesktopUpgradeRepository::exitForInstall() { launcher_->closeWindowAndExit(0); }

void DesktopUpgradeRepository::quitWithoutInstall() { launcher_->closeWindowAndExit(0); }

void DesktopUpgradeRepository::openExternalLink(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        throw UpgradeError(kUnsafeLinkText);
    if (!launcher_->openUrl(url)) throw UpgradeError(QStringLiteral("无法打开链接"));
}

}  // namespace orvane
