// The profile section against the development server as demo: the nickname, a notification
// switch, signing out the other devices and a feedback ticket, each seen again by a client
// started afresh.
#include "account_test_support.h"
#include "devserver/dev_server.h"
#include "features/account/presentation/account_panes.h"
#include "features/account/presentation/feedback_pane.h"
#include "features/account/presentation/preference_panes.h"
#include "features/account/presentation/profile_workspace.h"

#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace account_test;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;
using Switch = AccountSettings::Switch;

namespace {

// The nickname begins with the seeded name "陈晓明" but is not equal to it, so an exact comparison
// tells the saved name from the old one.
const QString kNickname = QStringLiteral("陈晓明（桌面端）");
const QString kTicketTitle = QStringLiteral("搜索结果排序");

// One server lives through a whole test while clients come and go. What outlasts a client is the
// server's state, session_ and the files in dir_; stopClient() tears down the window, container
// and database, and startClient() builds all of them anew.
class AccountDevServerTest : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body but still run TearDown(), where
    // stopClient() finds no container and returns.
    void SetUp() override {
        ASSERT_TRUE(server_.start(0));
        ASSERT_TRUE(dir_.isValid());
        session_ = AuthSession::fromJson(server_.issueSession("demo"));
    }
    void TearDown() override { stopClient(); }

    // A client as it starts: a new REST client with the stored session, a new container.
    ProfileWorkspace* startClient() {
        // The session is set before the container is built, so the first request a provider makes
        // through this client already carries it.
        api_ = std::make_shared<ImApiClient>(server_.baseUrl());
        api_->setSession(session_);
        preferences_ = std::make_shared<PreferencesStore>(dir_.filePath(QStringLiteral("preferences.ini")));
        // The path is the same at each start, so a second client opens the database file the first
        // one left behind.
        database_ = await(LocalDatabase::openAt(dir_.filePath(QStringLiteral("orvane_im.sqlite"))));
        // The container gets the very client built above and an auth state made from the same
        // session_, so it starts signed in without passing through a login.
        container_ = makeAppContainer(
            {database_, preferences_, nullptr, nullptr},
            {apiClientProvider.overrideWithValue(api_),
             authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(AuthState::signedIn(session_)))});
        window_ = std::make_unique<QWidget>();
        window_->resize(1000, 680);
        // The window owns the workspace. The returned pointer, and those of panes and dialogs
        // below it, die in stopClient() and must not be used afterwards.
        auto* workspace = new ProfileWorkspace(*container_, window_.get());
        workspace->resize(window_->size());
        window_->show();
        return workspace;
    }
    void stopClient() {
        // Makes a second call harmless: the restart test stops its client midway and TearDown()
        // stops the next one, while a test that never starts a client has nothing to stop.
        if (!container_) return;
        // The order matters: the workspace was built on a reference to the container, so it goes
        // first, and the container was given the database, so it is disposed before the database
        // closes.
        window_.reset();
        container_->dispose();
        container_.reset();
        await(database_->close());
        drainEvents();
    }
    template <typename P>
    P* open(ProfileWorkspace* workspace, ProfilePage page) {
        // Yields null when the page's pane is not a P, which is why callers assert the pointer
        // before using it.
        workspace->selectPage(page);
        drainEvents();
        return qobject_cast<P*>(workspace->currentPane());
    }
    template <typename D>
    D* dialogOf() {
        return shownDialog<D>(window_.get());
    }

    devserver::DevServer server_;
    QTemporaryDir dir_;
    AuthSession session_;
    std::shared_ptr<ImApiClient> api_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<LocalDatabase> database_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace

TEST_F(AccountDevServerTest, DemoChangesFourThingsAndSeesThemAfterARestart) {
    ProfileWorkspace* workspace = startClient();
    // Seeing the seeded name first means that the later wait for kNickname can only be met by a
    // change.
    ASSERT_TRUE(waitUntil([&] { return workspace->summaryName() == QStringLiteral("陈晓明"); }));

    // The nickname.
    auto* editor = open<ProfileEditorPane>(workspace, ProfilePage::account);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return editor->presence() != nullptr; }));
    editor->editProfile();
    auto* edit = dialogOf<ProfileEditDialog>();
    ASSERT_TRUE(edit);
    edit->nickname()->setText(kNickname);
    // The click only starts the save. The result is read from the workspace's summary, not from
    // the dialog, so the wait ends once the new name has travelled back out to the workspace.
    edit->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return workspace->summaryName() == kNickname; }));

    // A notification switch.
    auto* notifications = open<NotificationSettingsPane>(workspace, ProfilePage::notifications);
    ASSERT_TRUE(notifications);
    // The row is looked up anew in each poll, so the wait does not rely on one row object
    // surviving a reload.
    ASSERT_TRUE(waitUntil([&] { return notifications->row(Switch::notifyMessageSound) != nullptr; }));
    // The switch has to start on. Otherwise the click would turn it on, and the check for "off"
    // after the restart would prove nothing.
    ASSERT_TRUE(notifications->row(Switch::notifyMessageSound)->toggle()->value());
    notifications->row(Switch::notifyMessageSound)->toggle()->click();
    ASSERT_TRUE(waitUntil([&] { return !notifications->row(Switch::notifyMessageSound)->toggle()->value(); }));

    // The other devices.
    auto* devices = open<DeviceManagementPane>(workspace, ProfilePage::devices);
    ASSERT_TRUE(devices);
    // The list starts with three rows; signing out the others must leave one, so the count goes
    // from 3 to 1.
    ASSERT_TRUE(waitUntil([&] { return devices->findChildren<SettingsActionRow*>().size() == 3; }));
    devices->kickOthersButton()->click();
    ASSERT_TRUE(waitUntil([&] { return devices->findChildren<SettingsActionRow*>().size() == 1; }));
    EXPECT_TRUE(devices->frame()->errorText().isEmpty());

    // A feedback ticket.
    auto* feedback = open<FeedbackPane>(workspace, ProfilePage::feedback);
    ASSERT_TRUE(feedback);
    // A ticket is already shown before the submit, so the later match of shownId() with the new
    // ticket's id shows that the selection moved.
    ASSERT_TRUE(waitUntil([&] { return !feedback->shownId().isEmpty(); }));
    feedback->openSubmitDialog();
    auto* submit = dialogOf<FeedbackSubmitDialog>();
    ASSERT_TRUE(submit);
    submit->titleField()->setText(kTicketTitle);
    submit->contentField()->setPlainText(QStringLiteral("希望全局搜索按最近联系排序。"));
    submit->submitButton()->click();
    // Both halves must hold: the provider's list has the new ticket in first place, and the pane
    // shows that same ticket. The null and empty checks come first because the list may still be
    // loading.
    ASSERT_TRUE(waitUntil([&] {
        const auto list = container_->read(myFeedbackProvider);
        return list.valueOrNull() && !list.valueOrNull()->isEmpty() && list.valueOrNull()->first().title == kTicketTitle &&
               feedback->shownId() == list.valueOrNull()->first().id;
    }));

    // The client starts again and finds all four.
    stopClient();
    // The old pane pointers dangle by now, so workspace, notifications, devices and feedback are
    // each assigned again before use.
    workspace = startClient();
    ASSERT_TRUE(waitUntil([&] { return workspace->summaryName() == kNickname; }));
    notifications = open<NotificationSettingsPane>(workspace, ProfilePage::notifications);
    ASSERT_TRUE(waitUntil([&] { return notifications->row(Switch::notifyMessageSound) != nullptr; }));
    EXPECT_FALSE(notifications->row(Switch::notifyMessageSound)->toggle()->value());
    // A second switch that was never touched must still be on, which separates one saved change
    // from settings that came back all off.
    EXPECT_TRUE(notifications->row(Switch::notifyMessage)->toggle()->value());
    devices = open<DeviceManagementPane>(workspace, ProfilePage::devices);
    ASSERT_TRUE(waitUntil([&] { return !devices->findChildren<SettingsActionRow*>().isEmpty(); }));
    // The wait ends at the first row; draining events lets further rows arrive before the count is
    // compared.
    drainEvents();
    EXPECT_EQ(devices->findChildren<SettingsActionRow*>().size(), 1);
    feedback = open<FeedbackPane>(workspace, ProfilePage::feedback);
    ASSERT_TRUE(waitUntil([&] { return !feedback->shownId().isEmpty(); }));
    // value(0) gives an empty string when no title label is visible, so the comparison fails
    // instead of indexing past the end.
    EXPECT_EQ(texts(feedback, "ticketTitle").value(0), kTicketTitle);
}

// Talks to the server through a bare REST client; startClient() is not called, so no window,
// container or database exists here.
TEST_F(AccountDevServerTest, ServerRoutesRefuseWhatTheyShould) {
    auto api = std::make_shared<ImApiClient>(server_.baseUrl());
    api->setSession(session_);
    const auto tickets = await(api->fetchMyFeedback());
    ASSERT_EQ(tickets.size(), 3);
    EXPECT_TRUE(tickets[0].hasUnseenReply() || tickets[1].hasUnseenReply() || tickets[2].hasUnseenReply());
    // Takes a task of whatever result type and returns the error's message. A request that goes
    // through yields an empty string, which cannot equal an expected refusal.
    auto failure = [](auto task) {
        try {
            await(std::move(task));
        } catch (const AppError& error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(failure(api->changePassword("wrong", "abcdef")), "[400] 当前密码不正确");
    // The current password is right here, so the refusal comes from the new one: "abc" has 3
    // characters and 6 are needed.
    EXPECT_EQ(failure(api->changePassword("demo123", "abc")), "[400] 新密码至少 6 位");
    EXPECT_EQ(failure(api->setPresenceStatus(9)), "[400] 状态无效");
    EXPECT_EQ(failure(api->kickAccountDevice("no/such device")), "[404] 设备不存在或已退出");
    // A support reply from the admin switch reaches the thread.
    const QString id = await(api->submitFeedback({}, {}, QStringLiteral("求助"), {}, {}, 4));
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(server_.origin() + "/__dev/account/feedback/reply?id=" + id)));
    // The detail must not be fetched before this request has finished, or the thread might be read
    // without the reply.
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    reply->deleteLater();
    const UserFeedbackDetail detail = await(api->fetchFeedbackDetail(id));
    // Expects the opening message plus the reply. Being an assertion, it also guards the access to
    // messages[1] below.
    ASSERT_EQ(detail.messages.size(), 2);
    EXPECT_EQ(detail.status, 1);
    EXPECT_NE(detail.messages[1].senderRole, 1);
    await(api->setPresenceStatus(2));
    EXPECT_EQ(await(api->fetchUserProfile(session_.userId())).presenceStatus, 2);
}

// The device this client signed in from is named as its sign-in described it (the machine's
// name and system), not by a word for "this device" beside the bare platform code.
TEST_F(AccountDevServerTest, ThisDeviceShowsTheNameAndSystemItsSignInSent) {
    auto signIn = std::make_shared<ImApiClient>(server_.baseUrl());
    // The login replaces the session from SetUp() and must come before startClient(), which hands
    // session_ to the client. The first argument, "desk-7", is the key the row is searched by
    // below.
    session_ = await(signIn->login(QStringLiteral("desk-7"), QStringLiteral("研发部的笔记本"),
                                   QStringLiteral("Windows 11 23H2"), QStringLiteral("demo123"), QString(),
                                   QStringLiteral("demo")));
    ProfileWorkspace* workspace = startClient();
    auto* devices = open<DeviceManagementPane>(workspace, ProfilePage::devices);
    ASSERT_TRUE(devices);
    ASSERT_TRUE(waitUntil([&] { return devices->findChildren<SettingsActionRow*>().size() == 3; }));
    // Stays null when no row carries the key, so the assertion after the loop reports a missing
    // device.
    const SettingsActionRow* own = nullptr;
    for (const SettingsActionRow* row : devices->findChildren<SettingsActionRow*>())
        if (row->property("deviceKey").toString() == QStringLiteral("desk-7")) own = row;
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title(), QStringLiteral("研发部的笔记本"));
    // Only the start is compared, leaving open what follows "在线"; the full subtitle is printed on
    // failure.
    EXPECT_TRUE(own->subtitle().startsWith(QStringLiteral("pc Windows 11 23H2 · 在线"))) << own->subtitle().toStdString();
}
