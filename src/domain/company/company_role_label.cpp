#include "domain/company/company_role_label.h"

namespace orvane {

QString companyMemberRoleLabel(const QString& role) {
    const QString trimmed = role.trimmed();
    const QString key = trimmed.toLower();
    // "boos" is a spelling some servers send for the owner.
    if (key == u"boss" || key == u"boos" || key == u"2") return QStringLiteral("老板");
    if (key == u"manager" || key == u"1") return QStringLiteral("管理员");
    if (key == u"normal" || key == u"member" || key == u"0") return QStringLiteral("普通成员");
    if (key == u"external") return QStringLiteral("外部联系人");
    return trimmed;
}

}  // namespace orvane
