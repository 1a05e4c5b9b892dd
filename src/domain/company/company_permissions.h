#pragma once

// Who may do what in a company: the permission codes the screens gate their actions on,
// the data scopes of roles, and the one check every company screen uses.

#include "domain/auth/auth_session.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

namespace company_perm {
inline constexpr char kMemberInvite[] = "MEMBER_INVITE";
inline constexpr char kMemberRemove[] = "MEMBER_REMOVE";
inline constexpr char kMemberEdit[] = "MEMBER_EDIT";
inline constexpr char kMemberImport[] = "MEMBER_IMPORT";
inline constexpr char kRoleAssign[] = "ROLE_ASSIGN";
inline constexpr char kRoleManage[] = "ROLE_MANAGE";
inline constexpr char kPermissionGrant[] = "PERMISSION_GRANT";
inline constexpr char kJoinRequestHandle[] = "JOIN_REQUEST_HANDLE";
inline constexpr char kDepartmentManage[] = "DEPARTMENT_MANAGE";
inline constexpr char kDepartmentLeader[] = "DEPARTMENT_LEADER";
inline constexpr char kCompanyInfoManage[] = "COMPANY_INFO_MANAGE";
inline constexpr char kCompanyDelete[] = "COMPANY_DELETE";
inline constexpr char kCompanyBossTransfer[] = "COMPANY_BOSS_TRANSFER";
inline constexpr char kAnnouncementPublish[] = "ANNOUNCEMENT_PUBLISH";
inline constexpr char kAnnouncementDelete[] = "ANNOUNCEMENT_DELETE";
inline constexpr char kGroupBroadcast[] = "GROUP_BROADCAST";
inline constexpr char kStatisticsView[] = "STATISTICS_VIEW";
inline constexpr char kAuditLogView[] = "AUDIT_LOG_VIEW";
inline constexpr char kWorkflowManage[] = "WORKFLOW_MANAGE";
}  // namespace company_perm

// Data scopes of roles and of the session's company entries; "" means unset.
namespace company_data_scope {
inline constexpr char kSelf[] = "SELF";
inline constexpr char kDepartment[] = "DEPARTMENT";
inline constexpr char kDepartmentTree[] = "DEPARTMENT_TREE";
inline constexpr char kCompany[] = "COMPANY";
inline constexpr char kCompanyTree[] = "COMPANY_TREE";
inline constexpr char kCustom[] = "CUSTOM";
}  // namespace company_data_scope

// Whether the holder of `access` may act: never without an entry (no role in the company,
// or no session), always as the boss; otherwise the entry must hold `perm` when it is given
// and not empty, and at least one of `anyOf` when that is not empty. Codes compare exactly.
// An entry with neither asked is allowed.
bool companyPermAllows(const std::optional<CompanyRoleAccess>& access, const std::optional<QString>& perm = {},
                       const QStringList& anyOf = {});

// The "any of" pair that lets a user into the organisation views: inviting members or
// managing departments.
QStringList companyOrganisationCodes();

}  // namespace orvane
