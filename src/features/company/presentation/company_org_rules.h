#pragma once

// The rules behind the roles, announcements and department screens, apart from their widgets
// so each is tested as a table: scope labels, the role form and its template, permission
// selection order, the announcement filter and menu, the broadcast's result text, the
// flattened department tree with its selection and parent lookup, the department and member
// menus, the delete strategy, the sort order and the leaders list edits.

#include "domain/auth/auth_session.h"
#include "domain/company/company_admin_models.h"
#include "domain/company/company_extended_models.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// ---- roles ----

// A role's data scope in the list: the six known codes, "自定义范围" for any other code,
// "未设置范围" when empty.
QString companyRoleScopeText(const QString& code);
// The six scopes of the new-role dialog as (code, label) in their order.
QList<std::pair<QString, QString>> companyRoleScopeOptions();
// Code → label (the name, the code when it has none); a code listed twice keeps the later.
QHash<QString, QString> companyPermissionLabels(const QList<CompanyPermission>& catalogue);
// The trimmed level text as a whole number; 10 when it is not one.
qint64 companyRoleLevel(const QString& text);
// Ticking appends the code at the end (unticking removes it), so codes keep ticking order.
void companyTogglePermission(QStringList& selection, const QString& code, bool ticked);

struct CompanyRoleForm {
    QString roleCode;
    QString roleName;
    QString level = QStringLiteral("10");
    QString dataScope = QStringLiteral("SELF");
    QString description;
    QStringList permissions;
    QString templateCode;  // "" for "不使用模板"
};
// Choosing a template overwrites code, name, description, level, scope and permissions with
// the first template of that code; choosing none ("") only clears the choice.
void companyApplyRoleTemplate(CompanyRoleForm& form, const QList<CompanyRoleTemplate>& templates,
                              const QString& code);
// The field that keeps the form from being created ("角色编码" or "角色名称"), "" when it may.
QString companyRoleFormProblem(const CompanyRoleForm& form);

// ---- announcements ----

// All for an empty query; else those whose title, publisher or content contains it
// (the query already trimmed and lower-cased).
QList<CompanyAnnouncement> filterCompanyAnnouncements(const QList<CompanyAnnouncement>& all, const QString& query);

struct CompanyMenuEntry {
    QString value;
    QString label;
};
// "置顶"/"取消置顶" with the publish right, "删除" with the manage right.
QList<CompanyMenuEntry> companyAnnouncementMenu(bool pinned, bool mayPublish, bool mayManage);

struct CompanyBroadcastOutcome {
    bool failed = false;  // shown in the red bar
    QString text;
};
CompanyBroadcastOutcome companyBroadcastOutcome(const CompanyBroadcastResult& result);

// ---- departments ----

// Depth-first pre-order: each department followed by its own flattened children.
QList<CompanyDepartmentRecord> flattenCompanyDepartments(const QList<CompanyDepartmentRecord>& tree);
// The selected id when it is still listed, else the first department's; none for an empty list.
std::optional<QString> resolveSelectedDepartment(const QList<CompanyDepartmentRecord>& flat,
                                                 const std::optional<QString>& selected);
// "无（根部门）" for a root, the first listed parent's name, "—" when the parent is not listed.
QString companyDepartmentParentName(const QList<CompanyDepartmentRecord>& flat,
                                    const CompanyDepartmentRecord& department);
// The department's overflow menu for the user's access in its company.
QList<CompanyMenuEntry> companyDepartmentMenu(const std::optional<CompanyRoleAccess>& access,
                                              const CompanyDepartmentRecord& department);

struct CompanyDepartmentDeletion {
    QString strategy;       // "MIGRATE" or "FORBID"
    QString migrateTo;      // the parent for MIGRATE, "" otherwise
    QString message;
};
CompanyDepartmentDeletion companyDepartmentDeletion(const CompanyDepartmentRecord& department);

// Moves the entry at `from` to `to`, counted in the list without it; out-of-range does nothing.
template <typename T>
void companyMoveEntry(QList<T>& list, int from, int to) {
    if (from < 0 || from >= list.size()) return;
    T moved = list.takeAt(from);
    list.insert(qBound(0, to, int(list.size())), std::move(moved));
}

// "职位 · 主部门", the empty parts left out.
QString companyDepartmentMemberSubtitle(const DepartmentMemberRecord& member);
QList<CompanyMenuEntry> companyDepartmentMemberMenu(const std::optional<CompanyRoleAccess>& access);

// ---- leaders and administrators ----

struct CompanyAssigneeRow {
    QString userId;
    QString name;
    QString avatar;
    QString jobTitle;
};
// A loaded record: its nickname, else the user id, as the name.
CompanyAssigneeRow companyAssigneeFromRecord(const DepartmentLeaderRecord& record);
// The current rows still picked in their order, then the newly picked ones in picker order
// (nickname, else "未命名成员").
QList<CompanyAssigneeRow> mergeCompanyAssignees(const QList<CompanyAssigneeRow>& current,
                                                const QList<CompanyMemberRecord>& picked);
// Moves the row at `index` first when 0 < index < size.
void companyMakePrimaryAssignee(QList<CompanyAssigneeRow>& rows, int index);

}  // namespace orvane
