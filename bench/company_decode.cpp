// Reading company answers into records against a plain parse of the same bytes, in
// interleaved rounds: the address book of a company of 5,000 members in 200 departments
// (strict records, the tree nested two levels) and one page of 200 members of the member
// list (administration records with times and second keys) (goal: at most 2×).
#include "core/serialization/api_result.h"
#include "domain/company/company_admin_models.h"
#include "domain/company/company_models.h"

#include "interleaved_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace orvane;

namespace {

// Two JSON answers are generated once as text and then read in two ways: by a plain parse, and by
// a parse followed by decoding into records. Every read starts again from the cached text, so no
// parsed tree is carried from one run to the next. The registered benchmarks report the four reads
// separately, and main then sets each decode against its plain parse in interleaved rounds.
constexpr int kTopDepartments = 20;
constexpr int kChildrenPerTop = 9;  // 20 + 20 * 9 = 200 departments
constexpr int kMembersPerDepartment = 25;  // 200 * 25 = 5,000 members
constexpr int kLeaders = 8;
constexpr int kListMembers = 200;

// The id and texts follow from the index alone, so calling this twice with one index describes the
// same person. Ids are sent as 64-bit integers, not strings.
Json member(int i) {
    return Json{{"userId", 1990000000000000000LL + i},
                {"nickname", "成员" + std::to_string(i)},
                {"username", "user" + std::to_string(i)},
                {"avatar", "/public/preview/avatar" + std::to_string(i % 40) + ".png"},
                {"jobTitle", i % 3 == 0 ? "工程师" : "产品经理"},
                {"memberRoleName", i % 50 == 0 ? "管理员" : "普通成员"}};
}

// nextMember is shared by reference across the whole tree, so no two departments hold the same
// member. The first top department takes members 0 to 24, its first child 25 to 49, and the second
// top department starts at 250.
Json department(int id, int level, int& nextMember) {
    Json members = Json::array();
    for (int m = 0; m < kMembersPerDepartment; ++m) members.push_back(member(nextMember++));
    return Json{{"departmentId", id},
                {"departmentName", "部门" + std::to_string(id)},
                {"level", level},
                {"members", members},
                {"children", Json::array()}};
}

const std::string& contactsBytes() {
    static const std::string bytes = [] {
        int nextMember = 0;
        Json departments = Json::array();
        for (int t = 0; t < kTopDepartments; ++t) {
            Json top = department(1000 + t, 1, nextMember);
            for (int c = 0; c < kChildrenPerTop; ++c)
                top["children"].push_back(department(2000 + t * kChildrenPerTop + c, 2, nextMember));
            departments.push_back(top);
        }
        Json leaders = Json::array();
        // The leaders are members 0 to 7 again, so they appear both here and in the first
        // department.
        for (int l = 0; l < kLeaders; ++l) leaders.push_back(member(l));
        const Json data{{"companyId", 7},
                        {"companyName", "星河科技有限公司"},
                        {"companyAvatar", "/public/preview/company.png"},
                        {"leadershipMembers", leaders},
                        {"departments", departments}};
        return Json{{"code", 200}, {"message", "ok"}, {"data", data}}.dump();
    }();
    return bytes;
}

const std::string& memberListBytes() {
    static const std::string bytes = [] {
        Json list = Json::array();
        for (int i = 0; i < kListMembers; ++i) {
            Json row = member(i);
            row["employeeNo"] = std::string("E").append(std::to_string(10000 + i));
            row["primaryDepartmentName"] = "部门" + std::to_string(i % 200);
            row["departmentName"] = "部门" + std::to_string(i % 200);
            row["joinTime"] = "2024-05-01 09:30:00";
            list.push_back(row);
        }
        // The paging fields agree with the rows: 200 in total at 200 a page makes exactly one
        // page.
        const Json page{{"list", list}, {"total", kListMembers}, {"page", 1}, {"pageSize", 200}, {"pageTotal", 1}};
        return Json{{"code", 200}, {"message", "ok"}, {"data", page}}.dump();
    }();
    return bytes;
}

// Parsing is part of this function, so its time includes the whole cost of the plain side. The
// parsed body is dropped on return and only the records remain.
CompanyContacts readContacts() {
    const ResponseBody body = Json::parse(contactsBytes());
    return requireObject(body, &CompanyContacts::fromJson);
}

// Only the rows leave this function; the paging values are decoded with the page and then dropped.
QList<CompanyMemberRecord> readMembers() {
    const ResponseBody body = Json::parse(memberListBytes());
    return requirePage(body, &CompanyMemberRecord::fromJson).list;
}

void BM_ContactsPlainParse(benchmark::State& state) {
    // DoNotOptimize keeps the compiler from removing a parse whose result is otherwise unused.
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(contactsBytes()));
}
void BM_ContactsRecords(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readContacts());
}
void BM_MemberListPlainParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(memberListBytes()));
}
void BM_MemberListRecords(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readMembers());
}
BENCHMARK(BM_ContactsPlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberListPlainParse);
BENCHMARK(BM_MemberListRecords);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both sides start from the bytes, so the ratio is what the records add to the parse.
    const CompanyContacts book = readContacts();
    // The count is taken from the decoded records and not from the constants, so the printed line
    // shows what the decoder kept of the 5,000 generated members.
    qint64 total = 0;
    for (const CompanyDepartment& top : book.departments) total += top.totalMemberCount();
    std::printf("address book: %lld members in %lld bytes\n", static_cast<long long>(total),
                static_cast<long long>(contactsBytes().size()));
    bench_support::printRatio("contacts (5,000 members) / plain parse",
                              bench_support::interleavedRatio(
                                  21, 5, [] { benchmark::DoNotOptimize(readContacts()); },
                                  [] { benchmark::DoNotOptimize(Json::parse(contactsBytes())); }));
    bench_support::printRatio("member list (200) / plain parse",
                              bench_support::interleavedRatio(
                                  21, 50, [] { benchmark::DoNotOptimize(readMembers()); },
                                  [] { benchmark::DoNotOptimize(Json::parse(memberListBytes())); }));
    std::printf("goal: each ratio at most 2\n");
    return 0;
}
