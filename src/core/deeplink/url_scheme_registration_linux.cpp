/*
 * Registers the scheme by writing a desktop entry and then asking xdg-mime to make it the default.
 * The coroutines only hand the work to a pool thread and await its future; registerNow does the
 * steps in order and blocks. The written file decides the result, while xdg-mime is a best effort
 * whose outcome is not reported.
 */
#include "core/deeplink/url_scheme_registration.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr std::chrono::milliseconds kXdgMimeStartTimeout{5000};
constexpr std::chrono::milliseconds kXdgMimeTimeout{10000};

// The registration itself, blocking: it writes (and syncs) a file and starts a program, which
// together cost a start-up several milliseconds, so it runs on a pool thread.
bool registerNow(const QString& executablePath, const url_scheme_registration::LinuxOptions& options) {
    using namespace url_scheme_registration;
    const auto entry = desktopEntry(executablePath);
    if (!entry) return false;
    QString dirPath = options.applicationsDir;
    if (dirPath.isEmpty()) {
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (dataHome.isEmpty()) return false;
        dirPath = QDir(dataHome).filePath(QStringLiteral("applications"));
    }
    if (!QDir().mkpath(dirPath)) return false;
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves an
    // earlier entry intact. commit also fails after a failed write, which is why the result of
    // write is not tested.
    QSaveFile file(QDir(dirPath).filePath(QLatin1String(kDesktopEntryName)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(entry->toUtf8());
    if (!file.commit()) return false;

    if (options.runXdgMime) {
        const QString program = options.xdgMimeProgram.isEmpty()
                                    ? QStandardPaths::findExecutable(QStringLiteral("xdg-mime"))
                                    : options.xdgMimeProgram;
        if (!program.isEmpty() && QFileInfo(program).isExecutable()) {
            QProcess process;
            process.setProgram(program);
            process.setArguments({QStringLiteral("default"), QLatin1String(kDesktopEntryName),
                                  QStringLiteral("x-scheme-handler/orvaneim")});
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            process.start(QIODevice::ReadOnly);
            // A program that did not start has nothing to wait for; one that runs past 10 seconds
            // is killed, so it cannot hold the pool thread.
            if (process.waitForStarted(int(kXdgMimeStartTimeout.count())) &&
                !process.waitForFinished(int(kXdgMimeTimeout.count()))) {
                process.kill();
                process.waitForFinished(0);
            }
        }
    }
    return true;
}

}  // namespace

QCoro::Task<bool> url_scheme_registration::registerLinuxHandler(QString executablePath, LinuxOptions options) {
    // The job owns its path and options by move and depends on nothing in the coroutine's frame.
    QFuture<bool> done = QtConcurrent::run([path = std::move(executablePath), options = std::move(options)] {
        try {
            return registerNow(path, options);
        } catch (...) {
            // An exception becomes a plain false instead of travelling through the future.
            return false;
        }
    });
    co_return co_await done;
}

QCoro::Task<void> ensureWindowsDevProtocolRegistration(const QString& executablePath) {
    // A named task: GCC 12 destroys braced temporaries of co_await expressions twice.
    auto registration = url_scheme_registration::registerLinuxHandler(executablePath, {});
    co_await registration;
}
