// The contacts workspace offscreen: its lists (order, filters, badges, request rows), the
// detail panels by role, the search and create-group dialogs, and the flows against the
// development server that end in the chats section.
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_dialog_width.h"
#include "core/widgets/ui_snapshot.h"
#include "features/providers/share_opener.h"
#include "features/contacts/presentation/contacts_workspace.h"
#include "features/chat/presentation/workspace/friend_selection_dialog.h"
#include "features/chat/presentation/workspace/group_edit_dialog.h"
#include "features/chat/presentation/workspace/group_members_dialog.h"
#include "app/composition/app_container.h"
#include "devserver/demo_contacts.h"
#include "devserver/dev_server.h"
#include "features/contacts/presentation/contact_chat_opening.h"
#include "features/contacts/presentation/contact_lists.h"
#include "features/contacts/presentation/contact_search_dialogs.h"
#include "features/contacts/presentation/create_group_dialog.h"
#include "features/contacts/presentation/friend_detail.h"
#include "features/contacts/presentation/group_detail.h"
#include "support/test_support.h"

#include "contacts_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using devserver::DevServer;
using namespace orvane;
using testing_support::waitUntil;
using contacts_test::RecordingChat;
using contacts_test::drawnAsWithoutItsMenu;

namespace {

// Fields not named here keep their defaults. An empty or blank remark makes the shown name fall
// back, which the blank-name case below relies on.
FriendContact friendNamed(const QString& id, const QString& remark, const QString& username = {}) {
    FriendContact f;
    f.friendId = id;
    f.remark = remark;
    f.friendUsername = username;
    return f;
}

// Group detail and member answers set by each case; everything else goes to the server.
class ScriptedContacts : public ContactsRepository {
public:
    using ContactsRepository::ContactsRepository;
    // Copies: QCoro moves from a returned member.
    QCoro::Task<GroupContact> fetchGroupDetail(QString) override {
        // The id is ignored: whichever group is asked for gets this answer. It is read when the
        // call runs, so a case changes `group` first and then causes a new load.
        GroupContact copy = group;
        co_return copy;
    }
    QCoro::Task<QList<GroupMemberContact>> fetchGroupMembers(QString, bool) override {
        // Group id and flag are both ignored here, so a panel for any id receives the same
        // members.
        QList<GroupMemberContact> copy = members;
        co_return copy;
    }
    QCoro::Task<QList<FriendRequest>> fetchFriendRequests() override {
        // An engaged optional wins even when its list is empty; only an unset one lets the call
        // through to the server.
        if (requests) {
            QList<FriendRequest> copy = *requests;
            co_return copy;
        }
        // The qualified name matters: a plain fetchFriendRequests() would call this override again
        // without end.
        auto real = ContactsRepository::fetchFriendRequests();
        co_return co_await real;
    }
    GroupContact group;
    QList<GroupMemberContact> members;
    // Unset by default, so cases that script only the group and its members still see the server's
    // requests.
    std::optional<QList<FriendRequest>> requests;
};

// Adds to the server fixture the waiting, prompt and notice helpers, and a scripted repository
// that takes part only when scriptedRepository_ is set.
class ContactsWorkspaceTest : public contacts_test::ServerFixture {
protected:
    // Called from SetUp once api_ exists and before the container is made, which is the last
    // moment an override can be added. scripted_ is created in either case, but without the
    // override nothing reads it.
    void prepare(std::vector<Override>& overrides) override {
        scripted_ = std::make_shared<ScriptedContacts>(api_);
        if (scriptedRepository_)
            overrides.push_back(contactsRepositoryProvider.overrideWithValue(
                std::static_pointer_cast<ContactsRepository>(scripted_)));
    }
    // Both end states of a load count as shown, so a list without entries does not stall the test.
    // Returns false if waitUntil gives up first.
    bool listShown(ContactListPane* pane) {
        return waitUntil([&] {
            return pane->shown() == ContactListPane::Shown::rows ||
                   pane->shown() == ContactListPane::Shown::empty;
        });
    }
    // Finds the notices by object name anywhere under window_. They appear some time after the
    // action, so callers wait for a text before they rely on it.
    QStringList bars() const {
        QStringList texts;
        for (auto* label : window_.findChildren<QLabel*>(QStringLiteral("appTransientBar")))
            texts.append(label->text());
        return texts;
    }
    // Answers the open prompt with its confirm (or cancel) button.
    bool answer(QPointer<QDialog> const& prompt, std::optional<QString> text, bool confirm = true) {
        // The prompt is held by a QPointer, so one that is deleted during the wait reads as null
        // and ends in false instead of a dangling access.
        if (!waitUntil([&] { return prompt && prompt->isVisible(); })) return false;
        // nullopt skips the field lookup, so a prompt without a text field can be answered too. An
        // empty string is different: it clears the field.
        if (text) prompt->findChild<QLineEdit*>(QStringLiteral("promptField"))->setText(*text);
        prompt
            ->findChild<QPushButton*>(confirm ? QStringLiteral("promptConfirm")
                                              : QStringLiteral("promptCancel"))
            ->click();
        // True means the button was pressed, not that the request it starts has been answered;
        // callers wait for the result themselves.
        return true;
    }

    // Read once, in prepare(), so it has to be set before the base SetUp runs; changing it inside
    // a test has no effect.
    bool scriptedRepository_ = false;
    std::shared_ptr<ScriptedContacts> scripted_;
};

class ScriptedWorkspaceTest : public ContactsWorkspaceTest {
protected:
    // The flag comes first because the base SetUp calls prepare() and builds the container from
    // what it finds there.
    void SetUp() override {
        scriptedRepository_ = true;
        ContactsWorkspaceTest::SetUp();
    }
};

}  // namespace

// ---- rows ----

TEST(ContactRows, FriendsFallUnderIndexLettersInPlainTextOrder) {
    // 张三 files under "Z" like Zoe, but inside a letter plain text order decides: "Z" is U+005A and
    // 张 is U+5F20, so Zoe comes first.
    const QList<FriendContact> friends = {friendNamed("1", "Zoe"), friendNamed("2", "张三"),
                                          friendNamed("3", "9lives"), friendNamed("4", "", "  ")};
    // Headers and friends share one flat list; the brackets below only tell them apart in the
    // comparison.
    const auto rows = buildFriendRows(friends, {});
    QStringList shown;
    for (const ContactRow& r : rows)
        shown.append(r.kind == ContactRow::Kind::header ? "[" + r.id + "]" : r.id);
    // The blank name sorts first and files under "#"; "Z" comes before "#".
    EXPECT_EQ(shown, QStringList({"[Z]", "1", "2", "[#]", "4", "3"}));
    EXPECT_EQ(indexLetters(rows), QStringList({"Z", "#"}));

    // The search reaches the user name behind a remark; no match leaves nothing at all.
    const QList<FriendContact> one = {friendNamed("9", "老张", "zhangsan"), friendNamed("8", "Amy", "amy")};
    const auto found = buildFriendRows(one, "zh");
    // Two rows for one match: the letter header at 0 and the friend at 1.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].id, "9");
    // Also proves that no header is left behind without friends under it.
    EXPECT_TRUE(buildFriendRows(one, "nobody").empty());
}

TEST(ContactRows, GroupSubtitlesAndRequestTexts) {
    GroupContact g;
    g.name = "Team";
    g.memberCount = 12;
    g.announcement = "周五发布";
    // The separator belongs to the announcement: with the announcement cleared, the count stands
    // alone with nothing trailing.
    EXPECT_EQ(buildGroupRows({g}, {})[0].subtitle, "12 人  ·  周五发布");
    g.announcement.clear();
    EXPECT_EQ(buildGroupRows({g}, {})[0].subtitle, "12 人");
    EXPECT_TRUE(buildGroupRows({g}, "other").empty());
    // "tea" finds "Team", so the group search ignores case and accepts part of a name.
    EXPECT_EQ(buildGroupRows({g}, "tea").size(), 1u);

    struct Case {
        qint64 status;
        bool pending;
        QString received;
        QString sent;
    };
    // Status 5 stands for a value the rows have no own text for: it reads as handled and is not
    // pending, so it offers no decision. For status 0 the received row has no status text, while
    // the sent row says it is waiting.
    for (const Case& c : {Case{0, true, "", "等待处理"}, Case{1, false, "已同意", "已同意"},
                          Case{2, false, "已拒绝", "已拒绝"}, Case{5, false, "已处理", "已处理"}}) {
        FriendRequest r;
        r.status = c.status;
        const ContactRow row = buildRequestRows({r})[0];
        EXPECT_EQ(row.pending, c.pending) << c.status;
        EXPECT_EQ(row.statusText, c.received) << c.status;
        EXPECT_EQ(row.subtitle, "请求添加你为好友");
        SentFriendRequest s;
        s.status = c.status;
        EXPECT_EQ(buildSentRequestRows({s})[0].statusText, c.sent) << c.status;
    }
    SentFriendRequest s;
    s.username = "lisi";
    s.remark = "  ";
    // The blank remark is passed over in favour of the user name; once that is blank as well, a
    // fixed sentence fills the line.
    EXPECT_EQ(buildSentRequestRows({s})[0].subtitle, "@lisi");
    s.username = " ";
    EXPECT_EQ(buildSentRequestRows({s})[0].subtitle, "申请添加好友");
}

// ---- workspace ----

TEST_F(ContactsWorkspaceTest, ViewsHeaderButtonsSearchAndSelection) {
    ContactsWorkspace* w = workspace();
    // The friends load asynchronously, and rowOf gives -1 until the row exists, so each click on a
    // row needs a wait like this before it.
    ASSERT_TRUE(listShown(w->friendsList()));
    EXPECT_EQ(w->headerButtons(), QStringList({"添加好友", "刷新"}));
    EXPECT_EQ(w->emptyDetailText(), "选择联系人查看资料");
    EXPECT_EQ(w->friendsList()->letters().isEmpty(), false);

    // Select a friend, then search: tapping the current view keeps both and reloads the list.
    w->friendsList()->clickRow(rowOf(w->friendsList(), "10002"));
    ASSERT_TRUE(w->friendDetail());
    EXPECT_EQ(w->friendDetail()->shownName(), "娜娜");
    w->searchField()->setText(" NA ");
    // The query is the trimmed, lower-case form of what was typed: " NA " becomes "na".
    EXPECT_EQ(w->searchText(), "na");
    // Taken before the tap, so the wait below can be satisfied only by a request made after it,
    // not by the first load.
    const int loads = requestsTo("GET", "/im/friend/my/list");
    w->selectView(ContactView::friends);
    EXPECT_EQ(w->searchText(), "na");
    EXPECT_TRUE(w->selectedFriend());
    ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", "/im/friend/my/list") > loads; }));

    // Another view empties the search and drops the friend; coming back starts blank.
    w->selectView(ContactView::groups);
    // The field is emptied as well as the query; text left standing would suggest a filter on a
    // list that has none.
    EXPECT_EQ(w->searchField()->text(), "");
    EXPECT_FALSE(w->selectedFriend());
    EXPECT_EQ(w->headerButtons(), QStringList({"搜索加群", "创建群聊", "刷新"}));
    EXPECT_EQ(w->searchField()->placeholderText(), "搜索群聊");
    EXPECT_EQ(w->emptyDetailText(), "选择群聊查看资料");
    w->selectView(ContactView::requests);
    EXPECT_EQ(w->headerButtons(), QStringList({"添加好友", "刷新"}));
    // isVisibleTo asks whether the field itself is hidden within the workspace, whatever the state
    // of the window around it.
    EXPECT_FALSE(w->searchField()->isVisibleTo(w));
    EXPECT_EQ(w->emptyDetailText(), "在左侧处理好友申请");
    w->selectView(ContactView::sentRequests);
    EXPECT_EQ(w->headerButtons(), QStringList({"刷新"}));
    EXPECT_EQ(w->emptyDetailText(), "在左侧查看申请状态");
    w->selectView(ContactView::friends);
    // Coming back must not restore the old selection, so both the stored friend and the panel are
    // checked.
    EXPECT_FALSE(w->selectedFriend());
    EXPECT_FALSE(w->friendDetail());
}

TEST_F(ContactsWorkspaceTest, AcceptingARequestMovesTheUserIntoTheFriendList) {
    ContactsWorkspace* w = workspace();
    // The badge fills while the friends view is still open, so it does not depend on the requests
    // list having been visited.
    ASSERT_TRUE(waitUntil([&] { return w->requestsBadge() == "1"; }));
    w->selectView(ContactView::requests);
    FriendRequestsList* list = w->requestsList();
    ASSERT_TRUE(waitUntil([&] { return list->shown() == ContactListPane::Shown::rows; }));
    ASSERT_EQ(list->model()->rows().size(), 1u);
    // A copy, because the model replaces its rows when the list reloads and the id is still needed
    // afterwards.
    const ContactRow row = list->model()->rows()[0];
    EXPECT_TRUE(row.pending);
    EXPECT_EQ(row.subtitle, "我是测试组的刘洋");

    // A click on "同意" (where the row paints it); a second press while busy sends nothing more.
    const QRect rect(0, 0, list->view()->viewport()->width(), 60);
    // The buttons are painted rather than being widgets, so the click is given as a position. The
    // rectangle places row 0 at the top with the viewport's width, and the delegate works out the
    // button areas from it.
    list->clickRow(0, ContactRowDelegate::acceptRect(rect).center());
    // No wait here: the row has to be busy by the time the click returns, otherwise the next press
    // could slip in.
    EXPECT_TRUE(list->model()->isBusy(row.id));
    list->clickRow(0, ContactRowDelegate::acceptRect(rect).center());
    list->clickRow(0, ContactRowDelegate::rejectRect(rect).center());
    ASSERT_TRUE(waitUntil([&] { return !list->model()->isBusy(row.id); }));
    // Three presses were made, two on accept and one on reject, and one request is the total.
    EXPECT_EQ(requestsTo("POST", "/im/friend/request/handle"), 1);
    // The busy mark can go before the reloaded rows arrive, so the new status gets its own wait.
    // The handled request stays in the list, as a row with a status text.
    ASSERT_TRUE(waitUntil(
        [&] { return !list->model()->rows().empty() && list->model()->rows()[0].statusText == "已同意"; }));
    EXPECT_EQ(w->requestsBadge(), "");

    w->selectView(ContactView::friends);
    // Looks for the requester's id in the friends list, which shows that accepting reaches that
    // list too and not only the requests.
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->friendsList(), "10005") >= 0; }));
}

TEST_F(ContactsWorkspaceTest, AFailedRejectKeepsTheRequestPendingAndReenablesIt) {
    ContactsWorkspace* w = workspace();
    w->selectView(ContactView::requests);
    FriendRequestsList* list = w->requestsList();
    ASSERT_TRUE(waitUntil([&] { return list->shown() == ContactListPane::Shown::rows; }));
    const QString id = list->model()->rows()[0].id;
    server_.contacts().handle("10001", id, 2, 0);  // handled elsewhere meanwhile: the server refuses
    // The task runs up to its first suspension before handle() returns, which is why the row can
    // be checked as busy on the next line.
    auto handling = list->handle(id, false);
    EXPECT_TRUE(list->model()->isBusy(id));
    ASSERT_TRUE(waitUntil([&] { return !list->model()->isBusy(id); }));
    // The refusal must be visible to the user; its wording is left open here.
    EXPECT_FALSE(bars().isEmpty());
    // The row keeps its pending state although the server has settled the request, and with the
    // busy mark gone it can be pressed again.
    EXPECT_TRUE(list->model()->rows()[0].pending);
}

TEST_F(ScriptedWorkspaceTest, RequestsBadgeCountsPendingOnlyAndCapsAt99) {
    struct Case {
        int pending;
        QString badge;
    };
    for (const Case& c : {Case{0, ""}, Case{7, "7"}, Case{99, "99"}, Case{100, "99+"}}) {
        QList<FriendRequest> list;
        // These requests all have the same empty id, so the badge has to count entries and not
        // distinct ids.
        for (int i = 0; i < c.pending; ++i) list.append(FriendRequest{});
        FriendRequest agreed;
        agreed.status = 1;
        FriendRequest rejected;
        rejected.status = 2;
        // Two handled requests join every round. In the first round the list therefore has two
        // entries and the badge must still be empty; in the last it has 102 and the badge counts
        // 100.
        list << agreed << rejected;
        scripted_->requests = list;
        // Drops the answer kept from the round before. The workspace is created in the first round
        // only, so the later ones check that a badge already on screen follows the new list.
        container_->invalidate(friendRequestsProvider);
        ContactsWorkspace* w = workspace();
        ASSERT_TRUE(waitUntil([&] { return !container_->read(friendRequestsProvider).isLoading(); }));
        // Lets work already queued run, so that the badge is read after it has seen the loaded
        // list.
        testing_support::drainEvents();
        EXPECT_EQ(w->requestsBadge(), c.badge) << c.pending;
    }
}

TEST_F(ContactsWorkspaceTest, OpeningAChatFromAFriendsPanelSelectsThatConversation) {
    // Starts from the contacts section, so that finding the chats section later proves a switch.
    container_->set(desktopSectionProvider, DesktopSection::contacts);
    ContactsWorkspace* w = workspace();
    ASSERT_TRUE(listShown(w->friendsList()));
    w->friendsList()->clickRow(rowOf(w->friendsList(), "10002"));
    ASSERT_TRUE(w->friendDetail());
    w->friendDetail()->sendButton()->click();
    // Read straight after the click, without a wait: the selection and the change of section may
    // not depend on the engine's answer.
    const auto selected = container_->read(selectedConversationProvider);
    ASSERT_TRUE(selected);
    // The conversation's id is built from the friend's id as "local:" plus "10002"; groups follow
    // the same pattern.
    EXPECT_EQ(selected->serverId(), "local:10002");
    EXPECT_EQ(selected->title(), "娜娜");
    EXPECT_TRUE(selected->isPinned());
    EXPECT_EQ(container_->read(desktopSectionProvider), DesktopSection::chats);
    // The recording engine notes the conversation before it throws, so `opened` counts failed
    // attempts too.
    ASSERT_TRUE(waitUntil([&] { return chat_->opened.size() == 1; }));

    // The engine's failure reaches the user.
    chat_->failure = QStringLiteral("会话服务不可用");
    w->openFriend(w->selectedFriend().value());
    ASSERT_TRUE(waitUntil([&] { return !bars().isEmpty(); }));
    EXPECT_TRUE(bars().last().contains("会话服务不可用"));
}

TEST(ContactChatOpening, OnlyTopOneCountsAsPinned) {
    FriendContact f = friendNamed("7", "x");
    // A value of 2 shows that the test is for exactly 1, not for any value other than zero.
    f.isTop = 2;
    EXPECT_FALSE(friendConversation(f).isPinned());
    f.isTop = 1;
    EXPECT_TRUE(friendConversation(f).isPinned());
}

TEST_F(ContactsWorkspaceTest, CreatingAGroupFromTwoFriendsOpensItsChat) {
    container_->set(desktopSectionProvider, DesktopSection::contacts);
    ContactsWorkspace* w = workspace();
    w->selectView(ContactView::groups);
    auto showing = w->showCreateGroup();
    auto* dialog = dialogOf<CreateGroupDialog>();
    ASSERT_TRUE(dialog);
    // The friends arrive after the dialog is shown; the checks below need them in its list.
    ASSERT_TRUE(waitUntil([&] { return !dialog->shownFriends().isEmpty(); }));

    // Validation first; nothing is sent.
    dialog->nameField()->setText("   ");
    dialog->setChecked("10002", true);
    dialog->createButton()->click();
    // Each error is provoked alone: here a friend is chosen and the name is blank, next the name
    // is valid and nobody is chosen.
    EXPECT_EQ(dialog->errorText(), "请输入群名称");
    dialog->nameField()->setText("周末聚餐");
    dialog->setChecked("10002", false);
    dialog->createButton()->click();
    EXPECT_EQ(dialog->errorText(), "至少选择一位好友");
    EXPECT_EQ(requestsTo("POST", "/im/group/create"), 0);

    // Chosen friends hidden by the search stay chosen; a re-check moves to the end.
    dialog->setChecked("10003", true);
    dialog->setChecked("10004", true);
    dialog->setChecked("10003", false);
    dialog->setChecked("10003", true);
    dialog->searchField()->setText("zzz-no-match");
    EXPECT_EQ(dialog->listText(), "没有匹配的好友");
    // The count follows the chosen set and not the visible rows, of which the search leaves none.
    EXPECT_EQ(dialog->countText(), "已选 2 人");
    dialog->createButton()->click();
    // While it runs: the buttons are inactive and the dialog cannot be dismissed.
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(dialog->createButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    // Closing now would drop the dialog while its request is under way, so reject() has to be
    // ignored as long as it is busy.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    // A click on a disabled button does nothing in Qt; the request count further down confirms
    // that no second group is created.
    dialog->createButton()->click();

    // The switch to chats comes at the end of the flow, so once it is seen the request has been
    // recorded and answered.
    ASSERT_TRUE(waitUntil([&] { return container_->read(desktopSectionProvider) == DesktopSection::chats; }));
    EXPECT_EQ(requestsTo("POST", "/im/group/create"), 1);
    const auto& body = server_.requests();
    QByteArray sent;
    for (const auto& r : body)
        if (r.path.startsWith("/im/group/create")) sent = r.body;
    // 10003 was checked first, then unchecked and checked again, so it follows 10004. The order of
    // choosing is what gets sent, and the ids travel as strings.
    EXPECT_TRUE(sent.contains(R"("memberIds":["10004","10003"])")) << sent.constData();
    const auto selected = container_->read(selectedConversationProvider);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->title(), "周末聚餐");
    ASSERT_TRUE(w->selectedGroup());
    // The group created by the server is selected in the workspace, and its id gives the
    // conversation's: the two must refer to the same group.
    EXPECT_EQ(selected->serverId(), "local:" + w->selectedGroup()->id);
    // Only the section changes; the contacts workspace stays on its groups view for the user's
    // return.
    EXPECT_EQ(w->currentView(), ContactView::groups);
}

TEST_F(ScriptedWorkspaceTest, GroupDetailFollowsTheUsersRole) {
    // Role 2 is the owner, 1 an administrator and 0 a plain member. The signed-in user is 10001,
    // so that member's role decides what each case expects.
    auto member = [](const QString& id, qint64 role) {
        GroupMemberContact m;
        m.userId = id;
        m.role = role;
        m.nickname = "m" + id;
        return m;
    };
    struct Case {
        const char* what;
        QList<GroupMemberContact> members;
        QString ownerId;
        bool edit;
        QString leave;
    };
    // The last case has no members at all: the group's owner id is enough to offer dissolving the
    // group, but not to offer editing it.
    const Case cases[] = {
        {"owner", {member("10001", 2), member("10002", 0)}, "10001", true, "解散群聊"},
        {"administrator", {member("10003", 2), member("10001", 1)}, "10003", true, "退出群聊"},
        {"member", {member("10003", 2), member("10001", 0)}, "10003", false, "退出群聊"},
        {"owner by the group's owner id only", {}, "10001", false, "解散群聊"},
    };
    for (const Case& c : cases) {
        scripted_->members = c.members;
        scripted_->group.id = "g1";
        scripted_->group.name = "研发";
        scripted_->group.ownerId = c.ownerId;
        // The container keeps answers between the cases, and the scripted group has the same id
        // each time, so without these two calls a case would see the members of the one before.
        container_->invalidate(groupDetailProvider);
        container_->invalidate(groupManagementMembersProvider);
        // Lives on the stack with window_ as its parent. It is destroyed at the end of each round
        // and takes itself off the parent, so the window never deletes it a second time.
        GroupDetail panel(*container_, scripted_->group, {}, &window_);
        ASSERT_TRUE(waitUntil([&] { return !panel.spinnerShown(); })) << c.what;
        // actionButton gives null for a label that is not there, so the edit entry is expected to
        // be absent and not merely disabled.
        EXPECT_EQ(panel.actionButton("编辑群资料") != nullptr, c.edit) << c.what;
        EXPECT_EQ(panel.leaveButton()->text(), c.leave) << c.what;
        QStringList labels;
        for (auto* b : panel.actionButtons()) labels.append(b->text());
        EXPECT_TRUE(labels.startsWith("发消息")) << c.what;
        EXPECT_TRUE(labels.contains("群昵称") && labels.contains("邀请好友")) << c.what;
    }
}

TEST_F(ScriptedWorkspaceTest, GroupDetailOpensTheSharedGroupDialogs) {
    GroupMemberContact own;
    own.userId = "10001";
    // An administrator, because the edit button used below is missing for a plain member.
    own.role = 1;
    scripted_->members = {own};
    scripted_->group.id = "g3";
    scripted_->group.name = "研发";
    GroupDetail panel(*container_, scripted_->group, {}, &window_);
    ASSERT_TRUE(waitUntil([&] { return !panel.spinnerShown(); }));
    panel.actionButton("群成员")->click();
    ASSERT_TRUE(waitUntil([&] { return panel.findChild<GroupMembersDialog*>() != nullptr; }));
    // Each dialog is closed before the next button is pressed, so none of them is left covering
    // the panel.
    panel.findChild<GroupMembersDialog*>()->reject();
    panel.actionButton("编辑群资料")->click();
    ASSERT_TRUE(waitUntil([&] { return panel.findChild<GroupEditDialog*>() != nullptr; }));
    // The field starts with the current name, so the user edits it instead of typing it again.
    EXPECT_EQ(panel.findChild<GroupEditDialog*>()->nameField()->text(), "研发");
    panel.findChild<GroupEditDialog*>()->reject();
    panel.actionButton("邀请好友")->click();
    FriendSelectionDialog* invite = nullptr;
    // The assignment inside the condition keeps the dialog that ended the wait.
    ASSERT_TRUE(waitUntil([&] { return (invite = panel.findChild<FriendSelectionDialog*>()) != nullptr; }));
    EXPECT_EQ(invite->windowTitle(), "邀请好友入群");
    EXPECT_EQ(invite->confirmButton()->text(), "邀请");
    invite->reject();

    // The QR code opens the group's share-link dialog where the application gave one.
    QStringList shared;
    // `shared` is captured by reference, so it has to outlive any call of the opener. The group id
    // is taken by value and stays valid for the whole coroutine.
    container_->set(groupShareOpenerProvider,
                    GroupShareOpener{[&shared](ProviderContainer&, QWidget*, QString groupId) -> QCoro::Task<void> {
                        shared << groupId;
                        co_return;
                    }});
    panel.actionButton("二维码")->click();
    testing_support::drainEvents();
    EXPECT_EQ(shared, QStringList{"g3"});
}

TEST_F(ScriptedWorkspaceTest, GroupDetailTilesInfoAndDisabledGroup) {
    // One member more than the twelve tiles the panel shows, which is the smallest number that
    // brings up the tile for the rest.
    for (int i = 0; i < 13; ++i) {
        GroupMemberContact m;
        m.userId = QString::number(20000 + i);
        m.nickname = "n" + QString::number(i);
        scripted_->members.append(m);
    }
    scripted_->group.id = "g2";
    // A name of blanks counts as none, but the two places word it differently: the title says the
    // group is unnamed, the info row says the name is not set.
    scripted_->group.name = "  ";
    scripted_->group.memberCount = 13;
    // With a maximum of 0 the member row shows the count alone, "13", without a limit beside it.
    scripted_->group.maxMemberCount = 0;
    scripted_->group.status = 2;
    GroupDetail panel(*container_, scripted_->group, {}, &window_);
    ASSERT_TRUE(waitUntil([&] { return !panel.spinnerShown(); }));
    EXPECT_EQ(panel.title(), "未命名群聊");
    EXPECT_EQ(panel.disabledLabel(), "群聊已停用");
    // A group with status 2 takes no messages, yet the user's own nickname in it can still be
    // changed.
    EXPECT_FALSE(panel.actionButton("发消息")->isEnabled());
    EXPECT_TRUE(panel.actionButton("群昵称")->isEnabled());
    EXPECT_EQ(panel.membersHeading(), "群成员（13）");
    EXPECT_EQ(panel.memberTiles().size(), 13);
    // Twelve members have tiles and the thirteenth is folded into this one: 13 - 12 = 1.
    EXPECT_EQ(panel.memberTiles().last(), "+1 更多");
    const auto rows = panel.infoRows();
    EXPECT_EQ(rows[0], qMakePair(QString("群名称"), QString("未设置")));
    EXPECT_EQ(rows[1], qMakePair(QString("成员数"), QString("13")));
    EXPECT_EQ(rows[2], qMakePair(QString("群公告"), QString("未设置")));

    // At exactly twelve each member has a tile and the extra one must go. The panel stays open, so
    // this also checks that it follows a new answer.
    scripted_->members.removeLast();
    container_->invalidate(groupManagementMembersProvider);
    ASSERT_TRUE(waitUntil([&] { return panel.memberTiles().size() == 12; }));
    EXPECT_FALSE(panel.memberTiles().last().contains("更多"));
}

// Someone joined on another client while the detail was closed: opened again, it shows the
// kept answers at once and asks for the group and its members afresh.
TEST_F(ScriptedWorkspaceTest, GroupDetailOpenedAgainAsksForTheGroupAfresh) {
    auto member = [](int i) {
        GroupMemberContact m;
        m.userId = QString::number(20000 + i);
        m.nickname = "n" + QString::number(i);
        return m;
    };
    scripted_->group.id = "g3";
    scripted_->group.name = "周末羽毛球群";
    scripted_->group.memberCount = 3;
    scripted_->members = {member(0), member(1), member(2)};
    // On the heap so that it can be closed in the middle of the test; the second panel must not
    // coexist with it.
    auto first = std::make_unique<GroupDetail>(*container_, scripted_->group, GroupDetail::Actions{}, &window_);
    // value(1) gives an empty pair while the row does not exist yet, so the wait is harmless
    // before the info is filled.
    ASSERT_TRUE(waitUntil([&] { return first->infoRows().value(1).second == "3"; }));
    first.reset();

    scripted_->group.memberCount = 4;
    // Nothing is invalidated here, unlike in the cases above: opening the panel has to be enough
    // to cause the new requests.
    scripted_->members.append(member(3));
    GroupDetail again(*container_, scripted_->group, {}, &window_);
    EXPECT_FALSE(again.spinnerShown());  // the kept answers show while the new ones load
    ASSERT_TRUE(waitUntil([&] { return again.infoRows().value(1).second == "4"; }));
    // n3 is only in the new member answer, so this tile proves that the members were fetched again
    // and not just the group.
    EXPECT_TRUE(waitUntil([&] { return again.memberTiles().contains("n3"); }));
}

// The owner renames the group, rewrites its announcement and sets a group nickname on
// another client; 刷新 brings all three onto the open card, not only onto the list's row.
TEST_F(ContactsWorkspaceTest, RefreshingTheListsReloadsTheOpenGroupCard) {
    ContactsWorkspace* w = workspace();
    w->selectView(ContactView::groups);
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->groupsList(), "30002") >= 0; }));
    w->groupsList()->clickRow(rowOf(w->groupsList(), "30002"));
    // A QPointer, so that a refresh which replaced the card would show up as null here and not as
    // a dangling pointer.
    QPointer<GroupDetail> panel = w->groupDetail();
    ASSERT_TRUE(panel);
    // Waits for the tiles as well, since the check for the missing nickname below would mean
    // nothing on an empty panel.
    ASSERT_TRUE(waitUntil([&] { return !panel->spinnerShown() && !panel->memberTiles().isEmpty(); }));
    EXPECT_FALSE(panel->memberTiles().contains("娜娜教练"));
    EXPECT_EQ(panel->title(), "周末羽毛球群");

    // A second client with its own session changes the group on the server only, so the open
    // workspace has no way to know before it is refreshed.
    auto owner = std::make_shared<ImApiClient>(server_.baseUrl());
    owner->setSession(AuthSession::fromJson(server_.issueSession("lina")));
    // Both changes are awaited, so the server holds them before the refresh asks; otherwise the
    // reload could fetch the old state.
    testing_support::await(owner->updateGroup("30002", "周六羽毛球群", "场地改到市体育馆 3 号馆", std::nullopt, 0, std::nullopt));
    testing_support::await(owner->setGroupNickname("30002", "娜娜教练"));

    w->headerButton("刷新")->click();
    ASSERT_TRUE(waitUntil([&] { return panel && panel->title() == "周六羽毛球群"; }));
    EXPECT_EQ(w->groupDetail(), panel.data());  // the same card, reloaded in place
    // The members come from a request of their own and may arrive after the new title, hence a
    // separate wait.
    ASSERT_TRUE(waitUntil([&] { return panel->memberTiles().contains("娜娜教练"); }));
    EXPECT_TRUE(panel->infoRows().contains(qMakePair(QStringLiteral("群公告"), QStringLiteral("场地改到市体育馆 3 号馆"))));
    EXPECT_TRUE(panel->infoRows().contains(qMakePair(QStringLiteral("群名称"), QStringLiteral("周六羽毛球群"))));
}

TEST_F(ContactsWorkspaceTest, LeavingAGroupDropsItFromThePanelWithANotice) {
    ContactsWorkspace* w = workspace();
    w->selectView(ContactView::groups);
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->groupsList(), "30002") >= 0; }));
    w->groupsList()->clickRow(rowOf(w->groupsList(), "30002"));
    GroupDetail* panel = w->groupDetail();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return !panel->spinnerShown(); }));
    EXPECT_EQ(panel->leaveButton()->text(), "退出群聊");

    // Cancelling changes nothing.
    panel->leaveButton()->click();
    // nullopt because this prompt asks for a confirmation and no text is entered; false presses
    // its cancel button.
    ASSERT_TRUE(answer(panel->prompt(), std::nullopt, false));
    EXPECT_EQ(requestsTo("POST", "/im/group/30002/quit"), 0);
    // A cancelled prompt must release the panel, or the second press on the leave button below
    // would find it still busy.
    EXPECT_FALSE(panel->isBusy());

    panel->leaveButton()->click();
    ASSERT_TRUE(answer(panel->prompt(), std::nullopt));
    // Once the selection is gone the panel may be gone too, so `panel` is not used after this
    // point.
    ASSERT_TRUE(waitUntil([&] { return !w->selectedGroup(); }));
    EXPECT_EQ(w->emptyDetailText(), "选择群聊查看资料");
    EXPECT_TRUE(bars().contains("已退出群聊"));
    // The row disappears with the reloaded list, which can come later than the cleared selection.
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->groupsList(), "30002") < 0; }));
}

TEST_F(ContactsWorkspaceTest, FriendPanelRemarkAndSystemAccount) {
    ContactsWorkspace* w = workspace();
    ASSERT_TRUE(listShown(w->friendsList()));
    w->friendsList()->clickRow(rowOf(w->friendsList(), "10002"));
    FriendDetail* panel = w->friendDetail();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->menuEntries(),
              QStringList({"查看个人资料", "备注和标签", "添加到分组", "加入黑名单", "删除好友"}));
    ASSERT_TRUE(panel->menuButton());
    // The button needs its menu, but a style would draw an arrow next to the dots; comparing the
    // two pictures catches that on whatever style the test runs with.
    EXPECT_TRUE(drawnAsWithoutItsMenu(panel->menuButton()));

    // The old remark with blanks around it sends nothing.
    panel->handleAction(FriendAction::editRemark);
    // The text is trimmed before it is compared: "  娜娜 " equals the current remark, so there is
    // nothing to save.
    ASSERT_TRUE(answer(panel->prompt(), QString("  娜娜 ")));
    // Gives a request sent by mistake the chance to reach the server before the count is checked.
    testing_support::drainEvents();
    EXPECT_EQ(requestsTo("PUT", "/im/friend/10002/remark"), 0);
    EXPECT_FALSE(panel->isBusy());

    // Clearing it sends an empty remark; the name falls back to the nickname at once.
    panel->handleAction(FriendAction::editRemark);
    ASSERT_TRUE(answer(panel->prompt(), QString("")));
    ASSERT_TRUE(waitUntil([&] { return bars().contains("备注已更新"); }));
    EXPECT_EQ(requestsTo("PUT", "/im/friend/10002/remark"), 1);
    EXPECT_EQ(w->friendDetail(), panel);  // same key, same panel
    // Read without reloading anything first: the open panel itself has to take over the cleared
    // remark.
    EXPECT_EQ(panel->shownName(), "李娜");

    w->friendsList()->clickRow(rowOf(w->friendsList(), "10007"));
    FriendDetail* system = w->friendDetail();
    ASSERT_TRUE(system);
    // What marks the account as a system one arrives after the panel opens, so the checks for the
    // missing menu and actions must wait for it.
    ASSERT_TRUE(waitUntil([&] { return system->systemAccountShown(); }));
    EXPECT_FALSE(system->menuButton());
    EXPECT_TRUE(system->actionRows().isEmpty());
    // A system account cannot be managed, but it can still be written to.
    EXPECT_TRUE(system->sendButton()->isEnabled());
}

TEST_F(ContactsWorkspaceTest, AddFriendDialogSearchesByClickAndSendsOnce) {
    ContactsWorkspace* w = workspace();
    auto showing = w->showAddFriend();
    auto* dialog = dialogOf<AddFriendDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->hint(), "输入关键词搜索用户");
    EXPECT_FALSE(dialog->clearButton()->isVisibleTo(dialog));

    // Blanks do not search.
    dialog->field()->setText("   ");
    dialog->searchButton()->click();
    EXPECT_EQ(requestsTo("GET", "/im/user/search"), 0);
    EXPECT_EQ(dialog->hint(), "输入关键词搜索用户");

    // With text, the search button stays beside the clear button and a click searches.
    dialog->field()->setText("liu");
    // The hint depends on whether the field has text, so it changes on typing, before a search has
    // been sent.
    EXPECT_EQ(dialog->hint(), "未找到相关用户");
    EXPECT_TRUE(dialog->clearButton()->isVisibleTo(dialog));
    ASSERT_TRUE(dialog->searchButton()->isVisibleTo(dialog));
    dialog->searchButton()->click();
    // The caption stays empty until an answer has arrived, which makes it the sign to wait for.
    ASSERT_TRUE(waitUntil([&] { return !dialog->caption().isEmpty(); }));
    EXPECT_EQ(dialog->caption(), "搜索结果 (1)");
    EXPECT_EQ(dialog->relationTexts(), QStringList{"加好友"});

    dialog->applyButton(0)->click();
    ASSERT_TRUE(answer(dialog->prompt(), QString("  "), false));  // cancel: nothing sent
    EXPECT_EQ(requestsTo("POST", "/im/friend/apply"), 0);
    dialog->applyButton(0)->click();
    ASSERT_TRUE(answer(dialog->prompt(), QString("  ")));
    ASSERT_TRUE(waitUntil([&] { return bars().contains("好友申请已发送"); }));
    // One request after two rounds through the prompt: the cancelled round added none.
    EXPECT_EQ(requestsTo("POST", "/im/friend/apply"), 1);
    // A remark of blanks is left out of the request altogether and not sent as an empty value.
    EXPECT_EQ(server_.requests().last().target.contains("remark"), false);
}

TEST_F(ContactsWorkspaceTest, JoinGroupDialogJoinsAtOnceAndOnceOnADoublePress) {
    auto& book = server_.contacts();
    // Join type 1 lets the user in without review, so the button says 加入 and no remark prompt
    // appears.
    book.settings("30002").joinType = 1;
    // A group the demo user is not in: leave 30002 first through the server's own state.
    ASSERT_TRUE(server_.data().mutableGroup("30002"));
    // Done before the workspace is made, so its first load of the groups already lacks this one
    // and the final wait proves the join.
    server_.data().mutableGroup("30002")->memberIds.removeAll("10001");
    ContactsWorkspace* w = workspace();
    w->selectView(ContactView::groups);
    auto showing = w->showJoinGroup();
    // The workspace deletes the dialog once it has closed.
    QPointer<JoinGroupDialog> dialog = dialogOf<JoinGroupDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->stateText(), "输入群名称开始搜索");
    dialog->field()->setText("羽毛球");
    dialog->searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->rowTitles().isEmpty(); }));
    EXPECT_EQ(dialog->joinText(0), "加入");
    // Two members are left after the demo user was taken out above.
    EXPECT_EQ(dialog->rowSubtitles()[0], "2人");

    // Two quick presses send one request; "joined" closes the dialog and reloads the groups.
    QAbstractButton* join = dialog->joinButton(0);
    // The button is looked up once, so that the second press hits the same one even if the row has
    // changed in between.
    join->click();
    join->click();
    // Covers both endings: the dialog hidden but still there, or already deleted and the pointer
    // null.
    ASSERT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    EXPECT_EQ(requestsTo("POST", "/im/group/30002/join"), 1);
    ASSERT_TRUE(waitUntil([&] { return rowOf(w->groupsList(), "30002") >= 0; }));
}

// Enter in the remark prompt sends the request with what was typed, in the add-friend and
// the join-group dialog alike.
TEST_F(ContactsWorkspaceTest, EnterInTheRemarkPromptSendsTheRequest) {
    // The prompt is passed by value as a QPointer, so the wait can watch it even though the
    // caller's temporary is gone, and a deleted prompt reads as null.
    auto pressEnterIn = [](QPointer<QDialog> prompt) {
        if (!waitUntil([&] { return prompt && prompt->isVisible(); })) return false;
        // As wide as every other small dialog of the client, not squeezed to its title.
        EXPECT_GE(prompt->width(), kAppDialogMinimumWidth) << prompt->windowTitle().toStdString();
        // The picture is there for looking at; whether it could be saved does not affect the test.
        prompt->grab().save(ui_test::snapshotDir() + QStringLiteral("/remark-prompt-%1.png").arg(prompt->windowTitle()));
        auto* field = prompt->findChild<QLineEdit*>(QStringLiteral("promptField"));
        // Keys go straight to the field, so the test does not depend on which widget has the focus
        // offscreen.
        QTest::keyClicks(field, QStringLiteral("hi there"));
        QTest::keyClick(field, Qt::Key_Return);
        return true;
    };

    ContactsWorkspace* w = workspace();
    auto showing = w->showAddFriend();
    auto* people = dialogOf<AddFriendDialog>();
    ASSERT_TRUE(people);
    people->field()->setText("liu");
    people->searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return people->relationTexts() == QStringList{"加好友"}; }));
    people->applyButton(0)->click();
    ASSERT_TRUE(pressEnterIn(people->prompt()));
    ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", "/im/friend/apply") == 1; }));
    // The remark travels in the request's query, where the space is written as %20.
    EXPECT_TRUE(server_.requests().last().target.contains("remark=hi%20there"));
    ASSERT_TRUE(waitUntil([&] { return bars().contains("好友申请已发送"); }));

    server_.data().mutableGroup("30001")->memberIds.removeAll("10001");
    // Created directly and not through showJoinGroup, since the workspace deletes the dialog it
    // opens; this one lives until the test ends and goes before window_.
    JoinGroupDialog groups(*container_, &window_);
    groups.show();
    groups.field()->setText("产品");
    groups.searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !groups.rowTitles().isEmpty(); }));
    groups.joinButton(0)->click();
    ASSERT_TRUE(pressEnterIn(groups.prompt()));
    ASSERT_TRUE(waitUntil([&] { return bars().contains("加群申请已发送"); }));
    EXPECT_EQ(requestsTo("POST", "/im/group/30001/join"), 1);
    EXPECT_TRUE(server_.requests().last().target.contains("remark=hi%20there"));
}

TEST_F(ContactsWorkspaceTest, JoinGroupDialogAppliesWithARemarkToAReviewedGroup) {
    // The join type is left as the server has it, which for this group means review, as the button
    // text and subtitle below confirm.
    server_.data().mutableGroup("30001")->memberIds.removeAll("10001");
    JoinGroupDialog dialog(*container_, &window_);
    dialog.show();
    dialog.field()->setText("产品");
    dialog.searchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.rowTitles().isEmpty(); }));
    EXPECT_EQ(dialog.joinText(0), "申请");
    EXPECT_TRUE(dialog.rowSubtitles()[0].endsWith(" · 需审核"));

    // A copy from before the request, to compare with the list that is left afterwards.
    const QStringList found = dialog.rowTitles();
    dialog.joinButton(0)->click();
    ASSERT_TRUE(answer(dialog.prompt(), QString(" 我是新同事 ")));
    ASSERT_TRUE(waitUntil([&] { return bars().contains("加群申请已发送"); }));
    // An application does not make the user a member, so the dialog stays open, unlike after a
    // direct join.
    EXPECT_TRUE(dialog.isVisible());
    // The bytes E6 88 91 are 我, and they follow the equals sign directly: the blank typed before
    // it was trimmed, or %20 would stand between them.
    EXPECT_TRUE(server_.requests().last().target.contains("remark=%E6%88%91"));
    // The list stays, the group marked as applied to; nothing reads as if it had gone.
    testing_support::drainEvents();
    EXPECT_EQ(dialog.rowTitles(), found);
    EXPECT_EQ(dialog.stateText(), QString());
    EXPECT_EQ(dialog.joinText(0), "已申请");
    // The row keeps its text but has no button any more, so a second application cannot be sent
    // from it.
    EXPECT_EQ(dialog.joinButton(0), nullptr);
    EXPECT_EQ(requestsTo("POST", "/im/group/30001/join"), 1);
}
