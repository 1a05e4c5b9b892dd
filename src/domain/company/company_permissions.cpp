/*
 * Decides whether a role entry permits an action, and names the codes that open the organisation
 * views.
 */
#include "domain/company/company_permissions.h"

namespace orvane {

bool companyPermAllows(const std::optional<CompanyRoleAccess>& access, const std::optional<QString>& perm,
                       const QStringList& anyOf) {
    if (!access) return false;
    if (access->boss()) return true;
    const QStringList& held = access->permissionCodes();
    // A missing required code refuses at once; holding one of anyOf cannot make up for it.
    if (perm && !perm->isEmpty() && !held.contains(*perm)) return false;
    if (anyOf.isEmpty()) return true;
    for (const QString& code : anyOf)
        if (held.contains(code)) return true;
    return false;
}

QStringList companyOrganisationCodes() {
    return {QString::fromLatin1(company_perm::kMemberInvite), QString::fromLatin1(company_perm::kDepartmentManage)};
}

}  // namespace orvane
