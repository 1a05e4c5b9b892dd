// The workspace's rule tables: views per access entry, badge and label texts, the member and
// address-book filters and the export file name.
#include "features/company/presentation/company_workspace_rules.h"

#include "domain/company/company_permissions.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Varies the two inputs the view rules are tested on, the boss flag and the permission codes;
// company, name and scope stay the same in every case.
CompanyRoleAccess accessWith(bool boss, QStringList codes) {
    return CompanyRoleAccess(QStringLiteral("c1"), QStringLiteral("星河"), boss, {}, QStringLiteral("COMPANY"),
                             std::move(codes));
}

// What a user sees without any permission. The order counts, since the lists are compared element
// by element.
const QStringList kEveryMember{"overview", "contacts", "invitations", "discover", "announcements", "settings"};

CompanyMember person(const QString& id, const QString& nick, const QString& user = {}, const QString& job = {}) {
    CompanyMember m;
    m.userId = id;
    m.nickname = nick;
    m.username = user;
    m.jobTitle = job;
    return m;
}

// Uses the name as the id too, so names within one tree should differ. Members and children are
// moved in, which leaves the caller free to nest calls.
CompanyDepartment department(const QString& name, qint64 level, QList<CompanyMember> members,
                             QList<CompanyDepartment> children = {}) {
    CompanyDepartment d;
    d.id = name;
    d.name = name;
    d.level = level;
    d.members = std::move(members);
    d.children = std::move(children);
    return d;
}

// Reduces members to their display names, so one comparison checks both which members were kept
// and their order.
QStringList names(const QList<CompanyMember>& members) {
    QStringList out;
    for (const auto& m : members) out << m.displayName();
    return out;
}

}  // namespace

TEST(CompanyWorkspaceRules, ViewsFollowTheAccessEntryOnly) {
    struct Case {
        const char* name;
        std::optional<CompanyRoleAccess> access;
        QStringList views;
    };
    // Codes add views at their fixed place in the table rather than at the end: MEMBER_EDIT puts
    // "members" between "contacts" and "invitations", and STATISTICS_VIEW brings both "history"
    // and "statistics". Codes are compared with their case, so "statistics_view" adds nothing.
    const QList<Case> cases{
        {"no entry", std::nullopt, kEveryMember},
        {"entry without codes", accessWith(false, {}), kEveryMember},
        {"boss", accessWith(true, {}),
         {"overview", "contacts", "members", "approvals", "departments", "subsidiaries", "invitations", "discover",
          "roles", "workflows", "announcements", "history", "fields", "statistics", "audit", "settings"}},
        {"member editor", accessWith(false, {"MEMBER_EDIT"}),
         {"overview", "contacts", "members", "invitations", "discover", "announcements", "settings"}},
        {"statistics", accessWith(false, {"STATISTICS_VIEW"}),
         {"overview", "contacts", "invitations", "discover", "announcements", "history", "statistics", "settings"}},
        {"grant or info", accessWith(false, {"PERMISSION_GRANT", "AUDIT_LOG_VIEW", "ROLE_ASSIGN"}),
         {"overview", "contacts", "invitations", "discover", "roles", "announcements", "fields", "audit",
          "settings"}},
        {"case counts", accessWith(false, {"statistics_view", "Audit_Log_View"}), kEveryMember},
    };
    for (const Case& c : cases) EXPECT_EQ(companyAvailableViews(c.access), c.views) << c.name;
    // Sixteen is also the length of the boss's list above, so a boss is offered the whole table.
    // The lookup by name is case-sensitive and gives null for an unknown view, which callers must
    // check.
    EXPECT_EQ(companyViewTable().size(), 16);
    EXPECT_EQ(companyViewSpec("audit")->label, QStringLiteral("审计日志"));
    EXPECT_EQ(companyViewSpec("Approvals"), nullptr);
}

TEST(CompanyWorkspaceRules, BadgeAndTodoCount) {
    // The badge shows the number itself up to 99 and "99+" from 100 on.
    EXPECT_EQ(companyTodoBadgeText(0), "0");
    EXPECT_EQ(companyTodoBadgeText(99), "99");
    EXPECT_EQ(companyTodoBadgeText(100), "99+");
    // Entries are counted, either in a bare array or under "records". An object holding only
    // "total": 5 counts as 0, and so does a value that is no list at all.
    EXPECT_EQ(companyTodoCount(Json::array({1, 2, 3})), 3);
    EXPECT_EQ(companyTodoCount(Json{{"records", Json::array({1})}}), 1);
    EXPECT_EQ(companyTodoCount(Json{{"total", 5}}), 0);
    EXPECT_EQ(companyTodoCount(Json("x")), 0);
}

TEST(CompanyWorkspaceRules, AuditLabelsAndSubtitle) {
    // An unknown code gets the general label, and a known code in lower case is unknown too. An
    // empty code stays empty instead of getting that label.
    const QList<std::pair<QString, QString>> table{
        {"ROLE_CREATE", "创建角色"},          {"ROLE_UPDATE", "更新角色"},
        {"ROLE_DELETE", "删除角色"},          {"MEMBER_INVITE", "邀请成员"},
        {"MEMBER_REMOVE", "移除成员"},        {"MEMBER_EDIT", "编辑成员"},
        {"DEPARTMENT_CREATE", "创建部门"},    {"DEPARTMENT_UPDATE", "更新部门"},
        {"DEPARTMENT_DELETE", "删除部门"},    {"ANNOUNCEMENT_PUBLISH", "发布公告"},
        {"FIELD_CONFIG_UPDATE", "更新字段权限"}, {"VISIBILITY_UPDATE", "更新通讯录可见性"},
        {"BOSS_TRANSFER", "转让公司负责人"}, {"role_create", "其他操作"},
        {"LOGIN", "其他操作"},                {"", ""},
    };
    for (const auto& [code, label] : table) EXPECT_EQ(companyAuditActionText(code), label) << code.toStdString();
    // The subtitle joins only the parts that have a value. With an operator, an empty target and a
    // time, two parts remain and one separator stands between them, with none left over for the
    // target.
    CompanyAuditRecord empty;
    EXPECT_EQ(companyAuditSubtitle(empty), "");
    CompanyAuditRecord some;
    some.operatorNickname = "王经理";
    some.targetName = "";
    some.createTime = QDateTime(QDate(2026, 3, 4), QTime(9, 5));
    EXPECT_EQ(companyAuditSubtitle(some), QStringLiteral("王经理  ·  2026-03-04 09:05"));
}

TEST(CompanyWorkspaceRules, JoinStatusAndApplicantName) {
    EXPECT_EQ(companyJoinStatusLabel("pending").text, "待处理");
    EXPECT_EQ(companyJoinStatusLabel("accepted").text, "已同意");
    EXPECT_EQ(companyJoinStatusLabel("accepted").color, QColor(0xFF24A148));
    EXPECT_EQ(companyJoinStatusLabel("rejected").text, "已拒绝");
    // A status outside the known three reads as handled, including "Pending" with a capital. An
    // empty status has no label.
    EXPECT_EQ(companyJoinStatusLabel("expired").text, "已处理");
    EXPECT_EQ(companyJoinStatusLabel("Pending").text, "已处理");
    EXPECT_EQ(companyJoinStatusLabel("").text, "");
    // Without a nickname the user id names the applicant, so a confirmation text has somebody to
    // name.
    CompanyJoinRequest r;
    r.applicantUserId = "10042";
    EXPECT_EQ(companyJoinApplicantName(r), "10042");
    r.applicantNickname = "小周";
    EXPECT_EQ(companyJoinApplicantName(r), "小周");
}

TEST(CompanyWorkspaceRules, MemberFilterAndSecondColumn) {
    // An empty nickname is searched as the placeholder shown in its place, which is why "未命名"
    // passes. The filter lowers the member's own text, so "hz-0042" finds "HZ-0042"; lowering the
    // query is left to the caller.
    CompanyMemberRecord m;
    m.nickname = "";
    m.employeeNo = "HZ-0042";
    m.departmentName = "研发部";
    m.jobTitle = "";
    struct Case {
        QString query;
        bool passes;
    };
    // The query reaches the filter trimmed and lower-cased.
    for (const Case& c : QList<Case>{{"", true}, {"hz-0042", true}, {"未命名", true}, {"研发", true}, {"销售", false}})
        EXPECT_EQ(companyMemberMatches(m, c.query), c.passes) << c.query.toStdString();
    // The separator appears only when both department and job title are set; a single value stands
    // alone, and the dash replaces the column when both are missing.
    EXPECT_EQ(companyMemberDepartmentJob(m), "研发部");
    m.departmentName.clear();
    EXPECT_EQ(companyMemberDepartmentJob(m), "—");
    m.jobTitle = "工程师";
    EXPECT_EQ(companyMemberDepartmentJob(m), "工程师");
    m.departmentName = "研发部";
    EXPECT_EQ(companyMemberDepartmentJob(m), "研发部 · 工程师");
}

TEST(CompanyWorkspaceRules, DepartmentFilter) {
    // Two top-level departments, one with two subgroups, so that a query can hit a department
    // name, a direct member or a member one level down.
    const QList<CompanyDepartment> tree{
        department("研发部", 0, {person("1", "张三", "zhangsan", "工程师"), person("2", "李四", "lisi")},
                   {department("测试组", 1, {person("3", "王五", "wangwu", "测试")}),
                    department("前端组", 1, {person("4", "Alice", "alice")})}),
        department("销售部", 0, {person("5", "赵六", "zhaoliu")}),
    };
    EXPECT_EQ(filterCompanyDepartments(tree, "").size(), 2);

    // Name hits, no member matches: all its members; the children without a match go.
    auto kept = filterCompanyDepartments(tree, "研发");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(names(kept[0].members), QStringList({"张三", "李四"}));
    EXPECT_TRUE(kept[0].children.isEmpty());

    // Matched through the user name in another case; the parent is kept for its child only.
    kept = filterCompanyDepartments(tree, "alice");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].members.isEmpty());
    ASSERT_EQ(kept[0].children.size(), 1);
    EXPECT_EQ(kept[0].children[0].name, "前端组");
    // The total runs through the children: the parent's own list is empty after filtering and the
    // one kept child adds 1.
    EXPECT_EQ(kept[0].totalMemberCount(), 1);

    // Name hits and a member matches: that member only.
    const QList<CompanyDepartment> sales{department("销售部", 0, {person("5", "销售小王"), person("6", "赵六")})};
    kept = filterCompanyDepartments(sales, "销售");
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(names(kept[0].members), QStringList({"销售小王"}));

    EXPECT_TRUE(filterCompanyDepartments(tree, "nobody").isEmpty());
    // The job title is searched as well, here by its first two characters.
    EXPECT_TRUE(companyContactMatches(person("1", "张三", "zhangsan", "工程师"), "工程"));
}

TEST(CompanyWorkspaceRules, ExportFileNameIsSafe) {
    EXPECT_EQ(companyAuditExportFileName("20001"), "company-audit-20001.csv");
    // Each id would change the target path or its form if it were put into the name as it is.
    // Whatever replaces those characters, the fixed prefix and the .csv ending must survive.
    for (const QString& id : {QStringLiteral("../../etc/passwd"), QStringLiteral("a\\b:c"), QStringLiteral("CON"),
                              QStringLiteral("/abs")}) {
        const QString name = companyAuditExportFileName(id);
        EXPECT_FALSE(name.contains('/') || name.contains('\\') || name.contains(':') || name.contains(".."))
            << name.toStdString();
        EXPECT_TRUE(name.startsWith("company-audit-") && name.endsWith(".csv"));
    }
}
