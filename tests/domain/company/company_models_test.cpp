/*
 * Pins how the company records are read from JSON, written back, compared and hashed, and which
 * names they show. Two raw JSON texts, one company summary and one contacts tree, feed most of the
 * checks, so changing either one moves the expected counts, ids and written text further down. Bad
 * input goes through one shared helper, which checks the record and key named by the error as well
 * as the failure itself. The trimming and fallback rules for names are tested on records filled by
 * hand, without JSON.
 */
#include "domain/company/company_models.h"

#include "core/errors/app_errors.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Passes when reading the text as R throws a JsonMappingError carrying exactly this record and
// key. R can be an outer record while the expected record is a nested one, which is how the tests
// show where an error arises. An exception of another type is not caught here and fails the
// calling test.
template <typename R>
void expectMappingError(const char* json, const char* record, const char* key) {
    try {
        R::fromJson(Json::parse(json));
        // Reached when the read did not throw. ADD_FAILURE records the failure without returning,
        // so the later calls in the same test still run.
        ADD_FAILURE() << json;
    } catch (const JsonMappingError& e) {
        EXPECT_EQ(e.record(), QString::fromLatin1(record)) << json;
        EXPECT_EQ(e.key(), QString::fromLatin1(key)) << json;
    }
}

// The id is a number and the count has a fraction on purpose: they read as the text 7 and the
// whole number 12. The empty role name makes the shown role come from the code.
const char* const kSummary = R"({"id":7,"companyName":"星河科技","avatar":"https://a/x.png","description":"d",
    "memberRoleName":"","memberRole":"manager","memberCount":12.9})";

}  // namespace

TEST(CompanySummary, ReadsStrictlyWithIdsFromAnyValue) {
    // Keys that are absent leave empty texts and a zero count instead of failing.
    const CompanySummary bare = CompanySummary::fromJson(Json::parse(R"({"id":42,"companyName":"A"})"));
    EXPECT_EQ(bare.id, QStringLiteral("42"));
    EXPECT_EQ(bare.name, QStringLiteral("A"));
    EXPECT_EQ(bare.avatarUrl, QString());
    EXPECT_EQ(bare.roleCode, QString());
    EXPECT_EQ(bare.memberCount, 0);

    const CompanySummary full = CompanySummary::fromJson(Json::parse(kSummary));
    EXPECT_EQ(full.memberCount, 12);
    // The role name is empty, so the code manager supplies the label.
    EXPECT_EQ(full.displayRoleName(), QStringLiteral("管理员"));

    const CompanySummary nulls = CompanySummary::fromJson(Json::parse(R"({"companyName":null,"avatar":null})"));
    EXPECT_EQ(nulls.name, QString());
    EXPECT_EQ(nulls.avatarUrl, QString());

    // Only the id takes a value of another kind. A count sent as text, a name sent as a number or
    // a role sent as a boolean fails, although null passes as empty above.
    expectMappingError<CompanySummary>(R"({"memberCount":"12"})", "CompanySummary", "memberCount");
    expectMappingError<CompanySummary>(R"({"companyName":5})", "CompanySummary", "companyName");
    expectMappingError<CompanySummary>(R"({"memberRole":true})", "CompanySummary", "memberRole");
}

TEST(CompanySummary, DisplayRoleNamePrefersTheNameTrimmed) {
    struct Case {
        const char* roleName;
        const char* roleCode;
        const char* shown;
    };
    // The name wins over the code once trimmed, so boss is ignored beside a real name. The name
    // also goes through the role labels: " BOSS " gives 老板 with no code at all. A blank name falls
    // back to the code, and with neither the result is empty.
    for (const Case& c : {Case{"", "manager", "管理员"}, Case{"  项目经理 ", "boss", "项目经理"},
                          Case{" BOSS ", "", "老板"}, Case{"   ", "0", "普通成员"}, Case{"", "", ""}}) {
        CompanySummary summary;
        summary.roleName = QString::fromUtf8(c.roleName);
        summary.roleCode = QString::fromUtf8(c.roleCode);
        EXPECT_EQ(summary.displayRoleName(), QString::fromUtf8(c.shown)) << c.roleName << "/" << c.roleCode;
    }
}

TEST(CompanySummary, EqualityHashAndWritingCoverEveryField) {
    const CompanySummary a = CompanySummary::fromJson(Json::parse(kSummary));
    const CompanySummary b = CompanySummary::fromJson(Json::parse(kSummary));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(CompanySummary::fromJson(a.toJson()), a);
    // The written text is compared whole, so key order counts. The id comes out as text and 12.9
    // as 12, which is why reading it back gives an equal record.
    EXPECT_EQ(a.toJson().dump(),
              R"({"id":"7","companyName":"星河科技","avatar":"https://a/x.png","description":"d",)"
              R"("memberRoleName":"","memberRole":"manager","memberCount":12})");
    EXPECT_TRUE(a.toString().startsWith(QStringLiteral("CompanySummary(id: 7, name: 星河科技, avatarUrl: ")));

    // One change for each of the seven fields in the written JSON, each to a value that differs
    // from the one in kSummary. A new field needs an entry here, or leaving it out of the
    // comparison or the hash would go unnoticed.
    const std::vector<std::function<void(CompanySummary&)>> changes = {
        [](CompanySummary& s) { s.id = "8"; },          [](CompanySummary& s) { s.name += "x"; },
        [](CompanySummary& s) { s.avatarUrl = "u"; },   [](CompanySummary& s) { s.description = ""; },
        [](CompanySummary& s) { s.roleName = "r"; },    [](CompanySummary& s) { s.roleCode = "boss"; },
        [](CompanySummary& s) { s.memberCount = 13; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy on each pass keeps the changes apart, so a failure points to the one field
        // at index i.
        CompanySummary changed = a;
        changes[i](changed);
        EXPECT_NE(changed, a) << i;
        EXPECT_NE(qHash(changed), qHash(a)) << i;
    }
}

namespace {

// Department 10 holds members a and b and the children 11 and 12. Department 11 holds c, d and a
// again; 12 holds e and, one level down, department 13 with f to i. The tests below reach into
// this tree by index, so its order matters.
const char* const kContacts = R"({"companyId":"c1","companyName":"星河","companyAvatar":"",
  "leadershipMembers":[{"userId":1,"nickname":"","username":"lina"}],
  "departments":[{"departmentId":10,"departmentName":"研发","level":1,
    "members":[{"userId":"a"},{"userId":"b"}],
    "children":[{"departmentId":11,"members":[{"userId":"c"},{"userId":"d"},{"userId":"a"}]},
                {"departmentId":12,"members":[{"userId":"e"}],
                 "children":[{"departmentId":13,"members":[{"userId":"f"},{"userId":"g"},{"userId":"h"},{"userId":"i"}]}]}]}]})";

}  // namespace

TEST(CompanyContacts, ReadsTheTreeAndCountsEveryDepartmentsMembers) {
    const CompanyContacts contacts = CompanyContacts::fromJson(Json::parse(kContacts));
    // ASSERT ends the test here when the size is wrong, before the indexing below could run past
    // the list.
    ASSERT_EQ(contacts.leaders.size(), 1);
    EXPECT_EQ(contacts.leaders[0].userId, QStringLiteral("1"));
    // This leader's nickname is empty, so the username is shown.
    EXPECT_EQ(contacts.leaders[0].displayName(), QStringLiteral("lina"));
    ASSERT_EQ(contacts.departments.size(), 1);
    const CompanyDepartment& top = contacts.departments[0];
    EXPECT_EQ(top.id, QStringLiteral("10"));
    EXPECT_EQ(top.children[1].children[0].id, QStringLiteral("13"));
    // 2 + 3 + (1 + 4); "a" is listed twice and counts twice.
    EXPECT_EQ(top.totalMemberCount(), 10);

    const CompanyContacts empty = CompanyContacts::fromJson(Json::parse(R"({"companyId":3})"));
    EXPECT_TRUE(empty.leaders.isEmpty());
    EXPECT_TRUE(empty.departments.isEmpty());
}

TEST(CompanyContacts, OneMalformedMemberFailsTheWholeBook) {
    // The bad nickname lies two departments deep, yet it stops the whole read, and the error names
    // the member record and not the outer book.
    expectMappingError<CompanyContacts>(
        R"({"departments":[{"children":[{"members":[{"userId":"x","nickname":7}]}]}]})", "CompanyMember",
        "nickname");
    expectMappingError<CompanyContacts>(R"({"departments":[{"level":"1"}]})", "CompanyDepartment", "level");
    expectMappingError<CompanyContacts>(R"({"leadershipMembers":{"userId":1}})", "CompanyContacts",
                                        "leadershipMembers");
    // An item that is no object at all is charged to the record holding the list and to that
    // list's key, since no department was being read yet.
    expectMappingError<CompanyContacts>(R"({"departments":[5]})", "CompanyContacts", "departments");
}

TEST(CompanyContacts, NestedListsCompareInOrder) {
    const CompanyContacts a = CompanyContacts::fromJson(Json::parse(kContacts));
    EXPECT_EQ(CompanyContacts::fromJson(a.toJson()), a);
    CompanyContacts swapped = a;
    // The reference makes the swap act on the copy's own list. Both child departments stay the
    // same inside; only their order differs, and that alone must change equality and hash.
    auto& kids = swapped.departments[0].children;
    kids.swapItemsAt(0, 1);
    EXPECT_NE(swapped, a);
    EXPECT_NE(qHash(swapped), qHash(a));
    CompanyContacts deeper = a;
    // This is member i of department 13, the deepest entry in the tree, so comparison and hash
    // have to go down through every level.
    deeper.departments[0].children[1].children[0].members[3].jobTitle = "x";
    EXPECT_NE(deeper, a);
    EXPECT_NE(qHash(deeper), qHash(a));
}

// The username steps in only for an empty nickname. A single blank counts as a nickname and is
// shown as it is.
TEST(CompanyMember, DisplayNameIsTheNicknameUntrimmed) {
    CompanyMember member;
    member.username = "lina";
    EXPECT_EQ(member.displayName(), QStringLiteral("lina"));
    member.nickname = " ";
    EXPECT_EQ(member.displayName(), QStringLiteral(" "));
}
