// The development server's companies: every endpoint family answers the shape the client reads,
// the server refuses what the caller's role does not allow, and changes outlive a restart.
#include "dev_server_fixture.h"

#include <QDateTime>

#include <functional>
#include <map>

#include <gtest/gtest.h>

using devserver::DevServer;
using devserver::Json;
using devserver_testing::Answer;
using devserver_testing::DevServerDataFolderTest;
using devserver_testing::DevServerTest;

namespace {

constexpr const char* kAofan = "20001";    // demo an administrator, 王强 the boss
constexpr const char* kQinghe = "20002";   // demo a plain member
constexpr const char* kDenied = "无权限查看审计日志";

// Helpers in two layers: call() expects HTTP status 200 and returns the whole envelope, data()
// also expects code 200 and returns its data. The server refuses with HTTP 200 and another code in
// the envelope, so tests of refusals use call() and the others data().
class CompanyTest : public DevServerTest {
protected:
    // The seed is laid out before the wall clock; new rows must come after it.
    CompanyTest() { nowMs_ = QDateTime::currentMSecsSinceEpoch(); }

    // Signs in anew on every call, so the token belongs to a session that starts with the user's
    // roles as they are now.
    QString tokenOf(const char* username) { return text(login(username)["data"]["accessToken"]); }
    // An account that signs in only through its login source.
    QString tokenOf(const char* username, const char* source) {
        // Written out here because the login has to name its sourceAppId.
        const Json body{{"username", username}, {"password", "demo123"}, {"sourceAppId", source},
                        {"deviceId", "dev-1"},   {"platform", "pc"}};
        return text(send("POST", "/im/auth/login", QByteArray::fromStdString(body.dump())).json()["data"]["accessToken"]);
    }
    // A null body is sent as no body at all, while Json::object() is sent as "{}"; posts without
    // fields use the latter.
    Json call(const QByteArray& verb, const QString& path, const QString& token, const Json& body = nullptr) {
        const Answer answer = send(verb, path, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), token);
        EXPECT_EQ(answer.status, 200) << path.toStdString();
        return answer.json();
    }
    // A refused call is recorded as a failure with its full answer, but the test goes on with
    // whatever data came back.
    Json data(const QByteArray& verb, const QString& path, const QString& token, const Json& body = nullptr) {
        const Json answer = call(verb, path, token, body);
        EXPECT_EQ(answer["code"], 200) << path.toStdString() << " " << answer.dump();
        return answer["data"];
    }
    // The user's role in one company, or null when he has none there. The pointer leads into
    // `session`, which must outlive it.
    static const Json* roleIn(const Json& session, const char* companyId) {
        for (const Json& role : session["companyRoles"])
            if (role["companyId"] == companyId) return &role;
        return nullptr;
    }
};

// What an answer's data looks like: one object, a plain array, a page (an object with "list" and
// "total"), or null for a change that only reports success.
enum class Shape { Object, Array, Page, Success };

TEST_F(CompanyTest, EveryEndpointAnswersDemoWithTheShapeTheClientReads) {
    const QString token = tokenOf("demo");
    const Json tree = data("GET", "/im/department/tree?companyId=20001", token);
    // Asserted before the tree is indexed below; a missing department would otherwise be read out
    // of range.
    ASSERT_EQ(tree.size(), 6u);
    // Department ids are taken from the tree, so the test depends on the order of the seeded
    // departments and not on their ids.
    const std::string rd = tree[1]["id"];       // 研发中心
    const std::string front = tree[1]["children"][0]["id"];  // 前端组
    const QString dept = QString::fromStdString(front);
    struct Case {
        QByteArray verb;
        QString path;
        Json body;
        Shape shape;
        const char* key;  // a key the client reads, on the object or the first row
    };
    // The cases run in this order on one server. The reads stand first and the calls that send or
    // change something last, so the reads see the untouched seed; a new case that changes data
    // belongs at the end.
    const std::vector<Case> cases{
        {"GET", "/im/company/my/page?page=1&pageSize=100&keyword=", nullptr, Shape::Page, "memberRoleName"},
        {"GET", "/im/company/20001", nullptr, Shape::Object, "companyCode"},
        {"GET", "/im/company/20001/members?keyword=&page=1&pageSize=200&includeSubsidiaries=false", nullptr, Shape::Page,
         "employeeNo"},
        {"GET", "/im/company/20001/contacts", nullptr, Shape::Object, "leadershipMembers"},
        {"GET", "/im/company/20001/invite/page?page=1&pageSize=100", nullptr, Shape::Page, "inviteeNickname"},
        {"GET", "/im/company/invites/my?page=1&pageSize=100", nullptr, Shape::Page, "inviterNickname"},
        {"GET", "/im/company/20001/join-requests?page=1&pageSize=100", nullptr, Shape::Page, "applicantNickname"},
        {"GET", "/im/company/discover/search?keyword=&page=1&pageSize=100", nullptr, Shape::Page, "relation"},
        {"GET", "/im/company/public/20003", nullptr, Shape::Object, "pendingInviteId"},
        {"GET", "/im/company/org/role/list?companyId=20001", nullptr, Shape::Array, "permissions"},
        {"GET", "/im/company/permission/list", nullptr, Shape::Array, "permissionCode"},
        {"GET", "/im/company/role-template/list", nullptr, Shape::Array, "permissionCodes"},
        {"GET", "/im/company/org/announcement/list?companyId=20001&page=1&pageSize=100", nullptr, Shape::Page, "read"},
        {"GET", "/im/company/org/statistics?companyId=20001", nullptr, Shape::Object, "newJoin7dCount"},
        {"GET", "/im/company/org/audit-log?companyId=20001&page=1&pageSize=100", nullptr, Shape::Page, "operatorNickname"},
        {"GET", "/im/company/org/member/history?companyId=20001&page=1&pageSize=100", nullptr, Shape::Page, "leaveType"},
        {"GET", "/im/company/org/field-config?companyId=20001", nullptr, Shape::Array, "isRequired"},
        {"GET", "/im/company/20001/subsidiaries", nullptr, Shape::Array, "companyCode"},
        {"GET", "/im/department/" + dept + "/members", nullptr, Shape::Array, "isPrimary"},
        {"GET", "/im/company/org/department/" + dept + "/leaders", nullptr, Shape::Array, "jobTitle"},
        {"GET", "/im/company/org/department/" + dept + "/admins", nullptr, Shape::Array, "nickname"},
        {"POST", "/im/company/org/broadcast?companyId=20001", {{"content", " 今晚发版，请留意群消息 "}}, Shape::Object, "sentCount"},
        {"PUT", "/im/company/org/visibility", {{"companyId", kAofan}, {"contactVisibility", "DEPARTMENT_TREE"}}, Shape::Success, nullptr},
        {"POST", "/im/department/create", {{"companyId", kAofan}, {"name", "Web 小组"}, {"parentId", front}}, Shape::Object, "level"},
        {"PUT", "/im/company/org/department/sort", {{"items", Json::array({{{"id", front}, {"sortOrder", 2}}})}}, Shape::Success, nullptr},
        {"PUT", "/im/company/org/department/" + QString::fromStdString(rd) + "/status?status=0", nullptr, Shape::Success, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb.toStdString() + " " + c.path.toStdString());
        // data() already checks the envelope, which leaves only the shape and the key to look at.
        const Json d = data(c.verb, c.path, token, c.body);
        // Where `key` is looked up: the object itself, or the first row of an array or page. It
        // points into `d` and is valid for this round only.
        const Json* row = &d;
        switch (c.shape) {
        case Shape::Object: ASSERT_TRUE(d.is_object()); break;
        // An empty array would have the right type but no row to check, so it counts as a failure.
        case Shape::Array: ASSERT_TRUE(d.is_array() && !d.empty()); row = &d[0]; break;
        case Shape::Page:
            ASSERT_TRUE(d.is_object() && d["list"].is_array() && !d["list"].empty()) << d.dump();
            // Holds because the requested pages are larger than the seeded lists: the 60 members,
            // for example, fit a page of 200. A seed with more than 100 rows in a list would break
            // it.
            EXPECT_EQ(d["total"], d["list"].size());
            row = &d["list"][0];
            break;
        case Shape::Success: EXPECT_TRUE(d.is_null()); break;
        }
        // Only the presence of the key is checked, and a null value passes. Success cases have no
        // key.
        if (c.key) {
            EXPECT_TRUE(row->contains(c.key)) << row->dump();
        }
    }
}

// Pins down the seed that the other tests lean on. A change to the seeded people, departments,
// roles or announcements shows here first.
TEST_F(CompanyTest, TheSeedHoldsTheDemoCompanyItsSecondCompanyAndACompanylessUser) {
    const QString demo = tokenOf("demo");
    const Json mine = data("GET", "/im/company/my/page?page=1&pageSize=100&keyword=", demo)["list"];
    // demo's two companies come in a fixed order, 奥凡 as an administrator and then 20002 as a plain
    // member.
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["companyName"], "杭州奥凡科技有限公司");
    EXPECT_EQ(mine[0]["memberRoleName"], "管理员");
    EXPECT_EQ(mine[0]["memberCount"], 60);
    EXPECT_EQ(mine[1]["id"], kQinghe);
    EXPECT_EQ(mine[1]["memberRole"], "member");

    const Json members = data("GET", "/im/company/20001/members?keyword=&page=1&pageSize=200&includeSubsidiaries=false", demo);
    EXPECT_EQ(members["total"], 60);
    // The keyword also matches employee numbers: AF0003 is in nobody's name, yet it finds 李娜.
    const Json found = data("GET", "/im/company/20001/members?keyword=AF0003&page=1&pageSize=200", demo)["list"];
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["nickname"], "李娜");
    EXPECT_EQ(found[0]["primaryDepartmentName"], "交互设计组");

    // Three levels of departments: 研发中心 › 前端组 › 桌面端小组.
    const Json tree = data("GET", "/im/department/tree?companyId=20001", demo);
    EXPECT_EQ(tree[1]["name"], "研发中心");
    EXPECT_EQ(tree[1]["children"][0]["children"][0]["name"], "桌面端小组");
    // Levels count from 0 at the top, so the third level is 2.
    EXPECT_EQ(tree[1]["children"][0]["children"][0]["level"], 2);

    const Json roles = data("GET", "/im/company/org/role/list?companyId=20001", demo);
    // Five roles, with 老板 in front; the one at index 3 is not built in.
    ASSERT_EQ(roles.size(), 5u);
    EXPECT_EQ(roles[0]["roleName"], "老板");
    EXPECT_EQ(roles[3]["isBuiltin"], 0);

    const Json announcements = data("GET", "/im/company/org/announcement/list?companyId=20001&page=1&pageSize=100", demo)["list"];
    // The pinned announcement leads the list, which is why other tests expect a new unpinned one
    // at index 1.
    EXPECT_EQ(announcements[0]["pinned"], true);
    int unread = 0;
    // The comparison adds 1 for each unread announcement.
    for (const Json& a : announcements) unread += a["read"] == false;
    EXPECT_GE(unread, 2);

    // Uses send() and not data(), because a successful export is bare CSV without an envelope.
    const std::string csv = send("GET", "/im/company/org/audit-log/export?companyId=20001", {}, demo).body.toStdString();
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 41);  // the header and 40 entries
    // rfind from position 0 can match only at the start, so this checks that the text begins with
    // the header line.
    EXPECT_EQ(csv.rfind("时间,操作人,操作,对象,IP\n", 0), 0u);

    // 许阳 belongs to no company; an invitation from 奥凡 waits for him.
    const QString xu = tokenOf("xuyang");
    // Both the session and the company list must be empty, as they are separate answers to the
    // same question.
    EXPECT_TRUE(login("xuyang")["data"]["companyRoles"].empty());
    EXPECT_TRUE(data("GET", "/im/company/my/page?page=1&pageSize=100&keyword=", xu)["list"].empty());
    const Json invites = data("GET", "/im/company/invites/my?page=1&pageSize=100", xu)["list"];
    ASSERT_EQ(invites.size(), 1u);
    EXPECT_EQ(invites[0]["status"], "pending");
}

// A department's head count is the same in the department tree and in the address book, which
// counts a person once for each department that lists them: 研发中心 holds the desktop engineer
// who also helps the mobile group twice.
TEST_F(CompanyTest, TheDepartmentTreeCountsMembersAsTheAddressBookDoes) {
    const QString demo = tokenOf("demo");
    // Head count by department id, taken from the address book and compared with the tree below.
    std::map<std::string, qint64> listed;
    // A department's count is its own members plus the counts of its children, each stored on the
    // way up. People are not made unique, so somebody listed in two departments under the same
    // parent adds 2 to that parent. It is a std::function because the lambda calls itself.
    std::function<qint64(const Json&)> count = [&](const Json& node) {
        qint64 total = qint64(node["members"].size());
        for (const Json& child : node["children"]) total += count(child);
        listed[node["departmentId"].get<std::string>()] = total;
        return total;
    };
    const Json book = data("GET", "/im/company/20001/contacts", demo);
    for (const Json& top : book["departments"]) count(top);
    int compared = 0;
    // Checks each department twice: its total against the address book, and its total against its
    // own members plus its children's totals. A failing ASSERT leaves only the current call, so
    // that department is then missing from `compared`.
    std::function<void(const Json&)> check = [&](const Json& department) {
        const std::string id = department["id"].get<std::string>();
        ASSERT_TRUE(listed.count(id)) << id;
        EXPECT_EQ(department["totalMemberCount"].get<qint64>(), listed[id]) << department["name"];
        qint64 own = department["memberCount"].get<qint64>();
        for (const Json& child : department["children"]) {
            // Direct children are enough, since their totals already include everything beneath
            // them.
            own += child["totalMemberCount"].get<qint64>();
            check(child);
        }
        EXPECT_EQ(department["totalMemberCount"].get<qint64>(), own) << department["name"];
        ++compared;
    };
    const Json tree = data("GET", "/im/department/tree?companyId=20001", demo);
    for (const Json& top : tree) check(top);
    // Each department of the tree was found in the address book; equal counts show the reverse,
    // that the book has none the tree lacks.
    EXPECT_EQ(compared, int(listed.size()));
    ASSERT_EQ(tree[1]["name"], "研发中心");
    // A fixed number besides the comparisons, which would also hold if both sides made the same
    // mistake. Counting each person once would give less than 31.
    EXPECT_EQ(tree[1]["totalMemberCount"], 31);
}

// The server says no where the caller's role does not allow: outsiders are not members, members
// lack the permission; the audit export refuses with an envelope, not CSV.
TEST_F(CompanyTest, CallsTheRoleDoesNotAllowAreRefusedWithTheServersMessage) {
    const QString demo = tokenOf("demo");
    const Json session = login()["data"];
    // Asserted because the next line follows the pointer. demo does have a role in the second
    // company, but one without any permission, which is what the refusals below rest on.
    ASSERT_NE(roleIn(session, kQinghe), nullptr);
    EXPECT_EQ((*roleIn(session, kQinghe))["permissionCodes"], Json::array());

    struct Case {
        const char* user;
        QByteArray verb;
        QString path;
        Json body;
        int code;
        const char* message;
    };
    // The code tells the kinds of refusal apart: 403 for a caller who lacks the permission or is
    // no member, 404 for a company that does not exist. The message matters as well, since it says
    // which permission was missing. demo is refused even in 20001, where he is an administrator,
    // when he tries to dissolve the company.
    const std::vector<Case> cases{
        {"demo", "GET", "/im/company/org/audit-log?companyId=20002&page=1&pageSize=100", nullptr, 403, kDenied},
        {"demo", "GET", "/im/company/org/statistics?companyId=20002", nullptr, 403, "无权限查看数据统计"},
        {"demo", "POST", "/im/company/org/announcement?companyId=20002", {{"title", "t"}, {"content", "c"}}, 403, "无权限发布公告"},
        {"demo", "DELETE", "/im/company/20002/member/12009", nullptr, 403, "无权限移除成员"},
        {"demo", "GET", "/im/company/20002/join-requests?page=1&pageSize=100", nullptr, 403, "无权限查看加入申请"},
        {"demo", "DELETE", "/im/company/20001", nullptr, 403, "无权限解散公司"},
        {"lina", "POST", "/im/company/invite", {{"companyId", kAofan}, {"inviteeUserId", "10009"}}, 403, "无权限邀请成员"},
        {"xuyang", "GET", "/im/company/20001", nullptr, 403, "你不是该公司成员"},
        {"xuyang", "GET", "/im/department/tree?companyId=20001", nullptr, 403, "你不是该公司成员"},
        {"demo", "GET", "/im/company/99999", nullptr, 404, "公司不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.path.toStdString());
        // call() and not data(), because the refusal is in the envelope of an answer with HTTP
        // status 200.
        const Json answer = call(c.verb, c.path, tokenOf(c.user), c.body);
        EXPECT_EQ(answer["code"], c.code);
        EXPECT_EQ(answer["message"], c.message);
    }
    const Answer exported = send("GET", "/im/company/org/audit-log/export?companyId=20002", {}, demo);
    // The client has to tell a refusal from a file, so the refused export must be JSON and must
    // not be labelled as CSV.
    EXPECT_EQ(exported.json()["message"], "无权限导出审计日志");
    EXPECT_FALSE(exported.contentType.startsWith("text/csv"));
    // Nothing was changed by the refused calls.
    EXPECT_EQ(data("GET", "/im/company/20002", tokenOf("zhouhaifeng"))["memberCount"], 10);
}

// The server allows exactly what the client offers: "删除" of an announcement to those who
// publish or delete them, "邀请成员" into a subsidiary to those who manage it from the parent.
TEST_F(CompanyTest, TheServerAllowsWhatTheClientOffers) {
    const QString boss = tokenOf("wangqiang");
    // Creates a role with a single permission, finds its id and gives it to the user. One
    // permission per role is the point: an allowed call then proves that this permission is
    // enough, and a refused one that it is not.
    const auto grantOnly = [&](const char* code, const char* permission, const char* userId) {
        data("POST", "/im/company/org/role", boss,
             {{"companyId", kAofan}, {"roleCode", code}, {"roleName", code}, {"permissions", Json::array({permission})}});
        // The id is looked up by roleCode in the role list, so each call needs a code of its own.
        QString roleId;
        for (const Json& role : data("GET", "/im/company/org/role/list?companyId=20001", boss))
            if (role["roleCode"] == code) roleId = text(role["id"]);
        data("POST", QStringLiteral("/im/company/org/member/%1/assign-roles?companyId=20001").arg(userId), boss,
             {{"roleIds", Json::array({roleId.toStdString()})}});
    };
    grantOnly("PUBLISHER", "ANNOUNCEMENT_PUBLISH", "10002");      // lina
    grantOnly("SUBSIDIARY_ADMIN", "COMPANY_INFO_MANAGE", "10004");  // 赵敏
    grantOnly("RECRUITER", "MEMBER_INVITE", "10005");              // 刘洋

    const QString lina = tokenOf("lina");
    // lina can publish but was not given a separate permission to delete. The deletion below must
    // still succeed.
    data("POST", "/im/company/org/announcement?companyId=20001", lina, {{"title", "临时通知"}, {"content", "下午停电"}});
    // Index 1, because the seeded pinned announcement stays at 0 and the new one is the newest of
    // the rest. That holds because the fixture moves the server's clock to the present.
    const std::string published =
        data("GET", "/im/company/org/announcement/list?companyId=20001&page=1&pageSize=100", lina)["list"][1]["id"];
    EXPECT_EQ(call("DELETE", "/im/company/org/announcement/" + QString::fromStdString(published), lina)["code"], 200);

    // Company 20011 is a subsidiary of 20001, and the rights used here were granted in the parent.
    const Json intoSubsidiary{{"companyId", "20011"}, {"inviteeUserId", "10009"}};
    // Managing the parent's company information is enough to invite into the subsidiary.
    EXPECT_EQ(call("POST", "/im/company/invite", tokenOf("zhaomin"), intoSubsidiary)["code"], 200);
    // The right to invite in the parent does not reach down into the subsidiary; the last call
    // shows that the same user may use it in the parent itself.
    const Json refusedAnswer = call("POST", "/im/company/invite", tokenOf("liuyang"), intoSubsidiary);
    EXPECT_EQ(refusedAnswer["code"], 403);
    EXPECT_EQ(refusedAnswer["message"], "无权限邀请成员");
    EXPECT_EQ(call("POST", "/im/company/invite", tokenOf("liuyang"), {{"companyId", kAofan}, {"inviteeUserId", "12001"}})["code"],
              200);
}

// A role changed on the server is obeyed at once and reaches the client's session at its next
// refresh; other changes show on the next load.
TEST_F(CompanyTest, ChangesShowOnTheNextLoadAndRolesInTheNextSession) {
    // Kept whole: the access token is used with the old session and the refresh token later to
    // renew it.
    const Json demoSession = login()["data"];
    const QString demo = text(demoSession["accessToken"]);
    const QString boss = tokenOf("zhouhaifeng");
    QString adminRole;
    // The role id is found by its code, since each company has its own list of roles.
    for (const Json& role : data("GET", "/im/company/org/role/list?companyId=20002", boss))
        if (role["roleCode"] == "ADMIN") adminRole = text(role["id"]);
    data("POST", "/im/company/org/member/10001/assign-roles?companyId=20002", boss, {{"roleIds", Json::array({adminRole.toStdString()})}});

    // The token dates from before the role was assigned, and the call is allowed all the same: the
    // server checks the current roles, not those the session was issued with.
    EXPECT_EQ(call("GET", "/im/company/org/audit-log?companyId=20002&page=1&pageSize=100", demo)["code"], 200);
    const Answer renewed = refresh(demoSession["refreshToken"]);
    // Copied within this statement, because roleIn returns a pointer into the answer, which is a
    // temporary here.
    const Json role = *roleIn(renewed.json()["data"], kQinghe);
    EXPECT_EQ(role["roleCodes"], Json::array({"ADMIN"}));
    // The permission behind the audit log call above, which the client needs in its session to
    // offer the page.
    EXPECT_NE(std::find(role["permissionCodes"].begin(), role["permissionCodes"].end(), "AUDIT_LOG_VIEW"),
              role["permissionCodes"].end());

    // 许阳 accepts the invitation: one more member, the company in his list, the audit knows.
    const QString xu = tokenOf("xuyang");
    const std::string invite = data("GET", "/im/company/invites/my?page=1&pageSize=100", xu)["list"][0]["id"];
    data("POST", "/im/company/invites/" + QString::fromStdString(invite) + "/accept", xu, Json::object());
    // An invitation can be accepted once. The second try is refused and so cannot add the member
    // twice.
    EXPECT_EQ(call("POST", "/im/company/invites/" + QString::fromStdString(invite) + "/accept", xu, Json::object())["message"],
              "该邀请已处理");
    EXPECT_EQ(data("GET", "/im/company/my/page?page=1&pageSize=100&keyword=", xu)["list"][0]["id"], kAofan);
    // The 60 seeded members and 许阳.
    EXPECT_EQ(data("GET", "/im/company/20001/members?keyword=&page=1&pageSize=200", demo)["total"], 61);
    // His earlier token belongs to a session without companies, so the role is looked for in a new
    // login.
    ASSERT_EQ(login("xuyang")["data"]["companyRoles"].size(), 1u);

    // The title is sent with spaces around it and must come back without them.
    data("POST", "/im/company/org/announcement?companyId=20001", demo,
         {{"title", " 周末团建 "}, {"content", "周六去西溪湿地"}, {"announcementType", "NOTICE"}, {"pinned", false}, {"status", "PUBLISHED"}});
    const Json list = data("GET", "/im/company/org/announcement/list?companyId=20001&page=1&pageSize=100", tokenOf("lina"))["list"];
    EXPECT_EQ(list[1]["title"], "周末团建");  // after the pinned one
    // The read mark belongs to each reader, and lina has not opened this one.
    EXPECT_EQ(list[1]["read"], false);
    const Json audit = data("GET", "/im/company/org/audit-log?companyId=20001&page=1&pageSize=100", demo);
    // The 40 seeded entries and this announcement make 41, with the newest entry first.
    EXPECT_EQ(audit["total"], 41);
    EXPECT_EQ(audit["list"][0]["action"], "ANNOUNCEMENT_PUBLISH");

    // An approved join request tells the applicant, who finds the company in her list.
    const QString sunli = tokenOf("oa_sunli", "orvane-oa");
    std::string request;
    // Each page is held in a local: a range over a member of a temporary outlives the temporary.
    const Json requests = data("GET", "/im/company/20001/join-requests?page=1&pageSize=100", demo);
    // Picks this applicant's open request, since the list may hold other people's requests and
    // answered ones.
    for (const Json& r : requests["list"])
        if (r["applicantUserId"] == "10006" && r["status"] == "pending")
            request = text(r["id"]).toStdString();
    ASSERT_FALSE(request.empty());
    // Approved by demo, an administrator of the company.
    data("POST", "/im/company/20001/join-requests/" + QString::fromStdString(request) + "/handle", demo,
         {{"status", "accepted"}});
    // Counts the matching notices instead of looking for one, so a notice sent twice fails too.
    // Type, title and unread state must all agree.
    int told = 0;
    const Json notices = data("GET", "/im/interaction/notice/my/page?page=1&pageSize=100", sunli);
    for (const Json& notice : notices["list"])
        told += notice["bizType"] == "COMPANY_JOIN_REQUEST" &&
                notice["title"] == "你加入「杭州奥凡科技有限公司」的申请已通过" && notice["readStatus"] == 0;
    EXPECT_EQ(told, 1);
    EXPECT_EQ(data("GET", "/im/company/my/page?page=1&pageSize=100&keyword=", sunli)["list"][0]["id"],
              kAofan);

    // Leaving moves the member into the history.
    data("POST", "/im/company/20002/leave", demo, Json::object());
    // demo goes from two companies to one.
    EXPECT_EQ(data("GET", "/im/company/my/page?page=1&pageSize=100&keyword=", demo)["list"].size(), 1u);
    // Read with the boss's token, as demo has just left the company. The latest departure is the
    // first row, and QUIT marks it as his own doing.
    EXPECT_EQ(data("GET", "/im/company/org/member/history?companyId=20002&page=1&pageSize=100", boss)["list"][0]["leaveType"],
              "QUIT");
}

// Takes one temporary department through creation, a refused deletion and a deletion that moves
// its members, then sets a leader on the department that received them.
TEST_F(CompanyTest, DepartmentsChangeAsAsked) {
    const QString demo = tokenOf("demo");
    // Without a parentId the department goes to the top level, after the seeded six, so the index
    // of 财务部 stays 4 before and after.
    const Json created = data("POST", "/im/department/create", demo, {{"companyId", kAofan}, {"name", "临时项目组"}});
    const std::string temp = created["id"];
    const Json tree = data("GET", "/im/department/tree?companyId=20001", demo);
    const std::string finance = tree[4]["id"];  // 财务部
    // Gives the new department a member, without which FORBID would have nothing to object to.
    // isPrimary 0 makes it an additional department for lina.
    data("POST", "/im/department/member/add", demo, {{"departmentId", temp}, {"userId", "10002"}, {"isPrimary", 0}});
    // FORBID deletes only an empty department. The parameters are sent in the query and in the
    // body here, while the next deletion sends them in the body alone.
    const QString query = QStringLiteral("?departmentId=%1&strategy=FORBID").arg(QString::fromStdString(temp));
    EXPECT_EQ(call("DELETE", "/im/company/org/department" + query, demo, {{"departmentId", temp}, {"strategy", "FORBID"}})["message"],
              "部门下仍有成员或子部门，无法删除");
    // MIGRATE deletes the department and moves its members to the one named; lina must then be
    // listed in 财务部.
    data("DELETE", "/im/company/org/department", demo,
         {{"departmentId", temp}, {"strategy", "MIGRATE"}, {"migrateToDepartmentId", finance}});
    const Json members = data("GET", "/im/department/" + QString::fromStdString(finance) + "/members", demo);
    EXPECT_TRUE(std::any_of(members.begin(), members.end(), [](const Json& m) { return m["userId"] == "10002"; }));
    // Leaders are given as a list of user ids, and the tree shows the nickname: 10004 is 赵敏.
    data("PUT", "/im/company/org/department/leaders", demo, {{"departmentId", finance}, {"userIds", Json::array({"10004"})}});
    EXPECT_EQ(data("GET", "/im/department/tree?companyId=20001", demo)[4]["leaderNickname"], "赵敏");
    // 许阳 (10009) is a known user but belongs to no company here, so he cannot lead a department.
    EXPECT_EQ(call("PUT", "/im/company/org/department/leaders", demo, {{"departmentId", finance}, {"userIds", Json::array({"10009"})}})["message"],
              "对方不是公司成员");
}

TEST_F(DevServerDataFolderTest, CompanyChangesSurviveARestart) {
    // This fixture does not set the clock as CompanyTest does, so the test does it before adding
    // rows that must sort after the seeded ones.
    nowMs_ = QDateTime::currentMSecsSinceEpoch();
    // The folder must be attached before anything changes; Fresh says that it held no state and
    // the server started from the seed.
    ASSERT_EQ(server_.useDataFolder(folder_.path()), DevServer::DataFolder::Fresh);
    const QString demo = text(login()["data"]["accessToken"]);
    // Sends one change as demo. It expects success but does not stop the test, so a failed change
    // also shows after the restart.
    auto ok = [&](const QByteArray& verb, const QString& path, const Json& body) {
        EXPECT_EQ(send(verb, path, QByteArray::fromStdString(body.dump()), demo).json()["code"], 200) << path.toStdString();
    };
    // Three kinds of change, a new department, a new announcement and an edited member, so that
    // each part of the company state is seen to be saved.
    ok("POST", "/im/department/create", {{"companyId", kAofan}, {"name", "数据组"}});
    ok("POST", "/im/company/org/announcement?companyId=20001", {{"title", "新人入职"}, {"content", "欢迎"}, {"pinned", true}});
    ok("PUT", "/im/company/org/member/edit", {{"companyId", kAofan}, {"userId", "10005"}, {"employeeNo", "AF9005"}, {"jobTitle", "测试组长"}});
    // Written out explicitly, so that the restart does not depend on a save at some later moment.
    ASSERT_TRUE(server_.saveNow());

    const auto again = restart(DevServer::DataFolder::Restored);
    // Requests carry the new server's full address, or they would go to the fixture's first one.
    // demo's old token is still accepted, so sessions are restored too.
    const QString at = again->origin();
    const Json tree = send("GET", at + "/im/department/tree?companyId=20001", {}, demo).json()["data"];
    ASSERT_FALSE(tree.empty());
    // A new top-level department stands last, and it must keep that place after loading.
    EXPECT_EQ(tree.back()["name"], "数据组");
    // Searching by the new employee number shows that the edit was kept and that the search sees
    // it.
    const Json liu = send("GET", at + "/im/company/20001/members?keyword=AF9005&page=1&pageSize=200", {}, demo).json()["data"]["list"];
    ASSERT_EQ(liu.size(), 1u);
    EXPECT_EQ(liu[0]["jobTitle"], "测试组长");
    const Json news = send("GET", at + "/im/company/org/announcement/list?companyId=20001&page=1&pageSize=100", {}, demo).json();
    // Pinned and newer than the seeded pinned one, so it leads the list.
    EXPECT_EQ(news["data"]["list"][0]["title"], "新人入职");
}

TEST_F(DevServerDataFolderTest, AStateSavedBeforeCompaniesKeepsTheSeededCompaniesAndTheirPeople) {
    // Starts a folder of its own, whose saved state is then replaced by an altered one.
    ASSERT_EQ(server_.useDataFolder(folder_.path()), DevServer::DataFolder::Fresh);
    Json old = server_.snapshot();
    // Makes the state look like one saved when there were no companies: the whole section is
    // missing, not merely empty.
    old.erase("companies");
    // A reference into `old`, so that removing users here changes the state written below.
    Json& users = old["data"]["users"];
    // Leaves demo as the only user. The companies' members are then unknown to the saved state and
    // have to come from the seed.
    users.erase(std::remove_if(users.begin(), users.end(), [](const Json& u) { return u["id"] != "10001"; }), users.end());
    // The real save goes first and the altered state replaces it; the other way round the save
    // would overwrite the altered file.
    ASSERT_TRUE(server_.saveNow());
    writeStateFile(QByteArray::fromStdString(old.dump()));
    // A missing section must not make the server reject the state or start afresh.
    const auto again = restart(DevServer::DataFolder::Restored);
    // A member of the seeded company whom the saved state did not contain has an account again.
    EXPECT_NE(again->data().userByName(QStringLiteral("af0060")), nullptr);
    // All 60 seeded members are there, so the company was not cut down to the users the saved
    // state knew.
    EXPECT_EQ(again->companies().company(kAofan)->members.size(), 60);
}

}  // namespace
