// The real process launcher: QProcess for the relay, the default handler for links, the
// window manager and the event loop for the exit.
#include "features/upgrade/data/desktop_upgrade_repository.h"

#include "core/errors/app_errors.h"
#include "core/platform/desktop_window_manager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>

namespace orvane {

namespace {

// Holds no state. The calls on QCoreApplication need the application object to exist, so the
// launcher is for use while the application runs.
class SystemProcessLauncher : public ProcessLauncher {
public:
    void startDetached(const QString& program, const QStringList& arguments) override {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // Success means only that the program was started; how it ends is not reported. The
        // detached process goes on after this local QProcess is destroyed.
        if (!process.startDetached()) throw UpgradeError(QStringLiteral("无法启动安装程序"));
    }
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
    void closeWindowAndExit(int exitCode) override {
        // The window goes first, if there is one. exit only tells the event loop to return, so
        // control comes back to the caller before the process ends.
        if (DesktopWindowManager* window = desktopWindowManager()) window->destroy();
        QCoreApplication::exit(exitCode);
    }
    QString executablePath() const override { return QCoreApplication::applicationFilePath(); }
    qint64 processId() const override { return QCoreApplication::applicationPid(); }
};

}  // namespace

std::shared_ptr<ProcessLauncher> makeSystemProcessLauncher() { return std::make_shared<SystemProcessLauncher>(); }

}  // namespace orvane
