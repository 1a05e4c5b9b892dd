// The subsidiaries pane with its members dialog, and the member history and field
// configuration panes, offscreen over a scripted repository.
#include "features/company/presentation/company_member_fields_panes.h"
#include "features/company/presentation/company_subsidiaries_pane.h"
#include "features/company/presentation/company_table.h"

#include "company_test_support.h"
#include "core/widgets/app_select.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimeZone>
#include <QToolButton>

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Visibility is a plain string here, so a test can also pass a value the pane does not know.
CompanyFieldConfig field(const QString& code, const QString& name, const QString& visibility,
                         bool required = false) {
    CompanyFieldConfig f;
    f.fieldCode = code;
    f.fieldName = name;
    f.visibility = visibility;
    f.required = required;
    return f;
}

class SubsidiariesFieldsTest : public PaneFixture {
protected:
    void make(bool boss, QStringList permissions) {
        // A test may call this more than once to look at the same repository data with other
        // rights. Each call starts from a fresh container.
        if (container) container->dispose();
        container = makeContainer(repo, {access(boss, std::move(permissions))});
        window.resize(800, 560);
        window.show();
    }
    // Returns the pane with its own type, so a test can create, show and keep it in one
    // expression.
    template <typename P>
    P* show(P* pane) {
        pane->resize(window.size());
        pane->show();
        drainEvents();
        return pane;
    }
};

}  // namespace

TEST_F(SubsidiariesFieldsTest, SubsidiaryRowsButtonsPerRightAndDeletingAsksFirst) {
    CompanySubsidiary s;
    s.id = "s1";
    s.companyName = "星河华东";
    s.companyCode = "HQ2";
    s.memberCount = 12;
    s.status = "disabled";
    repo->subsidiaries = {s};
    make(false, {"COMPANY_INFO_MANAGE", "COMPANY_DELETE"});
    auto* pane = show(new CompanySubsidiariesPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 1; }));
    // The first cell joins name, code, member count and state, with the status "disabled" shown as
    // 已停用. The buttons of the second cell are read as one text, separated by bars.
    EXPECT_EQ(pane->table()->cellTexts(0),
              (QStringList{"星河华东\nHQ2 · 12 人 · 已停用", "成员管理|编辑|删除"}));
    // `isVisibleTo` asks whether the button would show along with the pane, so the answer does not
    // depend on the window really being on screen.
    EXPECT_TRUE(pane->createButton()->isVisibleTo(pane));
    saveThemed(&window, "company-subsidiaries-pane");
    bool answer = false;
    pane->confirm = [&](QWidget*, QString label, QString, QString) -> QCoro::Task<bool> {
        EXPECT_EQ(label, QStringLiteral("删除"));
        co_return answer;
    };
    // The question is answered with no, so the deletion must stop before the repository is called.
    testing_support::await(pane->remove(s));
    EXPECT_EQ(repo->count("deleteSubsidiary"), 0);
    answer = true;
    testing_support::await(pane->remove(s));
    EXPECT_EQ(repo->count("deleteSubsidiary"), 1);

    // The repository only records a deletion and keeps its list, so the same subsidiary is there
    // for this second pane. Without rights, its row keeps member management alone and the create
    // button disappears.
    make(false, {});
    auto* plain = show(new CompanySubsidiariesPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return plain->table()->rowCount() == 1; }));
    EXPECT_EQ(plain->table()->cellTexts(0)[1], QStringLiteral("成员管理"));
    EXPECT_FALSE(plain->createButton()->isVisibleTo(plain));
}

TEST_F(SubsidiariesFieldsTest, InvitationsStopAtTheFirstFailureAndSaySo) {
    CompanySubsidiary s;
    s.id = "s1";
    s.companyName = "星河华东";
    repo->members = {member("7", "赵六")};
    make(false, {"COMPANY_INFO_MANAGE"});
    auto* dialog = new SubsidiaryMembersDialog(*container, s, "c1", &window);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return dialog->table()->rowCount() == 1; }));
    EXPECT_EQ(dialog->titleText(), QStringLiteral("星河华东 · 成员管理"));
    EXPECT_EQ(dialog->table()->cellTexts(0)[1], QStringLiteral("编辑|移除"));
    saveThemed(dialog, "company-subsidiary-members");
    dialog->pickMember =
        [](QWidget*, ProviderContainer&,
           CompanyMemberPickerOptions options) -> QCoro::Task<std::optional<QList<CompanyMemberRecord>>> {
        EXPECT_EQ(options.companyId, QStringLiteral("c1"));  // the parent's members
        co_return QList<CompanyMemberRecord>{member("1", "甲"), member("2", "乙"), member("3", "丙")};
    };
    // The call for "2" is recorded before it throws, so it appears in the list below, while "3"
    // must never be tried.
    repo->failInviteOf = "2";
    // Taken after the first load, so that the comparison further down notices any extra one.
    const int loads = repo->count("members");
    testing_support::await(dialog->invite());
    EXPECT_EQ(repo->calls.filter("invite"), (QStringList{"invite s1 1", "invite s1 2"}));
    // The closing list holds those who still have no invitation: the one that failed and the one
    // after it. The first person was invited and is not named.
    EXPECT_EQ(barTexts(*dialog), QStringList{"邀请 乙 失败：对方已在其他公司。未邀请：乙、丙"});
    drainEvents();
    // No new load of the members follows a run that stopped halfway, even though the first
    // invitation went through.
    EXPECT_EQ(repo->count("members"), loads);
    // The stored name has no spaces, so the row is found only if the search text is trimmed first.
    dialog->searchField()->setText(" 赵 ");
    EXPECT_EQ(dialog->table()->rowCount(), 1);
    dialog->searchField()->setText("x");
    EXPECT_EQ(dialog->bodyText(), QStringLiteral("暂无成员"));
}

TEST_F(SubsidiariesFieldsTest, HistoryRowsShowHowAndWhenMembersLeft) {
    // Job title and leave time stay unset here, to show what a row looks like without them.
    CompanyMemberHistory quit;
    quit.nickname = "孙七";
    quit.leaveType = "QUIT";
    CompanyMemberHistory moved;
    moved.nickname = "周八";
    moved.jobTitle = "销售";
    moved.leaveType = "TRANSFER";
    // An hour before midnight in UTC is already 4 February in a zone such as UTC+8. The expected
    // 2026-02-03 therefore catches a conversion to local time when the test runs in such a zone.
    moved.leaveTime = QDateTime(QDate(2026, 2, 3), QTime(23, 0), QTimeZone::utc());
    repo->history = {quit, moved};
    make(false, {"STATISTICS_VIEW"});
    auto* pane = show(new CompanyMemberHistoryPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 2; }));
    // QUIT has a wording of its own, while TRANSFER in the next row is shown as the raw code. A
    // missing job title leaves the separator standing, and a missing leave time gives an empty
    // cell.
    EXPECT_EQ(pane->table()->cellTexts(0), (QStringList{"孙七\n · 主动退出", ""}));
    EXPECT_EQ(pane->table()->cellTexts(1), (QStringList{"周八\n销售 · TRANSFER", "2026-02-03"}));
    saveThemed(&window, "company-member-history");
}

TEST_F(SubsidiariesFieldsTest, FieldSavesRunOneAtATimeEachOnTheLatestRows) {
    // The first field has no name, so its code has to serve as the title. The second has a
    // visibility the pane has no wording for, and the first save below must still send it back as
    // ODD.
    repo->fields = {field("phone", "", "ALL"), field("email", "邮箱", "ODD")};
    make(false, {"PERMISSION_GRANT"});
    auto* pane = show(new CompanyFieldConfigPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->rowCount() == 2; }));
    EXPECT_EQ(pane->rowTitle(0), QStringLiteral("phone"));
    EXPECT_EQ(pane->rowSubtitle(0), QStringLiteral("phone"));
    // Changing the range hangs on another right than editing the fields; the next test shows the
    // reverse case.
    EXPECT_FALSE(pane->rangeButton()->isVisibleTo(pane));
    EXPECT_TRUE(pane->requiredBox(0)->isEnabled());
    saveThemed(&window, "company-field-config");

    // The repository records the save and then waits at this gate, which keeps the first save
    // running while the second change is made.
    repo->actionGate = std::make_shared<Gate<bool>>();
    pane->requiredBox(0)->click();                                    // first change, held by the server
    // The repository stores rows only after a save has passed the gate, so this copy comes from
    // the old list. The pane must add just this row's change to its own latest rows.
    pane->saveField(1, repo->fields[1].copyWith(QString("HIDDEN")));  // second change while the first runs
    EXPECT_EQ(repo->count("saveFields"), 1);
    // The local pointer keeps the gate alive for the save still waiting on it. Clearing the member
    // lets the second save pass without being held.
    auto gate = repo->actionGate;
    repo->actionGate.reset();
    gate->open(true);
    ASSERT_TRUE(waitUntil([&] { return repo->count("saveFields") == 2 && !pane->isSaving(); }));
    // The second save keeps the first one's change.
    EXPECT_EQ(repo->calls.filter("saveFields"), (QStringList{"saveFields c1 phone:ALL:1,email:ODD:0",
                                                             "saveFields c1 phone:ALL:1,email:HIDDEN:0"}));
    // The pane loads the rows again after saving, and the row count check makes sure it has filled
    // itself from them.
    ASSERT_TRUE(waitUntil([&] { return repo->count("fields") >= 2 && pane->rowCount() == 2; }));
}

TEST_F(SubsidiariesFieldsTest, FieldControlsFollowTheGrantRight) {
    repo->fields = {field("phone", "电话", "ALL")};
    make(false, {"COMPANY_INFO_MANAGE"});
    auto* pane = show(new CompanyFieldConfigPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->rowCount() == 1; }));
    EXPECT_TRUE(pane->rangeButton()->isVisibleTo(pane));
    EXPECT_FALSE(pane->requiredBox(0)->isEnabled());
    // Choosing a range says what became of it.
    pane->rangeButton()->menu()->actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return barTexts(window).contains(QStringLiteral("通讯录范围已设为“本部门及下级”")); }))
        << barTexts(window).join("|").toStdString();
    // The count goes by prefix, so giving the whole call checks the company and the range along
    // with the number.
    EXPECT_EQ(repo->count("visibility c1 DEPARTMENT_TREE"), 1);
    repo->actionFailure = QStringLiteral("无权修改通讯录范围");
    pane->rangeButton()->menu()->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return barTexts(window).contains(QStringLiteral("无权修改通讯录范围")); }));
    repo->actionFailure.reset();
    // Calls the save directly, past the disabled box, to show that the pane itself refuses without
    // the grant right. The copy leaves the visibility alone and sets the field to required.
    pane->saveField(0, repo->fields[0].copyWith(std::nullopt, true));
    drainEvents();
    EXPECT_EQ(repo->count("saveFields"), 0);
}
