// The upgrade against the development server: the about pane finds the optional update,
// downloads it with progress, verifies it and hands the relay to the (fake) launcher; the
// server's faults are refused with their message; a forced update opens the dialog that
// cannot be closed. The server speaks plain http, so these tests turn on the loopback
// exception that only tests can reach.
#include "fake_upgrade_repository.h"

#include "app/composition/app_container.h"
#include "devserver/dev_server.h"
#include "features/account/presentation/about_upgrade_pane.h"
#include "features/providers/app_providers.h"
#include "features/upgrade/presentation/desktop_upgrade_startup.h"
#include "features/upgrade/presentation/upgrade_dialog.h"
#include "core/platform/app_identity.h"
#include "core/utils/async.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace upgrade_test;
using namespace orvane;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Runs the real pane, start-up check and repository against a server on loopback. Only the
// launcher is a fake, so a test can read from its calls what would have been started.
class UpgradeDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running version must be below the 0.2.0 (20) that the server announces, or no update
        // would be offered.
        AppIdentity::setForTesting(QStringLiteral("0.1.9"), 9);
        DesktopUpgradeRepository::allowLoopbackHttpForTests(true);
        // Port 0 lets the system pick a free port, which the client then learns through baseUrl().
        ASSERT_TRUE(server_.start(0));
        ASSERT_TRUE(dir_.isValid());
        const AuthSession session = AuthSession::fromJson(server_.issueSession("demo"));
        api_ = std::make_shared<ImApiClient>(server_.baseUrl());
        api_->setSession(session);
        preferences_ = std::make_shared<PreferencesStore>(dir_.filePath(QStringLiteral("preferences.ini")));
        database_ = await(LocalDatabase::openAt(dir_.filePath(QStringLiteral("orvane_im.sqlite"))));
        // The client and the signed-in state are overridden, so whatever reads these providers
        // talks to this server with the session issued above.
        container_ = makeAppContainer(
            {database_, preferences_, nullptr, nullptr},
            {apiClientProvider.overrideWithValue(api_),
             authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(AuthState::signedIn(session)))});
        // Taken from the container rather than built here: the panes get the same container, so
        // the launcher and download folder set below apply to the downloads they start.
        repo_ = container_->read(upgradeRepositoryProvider);
        launcher_->exe = QCoreApplication::applicationFilePath();
        repo_->setLauncher(launcher_);
        repo_->setTempRoot(dir_.filePath(QStringLiteral("downloads")));
        QDir().mkpath(dir_.filePath(QStringLiteral("downloads")));
        window_.resize(900, 640);
        window_.show();
    }
    void TearDown() override {
        // The panes hold a reference to the container, so they go before it is disposed. Taking
        // direct children only keeps a nested widget from being deleted a second time after its
        // parent.
        qDeleteAll(window_.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        // This switch and the countdown options are process-wide; left set, they would reach the
        // tests that run later.
        DesktopUpgradeRepository::allowLoopbackHttpForTests(false);
        upgradeCountdownOptions() = {};
        container_->dispose();
        await(database_->close());
        drainEvents();
    }
    // The pane is a child of window_, so TearDown deletes it unless the test does so first. Its
    // folders lie in the temporary directory, away from the user's own data.
    AboutUpgradePane* showPane() {
        AboutUpgradePane::Environment env;
        env.dataFolder = dir_.filePath(QStringLiteral("data"));
        env.scratchRoot = dir_.filePath(QStringLiteral("scratch"));
        env.hostName = QStringLiteral("PC-TEST");
        env.openUrl = [this](const QString& url) { repo_->openExternalLink(url); };
        auto* pane = new AboutUpgradePane(*container_, {}, env, &window_);
        pane->resize(window_.size());
        pane->show();
        return pane;
    }
    // Bare names of the files at any depth below the download root, sorted so that comparisons
    // don't depend on the order the file system lists them in.
    QStringList downloads() const {
        QStringList files;
        QDirIterator it(dir_.filePath(QStringLiteral("downloads")), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << QFileInfo(it.next()).fileName();
        files.sort();
        return files;
    }

    devserver::DevServer server_;
    // Declared before the stores that keep files in it: members are destroyed in reverse order, so
    // the folder is removed after them.
    QTemporaryDir dir_;
    std::shared_ptr<ImApiClient> api_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<LocalDatabase> database_;
    std::unique_ptr<ProviderContainer> container_;
    std::shared_ptr<DesktopUpgradeRepository> repo_;
    std::shared_ptr<FakeLauncher> launcher_ = std::make_shared<FakeLauncher>();
    QWidget window_;
};

TEST_F(UpgradeDevServerTest, AboutPaneFindsDownloadsVerifiesAndHandsTheOptionalUpdateToTheRelay) {
    devserver::DevServer::UpgradeScenario scenario;
    scenario.mode = QStringLiteral("optional");
    server_.setUpgradeScenario(scenario);
    AboutUpgradePane* pane = showPane();
    pane->checkButton()->click();
    // The install button is null until the check has found an update, so its presence marks the
    // end of the check.
    ASSERT_TRUE(waitUntil([&] { return pane->installButton() != nullptr; }));
    EXPECT_TRUE(pane->cardText().startsWith(QStringLiteral("新版本 0.2.0 (20)\n安装包 768.0 KB\n· 会话列表")))
        << pane->cardText().toStdString();
    // Despite the name these are raw bar values, which end at 1000 and not at 100. The connection
    // is made before the click so that no early value is missed.
    QList<int> percents;
    auto* progress = pane->findChild<QProgressBar*>(QStringLiteral("aboutUpgradeProgress"));
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) { percents << v; });
    pane->installButton()->click();
    // The first call starts the relay script and the second ends the process. Both are only
    // recorded, so the test goes on.
    ASSERT_TRUE(waitUntil([&] { return launcher_->calls.size() == 2; }));
    EXPECT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), 1000);
    // Installer and script both have to outlive the hand-over, because the relay runs after the
    // app has gone.
    EXPECT_EQ(downloads(), (QStringList{"OrvaneIM_Setup_0.2.0.exe", "orvane_im_upgrade_relay_4242.bat"}));
    EXPECT_TRUE(launcher_->calls[0].startsWith(QStringLiteral("start cmd.exe /c ")));
    EXPECT_EQ(launcher_->calls[1], "exit 0");
    EXPECT_EQ(pane->statusText(), "正在静默安装…");
}

TEST_F(UpgradeDevServerTest, ServerFaultsAreRefusedWithTheirMessageAndLeaveNothing) {
    // Short enough that the stalled row fails soon instead of waiting out the normal timeout.
    repo_->setReceiveTimeoutMs(400);
    struct Row {
        const char* fault;
        bool wrongDigest;
        bool stall;
        QString message;  // empty: any failure
    } rows[] = {
        {"plain-http", false, false, DesktopUpgradeRepository::kInsecureUrlText},
        {"redirect", false, false, DesktopUpgradeRepository::kInsecureUrlText},
        {"", true, false, DesktopUpgradeRepository::kDigestMismatchText},
        {"", false, true, QString()},
    };
    // A new pane for each row starts with no error text, so the wait below can't be met by the
    // message of the row before.
    for (const Row& row : rows) {
        devserver::DevServer::UpgradeScenario scenario;
        scenario.mode = QStringLiteral("optional");
        scenario.fault = QString::fromLatin1(row.fault);
        scenario.wrongDigest = row.wrongDigest;
        scenario.stall = row.stall;
        server_.setUpgradeScenario(scenario);
        AboutUpgradePane* pane = showPane();
        pane->checkButton()->click();
        ASSERT_TRUE(waitUntil([&] { return pane->installButton() != nullptr; })) << row.fault;
        pane->installButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !pane->errorText().isEmpty(); })) << row.fault;
        if (!row.message.isEmpty()) {
            EXPECT_EQ(pane->errorText(), row.message) << row.fault;
        }
        EXPECT_FALSE(pane->installing());
        // A refused download must leave neither a partial file nor an installer that failed its
        // check.
        EXPECT_TRUE(downloads().isEmpty()) << row.fault << downloads().join(u',').toStdString();
        delete pane;
    }
    EXPECT_TRUE(launcher_->calls.isEmpty());

    // A hostile name and version change nothing of where the file goes.
    devserver::DevServer::UpgradeScenario hostile;
    hostile.mode = QStringLiteral("optional");
    hostile.fault = QStringLiteral("hostile");
    server_.setUpgradeScenario(hostile);
    AboutUpgradePane* pane = showPane();
    pane->checkButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pane->installButton() != nullptr; }));
    pane->installButton()->click();
    ASSERT_TRUE(waitUntil([&] { return launcher_->calls.size() == 2; }));
    // The dots stay in the name but no path separator does. downloads() looks only below the
    // download root, so finding the file there shows that it did not land elsewhere.
    EXPECT_EQ(downloads(), (QStringList{"OrvaneIM_Setup_0.2.0......evil.exe", "orvane_im_upgrade_relay_4242.bat"}));
}

TEST_F(UpgradeDevServerTest, ForcedUpdateThatFailsSilentlyOpensADialogThatCannotBeClosed) {
    devserver::DevServer::UpgradeScenario scenario;
    scenario.mode = QStringLiteral("forced");
    scenario.wrongDigest = true;
    server_.setUpgradeScenario(scenario);
    // Not awaited, because the test has to look at the dialog while the check may still be
    // running. The silent attempt meets the wrong digest first, and only then does the dialog
    // open.
    fireAndForget(runDesktopUpgradeCheck(&window_, *container_));
    UpgradeDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* d : window_.findChildren<UpgradeDialog*>())
            if (d->isVisible()) dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->titleText(), "需要更新到 v0.2.0");
    EXPECT_EQ(dialog->errorText(), DesktopUpgradeRepository::kDigestMismatchText);
    // Two separate ways out, reject() and a close request, are both tried; draining the events
    // lets a delayed hide show itself before the check.
    dialog->reject();
    dialog->close();
    drainEvents();
    EXPECT_TRUE(dialog->isVisible());

    // "重试" downloads again with the answer it holds, fails the same way and stays open.
    const int before = int(server_.requestsTo(QStringLiteral("/im/app/upgrade/installer/OrvaneIM_Setup_0.2.0.exe")).size());
    dialog->primaryButton()->click();
    // Both conditions are needed: the dialog is idle before the click too, so isBusy() alone could
    // pass before the retry began. The count shows exactly one more request for the installer.
    ASSERT_TRUE(waitUntil([&] {
        return server_.requestsTo(QStringLiteral("/im/app/upgrade/installer/OrvaneIM_Setup_0.2.0.exe")).size() == before + 1 &&
               !dialog->isBusy();
    }));
    EXPECT_EQ(dialog->errorText(), DesktopUpgradeRepository::kDigestMismatchText);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(launcher_->calls.isEmpty());
}

}  // namespace
