/*
 * Checks for an upgrade on behalf of a window and picks the way on: a failed check is only logged,
 * a forced update that can install silently is downloaded, counted down and launched, and other
 * updates or a failed silent attempt go to the dialog. The window may be destroyed while a
 * coroutine is suspended, so it is held through QPointer and tested again before further use. If
 * it goes before the launch, the downloaded installer is discarded.
 */
#include "features/upgrade/presentation/desktop_upgrade_startup.h"

#include "features/providers/app_providers.h"
#include "features/upgrade/data/desktop_upgrade_repository.h"
#include "features/upgrade/presentation/upgrade_dialog.h"
#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/platform/startup_log.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_transient_bar.h"

#include <QLabel>
#include <QPointer>

namespace orvane {

namespace {

constexpr int kCountdownTopMargin = 16;

// The failure's kind and message (an envelope error's text form hides its message).
QString failureText(const std::exception& error) {
    // An AppError gives both parts, such as "UpgradeError: 安装包不存在"; other exceptions give only
    // what(), read as UTF-8.
    if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->typeName() + QStringLiteral(": ") + app->message();
    return QString::fromUtf8(error.what());
}


}  // namespace

// One object is shared by the whole process. Changes to it reach later countdowns only, since a
// starting countdown works on a copy.
UpgradeCountdownOptions& upgradeCountdownOptions() {
    static UpgradeCountdownOptions options;
    return options;
}

// Returns true when the wait is over and false when the window has gone. With seconds at 3 and
// nothing being sent it ends after three ticks; with a message that never completes and
// maxExtraSeconds at 5 it ends after eight.
QCoro::Task<bool> runUpgradeCountdown(QWidget* shell, UpgradeCountdownOptions options) {
    QPointer<QWidget> host(shell);
    auto* label = plainLabel({}, shell);
    label->setObjectName(QStringLiteral("upgradeCountdown"));
    const AppColors& colors = AppTheme::of(shell).colors();
    label->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 8px 14px;")
                             .arg(colors.notice.name()));
    QPointer<QLabel> shown(label);
    int left = options.seconds;
    int extra = 0;
    while (true) {
        // Tested at the top of each round because the window can vanish during the sleep, and the
        // label is placed by its width.
        if (!host) co_return false;
        const int waiting = options.sendsInFlight ? options.sendsInFlight() : 0;
        if (left <= 0 && (waiting == 0 || extra >= options.maxExtraSeconds)) break;
        QString text = left > 0 ? QStringLiteral("新版本已下载，%1 秒后关闭窗口并安装").arg(left)
                                : QStringLiteral("新版本已下载，即将关闭窗口并安装");
        if (waiting > 0) text += QStringLiteral("（等待 %1 条消息发送完成）").arg(waiting);
        shown->setText(text);
        shown->adjustSize();
        shown->move((host->width() - shown->width()) / 2, kCountdownTopMargin);
        shown->raise();
        shown->show();
        const std::shared_ptr<Clock> clock = options.clock ? options.clock : Clock::system();
        auto ticking = clock->sleep(options.tickMs);
        co_await std::move(ticking);
        // extra grows only once left has reached zero, so the allowance for unsent messages comes
        // on top of the full countdown.
        if (left > 0) --left;
        else ++extra;
    }
    delete shown.data();
    co_return true;
}

// The container is read again after the download, so it must outlive this coroutine. The
// repository is held by a shared pointer and stays usable for discarding after the window has
// gone.
QCoro::Task<void> runDesktopUpgradeCheck(QWidget* shell, ProviderContainer& container) {
    QPointer<QWidget> host(shell);
    const std::shared_ptr<DesktopUpgradeRepository> repository = container.read(upgradeRepositoryProvider);
    AppUpgradeCheck check;
    try {
        auto checking = repository->check();
        check = co_await std::move(checking);
    } catch (const std::exception& error) {
        StartupLog::write(QStringLiteral("upgrade check failed: ") + failureText(error));
        co_return;
    }
    if (!host || !check.hasUpdate) co_return;
    std::exception_ptr failure;
    if (check.forceUpdate && check.canSilentInstall()) {
        showTransientBar(host, QStringLiteral("正在静默更新到 v") + check.versionName + QStringLiteral("…"),
                         AppTheme::of(host).colors().notice);
        try {
            auto downloading = repository->downloadInstaller(check);
            const QString installer = co_await std::move(downloading);
            if (!host) {
                repository->discardInstaller(installer);
                co_return;
            }
            UpgradeCountdownOptions countdown = upgradeCountdownOptions();
            if (!countdown.sendsInFlight) {
                // The weak pointer keeps the countdown from prolonging the chat engine's life;
                // once the engine is gone the count is 0 and nothing holds up the end.
                const std::weak_ptr<ChatRepository> engine = container.read(chatRepositoryProvider);
                countdown.sendsInFlight = [engine] {
                    const auto chat = engine.lock();
                    return chat ? chat->awaitingReceiptCount() : 0;
                };
            }
            auto counting = runUpgradeCountdown(host, countdown);
            const bool stillShown = co_await std::move(counting);
            if (!stillShown) {
                // Abandoned before the launch: the installer does not stay behind.
                repository->discardInstaller(installer);
                co_return;
            }
            auto launching = repository->launchInstaller(installer);
            co_await std::move(launching);
            repository->exitForInstall();
            co_return;
        } catch (...) {
            // A catch block cannot contain co_await, so the exception is stored here and handed to
            // the dialog below.
            failure = std::current_exception();
        }
        if (!host) co_return;
    }
    try {
        // failure is null when no silent attempt was made, so the dialog can tell a first offer
        // from a failed one.
        auto showing = showDesktopUpgradeDialog(host, repository, check, failure);
        co_await std::move(showing);
    } catch (...) {
        // A dialog that could not be shown is dropped, as the check's own failures are.
    }
}

void checkDesktopUpgrade(QWidget* shell, ProviderContainer& container) {
    fireAndForget(runDesktopUpgradeCheck(shell, container), QStringLiteral("upgrade check"));
}

}  // namespace orvane
