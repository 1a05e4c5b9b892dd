// Every pane of the profile workspace in both themes, written to the build tree for a person
// to look at, each at the smallest size the window allows.
#include "account_test_support.h"
#include "core/theme/app_theme.h"
#include "features/account/presentation/profile_workspace.h"

#include "support/layout_guard.h"

#include <QDir>
#include <QHBoxLayout>

using namespace account_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

constexpr QSize kWorkspaceSize(1000, 640);

class PaneSnapshotTest : public PaneFixture {};

// The pages that scroll when the window is low.
const layout_guard::Options kProfileScrolls{QStringList{}, QStringList{}};

QString snapshotFolder() {
#ifdef ORVANE_UI_SNAPSHOT_DIR
    const QString folder = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/profile");
#else
    const QString folder = QDir::temp().filePath(QStringLiteral("orvane-profile-snapshots"));
#endif
    QDir().mkpath(folder);
    return folder;
}

}  // namespace

TEST_F(PaneSnapshotTest, EveryPageInBothThemes) {
    repository_->devices = {device("me", "本机", "Linux", true), device("p1", "iPhone 15", "iOS", false),
                            device("p2", "办公室台式机", "Windows", false, false)};
    repository_->tickets = {ticket("1", "群聊消息偶尔重复显示", 1, 0), ticket("2", "希望支持消息定时发送", 0, 1, 2)};
    UserFeedbackDetail detail;
    detail.title = QStringLiteral("群聊消息偶尔重复显示");
    detail.status = 1;
    detail.feedbackType = 1;
    detail.messages = {UserFeedbackMessage{1, QStringLiteral("切换会话后偶尔会看到同一条消息出现两次。"), QDateTime::currentDateTime()},
                       UserFeedbackMessage{2, QStringLiteral("您好，已定位到原因，将在下个版本修复。"), QDateTime::currentDateTime()}};
    repository_->details.insert("1", detail);
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        theme->applyTo(&window_);
        window_.resize(kWorkspaceSize);
        auto* workspace = new ProfileWorkspace(*container_, &window_);
        workspace->resize(kWorkspaceSize);
        workspace->show();
        for (int i = 0; i <= int(ProfilePage::about); ++i) {
            const auto page = ProfilePage(i);
            workspace->selectPage(page);
            drainEvents();
            waitUntil([&] { return !workspace->currentPane()->findChild<QWidget*>("paneLoading"); }, 1000);
            drainEvents(10);
            EXPECT_LE(workspace->currentPane()->minimumSizeHint().width(), kWorkspaceSize.width() - ProfileWorkspace::kNavigationWidth)
                << profilePageName(page).toStdString();
            const QString path = snapshotFolder() + QLatin1Char('/') + profilePageName(page) +
                                 (theme->isDark() ? "-dark.png" : "-light.png");
            EXPECT_TRUE(workspace->grab().save(path)) << path.toStdString();
        }
        delete workspace;
        drainEvents();
    }
}

// Every page read at the smallest and the default window in both themes, the rail beside it.
// The feedback page holds a replied ticket with an unseen reply, a long title and long
// messages: at the smallest window its thread has less room than a bubble's limit.
TEST_F(PaneSnapshotTest, EveryPageIsReadableAtBothSizes) {
    repository_->devices = {device("me", "本机", "Linux", true), device("p1", "iPhone 15", "iOS", false)};
    repository_->tickets = {ticket("1", "群聊消息偶尔重复显示，切换会话后同一条消息出现两次", 1, 0),
                            ticket("2", "希望支持消息定时发送", 0, 1, 2)};
    UserFeedbackDetail detail;
    detail.title = repository_->tickets[0].title;
    detail.status = 1;
    detail.feedbackType = 1;
    detail.messages = {
        UserFeedbackMessage{1, QStringLiteral("切换会话后偶尔会看到同一条消息出现两次，重新登录后恢复正常，群聊和单聊都出现过。"),
                            QDateTime::currentDateTime()},
        UserFeedbackMessage{2, QStringLiteral("您好，已定位到原因：断线重连时补拉的消息与实时推送的消息重复入库，将在下个版本修复。"),
                            QDateTime::currentDateTime()}};
    repository_->details.insert("1", detail);
    auto* layout = new QHBoxLayout(&window_);
    layout->setContentsMargins(72, 0, 0, 0);
    auto* workspace = new ProfileWorkspace(*container_, &window_);
    layout->addWidget(workspace);
    window_.show();
    for (int i = 0; i <= int(ProfilePage::about); ++i) {
        const auto page = ProfilePage(i);
        SCOPED_TRACE(profilePageName(page).toStdString());
        workspace->selectPage(page);
        waitUntil([&] { return !workspace->currentPane()->findChild<QWidget*>("paneLoading"); }, 1000);
        EXPECT_TRUE(layout_guard::readableEverywhere(
            &window_, QStringLiteral("layout-profile-") + profilePageName(page), kProfileScrolls));
    }
}
