/*
 * Drives the dialog that chooses who can see a group message, from loading its data to the result
 * it returns. A provider override replaces the real permission source with a coroutine that
 * answers from a struct in the fixture, so a test changes that struct before opening the dialog or
 * before a retry. The dialog moves from the loading panel to a failure panel or to the panel of
 * the chosen type: everybody, members or companies. Ticks live in one model per list and survive a
 * change of type, while Apply returns just the ids that belong to the current type.
 */
#include "features/chat/presentation/workspace/group_message_visibility_dialog.h"
#include "features/providers/state_providers.h"
#include "core/widgets/ui_snapshot.h"
#include "snapshot_folder.h"
#include "support/test_support.h"

#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using orvane::GroupMessageVisibilityDialog;
using orvane::Json;
using orvane::ProviderContainer;
using orvane::ProviderRef;
using orvane::VisibilityCheckModel;
using testing_support::waitUntil;

namespace {

// The ids are numbers in some entries and strings in others, and the names are padded, blank or
// absent. The tests expect string ids throughout and a fallback for names: member 13 has a blank
// display name and is shown by the friend remark, member 14 has no name and is shown by its id.
const char* kPermission = R"({
  "groupId": "g1",
  "companies": [
    {"companyId": 501, "companyName": "星河科技", "memberCount": 2},
    {"companyId": "502", "companyName": "北辰物流", "memberCount": 1}
  ],
  "allMembers": [
    {"userId": 11, "displayName": " 张三 ", "companyName": "星河科技", "departmentName": "研发部"},
    {"userId": "12", "nickname": "李四", "companyName": "星河科技"},
    {"userId": "13", "displayName": "  ", "friendRemark": "王五", "departmentName": "仓储部"},
    {"userId": "14", "companyName": "北辰物流"}
  ]
})";

// The group's permission data as the server would hand it: data or a failure.
struct PermissionServer {
    Json data = Json::parse(kPermission);
    bool fail = false;
    int loads = 0;
};

QCoro::Task<orvane::GroupPermissionInfo> servePermission(PermissionServer* server) {
    // Counted on entry, so a load that fails counts too.
    ++server->loads;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // answers on the next turn of the event loop
    // Thrown after the suspension, so the failure reaches the dialog later, just as an answer
    // would, and not while the load is being started.
    if (server->fail) throw std::runtime_error("network down");
    co_return orvane::GroupPermissionInfo::fromJson(server->data);
}

class VisibilityDialogTest : public ::testing::Test {
protected:
    // The override captures `this` and hands out a pointer to `server`, which is declared first
    // and so already exists when the container is built.
    VisibilityDialogTest()
        : container({orvane::groupPermissionProvider.overrideWith(
              [this](ProviderRef&, const QString&) { return servePermission(&server); })}) {}

    GroupMessageVisibilityDialog& open(GroupMessageVisibility initial = {}) {
        dialog = std::make_unique<GroupMessageVisibilityDialog>(container, QStringLiteral("g1"), initial);
        AppTheme::light().applyTo(dialog.get());
        dialog->show();
        // A failed load ends the wait as well; a test that expects data should check the panel
        // state itself.
        EXPECT_TRUE(waitUntil([&] { return dialog->panelState() != QLatin1String("loading"); }));
        return *dialog;
    }

    QStringList rowTitles(const VisibilityCheckModel* model) const {
        QStringList titles;
        for (const auto& row : model->rows()) titles.append(row.title);
        return titles;
    }

    // Clicks the middle of a row, which toggles its tick. Rows count the list as currently
    // filtered.
    void clickRow(QListView* list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    }

    // The coroutine holds a raw pointer to this struct. Members are destroyed in reverse order, so
    // the dialog and the container go before it.
    PermissionServer server;
    ProviderContainer container;
    std::unique_ptr<GroupMessageVisibilityDialog> dialog;
};

TEST_F(VisibilityDialogTest, OpensWithTheInitialChoicePreTicked) {
    auto& d = open(GroupMessageVisibility(GroupVisibilityType::user, {}, {"12", "14"}));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("群消息可见范围"));
    EXPECT_TRUE(d.typeButton(GroupVisibilityType::user)->isChecked());
    EXPECT_EQ(d.typeButton(GroupVisibilityType::company)->text(), QStringLiteral("指定公司可见"));
    EXPECT_EQ(d.panelState(), QStringLiteral("members"));
    EXPECT_EQ(d.searchField()->placeholderText(), QStringLiteral("搜索群成员或公司"));
    // Names: the first non-blank, trimmed, else the user id; subtitles leave out empty parts.
    EXPECT_EQ(rowTitles(d.memberModel()), QStringList({"张三", "李四", "王五", "14"}));
    const auto& rows = d.memberModel()->rows();
    EXPECT_EQ(rows.at(0).subtitle, QStringLiteral("星河科技 · 研发部"));
    EXPECT_EQ(rows.at(1).subtitle, QStringLiteral("星河科技"));
    EXPECT_EQ(rows.at(2).subtitle, QStringLiteral("仓储部"));
    QList<bool> ticked;
    for (int i = 0; i < 4; ++i)
        ticked.append(d.memberModel()->index(i).data(VisibilityCheckModel::CheckedRole).toBool());
    // The initial ids "12" and "14" belong to rows 1 and 3.
    EXPECT_EQ(ticked, QList<bool>({false, true, false, true}));
    EXPECT_TRUE(d.applyButton()->isEnabled());
    d.grab().save(chat_test::snapshotFolder(QStringLiteral("chat-composer")) +
                  QStringLiteral("/visibility-dialog-light.png"));
}

TEST_F(VisibilityDialogTest, ApplyNeedsAValidChoiceAndReturnsOnlyTheChosenIds) {
    auto& d = open();
    EXPECT_TRUE(d.typeButton(GroupVisibilityType::all)->isChecked());
    EXPECT_EQ(d.panelText(), QStringLiteral("这条消息对当前群内所有成员可见"));
    EXPECT_TRUE(d.applyButton()->isEnabled());

    QTest::mouseClick(d.typeButton(GroupVisibilityType::user), Qt::LeftButton);
    EXPECT_FALSE(d.applyButton()->isEnabled());  // nobody ticked yet
    clickRow(d.memberList(), 0);
    clickRow(d.memberList(), 2);
    EXPECT_TRUE(d.applyButton()->isEnabled());
    clickRow(d.memberList(), 0);  // untick
    // Rows 0 and 2 were ticked and row 0 unticked again, which leaves the member of row 2.
    EXPECT_EQ(d.current().userIds(), QStringList({"13"}));

    QTest::mouseClick(d.typeButton(GroupVisibilityType::company), Qt::LeftButton);
    EXPECT_EQ(d.panelState(), QStringLiteral("companies"));
    EXPECT_EQ(rowTitles(d.companyModel()), QStringList({"星河科技", "北辰物流"}));
    EXPECT_EQ(d.companyModel()->rows().at(0).subtitle, QStringLiteral("2 名群成员"));
    // The member tick does not count for this type: Apply needs at least one company.
    EXPECT_FALSE(d.applyButton()->isEnabled());
    clickRow(d.companyList(), 1);
    EXPECT_TRUE(d.applyButton()->isEnabled());
    EXPECT_EQ(d.current().userIds(), QStringList({"13"}));  // switching the type clears nothing

    // Ticked members and companies stay behind when everybody is chosen.
    QTest::mouseClick(d.typeButton(GroupVisibilityType::all), Qt::LeftButton);
    QTest::mouseClick(d.applyButton(), Qt::LeftButton);
    ASSERT_TRUE(d.chosen().has_value());
    // A default value means everybody with no ids, although member "13" and company "502" are
    // still ticked in their lists.
    EXPECT_EQ(*d.chosen(), GroupMessageVisibility());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(VisibilityDialogTest, ACompanyChoiceCarriesOnlyCompanies) {
    auto& d = open(GroupMessageVisibility(GroupVisibilityType::user, {}, {"12"}));
    d.setType(GroupVisibilityType::company);
    clickRow(d.companyList(), 0);
    QTest::mouseClick(d.applyButton(), Qt::LeftButton);
    ASSERT_TRUE(d.chosen().has_value());
    // The preset member "12" is dropped from the result, and the company id that arrived as the
    // number 501 comes back as a string.
    EXPECT_EQ(*d.chosen(), GroupMessageVisibility(GroupVisibilityType::company, {"501"}, {}));
}

TEST_F(VisibilityDialogTest, AGroupWithoutCompanies) {
    // Changed before open(), since the dialog reads the data when it loads.
    server.data["companies"] = Json::array();
    auto& d = open();
    d.setType(GroupVisibilityType::company);
    EXPECT_EQ(d.panelText(), QStringLiteral("本群暂无可选择的公司"));
    // With nothing to tick this type can never become valid, but everybody can still be applied.
    EXPECT_FALSE(d.applyButton()->isEnabled());
    d.setType(GroupVisibilityType::all);
    EXPECT_TRUE(d.applyButton()->isEnabled());
}

TEST_F(VisibilityDialogTest, MemberSearchByNameOrCompany) {
    auto& d = open();
    d.setType(GroupVisibilityType::user);
    d.searchField()->setText(QStringLiteral(" 北辰 "));  // a company's name lists its members
    // Member 14 has no name of its own; it is found through its company alone, and the blanks
    // around the search text are ignored.
    EXPECT_EQ(rowTitles(d.memberModel()), QStringList({"14"}));
    d.searchField()->setText(QStringLiteral("星河"));
    EXPECT_EQ(rowTitles(d.memberModel()), QStringList({"张三", "李四"}));
    // Matches the name as shown, here the friend remark that stands in for a blank display name.
    d.searchField()->setText(QStringLiteral("王"));
    EXPECT_EQ(rowTitles(d.memberModel()), QStringList({"王五"}));
    d.searchField()->setText(QStringLiteral("nobody"));
    EXPECT_EQ(d.panelText(), QStringLiteral("没有匹配的群成员"));

    d.searchField()->setText(QStringLiteral("张"));
    d.setType(GroupVisibilityType::all);
    d.setType(GroupVisibilityType::user);  // the search survives the round trip
    EXPECT_EQ(d.searchField()->text(), QStringLiteral("张"));
    EXPECT_EQ(rowTitles(d.memberModel()), QStringList({"张三"}));
    d.searchField()->clear();
    EXPECT_EQ(d.memberModel()->rowCount(), 4);
}

TEST_F(VisibilityDialogTest, AFailedLoadOffersRetryAndStillAppliesEverybody) {
    server.fail = true;
    auto& d = open(GroupMessageVisibility(GroupVisibilityType::company, {"501"}, {}));
    EXPECT_EQ(d.panelState(), QStringLiteral("failed"));
    EXPECT_EQ(d.panelText(), QStringLiteral("群权限数据加载失败"));
    EXPECT_EQ(d.retryButton()->text(), QStringLiteral("重试"));
    d.setType(GroupVisibilityType::all);
    // Choosing everybody does not hide the failure, but it needs no permission data, so Apply
    // works.
    EXPECT_EQ(d.panelState(), QStringLiteral("failed"));
    EXPECT_TRUE(d.applyButton()->isEnabled());

    server.fail = false;
    QTest::mouseClick(d.retryButton(), Qt::LeftButton);
    // The state can be checked at once because the answer needs another turn of the event loop.
    EXPECT_EQ(d.panelState(), QStringLiteral("loading"));
    // The type was switched to everybody before the retry, so the reload ends on that panel and
    // not on the companies the dialog was opened with.
    ASSERT_TRUE(waitUntil([&] { return d.panelState() == QLatin1String("all"); }));
    EXPECT_EQ(server.loads, 2);

    QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Cancel leaves the result empty even though the current choice could have been applied.
    EXPECT_FALSE(d.chosen().has_value());
}

}  // namespace
