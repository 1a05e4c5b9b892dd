/*
 * Turns clipboard images, microphone input and screen regions into files in a scratch folder, and
 * picks or opens files for the user. Work that depends on the machine goes through the injected
 * recorder and facilities, and a facility that is not set counts as a cancelled or refused action.
 * newPath() creates each file before anything is written to it, so the paths that fail while
 * writing or starting remove it again. A recording spans two calls: startRecording() sets
 * startedAtMs_, which stopRecording() or cancelRecording() clears.
 */
#include "features/chat/data/media/desktop_media_service.h"

#include "core/errors/app_errors.h"
#include "core/platform/private_files.h"
#include "core/platform/scratch_folder.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {
// Endings of files that run code when opened.
const QStringList kRunnableSuffixes = {
    "exe", "bat", "cmd", "com", "msi", "msp", "lnk", "ps1", "psm1", "vbs", "vbe", "js", "jse", "wsf", "wsh",
    "jar", "scr", "pif", "cpl", "hta", "reg", "sh", "bash", "zsh", "csh", "desktop", "run", "bin", "appimage",
    "py", "pl", "rb", "command", "app"};

// Into the owner-only file made for it, which keeps its mode; nothing half-written stays.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        // Closed before removal, because Windows does not delete a file that is still open.
        file.close();
        QFile::remove(path);
        throw AppError(QStringLiteral("无法写入文件：") + path);
    }
}
}  // namespace

const QString DesktopMediaService::kNoMicrophonePermission = QStringLiteral("没有麦克风权限");
const QString DesktopMediaService::kNoMicrophoneDevice = QStringLiteral("没有检测到麦克风设备，无法录制语音");
const QString DesktopMediaService::kPickFilesTitle = QStringLiteral("选择要发送的文件");

DesktopMediaService::DesktopMediaService(std::unique_ptr<AudioRecorder> recorder, DesktopMediaFacilities facilities,
                                         std::shared_ptr<orvane::Clock> clock, QString scratchRoot)
    : recorder_(std::move(recorder)),
      facilities_(std::move(facilities)),
      clock_(std::move(clock)),
      scratchRoot_(std::move(scratchRoot)) {}

// Defined here, where ScratchFolder is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
DesktopMediaService::~DesktopMediaService() = default;

QString DesktopMediaService::newPath(const char* prefix, const char* suffix) {
    // Made on first use: a client that never pastes or records makes no folder.
    if (!scratch_ || !scratch_->isValid()) scratch_ = std::make_unique<orvane::ScratchFolder>(scratchRoot_);
    const QString path = scratch_->newFile(QLatin1String(prefix), QLatin1String(suffix));
    if (path.isEmpty()) throw AppError(QStringLiteral("无法创建临时文件"));
    return path;
}

QString DesktopMediaService::scratchPath() const { return scratch_ ? scratch_->path() : QString(); }

void DesktopMediaService::release(const QString& path) {
    if (path.isEmpty() || !scratch_ || !scratch_->isValid()) return;
    // Only files lying directly in the scratch folder qualify: with the folder /tmp/s,
    // /tmp/s/a.wav is removed while /tmp/s/sub/a.wav and /home/a.wav are left alone.
    if (QFileInfo(path).absolutePath() != QFileInfo(scratch_->path()).absoluteFilePath()) return;
    QFile::remove(path);
}

QCoro::Task<std::optional<QString>> DesktopMediaService::readClipboardImage() {
    const std::optional<QByteArray> png = facilities_.readClipboardPng ? facilities_.readClipboardPng() : std::nullopt;
    if (!png || png->isEmpty()) co_return std::nullopt;
    const QString path = newPath("orvane_paste_", ".png");
    writeFile(path, *png);
    co_return path;
}

QCoro::Task<void> DesktopMediaService::startRecording() {
    const bool permitted = co_await recorder_->hasPermission();
    if (!permitted) throw StateError(kNoMicrophonePermission);
    const QStringList devices = co_await recorder_->listInputDevices();
    if (devices.isEmpty()) throw StateError(kNoMicrophoneDevice);
    // Made after both checks, so a refused permission or a missing microphone leaves no empty file
    // behind.
    const QString path = newPath("orvane_voice_", ".wav");
    std::exception_ptr failure;
    try {
        co_await recorder_->start(RecordingSettings{}, path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QFile::remove(path);
        std::rethrow_exception(failure);
    }
    // Set once the recorder has really started, so isRecording() stays false during the permission
    // and device checks and the length excludes them.
    startedAtMs_ = clock_->nowMs();
}

QCoro::Task<std::optional<VoiceRecording>> DesktopMediaService::stopRecording() {
    // Taken and cleared before the await, so isRecording() turns false at once and a second stop
    // during the wait finds no start time and answers none.
    const std::optional<qint64> startedAt = std::exchange(startedAtMs_, std::nullopt);
    const std::optional<QString> path = co_await recorder_->stop();
    if (!path || !startedAt) co_return std::nullopt;
    // The recorder may have written anew over the prepared file.
    orvane::private_files::restrictToOwner(*path);
    // The clock may have been set back during the recording, so a negative span counts as zero.
    const qint64 elapsedMs = std::max<qint64>(0, clock_->nowMs() - *startedAt);
    // Rounds up to whole seconds with a minimum of one: 0 ms gives 1, 1000 ms gives 1 and 1001 ms
    // gives 2.
    co_return VoiceRecording{std::max<qint64>(1, (elapsedMs + 999) / 1000), *path};
}

QCoro::Task<void> DesktopMediaService::cancelRecording() {
    startedAtMs_.reset();
    co_await recorder_->cancel();
}

QCoro::Task<std::optional<QString>> DesktopMediaService::captureRegion() {
    if (!facilities_.captureRegion) co_return std::nullopt;
    const std::optional<QImage> image = co_await orvane::callHeld(facilities_.captureRegion);
    if (!image || image->isNull()) co_return std::nullopt;
    const QString path = newPath("orvane_capture_", ".png");
    if (!image->save(path, "PNG")) {
        QFile::remove(path);
        throw AppError(QStringLiteral("无法写入文件：") + path);
    }
    co_return path;
}

QCoro::Task<QStringList> DesktopMediaService::pickFiles() {
    if (!facilities_.pickFiles) co_return QStringList();
    // The copy lives in this coroutine's frame, so the callable outlasts the await even if the
    // service is destroyed while the dialog is open.
    const auto pick = facilities_.pickFiles;
    auto picking = pick(kPickFilesTitle);
    QStringList chosen = co_await std::move(picking);
    chosen.removeAll(QString());
    co_return chosen;
}

bool DesktopMediaService::mayRunCode(const QString& path) {
    // Windows ignores trailing dots and spaces: "setup.exe. " runs as "setup.exe".
    QString name = QFileInfo(path).fileName();
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
    // Only the last ending counts, in any letter case: "report.pdf.EXE" matches through "EXE",
    // while "run.sh.txt" does not match.
    return kRunnableSuffixes.contains(QFileInfo(name).suffix(), Qt::CaseInsensitive);
}

QCoro::Task<bool> DesktopMediaService::openFile(QString path) {
    if (mayRunCode(path)) {
        // With no way to ask, a file that may run code is not opened.
        if (!facilities_.confirmRiskyOpen) co_return false;
        const bool agreed = co_await orvane::callHeld(facilities_.confirmRiskyOpen, path);
        if (!agreed) co_return false;
    }
    co_return facilities_.openUrl && facilities_.openUrl(QUrl::fromLocalFile(path));
}

void DesktopMediaService::dispose() {
    disposed_ = true;
    startedAtMs_.reset();
    // The recorder is disposed before the scratch folder is dropped, because its output file lies
    // in that folder.
    if (recorder_) recorder_->dispose();
    scratch_.reset();
}
