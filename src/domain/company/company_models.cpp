/*
 * Works out a company's role label and a department's headcount from the stored fields at each
 * call.
 */
#include "domain/company/company_models.h"

#include "domain/company/company_role_label.h"

namespace orvane {

QString CompanySummary::displayRoleName() const {
    const QString label = companyMemberRoleLabel(roleName);
    return label.isEmpty() ? companyMemberRoleLabel(roleCode) : label;
}

qint64 CompanyDepartment::totalMemberCount() const {
    // Two direct members and children totalling 3 give 5; a leaf returns its own count.
    qint64 total = members.size();
    for (const CompanyDepartment& child : children) total += child.totalMemberCount();
    return total;
}

}  // namespace orvane
