#pragma once

#include <QString>

namespace orvane {

// The label shown for a role code or name the server sends: the built-in roles by their
// codes and names in any letter case ("boss", "2" 老板; "manager", "1" 管理员; "normal",
// "member", "0" 普通成员; "external" 外部联系人), any other text trimmed in its own case
// (a custom role named after a job title shows as named), "" for blanks only.
QString companyMemberRoleLabel(const QString& role);

}  // namespace orvane
