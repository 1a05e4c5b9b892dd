#pragma once

#include "devserver/demo_data.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace devserver {

// One company of the development server with everything its administration reaches: roles,
// members, the department tree, join requests, invitations sent, announcements, the audit
// log, former members and the member-field settings. A subsidiary is a company whose
// parentId names its parent.
struct DemoCompany {
    struct Role {
        QString id;
        QString code;
        QString name;
        QString description;
        QString dataScope;
        int level = 0;
        bool builtin = false;
        bool isDefault = false;
        QStringList permissions;
    };
    struct Member {
        QString userId;
        QString employeeNo;
        QString jobTitle;
        QStringList roleIds;
        qint64 joinTimeMs = 0;
    };
    struct DepartmentMember {
        QString userId;
        bool primary = false;
        QString jobTitle;
    };
    struct Department {
        QString id;
        QString name;
        QString parentId;  // empty: a top department
        int sortOrder = 0;
        int status = 1;    // 1 enabled
        QStringList leaderIds;  // the first is the primary leader
        QStringList adminIds;
        bool cascadeAdmins = false;
        QList<DepartmentMember> members;
    };
    struct JoinRequest {
        QString id;
        QString userId;
        QString remark;
        QString status;  // pending, accepted, rejected
        qint64 createTimeMs = 0;
    };
    struct Invite {
        QString id;
        QString inviterId;
        QString inviteeId;
        QString status;  // pending, accepted, rejected, expired, cancelled
        QString remark;
        qint64 createTimeMs = 0;
    };
    struct Announcement {
        QString id;
        QString title;
        QString content;
        QString publisherId;
        bool pinned = false;
        qint64 publishTimeMs = 0;
        QStringList readBy;
    };
    struct AuditEntry {
        QString operatorId;
        QString action;
        QString targetName;
        QString ip;
        qint64 createTimeMs = 0;
    };
    struct FormerMember {
        QString userId;
        QString nickname;
        QString jobTitle;
        QString leaveType;  // QUIT or REMOVE
        qint64 leaveTimeMs = 0;
    };
    struct Field {
        QString id;
        QString fieldCode;
        QString fieldName;
        QString visibility;
        bool required = false;
        int sortOrder = 0;
    };

    QString id;
    QString name;
    QString code;
    QString avatar;
    QString description;
    QString industry;
    QString scale;
    QString address;
    QString contactPhone;
    QString contactVisibility = QStringLiteral("ALL");
    QString parentId;
    QString status = QStringLiteral("normal");
    QString bossId;
    bool isPublic = false;
    qint64 createTimeMs = 0;
    QList<Role> roles;
    QList<Member> members;
    QList<Department> departments;
    QList<JoinRequest> joinRequests;
    QList<Invite> invites;
    QList<Announcement> announcements;
    QList<AuditEntry> audit;  // oldest first
    QList<FormerMember> history;
    QList<Field> fields;

    const Member* member(const QString& userId) const;
    Member* member(const QString& userId);
    const Role* role(const QString& roleId) const;
    const Role* roleByCode(const QString& code) const;
    Department* department(const QString& departmentId);
    const Department* department(const QString& departmentId) const;
};

// The companies of the development server, seeded with the demo company (杭州奥凡科技有限公司:
// `demo` an administrator, 王强 the boss, 60 members), a second company where `demo` is a plain
// member, two subsidiaries and a few public companies for discovery. The seeded people are
// added to DemoData as accounts. Every call checks the caller's rights (check()).
class DemoCompanies {
public:
    // A refused call: the envelope's code and message.
    struct Refusal {
        int code = 403;
        QString message;
    };
    // What a user may do in a company, as the session's company roles carry it.
    struct Access {
        bool boss = false;
        QStringList roleCodes;
        QString dataScope;
        QStringList permissions;
        bool allows(const QString& code) const { return boss || permissions.contains(code); }
    };

    static const QStringList& permissionCodes();

    DemoCompanies(DemoData& data, qint64 nowMs);

    // Adds the seeded people the companies name to `data` when missing (a state saved before
    // the companies existed lacks them).
    void seedUsers(DemoData& data) const;

    const QList<DemoCompany>& companies() const { return companies_; }
    DemoCompany* company(const QString& id);
    const DemoCompany* company(const QString& id) const;
    // The company holding a department, role or announcement.
    DemoCompany* companyOfDepartment(const QString& departmentId);
    DemoCompany* companyOfRole(const QString& roleId);
    DemoCompany* companyOfAnnouncement(const QString& announcementId);
    DemoCompany* companyOfInvite(const QString& inviteId);

    // The user's own role in a company; none for a non-member.
    std::optional<Access> access(const DemoCompany& company, const QString& userId) const;
    // Whether `userId` may act in the company: a member (for a subsidiary, a member of its
    // parent too, whose rights count there) holding one of `anyOf` (empty: any member).
    // Refuses unknown companies, non-members and missing rights with `denied`.
    std::optional<Refusal> check(const QString& companyId, const QString& userId, const QStringList& anyOf = {},
                                 const QString& denied = {}) const;

    // Changes that several routes share.
    DemoCompany& create(const QString& bossId, const QString& name, qint64 nowMs);
    // Removes the company; its subsidiaries stand alone from then on.
    void dissolve(const QString& companyId);
    void addMember(DemoCompany& company, const QString& userId, qint64 nowMs);
    // Removes a member everywhere in the company and keeps him in its history.
    void removeMember(DemoCompany& company, const QString& userId, const QString& leaveType, qint64 nowMs);
    void logAudit(DemoCompany& company, const QString& operatorId, const QString& action, const QString& target,
                  qint64 nowMs);
    QString nextId() { return QString::number(nextId_.take()); }

    // Wire forms (demo_companies_json.cpp).
    Json roleAccessJson(const QString& userId) const;  // the session's "companyRoles"
    Json summaryJson(const DemoCompany& company, const QString& viewerId) const;
    Json detailJson(const DemoCompany& company) const;
    Json memberJson(const DemoCompany& company, const DemoCompany::Member& member) const;
    Json contactsJson(const DemoCompany& company) const;
    Json roleJson(const DemoCompany& company, const DemoCompany::Role& role) const;
    Json joinRequestJson(const DemoCompany::JoinRequest& request) const;
    Json inviteJson(const DemoCompany& company, const DemoCompany::Invite& invite) const;
    Json announcementJson(const DemoCompany::Announcement& announcement, const QString& viewerId) const;
    Json statisticsJson(const DemoCompany& company, qint64 nowMs) const;
    Json auditJson(const DemoCompany::AuditEntry& entry) const;
    QByteArray auditCsv(const DemoCompany& company) const;
    Json historyJson(const DemoCompany::FormerMember& former) const;
    Json fieldJson(const DemoCompany::Field& field) const;
    Json subsidiaryJson(const DemoCompany& subsidiary) const;
    Json publicJson(const DemoCompany& company, const QString& viewerId) const;
    Json publicDetailJson(const DemoCompany& company, const QString& viewerId) const;
    Json departmentTreeJson(const DemoCompany& company) const;
    Json departmentJson(const DemoCompany& company, const DemoCompany::Department& department) const;
    Json departmentMembersJson(const DemoCompany::Department& department) const;
    Json personJson(const QString& userId, const QString& jobTitle) const;  // leader or administrator
    // The department and job title a user shows with in the address book: those of the
    // first company he belongs to; none without a company.
    std::optional<std::pair<QString, QString>> placeOf(const QString& userId) const;
    QString roleNameOf(const DemoCompany& company, const QString& userId) const;
    // The name of the user's primary department (else his first one) in the company.
    static QString primaryDepartmentName(const DemoCompany& company, const QString& userId);

    // The state for the data folder, read as DemoData's is.
    Json snapshot() const;
    std::function<void()> readSnapshot(const Json& saved);

private:
    void seed(qint64 nowMs);
    void seedDemoCompany(qint64 nowMs);
    void seedOtherCompanies(qint64 nowMs);
    QList<DemoCompany::Role> builtinRoles();
    QString relationOf(const DemoCompany& company, const QString& viewerId) const;
    Json departmentNodeJson(const DemoCompany& company, const DemoCompany::Department& department, int level) const;
    Json contactsNodeJson(const DemoCompany& company, const DemoCompany::Department& department, int level) const;
    Json contactMemberJson(const DemoCompany& company, const QString& userId, const QString& jobTitle) const;

    DemoData& data_;
    QList<DemoUser> seededUsers_;
    QList<DemoCompany> companies_;
    IdSequence nextId_{80001};
};

}  // namespace devserver
