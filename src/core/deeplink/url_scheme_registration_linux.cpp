#include "core/deeplink/url_scheme_registration.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr std::chrono::milliseconds kXdgMimeStartTimeout{5000};
constexpr std::chrono::milliseconds kXdgMimeTimeout{10000};

}  // namespace

QCoro::Task<bool> url_scheme_registration::registerLinuxHandler(QString executablePath, LinuxOptions options) {
    try {
        const auto entry = desktopEntry(executablePath);
        if (!entry) co_return false;
        QString dirPath = options.applicationsDir;
        if (dirPath.isEmpty()) {
            const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            if (dataHome.isEmpty()) co_return false;
            dirPath = QDir(dataHome).filePath(QStringLiteral("applications"));
        }
        if (!QDir().mkpath(dirPath)) co_return false;
        QSaveFile file(QDir(dirPath).filePath(QLatin1String(kDesktopEntryName)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return false;
        file.write(entry->toUtf8());
        if (!file.commit()) co_return false;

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
                auto coProcess = qCoro(process);
                const bool started = co_await coProcess.start(QIODevice::ReadOnly, kXdgMimeStartTimeout);
                if (started) {
                    const bool finished = co_await coProcess.waitForFinished(kXdgMimeTimeout);
                    if (!finished) {
                        process.kill();
                        process.waitForFinished(0);
                    }
                }
            }
        }
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> ensureWindowsDevProtocolRegistration(const QString& executablePath) {
    // A named task: GCC 12 destroys braced temporaries of co_await expressions twice.
    auto registration = url_scheme_registration::registerLinuxHandler(executablePath, {});
    co_await registration;
}
