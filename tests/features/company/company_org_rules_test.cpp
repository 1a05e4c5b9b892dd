// The rule tables behind the roles, announcements and department screens.
#include "features/company/presentation/company_org_rules.h"

#include "domain/company/company_permissions.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The parent id isn't derived from nesting: a child placed in another record's children must also
// be given that record's id as parent, or the two descriptions of the tree disagree. Status
// defaults to 1, the value for which the department menu offers 停用.
CompanyDepartmentRecord dept(const QString& id, const QString& name, const QString& parent = {},
                             QList<CompanyDepartmentRecord> children = {}, qint64 status = 1) {
    CompanyDepartmentRecord d;
    d.id = id;
    d.name = name;
    d.parentId = parent;
    d.children = std::move(children);
    d.status = status;
    return d;
}

// Reads just the top level of the list and doesn't descend into children, so a nested id shows up
// only if the code under test has flattened it.
QStringList ids(const QList<CompanyDepartmentRecord>& list) {
    QStringList out;
    for (const auto& d : list) out << d.id;
    return out;
}

// Joining value and label lets one list comparison pin the command key, its wording and the menu
// order together.
QStringList values(const QList<CompanyMenuEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.value + QLatin1Char('=') + e.label;
    return out;
}

// The boss flag is separate from the codes, so a test can pass an empty code list and still get a
// boss.
CompanyRoleAccess orgAccessWith(QStringList codes, bool boss = false) {
    return CompanyRoleAccess(QStringLiteral("c1"), QStringLiteral("星河科技"), boss, {}, QStringLiteral("COMPANY"),
                             std::move(codes));
}

}  // namespace

TEST(CompanyOrgRules, ScopeLabelsAndTheDialogsSixOptions) {
    // Matching is exact: lower-case "self" gets the same 自定义范围 as the unknown "REGION". Only the
    // empty code reads as 未设置范围.
    const QList<std::pair<const char*, const char*>> table{
        {"SELF", "仅本人"},          {"DEPARTMENT", "本部门"}, {"DEPARTMENT_TREE", "本部门及下级"},
        {"COMPANY", "本公司"},       {"COMPANY_TREE", "本公司及子公司"},
        {"CUSTOM", "自定义范围"},    {"REGION", "自定义范围"}, {"self", "自定义范围"},
        {"", "未设置范围"}};
    for (const auto& [code, label] : table)
        EXPECT_EQ(companyRoleScopeText(QString::fromUtf8(code)), QString::fromUtf8(label)) << code;
    QStringList options;
    // The option for CUSTOM is labelled 自定义, while companyRoleScopeText gives 自定义范围 for the same
    // code, so the two label sets can't simply be merged.
    for (const auto& [v, l] : companyRoleScopeOptions()) options << v + QLatin1Char('=') + l;
    EXPECT_EQ(options, (QStringList{"SELF=仅本人", "DEPARTMENT=本部门", "DEPARTMENT_TREE=本部门及下级", "COMPANY=本公司",
                                    "COMPANY_TREE=本公司及子公司", "CUSTOM=自定义"}));
}

TEST(CompanyOrgRules, PermissionLabelsLevelAndSelectionOrder) {
    const auto labels = companyPermissionLabels({{"A", "甲", "c"}, {"B", "", "c"}, {"A", "甲二", "c"}});
    EXPECT_EQ(labels.value("A"), "甲二");  // the later entry wins
    EXPECT_EQ(labels.value("B"), "B");     // no name: the code

    // Surrounding spaces are ignored and a negative number passes through unclamped. Text that
    // isn't a whole number falls back to 10, which is why "3.5" gives 10 and not 3.
    const QList<std::pair<const char*, qint64>> levels{{"5", 5}, {" 12 ", 12}, {"x", 10}, {"", 10}, {"3.5", 10}, {"-2", -2}};
    for (const auto& [text, level] : levels) EXPECT_EQ(companyRoleLevel(QString::fromUtf8(text)), level) << text;

    // Traced: R1,R2 becomes R1,R2,N1, then R2,N1 after the untick, then R2,N1,R1. The order
    // records when a code was last ticked.
    QStringList selection{"R1", "R2"};
    companyTogglePermission(selection, "N1", true);
    companyTogglePermission(selection, "R1", false);
    companyTogglePermission(selection, "R1", true);  // unticked and ticked again: to the end
    EXPECT_EQ(selection, (QStringList{"R2", "N1", "R1"}));
}

TEST(CompanyOrgRules, ATemplateOverwritesTheFormAndNoTemplateKeepsIt) {
    CompanyRoleTemplate t;
    t.roleCode = "HR";
    t.roleName = "人事专员";
    t.roleLevel = 30;
    t.dataScope = "DEPARTMENT";
    t.description = "负责招聘";
    t.permissionCodes = {"MEMBER_INVITE"};
    // The form starts with a typed name and permission X so that the checks below show
    // replacement: X must be gone afterwards, not merged with the template's codes.
    CompanyRoleForm form;
    form.roleName = "我输入的名字";
    form.permissions = {"X"};
    companyApplyRoleTemplate(form, {t}, "HR");
    EXPECT_EQ(form.roleCode, "HR");
    EXPECT_EQ(form.roleName, "人事专员");
    EXPECT_EQ(form.level, "30");
    EXPECT_EQ(form.dataScope, "DEPARTMENT");
    EXPECT_EQ(form.description, "负责招聘");
    EXPECT_EQ(form.permissions, QStringList{"MEMBER_INVITE"});
    form.roleName = "改过";
    // An empty code stands for no template. It leaves templateCode empty but must not reset the
    // other fields, or the name edited on the line before would be lost.
    companyApplyRoleTemplate(form, {t}, QString());
    EXPECT_EQ(form.templateCode, "");
    EXPECT_EQ(form.roleName, "改过");

    // An empty result means the form can be submitted. Text made only of spaces counts as missing,
    // for the code and the name alike.
    CompanyRoleForm blank;
    blank.roleCode = "  ";
    blank.roleName = "名字";
    EXPECT_EQ(companyRoleFormProblem(blank), "请填写角色编码");
    blank.roleCode = "C";
    blank.roleName = "   ";
    EXPECT_EQ(companyRoleFormProblem(blank), "请填写角色名称");
    blank.roleName = "名";
    EXPECT_EQ(companyRoleFormProblem(blank), "");
}

TEST(CompanyOrgRules, AnnouncementFilterMenuAndBroadcastResults) {
    CompanyAnnouncement a;
    a.id = "1";
    a.title = "放假通知";
    a.content = "国庆 Holiday 安排";
    a.publisherNickname = "王经理";
    EXPECT_EQ(filterCompanyAnnouncements({a}, "holiday").size(), 1);  // content only, lower-cased
    // 王 occurs only in the publisher's nickname, so that field is searched too. 加班 occurs in no
    // field, and an empty query keeps the whole list.
    EXPECT_EQ(filterCompanyAnnouncements({a}, "王").size(), 1);
    EXPECT_EQ(filterCompanyAnnouncements({a}, "加班").size(), 0);
    EXPECT_EQ(filterCompanyAnnouncements({a}, "").size(), 1);

    // The first flag picks the wording, 置顶 or 取消置顶, while the value stays "pin" in both cases. The
    // second flag decides whether that entry appears at all, and the third does the same for
    // delete.
    EXPECT_EQ(values(companyAnnouncementMenu(false, true, true)), (QStringList{"pin=置顶", "delete=删除"}));
    EXPECT_EQ(values(companyAnnouncementMenu(true, true, true)), (QStringList{"pin=取消置顶", "delete=删除"}));
    EXPECT_EQ(values(companyAnnouncementMenu(true, false, true)), QStringList{"delete=删除"});
    EXPECT_TRUE(companyAnnouncementMenu(true, false, false).isEmpty());

    // Zero sent is a failure only when there was someone to reach: 0 of 0 isn't failed, 0 of 5 is.
    // A partial result such as 3 of 7 counts as success and reports the number sent, not the
    // total.
    const QList<std::tuple<qint64, qint64, bool, const char*>> table{
        {0, 0, false, "公司暂无其他成员"},
        {0, 5, true, "群发未投递到任何人，请稍后重试"},
        {5, 5, false, "已发送给 5 人"},
        {3, 7, false, "已发送给 3 人"}};
    for (const auto& [sent, total, failed, text] : table) {
        CompanyBroadcastResult r;
        r.sentCount = sent;
        r.totalCount = total;
        const CompanyBroadcastOutcome o = companyBroadcastOutcome(r);
        EXPECT_EQ(o.failed, failed) << sent << "/" << total;
        EXPECT_EQ(o.text, QString::fromUtf8(text));
    }
}

TEST(CompanyOrgRules, FlattenSelectionAndParentNames) {
    const QList<CompanyDepartmentRecord> tree{
        dept("A", "研发部", {}, {dept("A1", "前端组", "A", {dept("A1x", "组件", "A1")}), dept("A2", "后端组", "A")}),
        dept("B", "市场部")};
    // Depth-first with parents ahead of their children: A1x comes before A2 because the whole
    // branch under A1 is finished first. The indexes used below rely on this, with flat[0] being A
    // and flat[2] being A1x.
    const auto flat = flattenCompanyDepartments(tree);
    EXPECT_EQ(ids(flat), (QStringList{"A", "A1", "A1x", "A2", "B"}));

    // A selection that still exists is kept; otherwise the first row is taken. Only an empty list
    // leaves nothing selected, so callers must handle the missing value.
    EXPECT_EQ(resolveSelectedDepartment(flat, QString("A2")), QString("A2"));
    EXPECT_EQ(resolveSelectedDepartment(flat, QString("gone")), QString("A"));  // deleted elsewhere
    EXPECT_EQ(resolveSelectedDepartment(flat, std::nullopt), QString("A"));
    EXPECT_FALSE(resolveSelectedDepartment({}, QString("A")).has_value());

    // An empty parent id and an unknown one are told apart: the first is a root, the second gives
    // a dash.
    EXPECT_EQ(companyDepartmentParentName(flat, flat[0]), "无（根部门）");
    EXPECT_EQ(companyDepartmentParentName(flat, flat[2]), "前端组");
    EXPECT_EQ(companyDepartmentParentName(flat, dept("Z", "孤儿", "nowhere")), "—");
}

TEST(CompanyOrgRules, DepartmentMenuByRights) {
    using namespace company_perm;
    // The department is fixed apart from its status, so differences between the menus below come
    // from the access or the status alone.
    const auto menu = [](std::optional<CompanyRoleAccess> access, qint64 status = 1) {
        return values(companyDepartmentMenu(access, dept("A", "研发部", {}, {}, status)));
    };
    // A boss without a single code gets the full menu. The shorter menus below keep this relative
    // order.
    EXPECT_EQ(menu(orgAccessWith({}, true)),
              (QStringList{"child=新建子部门", "edit=编辑", "status=停用", "leaders=设置负责人", "admins=设置管理员",
                           "member=添加成员", "members=成员管理", "delete=删除"}));
    // The manage right gives everything except admins. Status 0 turns the status entry into 启用.
    EXPECT_EQ(menu(orgAccessWith({kDepartmentManage}), 0),
              (QStringList{"child=新建子部门", "edit=编辑", "status=启用", "leaders=设置负责人", "member=添加成员",
                           "members=成员管理", "delete=删除"}));
    // Status 2 also offers 启用, so the label can't depend on status being exactly 0.
    EXPECT_TRUE(menu(orgAccessWith({kDepartmentManage}), 2).contains("status=启用"));
    EXPECT_EQ(menu(orgAccessWith({kDepartmentLeader})),
              (QStringList{"leaders=设置负责人", "admins=设置管理员", "members=成员管理"}));
    EXPECT_EQ(menu(orgAccessWith({kRoleAssign, kMemberInvite})),
              (QStringList{"admins=设置管理员", "member=添加成员", "members=成员管理"}));
    // The members entry needs no right: it remains even without an access record.
    EXPECT_EQ(menu(std::nullopt), QStringList{"members=成员管理"});

    EXPECT_EQ(values(companyDepartmentMemberMenu(orgAccessWith({kMemberEdit, kMemberRemove}))),
              (QStringList{"edit=编辑", "remove=移出部门"}));
    // Managing departments allows moving a member but brings neither edit nor remove, which the
    // case above gets from the member codes.
    EXPECT_EQ(values(companyDepartmentMemberMenu(orgAccessWith({kDepartmentManage}))), QStringList{"move=移动部门"});
}

TEST(CompanyOrgRules, DeleteStrategiesAndTheSortBody) {
    // The parent id alone decides the strategy. Without one there is nowhere to move members, so
    // migrateTo stays empty; with one, the members go to that parent and the message changes
    // accordingly.
    const auto root = companyDepartmentDeletion(dept("A", "研发部"));
    EXPECT_EQ(root.strategy, "FORBID");
    EXPECT_EQ(root.migrateTo, "");
    EXPECT_EQ(root.message, "确定删除「研发部」及其子部门？若仍有成员且无上级可迁移，将无法删除。");
    const auto child = companyDepartmentDeletion(dept("A1", "前端组", "A"));
    EXPECT_EQ(child.strategy, "MIGRATE");
    EXPECT_EQ(child.migrateTo, "A");
    EXPECT_EQ(child.message, "确定删除「前端组」及其子部门？成员将迁移到上级部门。");

    auto flat = flattenCompanyDepartments({dept("A", "A", {}, {dept("A1", "A1", "A")}), dept("B", "B")});
    companyMoveEntry(flat, 2, 0);  // B dragged to the top
    EXPECT_EQ(ids(flat), (QStringList{"B", "A", "A1"}));
    // The list has three rows, so index 7 is out of range and the move must leave the order
    // untouched.
    companyMoveEntry(flat, 7, 0);
    EXPECT_EQ(ids(flat), (QStringList{"B", "A", "A1"}));
}

TEST(CompanyOrgRules, MemberSubtitleAndTheLeadersListEdits) {
    DepartmentMemberRecord m;
    // With no job title and no primary flag the subtitle is empty, without a stray separator.
    EXPECT_EQ(companyDepartmentMemberSubtitle(m), "");
    m.jobTitle = "工程师";
    m.isPrimary = true;
    EXPECT_EQ(companyDepartmentMemberSubtitle(m), "工程师 · 主部门");

    // A leader record without a name shows its user id, unlike a picked member without a nickname,
    // who becomes 未命名成员 in the merge below.
    DepartmentLeaderRecord noName;
    noName.userId = "u9";
    EXPECT_EQ(companyAssigneeFromRecord(noName).name, "u9");

    QList<CompanyAssigneeRow> rows{{"a", "甲", {}, {}}, {"b", "乙", {}, {}}, {"c", "丙", {}, {}}};
    // The primary is the first row, so promoting index 2 moves c to the front while a and b keep
    // their order.
    companyMakePrimaryAssignee(rows, 2);
    QStringList order;
    for (const auto& r : rows) order << r.userId;
    EXPECT_EQ(order, (QStringList{"c", "a", "b"}));
    // Index 0 is already primary and 3 is one past the end of three rows; both calls must change
    // nothing.
    companyMakePrimaryAssignee(rows, 0);
    companyMakePrimaryAssignee(rows, 3);
    EXPECT_EQ(rows.first().userId, "c");

    // c has no nickname here although its row is named 丙. The merged result still says 丙, which
    // shows that kept rows retain their own data and aren't rebuilt from the picker's record.
    CompanyMemberRecord b, d, c;
    b.userId = "b";
    b.nickname = "乙";
    d.userId = "d";
    c.userId = "c";
    // The picker returns d first, yet the kept entries stay ahead in their own order and "a",
    // deselected, is dropped.
    const auto merged = mergeCompanyAssignees(rows, {d, b, c});
    order.clear();
    for (const auto& r : merged) order << r.userId + QLatin1Char(':') + r.name;
    EXPECT_EQ(order, (QStringList{"c:丙", "b:乙", "d:未命名成员"}));
    // Deselecting the primary makes the next remaining entry primary.
    const auto without = mergeCompanyAssignees(rows, {b});
    ASSERT_EQ(without.size(), 1);
    EXPECT_EQ(without.first().userId, "b");
}
