// The upgrade dialog and the start-up check offscreen with a fake repository: what each kind
// of answer shows, that a forced dialog cannot be left, the progress texts, and the order
// check → download → (countdown) → launch → exit, which ends the process even when the
// dialog went while the relay was being started.
#include "fake_upgrade_repository.h"

#include "features/providers/app_providers.h"
#include "features/upgrade/presentation/desktop_upgrade_startup.h"
#include "features/upgrade/presentation/upgrade_dialog.h"
#include "core/platform/app_identity.h"
#include "core/platform/startup_log.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"

#include <gtest/gtest.h>

using namespace upgrade_test;
using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Looks for an AppFullText first and reads its full text, then for a plain QLabel. A label that is
// missing or hidden gives an empty string, so an empty result means "not shown". isVisibleTo(root)
// judges the label within root, whether or not root itself is on screen.
QString labelText(QWidget* root, const char* name) {
    if (auto* full = root->findChild<AppFullText*>(QString::fromLatin1(name)))
        return full->isVisibleTo(root) ? full->fullText() : QString();
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

// Renders the dialog in both themes into the build tree's snapshot folder.
void saveThemedUpgrade(QWidget* widget, const QString& name) {
    // A folder already set in the environment wins; the build's own is only the default.
    if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR"))
        qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
    ui_test::ApplicationThemeScope application;
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        application.apply(*theme);
        // Events are drained after the theme is applied so that the grab shows the new colours.
        // The file name gets the theme as suffix, as in "upgrade-dialog-cannot-install-dark.png".
        theme->applyTo(widget);
        drainEvents(2);
        widget->grab().save(ui_test::snapshotDir() + QLatin1Char('/') + name +
                            (theme->isDark() ? "-dark.png" : "-light.png"));
    }
    // Leaves the widget in the light theme for the steps that follow in the calling test.
    AppTheme::light().applyTo(widget);
}

// Waits for a visible dialog below root and returns null if none appears in time, so callers must
// check the result before using it.
UpgradeDialog* shownUpgradeDialog(QWidget* root) {
    UpgradeDialog* found = nullptr;
    waitUntil([&] {
        for (auto* d : root->findChildren<UpgradeDialog*>())
            if (d->isVisible()) found = d;
        return found != nullptr;
    });
    return found;
}

// Drives the dialog directly. The fake repository writes each step into its journal, so comparing
// the journal checks both which steps ran and their order. Gates hold a step open while the test
// looks at the dialog.
class UpgradeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppIdentity::setForTesting(QStringLiteral("0.1.9"), 9);
        window_.resize(900, 640);
        window_.show();
    }
    void TearDown() override {
        // Dialogs left by a test go while repo_ is still alive, and the drain lets work they had
        // pending finish before the next test.
        for (auto* d : window_.findChildren<QDialog*>()) delete d;
        drainEvents();
    }
    // Without an error the dialog opens fresh, and a forced one begins its download by itself. An
    // error stands for a silent attempt that has already failed. The window owns the dialog.
    UpgradeDialog* open(AppUpgradeCheck check, std::exception_ptr error = nullptr) {
        auto* dialog = new UpgradeDialog(repo_, std::move(check), error, &window_);
        dialog->show();
        drainEvents();
        return dialog;
    }

    QWidget window_;
    std::shared_ptr<FakeUpgradeRepository> repo_ = std::make_shared<FakeUpgradeRepository>();
};

TEST_F(UpgradeDialogTest, ForcedUpdateStartsByItselfCannotBeLeftAndEndsTheProcess) {
    // The closed gate keeps the download running, so everything up to open(true) is seen in the
    // middle of it.
    repo_->downloadGate = std::make_shared<Gate<bool>>();
    auto check = updateTo("0.2.0", true);
    // A changelog of blanks alone counts as none, so the dialog shows its own sentence instead.
    check.changelog = QStringLiteral("  ");
    UpgradeDialog* dialog = open(check);
    ASSERT_TRUE(waitUntil([&] { return repo_->journal == QStringList{"download"}; }));
    EXPECT_EQ(dialog->titleText(), "正在更新到 v0.2.0");
    EXPECT_EQ(labelText(dialog, "upgradeChangelog"), "当前版本过低，正在静默更新到 v0.2.0。");
    EXPECT_EQ(labelText(dialog, "upgradeVersions"), "当前 0.1.9 → 新版本 0.2.0");
    // While a forced update runs there is nothing to press: neither button exists, not even a
    // disabled one.
    EXPECT_EQ(dialog->primaryButton(), nullptr);
    EXPECT_EQ(dialog->laterButton(), nullptr);

    // Escape, the close request and reject() leave it open.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog, &escape);
    dialog->close();
    dialog->reject();
    drainEvents();
    EXPECT_TRUE(dialog->isVisible());

    // A total of -1 means the size is unknown, so the text carries no percentage.
    repo_->progress(10, -1);
    EXPECT_EQ(labelText(dialog, "upgradeProgressText"), "正在下载安装包…");
    // 456 of 1000 is 45.6 percent, shown as 46: the value is rounded, not cut off.
    repo_->progress(456, 1000);
    EXPECT_EQ(labelText(dialog, "upgradeProgressText"), "下载中 46%");
    repo_->downloadGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return repo_->journal.size() == 3; }));
    // The exit must come after the launch; ending the process first would leave nobody to start
    // the installer.
    EXPECT_EQ(repo_->journal, (QStringList{"download", "launch /tmp/OrvaneIM_Setup_0.2.0.exe", "exit"}));
}

TEST_F(UpgradeDialogTest, ForcedDialogOpenedWithAFailureOffersRetryAndDoesNotStartByItself) {
    const auto failure = std::make_exception_ptr(UpgradeError(DesktopUpgradeRepository::kDigestMismatchText));
    UpgradeDialog* dialog = open(updateTo("0.2.0", true), failure);
    // A download that wrongly started by itself would need a turn of the event loop to reach the
    // journal, so the loop runs before the journal is checked.
    drainEvents();
    EXPECT_TRUE(repo_->journal.isEmpty());
    EXPECT_EQ(dialog->titleText(), "需要更新到 v0.2.0");
    EXPECT_EQ(labelText(dialog, "upgradeError"), "安装包校验失败（MD5 不匹配）");
    ASSERT_NE(dialog->primaryButton(), nullptr);
    EXPECT_EQ(dialog->primaryButton()->text(), "重试");
    EXPECT_TRUE(dialog->primaryButton()->isEnabled());
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());

    // A retry that fails again keeps the dialog, with the new failure.
    repo_->downloadFails = QStringLiteral("更新包地址不安全：只允许 HTTPS 下载");
    dialog->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
    EXPECT_EQ(labelText(dialog, "upgradeError"), "更新包地址不安全：只允许 HTTPS 下载");
    EXPECT_EQ(dialog->primaryButton()->text(), "重试");
}

TEST_F(UpgradeDialogTest, AForcedUpdateWhoseInstallerCannotStartSaysWhyAndOffersToQuit) {
    repo_->launchFails = true;
    UpgradeDialog* dialog = open(updateTo("0.2.0", true));
    // The download succeeds and the launch is attempted, so the journal has two entries before the
    // dialog settles on its failure.
    ASSERT_TRUE(waitUntil([&] { return repo_->journal.size() == 2 && !dialog->isBusy(); }));
    EXPECT_EQ(labelText(dialog, "upgradeError"),
              "无法启动安装程序\n无法在本机启动安装程序，更新无法继续。请退出后手动安装新版本。");
    ASSERT_NE(dialog->primaryButton(), nullptr);
    // A failed launch offers to quit where a failed download offers a retry.
    EXPECT_EQ(dialog->primaryButton()->text(), "退出");
    EXPECT_TRUE(dialog->primaryButton()->isEnabled());
    saveThemedUpgrade(dialog, "upgrade-dialog-cannot-install");
    dialog->primaryButton()->click();
    drainEvents();
    // The journal tells "quit", the user leaving by the button, from "exit", the end that follows
    // a launched installer.
    EXPECT_EQ(repo_->journal, (QStringList{"download", "launch /tmp/OrvaneIM_Setup_0.2.0.exe", "quit"}));
}

TEST_F(UpgradeDialogTest, ForcedStoreUpdateOpensTheStoreAndStaysBusy) {
    UpgradeDialog* dialog = open(updateTo("0.2.0", true, "", "store", "https://store.orvane.example/app"));
    ASSERT_TRUE(waitUntil([&] { return !repo_->journal.isEmpty(); }));
    // A store update has no installer to fetch: the address goes to the launcher, and the dialog
    // stays in its busy state because the app can't tell when the store is done.
    EXPECT_EQ(repo_->launcher->calls, QStringList{"open https://store.orvane.example/app"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->titleText(), "正在更新到 v0.2.0");
    EXPECT_EQ(labelText(dialog, "upgradeProgressText"), "正在下载安装包…");
    EXPECT_EQ(dialog->primaryButton(), nullptr);
}

TEST_F(UpgradeDialogTest, AStoreAddressThatIsNotHttpIsRefusedWithAMessage) {
    // An optional update waits for the click, so the address is judged only then. The refusal
    // comes before the launcher is reached, which is why its calls stay empty.
    UpgradeDialog* dialog = open(updateTo("0.2.0", false, "", "store", "ms-windows-store://pdp/?id=1"));
    dialog->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy() && !dialog->errorText().isEmpty(); }));
    EXPECT_EQ(dialog->errorText(), DesktopUpgradeRepository::kUnsafeLinkText);
    EXPECT_TRUE(repo_->launcher->calls.isEmpty());
}

TEST_F(UpgradeDialogTest, OptionalUpdateWithoutAddressesCanOnlyBePutOff) {
    // The empty third argument is the download address. With nothing to fetch, the update button
    // is shown but disabled, and only the later button works.
    UpgradeDialog* dialog = open(updateTo("0.2.0", false, ""));
    EXPECT_EQ(dialog->titleText(), "发现新版本");
    EXPECT_EQ(labelText(dialog, "upgradeChangelog"), "发现新版本 v0.2.0，建议立即更新。");
    ASSERT_NE(dialog->primaryButton(), nullptr);
    EXPECT_EQ(dialog->primaryButton()->text(), "立即更新");
    EXPECT_FALSE(dialog->primaryButton()->isEnabled());
    dialog->laterButton()->click();
    drainEvents();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(repo_->journal.isEmpty());
}

TEST_F(UpgradeDialogTest, OnceTheRelayStartsTheProcessEndsEvenIfTheDialogWent) {
    // The launch is written to the journal before it waits at this gate, so two entries mean the
    // relay is being started but hasn't finished.
    repo_->launchGate = std::make_shared<Gate<bool>>();
    // A QPointer, since the test deletes the dialog itself and the pointer then becomes null.
    QPointer<UpgradeDialog> dialog = open(updateTo("0.2.0", false));
    dialog->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return repo_->journal.size() == 2; }));
    EXPECT_EQ(dialog->primaryButton()->text(), "请稍候");
    EXPECT_FALSE(dialog->laterButton()->isEnabled());
    EXPECT_EQ(labelText(dialog, "upgradeProgressText"), "正在静默安装，完成后将自动重启…");
    // From here the rest of the sequence has to run without the dialog. The exit must still come,
    // or the app would keep running while the installer replaces it.
    delete dialog.data();
    repo_->launchGate->open(true);
    drainEvents();
    EXPECT_EQ(repo_->journal.last(), "exit");
}

// "取消下载" ends a download that stalls: an optional update goes back to "立即更新", a forced
// one offers "重试"; nothing is launched.
TEST_F(UpgradeDialogTest, ARunningDownloadCanBeCancelled) {
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "optional");
        // Both rounds share one repository, so the second needs an empty journal and a gate of its
        // own.
        repo_->journal.clear();
        repo_->downloadGate = std::make_shared<Gate<bool>>();
        UpgradeDialog* dialog = open(updateTo("0.2.0", forced));
        // A forced update starts its download as the dialog opens; an optional one waits.
        if (!forced) {
            EXPECT_TRUE(dialog->cancelButton()->isHidden());
            dialog->primaryButton()->click();
        }
        ASSERT_TRUE(waitUntil([&] { return dialog->isDownloading(); }));
        ASSERT_TRUE(dialog->cancelButton()->isVisible());
        EXPECT_EQ(dialog->cancelButton()->text(), "取消下载");
        // The gate is never opened in this test, so only the cancel can end the download.
        dialog->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !dialog->isBusy(); }));
        EXPECT_EQ(repo_->journal, (QStringList{"download", "cancel"}));
        EXPECT_TRUE(dialog->cancelButton()->isHidden());
        EXPECT_TRUE(labelText(dialog, "upgradeProgressText").isEmpty());
        ASSERT_NE(dialog->primaryButton(), nullptr);
        EXPECT_TRUE(dialog->primaryButton()->isEnabled());
        EXPECT_EQ(dialog->primaryButton()->text(), forced ? "重试" : "立即更新");
        // A forced update shows the cancellation as an error beside its retry, while an optional
        // one returns to its first state with no message.
        EXPECT_EQ(dialog->errorText(), forced ? DesktopUpgradeRepository::kCancelledText : QString());
        EXPECT_TRUE(dialog->isVisible());
        delete dialog;
    }
}

// A verified installer nobody will launch (the dialog went during the download) is removed.
TEST_F(UpgradeDialogTest, AnInstallerDownloadedForADialogThatWentIsDiscarded) {
    repo_->downloadGate = std::make_shared<Gate<bool>>();
    QPointer<UpgradeDialog> dialog = open(updateTo("0.2.0", false));
    dialog->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return repo_->journal == QStringList{"download"}; }));
    // Deleted while the gate still holds the download, so the installer arrives with no dialog
    // left to launch it.
    delete dialog.data();
    repo_->downloadGate->open(true);
    drainEvents();
    EXPECT_EQ(repo_->journal, (QStringList{"download", "discard /tmp/OrvaneIM_Setup_0.2.0.exe"}));
}

// Adds what the start-up check needs to the dialog fixture: a container that hands out the fake
// repository, and a countdown that runs fast and takes its number of unsent messages from the
// test.
class StartupCheckTest : public UpgradeDialogTest {
protected:
    void SetUp() override {
        UpgradeDialogTest::SetUp();
        upgradeCountdownOptions() = {};
        upgradeCountdownOptions().tickMs = 5;
        // The lambda reads inFlight_ at each call, so a test can change the number while the
        // countdown runs. It captures this, so TearDown must clear the options before the fixture
        // is gone.
        upgradeCountdownOptions().sendsInFlight = [this] { return inFlight_; };
        container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
            upgradeRepositoryProvider.overrideWithValue(std::static_pointer_cast<DesktopUpgradeRepository>(repo_))});
    }
    void TearDown() override {
        // The dialogs go first, then the options, and last the container they were opened with.
        UpgradeDialogTest::TearDown();
        upgradeCountdownOptions() = {};
        container_.reset();
    }
    // Waits until the check has ended, so it suits only answers that leave no dialog or countdown
    // waiting for the test.
    void run() { testing_support::await(runDesktopUpgradeCheck(&window_, *container_)); }

    int inFlight_ = 0;
    std::unique_ptr<ProviderContainer> container_;
};

TEST_F(StartupCheckTest, NoUpdateShowsNothingAndAFailedCheckIsLogged) {
    // A default-constructed answer means that there is no update.
    repo_->answer = AppUpgradeCheck{};
    run();
    drainEvents();
    EXPECT_TRUE(window_.findChildren<QDialog*>().isEmpty());
    EXPECT_EQ(repo_->journal, QStringList{"check"});

    QTemporaryDir logDir;
    // The order matters: the old state is cleared, the path is set, and only then is the log
    // opened, so that it lands in the temporary folder.
    StartupLog::resetForTesting();
    StartupLog::setExecutablePathForTesting(logDir.filePath(QStringLiteral("bin/OrvaneIM")));
    StartupLog::ensureInitialized();
    repo_->checkFails = true;
    // Returns normally although the check fails: the failure goes to the log and not to the caller
    // or the user.
    run();
    QFile log(StartupLog::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("upgrade check failed: ")));
    EXPECT_TRUE(window_.findChildren<QDialog*>().isEmpty());
    // Detaches the log from the temporary folder, which is removed when the test ends.
    StartupLog::resetForTesting();
}

TEST_F(StartupCheckTest, ForcedSilentUpdateCountsDownAndWaitsForSendsBeforeItLaunches) {
    repo_->answer = updateTo("0.2.0", true);
    inFlight_ = 2;
    fireAndForget(runDesktopUpgradeCheck(&window_, *container_));
    ASSERT_TRUE(waitUntil([&] { return !labelText(&window_, "upgradeCountdown").isEmpty(); }));
    // Two sends in flight hold the launch, and the countdown names their number. The installer has
    // already been downloaded by then, so only the launch waits.
    ASSERT_TRUE(waitUntil([&] { return labelText(&window_, "upgradeCountdown").contains(QStringLiteral("等待 2 条消息")); }));
    drainEvents();
    EXPECT_EQ(repo_->journal, (QStringList{"check", "download"}));  // held while sends are in flight
    inFlight_ = 0;
    ASSERT_TRUE(waitUntil([&] { return repo_->journal.size() == 4; }));
    EXPECT_EQ(repo_->journal, (QStringList{"check", "download", "launch /tmp/OrvaneIM_Setup_0.2.0.exe", "exit"}));
    // A silent update that succeeds shows the countdown alone and never needs the dialog.
    EXPECT_TRUE(window_.findChildren<QDialog*>().isEmpty());
}

TEST_F(StartupCheckTest, AFailedSilentUpdateOpensTheForcedDialogWithItsFailure) {
    repo_->answer = updateTo("0.2.0", true);
    repo_->downloadFails = DesktopUpgradeRepository::kDigestMismatchText;
    fireAndForget(runDesktopUpgradeCheck(&window_, *container_));
    UpgradeDialog* dialog = shownUpgradeDialog(&window_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->errorText(), "安装包校验失败（MD5 不匹配）");
    EXPECT_EQ(dialog->titleText(), "需要更新到 v0.2.0");
    // A single download: the dialog opened with the failure and did not try again by itself.
    EXPECT_EQ(repo_->journal, (QStringList{"check", "download"}));
}

TEST_F(StartupCheckTest, ASilentUpdateWhoseInstallerCannotStartOpensADialogThatLetsTheUserQuit) {
    repo_->answer = updateTo("0.2.0", true);
    repo_->launchFails = true;
    fireAndForget(runDesktopUpgradeCheck(&window_, *container_));
    UpgradeDialog* dialog = shownUpgradeDialog(&window_);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->primaryButton(), nullptr);
    EXPECT_EQ(dialog->primaryButton()->text(), "退出");
    dialog->primaryButton()->click();
    drainEvents();
    // The quit offer must also work when the launch failed before the dialog existed, in the
    // silent run.
    EXPECT_EQ(repo_->journal.last(), "quit");
}

TEST_F(StartupCheckTest, AnOptionalUpdateOpensTheDialogWithoutStarting) {
    repo_->answer = updateTo("0.2.0", false);
    fireAndForget(runDesktopUpgradeCheck(&window_, *container_));
    UpgradeDialog* dialog = shownUpgradeDialog(&window_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleText(), "发现新版本");
    EXPECT_TRUE(dialog->errorText().isEmpty());
    // Only the check has run; the download waits for the user to press the button.
    EXPECT_EQ(repo_->journal, QStringList{"check"});
}

}  // namespace
