// The about-and-upgrade pane with fake gateways: the check's status and card texts, the
// progress, the store hand-over, links (resolved against the server, http and https only),
// the diagnostic file (no home path, relative file names) and its upload as a ticket (no
// support address as contact, no images without a URL, the temporary file always removed).
#include "account_test_support.h"
#include "features/upgrade/fake_upgrade_repository.h"

#include "features/account/presentation/about_upgrade_pane.h"
#include "features/upgrade/presentation/upgrade_dialog.h"
#include "core/platform/app_identity.h"
#include "core/state/state_test_helpers.h"
#include "core/theme/app_theme.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>

#include "support/file_modes.h"
#include <QPushButton>

using namespace account_test;
using upgrade_test::FakeUpgradeRepository;
using upgrade_test::updateTo;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Puts the pane on fakes that record what it does: upgrade_ journals checks, downloads and
// launches, repository_ the about data and tickets, and the members below the uploads. Tests
// change the fakes' answers, gates and failure flags between clicks, since the pane works on the
// same objects.
class AboutPaneTest : public PaneFixture {
protected:
    std::vector<Override> extraOverrides() override {
        // The version is fixed along with the override because the status line and the diagnostic
        // text quote it, as "0.1.9" and "0.1.9+9".
        AppIdentity::setForTesting(QStringLiteral("0.1.9"), 9);
        return {upgradeRepositoryProvider.overrideWithValue(std::static_pointer_cast<DesktopUpgradeRepository>(upgrade_))};
    }
    AboutUpgradePane* showPane() {
        AboutUpgradePane::Environment env;
        // The data folder lies below the home folder so that a home path in the diagnostic text
        // would show; the scratch root lies beside it, so leftovers can be searched for on their
        // own.
        env.dataFolder = dir_.filePath(QStringLiteral("home/.local/share/RevovuZeriz"));
        env.homeFolder = dir_.filePath(QStringLiteral("home"));
        env.scratchRoot = dir_.filePath(QStringLiteral("tmp"));
        env.hostName = QStringLiteral("PC-TEST");
        env.osVersion = QStringLiteral("Windows 11");
        // Links go through the fake repository, so an accepted address ends up in its launcher's
        // calls.
        env.openUrl = [this](const QString& url) { upgrade_->openExternalLink(url); };
        // The path and tag are taken by value and so survive a suspension at the gate. A coroutine
        // lambda reaches its captures through the closure object, so that object must outlive an
        // upload that is still waiting.
        env.upload = [this](QString path, QString tag) -> QCoro::Task<UploadedFile> {
            uploadedPaths << path;
#ifdef Q_OS_UNIX
            // Permissions have to be read here, because the pane removes the file once the upload
            // is over.
            uploadedModes << std::pair(testing_support::modeOf(path),
                                       testing_support::modeOf(QFileInfo(path).absolutePath()));
#endif
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            // The content is recorded before the gate and the failure, so an upload that is held
            // or fails still counts as started.
            uploads << tag + u'|' + QString::fromUtf8(file.readAll());
            if (uploadGate) co_await uploadGate->wait();
            if (uploadFails) throw ImApiException(QStringLiteral("上传失败了"));
            // Read after the gate, so a test can still change the answer while an upload is held.
            const UploadedFile copy = uploaded;
            co_return copy;
        };
        auto* pane = new AboutUpgradePane(*container_, [this] { ++feedbackOpened; }, env, &window_);
        pane->resize(window_.size());
        pane->show();
        // Lets the events queued by showing the pane run before a test touches it.
        drainEvents();
        return pane;
    }
    // Everything below the scratch root, folders included.
    QStringList tempFiles() const {
        QStringList found;
        // Hidden entries and subfolders are included, so an empty folder left behind counts as a
        // leftover too.
        QDirIterator it(dir_.filePath(QStringLiteral("tmp")), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        return found;
    }

    // Shared with the provider override, which hands the pane this very object.
    std::shared_ptr<FakeUpgradeRepository> upgrade_ = std::make_shared<FakeUpgradeRepository>();
    QStringList uploads;
    QStringList uploadedPaths;
    // Stays empty on systems other than Unix, where the modes are not read.
    QList<std::pair<int, int>> uploadedModes;  // the file's and its folder's while uploading
    UploadedFile uploaded;
    bool uploadFails = false;
    // Without a gate an upload finishes without waiting; with one it stays suspended until the
    // test opens it.
    std::shared_ptr<Gate<bool>> uploadGate;
    int feedbackOpened = 0;
};

QStringList barTexts(const QWidget& window) {
    QStringList texts;
    // Searches the window, not the pane, because the short messages are shown there.
    for (auto* label : window.findChildren<QLabel*>(QStringLiteral("appTransientBar"))) texts.append(label->text());
    return texts;
}

// Releases `button` over the footer link labelled `text`, as a click on it ends.
void releaseOnFooterLink(QWidget& pane, const QString& text, Qt::MouseButton button) {
    for (auto* label : pane.findChildren<QLabel*>(QStringLiteral("aboutFooterLink")))
        if (label->text() == text) {
            // Only the release is sent, with no press before it. sendEvent delivers it directly,
            // so the link's handler has run by the time this returns.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), button, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(label, &release);
        }
}

TEST_F(AboutPaneTest, CheckShowsTheStatusOrTheCardAndInstallsWithProgress) {
    AboutUpgradePane* pane = showPane();
    pane->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->checking(); }));
    // The fake's answer has not been changed yet and offers no update, so the status names the
    // installed version and no card is built.
    EXPECT_EQ(pane->statusText(), "已是最新版本 0.1.9");
    EXPECT_EQ(pane->installButton(), nullptr);

    // Without a size the package line goes.
    upgrade_->answer = updateTo("0.2.0", false);
    // A changelog of blanks must not show as an empty line: the card uses its standard sentence
    // instead.
    upgrade_->answer.changelog = QStringLiteral("  ");
    pane->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->installButton() != nullptr; }));
    EXPECT_EQ(pane->cardText(), "新版本 0.2.0 (20)\n发现新版本，建议立即更新。");
    // 1536 * 1024 is 1572864 bytes, which the card shows as 1.5 MB.
    upgrade_->answer.fileSize = 1536 * 1024;
    pane->checkButton()->click();
    // Waits for the package line and not for the install button, which is already there from the
    // previous check.
    ASSERT_TRUE(waitUntil([&] { return pane->cardText().contains(QStringLiteral("安装包")); }));
    EXPECT_EQ(pane->cardText(), "新版本 0.2.0 (20)\n安装包 1.5 MB\n发现新版本，建议立即更新。");
    EXPECT_TRUE(pane->statusText().isEmpty());

    // The gate holds the download open, so the test can report progress by hand.
    upgrade_->downloadGate = std::make_shared<Gate<bool>>();
    pane->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return bool(upgrade_->progress); }));
    EXPECT_EQ(texts(pane, "aboutUpgradeProgressText"), QStringList{"正在下载…"});
    // A total of -1 means the size is unknown: no percentage can be worked out and the text stays
    // as it was.
    upgrade_->progress(5, -1);
    EXPECT_EQ(texts(pane, "aboutUpgradeProgressText"), QStringList{"正在下载…"});
    upgrade_->progress(426, 1000);
    // 426 of 1000 is 42.6 percent, shown rounded as 43.
    EXPECT_EQ(texts(pane, "aboutUpgradeProgressText"), QStringList{"下载中 43%"});
    // While an install runs, neither a second install nor a new check can be started.
    EXPECT_FALSE(pane->installButton()->isEnabled());
    EXPECT_FALSE(pane->checkButton()->isEnabled());
    EXPECT_EQ(pane->installButton()->text(), "请稍候");
    upgrade_->downloadGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return upgrade_->journal.last() == "exit"; }));
    // The order matters: the installer is launched before the program exits, and neither comes
    // before the download. Earlier entries belong to the checks, so just the last three are
    // compared.
    EXPECT_EQ(upgrade_->journal.mid(upgrade_->journal.size() - 3),
              (QStringList{"download", "launch /tmp/OrvaneIM_Setup_0.2.0.exe", "exit"}));
    EXPECT_EQ(pane->statusText(), "正在静默安装…");

}

// A stalled download is ended by "取消下载" at once; a verified download whose launch fails
// shows the failure alone, without the installing line.
TEST_F(AboutPaneTest, ADownloadCanBeCancelledAndAFailedLaunchShowsOnlyItsFailure) {
    AboutUpgradePane* pane = showPane();
    upgrade_->answer = updateTo("0.2.0", false);
    pane->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->installButton() != nullptr; }));
    EXPECT_TRUE(pane->cancelButton()->isHidden());

    // This gate is not opened, so nothing but the cancel button can end the download.
    upgrade_->downloadGate = std::make_shared<Gate<bool>>();
    pane->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->downloading(); }));
    ASSERT_TRUE(pane->cancelButton()->isVisible());
    EXPECT_TRUE(pane->cancelButton()->isEnabled());
    EXPECT_EQ(pane->cancelButton()->text(), "取消下载");
    pane->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->installing(); }));
    EXPECT_EQ(upgrade_->journal.mid(upgrade_->journal.size() - 2), (QStringList{"download", "cancel"}));
    EXPECT_EQ(pane->statusText(), "已取消下载");
    // Cancelling is the user's choice and reads as a status, not as an error.
    EXPECT_TRUE(pane->errorText().isEmpty());
    EXPECT_TRUE(pane->cancelButton()->isHidden());
    EXPECT_TRUE(pane->installButton()->isEnabled());
    EXPECT_EQ(pane->installButton()->text(), "立即更新");
    // A cancelled download must not go on to start the installer.
    EXPECT_FALSE(upgrade_->journal.contains(QStringLiteral("launch /tmp/OrvaneIM_Setup_0.2.0.exe")));

    // With the gate gone the second download finishes at once and the flow gets as far as the
    // launch.
    upgrade_->downloadGate.reset();
    upgrade_->launchFails = true;
    pane->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->installing(); }));
    // The launch is the last entry: after a failed one the program must not exit.
    EXPECT_EQ(upgrade_->journal.last(), "launch /tmp/OrvaneIM_Setup_0.2.0.exe");
    EXPECT_EQ(pane->errorText(), "无法启动安装程序");
    EXPECT_TRUE(pane->statusText().isEmpty());
    // What a user sees: the failure, and no line saying it is installing.
    EXPECT_TRUE(texts(pane, "aboutStatus").isEmpty());
    EXPECT_EQ(texts(pane, "aboutError"), QStringList{"无法启动安装程序"});
    EXPECT_TRUE(pane->installButton()->isEnabled());
    // The failure's text starts where the card above it does, not at the pane's edge.
    auto* error = pane->findChild<QLabel*>(QStringLiteral("aboutError"));
    auto* card = pane->findChild<QWidget*>(QStringLiteral("aboutUpgradeCard"));
    ASSERT_TRUE(error && card);
    // Both left edges are mapped to the pane's coordinates. contentsRect leaves out the label's
    // margins, so the text area is compared and not the widget's frame.
    EXPECT_EQ(error->mapTo(pane, error->contentsRect().topLeft()).x(), card->mapTo(pane, QPoint(0, 0)).x());
}

TEST_F(AboutPaneTest, StoreAndFailuresAndAForcedAnswer) {
    AboutUpgradePane* pane = showPane();
    // A store update without a store address downloads.
    upgrade_->answer = updateTo("0.2.0", false, "https://dl/a.exe", "store", "");
    pane->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->installButton() != nullptr; }));
    upgrade_->downloadFails = DesktopUpgradeRepository::kDigestMismatchText;
    pane->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->errorText().isEmpty(); }));
    EXPECT_EQ(pane->errorText(), "安装包校验失败（MD5 不匹配）");
    EXPECT_TRUE(upgrade_->journal.contains("download"));
    // A failed download leaves the card usable, so the user can try again.
    EXPECT_TRUE(pane->installButton()->isEnabled());

    // A store update hands over to its page, http(s) only.
    upgrade_->answer = updateTo("0.2.0", false, "", "store", "javascript:alert(1)");
    pane->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->checking(); }));
    EXPECT_TRUE(pane->errorText().isEmpty());  // a check clears it
    pane->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->errorText().isEmpty(); }));
    EXPECT_EQ(pane->errorText(), DesktopUpgradeRepository::kUnsafeLinkText);
    EXPECT_TRUE(upgrade_->launcher->calls.isEmpty());

    // The error shown before belongs to the link; the new check clears it first, and its own text
    // is compared below.
    upgrade_->checkFails = true;
    pane->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->checking() && !pane->errorText().isEmpty(); }));
    EXPECT_EQ(pane->errorText(), "检查更新失败");  // the envelope's refusal reads as the fallback

    upgrade_->checkFails = false;
    // The second argument forces the update. A forced answer opens the dialog and not just the
    // card, here even without a download address.
    upgrade_->answer = updateTo("0.2.0", true, "");
    pane->checkButton()->click();
    auto* dialog = dialogOf<UpgradeDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleText(), "需要更新到 v0.2.0");
}

TEST_F(AboutPaneTest, LinksOpenOnlyOverHttpAndTheFeedbackLinkSwitchesPages) {
    repository_->about.appName = QStringLiteral("子子");
    repository_->about.helpUrl = QStringLiteral("docs/help");
    repository_->about.userAgreementUrl = QStringLiteral("file:///etc/passwd");
    repository_->about.privacyPolicyUrl = QStringLiteral("https://orvane.example/privacy");
    AboutUpgradePane* pane = showPane();
    // The row titled with the app name appears once the about data has arrived, so waiting for it
    // ensures the links are loaded before they are used.
    auto named = [&] {
        for (auto* row : pane->findChildren<SettingsActionRow*>())
            if (row->title() == QStringLiteral("子子")) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(named));
    const QString base = container_->read(apiClientProvider)->baseUrl();
    for (auto* row : pane->findChildren<SettingsActionRow*>())
        if (row->title() == QStringLiteral("查看帮助")) row->tap();
    pane->openLink(repository_->about.userAgreementUrl);
    pane->openLink(repository_->about.privacyPolicyUrl);
    pane->openLink(QString());
    // The server's base address may end in slashes; they are cut so that exactly one joins it to
    // the relative path.
    QString expectedHelp = base;
    while (expectedHelp.endsWith(u'/')) expectedHelp.chop(1);
    // Four links were tried and two calls remain: the file address and the empty link left no
    // trace.
    EXPECT_EQ(upgrade_->launcher->calls,
              (QStringList{"open " + expectedHelp + "/docs/help", "open https://orvane.example/privacy"}));

    // The text is the same for all three releases, so the button alone decides whether the link
    // acts.
    releaseOnFooterLink(*pane, QStringLiteral("意见反馈"), Qt::RightButton);
    releaseOnFooterLink(*pane, QStringLiteral("意见反馈"), Qt::MiddleButton);
    EXPECT_EQ(feedbackOpened, 0);  // only a left click acts
    releaseOnFooterLink(*pane, QStringLiteral("意见反馈"), Qt::LeftButton);
    EXPECT_EQ(feedbackOpened, 1);
}

TEST_F(AboutPaneTest, AFailedAboutLoadIsShownWithRetryAndAgreementsWithoutALinkSaySo) {
    repository_->aboutFails = true;
    AboutUpgradePane* pane = showPane();
    ASSERT_TRUE(waitUntil([&] { return !pane->aboutErrorText().isEmpty(); }));
    EXPECT_EQ(pane->aboutErrorText(), QStringLiteral("关于信息不可用"));
    ASSERT_NE(pane->aboutRetryButton(), nullptr);
    EXPECT_TRUE(pane->aboutRetryButton()->isVisible());
    // With the about data missing, the click explains itself instead of doing nothing. The text
    // differs from the one for data that loaded without a link, tested below.
    releaseOnFooterLink(*pane, QStringLiteral("服务协议"), Qt::LeftButton);
    EXPECT_TRUE(barTexts(window_).contains(QStringLiteral("关于信息未能加载，暂时无法打开服务协议")));

    repository_->aboutFails = false;
    repository_->about.userAgreementUrl = QStringLiteral("https://orvane.example/terms");
    repository_->about.privacyPolicyUrl.clear();
    pane->aboutRetryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->aboutErrorText().isEmpty(); }));
    // The retry button goes away together with the error it belongs to.
    EXPECT_EQ(pane->aboutRetryButton(), nullptr);
    // One fetch when the pane opened and one from the retry.
    EXPECT_EQ(repository_->count("fetchAbout"), 2);
    releaseOnFooterLink(*pane, QStringLiteral("隐私协议"), Qt::LeftButton);
    EXPECT_TRUE(barTexts(window_).contains(QStringLiteral("暂未提供隐私协议")));
    releaseOnFooterLink(*pane, QStringLiteral("服务协议"), Qt::LeftButton);
    EXPECT_EQ(upgrade_->launcher->calls, QStringList{"open https://orvane.example/terms"});
}

TEST_F(AboutPaneTest, UploadLogsSendsOneTicketHoweverOftenItIsClicked) {
    AboutUpgradePane* pane = showPane();
    ASSERT_TRUE(waitUntil([&] { return repository_->count("fetchAbout") == 1; }));
    // Holds the first upload open, so the second click falls into the time it is still running.
    uploadGate = std::make_shared<Gate<bool>>();
    releaseOnFooterLink(*pane, QStringLiteral("上传日志"), Qt::LeftButton);
    drainEvents();
    releaseOnFooterLink(*pane, QStringLiteral("上传日志"), Qt::LeftButton);
    drainEvents();
    // Uploads are recorded as they start, so a second one would show here even while the gate is
    // closed.
    EXPECT_EQ(uploads.size(), 1);
    uploadGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return pane->statusText() == QStringLiteral("诊断日志已提交"); }));
    EXPECT_EQ(repository_->count("submitFeedback"), 1);

    // Once it is done, another click uploads again.
    uploadGate.reset();
    // The lock must be released at the end, or the link would stay dead for the rest of the pane's
    // life.
    releaseOnFooterLink(*pane, QStringLiteral("上传日志"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return repository_->count("submitFeedback") == 2; }));
}

TEST_F(AboutPaneTest, DiagnosticTextNamesNoHomePathAndTheRealPlatform) {
#if defined(Q_OS_WIN)
    const QString platform = QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
    const QString platform = QStringLiteral("linux");
#else
    // On other systems the name comes from the function itself, so what remains tested there is
    // the layout of the text around it.
    const QString platform = diagnosticPlatformName();
#endif
    EXPECT_EQ(diagnosticPlatformName(), platform);
    DiagnosticInputs in;
    in.version = QStringLiteral("0.1.9");
    in.buildNumber = 9;
    in.osVersion = QStringLiteral("Some OS 12");
    in.httpBase = QStringLiteral("https://im.orvane.example/im");
    in.homeFolder = dir_.filePath(QStringLiteral("home"));
    in.dataFolder = dir_.filePath(QStringLiteral("home/.local/share/RevovuZeriz"));
    // 89 milliseconds must be padded to three digits, giving ".089" in the expected text.
    in.generatedAt = QDateTime(QDate(2026, 12, 16), QTime(5, 6, 7, 89));
    const QString head = QStringLiteral("app=ziz\nversion=0.1.9+9\nplatform=") + platform +
                         QStringLiteral(
                             " Some OS 12\nhttpBase=https://im.orvane.example/im\n"
                             "supportDir=~/.local/share/RevovuZeriz\ngeneratedAt=2026-12-16T05:06:07.089\n");
    // A data folder that does not exist adds no file lines and does not fail; the header stands
    // alone.
    EXPECT_EQ(buildDiagnosticText(in), head);  // the folder does not exist yet

    QDir().mkpath(in.dataFolder + QStringLiteral("/log"));
    QFile file(in.dataFolder + QStringLiteral("/log/app.log"));
    file.open(QIODevice::WriteOnly);
    file.write("12345");
    // Closing writes the buffered bytes out, so the size read from disk is 5.
    file.close();
    // The file is named relative to the data folder, with its size but none of its content.
    EXPECT_EQ(buildDiagnosticText(in), head + QStringLiteral("file=log/app.log size=5\n"));
}

TEST_F(AboutPaneTest, UploadSubmitsATicketAndAlwaysRemovesTheFile) {
    repository_->about.supportEmail = QStringLiteral("support@orvane.example");
    AboutUpgradePane* pane = showPane();
    // The about data with the support address must have arrived first. Otherwise an empty contact
    // in the ticket would not show that the address is left out on purpose.
    ASSERT_TRUE(waitUntil([&] { return repository_->count("fetchAbout") == 1; }));
    drainEvents();
    uploaded.fullDownloadUrl = QStringLiteral("https://files/diag.txt");
    testing_support::await(pane->uploadLogs());
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].startsWith(QStringLiteral("feedback|app=ziz\nversion=0.1.9+9\n")));
    EXPECT_FALSE(uploads[0].contains(dir_.path()));
    // The first field, before the first bar, is the contact and stays empty. The last is the
    // uploaded file's address.
    EXPECT_EQ(repository_->calls.last(),
              "submitFeedback |用户从关于页上传诊断信息，详见附件。|桌面端诊断日志|5|PC-TEST|https://files/diag.txt");
    EXPECT_EQ(pane->statusText(), "诊断日志已提交");
    EXPECT_TRUE(tempFiles().isEmpty());

    // An upload answer without an address still leads to a ticket, with the last field empty.
    uploaded = UploadedFile{};
    testing_support::await(pane->uploadLogs());
    EXPECT_EQ(repository_->calls.last(), "submitFeedback |用户从关于页上传诊断信息，详见附件。|桌面端诊断日志|5|PC-TEST|");

    // The upload's own message is replaced by the pane's, and the success line of the previous run
    // must be gone.
    uploadFails = true;
    testing_support::await(pane->uploadLogs());
    EXPECT_EQ(pane->errorText(), "上传日志失败");
    EXPECT_TRUE(pane->statusText().isEmpty());
    // The file is removed on the failing path too, together with its folder.
    EXPECT_TRUE(tempFiles().isEmpty());
}

#ifdef Q_OS_UNIX
TEST_F(AboutPaneTest, TheDiagnosticFileIsPrivateAndUnguessable) {
    // Under this umask default modes would come out as 0644 for a file and 0755 for a folder, so
    // 0600 and 0700 show that the pane narrows them itself.
    const testing_support::ScopedUmask umask022(022);
    AboutUpgradePane* pane = showPane();
    drainEvents();
    // Two runs are needed to show that the paths differ from one upload to the next.
    testing_support::await(pane->uploadLogs());
    testing_support::await(pane->uploadLogs());
    ASSERT_EQ(uploadedPaths.size(), 2);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    const QString root = QFileInfo(dir_.filePath(QStringLiteral("tmp"))).canonicalFilePath();
    for (const QString& path : uploadedPaths) {
        SCOPED_TRACE(path.toStdString());
        // A folder of its own below the root given, never the shared temporary folder.
        EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).dir().canonicalPath(), root);
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("orvane-desktop-diag-")));
    }
    EXPECT_NE(uploadedPaths[0], uploadedPaths[1]);
    // Uses the modes noted during the uploads, as the files are gone by now.
    for (const auto& [file, folder] : uploadedModes) {
        EXPECT_EQ(file, 0600);
        EXPECT_EQ(folder, 0700);
    }
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(u' ').toStdString();
}
#endif

}  // namespace

namespace {

QString upgradeSnapshotFolder() {
#ifdef ORVANE_UI_SNAPSHOT_DIR
    // The build may define the target folder as a string literal, which is joined to the subfolder
    // at compile time; otherwise the system's temporary folder is used.
    const QString folder = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/upgrade");
#else
    const QString folder = QDir::temp().filePath(QStringLiteral("orvane-upgrade-snapshots"));
#endif
    // Creates missing parents as well and accepts a folder that already exists, so this can be
    // called for each picture.
    QDir().mkpath(folder);
    return folder;
}

// The pane with its card mid-download and the two kinds of dialog, in both themes, for a
// person to look at.
TEST_F(AboutPaneTest, SnapshotsInBothThemes) {
    repository_->about.helpUrl = QStringLiteral("https://help.orvane.example");
    upgrade_->answer = updateTo("0.2.0", false);
    upgrade_->answer.fileSize = 48 * 1024 * 1024;
    upgrade_->answer.changelog = QStringLiteral("· 会话列表滚动更流畅\n· 修复了搜索结果偶尔重复的问题");
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        const QString suffix = theme->isDark() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // Applied before the pane is built, so that it is created under the theme being pictured.
        theme->applyTo(&window_);
        // Each theme needs a new gate, since the one from the round before has been opened.
        upgrade_->downloadGate = std::make_shared<Gate<bool>>();
        AboutUpgradePane* pane = showPane();
        pane->checkButton()->click();
        ASSERT_TRUE(waitUntil([&] { return pane->installButton() != nullptr; }));
        pane->installButton()->click();
        ASSERT_TRUE(waitUntil([&] { return bool(upgrade_->progress); }));
        // Freezes the card at 43 percent for the picture while the gate holds the download.
        upgrade_->progress(426, 1000);
        drainEvents(10);
        EXPECT_TRUE(pane->grab().save(upgradeSnapshotFolder() + QStringLiteral("/about-upgrade") + suffix));

        for (bool forced : {false, true}) {
            // Works on a copy, so forcing the dialog's answer does not change the one the next
            // pane checks against.
            auto check = upgrade_->answer;
            check.forceUpdate = forced;
            auto* dialog = new UpgradeDialog(upgrade_, check, nullptr, &window_);
            dialog->show();
            drainEvents(10);
            EXPECT_TRUE(dialog->grab().save(upgradeSnapshotFolder() +
                                            (forced ? QStringLiteral("/dialog-forced") : QStringLiteral("/dialog-optional")) +
                                            suffix));
            delete dialog;
        }
        // Ends the held download with a failure, so it does not go on to launch and exit. The
        // failure is set before the gate opens because the download continues from there.
        upgrade_->downloadFails = QStringLiteral("快照结束");
        upgrade_->downloadGate->open(true);
        // Lets the resumed download finish before the pane it reports to is deleted.
        drainEvents();
        // Cleared again so that the next theme's download does not start with a failure waiting.
        upgrade_->downloadFails.reset();
        delete pane;
        drainEvents();
    }
}

}  // namespace
