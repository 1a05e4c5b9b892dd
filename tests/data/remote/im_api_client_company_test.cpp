// The company, organisation and department endpoints: verb, path, query, body and how the
// answer is decoded, one row each; then the bodies that depend on their arguments, and the
// audit export, which reads its answer as text.
#include "im_api_client_test_support.h"

using namespace rest_test;
using namespace orvane;
using testing_support::await;

namespace {

// One record of every kind at once: each reader finds its own keys.
const Json kItem = {{"id", "i1"},
                    {"userId", "u1"},
                    {"companyName", "名"},
                    {"nickname", "名"},
                    {"title", "名"},
                    {"roleName", "名"},
                    {"roleCode", "名"},
                    {"permissionCode", "名"},
                    {"fieldCode", "名"},
                    {"name", "名"},
                    {"applicantNickname", "名"},
                    {"operatorNickname", "名"},
                    {"activeMemberCount", 3},
                    {"sentCount", 3}};

// The call's result reduced to one text, so every row can say what it decoded.
template <typename T, typename Pick>
QCoro::Task<QString> read(QCoro::Task<T> task, Pick pick) {
    // The task is a by-value parameter, so it lives in this coroutine's frame until it finishes.
    // It has to be moved because a QCoro task cannot be copied. If the call fails, the exception
    // leaves here and pick never runs, which is how the failure checks further down see it.
    const T value = co_await std::move(task);
    co_return pick(value);
}
// Gives a call without a result the same type as read, so both kinds fit in Row::call. The null
// QString it returns compares equal to the empty text that Row::decoded holds by default, so
// success-only rows need no decoded value.
QCoro::Task<QString> done(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return QString();
}
// Builds a picker for lists, including the pages, which the client hands back as plain lists.
// value(0) yields a default-constructed record when the list is empty, so a decoder that loses the
// record shows up as a text mismatch instead of an out-of-range access.
template <typename T>
auto first(QString T::*member) {
    return [member](const QList<T>& list) { return list.value(0).*member; };
}
// The same idea for calls that return one record. The member pointer is captured by value, so the
// picker stays valid after this function has returned.
template <typename T>
auto field(QString T::*member) {
    return [member](const T& value) { return value.*member; };
}
// For numeric members: the value becomes decimal text, so a count of 3 in kItem is compared with
// "3" in the row.
template <typename T>
auto count(qint64 T::*member) {
    return [member](const T& value) { return QString::number(value.*member); };
}

// The second argument is stored in level. The sorting row passes 9, 9 and 1 and still expects 1, 2
// and 3 in the body, which proves that the numbers sent come from the position in the list and not
// from what a record holds.
CompanyDepartmentRecord department(const char* id, qint64 sortOrderHeld) {
    CompanyDepartmentRecord d;
    d.id = QString::fromUtf8(id);
    d.level = sortOrderHeld;
    return d;
}

// Name and sort order are fixed, so both entries of the field-config row expect 工号 and 2.
// Visibility is not set here, yet the expected body has "ALL" for it; changing that default
// changes the row.
CompanyFieldConfig fieldConfig(const char* id, const char* code, bool required) {
    CompanyFieldConfig c;
    c.id = QString::fromUtf8(id);
    c.fieldCode = QString::fromUtf8(code);
    c.fieldName = QStringLiteral("工号");
    c.required = required;
    c.sortOrder = 2;
    return c;
}

// The tests steer the server through the reply member alone: they assign it, make a call, then
// look at server.requests. One signed-in client serves a whole test.
struct CompanyEndpoints : ClientFixture {
    CompanyEndpoints() {
        api.setSession(session("tok"));
        // The handler captures this and copies reply when a request arrives, not when it is
        // installed. A test can therefore assign a new reply between two calls without setting the
        // handler again.
        server.setHandler([this](const Request&) { return reply; });
    }
    // Success with null data is enough for calls that return nothing, while calls that read data
    // are expected to fail on it.
    Reply reply = LocalHttpResponder::envelope(nullptr);
};

// How `data` is read: P a page, A an array of objects, O an object, S success only.
enum class Data { P, A, O, S };

// One endpoint and what it must send and return. The texts are string literals, so the bare
// pointers stay valid, and they are UTF-8, which is why decoded goes through fromUtf8 before it is
// compared.
struct Row {
    // A function and not a task, because the loop starts the same call up to three times (good
    // answer, missing data, refusal) and a task stands for a single run.
    std::function<QCoro::Task<QString>()> call;
    const char* method;
    const char* target;
    const char* body;  // nullptr: no body at all
    Data data;
    const char* decoded = "";
};

}  // namespace

TEST_F(CompanyEndpoints, RequestsAndDecodingOfEveryEndpoint) {
    // The record as it was before the edit. The update row expects c1, CODE and a.png from here
    // beside the values passed as arguments, so fields the caller does not edit are sent back and
    // not dropped.
    CompanyDetail current;
    current.id = QStringLiteral("c1");
    current.companyCode = QStringLiteral("CODE");
    current.avatar = QStringLiteral("a.png");
    // The slash shows where escaping applies: paths and queries expect c%2F1, while JSON bodies
    // carry c/1 unchanged.
    const QString c = QStringLiteral("c/1");  // an id that must stay one path segment
    const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
    // The lambdas capture the locals above by reference, so the table must not outlive this test
    // body. Take care with the body column: of the POST calls that carry no values, leaving a
    // company expects "{}" but marking an announcement read expects nullptr.
    const Row rows[] = {
        // ---- companies, members, invitations, join requests ----
        {[&] { return read(api.fetchMyCompanies(), first(&CompanySummary::name)); }, "GET",
         "/im/company/my/page?page=1&pageSize=100&keyword=", nullptr, Data::P, "名"},
        {[&] {
             // Creating trims its texts and leaves out those that end up empty: "  新公司 " is sent
             // as 新公司, while the blank second argument and the null fourth one have no key in the
             // body. isPublic is sent even when false.
             return read(
                 api.createCompany(QStringLiteral("  新公司 "), QStringLiteral("   "),
                                   QStringLiteral(" 软件 "), QString(), QStringLiteral("杭州"), false),
                 field(&CompanyDetail::companyName));
         },
         "POST", "/im/company",
         R"({"companyName":"新公司","industry":"软件","address":"杭州","isPublic":false})", Data::O, "名"},
        {[&] {
             // The company name is the exception to leaving out empty texts: its key stays, with
             // "". The optional last argument is the avatar and is trimmed like the others.
             return read(api.createCompany(QString(), QString(), QString(), QString(), QString(), true,
                                           QStringLiteral(" x.png ")),
                         field(&CompanyDetail::id));
         },
         "POST", "/im/company", R"({"companyName":"","avatar":"x.png","isPublic":true})", Data::O, "i1"},
        {[&] {
             // Updating differs from creating: " 名 " keeps its spaces, and empty texts are sent as
             // "" instead of being left out, so a field the user has cleared reaches the server as
             // cleared.
             return read(api.updateCompany(current, QStringLiteral(" 名 "), QString(), QStringLiteral("i"),
                                           QStringLiteral("s"), QString(), QStringLiteral("1"), true),
                         field(&CompanyDetail::companyName));
         },
         "PUT", "/im/company/update",
         R"({"id":"c1","companyName":" 名 ","companyCode":"CODE","avatar":"a.png","description":"","industry":"i","scale":"s","address":"","contactPhone":"1","isPublic":true})",
         Data::O, "名"},
        {[&] { return read(api.fetchCompanyDetail(c), field(&CompanyDetail::companyName)); }, "GET",
         "/im/company/c%2F1", nullptr, Data::O, "名"},
        {[&] { return done(api.deleteCompany(c)); }, "DELETE", "/im/company/c%2F1", nullptr, Data::S},
        {[&] { return done(api.leaveCompany(c)); }, "POST", "/im/company/c%2F1/leave", "{}", Data::S},
        {[&] { return done(api.transferCompany(c, QStringLiteral("u2"))); }, "POST",
         "/im/company/transfer-boss", R"({"companyId":"c/1","newBossUserId":"u2"})", Data::S},
        {[&] { return read(api.fetchCompanyMembers(c, QString()), first(&CompanyMemberRecord::nickname)); },
         "GET", "/im/company/c%2F1/members?keyword=&page=1&pageSize=200&includeSubsidiaries=false", nullptr,
         Data::P, "名"},
        {[&] {
             // The keyword is not trimmed: " 张 " becomes %20%E5%BC%A0%20, its UTF-8 bytes with a
             // %20 on each side. In the row above, an empty keyword still leaves "keyword=" in the
             // query.
             return read(api.fetchCompanyMembers(c, QStringLiteral(" 张 ")),
                         first(&CompanyMemberRecord::userId));
         },
         "GET",
         "/im/company/c%2F1/members?keyword=%20%E5%BC%A0%20&page=1&pageSize=200&includeSubsidiaries=false",
         nullptr, Data::P, "u1"},
        {[&] { return read(api.fetchCompanyContacts(c), field(&CompanyContacts::companyName)); }, "GET",
         "/im/company/c%2F1/contacts", nullptr, Data::O, "名"},
        {[&] {
             // Both texts go out as given: " 7 " keeps its spaces and the null job title becomes
             // "", not a missing key.
             return done(api.editCompanyMember(c, QStringLiteral("u"), QStringLiteral(" 7 "), QString()));
         },
         "PUT", "/im/company/org/member/edit",
         R"({"companyId":"c/1","userId":"u","employeeNo":" 7 ","jobTitle":""})", Data::S},
        {[&] { return done(api.removeCompanyMember(c, QStringLiteral("u/2"))); }, "DELETE",
         "/im/company/c%2F1/member/u%2F2", nullptr, Data::S},
        {[&] { return done(api.importCompanyMembers(c, ab)); }, "POST", "/im/company/org/import",
         R"({"companyId":"c/1","rows":[{"userId":"a"},{"userId":"b"}]})", Data::S},
        {[&] { return done(api.inviteCompanyUser(c, QStringLiteral("u"))); }, "POST", "/im/company/invite",
         R"({"companyId":"c/1","inviteeUserId":"u"})", Data::S},
        {[&] { return read(api.fetchCompanyInvites(c), first(&CompanyInvite::companyName)); }, "GET",
         "/im/company/c%2F1/invite/page?page=1&pageSize=100", nullptr, Data::P, "名"},
        {[&] { return read(api.fetchMyCompanyInvites(), first(&CompanyInvite::id)); }, "GET",
         "/im/company/invites/my?page=1&pageSize=100", nullptr, Data::P, "i1"},
        {[&] { return done(api.handleMyCompanyInvite(QStringLiteral("v?1"), true)); }, "POST",
         "/im/company/invites/v%3F1/accept", "{}", Data::S},
        {[&] { return done(api.handleMyCompanyInvite(QStringLiteral("v1"), false)); }, "POST",
         "/im/company/invites/v1/reject", "{}", Data::S},
        {[&] { return done(api.applyToCompany(c, QString())); }, "POST", "/im/company/c%2F1/join-requests",
         R"({"remark":""})", Data::S},
        {[&] { return done(api.applyToCompany(c, QStringLiteral(" 你好 "))); }, "POST",
         "/im/company/c%2F1/join-requests", R"({"remark":" 你好 "})", Data::S},
        {[&] { return read(api.fetchCompanyJoinRequests(c), first(&CompanyJoinRequest::applicantNickname)); },
         "GET", "/im/company/c%2F1/join-requests?page=1&pageSize=100", nullptr, Data::P, "名"},
        {[&] { return done(api.handleCompanyJoinRequest(true, c, QStringLiteral("r1"))); }, "POST",
         "/im/company/c%2F1/join-requests/r1/handle", R"({"status":"accepted"})", Data::S},
        {[&] {
             // A remark of nothing but spaces is trimmed to nothing and its key left out, so this
             // body equals that of a rejection without a remark. Applying to a company, by
             // contrast, sends the remark untouched, even when it is empty.
             return done(api.handleCompanyJoinRequest(false, c, QStringLiteral("r1"), QStringLiteral("   ")));
         },
         "POST", "/im/company/c%2F1/join-requests/r1/handle", R"({"status":"rejected"})", Data::S},
        {[&] {
             return done(
                 api.handleCompanyJoinRequest(false, c, QStringLiteral("r1"), QStringLiteral(" 满员 ")));
         },
         "POST", "/im/company/c%2F1/join-requests/r1/handle", R"({"status":"rejected","remark":"满员"})",
         Data::S},
        {[&] {
             return read(api.discoverCompanies(QStringLiteral(" 科技")), first(&PublicCompany::companyName));
         },
         "GET", "/im/company/discover/search?keyword=%20%E7%A7%91%E6%8A%80&page=1&pageSize=100", nullptr,
         Data::P, "名"},
        {[&] { return read(api.fetchPublicCompanyProfile(c), field(&PublicCompanyDetail::companyName)); },
         "GET", "/im/company/public/c%2F1", nullptr, Data::O, "名"},

        // ---- organisation ----
        {[&] { return read(api.fetchCompanyRoles(c), first(&CompanyRoleRecord::roleName)); }, "GET",
         "/im/company/org/role/list?companyId=c%2F1", nullptr, Data::A, "名"},
        {[&] { return read(api.fetchCompanyPermissions(), first(&CompanyPermission::code)); }, "GET",
         "/im/company/permission/list", nullptr, Data::A, "名"},
        {[&] { return read(api.fetchCompanyRoleTemplates(), first(&CompanyRoleTemplate::roleCode)); }, "GET",
         "/im/company/role-template/list", nullptr, Data::A, "名"},
        {[&] {
             // The null description is sent as "", the level as a number, and the permission codes
             // in the order given.
             return done(api.createCompanyRole(c, QStringLiteral("HR"), QStringLiteral("人事"), QString(), 50,
                                               QStringLiteral("COMPANY"), ab));
         },
         "POST", "/im/company/org/role",
         R"({"companyId":"c/1","roleCode":"HR","roleName":"人事","roleLevel":50,"description":"","permissions":["a","b"],"dataScope":"COMPANY"})",
         Data::S},
        {[&] { return done(api.deleteCompanyRole(QStringLiteral("r/1"))); }, "DELETE",
         "/im/company/org/role/r%2F1", nullptr, Data::S},
        {[&] { return done(api.assignCompanyRolePermissions(QStringLiteral("r1"), ab)); }, "POST",
         "/im/company/org/role/r1/assign-perms", R"({"permissionCodes":["a","b"]})", Data::S},
        {[&] { return done(api.assignCompanyMemberRoles(c, QStringLiteral("u1"), {})); }, "POST",
         "/im/company/org/member/u1/assign-roles?companyId=c%2F1", R"({"roleIds":[]})", Data::S},
        {[&] { return read(api.fetchCompanyAnnouncements(c), first(&CompanyAnnouncement::title)); }, "GET",
         "/im/company/org/announcement/list?companyId=c%2F1&page=1&pageSize=100", nullptr, Data::P, "名"},
        {[&] {
             // Title and content are trimmed, line breaks included, so "\n正文 " becomes 正文. The
             // caller chooses neither NOTICE nor PUBLISHED: the client adds both. The company goes
             // in the query and is absent from the body.
             return read(
                 api.publishCompanyAnnouncement(c, QStringLiteral(" 通知 "), QStringLiteral("\n正文 "), true),
                 field(&CompanyAnnouncement::title));
         },
         "POST", "/im/company/org/announcement?companyId=c%2F1",
         R"({"title":"通知","content":"正文","announcementType":"NOTICE","pinned":true,"status":"PUBLISHED"})",
         Data::O, "名"},
        {[&] { return done(api.pinCompanyAnnouncement(QStringLiteral("n1"), false)); }, "PUT",
         "/im/company/org/announcement/n1/pin?pinned=false", "{}", Data::S},
        {[&] { return done(api.deleteCompanyAnnouncement(QStringLiteral("n1"))); }, "DELETE",
         "/im/company/org/announcement/n1", nullptr, Data::S},
        {[&] { return done(api.markCompanyAnnouncementRead(QStringLiteral("n1"))); }, "POST",
         "/im/company/org/announcement/n1/read", nullptr, Data::S},
        {[&] { return read(api.fetchCompanyStatistics(c), count(&CompanyStatistics::activeMemberCount)); },
         "GET", "/im/company/org/statistics?companyId=c%2F1", nullptr, Data::O, "3"},
        {[&] { return read(api.fetchCompanyAuditLog(c), first(&CompanyAuditRecord::operatorNickname)); },
         "GET", "/im/company/org/audit-log?companyId=c%2F1&page=1&pageSize=100", nullptr, Data::P, "名"},
        {[&] { return read(api.fetchCompanyMemberHistory(c), first(&CompanyMemberHistory::nickname)); },
         "GET", "/im/company/org/member/history?companyId=c%2F1&page=1&pageSize=100", nullptr, Data::P, "名"},
        {[&] {
             // The content is trimmed before sending, and the company is named only in the query.
             // The result is checked through sentCount, which is 3 in kItem.
             return read(api.broadcastCompanyMembers(c, QStringLiteral("  开会 ")),
                         count(&CompanyBroadcastResult::sentCount));
         },
         "POST", "/im/company/org/broadcast?companyId=c%2F1", R"({"content":"开会"})", Data::O, "3"},
        {[&] { return read(api.fetchCompanyFieldConfig(c), first(&CompanyFieldConfig::fieldCode)); }, "GET",
         "/im/company/org/field-config?companyId=c%2F1", nullptr, Data::A, "名"},
        {[&] {
             // The body is a bare array, not an object. The entry with an empty id has no "id"
             // key, and the required flag is written as 1 or 0 under "isRequired", not as true or
             // false.
             return done(api.saveCompanyFieldConfig(
                 c, {fieldConfig("f1", "employeeNo", true), fieldConfig("", "x", false)}));
         },
         "PUT", "/im/company/org/field-config?companyId=c%2F1",
         R"([{"id":"f1","fieldCode":"employeeNo","fieldName":"工号","visibility":"ALL","isRequired":1,"sortOrder":2},{"fieldCode":"x","fieldName":"工号","visibility":"ALL","isRequired":0,"sortOrder":2}])",
         Data::S},
        {[&] { return done(api.saveCompanyFieldConfig(c, {})); }, "PUT",
         "/im/company/org/field-config?companyId=c%2F1", "[]", Data::S},
        {[&] { return done(api.setCompanyVisibility(c, QStringLiteral("SELF_ONLY"))); }, "PUT",
         "/im/company/org/visibility", R"({"companyId":"c/1","contactVisibility":"SELF_ONLY"})", Data::S},
        {[&] { return read(api.fetchSubsidiaries(c), first(&CompanySubsidiary::companyName)); }, "GET",
         "/im/company/c%2F1/subsidiaries", nullptr, Data::A, "名"},
        {[&] {
             // An empty last argument means a new subsidiary: POST, with the company as
             // parentCompanyId. The name keeps its spaces, unlike in createCompany, and the empty
             // avatar and code are left out.
             return read(api.saveSubsidiary(c, QStringLiteral(" 子 "), QString(), QString(), QString()),
                         field(&CompanySubsidiary::companyName));
         },
         "POST", "/im/company/subsidiary", R"({"companyName":" 子 ","parentCompanyId":"c/1"})", Data::O,
         "名"},
        {[&] {
             // Mind the argument order: the avatar comes before the code, so s.png must land in
             // "avatar" and Z1 in "companyCode". Both are plain strings, so the compiler would not
             // notice a swap.
             return read(api.saveSubsidiary(c, QStringLiteral("子"), QStringLiteral("s.png"),
                                            QStringLiteral("Z1"), QString()),
                         field(&CompanySubsidiary::id));
         },
         "POST", "/im/company/subsidiary",
         R"({"companyName":"子","companyCode":"Z1","avatar":"s.png","parentCompanyId":"c/1"})", Data::O,
         "i1"},
        {[&] {
             // A non-empty last argument turns the same call into a PUT on that id, escaped in the
             // path and raw in the body. An empty avatar is now sent as "", while the empty code
             // is still left out and no parent is sent.
             return read(
                 api.saveSubsidiary(c, QStringLiteral("子"), QString(), QString(), QStringLiteral("s/9")),
                 field(&CompanySubsidiary::id));
         },
         "PUT", "/im/company/subsidiary/s%2F9", R"({"companyName":"子","avatar":"","id":"s/9"})", Data::O,
         "i1"},
        {[&] { return done(api.deleteSubsidiary(QStringLiteral("s9"))); }, "DELETE",
         "/im/company/subsidiary/s9", nullptr, Data::S},

        // ---- departments ----
        {[&] { return read(api.fetchDepartmentTree(c), first(&CompanyDepartmentRecord::name)); }, "GET",
         "/im/department/tree?companyId=c%2F1", nullptr, Data::A, "名"},
        {[&] {
             // An empty second argument selects create. Without a parent the "parentId" key is
             // left out, not sent as an empty text.
             return read(api.saveDepartment(c, QString(), QStringLiteral("研发部"), QString()),
                         field(&CompanyDepartmentRecord::name));
         },
         "POST", "/im/department/create", R"({"companyId":"c/1","name":"研发部"})", Data::O, "名"},
        {[&] {
             return read(api.saveDepartment(c, QString(), QStringLiteral("前端组"), QStringLiteral("d1")),
                         field(&CompanyDepartmentRecord::id));
         },
         "POST", "/im/department/create", R"({"companyId":"c/1","name":"前端组","parentId":"d1"})", Data::O,
         "i1"},
        {[&] {
             // With an id the call becomes an update that carries only id and name. The parent d1
             // is passed on purpose: it must not appear in the body, so saving a new name does not
             // ask for a move.
             return read(
                 api.saveDepartment(c, QStringLiteral("d2"), QStringLiteral("新名"), QStringLiteral("d1")),
                 field(&CompanyDepartmentRecord::id));
         },
         "PUT", "/im/department/update", R"({"id":"d2","name":"新名"})", Data::O, "i1"},
        {[&] {
             // The same values are expected twice, in the query and in the body of the DELETE; a
             // change to one has to be made to the other.
             return done(api.deleteDepartmentWithStrategy(QStringLiteral("d2"), QStringLiteral("MIGRATE"),
                                                          QStringLiteral("d1")));
         },
         "DELETE", "/im/company/org/department?departmentId=d2&strategy=MIGRATE&migrateToDepartmentId=d1",
         R"({"departmentId":"d2","strategy":"MIGRATE","migrateToDepartmentId":"d1"})", Data::S},
        {[&] {
             // Without a target department, migrateToDepartmentId disappears from both the query
             // and the body.
             return done(
                 api.deleteDepartmentWithStrategy(QStringLiteral("d1"), QStringLiteral("FORBID"), QString()));
         },
         "DELETE", "/im/company/org/department?departmentId=d1&strategy=FORBID",
         R"({"departmentId":"d1","strategy":"FORBID"})", Data::S},
        {[&] { return done(api.setDepartmentStatus(QStringLiteral("d/1"), 0)); }, "PUT",
         "/im/company/org/department/d%2F1/status?status=0", nullptr, Data::S},
        {[&] {
             // Positions count from 1 in list order: d3, d1, d2 get 1, 2, 3, although the records
             // hold 9, 9 and 1.
             return done(
                 api.sortDepartments({department("d3", 9), department("d1", 9), department("d2", 1)}));
         },
         "PUT", "/im/company/org/department/sort",
         R"({"items":[{"id":"d3","sortOrder":1},{"id":"d1","sortOrder":2},{"id":"d2","sortOrder":3}]})",
         Data::S},
        {[&] { return done(api.sortDepartments({})); }, "PUT", "/im/company/org/department/sort",
         R"({"items":[]})", Data::S},
        {[&] {
             return read(api.fetchDepartmentMembers(QStringLiteral("d/1")),
                         first(&DepartmentMemberRecord::nickname));
         },
         "GET", "/im/department/d%2F1/members", nullptr, Data::A, "名"},
        {[&] { return done(api.addDepartmentMember(QStringLiteral("d1"), QStringLiteral("u1"))); }, "POST",
         "/im/department/member/add", R"({"departmentId":"d1","userId":"u1","isPrimary":0})", Data::S},
        {[&] {
             // The primary flag is sent as 1 or 0, and the job title keeps its spaces.
             return done(api.updateDepartmentMember(QStringLiteral("d1"), QStringLiteral("u1"), true,
                                                    QStringLiteral(" 组长 ")));
         },
         "PUT", "/im/department/member",
         R"({"departmentId":"d1","userId":"u1","isPrimary":1,"jobTitle":" 组长 "})", Data::S},
        {[&] {
             // An empty job title is still sent as "", whereas adding a member sends no jobTitle
             // key at all.
             return done(
                 api.updateDepartmentMember(QStringLiteral("d1"), QStringLiteral("u1"), false, QString()));
         },
         "PUT", "/im/department/member", R"({"departmentId":"d1","userId":"u1","isPrimary":0,"jobTitle":""})",
         Data::S},
        {[&] { return done(api.moveDepartmentMembers(QStringLiteral("d1"), QStringLiteral("d2"), ab)); },
         "POST", "/im/department/members/move",
         R"({"fromDepartmentId":"d1","toDepartmentId":"d2","userIds":["a","b"]})", Data::S},
        {[&] { return done(api.removeDepartmentMember(QStringLiteral("d1"), QStringLiteral("u1"))); }, "POST",
         "/im/department/member/remove", R"({"departmentId":"d1","userId":"u1"})", Data::S},
        {[&] {
             return read(api.fetchDepartmentLeaders(QStringLiteral("d1")),
                         first(&DepartmentLeaderRecord::nickname));
         },
         "GET", "/im/company/org/department/d1/leaders", nullptr, Data::A, "名"},
        {[&] { return done(api.setDepartmentLeaders(QStringLiteral("d1"), {})); }, "PUT",
         "/im/company/org/department/leaders", R"({"departmentId":"d1","userIds":[]})", Data::S},
        {[&] {
             // Admins are decoded into the same record type as leaders. The setters differ,
             // though: leaders carry departmentId in the body, while admins put the department in
             // the path and add cascadeSubDept.
             return read(api.fetchDepartmentAdmins(QStringLiteral("d1")),
                         first(&DepartmentLeaderRecord::userId));
         },
         "GET", "/im/company/org/department/d1/admins", nullptr, Data::A, "u1"},
        {[&] { return done(api.setDepartmentAdmins(QStringLiteral("d/1"), ab, true)); }, "PUT",
         "/im/company/org/department/d%2F1/admins", R"({"userIds":["a","b"],"cascadeSubDept":true})",
         Data::S},
    };
    // Each row first gets a good answer, then, if it reads data, a success without data, and
    // finally a refusal.
    for (const Row& row : rows) {
        // All rows share the assertions below, so a failure would not tell which endpoint it
        // belongs to without this trace.
        SCOPED_TRACE(std::string(row.method) + " " + row.target);
        switch (row.data) {
            case Data::P:
                // The total of 500 far exceeds the single record listed. A call that went on to
                // fetch further pages would send more than the one request expected below.
                reply = LocalHttpResponder::envelope({{"list", Json::array({kItem})}, {"total", 500}});
                break;
            case Data::A:
                reply = LocalHttpResponder::envelope(Json::array({kItem}));
                break;
            case Data::O:
                reply = LocalHttpResponder::envelope(kItem);
                break;
            case Data::S:
                reply = LocalHttpResponder::envelope(nullptr);
                break;
        }
        // The failure checks at the end of the previous row also reached the server, so their
        // requests have to go before this call is counted.
        server.requests.clear();
        EXPECT_EQ(await(row.call()), QString::fromUtf8(row.decoded));
        expectOneRequest(server.requests, row.method, row.target, row.body);
        // A fatal assertion inside a helper only leaves that helper. This check ends the test, so
        // one broken row does not bring a run of follow-on failures.
        if (HasFatalFailure()) return;

        // Everything that reads data needs it; success-only calls ignore it.
        reply = LocalHttpResponder::envelope(nullptr);
        // Success-only rows already got null data as their good answer above, so running them
        // again here would show nothing new.
        if (row.data != Data::S) {
            EXPECT_EQ(messageOf(failureOf(row.call())), QStringLiteral("服务器响应缺少数据"));
        }
        // A refusal fails every call with the server's message.
        reply = LocalHttpResponder::envelope(nullptr, 403, "无权限");
        // The expected text is the code from the envelope in brackets, followed by the server's
        // message. This applies to success-only calls too: they ignore the data but not the code.
        EXPECT_EQ(messageOf(failureOf(row.call())), QStringLiteral("[403] 无权限"));
    }
}

TEST_F(CompanyEndpoints, ListsStopAtTheFirstPageAndRejectNonObjects) {
    Json list = Json::array();
    // Exactly 100 records fill the page size this endpoint asks for, so a short page cannot be the
    // reason for stopping. The ids are numbers, and the list must still decode.
    for (int i = 0; i < 100; ++i) list.push_back({{"id", i}});
    // 250 records at 100 a page make three pages, so the reply plainly says that more is
    // available.
    reply = LocalHttpResponder::envelope({{"list", list}, {"total", 250}, {"page", 1}, {"pageTotal", 3}});
    EXPECT_EQ(await(api.fetchCompanyJoinRequests(QStringLiteral("c1"))).size(), 100);
    EXPECT_EQ(server.requests.size(), 1);  // no second page

    // The valid record comes first, then a 7: one bad element has to fail the whole call instead
    // of being skipped or returning a shorter list.
    reply = LocalHttpResponder::envelope(Json::array({kItem, 7}));
    const QString m = messageOf(failureOf(api.fetchCompanyRoles(QStringLiteral("c1"))));
    // Only the prefix is compared, since the detail after the colon may vary; the full message is
    // printed if the check fails.
    EXPECT_TRUE(m.startsWith(QStringLiteral("服务器响应格式错误："))) << m.toStdString();
    // A summary with a number where a text belongs fails the whole list.
    reply = LocalHttpResponder::envelope({{"list", Json::array({{{"id", 1}, {"companyName", 5}}})}});
    EXPECT_TRUE(
        messageOf(failureOf(api.fetchMyCompanies())).startsWith(QStringLiteral("服务器响应格式错误：")));
}

// Unlike the calls in the table, the export succeeds with a body that is not an envelope, yet it
// must still recognise an envelope that carries a refusal.
TEST_F(CompanyEndpoints, AuditExportIsTheBodyTextUnlessTheServerRefused) {
    // Non-ASCII text and a final line break, both of which must come back unchanged once decoded
    // as UTF-8.
    const QByteArray csv = "操作人,操作,对象\n张伟,MEMBER_JOIN,李娜\n";
    Reply text;
    text.body = csv;
    text.headers = {{"Content-Type", "text/csv; charset=utf-8"}};
    reply = text;
    EXPECT_EQ(await(api.exportCompanyAuditLog(QStringLiteral("c/1"))), QString::fromUtf8(csv));
    // Fatal on purpose: the lines below index the first request, which must exist.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_EQ(server.requests[0].target, "/im/company/org/audit-log/export?companyId=c%2F1");
    // The token comes from the session set in the fixture, so the export must sign its request
    // although it reads the answer differently.
    EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok");

    // A reply left at its defaults must give an empty text, not the missing-data error that the
    // calls in the table report.
    reply = Reply{};
    EXPECT_EQ(await(api.exportCompanyAuditLog(QStringLiteral("c1"))), QString());
    // JSON text that is no envelope is still the file.
    text.body = R"({"rows":[]})";
    // Only the body was replaced, so this reply still carries the text/csv header.
    reply = text;
    EXPECT_EQ(await(api.exportCompanyAuditLog(QStringLiteral("c1"))), QStringLiteral(R"({"rows":[]})"));

    // An error is never handed back as the exported file.
    reply = LocalHttpResponder::envelope(nullptr, 403, "无权限导出审计日志");
    // The refusal arrives where file text is expected, and it must surface with the same "[code]
    // message" form as in the other endpoints.
    EXPECT_EQ(messageOf(failureOf(api.exportCompanyAuditLog(QStringLiteral("c1")))),
              QStringLiteral("[403] 无权限导出审计日志"));
    reply = LocalHttpResponder::json(500, {{"code", 500}, {"message", "服务器繁忙"}});
    // Here the status carried by the failure is checked instead of its text, so a caller can tell
    // a server error by number.
    EXPECT_EQ(statusOf(failureOf(api.exportCompanyAuditLog(QStringLiteral("c1")))), 500);
}
