#pragma once

// "关于与升级": the version with its update check, the upgrade card with the download's
// progress, the help link and the footer links, and the diagnostic file uploaded as a
// feedback ticket. Links from the about data open only over http or https. The diagnostic
// file names no home folder: the data folder is written with "~" for the home folder and each
// file relative to it; it is deleted after the upload whether that worked or not.

#include "domain/account/account_models.h"
#include "domain/chat/uploaded_file.h"
#include "domain/upgrade/app_upgrade_check.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class AppFullText;
class AppPrimaryButton;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace orvane {

class PaneFrame;
class ProviderContainer;
class SettingsActionRow;
class UpgradeProgressView;

// What the diagnostic file says, gathered by the pane.
struct DiagnosticInputs {
    QString version;      // version text
    int buildNumber = 0;
    QString osVersion;
    QString httpBase;
    QString dataFolder;
    QString homeFolder;
    QDateTime generatedAt;
};

// The system the client runs on, as the diagnostic file names it: "windows", "linux", "macos".
QString diagnosticPlatformName();

// The file's text: six head lines, then one "file=<relative path> size=<bytes>" line per
// regular file below the data folder in the walk's order (links not followed).
QString buildDiagnosticText(const DiagnosticInputs& inputs);

class AboutUpgradePane : public QWidget {
    Q_OBJECT
public:
    // Where the pane gets what it does not take from the providers; tests replace it.
    struct Environment {
        QString dataFolder;
        QString homeFolder;
        QString scratchRoot;  // where the diagnostic file's private folder goes; empty: the cache folder
        QString hostName;
        QString osVersion;
        std::function<void(const QString& url)> openUrl;  // the checked URL, http(s) only
        std::function<QCoro::Task<UploadedFile>(QString path, QString fileTag)> upload;
    };
    static Environment defaultEnvironment(ProviderContainer& container);

    AboutUpgradePane(ProviderContainer& container, std::function<void()> openFeedback, Environment environment,
                     QWidget* parent = nullptr);
    AboutUpgradePane(ProviderContainer& container, std::function<void()> openFeedback, QWidget* parent = nullptr)
        : AboutUpgradePane(container, std::move(openFeedback), defaultEnvironment(container), parent) {}

    PaneFrame* frame() const { return frame_; }
    QString statusText() const;
    QString errorText() const;
    bool checking() const { return checking_; }
    bool installing() const { return installing_; }
    bool downloading() const { return downloading_; }
    // "取消下载", shown while the installer downloads.
    QPushButton* cancelButton() const { return cancelButton_; }
    QAbstractButton* checkButton() const;
    // The upgrade card's button; null while no card is shown.
    QAbstractButton* installButton() const;
    QString cardText() const;
    // Why the about data is missing; "" once it loaded (or while it loads).
    QString aboutErrorText() const;
    QAbstractButton* aboutRetryButton() const;

    QCoro::Task<void> loadAbout();
    QCoro::Task<void> checkUpdate();
    QCoro::Task<void> install();
    // Ends the running download; the pane says "已取消下载" and offers the update again.
    void cancelDownload();
    QCoro::Task<void> uploadLogs();
    // Resolves a link of the about data and opens it when it is http or https.
    void openLink(const QString& link);
    // An agreement's link ("服务协议", "隐私协议"); says so when there is none to open.
    void openAgreement(const QString& link, const QString& name);

private:
    void refresh();
    void setStatus(std::optional<QString> status);
    void setError(std::optional<QString> error);

    ProviderContainer& container_;
    std::function<void()> openFeedback_;
    Environment environment_;
    std::optional<AccountAbout> about_;
    std::optional<AppUpgradeCheck> check_;
    bool checking_ = false;
    bool installing_ = false;
    bool uploadingLogs_ = false;
    bool loadingAbout_ = false;
    std::optional<QString> aboutError_;
    bool downloading_ = false;
    std::optional<double> progress_;
    std::optional<QString> status_;
    std::optional<QString> error_;

    PaneFrame* frame_;
    SettingsActionRow* versionRow_;
    AppPrimaryButton* checkButton_;
    QLabel* statusLabel_;
    QWidget* upgradeSection_;
    QLabel* cardLines_;
    AppFullText* cardNotes_;
    UpgradeProgressView* progressView_;
    AppPrimaryButton* installButton_;
    QPushButton* cancelButton_;
    QLabel* errorLabel_;
    QWidget* aboutFailure_;
    QLabel* aboutErrorLabel_;
    QAbstractButton* aboutRetry_;
    QWidget* helpSection_;
};

}  // namespace orvane
