#pragma once

// The upgrade dialog: the versions, the change log and the download and installation with
// its progress. A forced update cannot be put off: the dialog ignores Escape and the close
// button, shows no "稍后", and starts by itself after its first frame. Once the relay has
// started the process ends, whatever became of the dialog.

#include "domain/upgrade/app_upgrade_check.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
class AppFullText;
class QPushButton;

namespace orvane {

class DesktopUpgradeRepository;
class ProviderContainer;
class UpgradeProgressView;

class UpgradeDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 420;

    UpgradeDialog(std::shared_ptr<DesktopUpgradeRepository> repository, AppUpgradeCheck check,
                  std::exception_ptr initialError = nullptr, QWidget* parent = nullptr);

    bool isBusy() const { return downloading_ || installing_; }
    bool isDownloading() const { return downloading_; }
    bool isInstalling() const { return installing_; }
    std::optional<double> progress() const { return progress_; }
    QString titleText() const;
    QString errorText() const { return error_.value_or(QString()); }
    // The primary button ("立即更新", "请稍候", "重试", or "退出" when a forced update cannot
    // start its installer here); null when none is shown.
    QPushButton* primaryButton() const;
    QPushButton* laterButton() const { return later_; }
    // "取消下载", shown while the installer downloads.
    QPushButton* cancelButton() const { return cancel_; }
    QCoro::Task<void> install();
    // Escape and a click on "稍后"; a forced dialog ignores it.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void setProgress(double value);
    bool mustQuit() const { return check_.forceUpdate && cannotInstall_ && error_.has_value(); }

    std::shared_ptr<DesktopUpgradeRepository> repository_;
    AppUpgradeCheck check_;
    bool downloading_ = false;
    bool installing_ = false;
    bool autoStartPending_ = false;
    bool cannotInstall_ = false;  // the last failure was the installer's launch
    std::optional<double> progress_;
    std::optional<QString> error_;
    QLabel* title_;
    AppFullText* changelog_;
    UpgradeProgressView* progressView_;
    QLabel* errorLabel_;
    QPushButton* later_ = nullptr;
    QPushButton* cancel_;
    QPushButton* primary_;
};

// Shows the dialog for `check` and completes when it closes.
QCoro::Task<void> showDesktopUpgradeDialog(QWidget* context, std::shared_ptr<DesktopUpgradeRepository> repository,
                                           AppUpgradeCheck check, std::exception_ptr initialError = nullptr);
QCoro::Task<void> showDesktopUpgradeDialog(QWidget* context, ProviderContainer& container, AppUpgradeCheck check,
                                           std::exception_ptr initialError = nullptr);

}  // namespace orvane
