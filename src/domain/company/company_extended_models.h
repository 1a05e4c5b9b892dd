#pragma once

// The extended company records: role templates, the permission catalogue, member-field
// settings, former members, discovery results and public profiles, invitations,
// subsidiaries, department leaders and members, and the department tree of the
// administration views. Read by ExtendedReader (core/serialization/record_readers.h):
// texts are any value's text form, integers only integers or integer texts (3.0 reads as
// 0), flags on at 1; only "permissionCodes" and "children" fail the read, when they hold
// something other than an array (JsonMappingError naming the record and the key).

#include "domain/company/company_admin_models.h"

#include <QList>

namespace orvane {

// A template offered when a role is created.
struct CompanyRoleTemplate {
    QString roleCode;
    QString roleName;
    qint64 roleLevel = 0;
    QString dataScope = QStringLiteral("SELF");
    QString description;
    QStringList permissionCodes;

    static CompanyRoleTemplate fromJson(const Json& object);
};

// One permission point of the catalogue.
struct CompanyPermission {
    QString code;          // "permissionCode", else "code"
    QString name;          // "permissionName", else "name"
    QString categoryName;  // "categoryName", else "category"

    static CompanyPermission fromJson(const Json& object);
};

// Who sees one member field and whether it must be filled in.
struct CompanyFieldConfig {
    QString id;
    QString fieldCode;
    QString fieldName;
    QString visibility = QStringLiteral("ALL");  // ALL, MANAGER_ONLY, BOSS_ONLY, SELF_VISIBLE, HIDDEN
    bool required = false;                      // "isRequired"
    qint64 sortOrder = 0;

    static CompanyFieldConfig fromJson(const Json& object);
    // The row as the save request sends it: "id" only when set, "isRequired" as 1 or 0.
    Json toJson() const;
    CompanyFieldConfig copyWith(std::optional<QString> visibility = std::nullopt,
                                std::optional<bool> required = std::nullopt) const;
};

// A former member.
struct CompanyMemberHistory {
    QString nickname;
    QString avatar;
    QString jobTitle;
    QString leaveType;
    OptionalTime leaveTime;

    static CompanyMemberHistory fromJson(const Json& object);
};

// True when the viewer may ask to join: the relation, trimmed and in lower case, is empty,
// "none" or "rejected" (pending, invited, member, accepted and unknown ones may not).
bool companyRelationAllowsApply(const QString& relation);

// A company found by the discovery search.
struct PublicCompany {
    QString id;
    QString companyName;
    QString avatar;
    QString description;
    qint64 memberCount = 0;
    QString industry;
    QString relation = QStringLiteral("none");  // the viewer's relation to the company

    bool canApply() const { return companyRelationAllowsApply(relation); }

    static PublicCompany fromJson(const Json& object);
};

// The public profile of a company.
struct PublicCompanyDetail {
    QString id;
    QString companyName;
    QString avatar;
    QString description;
    QString bossUserId;
    QString bossNickname;
    QString bossAvatar;
    qint64 memberCount = 0;
    OptionalTime createTime;
    QString relation = QStringLiteral("none");
    QString pendingRequestId;  // the viewer's open join request
    QString pendingInviteId;   // the viewer's open invitation

    bool canApply() const { return companyRelationAllowsApply(relation); }
    // The nickname (as sent) when it is not blank, else the boss's user id.
    QString bossDisplayName() const;

    static PublicCompanyDetail fromJson(const Json& object);
};

// An invitation into a company, received by the viewer or sent by the company.
struct CompanyInvite {
    QString id;
    QString companyName;
    QString companyAvatar;
    QString inviterNickname;
    QString inviteeNickname;
    QString status;  // pending, accepted, rejected, expired, cancelled
    QString remark;
    OptionalTime createTime;

    static CompanyInvite fromJson(const Json& object);
};

struct CompanySubsidiary {
    QString id;
    QString companyCode;
    QString companyName;
    QString avatar;
    QString status;
    qint64 memberCount = 0;

    static CompanySubsidiary fromJson(const Json& object);
};

// A leader or an administrator of a department.
struct DepartmentLeaderRecord {
    QString userId;
    QString nickname;
    QString avatar;  // "avatar", else "avatarUrl"
    QString jobTitle;

    static DepartmentLeaderRecord fromJson(const Json& object);
};

// A member of one department.
struct DepartmentMemberRecord {
    QString userId;
    QString nickname;
    QString username;
    QString avatar;
    bool isPrimary = false;  // this is the member's primary department
    QString jobTitle;

    // The nickname when not empty (untrimmed), else the account name.
    const QString& displayName() const { return nickname.isEmpty() ? username : nickname; }

    static DepartmentMemberRecord fromJson(const Json& object);
};

// A node of the department tree of the administration views.
struct CompanyDepartmentRecord {
    QString id;
    QString name;
    QString parentId;
    QString leaderNickname;
    qint64 memberCount = 0;       // direct members
    qint64 totalMemberCount = 0;  // the whole subtree; "memberCount" when not sent
    qint64 level = 0;
    qint64 status = 0;
    QList<CompanyDepartmentRecord> children;  // in the server's order, non-objects skipped

    static CompanyDepartmentRecord fromJson(const Json& object);
};

}  // namespace orvane
