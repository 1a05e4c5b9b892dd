// Each repository method reaches its endpoint with its arguments where they belong: the
// forwarding is where two texts could trade places.
#include "features/company/data/company_repository.h"

#include "core/network/local_http_responder.h"
#include "data/remote/im_api_client.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::LocalHttpResponder;

namespace {

// One row of the table: a call and the single request it has to cause. The call is stored as a
// function so that nothing is sent until the loop reaches that row and has emptied the recorded
// requests.
struct RepositoryCall {
    std::function<QCoro::Task<void>()> call;
    const char* method;
    const char* target;
    const char* body;  // nullptr: none
};

// Gives tasks of different result types the one type that RepositoryCall::call returns. The result
// is dropped but a failure is not: co_await rethrows it, so it still reaches the test. Methods
// that already return QCoro::Task<void> go into the table without this wrapper.
template <typename T>
QCoro::Task<void> ignore(QCoro::Task<T> task) {
    co_await std::move(task);
}

// The repository runs on an ImApiClient that talks to a local responder, which records the
// requests and chooses its answer by the path alone, whatever the method. The members must stay in
// this order: the client is built from the server's address and the repository from the client.
class CompanyRepositoryTest : public ::testing::Test {
protected:
    CompanyRepositoryTest() {
        api->setSession(AuthSession(QStringLiteral("tok"), QStringLiteral("r"), QStringLiteral("u1"),
                                    QStringLiteral("dev")));
        // Whatever the call reads finds its shape: lists and pages empty, objects empty.
        server.setHandler([](const LocalHttpResponder::Request& r) {
            // Suffixes are tested on the path, not on the target that the table compares: a target
            // such as /im/company/org/role/list?companyId=c1 ends with its query.
            const QByteArray p = r.path();
            // The suffix "/members" alone does not tell the shape: /im/department/d1/members is
            // answered with a bare array, /im/company/c1/members with a page. Hence the prefix
            // test for departments.
            const bool array = p.endsWith("/list") || p.endsWith("/tree") || p.endsWith("/subsidiaries") ||
                               p.endsWith("/leaders") || p.endsWith("/admins") ||
                               p.endsWith("/field-config") ||
                               (p.startsWith("/im/department/") && p.endsWith("/members"));
            // The members of a department match this test too, so the array branch below has to
            // come first.
            const bool page = p.endsWith("/page") || p.endsWith("/search") || p.endsWith("/my") ||
                              p.endsWith("/members") || p.endsWith("/join-requests") ||
                              p.endsWith("/audit-log") || p.endsWith("/history") ||
                              p.endsWith("/announcement/list");
            // /im/company/org/announcement/list ends with "/list" and so counts as an array above,
            // but it is to be answered with a page. Excluding it here lets it fall through to the
            // next branch.
            if (array && !p.endsWith("/announcement/list"))
                return LocalHttpResponder::envelope(Json::array());
            if (page) return LocalHttpResponder::envelope({{"list", Json::array()}});
            // Left for the empty object are single records such as /im/company/c1, many of the
            // writes, and the audit log export, whose content this test does not look at.
            return LocalHttpResponder::envelope(Json::object());
        });
    }
    LocalHttpResponder server;
    std::shared_ptr<ImApiClient> api = std::make_shared<ImApiClient>(server.url(QStringLiteral("/im")));
    CompanyRepository repository{api};
};

}  // namespace

// One test walks the whole table on one server and one repository. A new method needs a row here,
// and if it reads a list or a page, the responder's suffix tests must match its path, or it is
// answered with an empty object.
TEST_F(CompanyRepositoryTest, EveryMethodForwardsItsArgumentsToItsEndpoint) {
    CompanyDetail current;
    current.id = QStringLiteral("c1");
    CompanyDepartmentRecord d1, d2;
    d1.id = QStringLiteral("d1");
    d2.id = QStringLiteral("d2");
    const QString c = QStringLiteral("c1");
    // Two different ids, so that a body that lost one or reversed them would not match.
    const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
    auto& r = repository;
    // Texts that could trade places differ within a row, as d1 and d2 do when members are moved,
    // so a swap changes the target or the body. The lambdas capture by reference and are valid
    // only inside this test.
    const RepositoryCall calls[] = {
        {[&] { return ignore(r.fetchMine()); }, "GET",
         "/im/company/my/page?page=1&pageSize=100&keyword=", nullptr},
        {[&] { return ignore(r.discover(QStringLiteral("k"))); }, "GET",
         "/im/company/discover/search?keyword=k&page=1&pageSize=100", nullptr},
        {[&] { return ignore(r.fetchPublicProfile(c)); }, "GET", "/im/company/public/c1", nullptr},
        {[&] { return ignore(r.fetchDetail(c)); }, "GET", "/im/company/c1", nullptr},
        {[&] { return ignore(r.fetchContacts(c)); }, "GET", "/im/company/c1/contacts", nullptr},
        {[&] { return ignore(r.fetchMembers(c)); }, "GET",
         "/im/company/c1/members?keyword=&page=1&pageSize=200&includeSubsidiaries=false", nullptr},
        {[&] { return ignore(r.fetchMembers(c, QStringLiteral("k"))); }, "GET",
         "/im/company/c1/members?keyword=k&page=1&pageSize=200&includeSubsidiaries=false", nullptr},
        {[&] { return ignore(r.fetchStatistics(c)); }, "GET", "/im/company/org/statistics?companyId=c1",
         nullptr},
        {[&] { return ignore(r.fetchAuditLog(c)); }, "GET",
         "/im/company/org/audit-log?companyId=c1&page=1&pageSize=100", nullptr},
        {[&] { return ignore(r.exportAuditLog(c)); }, "GET", "/im/company/org/audit-log/export?companyId=c1",
         nullptr},
        {[&] { return ignore(r.fetchMemberHistory(c)); }, "GET",
         "/im/company/org/member/history?companyId=c1&page=1&pageSize=100", nullptr},
        {[&] { return ignore(r.fetchAnnouncements(c)); }, "GET",
         "/im/company/org/announcement/list?companyId=c1&page=1&pageSize=100", nullptr},
        {[&] { return ignore(r.fetchRoles(c)); }, "GET", "/im/company/org/role/list?companyId=c1", nullptr},
        {[&] { return ignore(r.fetchRoleTemplates()); }, "GET", "/im/company/role-template/list", nullptr},
        {[&] { return ignore(r.fetchPermissions()); }, "GET", "/im/company/permission/list", nullptr},
        {[&] { return ignore(r.fetchJoinRequests(c)); }, "GET",
         "/im/company/c1/join-requests?page=1&pageSize=100", nullptr},
        {[&] { return ignore(r.fetchMyInvites()); }, "GET", "/im/company/invites/my?page=1&pageSize=100",
         nullptr},
        {[&] { return ignore(r.fetchCompanyInvites(c)); }, "GET",
         "/im/company/c1/invite/page?page=1&pageSize=100", nullptr},
        {[&] { return ignore(r.fetchSubsidiaries(c)); }, "GET", "/im/company/c1/subsidiaries", nullptr},
        {[&] { return ignore(r.fetchFieldConfig(c)); }, "GET", "/im/company/org/field-config?companyId=c1",
         nullptr},
        {[&] { return ignore(r.fetchDepartments(c)); }, "GET", "/im/department/tree?companyId=c1", nullptr},
        {[&] { return ignore(r.fetchDepartmentMembers(QStringLiteral("d1"))); }, "GET",
         "/im/department/d1/members", nullptr},
        {[&] { return ignore(r.fetchDepartmentLeaders(QStringLiteral("d1"))); }, "GET",
         "/im/company/org/department/d1/leaders", nullptr},
        {[&] { return ignore(r.fetchDepartmentAdmins(QStringLiteral("d1"))); }, "GET",
         "/im/company/org/department/d1/admins", nullptr},
        {[&] {
             // The second text is a single space, and the expected body has no key for it: a blank
             // value is left out here. Compare apply() below, where an empty remark is still sent
             // as "".
             return ignore(r.create(QStringLiteral("n"), QStringLiteral(" "), QStringLiteral("i"),
                                    QStringLiteral("s"), QStringLiteral("a"), true));
         },
         "POST", "/im/company",
         R"({"companyName":"n","industry":"i","scale":"s","address":"a","isPublic":true})"},
        {[&] {
             // The body carries companyCode and avatar although no separate argument gives them;
             // both are empty, as `current` has nothing set but its id. Each of the six texts has
             // its own letter, so two swapped fields show.
             return ignore(r.update(current, QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("i"),
                                    QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("p"), false));
         },
         "PUT", "/im/company/update",
         R"({"id":"c1","companyName":"n","companyCode":"","avatar":"","description":"d","industry":"i","scale":"s","address":"a","contactPhone":"p","isPublic":false})"},
        {[&] { return r.setVisibility(c, QStringLiteral("ALL")); }, "PUT", "/im/company/org/visibility",
         R"({"companyId":"c1","contactVisibility":"ALL"})"},
        {[&] { return r.transfer(c, QStringLiteral("u2")); }, "POST", "/im/company/transfer-boss",
         R"({"companyId":"c1","newBossUserId":"u2"})"},
        {[&] { return r.leave(c); }, "POST", "/im/company/c1/leave", "{}"},
        {[&] { return r.deleteCompany(c); }, "DELETE", "/im/company/c1", nullptr},
        {[&] { return r.apply(c, QString()); }, "POST", "/im/company/c1/join-requests", R"({"remark":""})"},
        {[&] { return r.handleJoinRequest(false, c, QStringLiteral("q1")); }, "POST",
         "/im/company/c1/join-requests/q1/handle", R"({"status":"rejected"})"},
        {[&] { return r.inviteUser(c, QStringLiteral("u2")); }, "POST", "/im/company/invite",
         R"({"companyId":"c1","inviteeUserId":"u2"})"},
        {[&] { return r.handleMyInvite(QStringLiteral("v1"), false); }, "POST",
         "/im/company/invites/v1/reject", "{}"},
        {[&] { return r.handleMyInvite(QStringLiteral("v1"), true); }, "POST",
         "/im/company/invites/v1/accept", "{}"},
        {[&] { return r.importMembers(c, ab); }, "POST", "/im/company/org/import",
         R"({"companyId":"c1","rows":[{"userId":"a"},{"userId":"b"}]})"},
        {[&] { return r.editMember(c, QStringLiteral("u2"), QStringLiteral("7"), QStringLiteral("t")); },
         "PUT", "/im/company/org/member/edit",
         R"({"companyId":"c1","userId":"u2","employeeNo":"7","jobTitle":"t"})"},
        {[&] { return r.removeMember(c, QStringLiteral("u2")); }, "DELETE", "/im/company/c1/member/u2",
         nullptr},
        {[&] { return r.assignMemberRoles(c, QStringLiteral("u2"), ab); }, "POST",
         "/im/company/org/member/u2/assign-roles?companyId=c1", R"({"roleIds":["a","b"]})"},
        {[&] {
             // The body does not follow the order of the arguments: the level 5 comes before the
             // description D, and the permissions before the data scope SELF.
             return r.createRole(c, QStringLiteral("C"), QStringLiteral("N"), QStringLiteral("D"), 5,
                                 QStringLiteral("SELF"), ab);
         },
         "POST", "/im/company/org/role",
         R"({"companyId":"c1","roleCode":"C","roleName":"N","roleLevel":5,"description":"D","permissions":["a","b"],"dataScope":"SELF"})"},
        {[&] { return r.assignRolePermissions(QStringLiteral("r1"), ab); }, "POST",
         "/im/company/org/role/r1/assign-perms", R"({"permissionCodes":["a","b"]})"},
        {[&] { return r.deleteRole(QStringLiteral("r1")); }, "DELETE", "/im/company/org/role/r1", nullptr},
        {[&] { return ignore(r.publishAnnouncement(c, QStringLiteral("T"), QStringLiteral("B"), false)); },
         "POST", "/im/company/org/announcement?companyId=c1",
         R"({"title":"T","content":"B","announcementType":"NOTICE","pinned":false,"status":"PUBLISHED"})"},
        {[&] { return r.pinAnnouncement(QStringLiteral("n1"), true); }, "PUT",
         "/im/company/org/announcement/n1/pin?pinned=true", "{}"},
        {[&] { return r.markAnnouncementRead(QStringLiteral("n1")); }, "POST",
         "/im/company/org/announcement/n1/read", nullptr},
        {[&] { return r.deleteAnnouncement(QStringLiteral("n1")); }, "DELETE",
         "/im/company/org/announcement/n1", nullptr},
        {[&] { return ignore(r.broadcastToMembers(c, QStringLiteral("B"))); }, "POST",
         "/im/company/org/broadcast?companyId=c1", R"({"content":"B"})"},
        {[&] { return r.saveFieldConfig(c, {}); }, "PUT", "/im/company/org/field-config?companyId=c1", "[]"},
        {[&] {
             // An empty last argument means a new subsidiary: a POST without an id, with c1 sent
             // as the parent company.
             return ignore(r.saveSubsidiary(c, QStringLiteral("N"), QStringLiteral("a.png"),
                                            QStringLiteral("Z"), QString()));
         },
         "POST", "/im/company/subsidiary",
         R"({"companyName":"N","companyCode":"Z","avatar":"a.png","parentCompanyId":"c1"})"},
        {[&] {
             // With s1 as the last argument the same method updates: PUT, with the id in both the
             // path and the body. The empty avatar is sent as "", while companyCode and
             // parentCompanyId are absent.
             return ignore(
                 r.saveSubsidiary(c, QStringLiteral("N"), QString(), QString(), QStringLiteral("s1")));
         },
         "PUT", "/im/company/subsidiary/s1", R"({"companyName":"N","avatar":"","id":"s1"})"},
        {[&] { return r.deleteSubsidiary(QStringLiteral("s1")); }, "DELETE", "/im/company/subsidiary/s1",
         nullptr},
        {[&] { return ignore(r.saveDepartment(c, QString(), QStringLiteral("N"), QString())); }, "POST",
         "/im/department/create", R"({"companyId":"c1","name":"N"})"},
        {[&] {
             // A second argument of d2 turns the creation above into an update. The company c1 and
             // the last argument d1 are passed as well, but neither appears in the body.
             return ignore(
                 r.saveDepartment(c, QStringLiteral("d2"), QStringLiteral("N"), QStringLiteral("d1")));
         },
         "PUT", "/im/department/update", R"({"id":"d2","name":"N"})"},
        {[&] { return r.setDepartmentStatus(QStringLiteral("d1"), 1); }, "PUT",
         "/im/company/org/department/d1/status?status=1", nullptr},
        {[&] { return r.deleteDepartmentWithStrategy(QStringLiteral("d2"), QStringLiteral("FORBID")); },
         "DELETE", "/im/company/org/department?departmentId=d2&strategy=FORBID",
         R"({"departmentId":"d2","strategy":"FORBID"})"},
        {[&] {
             // The optional third argument adds migrateToDepartmentId to both the query and the
             // body, which repeat each other. Without it, as in the FORBID row, the key is absent
             // from both.
             return r.deleteDepartmentWithStrategy(QStringLiteral("d2"), QStringLiteral("MIGRATE"),
                                                   QStringLiteral("d1"));
         },
         "DELETE", "/im/company/org/department?departmentId=d2&strategy=MIGRATE&migrateToDepartmentId=d1",
         R"({"departmentId":"d2","strategy":"MIGRATE","migrateToDepartmentId":"d1"})"},
        {[&] {
             // The list is given as d2, d1 on purpose: sortOrder comes from the position, counted
             // from 1, so d2 gets 1 and d1 gets 2. Numbering by id would give the opposite.
             return r.sortDepartments({d2, d1});
         },
         "PUT", "/im/company/org/department/sort",
         R"({"items":[{"id":"d2","sortOrder":1},{"id":"d1","sortOrder":2}]})"},
        {[&] { return r.setDepartmentLeaders(QStringLiteral("d1"), ab); }, "PUT",
         "/im/company/org/department/leaders", R"({"departmentId":"d1","userIds":["a","b"]})"},
        {[&] { return r.setDepartmentAdmins(QStringLiteral("d1"), ab, false); }, "PUT",
         "/im/company/org/department/d1/admins", R"({"userIds":["a","b"],"cascadeSubDept":false})"},
        {[&] {
             // The flag true is sent as the number 1, unlike cascadeSubDept in the row above,
             // which stays a JSON boolean.
             return r.updateDepartmentMember(QStringLiteral("d1"), QStringLiteral("u2"), true,
                                             QStringLiteral("t"));
         },
         "PUT", "/im/department/member",
         R"({"departmentId":"d1","userId":"u2","isPrimary":1,"jobTitle":"t"})"},
        {[&] { return r.moveDepartmentMembers(QStringLiteral("d1"), QStringLiteral("d2"), ab); }, "POST",
         "/im/department/members/move",
         R"({"fromDepartmentId":"d1","toDepartmentId":"d2","userIds":["a","b"]})"},
        {[&] { return r.removeDepartmentMember(QStringLiteral("d1"), QStringLiteral("u2")); }, "POST",
         "/im/department/member/remove", R"({"departmentId":"d1","userId":"u2"})"},
    };
    for (const RepositoryCall& row : calls) {
        // All rows share one test, so a failure needs the method and target to tell which row it
        // belongs to.
        SCOPED_TRACE(std::string(row.method) + " " + row.target);
        // Without this the count below would include the requests of earlier rows, and index 0
        // would be the first row's request.
        server.requests.clear();
        await(row.call());
        // Exactly one: a retry or the fetch of a second page would also fail here. The check is
        // fatal because index 0 is read next, and it ends the whole test, so later rows are not
        // tried.
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests[0].method, row.method);
        // The target is compared as text with its query, so the order of the parameters counts,
        // and so do empty ones such as "keyword=".
        EXPECT_EQ(server.requests[0].target, row.target);
        if (row.body) {
            // The body is parsed and written out again, so spacing in what was sent does not
            // matter. The order of the keys does: the expected texts have them unsorted, as in
            // companyName, industry, scale, so they must be listed in the order the body has them.
            EXPECT_EQ(server.requests[0].json().dump(), std::string(row.body));
        } else {
            // No body and an empty object are different expectations: leave() has to send "{}",
            // while markAnnouncementRead(), also a POST, has to send nothing.
            EXPECT_TRUE(server.requests[0].body.isEmpty());
        }
    }
}
