/*
 * Turns company records, access rights and form text into labels, menu entries, confirmation texts
 * and filtered or merged lists. The functions keep no state of their own: results depend on the
 * arguments, and a few change a form, a selection or a row list passed by reference. Department
 * lookups expect the flat list that flattenCompanyDepartments makes from the tree, so flattening
 * comes first. Menus are put together entry by entry from the user's rights, each entry pairing a
 * code with the label to show.
 */
#include "features/company/presentation/company_org_rules.h"

#include "domain/company/company_permissions.h"

namespace orvane {

namespace {

// Used by companyRoleLevel when the typed level isn't a whole number.
constexpr qint64 kRoleDefaultLevel = 10;

QString permCode(const char* c) {
    return QString::fromLatin1(c);
}

bool accessAllows(const std::optional<CompanyRoleAccess>& access, const char* perm) {
    return companyPermAllows(access, permCode(perm));
}

// Passes no single permission, only the list, so holding one of the codes is meant to be enough.
bool accessAllowsAny(const std::optional<CompanyRoleAccess>& access, std::initializer_list<const char*> anyOf) {
    QStringList list;
    for (const char* c : anyOf) list << permCode(c);
    return companyPermAllows(access, std::nullopt, list);
}

// Depth first, a parent before its children: A with children B and C, followed by D, gives A, B,
// C, D. The copied nodes keep their children, so a flat list must not be flattened again or
// departments would appear twice.
void flattenDepartmentsInto(const QList<CompanyDepartmentRecord>& nodes, QList<CompanyDepartmentRecord>& out) {
    for (const CompanyDepartmentRecord& node : nodes) {
        out.append(node);
        flattenDepartmentsInto(node.children, out);
    }
}

}  // namespace

QString companyRoleScopeText(const QString& scope) {
    if (scope.isEmpty()) return QStringLiteral("未设置范围");
    // The custom scope is skipped in the search so that it gets the longer text below instead of
    // its short option label. An unknown scope value ends up with that same text.
    for (const auto& [value, label] : companyRoleScopeOptions())
        if (value == scope && value != QLatin1String(company_data_scope::kCustom)) return label;
    return QStringLiteral("自定义范围");
}

QList<std::pair<QString, QString>> companyRoleScopeOptions() {
    using namespace company_data_scope;
    return {{permCode(kSelf), QStringLiteral("仅本人")},
            {permCode(kDepartment), QStringLiteral("本部门")},
            {permCode(kDepartmentTree), QStringLiteral("本部门及下级")},
            {permCode(kCompany), QStringLiteral("本公司")},
            {permCode(kCompanyTree), QStringLiteral("本公司及子公司")},
            {permCode(kCustom), QStringLiteral("自定义")}};
}

QHash<QString, QString> companyPermissionLabels(const QList<CompanyPermission>& catalogue) {
    QHash<QString, QString> labels;
    // A permission without a name is shown by its code. If a code occurs twice, the later entry
    // replaces the earlier one.
    for (const CompanyPermission& p : catalogue) labels.insert(p.code, p.name.isEmpty() ? p.code : p.name);
    return labels;
}

// " 20 " gives 20 and "-5" gives -5, as no range is enforced. Empty text, "abc" or a number too
// large for 64 bits gives the default of 10.
qint64 companyRoleLevel(const QString& text) {
    bool ok = false;
    const qint64 level = text.trimmed().toLongLong(&ok);
    return ok ? level : kRoleDefaultLevel;
}

// Removing first keeps the code from appearing twice, however often it is ticked. Ticking one that
// is already selected moves it to the end.
void companyTogglePermission(QStringList& selection, const QString& permission, bool ticked) {
    selection.removeAll(permission);
    if (ticked) selection.append(permission);
}

// Overwrites the fields with those of the first template whose role code matches, including
// anything typed before. With an empty or unknown code only templateCode changes and the other
// fields stay.
void companyApplyRoleTemplate(CompanyRoleForm& form, const QList<CompanyRoleTemplate>& templates,
                              const QString& templateCode) {
    form.templateCode = templateCode;
    if (templateCode.isEmpty()) return;
    for (const CompanyRoleTemplate& t : templates) {
        if (t.roleCode != templateCode) continue;
        form.roleCode = t.roleCode;
        form.roleName = t.roleName;
        form.description = t.description;
        // The form holds the level as text, the form that companyRoleLevel reads back into a
        // number.
        form.level = QString::number(t.roleLevel);
        form.dataScope = t.dataScope;
        form.permissions = t.permissionCodes;
        return;
    }
}

// Reports one problem at a time, the code before the name; an empty result means neither is
// missing. Text made only of spaces counts as missing.
QString companyRoleFormProblem(const CompanyRoleForm& form) {
    if (form.roleCode.trimmed().isEmpty()) return QStringLiteral("请填写角色编码");
    if (form.roleName.trimmed().isEmpty()) return QStringLiteral("请填写角色名称");
    return {};
}

// The query must already be in lower case, because only the announcement's texts are lowered here:
// "Notice" would find nothing where "notice" matches. A match in the title, the publisher's
// nickname or the content is enough.
QList<CompanyAnnouncement> filterCompanyAnnouncements(const QList<CompanyAnnouncement>& all, const QString& query) {
    if (query.isEmpty()) return all;
    QList<CompanyAnnouncement> out;
    for (const CompanyAnnouncement& a : all)
        if (a.title.toLower().contains(query) || a.publisherNickname.toLower().contains(query) ||
            a.content.toLower().contains(query))
            out.append(a);
    return out;
}

QList<CompanyMenuEntry> companyAnnouncementMenu(bool pinned, bool mayPublish, bool mayManage) {
    QList<CompanyMenuEntry> entries;
    if (mayPublish)
        entries.append({QStringLiteral("pin"), pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶")});
    if (mayManage) entries.append({QStringLiteral("delete"), QStringLiteral("删除")});
    return entries;
}

// The first field is true only when there were recipients and none was reached. Total 5, sent 0 is
// such a failure; total 0, sent 0 means there was nobody to send to; total 5, sent 3 reports 3
// people and doesn't mention the other two.
CompanyBroadcastOutcome companyBroadcastOutcome(const CompanyBroadcastResult& result) {
    if (result.totalCount > 0 && result.sentCount == 0)
        return {true, QStringLiteral("群发未投递到任何人，请稍后重试")};
    if (result.sentCount < 1) return {false, QStringLiteral("公司暂无其他成员")};
    return {false, QStringLiteral("已发送给 ") + QString::number(result.sentCount) + QStringLiteral(" 人")};
}

QList<CompanyDepartmentRecord> flattenCompanyDepartments(const QList<CompanyDepartmentRecord>& tree) {
    QList<CompanyDepartmentRecord> out;
    flattenDepartmentsInto(tree, out);
    return out;
}

// Keeps the selection while its department still exists and otherwise falls back to the first one,
// for example after the selected department was deleted. Only an empty list gives no selection.
std::optional<QString> resolveSelectedDepartment(const QList<CompanyDepartmentRecord>& flat,
                                                 const std::optional<QString>& selected) {
    if (flat.isEmpty()) return std::nullopt;
    if (selected)
        for (const CompanyDepartmentRecord& d : flat)
            if (d.id == *selected) return d.id;
    return flat.first().id;
}

// An empty parent id marks a root department. A parent id that isn't in the flat list shows as a
// dash, so the two cases stay distinguishable.
QString companyDepartmentParentName(const QList<CompanyDepartmentRecord>& flat,
                                    const CompanyDepartmentRecord& department) {
    if (department.parentId.isEmpty()) return QStringLiteral("无（根部门）");
    for (const CompanyDepartmentRecord& d : flat)
        if (d.id == department.parentId) return d.name;
    return QStringLiteral("—");
}

QList<CompanyMenuEntry> companyDepartmentMenu(const std::optional<CompanyRoleAccess>& access,
                                              const CompanyDepartmentRecord& department) {
    using namespace company_perm;
    const bool manage = accessAllows(access, kDepartmentManage);
    QList<CompanyMenuEntry> entries;
    if (manage) {
        entries.append({QStringLiteral("child"), QStringLiteral("新建子部门")});
        entries.append({QStringLiteral("edit"), QStringLiteral("编辑")});
        // Status 1 offers disabling; any other value offers enabling.
        entries.append(
            {QStringLiteral("status"), department.status == 1 ? QStringLiteral("停用") : QStringLiteral("启用")});
    }
    // For leaders, admins and adding members, either of the two listed rights is enough.
    if (accessAllowsAny(access, {kDepartmentLeader, kDepartmentManage}))
        entries.append({QStringLiteral("leaders"), QStringLiteral("设置负责人")});
    if (accessAllowsAny(access, {kRoleAssign, kDepartmentLeader}))
        entries.append({QStringLiteral("admins"), QStringLiteral("设置管理员")});
    if (accessAllowsAny(access, {kMemberInvite, kDepartmentManage}))
        entries.append({QStringLiteral("member"), QStringLiteral("添加成员")});
    // Needs no right, so the menu always has at least this entry.
    entries.append({QStringLiteral("members"), QStringLiteral("成员管理")});
    if (manage) entries.append({QStringLiteral("delete"), QStringLiteral("删除")});
    return entries;
}

// Returns the strategy, the department that takes over the members, and the question to ask. A
// root department has no parent to move members to, hence FORBID with an empty target; with parent
// "d1" the result is MIGRATE to "d1".
CompanyDepartmentDeletion companyDepartmentDeletion(const CompanyDepartmentRecord& department) {
    const QString quoted = QStringLiteral("确定删除「") + department.name + QStringLiteral("」及其子部门？");
    if (department.parentId.isEmpty())
        return {QStringLiteral("FORBID"), QString(),
                quoted + QStringLiteral("若仍有成员且无上级可迁移，将无法删除。")};
    return {QStringLiteral("MIGRATE"), department.parentId, quoted + QStringLiteral("成员将迁移到上级部门。")};
}

QString companyDepartmentMemberSubtitle(const DepartmentMemberRecord& member) {
    QStringList parts;
    if (!member.jobTitle.isEmpty()) parts << member.jobTitle;
    if (member.isPrimary) parts << QStringLiteral("主部门");
    return parts.join(QStringLiteral(" · "));
}

QList<CompanyMenuEntry> companyDepartmentMemberMenu(const std::optional<CompanyRoleAccess>& access) {
    using namespace company_perm;
    QList<CompanyMenuEntry> entries;
    if (accessAllows(access, kMemberEdit)) entries.append({QStringLiteral("edit"), QStringLiteral("编辑")});
    if (accessAllows(access, kDepartmentManage)) entries.append({QStringLiteral("move"), QStringLiteral("移动部门")});
    if (accessAllows(access, kMemberRemove)) entries.append({QStringLiteral("remove"), QStringLiteral("移出部门")});
    return entries;
}

// Without a nickname the user id is shown, unlike newly picked members in mergeCompanyAssignees,
// who get a fixed placeholder.
CompanyAssigneeRow companyAssigneeFromRecord(const DepartmentLeaderRecord& record) {
    return {record.userId, record.nickname.isEmpty() ? record.userId : record.nickname, record.avatar,
            record.jobTitle};
}

// Rows still picked keep their old order and data, and new ones follow in picking order. Current
// A, B, C with picked C, D, A gives A, C, D. This way the first row stays first as long as it
// remains picked.
QList<CompanyAssigneeRow> mergeCompanyAssignees(const QList<CompanyAssigneeRow>& current,
                                                const QList<CompanyMemberRecord>& picked) {
    QList<CompanyAssigneeRow> out;
    QStringList pickedIds;
    for (const CompanyMemberRecord& m : picked) pickedIds << m.userId;
    QStringList kept;
    for (const CompanyAssigneeRow& row : current)
        if (pickedIds.contains(row.userId)) {
            out.append(row);
            kept << row.userId;
        }
    for (const CompanyMemberRecord& m : picked) {
        if (kept.contains(m.userId)) continue;
        // Recorded at once, so a member who occurs twice among the picked is added only once.
        kept << m.userId;
        out.append({m.userId, m.nickname.isEmpty() ? QStringLiteral("未命名成员") : m.nickname, m.avatar, m.jobTitle});
    }
    return out;
}

// The primary assignee is the first row. Index 2 in A, B, C gives C, A, B, so the others keep
// their order; index 0 is already primary, and an index out of range changes nothing.
void companyMakePrimaryAssignee(QList<CompanyAssigneeRow>& rows, int index) {
    if (index <= 0 || index >= rows.size()) return;
    rows.prepend(rows.takeAt(index));
}

}  // namespace orvane
