/*
 * Pins two rules as tables: whether a company role entry allows an action, and which label a raw
 * role text gets. The permission check takes an optional entry, an optional required code and a
 * list of alternatives, and each row states the expected answer. The label check turns role names
 * and number codes into one display text and leaves unknown roles readable.
 */
#include "domain/company/company_permissions.h"
#include "domain/company/company_role_label.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Only the codes and the boss flag vary between rows; the other values are fixed. It returns an
// optional so that a row can hold either this or nullopt for a user without an entry.
std::optional<CompanyRoleAccess> entry(QStringList codes, bool boss = false) {
    return CompanyRoleAccess(QStringLiteral("c1"), QStringLiteral("星河"), boss, {}, QStringLiteral("SELF"),
                             std::move(codes));
}

}  // namespace

TEST(CompanyPermAllows, Table) {
    struct Case {
        const char* label;
        std::optional<CompanyRoleAccess> access;
        std::optional<QString> perm;
        QStringList anyOf;
        bool allowed;
    };
    const QStringList manageAndLead{"DEPARTMENT_MANAGE", "DEPARTMENT_LEADER"};
    // Without an entry nothing is allowed, and a boss is allowed everything, even codes that do
    // not exist. Otherwise the required code and at least one of the alternatives must both be
    // met. A missing or empty code and an empty list ask for nothing. Codes match exactly, with no
    // trimming or case folding.
    const std::vector<Case> cases = {
        {"no entry, nothing asked", std::nullopt, std::nullopt, {}, false},
        {"no entry, a code", std::nullopt, QString("MEMBER_INVITE"), {}, false},
        {"boss, unknown code", entry({}, true), QString("NO_SUCH_CODE"), {"OTHER"}, true},
        {"entry, nothing asked", entry({}), std::nullopt, {}, true},
        {"entry, empty code", entry({}), QString(""), {}, true},
        {"held code", entry({"MEMBER_INVITE"}), QString("MEMBER_INVITE"), {}, true},
        {"code in lower case", entry({"MEMBER_INVITE"}), QString("member_invite"), {}, false},
        {"code with blanks", entry({"MEMBER_INVITE"}), QString(" MEMBER_INVITE"), {}, false},
        {"code and one of", entry(manageAndLead), QString("DEPARTMENT_MANAGE"), {"ROLE_ASSIGN", "DEPARTMENT_LEADER"},
         true},
        {"code but none of", entry({"DEPARTMENT_MANAGE"}), QString("DEPARTMENT_MANAGE"),
         {"ROLE_ASSIGN", "DEPARTMENT_LEADER"}, false},
        {"one of without the code", entry({"DEPARTMENT_LEADER"}), QString("DEPARTMENT_MANAGE"),
         {"ROLE_ASSIGN", "DEPARTMENT_LEADER"}, false},
        {"empty code, one of", entry({"DEPARTMENT_MANAGE"}), QString(""), companyOrganisationCodes(), true},
        {"only one of, missing", entry({"ROLE_ASSIGN"}), std::nullopt, companyOrganisationCodes(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(companyPermAllows(c.access, c.perm, c.anyOf), c.allowed) << c.label;
}

TEST(CompanyMemberRoleLabel, Table) {
    struct Case {
        const char* input;
        const char* label;
    };
    // Matching ignores case and outer blanks, and the spelling Boos counts as boss. The numbers 2,
    // 1 and 0 have labels. A text outside the table, such as 3 or Tech Lead, comes back trimmed
    // with its case kept, and a blank one gives an empty label.
    for (const Case& c : {Case{"  BOSS ", "老板"}, Case{"Boos", "老板"}, Case{"bOOs", "老板"}, Case{"2", "老板"},
                          Case{"MANAGER", "管理员"}, Case{"1", "管理员"}, Case{"normal", "普通成员"},
                          Case{"Member", "普通成员"}, Case{"0", "普通成员"}, Case{"EXTERNAL", "外部联系人"},
                          Case{"   ", ""}, Case{"", ""}, Case{" Tech Lead ", "Tech Lead"}, Case{"销售总监", "销售总监"},
                          Case{"3", "3"}}) {
        EXPECT_EQ(companyMemberRoleLabel(QString::fromUtf8(c.input)), QString::fromUtf8(c.label)) << c.input;
    }
}
