#pragma once

// The rule tables of the company workspace and its panes: the views with their gates, the
// badge and label texts, the member and address-book filters, and the export file name.
// Kept apart from the widgets so each table is tested as a table.

#include "core/serialization/json_readers.h"
#include "domain/auth/auth_session.h"
#include "domain/company/company_admin_models.h"
#include "domain/company/company_models.h"
#include "features/company/presentation/company_pane_rules.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

struct CompanyViewSpec {
    QString value;
    QString label;
    QStringList gate;  // at least one must be allowed; empty for every member
    char32_t icon = 0;
};

// The sixteen views in navigation order.
const QList<CompanyViewSpec>& companyViewTable();
const CompanyViewSpec* companyViewSpec(const QString& value);

// The views a user may open in a company: the gated ones only through the session's access
// entry (a boss holds every code); without an entry only the views every member sees.
QStringList companyAvailableViews(const std::optional<CompanyRoleAccess>& access);

// The count on the approvals card: "0" to "99", then "99+".
QString companyTodoBadgeText(qint64 count);
// The number of entries of a loaded to-do list: a plain list, or the one under "list",
// "records" or "items"; 0 for anything else.
qint64 companyTodoCount(const Json& list);

// An audit action code's label; the code compares exactly.
QString companyAuditActionText(const QString& code);
// "operator  ·  target  ·  time", the empty parts left out.
QString companyAuditSubtitle(const CompanyAuditRecord& entry);

// A join request's status label and colour.
CompanyLabel companyJoinStatusLabel(const QString& status);
// Who applied, as the confirmation names them: the nickname, else the user id.
QString companyJoinApplicantName(const CompanyJoinRequest& request);

// The members pane: the shown name, the department and job line ("—" when both are empty),
// and whether a member passes the (trimmed, lower-cased) query.
QString companyMemberDepartmentJob(const CompanyMemberRecord& member);
bool companyMemberMatches(const CompanyMemberRecord& member, const QString& query);

// The address book: a member matches by nickname, user name or job title; departments are
// kept when their name, a member or a child department matches.
bool companyContactMatches(const CompanyMember& member, const QString& keyword);
QList<CompanyDepartment> filterCompanyDepartments(const QList<CompanyDepartment>& departments,
                                                  const QString& keyword);

// "company-audit-<id>.csv" with the id reduced to a safe file name part.
QString companyAuditExportFileName(const QString& companyId);

}  // namespace orvane
