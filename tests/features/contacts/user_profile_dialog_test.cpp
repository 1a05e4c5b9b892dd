// The user profile dialog offscreen against the development server: what each relation
// offers, the friend actions with their busy wrapper, and the flows that close the stack.
#include "app/composition/app_container.h"
#include "devserver/dev_server.h"
#include "features/contacts/presentation/user_profile_dialog.h"
#include "support/test_support.h"

#include "contacts_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using devserver::DevServer;
using namespace orvane;
using contacts_test::RecordingChat;
using contacts_test::drawnAsWithoutItsMenu;

namespace {

// Each test gets its own server, a client signed in as "demo", and a container wired to both and
// to a recording chat. open() starts the dialog's coroutine and waits for its data; the test then
// drives the dialog through its buttons or triggerAction and reads the outcome from the dialog,
// the server's request log or the bars in the window. done_ turns true when the coroutine returns,
// so a test that opens several dialogs waits for it before the next open().
class UserProfileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server has to run before its base URL is handed to the client. The session is set on
        // the client and also given to the overrides, so both speak for the same user.
        ASSERT_TRUE(server_.start(0));
        api_ = std::make_shared<ImApiClient>(server_.baseUrl());
        const AuthSession session = AuthSession::fromJson(server_.issueSession("demo"));
        api_->setSession(session);
        chat_ = std::make_shared<RecordingChat>();
        container_ = makeAppContainer({}, contacts_test::signedInOverrides(api_, session, chat_));
        window_.resize(800, 700);
        window_.show();
    }
    void TearDown() override {
        // Dialogs a test left open are deleted while the container they were opened with still
        // works; only then is it disposed.
        for (auto* d : window_.findChildren<QDialog*>()) delete d;
        container_->dispose();
        testing_support::drainEvents();
    }

    // Opens the dialog as the application does and waits until its content and friend list are in.
    UserProfileDialog* open(const QString& userId, std::optional<QString> groupId = std::nullopt,
                            QWidget* over = nullptr) {
        // Reset before the coroutine starts, since the coroutine sets it again when it returns.
        done_ = false;
        running_.emplace(show(over ? over : &window_, userId, groupId));
        UserProfileDialog* d = nullptr;
        const bool shown = testing_support::waitUntil([&] {
            // findChildren searches the whole tree, so a dialog opened over a sheet is found as
            // well. The visibility check passes over a closed dialog that has not been deleted
            // yet.
            for (auto* candidate : window_.findChildren<UserProfileDialog*>())
                if (candidate->isVisible()) d = candidate;
            // The error view also counts as ready, which lets the load failure test use open()
            // too. Group members are not waited for here.
            return d && d->view() != UserProfileDialog::View::Loading && settled(userId);
        });
        // Null means that the wait ran out, so callers assert on the result before using it.
        return shown ? d : nullptr;
    }
    // A member coroutine, not a stored lambda: a second open() replaces nothing the first
    // dialog's task still reads.
    QCoro::Task<void> show(QWidget* context, QString id, std::optional<QString> group) {
        co_await showUserProfileDialog(context, *container_, id, group);
        // Reached only when the dialog's coroutine returns normally; an exception would leave
        // done_ false and let the waiting test time out.
        done_ = true;
    }
    // Both loads matter because the relation depends on the friend list as well as on the profile.
    bool settled(const QString& userId) {
        return !container_->read(friendsProvider).isLoading() &&
               !container_->read(userProfileProvider(userId)).isLoading();
    }
    // A missing button reads as an empty text, so the relation table can state "no button" in the
    // same column as the labels.
    QString buttonText(const UserProfileDialog* d) const {
        return d->bottomButton() ? d->bottomButton()->text() : QString();
    }
    QStringList bars() const {
        QStringList texts;
        for (auto* label : window_.findChildren<QLabel*>(QStringLiteral("appTransientBar"))) texts.append(label->text());
        return texts;
    }
    // Fills and confirms the open text prompt (or confirms the confirmation).
    bool answerPrompt(UserProfileDialog* d, std::optional<QString> text, bool confirm = true) {
        // The prompt appears some time after the action is triggered, so it is waited for; false
        // means that it never became visible.
        if (!testing_support::waitUntil([&] { return d->prompt() && d->prompt()->isVisible(); })) return false;
        QDialog* prompt = d->prompt();
        // No value leaves the field alone, which also suits a confirmation without a field. An
        // empty QString is a value and clears the field.
        if (text) prompt->findChild<QLineEdit*>(QStringLiteral("promptField"))->setText(*text);
        prompt->findChild<QPushButton*>(confirm ? QStringLiteral("promptConfirm") : QStringLiteral("promptCancel"))->click();
        return true;
    }
    int requestsTo(const QByteArray& method, const QByteArray& pathPrefix) const {
        int n = 0;
        // The comparison adds 0 or 1. The path is matched as a prefix, so "/im/friend/10002" would
        // also count requests to "/im/friend/10002/remark".
        for (const auto& r : server_.requests()) n += r.method == method && r.path.startsWith(pathPrefix);
        return n;
    }

    // Members are destroyed in reverse order, so the task, the window and the container go before
    // the client and the server they depend on.
    DevServer server_;
    std::shared_ptr<ImApiClient> api_;
    std::shared_ptr<RecordingChat> chat_;
    std::unique_ptr<ProviderContainer> container_;
    QWidget window_;
    bool done_ = false;
    // Holds the task of the latest open(); emplace drops the previous one.
    std::optional<QCoro::Task<void>> running_;
};

}  // namespace

TEST_F(UserProfileDialogTest, FriendStrangerAndSelfEachOfferTheirAction) {
    UserProfileDialog* lina = open("10002");
    ASSERT_TRUE(lina);
    // A friend is shown under the remark, and the nickname moves to a line of its own.
    EXPECT_EQ(lina->shownName(), "娜娜");
    EXPECT_EQ(lina->relationLabel(), "通讯录好友");
    EXPECT_EQ(lina->accountLine(), "账号：lina");
    EXPECT_EQ(lina->nicknameLine(), "昵称：李娜");
    EXPECT_EQ(lina->sectionTitles(), QStringList({"好友资料", "更多信息"}));
    EXPECT_EQ(lina->rowValue("好友资料", "备注"), "娜娜");
    EXPECT_EQ(lina->rowValue("好友资料", "职位"), "交互设计师");
    EXPECT_EQ(lina->rowValue("更多信息", "性别"), "女");
    EXPECT_EQ(buttonText(lina), "发消息");
    ASSERT_TRUE(lina->menuButton());
    EXPECT_EQ(lina->menuButton()->toolTip(), "好友管理");
    EXPECT_TRUE(drawnAsWithoutItsMenu(lina->menuButton()));
    // The strong notify entry names the action still available, so "开启" here means that it is off
    // at present.
    EXPECT_EQ(lina->menuEntries(), QStringList({"设置备注", "设置分组", "开启强通知", "加入黑名单", "删除联系人"}));
    lina->closeButton()->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return done_; }));

    UserProfileDialog* stranger = open("10005");
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->shownName(), "刘洋");
    EXPECT_EQ(stranger->relationLabel(), "非好友");
    EXPECT_EQ(stranger->nicknameLine(), "");
    EXPECT_FALSE(stranger->menuButton());
    EXPECT_EQ(stranger->sectionTitles(), QStringList{"更多信息"});
    EXPECT_EQ(buttonText(stranger), "添加到通讯录");
    EXPECT_TRUE(stranger->bottomButton()->isEnabled());
    // Rejecting the dialog must end the coroutine just as the close button does above.
    stranger->reject();
    ASSERT_TRUE(testing_support::waitUntil([&] { return done_; }));

    UserProfileDialog* self = open("10001");
    ASSERT_TRUE(self);
    EXPECT_EQ(self->relationLabel(), "我的资料");
    EXPECT_FALSE(self->menuButton());
    // One's own profile offers no action; a note takes the place of the bottom button.
    EXPECT_FALSE(self->bottomButton());
    EXPECT_EQ(self->bottomNote(), "这是你自己的账号");
}

TEST_F(UserProfileDialogTest, RelationMatrix) {
    // The cases edit the server's contact book directly, so the client does not learn of the
    // change by itself.
    auto& book = server_.contacts();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString userId;
        std::optional<QString> groupId;
        QString relation;
        QString button;
        QString note;
        bool menu;
        bool groupSection;
    };
    // The order matters, because the cases share one server and the book keeps its changes from
    // one to the next. The fifth case blocks 10005 and the sixth has to undo that first.
    const Case cases[] = {
        {"platform account in the friend list", [] {}, "10007", std::nullopt, "平台服务账号", "发消息", "", false, false},
        {"stranger inside a group", [] {}, "10005", QString("30001"), "群成员 · 非好友", "添加到通讯录", "", false, true},
        {"stranger outside the group", [] {}, "10005", std::nullopt, "非好友", "添加到通讯录", "", false, false},
        {"friend inside a group", [] {}, "10002", QString("30001"), "通讯录好友", "发消息", "", true, true},
        {"blacklisted by me", [&] { book.blacklist("10001", "10005"); }, "10005", std::nullopt, "非好友", "移出黑名单", "",
         false, false},
        {"blocked me only: no action that cannot work",
         [&] {
             // Lifts the block left by the previous case, then sets one in the other direction:
             // now 10005 blocks 10001.
             book.unblacklist("10001", "10005");
             book.blacklist("10005", "10001");
         },
         "10005", QString("30001"), "群成员 · 非好友", "", "对方已将你加入黑名单，暂时无法添加好友", false, true},
        {"former friend who blocked me",
         [&] { book.blacklist("10004", "10001"); },  // blocking ends the friendship
         "10004", std::nullopt, "非好友", "", "对方已将你加入黑名单，暂时无法添加好友", false, false},
    };
    for (const Case& c : cases) {
        c.arrange();
        // Without these two calls the dialog could be filled from the friend list and profile
        // loaded for an earlier case.
        container_->invalidate(friendsProvider);
        container_->invalidate(userProfileProvider);
        UserProfileDialog* d = open(c.userId, c.groupId);
        ASSERT_TRUE(d) << c.what;
        if (c.groupId) {
            // open() waits for the friend list and the profile only, while the group section needs
            // the member list too.
            ASSERT_TRUE(testing_support::waitUntil([&] {
                return !container_->read(groupMembersProvider(*c.groupId)).isLoading();
            }));
        }
        EXPECT_EQ(d->relationLabel(), c.relation) << c.what;
        EXPECT_EQ(buttonText(d), c.button) << c.what;
        EXPECT_EQ(d->bottomNote(), c.note) << c.what;
        EXPECT_EQ(d->menuButton() != nullptr, c.menu) << c.what;
        EXPECT_EQ(d->sectionTitles().contains("本群信息"), c.groupSection) << c.what;
        // The member rows are checked for 10005 alone; for the friend in the same group only the
        // presence of the section is.
        if (c.groupSection && c.userId == "10005") {
            EXPECT_EQ(d->rowValue("本群信息", "群内昵称"), "测试-刘洋");
            EXPECT_EQ(d->rowValue("本群信息", "群角色"), "群成员");
        }
        d->reject();
        // The old coroutine has to end before the next open() resets done_; otherwise it could set
        // the flag on behalf of the new dialog.
        ASSERT_TRUE(testing_support::waitUntil([&] { return done_; }));
    }
}

TEST_F(UserProfileDialogTest, UnblockReloadsTheProfileIntoAnApplication) {
    server_.contacts().blacklist("10001", "10005");
    UserProfileDialog* d = open("10005");
    ASSERT_TRUE(d);
    ASSERT_EQ(buttonText(d), "移出黑名单");
    d->bottomButton()->click();
    // The same dialog is watched throughout, so the new button must come from a reload in place
    // and not from reopening.
    ASSERT_TRUE(testing_support::waitUntil([&] { return buttonText(d) == "添加到通讯录"; }));
    EXPECT_EQ(requestsTo("POST", "/im/friend/blacklist/remove"), 1);
    EXPECT_TRUE(d->isVisible());
    // Success is told by the changed button alone; no bar is shown.
    EXPECT_TRUE(bars().isEmpty());
}

TEST_F(UserProfileDialogTest, RemarkEditsGoThroughTheBusyWrapper) {
    UserProfileDialog* d = open("10002");
    ASSERT_TRUE(d);
    // Unchanged apart from blanks: nothing is sent.
    d->triggerAction(ProfileAction::editRemark);
    ASSERT_TRUE(answerPrompt(d, QString(" 娜娜 ")));
    // Gives a request that was sent by mistake the chance to go out before the count is taken.
    testing_support::drainEvents();
    EXPECT_EQ(requestsTo("PUT", "/im/friend/10002/remark"), 0);

    // The delay holds the reply back long enough for the busy state to be seen.
    server_.setDelay(300, "/im/friend/10002/remark");
    d->triggerAction(ProfileAction::editRemark);
    ASSERT_TRUE(answerPrompt(d, QString(" 小娜 ")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return d->isBusy(); }));
    EXPECT_TRUE(d->progressShown());
    EXPECT_FALSE(d->menuButton()->isEnabled());
    EXPECT_FALSE(d->bottomButton()->isEnabled());
    d->triggerAction(ProfileAction::toggleStrongNotify);  // dropped while busy
    // Waits for the new name as well as the end of the busy state, since the name shows that the
    // friend data was refreshed.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !d->isBusy() && d->shownName() == "小娜"; }));
    EXPECT_FALSE(d->progressShown());
    // Counted after the busy state has ended, so this also rules out that the action was queued
    // and sent later.
    EXPECT_EQ(requestsTo("PUT", "/im/friend/10002/set-strong-notify"), 0);
    // The remark is trimmed before it is sent: " 小娜 " was typed.
    EXPECT_EQ(server_.requestsTo("/im/friend/10002/remark").last().body, R"({"remark":"小娜"})");
    EXPECT_TRUE(bars().contains("备注已更新"));

    // A failure shows the error's text in a red bar and leaves the dialog open.
    server_.clearFaults();
    // Fails a single request to the group path with status 500.
    server_.failRequests(500, 1, "/im/friend/10002/group");
    d->triggerAction(ProfileAction::editGroup);
    ASSERT_TRUE(answerPrompt(d, QString("同事")));  // unchanged: still sent
    // The bar of the remark change is still there, so the second one is the error.
    ASSERT_TRUE(testing_support::waitUntil([&] { return bars().size() == 2 && !d->isBusy(); }));
    EXPECT_TRUE(bars().last().contains("500")) << bars().last().toStdString();
    EXPECT_TRUE(d->isVisible());
    // One request in all: the failed change is not sent again on its own.
    EXPECT_EQ(requestsTo("PUT", "/im/friend/10002/group"), 1);

    d->triggerAction(ProfileAction::toggleStrongNotify);
    // The entry flips from "开启" to "关闭" once the new state has reached the dialog.
    ASSERT_TRUE(testing_support::waitUntil([&] { return d->menuEntries().contains("关闭强通知"); }));
    EXPECT_TRUE(bars().contains("已开启强通知"));
}

TEST_F(UserProfileDialogTest, ApplicationIsSentOnlyWhenConfirmed) {
    UserProfileDialog* d = open("10005");
    ASSERT_TRUE(d);
    d->bottomButton()->click();
    // Cancelling the prompt must leave the server untouched, which the zero count below checks.
    ASSERT_TRUE(answerPrompt(d, std::nullopt, false));
    testing_support::drainEvents();
    EXPECT_EQ(requestsTo("POST", "/im/friend/apply"), 0);
    d->bottomButton()->click();
    // Confirms with the field cleared. The request then carries the target user id and no message
    // parameter.
    ASSERT_TRUE(answerPrompt(d, QString()));
    ASSERT_TRUE(testing_support::waitUntil([&] { return bars().contains("好友申请已发送"); }));
    EXPECT_EQ(server_.requests().last().target, "/im/friend/apply?targetUserId=10005");
    // An application does not make a friendship yet, so the dialog still offers to add the user.
    EXPECT_EQ(buttonText(d), "添加到通讯录");
}

TEST_F(UserProfileDialogTest, DeletingAFriendClosesTheWholeStackAndTellsTheMainWindow) {
    // The sheet is a child of the window, so open() can find a profile dialog that is shown over
    // it.
    QDialog sheet(&window_);
    sheet.show();
    UserProfileDialog* d = open("10003", std::nullopt, &sheet);
    ASSERT_TRUE(d);
    d->triggerAction(ProfileAction::remove);
    // The prompt is awaited here already, because its text is read before answerPrompt confirms
    // it.
    ASSERT_TRUE(testing_support::waitUntil([&] { return d->prompt() && d->prompt()->isVisible(); }));
    EXPECT_EQ(d->prompt()->findChild<QLabel*>("promptText")->text(), "删除后将从通讯录移除 王强，聊天记录仍会保留。");
    ASSERT_TRUE(answerPrompt(d, std::nullopt));
    ASSERT_TRUE(testing_support::waitUntil([&] { return done_; }));
    EXPECT_FALSE(sheet.isVisible());
    // The sheet is hidden by now, and bars() searches the main window, where the message has to
    // outlive the closed dialogs.
    EXPECT_TRUE(bars().contains("联系人已删除"));
    EXPECT_EQ(requestsTo("DELETE", "/im/friend/10003"), 1);
}

TEST_F(UserProfileDialogTest, SendMessageOpensThePrivateChatAndReportsAFailure) {
    QDialog sheet(&window_);
    sheet.show();
    // Starts away from the chats, so the check below proves that the section was switched.
    container_->set(desktopSectionProvider, DesktopSection::contacts);
    UserProfileDialog* d = open("10002", std::nullopt, &sheet);
    ASSERT_TRUE(d);
    d->bottomButton()->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return done_; }));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(container_->read(desktopSectionProvider), DesktopSection::chats);
    const auto selected = container_->read(selectedConversationProvider);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->serverId(), "local:10002");
    // The conversation takes the friend's remark as its title, not the nickname 李娜.
    EXPECT_EQ(selected->title(), "娜娜");
    EXPECT_TRUE(selected->isPinned());
    // The recording chat keeps each conversation it was asked to open; exactly one is expected
    // from the click.
    ASSERT_EQ(chat_->opened.size(), 1);
    EXPECT_EQ(chat_->opened[0].localKey(), "0:10002");
    EXPECT_TRUE(bars().isEmpty());

    // Makes the next open fail in the recording chat. Its text must appear in the bar behind a
    // fixed prefix.
    chat_->failure = QStringLiteral("会话创建失败");
    d = open("10004");
    ASSERT_TRUE(d);
    d->bottomButton()->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return bars().contains("打开会话失败：会话创建失败"); }));
}

TEST_F(UserProfileDialogTest, LoadFailureShowsTheErrorViewAndRetries) {
    // Only one request fails, so the retry further down reaches a working server.
    server_.failRequests(500, 1, "/im/user/10002");
    UserProfileDialog* d = open("10002");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->view(), UserProfileDialog::View::Error);
    EXPECT_FALSE(d->errorMessage().isEmpty());
    d->retryButton()->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return d->view() == UserProfileDialog::View::Content; }));
    EXPECT_EQ(d->relationLabel(), "通讯录好友");
    EXPECT_FALSE(d->avatarClickable());  // the demo avatars are empty

    bool finished = false;
    // With a blank user id no dialog is opened. The coroutine runs at once when called and returns
    // without suspending, so finished is true before any event is handled.
    auto blank = [&]() -> QCoro::Task<void> {
        co_await showUserProfileDialog(&window_, *container_, "  ");
        finished = true;
    };
    auto running = blank();
    EXPECT_TRUE(finished);
}
