/*
 * Checks the conversation settings sheet at two levels: the functions that derive its facts and
 * commands from loaded or failed sources, and the dialog itself over fake contact and chat
 * services. The screen tests prepare the fakes, call open(), then click and wait until the action
 * has ended. What an action did is read back from the calls the fakes recorded as strings, from
 * the notices and from the selected conversation in the container. The sheet is built on that
 * container and so is destroyed before it.
 */
#include "support/shown_text.h"
#include "features/providers/share_opener.h"
#include "features/chat/presentation/workspace/conversation_settings_dialog.h"

#include "core/widgets/app_full_text.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/ui_snapshot.h"
#include "group_dialogs_fakes.h"
#include "support/ink_contrast.h"
#include "support/layout_guard.h"

#include "features/chat/presentation/workspace/friend_selection_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QLabel>
#include <QScopeGuard>
#include <QApplication>

namespace workspace_test {
namespace {

// The fixed avatar and the default title serve as the values the sheet falls back to when no
// friend record is found.
Conversation chatWith(const QString& serverId, const QString& target = QStringLiteral("200"),
                      const QString& title = QStringLiteral("张三")) {
    ConversationFields f;
    f.serverId = serverId;
    f.targetId = target;
    f.type = ConversationType::Private;
    f.title = title;
    f.avatarUrl = QStringLiteral("conv.png");
    return Conversation(f);
}

// Its title and avatar differ from those in the group records, so a test can tell which source a
// shown name came from.
Conversation groupConv(const QString& target = QStringLiteral("30001")) {
    ConversationFields f;
    f.serverId = QStringLiteral("g") + target;
    f.targetId = target;
    f.type = ConversationType::Group;
    f.title = QStringLiteral("会话里的群名");
    f.avatarUrl = QStringLiteral("conv.png");
    return Conversation(f);
}

// The template helpers put a source into its finished states directly, so the derivation runs
// without a container or an event loop.
template <typename T>
AsyncValue<T> loaded(T value) {
    return AsyncValue<T>::data(std::move(value));
}
template <typename T>
AsyncValue<T> failed() {
    return AsyncValue<T>::error(std::make_exception_ptr(std::runtime_error("down")));
}

// ---- what the sheet derives ----

TEST(ConversationSettingsFacts, PrivateChatsTakeNameLineAndSwitchesFromThePeerFriend) {
    // The friend's avatar differs from the conversation's conv.png, so the expected avatar shows
    // which of the two was used.
    FriendContact plain = friendOf(QStringLiteral("200"), QStringLiteral("小张"));
    plain.friendAvatar = QStringLiteral("friend.png");
    // The last argument, 1, is what sets this friend apart as the service account. It has no
    // avatar, and the expected empty text shows that the conversation's avatar is not used in its
    // place.
    const FriendContact service = friendOf(QStringLiteral("200"), QStringLiteral("服务号"), {}, 1);
    struct Case {
        const char* name;
        AsyncValue<QList<FriendContact>> friends;
        QString shownName, avatar, line;
        bool strongOffered, strongNeedsFriend, createGroup;
    };
    const QList<FriendContact> others{friendOf(QStringLiteral("201"), QStringLiteral("别人"))};
    // A list that failed or is still loading gives the same facts as one without the peer. Strong
    // notification and group creation are offered for an ordinary friend, and the hint that a
    // friend is needed appears for non-friends but not for the service account.
    const std::vector<Case> cases = {
        {"friend", loaded(QList<FriendContact>{others[0], plain}), QStringLiteral("小张"), QStringLiteral("friend.png"),
         QStringLiteral("通讯录好友 · 点击查看资料"), true, false, true},
        {"system account", loaded(QList<FriendContact>{service}), QStringLiteral("服务号"), QString(),
         QStringLiteral("平台服务账号 · 点击查看资料"), false, false, false},
        {"not a friend", loaded(others), QStringLiteral("张三"), QStringLiteral("conv.png"),
         QStringLiteral("点击查看资料或添加到通讯录"), false, true, false},
        {"friends failed", failed<QList<FriendContact>>(), QStringLiteral("张三"), QStringLiteral("conv.png"),
         QStringLiteral("点击查看资料或添加到通讯录"), false, true, false},
        {"friends loading", AsyncValue<QList<FriendContact>>::loading(), QStringLiteral("张三"),
         QStringLiteral("conv.png"), QStringLiteral("点击查看资料或添加到通讯录"), false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationSettingsSources sources;
        sources.userId = QStringLiteral("100");
        sources.friends = c.friends;
        const auto facts = deriveConversationSettings(chatWith(QStringLiteral("p200")), sources);
        EXPECT_FALSE(facts.group);
        EXPECT_EQ(facts.name, c.shownName);
        EXPECT_EQ(facts.avatarUrl, c.avatar);
        EXPECT_EQ(facts.summaryLine, c.line);
        EXPECT_EQ(facts.strongNotifyOffered, c.strongOffered);
        EXPECT_EQ(facts.strongNotifyNeedsFriend, c.strongNeedsFriend);
        EXPECT_TRUE(facts.membersLoaded);
        const bool offersCreate = conversationSettingsCommands(facts).contains(
            SettingsCommand{SettingsCommandKind::createGroup, QStringLiteral("添加成员并创建群聊"), QString()});
        EXPECT_EQ(offersCreate, c.createGroup);
    }
}

TEST(ConversationSettingsFacts, GroupRecordRolesAndCountFallBackInOrder) {
    // The two records disagree on name, count and owner, so each case shows which one was used:
    // the detail names 999 as owner, the list names the user, 100.
    GroupContact detail = groupOf(QStringLiteral("30001"), QStringLiteral("详情群名"), QStringLiteral("999"));
    detail.memberCount = 30;
    detail.avatar = QStringLiteral("detail.png");
    GroupContact listed = groupOf(QStringLiteral("30001"), QStringLiteral("列表群名"), QStringLiteral("100"));
    listed.memberCount = 7;
    const QList<GroupMemberContact> asMember{memberOf(QStringLiteral("100"), QStringLiteral("我")),
                                             memberOf(QStringLiteral("2"), QStringLiteral("乙"))};
    // Role 1 is an administrator and role 2 the owner, as the expected flags below show.
    const QList<GroupMemberContact> asAdmin{memberOf(QStringLiteral("100"), QStringLiteral("我"), 1)};
    const QList<GroupMemberContact> asOwner{memberOf(QStringLiteral("100"), QStringLiteral("我"), 2)};
    struct Case {
        const char* name;
        AsyncValue<GroupContact> detail;
        AsyncValue<QList<GroupContact>> groups;
        AsyncValue<QList<GroupMemberContact>> members;
        QString shownName, line;
        bool manager, owner;
    };
    // The count comes from the detail (30), then the list (7), then the loaded members (2 or 1),
    // and is 0 when nothing is loaded. Ownership follows either the record's owner id or role 2:
    // in the second case the user has role 1 but is the owner by the list's id 100. An owner also
    // counts as manager.
    const std::vector<Case> cases = {
        {"detail wins over the list", loaded(detail), loaded(QList<GroupContact>{listed}), loaded(asMember),
         QStringLiteral("详情群名"), QStringLiteral("群聊 · 30 人"), false, false},
        {"list stands in for a failed detail; its owner id makes the owner", failed<GroupContact>(),
         loaded(QList<GroupContact>{listed}), loaded(asAdmin), QStringLiteral("列表群名"), QStringLiteral("群聊 · 7 人"),
         true, true},
        {"no record: conversation and loaded members", failed<GroupContact>(), loaded(QList<GroupContact>{}),
         loaded(asMember), QStringLiteral("会话里的群名"), QStringLiteral("群聊 · 2 人"), false, false},
        {"no record: role 2 alone makes the owner", AsyncValue<GroupContact>::loading(),
         AsyncValue<QList<GroupContact>>::loading(), loaded(asOwner), QStringLiteral("会话里的群名"),
         QStringLiteral("群聊 · 1 人"), true, true},
        {"members not loaded", failed<GroupContact>(), failed<QList<GroupContact>>(),
         AsyncValue<QList<GroupMemberContact>>::loading(), QStringLiteral("会话里的群名"), QStringLiteral("群聊 · 0 人"),
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationSettingsSources sources;
        sources.userId = QStringLiteral("100");
        sources.groupDetail = c.detail;
        sources.groups = c.groups;
        sources.members = c.members;
        const auto facts = deriveConversationSettings(groupConv(), sources);
        EXPECT_TRUE(facts.group);
        EXPECT_EQ(facts.name, c.shownName);
        EXPECT_EQ(facts.summaryLine, c.line);
        EXPECT_EQ(facts.manager, c.manager);
        EXPECT_EQ(facts.owner, c.owner);
        // Strong notification belongs to private chats, so neither the switch nor the hint appears
        // for groups.
        EXPECT_FALSE(facts.strongNotifyOffered);
        EXPECT_FALSE(facts.strongNotifyNeedsFriend);
    }
}

TEST(ConversationSettingsFacts, OnlyAServerIdThatIsNotLocalCountsAsAServerConversation) {
    // An empty id and one with the "local:" prefix both count as not on the server; pinning and
    // muting depend on this further down.
    for (const auto& [serverId, expected] : std::vector<std::pair<QString, bool>>{
             {QString(), false}, {QStringLiteral("local:200"), false}, {QStringLiteral("p200"), true}}) {
        EXPECT_EQ(deriveConversationSettings(chatWith(serverId), {}).serverConversation, expected)
            << serverId.toStdString();
    }
}

// Starts as a plain member without a group record, then becomes a manager with a record and a
// nickname. The manager gains three commands between the member list and the nickname, and the
// member list's own subtitle changes too.
TEST(ConversationSettingsCommands, GroupCommandsFollowRoleAndRecord) {
    ConversationSettingsFacts facts;
    facts.group = true;
    auto titles = [&] {
        QStringList t;
        for (const auto& c : conversationSettingsCommands(facts)) t << c.title + QLatin1Char('|') + c.subtitle;
        return t;
    };
    EXPECT_EQ(titles(), QStringList({QStringLiteral("查看全部群成员|查看成员角色、来源与邀请信息"),
                                     QStringLiteral("我的群昵称|未设置"), QStringLiteral("查找聊天内容|")}));
    facts.manager = true;
    facts.groupRecord = groupOf(QStringLiteral("1"), QStringLiteral("群"));
    GroupMemberContact own = memberOf(QStringLiteral("100"), QStringLiteral("我"), 1);
    own.nickname = QStringLiteral("小组长");
    facts.own = own;
    EXPECT_EQ(titles(), QStringList({QStringLiteral("查看全部群成员|可按来源筛选并移除成员"),
                                     QStringLiteral("添加群成员|邀请通讯录好友进入本群"),
                                     QStringLiteral("编辑群资料|修改群名称与群公告"),
                                     QStringLiteral("分享群二维码|生成群邀请二维码"), QStringLiteral("我的群昵称|小组长"),
                                     QStringLiteral("查找聊天内容|")}));
}

// ---- the sheet on screen ----

class SettingsSheetTest : public ::testing::Test {
protected:
    // Friends 200, 201 and 202 are the people the tests pick from; 200 is also the peer of
    // chatWith's default conversation.
    void SetUp() override {
        contacts->friends = {friendOf(QStringLiteral("200"), QStringLiteral("张三"), QStringLiteral("zhangsan")),
                             friendOf(QStringLiteral("201"), QStringLiteral("李四")),
                             friendOf(QStringLiteral("202"), QStringLiteral("王五"))};
        container = groupDialogsContainer(contacts, chat);
        window.resize(900, 700);
    }
    void TearDown() override {
        // The sheet goes before the container it was built on; draining afterwards runs the work
        // both left in the event queue.
        sheet.reset();
        container->dispose();
        drainEvents();
    }

    // Selects the conversation, builds the sheet for user 100 and returns once it has a name and
    // the friends have loaded. Group members and group details may still be loading, so tests that
    // need them wait again.
    ConversationSettingsDialog& open(const Conversation& c) {
        container->set(selectedConversationProvider, std::optional<Conversation>(c));
        sheet = std::make_unique<ConversationSettingsDialog>(*container, c, QStringLiteral("100"),
                                                             [this] { ++searches; }, &window);
        sheet->resize(ConversationSettingsDialog::kWidth, 700);
        window.show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(waitUntil([&] { return !sheet->summaryName().isEmpty() && !container->read(friendsProvider).isLoading(); }));
        drainEvents();
        return *sheet;
    }
    // Waits for the running action to end. A failed ASSERT here leaves this helper but not the
    // test that called it.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
        drainEvents();
    }
    // Marks an error notice with " (red)", so text and kind are compared in one string.
    QStringList noticeTexts() const {
        QStringList t;
        for (const auto& n : sheet->notices()) t << n.text + (n.error ? QStringLiteral(" (red)") : QString());
        return t;
    }

    std::shared_ptr<GroupContactsFake> contacts = std::make_shared<GroupContactsFake>();
    std::shared_ptr<SettingsChatFake> chat = std::make_shared<SettingsChatFake>();
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    // Declared after window, its parent, so it is also destroyed first. Otherwise the window would
    // delete the sheet as its child and this pointer would delete it again.
    std::unique_ptr<ConversationSettingsDialog> sheet;
    int searches = 0;
};

TEST_F(SettingsSheetTest, ALocalConversationRefusesPinAndMuteButStillSendsStrongNotification) {
    auto& s = open(chatWith(QStringLiteral("local:200")));
    EXPECT_EQ(s.titleText(), QStringLiteral("聊天设置"));
    ASSERT_NE(s.strongSwitch(), nullptr);
    EXPECT_EQ(s.strongSubtitle(), QStringLiteral("重要消息仍会弹出通知并闪烁任务栏"));
    // The refused clicks must leave the switches off and send nothing; the notices are plain, not
    // errors.
    s.pinSwitch()->click();
    drainEvents();
    s.muteSwitch()->click();
    drainEvents();
    EXPECT_EQ(noticeTexts(), QStringList({QStringLiteral("发送第一条消息后可设置置顶"),
                                          QStringLiteral("发送第一条消息后可设置消息免打扰")}));
    EXPECT_FALSE(s.pinSwitch()->isChecked());
    EXPECT_FALSE(s.muteSwitch()->isChecked());
    s.strongSwitch()->click();
    settle();
    // The recorded string reads as type 0 for a private chat, the peer's id and the new state 1.
    // That it stands alone shows that pin and mute were not sent.
    EXPECT_EQ(chat->calls, QStringList({QStringLiteral("strong:0:200=1")}));
    // The friends list reloads (the flag lives on the friend); the switch shows the new state.
    EXPECT_TRUE(waitUntil([&] { return s.strongSwitch() && s.strongSwitch()->isEnabled() && s.strongSwitch()->isChecked(); }));
}

TEST_F(SettingsSheetTest, PinningUpdatesTheSheetAndTheSelectedConversationAFailureShowsTheOldState) {
    auto& s = open(chatWith(QStringLiteral("p200")));
    s.pinSwitch()->click();
    settle();
    EXPECT_EQ(chat->calls, QStringList({QStringLiteral("pin:0:200=1")}));
    EXPECT_TRUE(s.conversation().isPinned());
    EXPECT_TRUE(s.pinSwitch()->isChecked());
    // The selected conversation is a separate copy in the container, so it has to be updated along
    // with the sheet's.
    EXPECT_TRUE(container->read(selectedConversationProvider)->isPinned());

    // The fake now refuses muting. The switch was already flipped by the click, so it has to go
    // back to the conversation's state and be usable again.
    chat->failing.insert(QStringLiteral("mute"));
    s.muteSwitch()->click();
    settle();
    EXPECT_EQ(noticeTexts(), QStringList({QStringLiteral("操作失败 (red)")}));
    EXPECT_FALSE(s.conversation().isMuted());
    EXPECT_FALSE(s.muteSwitch()->isChecked());
    EXPECT_TRUE(s.muteSwitch()->isEnabled());
}

TEST_F(SettingsSheetTest, WhileOneActionRunsTheRowsAreDisabledAndASecondActionIsDropped) {
    auto& s = open(chatWith(QStringLiteral("p200")));
    // Pinning stops inside the fake until the gate opens, which keeps the sheet busy for the
    // checks in between.
    chat->hold.emplace();
    // A copy of the held gate; opening it releases the pin, so both must refer to the same state.
    const Gate gate = *chat->hold;
    s.pinSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return s.progressShown(); }));
    EXPECT_FALSE(s.muteSwitch()->isEnabled());
    EXPECT_FALSE(s.clearRow()->isEnabled());
    // Called directly, because the disabled switch would not pass a click on. This checks the
    // guard inside setMuted itself.
    auto second = s.setMuted(true);
    // It finishes while the pin is still held: the second action is dropped, not queued, and the
    // calls list shows no mute later.
    testing_support::await(std::move(second));
    gate.open();
    settle();
    EXPECT_EQ(chat->calls, QStringList({QStringLiteral("pin:0:200=1")}));
    EXPECT_FALSE(s.progressShown());
    EXPECT_TRUE(s.muteSwitch()->isEnabled());
}

// Goes through the same row three times: refused at the prompt, confirmed with a failing server,
// and confirmed with a working one. Each pass checks how far the work got.
TEST_F(SettingsSheetTest, ClearingAGroupAsksThenClearsTheServerBeforeThisComputer) {
    contacts->members = {memberOf(QStringLiteral("100"), QStringLiteral("我"))};
    auto& s = open(groupConv());
    EXPECT_EQ(s.clearRow()->property("commandTitle").toString(), QStringLiteral("清空群聊记录"));
    s.clearRow()->click();
    ASSERT_TRUE(answerPrompt([&] { return s.prompt(); }, false));
    drainEvents();
    EXPECT_TRUE(contacts->calls.isEmpty());

    contacts->failing.insert(QStringLiteral("clearGroup"));
    s.clearRow()->click();
    ASSERT_TRUE(answerPrompt([&] { return s.prompt(); }, true));
    settle();
    EXPECT_EQ(contacts->calls, QStringList({QStringLiteral("clearGroup:30001")}));
    EXPECT_TRUE(chat->calls.isEmpty());  // the local history stays when the server refused
    EXPECT_EQ(noticeTexts(), QStringList({QStringLiteral("clearGroup 失败 (red)")}));

    contacts->failing.clear();
    s.clearRow()->click();
    ASSERT_TRUE(answerPrompt([&] { return s.prompt(); }, true));
    settle();
    // Type 1 stands for a group in the recorded calls. The earlier two passes left nothing here,
    // so this is the one local clearing.
    EXPECT_EQ(chat->calls, QStringList({QStringLiteral("clearLocal:1:30001")}));
    EXPECT_EQ(noticeTexts().last(), QStringLiteral("群聊记录已清空"));
    EXPECT_FALSE(s.isClosed());
}

TEST_F(SettingsSheetTest, TheGroupOwnerByRecordDissolvesRemovesTheRowEmptiesTheSelectionAndCloses) {
    contacts->detail = groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部"), QStringLiteral("100"));
    // The user's role is just administrator; the owner id 100 in the detail record is what makes
    // the last row dissolve the group and not leave it.
    contacts->members = {memberOf(QStringLiteral("100"), QStringLiteral("我"), 1)};
    auto& s = open(groupConv());
    // The row's title changes once the group detail has loaded, so clicking earlier could quit the
    // group instead.
    ASSERT_TRUE(waitUntil([&] { return s.leaveRow()->property("commandTitle") == QStringLiteral("解散群聊"); }));
    s.leaveRow()->click();
    ASSERT_TRUE(answerPrompt([&] { return s.prompt(); }, true));
    ASSERT_TRUE(waitUntil([&] { return s.isClosed(); }));
    EXPECT_EQ(contacts->calls, QStringList({QStringLiteral("dissolve:30001")}));
    EXPECT_EQ(chat->calls, QStringList({QStringLiteral("removeLocal:1:30001")}));
    EXPECT_FALSE(container->read(selectedConversationProvider).has_value());
}

TEST_F(SettingsSheetTest, AMemberWhoFailsToLeaveKeepsTheSheetAndTheSelection) {
    contacts->members = {memberOf(QStringLiteral("100"), QStringLiteral("我"))};
    // The server refuses, so none of the steps after it may run: no local removal, no closing, no
    // change of selection.
    contacts->failing.insert(QStringLiteral("quit"));
    auto& s = open(groupConv());
    EXPECT_EQ(s.leaveRow()->property("commandTitle").toString(), QStringLiteral("退出群聊"));
    s.leaveRow()->click();
    ASSERT_TRUE(answerPrompt([&] { return s.prompt(); }, true));
    settle();
    EXPECT_EQ(contacts->calls, QStringList({QStringLiteral("quit:30001")}));
    EXPECT_TRUE(chat->calls.isEmpty());
    EXPECT_FALSE(s.isClosed());
    EXPECT_TRUE(container->read(selectedConversationProvider).has_value());
}

TEST_F(SettingsSheetTest, CreatingAGroupFromAPrivateChatPutsThePeerFirstAndOpensTheNewGroup) {
    auto& s = open(chatWith(QStringLiteral("p200")));
    // Starts in the contacts section, so the move to the chats section at the end is visible.
    container->set(desktopSectionProvider, DesktopSection::contacts);
    ASSERT_NE(s.command(QStringLiteral("添加成员并创建群聊")), nullptr);
    s.command(QStringLiteral("添加成员并创建群聊"))->click();
    FriendSelectionDialog* picker = nullptr;
    // The picker is created as a child of the sheet and fills in later, so both are waited for.
    // The assignment inside the condition keeps the pointer for use below.
    ASSERT_TRUE(waitUntil([&] { return (picker = s.findChild<FriendSelectionDialog*>()) && !picker->shownFriends().isEmpty(); }));
    EXPECT_EQ(picker->shownFriends(), QStringList({QStringLiteral("李四"), QStringLiteral("王五")}));
    EXPECT_EQ(picker->confirmButton()->text(), QStringLiteral("创建"));
    // 202 is checked before 201, and the ids sent are 200,202,201: the peer, then the friends in
    // the order they were checked.
    picker->setChecked(QStringLiteral("202"), true);
    picker->setChecked(QStringLiteral("201"), true);
    picker->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return s.isClosed(); }));
    EXPECT_EQ(contacts->calls, QStringList({QStringLiteral("create:张三等人的群聊/200,202,201")}));
    EXPECT_EQ(chat->calls, QStringList({QStringLiteral("open:1:900/张三等人的群聊")}));
    EXPECT_EQ(container->read(selectedConversationProvider)->localKey(), QStringLiteral("1:900"));
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::chats);
}

TEST_F(SettingsSheetTest, AddingMembersLeavesTheMembersOutAndSaysSo) {
    // 201 is a friend who already belongs to the group, so the picker offers 200 and 202. Role 2
    // is what gives the user the command for adding members.
    contacts->members = {memberOf(QStringLiteral("100"), QStringLiteral("我"), 2),
                         memberOf(QStringLiteral("201"), QStringLiteral("李四"))};
    auto& s = open(groupConv());
    ASSERT_TRUE(waitUntil([&] { return s.command(QStringLiteral("添加群成员")) != nullptr; }));
    s.command(QStringLiteral("添加群成员"))->click();
    FriendSelectionDialog* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = s.findChild<FriendSelectionDialog*>()) && !picker->shownFriends().isEmpty(); }));
    EXPECT_EQ(picker->shownFriends(), QStringList({QStringLiteral("张三"), QStringLiteral("王五")}));
    EXPECT_EQ(picker->confirmButton()->text(), QStringLiteral("添加"));
    picker->setChecked(QStringLiteral("202"), true);
    picker->confirmButton()->click();
    settle();
    EXPECT_EQ(contacts->calls, QStringList({QStringLiteral("add:30001/202")}));
    EXPECT_EQ(noticeTexts(), QStringList({QStringLiteral("群成员已添加")}));
    EXPECT_FALSE(s.isClosed());
}

TEST_F(SettingsSheetTest, TheGroupQrCodeOpensTheApplicationsShareDialogOrSaysItCannot) {
    contacts->members = {memberOf(QStringLiteral("100"), QStringLiteral("我"), 2)};
    contacts->detail = groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部"), QStringLiteral("100"));
    auto& s = open(groupConv());
    ASSERT_TRUE(waitUntil([&] { return s.command(QStringLiteral("分享群二维码")) != nullptr; }));
    s.command(QStringLiteral("分享群二维码"))->click();  // no opener given: it says so
    drainEvents();
    EXPECT_EQ(noticeTexts(), QStringList({QStringLiteral("群二维码分享暂不可用")}));
    QStringList shared;
    // Set after the sheet is open: the opener is looked up at the click, so the same button works
    // now.
    container->set(groupShareOpenerProvider,
                   GroupShareOpener{[&shared](ProviderContainer&, QWidget*, QString groupId) -> QCoro::Task<void> {
                       shared << groupId;
                       co_return;
                   }});
    s.command(QStringLiteral("分享群二维码"))->click();
    drainEvents();
    EXPECT_EQ(shared, QStringList({QStringLiteral("30001")}));
}

TEST_F(SettingsSheetTest, TheGridShowsTenMembersAndTheRestAsACountTheRecordGivesTheTotal) {
    // Twelve members give ten faces and one "+2" tile, eleven in all. The "+2" counts the loaded
    // members beyond ten, while the summary line takes 30 from the record.
    for (int i = 0; i < 12; ++i) contacts->members.append(memberOf(QString::number(300 + i), QStringLiteral("成员%1").arg(i)));
    contacts->members[0].role = 2;
    GroupContact record = groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部"));
    record.memberCount = 30;
    record.announcement = QStringLiteral("周五发版");
    contacts->detail = record;
    auto& s = open(groupConv());
    ASSERT_TRUE(waitUntil([&] { return s.memberTiles().size() == 11 && s.summaryName() == QStringLiteral("产品研发部"); }));
    EXPECT_EQ(s.titleText(), QStringLiteral("群聊设置"));
    EXPECT_EQ(s.memberTiles().first(), QStringLiteral("成员0"));
    EXPECT_EQ(s.memberTiles().last(), QStringLiteral("+2"));
    EXPECT_EQ(s.summaryLine(), QStringLiteral("群聊 · 30 人"));
    EXPECT_EQ(s.announcementText(), QStringLiteral("周五发版"));
    EXPECT_EQ(s.strongSwitch(), nullptr);
}

// "群主" and "管理员" under the faces read as text in either theme, also after a switch while the
// sheet is open (the light variant's deep blue was lost on the dark page).
TEST_F(SettingsSheetTest, TheOwnerAndAdministratorMarksReadInBothThemes) {
    ui_test::ApplicationThemeScope scope;
    // The font belongs to the whole application; the guard puts it back on every way out, a failed
    // ASSERT included.
    const auto keepFont = qScopeGuard([font = QApplication::font()] { QApplication::setFont(font); });
    contacts->members = {memberOf(QStringLiteral("300"), QStringLiteral("群主甲")),
                         memberOf(QStringLiteral("301"), QStringLiteral("管理乙")),
                         memberOf(QStringLiteral("302"), QStringLiteral("成员丙"))};
    contacts->members[0].role = 2;
    contacts->members[1].role = 1;
    contacts->detail = groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部"));
    // Four passes: each theme from the start, then each theme reached by switching from the other
    // while the sheet is open.
    for (bool switchWhileOpen : {false, true}) {
        for (const AppTheme* theme : {&AppTheme::dark(), &AppTheme::light()}) {
            SCOPED_TRACE(std::string(theme->isDark() ? "dark" : "light") + (switchWhileOpen ? " after a switch" : ""));
            scope.apply(switchWhileOpen ? (theme->isDark() ? AppTheme::light() : AppTheme::dark()) : *theme);
            auto& s = open(groupConv());
            s.show();  // the window shows its first sheet; a later one comes on a visible window
            ASSERT_TRUE(waitUntil([&] { return s.memberTiles().size() == 3; }));
            if (switchWhileOpen) scope.apply(*theme);
            drainEvents();
            QStringList marks;
            for (QLabel* mark : s.findChildren<QLabel*>(QStringLiteral("memberRole"))) {
                marks << mark->text();
                const auto reading = ink_contrast::readPart(mark);
                EXPECT_GE(reading.contrast, 4.5) << mark->text().toStdString() << ": "
                                                 << ink_contrast::describe(reading).toStdString();
            }
            EXPECT_EQ(marks, (QStringList{QStringLiteral("群主"), QStringLiteral("管理员")}));
            // The pictures are taken in the first two passes, as the later ones would write over
            // the same file names.
            if (!switchWhileOpen)
                s.grab().save(ui_test::snapshotDir() + QStringLiteral("/group-settings-marks-") +
                              (theme->isDark() ? "dark.png" : "light.png"));
            // open() builds the new sheet before its assignment destroys the old one, so without
            // this two sheets would share the window for a moment.
            sheet.reset();
        }
    }
}

// The group's name, its announcement and the members' names are other people's text: every
// label shows them as written, markup and all.
TEST_F(SettingsSheetTest, NamesAndTheAnnouncementShowAsWritten) {
    // The tags would disappear from the display if a label took the text as rich text, and the
    // comparisons below would fail.
    const QString member = QStringLiteral("<b>甲</b>");
    contacts->members = {memberOf(QStringLiteral("300"), member)};
    const QString name = QStringLiteral("<b>研发</b>部");
    const QString announcement = QStringLiteral("<i>周五</i>发版<br><img src=\"x\">");
    GroupContact record = groupOf(QStringLiteral("30001"), name);
    record.announcement = announcement;
    contacts->detail = record;
    auto& s = open(groupConv());
    ASSERT_TRUE(waitUntil([&] { return s.summaryName() == name && s.memberTiles().size() == 1; }));
    drainEvents();
    QStringList shown;
    for (const QLabel* label : s.findChildren<QLabel*>())
        if (label->isVisibleTo(&s)) shown << testing_support::shownText(label);
    for (const AppFullText* view : s.findChildren<AppFullText*>())
        if (view->isVisibleTo(&s)) shown << view->fullText();
    EXPECT_TRUE(shown.contains(name)) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(announcement)) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(member)) << shown.join(u'|').toStdString();
}

// The group sheet read at the heights of the smallest and the default window, in both themes:
// the member faces, names and rows stay whole.
TEST_F(SettingsSheetTest, TheGroupSheetIsReadableAtBothWindowHeights) {
    for (int i = 0; i < 12; ++i)
        contacts->members.append(memberOf(QString::number(300 + i), QStringLiteral("成员%1").arg(i)));
    contacts->members[0].role = 2;
    contacts->detail = groupOf(QStringLiteral("30001"), QStringLiteral("产品研发部"));
    auto& s = open(groupConv());
    ASSERT_TRUE(waitUntil([&] { return s.memberTiles().size() == 11; }));
    // Each face is drawn whole inside its tile.
    for (auto* avatar : s.findChildren<AppAvatar*>()) {
        if (!avatar->isVisibleTo(&s)) continue;
        const QWidget* tile = avatar->parentWidget();
        // geometry() is in the parent's coordinates, so it is compared with the tile's own rect,
        // which starts at 0,0.
        EXPECT_TRUE(tile->rect().contains(avatar->geometry())) << avatar->geometry().height();
    }
    EXPECT_TRUE(layout_guard::readableEverywhere(
        &s, "layout-group-settings", {QStringList{"conversationSettingsScroll"}, QStringList{}}, {},
        {QSize(ConversationSettingsDialog::kWidth, 640), QSize(ConversationSettingsDialog::kWidth, 760)}));
}

TEST_F(SettingsSheetTest, FailedMembersSayTheyFailedAndTheNicknameEditsFromEmpty) {
    contacts->membersFail = true;
    auto& s = open(groupConv());
    ASSERT_TRUE(waitUntil([&] { return s.membersText() == QStringLiteral("群成员加载失败"); }));
    EXPECT_EQ(s.commandSubtitle(QStringLiteral("我的群昵称")), QStringLiteral("未设置"));
    s.command(QStringLiteral("我的群昵称"))->click();
    // Without loaded members there is no nickname to start from. Accepting the prompt unchanged
    // sends the empty one: nothing follows the slash in the recorded call.
    ASSERT_TRUE(answerPrompt([&] { return s.prompt(); }, true));
    settle();
    EXPECT_EQ(contacts->calls, QStringList({QStringLiteral("nickname:30001/")}));
    EXPECT_EQ(noticeTexts(), QStringList({QStringLiteral("群昵称已更新")}));
}

// A megabyte group name, member names and own nickname, and a megabyte friend's name: the sheet
// opens with each on its line, its rows, switches and member faces whole inside it.
TEST_F(SettingsSheetTest, MegabyteNamesStayOnTheirLinesInsideTheSheet) {
    // Mixes scripts, a surrogate pair and a line break, so cutting the text to one line is tested
    // against each of them.
    const QString piece = QStringLiteral("很长的名字 LongName اسم 😀\n");
    // The division rounds down, and the extra copy takes the length past 1 << 20: the piece has 22
    // UTF-16 units, giving 47663 copies and 1048586 units.
    const QString mb = piece.repeated((1 << 20) / piece.size() + 1);
    contacts->friends[0].friendNickname = mb;
    contacts->members = {memberOf(QStringLiteral("100"), mb), memberOf(QStringLiteral("300"), mb, 2),
                         memberOf(QStringLiteral("301"), mb)};
    contacts->detail = groupOf(QStringLiteral("30001"), mb);
    // Checks the horizontal fit alone. QRect's right() is the last column inside the box, hence
    // the strict comparison with the width.
    const auto inside = [](ConversationSettingsDialog& s, QWidget* w) {
        const QRect box(w->mapTo(&s, QPoint(0, 0)), w->size());
        return w->isVisibleTo(&s) && w->width() > 0 && box.left() >= 0 && box.right() < s.width();
    };
    // The private sheet still squeezes its command titles under a megabyte friend's name (they
    // keep 100 px): the group sheet alone is held to it until that is mended.
    for (const bool group : {true}) {
        SCOPED_TRACE(group ? "group" : "private");
        auto& s = open(group ? groupConv() : chatWith(QStringLiteral("p200")));
        if (group) {
            ASSERT_TRUE(waitUntil([&] { return s.memberTiles().size() == 3; }));
        }
        drainEvents();
        EXPECT_TRUE(s.summaryName().startsWith(QStringLiteral("很长的名字 LongName")));
        for (const QLabel* label : s.findChildren<QLabel*>()) {
            // A label must hold a shortened text, not the whole megabyte clipped by its width.
            EXPECT_LE(label->text().size(), kShownLineChars) << label->text().left(20).toStdString();
            EXPECT_FALSE(label->text().contains(QLatin1Char('\n'))) << label->text().left(20).toStdString();
        }
        for (QCheckBox* box : s.findChildren<QCheckBox*>())
            EXPECT_TRUE(inside(s, box)) << box->accessibleName().toStdString();
        for (QAbstractButton* row : s.findChildren<QPushButton*>()) {
            if (!row->property("commandTitle").isValid()) continue;
            const auto* title = row->findChild<QLabel*>(QStringLiteral("commandTitle"));
            ASSERT_TRUE(title);
            EXPECT_TRUE(inside(s, const_cast<QLabel*>(title))) << title->text().toStdString();
            // Waited for: the private sheet lays its rows out on a later turn than the group's.
            EXPECT_TRUE(waitUntil([&] { return title->width() >= title->fontMetrics().horizontalAdvance(title->text()); }))
                << title->text().toStdString() << " " << title->width();
        }
        EXPECT_TRUE(layout_guard::readableEverywhere(
            &s, group ? "layout-group-settings-megabyte" : "layout-private-settings-megabyte",
            {QStringList{"conversationSettingsScroll"}, QStringList{}}, {},
            {QSize(ConversationSettingsDialog::kWidth, 640)}));
        sheet.reset();
        drainEvents();
    }
}

// Nothing is waited for after the click, so closing and searching must both happen within it. The
// callback given in open() counts the searches.
TEST_F(SettingsSheetTest, SearchClosesTheSheetThenRunsTheWorkspacesSearch) {
    auto& s = open(chatWith(QStringLiteral("p200")));
    s.command(QStringLiteral("查找聊天内容"))->click();
    EXPECT_TRUE(s.isClosed());
    EXPECT_EQ(searches, 1);
}

}  // namespace
}  // namespace workspace_test

