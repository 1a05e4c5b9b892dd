/*
 * Builds the about pane once in the constructor and afterwards updates it through refresh(), which
 * sets texts, visibility and button actions from the member fields. The coroutines for about data,
 * update check, install and log upload each set a busy flag, await a repository or client, and
 * store the outcome in those fields. The pane may be destroyed during an await, so they hold a
 * QPointer and test it before touching a member again. install() works on the answer that
 * checkUpdate() stored, and a new check is refused while an install runs.
 */
#include "features/account/presentation/about_upgrade_pane.h"

#include "core/widgets/app_form_submit.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/platform/app_identity.h"
#include "core/platform/scratch_folder.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_primary_button.h"
#include "features/account/data/account_repository.h"
#include "features/account/presentation/settings_kit.h"
#include "features/account/presentation/settings_panes.h"
#include "features/providers/app_providers.h"
#include "features/upgrade/data/desktop_upgrade_repository.h"
#include "features/upgrade/presentation/upgrade_dialog.h"
#include "features/upgrade/presentation/upgrade_progress_view.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>


namespace orvane {

namespace {

constexpr int kPrimaryWidth = 136;
constexpr int kCardInset = 22;
constexpr int kCardPadding = 14;
constexpr int kNotesLines = 12;  // release notes shown before they scroll
// Sent as the ticket's feedbackType by uploadLogs().
constexpr int kFeedbackTypeDiagnostic = 5;
// Title of the version row until the about data arrives, and afterwards too if the server's name
// is blank.
const QString kDefaultAppName = QStringLiteral("ziz");
const QString kCheckFailedText = QStringLiteral("检查更新失败");
const QString kInstallFailedText = QStringLiteral("下载或静默安装失败");
const QString kUploadFailedText = QStringLiteral("上传日志失败");
const QString kAboutFailedText = QStringLiteral("关于信息加载失败");

// Writes a path below the home folder with "~". With home "/home/a", "/home/a/x/data" becomes
// "~/x/data": the first 7 characters are cut and the slash stays.
QString homeRelative(const QString& path, const QString& home) {
    const QString clean = QDir::cleanPath(path);
    const QString root = QDir::cleanPath(home);
    // The added slash keeps "/home/ab" from matching home "/home/a". An empty home must be ruled
    // out first, or the prefix would be a bare "/" and match each absolute path.
    if (!root.isEmpty() && (clean == root || clean.startsWith(root + u'/')))
        return u'~' + clean.mid(root.size());
    return clean;
}

QLabel* footerLink(const QString& text, std::function<void()> onTap, QWidget* parent) {
    auto* link = plainLabel(text, parent);
    link->setObjectName(QStringLiteral("aboutFooterLink"));
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(AppTheme::of(parent).font(AppTextRole::BodySmall));
    setThemedTextColor(link, &AppColors::primary);
    // A label has no click of its own: a release on it runs the action.
    struct Tap : QObject {
        std::function<void()> onTap;
        // Returns false so that the label still gets the event after the action has run.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonRelease &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                guarded(QStringLiteral("about footer link"), onTap);
            return false;
        }
    };
    auto* tap = new Tap;
    // The link owns the filter, so the filter and its callback are freed together with the label.
    tap->setParent(link);
    tap->onTap = std::move(onTap);
    link->installEventFilter(tap);
    return link;
}

// Replaces the button's callback on each refresh. When not enabled it passes an empty function, so
// no earlier action stays behind on the button.
void setAction(AppPrimaryButton* button, bool enabled, std::function<void()> action) {
    button->setOnPressed(enabled ? std::move(action) : std::function<void()>());
}

}  // namespace

QString diagnosticPlatformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    // Any other system reports Qt's kernel type, so readers of the file can meet more than the
    // three fixed names.
    return QSysInfo::kernelType();
#endif
}

QString buildDiagnosticText(const DiagnosticInputs& in) {
    QString text;
    // Ends each line with a newline, the last one included, so the text can be extended without a
    // separator check.
    auto line = [&](const QString& l) { text += l + u'\n'; };
    line(QStringLiteral("app=ziz"));
    // Version "1.2.0" with build 34 gives "version=1.2.0+34".
    line(QStringLiteral("version=%1+%2").arg(in.version).arg(in.buildNumber));
    line(QStringLiteral("platform=") + diagnosticPlatformName() + u' ' + in.osVersion);
    line(QStringLiteral("httpBase=") + in.httpBase);
    line(QStringLiteral("supportDir=") + homeRelative(in.dataFolder, in.homeFolder));
    line(QStringLiteral("generatedAt=") + in.generatedAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    const QDir root(in.dataFolder);
    // QDir takes an empty path as the working directory, so emptiness is tested on its own;
    // otherwise an unrelated folder would be listed. A missing folder leaves just the head lines.
    if (in.dataFolder.isEmpty() || !root.exists()) return text;
    // Hidden files are listed as well, at any depth. Only names and sizes are gathered; the files
    // are not opened.
    QDirIterator it(in.dataFolder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Repeats the filter's conditions on the entry itself, so a size is written for regular
        // files alone.
        if (!info.isFile() || info.isSymLink()) continue;
        // With data folder "/d", a 120-byte "/d/logs/a.txt" gives "file=logs/a.txt size=120".
        line(QStringLiteral("file=") + root.relativeFilePath(path) + QStringLiteral(" size=") + QString::number(info.size()));
    }
    return text;
}

// Fills the environment from the system and the providers. scratchRoot stays empty here, which
// selects the default place for the diagnostic file.
AboutUpgradePane::Environment AboutUpgradePane::defaultEnvironment(ProviderContainer& container) {
    Environment env;
    env.dataFolder = AccountStoragePane::defaultServices(container).dataFolder;
    env.homeFolder = QDir::homePath();
    env.hostName = QHostInfo::localHostName();
    env.osVersion = QSysInfo::prettyProductName();
    const std::shared_ptr<DesktopUpgradeRepository> upgrade = container.read(upgradeRepositoryProvider);
    // Captures the repository by shared pointer, so the callback stays valid without going back to
    // the container. The upload callback below does the same with the client.
    env.openUrl = [upgrade](const QString& url) { upgrade->openExternalLink(url); };
    const std::shared_ptr<ImApiClient> api = container.read(apiClientProvider);
    env.upload = [api](QString path, QString tag) { return api->uploadFile(std::move(path), std::move(tag)); };
    return env;
}

AboutUpgradePane::AboutUpgradePane(ProviderContainer& container, std::function<void()> openFeedback,
                                   Environment environment, QWidget* parent)
    : QWidget(parent), container_(container), openFeedback_(std::move(openFeedback)),
      environment_(std::move(environment)) {
    frame_ = installPaneFrame(this, QStringLiteral("关于与升级"), QStringLiteral("aboutUpgradePane"));
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& colors = theme.colors();
    PaneRows rows(frame_);
    QWidget* body = rows.body();

    rows.add(sectionTitle(QStringLiteral("版本信息"), body));
    checkButton_ = new AppPrimaryButton(QStringLiteral("检查更新"), {}, AppIcons::kRefreshCw, kPrimaryWidth, body);
    checkButton_->setObjectName(QStringLiteral("aboutCheckButton"));
    // The name shown here is provisional; loadAbout() swaps the whole row once the server's name
    // is known.
    versionRow_ = new SettingsActionRow(AppIcons::kInfo, kDefaultAppName,
                                        QStringLiteral("当前版本 %1 (%2)").arg(AppIdentity::version()).arg(AppIdentity::buildNumber()),
                                        checkButton_, {}, false, body);
    versionRow_->setObjectName(QStringLiteral("aboutVersionRow"));
    rows.add(versionRow_);
    statusLabel_ = plainLabel({}, body);
    statusLabel_->setObjectName(QStringLiteral("aboutStatus"));
    statusLabel_->setFont(theme.font(AppTextRole::BodySmall));
    setThemedTextColor(statusLabel_, &AppColors::onSurfaceVariant);
    // Lines of the pane's own text start where the rows' text does.
    statusLabel_->setContentsMargins(kCardInset, 0, kCardInset, 0);
    rows.add(statusLabel_);

    // Without the about data the pane still works, but says why links and help are missing.
    aboutFailure_ = new QWidget(body);
    aboutFailure_->setObjectName(QStringLiteral("aboutLoadFailure"));
    auto* failureRow = new QHBoxLayout(aboutFailure_);
    failureRow->setContentsMargins(kCardInset, 0, kCardInset, 0);
    aboutErrorLabel_ = plainLabel({}, aboutFailure_);
    aboutErrorLabel_->setWordWrap(true);
    aboutErrorLabel_->setFont(theme.font(AppTextRole::BodySmall));
    setThemedTextColor(aboutErrorLabel_, &AppColors::error);
    failureRow->addWidget(aboutErrorLabel_, 1);
    auto* retry = new QPushButton(QStringLiteral("重试"), aboutFailure_);
    retry->setProperty("variant", QStringLiteral("text"));
    // Inside a dialog an auto-default button would react to Enter pressed elsewhere; this one is
    // meant to be clicked.
    retry->setAutoDefault(false);
    retry->setCursor(Qt::PointingHandCursor);
    aboutRetry_ = retry;
    // The pane as context object drops the connection when the pane is destroyed. loadAbout()
    // itself ignores a click while a load is running.
    connect(retry, &QPushButton::clicked, this, [this] { fireAndForget(loadAbout(), QStringLiteral("about data")); });
    failureRow->addWidget(retry);
    rows.add(aboutFailure_);

    // Title and card share one parent, so refresh() shows or hides both with a single call, and
    // installButton() can read the card's state from it.
    upgradeSection_ = new QWidget(body);
    auto* upgradeColumn = new QVBoxLayout(upgradeSection_);
    upgradeColumn->setContentsMargins(0, 0, 0, 0);
    upgradeColumn->addWidget(sectionTitle(QStringLiteral("升级中心"), upgradeSection_));
    auto* card = new QWidget(upgradeSection_);
    card->setObjectName(QStringLiteral("aboutUpgradeCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The object-name selector keeps the background and rounding on the card; a bare rule would
    // also reach the labels and buttons inside.
    card->setStyleSheet(QStringLiteral("#aboutUpgradeCard { background: %1; border-radius: 10px; }").arg(colors.surface.name()));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    cardLines_ = plainLabel({}, card);
    cardLines_->setObjectName(QStringLiteral("aboutUpgradeLines"));
    cardLines_->setWordWrap(true);
    cardColumn->addWidget(cardLines_);
    // The release notes are the server's and may be long: whole, scrolling past a dozen lines.
    cardNotes_ = new AppFullText({}, card, kNotesLines);
    cardNotes_->setObjectName(QStringLiteral("aboutUpgradeNotes"));
    cardColumn->addWidget(cardNotes_);
    progressView_ = new UpgradeProgressView(QStringLiteral("aboutUpgradeProgress"), card);
    cardColumn->addWidget(progressView_);
    installButton_ = new AppPrimaryButton(QStringLiteral("立即更新"), {}, AppIcons::kDownload, kPrimaryWidth, card);
    installButton_->setObjectName(QStringLiteral("aboutInstallButton"));
    // A download that stalls can be ended at once instead of waiting for its time-out.
    cancelButton_ = new QPushButton(QStringLiteral("取消下载"), card);
    cancelButton_->setObjectName(QStringLiteral("aboutCancelDownload"));
    cancelButton_->setProperty("variant", QStringLiteral("outlined"));
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelDownload(); });
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addWidget(installButton_);
    actions->addWidget(cancelButton_);
    actions->addStretch();
    cardColumn->addLayout(actions);
    // Inset like the rows above, so the card does not run to the pane's edges.
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(kCardInset, 0, kCardInset, 0);
    cardRow->addWidget(card);
    upgradeColumn->addLayout(cardRow);
    rows.add(upgradeSection_);

    errorLabel_ = plainLabel({}, body);
    errorLabel_->setObjectName(QStringLiteral("aboutError"));
    errorLabel_->setWordWrap(true);
    setThemedTextColor(errorLabel_, &AppColors::error);
    errorLabel_->setContentsMargins(kCardInset, 0, kCardInset, 0);
    rows.add(errorLabel_);

    helpSection_ = new QWidget(body);
    auto* helpColumn = new QVBoxLayout(helpSection_);
    helpColumn->setContentsMargins(0, 0, 0, 0);
    helpColumn->addWidget(sectionTitle(QStringLiteral("帮助"), helpSection_));
    // about_ is still empty at this point, so the action reads it at click time. The agreement
    // links in the footer do the same.
    helpColumn->addWidget(new SettingsActionRow(AppIcons::kCircleHelp, QStringLiteral("查看帮助"), {}, nullptr,
                                                [this] { openLink(about_ ? about_->helpUrl : QString()); }, false,
                                                helpSection_));
    rows.add(helpSection_);

    auto* footer = new QWidget(body);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->addStretch();
    auto addLink = [&](const QString& text, std::function<void()> onTap) {
        // The leading stretch counts as one item. Before the first link the count is 1, so no bar
        // is added; before the second it is 2, so a bar comes between them.
        if (footerRow->count() > 1) {
            auto* bar = plainLabel(QStringLiteral("|"), footer);
            setThemedTextColor(bar, &AppColors::onSurfaceVariant);
            footerRow->addWidget(bar);
        }
        footerRow->addWidget(footerLink(text, std::move(onTap), footer));
    };
    addLink(QStringLiteral("服务协议"),
            [this] { openAgreement(about_ ? about_->userAgreementUrl : QString(), QStringLiteral("服务协议")); });
    addLink(QStringLiteral("隐私协议"),
            [this] { openAgreement(about_ ? about_->privacyPolicyUrl : QString(), QStringLiteral("隐私协议")); });
    addLink(QStringLiteral("意见反馈"), [this] {
        // The callback is the caller's and may be empty; calling an empty std::function would
        // throw.
        if (openFeedback_) openFeedback_();
    });
    addLink(QStringLiteral("上传日志"), [this] { fireAndForget(uploadLogs(), QStringLiteral("upload logs")); });
    footerRow->addStretch();
    rows.add(footer);

    frame_->setBody(body);
    // Must come after all widgets are built, since it touches nearly all of them. It hides the
    // status, error, card and help parts, which have nothing to show yet.
    refresh();
    // A QCoro task starts at once, so loadAbout() runs inside the constructor up to its first
    // suspension and calls refresh() there.
    fireAndForget(loadAbout(), QStringLiteral("about data"));
}

QString AboutUpgradePane::statusText() const { return status_.value_or(QString()); }
QString AboutUpgradePane::errorText() const { return error_.value_or(QString()); }
QAbstractButton* AboutUpgradePane::checkButton() const { return checkButton_; }
// isHidden() reflects the explicit setVisible() of refresh(), so the button is returned even while
// the pane itself is not on screen.
QAbstractButton* AboutUpgradePane::installButton() const { return upgradeSection_->isHidden() ? nullptr : installButton_; }
// The labels keep their last text when the card is hidden, so this can return an earlier answer's
// text.
QString AboutUpgradePane::cardText() const { return cardLines_->text() + u'\n' + cardNotes_->fullText(); }
QString AboutUpgradePane::aboutErrorText() const { return aboutError_.value_or(QString()); }
QAbstractButton* AboutUpgradePane::aboutRetryButton() const { return aboutFailure_->isHidden() ? nullptr : aboutRetry_; }

// Draws the whole state from the fields and changes none of them, so it can be called at any time
// on the GUI thread. Code that changes a field must call it afterwards, or the pane keeps showing
// the old state.
void AboutUpgradePane::refresh() {
    checkButton_->setLabel(checking_ ? QStringLiteral("检查中") : QStringLiteral("检查更新"));
    // Off during an install as well, matching the guard at the top of checkUpdate().
    setAction(checkButton_, !checking_ && !installing_,
              [this] { fireAndForget(checkUpdate(), QStringLiteral("upgrade check")); });
    statusLabel_->setText(statusText());
    statusLabel_->setVisible(status_.has_value());

    // Both conditions matter: check_ is empty before the first answer, and an answer without an
    // update hides a card shown earlier. The block below dereferences check_ and relies on this.
    const bool card = check_ && check_->hasUpdate;
    upgradeSection_->setVisible(card);
    if (card) {
        QStringList lines{QStringLiteral("新版本 %1 (%2)").arg(check_->versionName).arg(check_->versionCode)};
        // A size of zero or less counts as unknown and its line is left out.
        if (check_->fileSize > 0) lines << QStringLiteral("安装包 ") + formatStorageBytes(check_->fileSize);
        const QString log = check_->changelog.trimmed();
        // The limit of 2 fits the most that can be built above: the version line and the size
        // line.
        cardLines_->setText(shownLines(lines.join(u'\n'), 2));
        cardNotes_->setFullText(log.isEmpty() ? QStringLiteral("发现新版本，建议立即更新。") : log);
        progressView_->setVisible(installing_);
        // progress_ is empty until the first report with a known total, so the view is also given
        // a state without a fraction.
        progressView_->showProgress(progress_, QStringLiteral("正在下载…"));
        installButton_->setLabel(installing_ ? QStringLiteral("请稍候") : QStringLiteral("立即更新"));
        // downloading_ covers just the transfer, while installing_ lasts through the launch; the
        // cancel button therefore goes away before the installer starts.
        cancelButton_->setVisible(downloading_);
        setAction(installButton_, !installing_ && check_->canDownload(),
                  [this] { fireAndForget(install(), QStringLiteral("upgrade install")); });
    }
    errorLabel_->setText(errorText());
    errorLabel_->setVisible(error_.has_value());
    // A help link of blanks counts as missing, so the row never offers an empty target.
    helpSection_->setVisible(about_ && !about_->helpUrl.trimmed().isEmpty());
    aboutErrorLabel_->setText(aboutErrorText());
    aboutFailure_->setVisible(aboutError_.has_value());
    // During a retry the earlier error stays visible and only its button is disabled.
    aboutRetry_->setEnabled(!loadingAbout_);
}

// Sets one field and redraws. setError() does the same for the other; neither clears its
// counterpart, so callers reset that first when just one should show.
void AboutUpgradePane::setStatus(std::optional<QString> status) {
    status_ = std::move(status);
    refresh();
}

void AboutUpgradePane::setError(std::optional<QString> error) {
    error_ = std::move(error);
    refresh();
}

// Loads the about data, at construction and on retry. A second call while one runs returns at
// once. A failure leaves about_ as it was and fills aboutError_.
QCoro::Task<void> AboutUpgradePane::loadAbout() {
    if (loadingAbout_) co_return;
    QPointer<AboutUpgradePane> self(this);
    // The local shared pointer lives in the coroutine's frame and keeps the repository alive
    // through the await, even if the pane goes away.
    const std::shared_ptr<AccountRepository> account = container_.read(accountRepositoryProvider);
    loadingAbout_ = true;
    refresh();
    std::optional<AccountAbout> about;
    std::exception_ptr failure;
    try {
        auto loading = account->fetchAbout();
        about = co_await std::move(loading);
    } catch (...) {
        // Kept for later so that the pane's existence is tested once, for success and failure
        // alike, before any member is written.
        failure = std::current_exception();
    }
    if (!self) co_return;
    loadingAbout_ = false;
    // An empty value here means the await threw, so failure is set.
    if (!about) {
        // The pane works without it (the default name, no help section), and says so.
        aboutError_ = appFormErrorText(failure, kAboutFailedText);
        refresh();
        co_return;
    }
    aboutError_.reset();
    about_ = std::move(about);
    const QString name = about_->appName.trimmed();
    // The row's title is fixed at construction; rebuild it with the server's name.
    auto* row = new SettingsActionRow(AppIcons::kInfo, name.isEmpty() ? kDefaultAppName : name, versionRow_->subtitle(),
                                      checkButton_, {}, false, versionRow_->parentWidget());
    // The replacement takes over the object name, so lookups by name still find the row.
    row->setObjectName(QStringLiteral("aboutVersionRow"));
    // The layout hands back the old row's item, which is ours to free.
    delete versionRow_->parentWidget()->layout()->replaceWidget(versionRow_, row);
    // The check button was passed to the new row above. It must have left the old row by the time
    // the event loop deletes that one, since Qt deletes children with their parent.
    versionRow_->deleteLater();
    // The next load takes subtitle and parent from this pointer, so it must not keep pointing at
    // the row about to be deleted.
    versionRow_ = row;
    refresh();
}

// Resolves the link against the API's base URL. An empty result is dropped silently here;
// openAgreement() is the variant that tells the user.
void AboutUpgradePane::openLink(const QString& link) {
    const QString url = ImApiClient::resolveAboutUrl(link, container_.read(apiClientProvider)->baseUrl());
    if (url.isEmpty()) return;
    try {
        // The callback may throw on a link it refuses; the handler turns that into a message on
        // the pane.
        if (environment_.openUrl) environment_.openUrl(url);
    } catch (const std::exception& error) {
        showPaneFailure(this, formatDesktopApiError(error, DesktopUpgradeRepository::kUnsafeLinkText));
    }
}

void AboutUpgradePane::openAgreement(const QString& link, const QString& name) {
    // Resolved here only to choose between opening and explaining. openLink() gets the raw link
    // and resolves it again.
    const QString url = ImApiClient::resolveAboutUrl(link, container_.read(apiClientProvider)->baseUrl());
    if (url.isEmpty()) {
        // Tells apart two causes: the data loaded but holds no usable link, or the data has not
        // loaded at all.
        showPaneFailure(this, about_ ? QStringLiteral("暂未提供%1").arg(name)
                                     : QStringLiteral("关于信息未能加载，暂时无法打开%1").arg(name));
        return;
    }
    openLink(link);
}

// Asks for an update and stores the answer in check_, from which refresh() draws the card and
// install() works.
QCoro::Task<void> AboutUpgradePane::checkUpdate() {
    if (checking_ || installing_) co_return;
    QPointer<AboutUpgradePane> self(this);
    const std::shared_ptr<DesktopUpgradeRepository> upgrade = container_.read(upgradeRepositoryProvider);
    checking_ = true;
    // Clears the last outcome so that it does not stand beside the new check. check_ is kept, so
    // an earlier card stays visible meanwhile.
    error_.reset();
    status_.reset();
    refresh();
    std::optional<AppUpgradeCheck> answer;
    std::optional<QString> failure;
    try {
        auto checking = upgrade->check();
        answer = co_await std::move(checking);
    } catch (const std::exception& error) {
        failure = formatDesktopApiError(error, kCheckFailedText);
    }
    if (!self) co_return;
    checking_ = false;
    if (failure) {
        // check_ is not touched on failure, so an update found earlier can still be installed.
        setError(failure);
        co_return;
    }
    check_ = answer;
    if (!answer->hasUpdate) status_ = QStringLiteral("已是最新版本 ") + AppIdentity::version();
    refresh();
    // The card is drawn before the forced dialog opens. Nothing after that await uses the pane, so
    // it needs no further existence test.
    if (answer->hasUpdate && answer->forceUpdate) {
        auto showing = showDesktopUpgradeDialog(this, upgrade, *answer);
        co_await std::move(showing);
    }
}

// Takes the stored answer through download, launch and exit. A store update only opens its page.
// Cancelling or failing brings the pane back to idle with the update still on offer.
QCoro::Task<void> AboutUpgradePane::install() {
    if (installing_ || !check_ || !check_->canDownload()) co_return;
    QPointer<AboutUpgradePane> self(this);
    const std::shared_ptr<DesktopUpgradeRepository> upgrade = container_.read(upgradeRepositoryProvider);
    // A copy in the coroutine's frame, because check_ would vanish with the pane while the
    // download still runs.
    const AppUpgradeCheck check = *check_;
    installing_ = true;
    error_.reset();
    status_.reset();
    progress_.reset();
    refresh();
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        // Nothing is downloaded on this path, so the busy flag is cleared right after opening the
        // page. If opening throws, the handler below shows the failure.
        if (check.isStoreUpdate()) {
            upgrade->openExternalLink(check.storeUrl);
            if (self) {
                installing_ = false;
                refresh();
            }
            co_return;
        }
        auto onProgress = [self](qint64 done, qint64 total) {
            // An unknown total would mean dividing by zero, so such reports are skipped. With 30
            // of 120 bytes done, progress_ becomes 0.25.
            if (!self || total <= 0) return;
            self->progress_ = double(done) / double(total);
            self->refresh();
        };
        // Set before the download starts, because cancelDownload() does nothing while this flag is
        // false and refresh() ties the cancel button to it.
        downloading_ = true;
        refresh();
        auto downloading = upgrade->downloadInstaller(check, onProgress);
        const QString installer = co_await std::move(downloading);
        if (!self) {
            // Nobody will launch it: the verified installer does not stay behind.
            upgrade->discardInstaller(installer);
            co_return;
        }
        // From here cancelling has no effect; the redraw in setStatus() removes its button.
        downloading_ = false;
        setStatus(QStringLiteral("正在静默安装…"));
        auto launching = upgrade->launchInstaller(installer);
        co_await std::move(launching);
        // The relay waits for this process to end, so it ends even if the pane went meanwhile.
        upgrade->exitForInstall();
        // installing_ stays true on this path, so neither the check nor the install button can
        // start new work while the process ends.
        co_return;
    } catch (const UpgradeCancelled&) {
        // Kept apart from failure: a cancel is the user's choice and ends as a status line, not as
        // an error.
        cancelled = true;
    } catch (const std::exception& error) {
        failure = formatDesktopApiError(error, kInstallFailedText);
    }
    if (!self) co_return;
    // Both flags are cleared together, since the exception may come from the download or from the
    // launch.
    installing_ = false;
    downloading_ = false;
    // Only the outcome shows: no "installing" line beside a failed launch.
    status_ = cancelled ? std::optional<QString>(DesktopUpgradeRepository::kCancelledText) : std::nullopt;
    // Its refresh() draws the flags and the status set above as well. An empty failure clears the
    // error line.
    setError(failure);
}

// Only asks the repository to stop. The pane's fields change later, when the download awaited in
// install() ends.
void AboutUpgradePane::cancelDownload() {
    if (!downloading_) return;
    container_.read(upgradeRepositoryProvider)->cancelDownload();
}

// Writes the diagnostic text to a private file, uploads it, then files a ticket that carries the
// resulting address. A failed write or upload throws before the ticket is submitted.
QCoro::Task<void> AboutUpgradePane::uploadLogs() {
    // One ticket per upload, however often the link is clicked meanwhile.
    if (uploadingLogs_) co_return;
    uploadingLogs_ = true;
    QPointer<AboutUpgradePane> self(this);
    const std::shared_ptr<ImApiClient> api = container_.read(apiClientProvider);
    const std::shared_ptr<AccountRepository> account = container_.read(accountRepositoryProvider);
    // Copied because the upload callback and the host name are used across awaits, when the pane
    // and its environment_ may be gone.
    const Environment env = environment_;
    setStatus(QStringLiteral("正在打包诊断信息…"));
    DiagnosticInputs inputs;
    inputs.version = AppIdentity::version();
    inputs.buildNumber = AppIdentity::buildNumber();
    inputs.osVersion = env.osVersion;
    inputs.httpBase = api->baseUrl();
    inputs.dataFolder = env.dataFolder;
    inputs.homeFolder = env.homeFolder;
    inputs.generatedAt = QDateTime::currentDateTime();
    // The file lists the data folder: written owner-only into a folder of this upload's own.
    ScratchFolder scratch(env.scratchRoot);
    const QString path = scratch.newFile(QStringLiteral("orvane-desktop-diag-"), QStringLiteral(".txt"));
    std::optional<QString> failure;
    try {
        QFile file(path);
        // An empty path means no scratch file could be made. The flush matters because QFile
        // buffers writes: a full disk may show up only there.
        if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(buildDiagnosticText(inputs).toUtf8()) < 0 || !file.flush())
            throw FileSystemError(QStringLiteral("无法写入诊断文件"));
        // Closed before the upload reads it by path; on Windows an open handle could also block
        // the removal below.
        file.close();
        auto uploading = env.upload(path, QStringLiteral("feedback"));
        const UploadedFile uploaded = co_await std::move(uploading);
        QString address;
        // The first non-empty address wins. If fullDownloadUrl is empty and downloadUrl is "/f/1",
        // "/f/1" is used. If all four are empty, the ticket goes out without an attachment.
        for (const QString& candidate :
             {uploaded.fullDownloadUrl, uploaded.downloadUrl, uploaded.fullPreviewUrl, uploaded.previewUrl}) {
            if (!candidate.isEmpty()) {
                address = candidate;
                break;
            }
        }
        // The contact is the user's, not the support's own address: left empty.
        auto submitting = account->submitFeedback(QString(), QStringLiteral("用户从关于页上传诊断信息，详见附件。"),
                                                  QStringLiteral("桌面端诊断日志"), kFeedbackTypeDiagnostic, env.hostName,
                                                  address.isEmpty() ? QStringList() : QStringList{address});
        co_await std::move(submitting);
    } catch (const std::exception& error) {
        failure = formatDesktopApiError(error, kUploadFailedText);
    }
    // The file holds the data folder's listing: it never stays behind, whatever happened (the
    // folder goes with `scratch`).
    if (!path.isEmpty()) QFile::remove(path);
    // Tested only after the file is removed, so the cleanup also happens when the pane was closed
    // during the upload.
    if (!self) co_return;
    uploadingLogs_ = false;
    if (failure) {
        // Drops the progress line so that it does not stand beside the error; setError() does the
        // redraw.
        status_.reset();
        setError(failure);
        co_return;
    }
    setStatus(QStringLiteral("诊断日志已提交"));
    showPaneNotice(this, QStringLiteral("诊断日志已上传"));
}

}  // namespace orvane

#include "moc_about_upgrade_pane.cpp"
