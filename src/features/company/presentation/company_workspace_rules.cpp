/*
 * Turns company data into what the workspace displays: the views on offer, badge and label texts,
 * filtered lists and a file name. The functions keep no state between calls apart from constant
 * tables built on first use. View lookup and view gating both read the same table, so a view is
 * added or reordered in one place. The search filters lower-case only the record's side, so the
 * caller must pass a keyword that is already in lower case.
 */
#include "features/company/presentation/company_workspace_rules.h"

#include "core/theme/app_icons.h"
#include "domain/company/company_permissions.h"
#include "features/company/presentation/company_member_picker.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QRegularExpression>

namespace orvane {

namespace {

constexpr qint64 kTodoBadgeCap = 99;
constexpr int kExportIdMaxLength = 64;

QStringList codes(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* c : list) out << QString::fromLatin1(c);
    return out;
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. The order of the entries is also the order of the list companyAvailableViews() returns.
const QList<CompanyViewSpec>& companyViewTable() {
    using namespace company_perm;
    static const QList<CompanyViewSpec> table{
        {QStringLiteral("overview"), QStringLiteral("公司概览"), {}, AppIcons::kBuilding},
        {QStringLiteral("contacts"), QStringLiteral("组织通讯录"), {}, AppIcons::kContact},
        {QStringLiteral("members"), QStringLiteral("成员管理"), codes({kMemberInvite, kMemberRemove, kMemberEdit}),
         AppIcons::kUsers},
        {QStringLiteral("approvals"), QStringLiteral("加入审批"), codes({kJoinRequestHandle}), AppIcons::kUserPlus},
        {QStringLiteral("departments"), QStringLiteral("部门管理"), codes({kDepartmentManage}), AppIcons::kContact},
        {QStringLiteral("subsidiaries"), QStringLiteral("子公司"), codes({kCompanyInfoManage}), AppIcons::kFolder},
        {QStringLiteral("invitations"), QStringLiteral("公司邀请"), {}, AppIcons::kMail},
        {QStringLiteral("discover"), QStringLiteral("发现公司"), {}, AppIcons::kSearch},
        {QStringLiteral("roles"), QStringLiteral("角色与权限"), codes({kRoleManage, kRoleAssign}),
         AppIcons::kShieldCheck},
        {QStringLiteral("workflows"), QStringLiteral("审批表单"), codes({kWorkflowManage}), AppIcons::kContact},
        {QStringLiteral("announcements"), QStringLiteral("公司公告"), {}, AppIcons::kMegaphone},
        {QStringLiteral("history"), QStringLiteral("成员历史"), codes({kStatisticsView}), AppIcons::kClock},
        {QStringLiteral("fields"), QStringLiteral("字段与可见性"), codes({kPermissionGrant, kCompanyInfoManage}),
         AppIcons::kEye},
        {QStringLiteral("statistics"), QStringLiteral("数据统计"), codes({kStatisticsView}), AppIcons::kFilter},
        {QStringLiteral("audit"), QStringLiteral("审计日志"), codes({kAuditLogView}), AppIcons::kFile},
        {QStringLiteral("settings"), QStringLiteral("公司设置"), {}, AppIcons::kSettings},
    };
    return table;
}

// Points into the static table, so the caller must not delete the result. An unknown view gives
// null, which the caller has to check for.
const CompanyViewSpec* companyViewSpec(const QString& value) {
    for (const CompanyViewSpec& spec : companyViewTable())
        if (spec.value == value) return &spec;
    return nullptr;
}

QStringList companyAvailableViews(const std::optional<CompanyRoleAccess>& access) {
    // Only the session's entry unlocks a gated view: a role name says nothing reliable
    // ("管理员" is also inside "非管理员").
    QStringList views;
    // An empty gate is accepted before permissions are looked at, which is why ungated views
    // remain when there is no access entry.
    for (const CompanyViewSpec& spec : companyViewTable())
        if (spec.gate.isEmpty() || companyPermAllows(access, std::nullopt, spec.gate)) views << spec.value;
    return views;
}

// 99 gives "99" and 100 gives "99+".
QString companyTodoBadgeText(qint64 count) {
    return count > kTodoBadgeCap ? QStringLiteral("99+") : QString::number(count);
}

qint64 companyTodoCount(const Json& list) {
    if (list.is_array()) return qint64(list.size());
    if (!list.is_object()) return 0;
    // The keys are tried in this order, and one whose value is not an array is passed over: a null
    // "list" beside an "items" array of two entries gives 2.
    for (const char* key : {"list", "records", "items"}) {
        const auto it = list.find(key);
        if (it != list.end() && it->is_array()) return qint64(it->size());
    }
    return 0;
}

// An empty code gives an empty text, while an unknown one gets the general label at the end, so an
// action missing from the table still shows something readable.
QString companyAuditActionText(const QString& code) {
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("ROLE_CREATE"), QStringLiteral("创建角色")},
        {QStringLiteral("ROLE_UPDATE"), QStringLiteral("更新角色")},
        {QStringLiteral("ROLE_DELETE"), QStringLiteral("删除角色")},
        {QStringLiteral("MEMBER_INVITE"), QStringLiteral("邀请成员")},
        {QStringLiteral("MEMBER_REMOVE"), QStringLiteral("移除成员")},
        {QStringLiteral("MEMBER_EDIT"), QStringLiteral("编辑成员")},
        {QStringLiteral("DEPARTMENT_CREATE"), QStringLiteral("创建部门")},
        {QStringLiteral("DEPARTMENT_UPDATE"), QStringLiteral("更新部门")},
        {QStringLiteral("DEPARTMENT_DELETE"), QStringLiteral("删除部门")},
        {QStringLiteral("ANNOUNCEMENT_PUBLISH"), QStringLiteral("发布公告")},
        {QStringLiteral("FIELD_CONFIG_UPDATE"), QStringLiteral("更新字段权限")},
        {QStringLiteral("VISIBILITY_UPDATE"), QStringLiteral("更新通讯录可见性")},
        {QStringLiteral("BOSS_TRANSFER"), QStringLiteral("转让公司负责人")},
    };
    if (code.isEmpty()) return {};
    for (const auto& [key, label] : table)
        if (key == code) return label;
    return QStringLiteral("其他操作");
}

QString companyAuditSubtitle(const CompanyAuditRecord& entry) {
    QStringList parts;
    for (const QString& part :
         {entry.operatorNickname, entry.targetName, formatCompanyDateTime(entry.createTime)})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral("  ·  "));
}

// An unknown status that is not empty reads as handled, in grey. An empty one gives an empty text
// rather than a guess.
CompanyLabel companyJoinStatusLabel(const QString& status) {
    if (status == u"pending") return {QStringLiteral("待处理"), kCompanyGrey};
    if (status == u"accepted") return {QStringLiteral("已同意"), kCompanyGreen};
    if (status == u"rejected") return {QStringLiteral("已拒绝"), companyRed()};
    if (status.isEmpty()) return {QString(), kCompanyGrey};
    return {QStringLiteral("已处理"), kCompanyGrey};
}

QString companyJoinApplicantName(const CompanyJoinRequest& request) {
    return request.applicantNickname.isEmpty() ? request.applicantUserId : request.applicantNickname;
}

QString companyMemberDepartmentJob(const CompanyMemberRecord& member) {
    QStringList parts;
    if (!member.departmentName.isEmpty()) parts << member.departmentName;
    if (!member.jobTitle.isEmpty()) parts << member.jobTitle;
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · "));
}

// An empty query lets everyone through. Otherwise one field containing the query is enough, and
// here the employee number is searched too.
bool companyMemberMatches(const CompanyMemberRecord& member, const QString& query) {
    if (query.isEmpty()) return true;
    for (const QString& field :
         {companyMemberDisplayName(member), member.departmentName, member.jobTitle, member.employeeNo})
        if (field.toLower().contains(query)) return true;
    return false;
}

// The keyword must already be lower case: "Li" would not be found in "li ming", because only the
// field is lowered.
bool companyContactMatches(const CompanyMember& member, const QString& keyword) {
    if (keyword.isEmpty()) return true;
    for (const QString& field : {member.nickname, member.username, member.jobTitle})
        if (field.toLower().contains(keyword)) return true;
    return false;
}

// Works from the bottom up: the children are filtered first, so a match deep in the tree keeps
// every department above it. The source tree is left untouched, and kept departments are new
// copies.
QList<CompanyDepartment> filterCompanyDepartments(const QList<CompanyDepartment>& departments,
                                                  const QString& keyword) {
    if (keyword.isEmpty()) return departments;
    QList<CompanyDepartment> kept;
    for (const CompanyDepartment& department : departments) {
        QList<CompanyDepartment> children = filterCompanyDepartments(department.children, keyword);
        QList<CompanyMember> matching;
        for (const CompanyMember& m : department.members)
            if (companyContactMatches(m, keyword)) matching << m;
        const bool nameHits = department.name.toLower().contains(keyword);
        if (matching.isEmpty() && children.isEmpty() && !nameHits) continue;
        // Filled field by field, so a field not assigned here keeps its default in the filtered
        // tree.
        CompanyDepartment copy;
        copy.id = department.id;
        copy.name = department.name;
        copy.level = department.level;
        copy.children = std::move(children);
        // When only the name matches, all members are shown; as soon as a member matches too, only
        // the matching ones are. With the keyword "sales", a department "Sales" lists everyone,
        // unless someone's job title is "Sales lead", in which case only such members remain.
        // Child departments get no such exception and must match by themselves.
        copy.members = nameHits && matching.isEmpty() ? department.members : matching;
        kept << std::move(copy);
    }
    return kept;
}

QString companyAuditExportFileName(const QString& companyId) {
    // The id comes from the server: keep letters, digits, '-' and '_' only, so it can neither
    // leave the chosen folder nor name a device.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString id = companyId;
    // Each other character becomes one underscore, so "a/b:c" turns into "a_b_c". Different ids
    // can therefore end up with the same file name.
    id.replace(unsafe, QStringLiteral("_"));
    // With at most 64 characters of id, the whole name is at most 14 + 64 + 4 = 82 characters
    // long.
    id.truncate(kExportIdMaxLength);
    return QStringLiteral("company-audit-") + id + QStringLiteral(".csv");
}

}  // namespace orvane
