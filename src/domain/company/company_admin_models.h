#pragma once

// The administration records of the company workspace: members, the audit log,
// announcements, roles, join requests, statistics, the company profile and the result of a
// broadcast. Read by AdminReader (core/serialization/record_readers.h): no value ever
// fails a read, a wrong kind reads as "", 0, false or no time.

#include "core/serialization/json_readers.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

using OptionalTime = std::optional<QDateTime>;

// One member of the member list, and one choice of the member picker.
struct CompanyMemberRecord {
    QString userId;
    QString nickname;
    QString avatar;
    QString employeeNo;
    QString jobTitle;
    QString roleName;
    QString departmentName;  // "primaryDepartmentName", else "departmentName"
    OptionalTime joinTime;   // "joinTime", else "createTime"
    QStringList roleIds;     // the ids of the member's roles, where the server sends them

    static CompanyMemberRecord fromJson(const Json& object);
};

struct CompanyAuditRecord {
    QString operatorNickname;
    QString action;  // the action code
    QString targetName;
    QString ip;
    OptionalTime createTime;

    static CompanyAuditRecord fromJson(const Json& object);
};

struct CompanyAnnouncement {
    QString id;
    QString title;
    QString content;
    QString publisherNickname;
    bool pinned = false;
    bool read = false;  // the viewer has read it
    OptionalTime publishTime;  // "publishTime", else "createTime"

    static CompanyAnnouncement fromJson(const Json& object);
};

struct CompanyRoleRecord {
    QString id;
    QString roleName;
    bool isBuiltin = false;
    bool isDefault = false;
    QString dataScope;  // a data scope code; "" is unset
    qint64 userCount = 0;
    QStringList permissions;  // permission codes, empty texts dropped

    static CompanyRoleRecord fromJson(const Json& object);
};

// A user's request to join the company.
struct CompanyJoinRequest {
    QString id;
    QString applicantNickname;
    QString applicantAvatar;
    QString status;
    QString remark;
    OptionalTime createTime;
    QString applicantUserId;  // names the applicant whose nickname is empty

    // Exactly "pending": the server's lower-case code, compared as sent.
    bool isPending() const { return status == u"pending"; }

    static CompanyJoinRequest fromJson(const Json& object);
};

struct CompanyStatistics {
    qint64 activeMemberCount = 0;
    qint64 historyMemberCount = 0;
    qint64 departmentCount = 0;  // "totalDepartmentCount", else "departmentCount"
    qint64 pendingJoinRequestCount = 0;
    qint64 pendingInviteCount = 0;
    qint64 subsidiaryCount = 0;
    qint64 roleCount = 0;
    qint64 announcementCount = 0;
    qint64 newJoin7dCount = 0;

    static CompanyStatistics fromJson(const Json& object);
};

// The full company profile; also what creating and updating a company answer.
struct CompanyDetail {
    QString id;
    QString companyName;
    QString companyCode;
    QString avatar;
    QString description;
    QString industry;
    QString scale;
    QString address;
    QString contactPhone;
    bool isPublic = false;

    static CompanyDetail fromJson(const Json& object);
};

struct CompanyBroadcastResult {
    qint64 sentCount = 0;
    qint64 totalCount = 0;

    static CompanyBroadcastResult fromJson(const Json& object);
};

}  // namespace orvane
