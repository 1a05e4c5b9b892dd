/*
 * Builds the upgrade dialog and carries out the upgrade from it. install() records each stage in
 * the state fields (downloading, installing, progress, error) and calls refresh(), which derives
 * the title, the texts and the buttons from them, so a changed field shows only after a refresh().
 * The primary button starts install(); a forced update with something to download and no earlier
 * error also starts it from its first showEvent(). install() may outlive the dialog: it works on
 * its own copies and looks at a guarded pointer before it touches a member.
 */
#include "features/upgrade/presentation/upgrade_dialog.h"

#include "features/providers/app_providers.h"
#include "features/upgrade/presentation/upgrade_progress_view.h"
#include "features/upgrade/data/desktop_upgrade_repository.h"
#include "core/errors/api_error_text.h"
#include "core/platform/app_identity.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>


namespace orvane {

namespace {

constexpr int kChangelogLines = 12;  // release notes shown before they scroll
const QString kInstallFailedText = QStringLiteral("下载或静默安装失败");
const QString kCannotInstallText = QStringLiteral("无法在本机启动安装程序，更新无法继续。请退出后手动安装新版本。");

// An exception_ptr cannot be inspected directly, so the error is thrown again and sorted by the
// type that catches it. It must not be null: the constructor asks only after checking that there
// is an error.
bool isLaunchFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const InstallerLaunchError&) {
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace

// `check` and `repository` are moved from here on; the body has to read check_ and repository_.
UpgradeDialog::UpgradeDialog(std::shared_ptr<DesktopUpgradeRepository> repository, AppUpgradeCheck check,
                             std::exception_ptr initialError, QWidget* parent)
    : QDialog(parent), repository_(std::move(repository)), check_(std::move(check)) {
    const AppTheme& theme = AppTheme::of(this);
    setObjectName(QStringLiteral("upgradeDialog"));
    if (check_.forceUpdate) {
        // No close button: a forced update cannot be put off.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    }
    // With an error from an earlier attempt the dialog opens in its failed state, as if its own
    // install() had just failed; a launch failure in a forced update then offers "退出" at once.
    if (initialError) {
        error_ = formatDesktopApiError(initialError, kInstallFailedText);
        cannotInstall_ = isLaunchFailure(initialError);
    }
    // No automatic start after an initial error: install() clears error_ first, so the user would
    // never get to read it.
    autoStartPending_ = !initialError && check_.forceUpdate && check_.canDownload();

    auto* layout = new QVBoxLayout(this);
    title_ = plainLabel({}, this);
    title_->setObjectName(QStringLiteral("upgradeTitle"));
    title_->setFont(theme.font(AppTextRole::TitleLarge));
    layout->addWidget(title_);

    auto* content = new QWidget(this);
    content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* versions = plainLabel(QStringLiteral("当前 ") + AppIdentity::version() + QStringLiteral(" → 新版本 ") +
                                    check_.versionName,
                                content);
    versions->setObjectName(QStringLiteral("upgradeVersions"));
    versions->setFont(theme.font(AppTextRole::BodySmall));
    setThemedTextColor(versions, &AppColors::onSurfaceVariant);
    column->addWidget(versions);
    const QString log = check_.changelog.trimmed();
    QString body = log;
    // A change log of nothing but white space counts as empty too, since it was trimmed above.
    if (body.isEmpty()) {
        body = check_.forceUpdate ? QStringLiteral("当前版本过低，正在静默更新到 v") + check_.versionName + QStringLiteral("。")
                                  : QStringLiteral("发现新版本 v") + check_.versionName + QStringLiteral("，建议立即更新。");
    }
    changelog_ = new AppFullText(body, content, kChangelogLines);
    changelog_->setObjectName(QStringLiteral("upgradeChangelog"));
    column->addWidget(changelog_);
    progressView_ = new UpgradeProgressView(QStringLiteral("upgradeProgress"), content);
    column->addWidget(progressView_);
    errorLabel_ = plainLabel({}, content);
    errorLabel_->setObjectName(QStringLiteral("upgradeError"));
    errorLabel_->setWordWrap(true);
    setThemedTextColor(errorLabel_, &AppColors::error);
    column->addWidget(errorLabel_);
    layout->addWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // In a forced update later_ stays null, so code that uses it has to check.
    if (!check_.forceUpdate) {
        later_ = new QPushButton(QStringLiteral("稍后"), this);
        later_->setObjectName(QStringLiteral("upgradeLater"));
        later_->setProperty("variant", QStringLiteral("outlined"));
        connect(later_, &QPushButton::clicked, this, [this] { QDialog::reject(); });
        buttons->addWidget(later_);
    }
    // A download that stalls can be ended at once, even in a forced update ("重试" follows).
    cancel_ = new QPushButton(QStringLiteral("取消下载"), this);
    cancel_->setObjectName(QStringLiteral("upgradeCancelDownload"));
    cancel_->setProperty("variant", QStringLiteral("outlined"));
    // Push buttons in a QDialog are auto-default, so Enter would press this one while it has the
    // focus. Without that Enter goes to the primary button.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Only asks the repository to stop. The state is put back in install(), when the awaited
        // download ends with UpgradeCancelled.
        if (downloading_) repository_->cancelDownload();
    });
    buttons->addWidget(cancel_);
    primary_ = new QPushButton(this);
    primary_->setObjectName(QStringLiteral("upgradePrimary"));
    primary_->setDefault(true);
    connect(primary_, &QPushButton::clicked, this, [this] {
        // The same test gives the button its "退出" label in refresh(), so label and action always
        // agree.
        if (mustQuit()) {
            repository_->quitWithoutInstall();
            return;
        }
        fireAndForget(install(), QStringLiteral("upgrade install"));
    });
    buttons->addWidget(primary_);
    layout->addLayout(buttons);
    // Must come last: refresh() uses the title, the progress view, the error label and both
    // buttons without a null check.
    refresh();
}

QString UpgradeDialog::titleText() const { return title_->text(); }

// isHidden() tells what refresh() set for the button itself, not whether it is on screen, so the
// button is also found before the dialog has been shown.
QPushButton* UpgradeDialog::primaryButton() const { return primary_->isHidden() ? nullptr : primary_; }

// Derives everything that changes from the state fields and keeps nothing of its own, so it can be
// called at any time and as often as needed.
void UpgradeDialog::refresh() {
    const bool busy = isBusy();
    if (check_.forceUpdate) {
        title_->setText((busy ? QStringLiteral("正在更新到 v") : QStringLiteral("需要更新到 v")) + check_.versionName);
    } else {
        title_->setText(QStringLiteral("发现新版本"));
    }
    setWindowTitle(title_->text());
    progressView_->setVisible(busy);
    // While progress_ is empty the bar moves without a value over the waiting text. An
    // installation reports no fraction, so it always looks like that.
    if (downloading_) progressView_->showProgress(progress_, QStringLiteral("正在下载安装包…"));
    else if (installing_) progressView_->showProgress(std::nullopt, QStringLiteral("正在静默安装，完成后将自动重启…"));
    // A forced update that cannot be installed here says why and offers to quit: a retry
    // would fail the same way, and the dialog cannot be left otherwise.
    errorLabel_->setText(mustQuit() ? errorText() + QLatin1Char('\n') + kCannotInstallText : errorText());
    errorLabel_->setVisible(error_.has_value());
    if (later_) later_->setEnabled(!busy);
    // Not for a store link: nothing is downloaded then.
    cancel_->setVisible(downloading_ && !check_.isStoreUpdate());
    // Forced: "重试" after a failure, "立即更新" while idle, nothing while busy.
    const bool showPrimary = !check_.forceUpdate || error_ || !busy;
    primary_->setVisible(showPrimary);
    // Goes before the "重试" case: mustQuit() implies an error in a forced update, so the other
    // order would never reach "退出".
    if (mustQuit()) primary_->setText(QStringLiteral("退出"));
    else if (check_.forceUpdate && error_) primary_->setText(QStringLiteral("重试"));
    else primary_->setText(busy ? QStringLiteral("请稍候") : QStringLiteral("立即更新"));
    // "退出" stays enabled even when there is nothing to download, as it is the way out of a forced
    // dialog that cannot install.
    primary_->setEnabled(!busy && (check_.canDownload() || mustQuit()));
}

void UpgradeDialog::setProgress(double value) {
    progress_ = value;
    refresh();
}

void UpgradeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!autoStartPending_) return;
    // Cleared before the start is scheduled, because a dialog can be shown more than once and must
    // start by itself only the first time.
    autoStartPending_ = false;
    QPointer<UpgradeDialog> self(this);
    // A zero timer lets the show event finish and runs install() from the event loop. The dialog
    // may have been hidden by then, hence the second look.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) fireAndForget(self->install(), QStringLiteral("upgrade auto install"));
    });
}

// The window system can ask to close even without a close button, for example by a keyboard
// shortcut, so a forced dialog refuses here as well as in reject().
void UpgradeDialog::closeEvent(QCloseEvent* event) {
    if (check_.forceUpdate) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void UpgradeDialog::reject() {
    if (check_.forceUpdate) return;
    QDialog::reject();
}

QCoro::Task<void> UpgradeDialog::install() {
    // One attempt at a time: a click and the automatic start cannot run two downloads side by
    // side.
    if (isBusy()) co_return;
    QPointer<UpgradeDialog> self(this);
    // Copies held by the coroutine itself: after a co_await the dialog and its members may be
    // gone, while the repository is still needed to discard the installer or end the process.
    const std::shared_ptr<DesktopUpgradeRepository> repository = repository_;
    const AppUpgradeCheck check = check_;
    downloading_ = true;
    installing_ = false;
    // Reset together with error_, so that mustQuit() is false during the new attempt.
    cannotInstall_ = false;
    error_.reset();
    progress_.reset();
    refresh();
    // The catch blocks only note the failure; it is put into the dialog in one place at the end.
    std::optional<QString> failure;
    bool launchFailed = false;
    try {
        if (check.isStoreUpdate()) {
            repository->openExternalLink(check.storeUrl);
            // Downloading stays set: a forced dialog keeps its busy state and cannot be left.
            if (self && !check.forceUpdate) self->accept();
            co_return;
        }
        auto onProgress = [self](qint64 done, qint64 total) {
            // Without a known total there is no fraction and the bar keeps moving. With one, 3 of
            // 12 bytes give 0.25.
            if (self && total > 0) self->setProgress(double(done) / double(total));
        };
        auto downloading = repository->downloadInstaller(check, onProgress);
        const QString installer = co_await std::move(downloading);
        if (!self) {
            // Nobody will launch it: the verified installer does not stay behind.
            repository->discardInstaller(installer);
            co_return;
        }
        // Both flags change before refresh(), so isBusy() holds without a gap from the download to
        // the installation.
        downloading_ = false;
        installing_ = true;
        progress_.reset();
        refresh();
        auto launching = repository->launchInstaller(installer);
        co_await std::move(launching);
        // The relay waits for this process: it must end even if the dialog went meanwhile.
        repository->exitForInstall();
        // installing_ stays set on purpose: the buttons must not come back while the process is
        // ending.
        co_return;
    } catch (const InstallerLaunchError& error) {
        failure = formatDesktopApiError(error, kInstallFailedText);
        // Kept apart from other failures because it alone turns "重试" into "退出" in a forced update;
        // an optional one just shows the error and can be tried again.
        launchFailed = true;
    } catch (const UpgradeCancelled&) {
        // Back where it was before the download, with no failure shown; a forced update
        // offers "重试".
        if (self && check.forceUpdate) failure = DesktopUpgradeRepository::kCancelledText;
        else if (self) {
            downloading_ = false;
            installing_ = false;
            refresh();
            co_return;
        }
    } catch (const std::exception& error) {
        failure = formatDesktopApiError(error, kInstallFailedText);
    }
    if (!self || !failure) co_return;
    downloading_ = false;
    installing_ = false;
    // mustQuit() reads cannotInstall_ and error_ together, so both are set before refresh().
    cannotInstall_ = launchFailed;
    error_ = failure;
    refresh();
}

QCoro::Task<void> showDesktopUpgradeDialog(QWidget* context, std::shared_ptr<DesktopUpgradeRepository> repository,
                                           AppUpgradeCheck check, std::exception_ptr initialError) {
    auto* dialog = new UpgradeDialog(std::move(repository), std::move(check), initialError, context);
    // The dialog deletes itself on closing, so the pointer must not be used after the co_await.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await awaitDialog(dialog);
}

QCoro::Task<void> showDesktopUpgradeDialog(QWidget* context, ProviderContainer& container, AppUpgradeCheck check,
                                           std::exception_ptr initialError) {
    // The container is read before the first suspension; after that only the repository is held.
    co_await showDesktopUpgradeDialog(context, container.read(upgradeRepositoryProvider), std::move(check),
                                      initialError);
}

}  // namespace orvane

#include "moc_upgrade_dialog.cpp"
