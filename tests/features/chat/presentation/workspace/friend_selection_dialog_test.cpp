/*
 * Checks the friend picker in two layers: first the plain functions that filter friends, choose
 * the confirm text and build a new group's member ids, then the dialog itself over in-memory
 * fakes. The fixture's open() builds the dialog on a container and waits for its spinner to go, so
 * its tests start with the friends loaded. The last test goes through showFriendSelectionDialog
 * instead, finds the dialog as a child of its host and checks what the awaited call returns.
 */
#include "features/chat/presentation/workspace/friend_selection_dialog.h"

#include "group_dialogs_fakes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace workspace_test {
namespace {

// Keeps the list's order, so comparing the result also checks the order of the friends.
QStringList ids(const QList<FriendContact>& friends) {
    QStringList out;
    for (const FriendContact& f : friends) out << f.friendId;
    return out;
}

TEST(FriendSelection, TheListLeavesOutServiceAccountsAndGivenIdsAndMatchesNameOrUserName) {
    // Friend 3 has a nickname, a remark and a user name that all differ, so the rows below can
    // tell which one matched. The remark ends in a space, and searching 老王 must still find it.
    FriendContact remarked = friendOf(QStringLiteral("3"), QStringLiteral("王五"), QStringLiteral("wangwu"));
    remarked.remark = QStringLiteral("老王 ");
    const QList<FriendContact> friends = {
        friendOf(QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zhangsan")),
        friendOf(QStringLiteral("2"), QStringLiteral("服务号"), QStringLiteral("service"), 1),
        remarked,
        friendOf(QStringLiteral("4"), QStringLiteral("Zhang Wei"), QStringLiteral("zw")),
    };
    struct Case {
        QSet<QString> leftOut;
        QString search;  // as the dialog hands it: trimmed and lower-cased
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {{}, QString(), {"1", "3", "4"}},
        {{QStringLiteral("1")}, QString(), {"3", "4"}},
        {{}, QStringLiteral("zhang"), {"1", "4"}},       // user name, and display name in any case
        {{}, QStringLiteral("老王"), {"3"}},              // the remark is the display name
        {{}, QStringLiteral("wangwu"), {"3"}},
        {{}, QStringLiteral("service"), {}},             // a service account never shows
        {{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}, QString(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(selectableFriends(friends, c.leftOut, c.search)), c.expected) << c.search.toStdString();
}

// The second title begins with 添加 yet must give 创建, so looking for 添加 in the title is not enough
// to choose the text.
TEST(FriendSelection, OnlyAddingMembersSaysAdd) {
    EXPECT_EQ(friendSelectionConfirmText(QStringLiteral("添加群成员")), QStringLiteral("添加"));
    EXPECT_EQ(friendSelectionConfirmText(QStringLiteral("添加成员并创建群聊")), QStringLiteral("创建"));
    EXPECT_EQ(friendSelectionConfirmText(QStringLiteral("邀请好友入群")), QStringLiteral("邀请"));
}

TEST(FriendSelection, ANewGroupStartsWithThePeerAndKeepsEachIdOnce) {
    // The peer 200 goes first although it is picked second. The picks follow in the order first
    // seen, 202 then 201; the repeated 200 and the second 202 are dropped.
    EXPECT_EQ(groupMemberIdsFromPrivate(QStringLiteral("200"), {QStringLiteral("202"), QStringLiteral("200"),
                                                                 QStringLiteral("201"), QStringLiteral("202")}),
              QStringList({"200", "202", "201"}));
}

class FriendSelectionDialogTest : public ::testing::Test {
protected:
    // Friend 9 has a non-zero systemAccount, so the dialog can offer just 1 and 2.
    void SetUp() override {
        contacts->friends = {friendOf(QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zhangsan")),
                             friendOf(QStringLiteral("2"), QStringLiteral("李四"), QStringLiteral("lisi")),
                             friendOf(QStringLiteral("9"), QStringLiteral("服务号"), QStringLiteral("svc"), 1)};
        container = groupDialogsContainer(contacts, chat);
    }
    // The dialog was built on *container, so it goes before the container is disposed. The drain
    // then runs queued events while the fakes, destroyed after TearDown, still exist.
    void TearDown() override {
        dialog.reset();
        container->dispose();
        drainEvents();
    }
    // Uses EXPECT because ASSERT needs a function returning void; a load that never ends is
    // therefore reported and the test carries on. The reference is good until the next open() or
    // TearDown.
    FriendSelectionDialog& open(const QString& title, QSet<QString> leftOut = {}) {
        dialog = std::make_unique<FriendSelectionDialog>(*container, title, std::move(leftOut));
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return !dialog->spinnerShown(); }));
        return *dialog;
    }
    // Sends the whole text as one key press straight to the field, so it works without the window
    // being active. sendEvent returns after delivery, which is why the event can live on the
    // stack.
    void type(const QString& text) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(dialog->searchField(), &key);
    }

    std::shared_ptr<GroupContactsFake> contacts = std::make_shared<GroupContactsFake>();
    std::shared_ptr<SettingsChatFake> chat = std::make_shared<SettingsChatFake>();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<FriendSelectionDialog> dialog;
};

TEST_F(FriendSelectionDialogTest, ATickedFriendHiddenBySearchStaysCountedAndIsReturnedInTickOrder) {
    auto& d = open(QStringLiteral("邀请好友入群"));
    // hasFocus() needs an active window, which a test platform may not give; focusWidget() still
    // names the field that would receive the focus.
    EXPECT_TRUE(d.searchField()->hasFocus() || d.focusWidget() == d.searchField());
    EXPECT_EQ(d.searchField()->placeholderText(), QStringLiteral("搜索通讯录好友"));
    EXPECT_EQ(d.confirmButton()->text(), QStringLiteral("邀请"));
    EXPECT_FALSE(d.confirmButton()->isEnabled());
    EXPECT_EQ(d.countText(), QStringLiteral("已选择 0 人"));
    // Ticked in the reverse of the list order, so the final {2, 1} can't come from reading the
    // list from top to bottom.
    d.setChecked(QStringLiteral("2"), true);
    d.setChecked(QStringLiteral("1"), true);
    // Upper case must still find zhangsan, so the typed text is lower-cased before filtering.
    // Friend 2 is now hidden but stays ticked.
    type(QStringLiteral("ZHANG"));
    EXPECT_EQ(d.shownFriends(), QStringList({QStringLiteral("张三")}));
    // Unticking and ticking 1 again under the filter puts it at the end once more and must not
    // lose the hidden 2.
    d.setChecked(QStringLiteral("1"), false);
    d.setChecked(QStringLiteral("1"), true);
    EXPECT_EQ(d.countText(), QStringLiteral("已选择 2 人"));
    EXPECT_TRUE(d.confirmButton()->isEnabled());
    EXPECT_EQ(d.selection(), QStringList({"2", "1"}));
}

TEST_F(FriendSelectionDialogTest, WithEveryFriendLeftOutTheListSaysSoAndNothingCanBeConfirmed) {
    // Leaving out 1 and 2 empties the list, because the remaining friend 9 is a service account.
    auto& d = open(QStringLiteral("添加群成员"), {QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(d.listText(), QStringLiteral("没有可添加的好友"));
    EXPECT_EQ(d.confirmButton()->text(), QStringLiteral("添加"));
    EXPECT_FALSE(d.confirmButton()->isEnabled());
}

TEST_F(FriendSelectionDialogTest, ShowingTheDialogReturnsTheChoiceOrNothing) {
    QWidget host;
    for (bool confirm : {true, false}) {
        // Runs the awaited call on the side, so that the test can go on and click in the dialog it
        // opens.
        auto task = testing_support::startTask(showFriendSelectionDialog(&host, *container, QStringLiteral("添加群成员"), {}));
        FriendSelectionDialog* d = nullptr;
        // The dialog exists before its friends are loaded, so the wait covers both; ticking waits
        // for a filled list.
        ASSERT_TRUE(waitUntil([&] { return (d = host.findChild<FriendSelectionDialog*>()) && !d->shownFriends().isEmpty(); }));
        // Ticked in the cancel round too, so the empty result there shows that cancelling drops a
        // choice already made.
        d->setChecked(QStringLiteral("2"), true);
        (confirm ? d->confirmButton() : d->cancelButton())->click();
        ASSERT_TRUE(waitUntil([&] { return task->done; }));
        // Two optionals are nested: the outer one says the task returned a value, the inner one is
        // the choice, with nullopt for cancel.
        ASSERT_TRUE(task->value.has_value());
        if (confirm)
            EXPECT_EQ(*task->value, std::optional<QStringList>(QStringList{"2"}));
        else
            EXPECT_EQ(*task->value, std::nullopt);
        // The next round searches the same host, so events left by the closed dialog are run
        // first.
        drainEvents();
    }
}

}  // namespace
}  // namespace workspace_test
