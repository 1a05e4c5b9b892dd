#pragma once

// The signed-in user's companies and a company's address book, as the server sends them.
// Values compared by content, never changed after reading.
//
// Read strictly (see core/serialization/field_record.h): ids take any value as text, other
// texts only JSON strings, integers only JSON numbers (a real cut toward zero), lists only
// arrays of objects; absent or null gives "", 0 or an empty list. Any other value fails the
// whole record, naming it and the key, so one malformed member fails the address book.

#include "core/serialization/field_record.h"

namespace orvane {

using field_record::Field;
using field_record::Rule;

struct CompanySummary {
    static constexpr const char* kName = "CompanySummary";
    QString id;
    QString name;
    QString avatarUrl;
    QString description;
    QString roleName;  // the user's role name in this company
    QString roleCode;  // the user's role code in this company
    qint64 memberCount = 0;

    // The label of the role name, else of the role code.
    QString displayRoleName() const;

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"id", &CompanySummary::id, Rule::lenientText},
            Field{"companyName", &CompanySummary::name, Rule::plainText, 0, "name"},
            Field{"avatar", &CompanySummary::avatarUrl, Rule::plainText, 0, "avatarUrl"},
            Field{"description", &CompanySummary::description, Rule::plainText},
            Field{"memberRoleName", &CompanySummary::roleName, Rule::plainText, 0, "roleName"},
            Field{"memberRole", &CompanySummary::roleCode, Rule::plainText, 0, "roleCode"},
            Field{"memberCount", &CompanySummary::memberCount, Rule::plainInt});
        return f;
    }
    ORVANE_FIELD_RECORD(CompanySummary)
};

struct CompanyMember {
    static constexpr const char* kName = "CompanyMember";
    QString userId;
    QString nickname;
    QString username;
    QString avatarUrl;
    QString jobTitle;
    QString roleName;

    // The nickname when not empty (untrimmed), else the account name.
    const QString& displayName() const { return nickname.isEmpty() ? username : nickname; }

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"userId", &CompanyMember::userId, Rule::lenientText},
            Field{"nickname", &CompanyMember::nickname, Rule::plainText},
            Field{"username", &CompanyMember::username, Rule::plainText},
            Field{"avatar", &CompanyMember::avatarUrl, Rule::plainText, 0, "avatarUrl"},
            Field{"jobTitle", &CompanyMember::jobTitle, Rule::plainText},
            Field{"memberRoleName", &CompanyMember::roleName, Rule::plainText, 0, "roleName"});
        return f;
    }
    ORVANE_FIELD_RECORD(CompanyMember)
};

struct CompanyDepartment {
    static constexpr const char* kName = "CompanyDepartment";
    QString id;
    QString name;
    qint64 level = 0;
    QList<CompanyMember> members;
    QList<CompanyDepartment> children;

    // Members of this department and of every department below it; a person listed in
    // several departments counts once for each.
    qint64 totalMemberCount() const;

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"departmentId", &CompanyDepartment::id, Rule::lenientText, 0, "id"},
            Field{"departmentName", &CompanyDepartment::name, Rule::plainText, 0, "name"},
            Field{"level", &CompanyDepartment::level, Rule::plainInt},
            Field{"members", &CompanyDepartment::members, Rule::list},
            Field{"children", &CompanyDepartment::children, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(CompanyDepartment)
};

struct CompanyContacts {
    static constexpr const char* kName = "CompanyContacts";
    QString companyId;
    QString companyName;
    QString companyAvatar;
    QList<CompanyMember> leaders;
    QList<CompanyDepartment> departments;  // the top level of the tree

    static const auto& fields() {
        static const auto f = std::tuple(
            Field{"companyId", &CompanyContacts::companyId, Rule::lenientText},
            Field{"companyName", &CompanyContacts::companyName, Rule::plainText},
            Field{"companyAvatar", &CompanyContacts::companyAvatar, Rule::plainText},
            Field{"leadershipMembers", &CompanyContacts::leaders, Rule::list, 0, "leaders"},
            Field{"departments", &CompanyContacts::departments, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(CompanyContacts)
};

}  // namespace orvane
