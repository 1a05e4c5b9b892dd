/*
 * Pins how company records are read from server JSON, above all how tolerant each field is. Three
 * questions recur: which kinds of value count as a flag, a number or a text, when a second key
 * stands in for the first, and what an absent value becomes. Neighbouring records answer them
 * differently, so a reader cannot be swapped for a similar one without changing results. The
 * department tree adds recursion, and the field configuration is the record here that is also
 * written back.
 */
#include "domain/company/company_admin_models.h"
#include "domain/company/company_extended_models.h"

#include "core/errors/app_errors.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {
Json parse(const char* text) { return Json::parse(text); }
}  // namespace

// Text fields accept numbers, so 1001 and 5 become strings. With no joinTime or
// primaryDepartmentName in the first input, createTime and departmentName stand in for them.
TEST(CompanyAdminRecords, MemberRecordReadsAnyValueAndItsSecondKeys) {
    const CompanyMemberRecord member = CompanyMemberRecord::fromJson(
        parse(R"({"userId":1001,"departmentName":"研发","createTime":"2024-05-06 07:08:09","jobTitle":5})"));
    EXPECT_EQ(member.userId, QStringLiteral("1001"));
    EXPECT_EQ(member.nickname, QString());
    EXPECT_EQ(member.jobTitle, QStringLiteral("5"));
    EXPECT_EQ(member.departmentName, QStringLiteral("研发"));
    // ASSERT ends the test here if there is no time, so the next line cannot dereference an empty
    // optional.
    ASSERT_TRUE(member.joinTime);
    EXPECT_EQ(member.joinTime->date(), QDate(2024, 5, 6));

    // Presence of the first key decides, not whether its value is useful: the empty
    // primaryDepartmentName is kept although departmentName holds a name.
    const CompanyMemberRecord both = CompanyMemberRecord::fromJson(
        parse(R"({"primaryDepartmentName":"","departmentName":"研发","joinTime":"soon","createTime":"2024-05-06"})"));
    EXPECT_EQ(both.departmentName, QString());
    EXPECT_FALSE(both.joinTime);  // the first key is present, so its unreadable time stands
}

// Shows that flags and counts are read by different rules from record to record, so each
// expectation below belongs to its own record and should not be carried over to another.
TEST(CompanyAdminRecords, FlagsIntegersAndListsOfRoles) {
    const CompanyRoleRecord role = CompanyRoleRecord::fromJson(
        parse(R"({"id":3,"roleName":"HR","isBuiltin":"1","isDefault":true,"userCount":"12",
                 "permissions":["MEMBER_INVITE","",null,"ROLE_ASSIGN"]})"));
    EXPECT_EQ(role.id, QStringLiteral("3"));
    EXPECT_TRUE(role.isBuiltin);
    EXPECT_FALSE(role.isDefault);  // only an integer 1 counts for these two
    EXPECT_EQ(role.userCount, 12);
    // The empty string and the null are dropped from the list, and the order of the rest is kept.
    EXPECT_EQ(role.permissions, (QStringList{"MEMBER_INVITE", "ROLE_ASSIGN"}));

    // read stays false for the text "true". There is no publishTime, so createTime supplies it.
    const CompanyAnnouncement notice = CompanyAnnouncement::fromJson(
        parse(R"({"pinned":1,"read":"true","createTime":"2024-01-02T03:04:05Z","title":null})"));
    EXPECT_TRUE(notice.pinned);
    EXPECT_FALSE(notice.read);
    EXPECT_EQ(notice.title, QString());
    ASSERT_TRUE(notice.publishTime);
    // The Z at the end of the text must survive as UTC; read as local time, it would shift by the
    // machine's offset.
    EXPECT_EQ(notice.publishTime->timeSpec(), Qt::UTC);

    // A fractional number is cut down, 7.9 to 7, but a fractional text such as "12.5" is not
    // readable as an integer and gives 0.
    const CompanyStatistics stats =
        CompanyStatistics::fromJson(parse(R"({"activeMemberCount":7.9,"departmentCount":4,"roleCount":"12.5"})"));
    EXPECT_EQ(stats.activeMemberCount, 7);
    EXPECT_EQ(stats.departmentCount, 4);
    EXPECT_EQ(stats.roleCount, 0);
    // totalDepartmentCount is preferred, 9 over 4; departmentCount counts only when the first key
    // is missing, as in the record above.
    EXPECT_EQ(CompanyStatistics::fromJson(parse(R"({"totalDepartmentCount":9,"departmentCount":4})")).departmentCount,
              9);

    EXPECT_TRUE(CompanyDetail::fromJson(parse(R"({"isPublic":"1"})")).isPublic);
    // Being non-zero is not enough: 2 does not make a company public.
    EXPECT_FALSE(CompanyDetail::fromJson(parse(R"({"isPublic":2})")).isPublic);
    EXPECT_EQ(CompanyBroadcastResult::fromJson(parse(R"({"sentCount":"3","totalCount":4})")).sentCount, 3);
}

// The code is compared exactly, with no trimming and no change of letter case, unlike the relation
// in CanApplyAndBossName.
TEST(CompanyAdminRecords, JoinRequestIsPendingOnlyForTheLowerCaseCode) {
    EXPECT_TRUE(CompanyJoinRequest::fromJson(parse(R"({"status":"pending"})")).isPending());
    EXPECT_FALSE(CompanyJoinRequest::fromJson(parse(R"({"status":"PENDING"})")).isPending());
    EXPECT_FALSE(CompanyJoinRequest::fromJson(parse(R"({"status":" pending"})")).isPending());
}

// Stricter than CompanyStatistics, which cuts a fractional number down: here 3.0 is a floating
// number and gives 0, while the text "3" is accepted. isPrimary takes the text "1" but not a JSON
// true.
TEST(CompanyExtendedRecords, IntegersOnlyFromIntegersAndIntegerTexts) {
    EXPECT_EQ(PublicCompany::fromJson(parse(R"({"memberCount":3.0})")).memberCount, 0);
    EXPECT_EQ(PublicCompany::fromJson(parse(R"({"memberCount":"3"})")).memberCount, 3);
    EXPECT_TRUE(DepartmentMemberRecord::fromJson(parse(R"({"isPrimary":"1"})")).isPrimary);
    EXPECT_FALSE(DepartmentMemberRecord::fromJson(parse(R"({"isPrimary":true})")).isPrimary);
}

// A missing visibility becomes ALL. When written back, the flag goes out as 1 or 0 under
// isRequired and not as a boolean, and a configuration without an id has no id key at all.
TEST(CompanyExtendedRecords, FieldConfigDefaultsAndItsSaveRow) {
    const CompanyFieldConfig config =
        CompanyFieldConfig::fromJson(parse(R"({"fieldCode":"phone","fieldName":"手机","isRequired":1,"sortOrder":2})"));
    EXPECT_EQ(config.visibility, QStringLiteral("ALL"));
    EXPECT_TRUE(config.required);
    EXPECT_EQ(config.toJson().dump(),
              R"({"fieldCode":"phone","fieldName":"手机","visibility":"ALL","isRequired":1,"sortOrder":2})");

    const CompanyFieldConfig changed = config.copyWith(QStringLiteral("HIDDEN"), false);
    EXPECT_EQ(changed.visibility, QStringLiteral("HIDDEN"));
    EXPECT_FALSE(changed.required);
    EXPECT_EQ(changed.fieldCode, config.fieldCode);
    // An argument left out of copyWith keeps the current value, so calling it with none gives the
    // same settings.
    EXPECT_EQ(config.copyWith().visibility, QStringLiteral("ALL"));
    // Once an id is set it is written, and as the first key.
    CompanyFieldConfig withId = changed;
    withId.id = "9";
    EXPECT_EQ(withId.toJson().dump(),
              R"({"id":"9","fieldCode":"phone","fieldName":"手机","visibility":"HIDDEN","isRequired":0,"sortOrder":2})");
}

// Applying is possible while the relation is empty, none or rejected; surrounding spaces and
// letter case do not matter. The other states in the table refuse it. The list record and the
// detail record must give the same answer, so each row runs through both.
TEST(CompanyExtendedRecords, CanApplyAndBossName) {
    struct Case {
        const char* relation;
        bool canApply;
    };
    for (const Case& c : {Case{"", true}, Case{"none", true}, Case{" NONE ", true}, Case{"Rejected", true},
                          Case{"pending", false}, Case{"invited", false}, Case{"member", false},
                          Case{"accepted", false}, Case{"left", false}}) {
        PublicCompany company;
        company.relation = QString::fromLatin1(c.relation);
        EXPECT_EQ(company.canApply(), c.canApply) << c.relation;
        PublicCompanyDetail detail;
        detail.relation = company.relation;
        EXPECT_EQ(detail.canApply(), c.canApply) << c.relation;
    }
    // Absent relation reads as "none".
    EXPECT_TRUE(PublicCompanyDetail::fromJson(parse(R"({"relation":null})")).canApply());

    // A nickname of only spaces counts as missing and the user id is shown. A usable nickname is
    // returned untouched, with its leading space, so trimming serves the blank check alone.
    const PublicCompanyDetail blank = PublicCompanyDetail::fromJson(parse(R"({"bossUserId":88,"bossNickname":"  "})"));
    EXPECT_EQ(blank.bossDisplayName(), QStringLiteral("88"));
    const PublicCompanyDetail named = PublicCompanyDetail::fromJson(parse(R"({"bossUserId":88,"bossNickname":" 王总"})"));
    EXPECT_EQ(named.bossDisplayName(), QStringLiteral(" 王总"));
}

// An empty string and a null are treated differently: the empty permissionName is present and
// blocks name, while a null avatar counts as absent and lets avatarUrl in.
TEST(CompanyExtendedRecords, SecondKeysOfPermissionsAndLeaders) {
    const CompanyPermission permission =
        CompanyPermission::fromJson(parse(R"({"code":"ROLE_ASSIGN","permissionName":"","name":"分配角色","category":"角色"})"));
    EXPECT_EQ(permission.code, QStringLiteral("ROLE_ASSIGN"));
    EXPECT_EQ(permission.name, QString());
    EXPECT_EQ(permission.categoryName, QStringLiteral("角色"));
    EXPECT_EQ(DepartmentLeaderRecord::fromJson(parse(R"({"avatarUrl":"u"})")).avatar, QStringLiteral("u"));
    EXPECT_EQ(DepartmentLeaderRecord::fromJson(parse(R"({"avatar":null,"avatarUrl":"u"})")).avatar,
              QStringLiteral("u"));
}

// Of the three entries under children only the object becomes a department; 5 and "x" are skipped.
// A missing totalMemberCount takes the department's own memberCount, hence 4 at the root, while
// the child keeps the 3 it was sent.
TEST(CompanyExtendedRecords, DepartmentTreeSkipsNonObjectsAndFailsOnANonList) {
    const CompanyDepartmentRecord record = CompanyDepartmentRecord::fromJson(
        parse(R"({"id":1,"memberCount":4,"children":[5,{"id":2,"memberCount":1,"totalMemberCount":3,
                 "children":[{"id":3}]},"x"]})"));
    EXPECT_EQ(record.id, QStringLiteral("1"));
    EXPECT_EQ(record.memberCount, 4);
    EXPECT_EQ(record.totalMemberCount, 4);
    // Stops the test before children[0] is read from a list that may be empty.
    ASSERT_EQ(record.children.size(), 1);
    EXPECT_EQ(record.children[0].totalMemberCount, 3);
    ASSERT_EQ(record.children[0].children.size(), 1);
    EXPECT_EQ(record.children[0].children[0].id, QStringLiteral("3"));

    // The second input hides the bad value one level down. Reading recurses, so the nested failure
    // must surface too, with the same record and key.
    for (const char* json : {R"({"children":"none"})", R"({"children":[{"children":{}}]})"}) {
        try {
            CompanyDepartmentRecord::fromJson(parse(json));
            ADD_FAILURE() << json;
        } catch (const JsonMappingError& e) {
            EXPECT_EQ(e.record(), QStringLiteral("CompanyDepartmentRecord"));
            EXPECT_EQ(e.key(), QStringLiteral("children"));
        }
    }
    EXPECT_THROW(CompanyRoleTemplate::fromJson(parse(R"({"permissionCodes":"ALL"})")), JsonMappingError);
    // The number 1 is turned into text inside the list, yet 2.0 does not count as an integer and
    // leaves roleLevel at 0. A missing dataScope becomes SELF.
    const CompanyRoleTemplate role = CompanyRoleTemplate::fromJson(parse(R"({"permissionCodes":["A",1],"roleLevel":2.0})"));
    EXPECT_EQ(role.permissionCodes, (QStringList{"A", "1"}));
    EXPECT_EQ(role.roleLevel, 0);
    EXPECT_EQ(role.dataScope, QStringLiteral("SELF"));
}

// ISO text is read; a slashed date or an empty string leaves the time unset and does not throw, so
// callers have to test for a value first.
TEST(CompanyExtendedRecords, TimesReadOrStayEmpty) {
    EXPECT_TRUE(CompanyInvite::fromJson(parse(R"({"createTime":"2024-05-06T07:08:09"})")).createTime);
    EXPECT_FALSE(CompanyInvite::fromJson(parse(R"({"createTime":"05/06/2024"})")).createTime);
    EXPECT_FALSE(CompanyMemberHistory::fromJson(parse(R"({"leaveTime":""})")).leaveTime);
}
