// Companies: the user's companies, creating, editing, transferring, leaving and deleting one,
// its members and address book, invitations both ways, join requests, discovery and public
// profiles. Each call checks the caller's rights in the company; changes are kept.
#include "devserver/company_route_helpers.h"

namespace devserver {

using namespace company_routes;

namespace {

// Compared with QString::size(), which counts UTF-16 units, after trimming: 50 common Chinese
// characters pass and 51 don't, while a character outside the basic plane counts as two.
constexpr int kMaxCompanyNameLength = 50;

bool matches(const QString& keyword, std::initializer_list<QString> fields) {
    // An empty keyword matches everything, so the list routes need no separate case for a request
    // without a search.
    if (keyword.isEmpty()) return true;
    // One field containing the keyword is enough, whatever the case: "tech" finds "FinTech".
    return std::any_of(fields.begin(), fields.end(),
                       [&](const QString& f) { return f.contains(keyword, Qt::CaseInsensitive); });
}

// The profile keys of a creation or an update; what the body leaves out stays.
void readProfile(DemoCompany& company, const Json& body) {
    // Pairs each body key with the field it fills, so another text field takes one more entry
    // here. The name isn't among them because the routes treat it as required.
    const std::pair<const char*, QString DemoCompany::*> texts[] = {
        {"description", &DemoCompany::description}, {"industry", &DemoCompany::industry},
        {"scale", &DemoCompany::scale},             {"address", &DemoCompany::address},
        {"contactPhone", &DemoCompany::contactPhone}, {"avatar", &DemoCompany::avatar}};
    // The key's presence decides, not its value: an empty text clears the field, while a missing
    // key leaves it alone.
    for (const auto& [key, field] : texts)
        if (body.is_object() && body.contains(key)) company.*field = bodyText(body, key).trimmed();
    // A flag that is absent or can't be read falls back to the current value, so an update without
    // it doesn't change who can find the company.
    company.isPublic = bodyFlag(body, "isPublic").value_or(company.isPublic);
}

}  // namespace

void DevServer::registerCompanyRoutes() {
    // The handlers keep this reference, so companies_ must exist before registration and outlive
    // the routes. Most of them first ask book.check(), return its refusal if there is one, and
    // rely on it when they then dereference book.company() without a null test.
    DemoCompanies& book = *companies_;

    // ---- the user's companies ----
    addRoute("GET", "/im/company/my/page", true, [&book](const Context& c) {
        const QString keyword = queryText(c.request, "keyword").trimmed();
        // The full list of matches is built first; pageJson then gets it together with the
        // request.
        Json list = Json::array();
        for (const DemoCompany& company : book.companies())
            if (company.member(c.userId) && matches(keyword, {company.name}))
                list.push_back(book.summaryJson(company, c.userId));
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("POST", "/im/company", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        // Trimmed before both tests, so a name of spaces counts as empty and outer spaces don't
        // use up the length.
        const QString name = bodyText(body, "companyName").trimmed();
        if (name.isEmpty()) return refused(QStringLiteral("公司名称不能为空"));
        if (name.size() > kMaxCompanyNameLength) return refused(QStringLiteral("公司名称过长"));
        DemoCompany& company = book.create(c.userId, name, now());
        // Fills in the company the book already stores, through the reference create() returned.
        // Keys the body leaves out keep the values create() gave them.
        readProfile(company, body);
        book.logAudit(company, c.userId, QStringLiteral("COMPANY_CREATE"), name, now());
        return okEnvelope(book.detailJson(company));
    });
    addRoute("PUT", "/im/company/update", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyId(body, "id");
        // check() returns the refusal, or nothing when the caller may go on.
        if (auto no = book.check(id, c.userId, {"COMPANY_INFO_MANAGE"}, QStringLiteral("无权限修改公司信息")))
            return refused(*no);
        // Unlike the profile keys, the name must be sent with every update, even when it doesn't
        // change.
        const QString name = bodyText(body, "companyName").trimmed();
        if (name.isEmpty()) return refused(QStringLiteral("公司名称不能为空"));
        DemoCompany& company = *book.company(id);
        company.name = name;
        readProfile(company, body);
        book.logAudit(company, c.userId, QStringLiteral("COMPANY_UPDATE"), name, now());
        return okEnvelope(book.detailJson(company));
    });
    addRoute("POST", "/im/company/transfer-boss", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyId(body, "companyId");
        if (auto no = book.check(id, c.userId, {"COMPANY_BOSS_TRANSFER"}, QStringLiteral("无权限转让老板")))
            return refused(*no);
        DemoCompany& company = *book.company(id);
        const QString heir = bodyId(body, "newBossUserId");
        // Points at the member stored in the company, so the role change below takes effect there.
        DemoCompany::Member* next = company.member(heir);
        if (!next) return refused(QStringLiteral("新老板必须是公司成员"));
        // Guarantees that the old and the new boss are two different members, which the role
        // changes below depend on.
        if (heir == company.bossId) return refused(QStringLiteral("对方已经是老板"));
        // Members refer to roles by id, so the ids are looked up through the codes. The company
        // must have both a BOSS and an ADMIN role, as the results are dereferenced directly.
        const QString bossRole = company.roleByCode(QStringLiteral("BOSS"))->id;
        const QString adminRole = company.roleByCode(QStringLiteral("ADMIN"))->id;
        // The old boss stays on as an administrator.
        if (DemoCompany::Member* old = company.member(company.bossId)) old->roleIds = {adminRole};
        // Replaces the heir's earlier roles instead of adding to them.
        next->roleIds = {bossRole};
        const DemoUser* heirUser = data_->userById(heir);
        book.logAudit(company, c.userId, QStringLiteral("BOSS_TRANSFER"), heirUser ? heirUser->nickname : heir, now());
        // Set only after the roles, because the old boss is found through bossId. Moved up, that
        // lookup would return the heir, and the old boss would keep the boss role. The role and
        // bossId have to change together.
        company.bossId = heir;
        return okEnvelope();
    });
    addRoute("POST", "/im/company/invite", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyId(body, "companyId");
        // Into a subsidiary, members are invited by those who manage it from the parent.
        const DemoCompany* target = book.company(id);
        // An unknown company counts as no subsidiary here; the refusal is left to check().
        const bool subsidiary = target && !target->parentId.isEmpty();
        // One right is asked for, and which one depends on the company: MEMBER_INVITE normally,
        // COMPANY_INFO_MANAGE for a company with a parent.
        const QStringList needed{subsidiary ? QStringLiteral("COMPANY_INFO_MANAGE") : QStringLiteral("MEMBER_INVITE")};
        if (auto no = book.check(id, c.userId, needed, QStringLiteral("无权限邀请成员"))) return refused(*no);
        DemoCompany& company = *book.company(id);
        const QString invitee = bodyId(body, "inviteeUserId");
        const DemoUser* user = data_->userById(invitee);
        if (!user) return refused(QStringLiteral("用户不存在"));
        if (company.member(invitee)) return refused(QStringLiteral("对方已经是公司成员"));
        // Only a pending invitation blocks a new one. After a rejection, or after joining and
        // leaving again, the same user can be invited once more.
        for (const auto& i : company.invites)
            if (i.inviteeId == invitee && i.status == QLatin1String("pending"))
                return refused(QStringLiteral("已邀请过该用户，请等待对方处理"));
        // Put at the front, so the company's invitation page, which follows the stored order,
        // starts with the newest.
        company.invites.prepend({book.nextId(), c.userId, invitee, QStringLiteral("pending"), {}, now()});
        book.logAudit(company, c.userId, QStringLiteral("MEMBER_INVITE"), user->nickname, now());
        return okEnvelope();
    });
    addRoute("GET", "/im/company/invites/my", true, [&book](const Context& c) {
        // Invitations are stored per company, so the time is kept next to each row for sorting
        // across companies. Those already answered are included.
        QList<std::pair<qint64, Json>> found;
        for (const DemoCompany& company : book.companies())
            for (const auto& i : company.invites)
                if (i.inviteeId == c.userId) found.append(std::make_pair(i.createTimeMs, book.inviteJson(company, i)));
        // Newest first: times 100 and 200 from one company and 300 from another come out as 300,
        // 200, 100. The stable sort leaves equal times in the order they were collected.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        Json list = Json::array();
        for (const auto& [time, json] : found) list.push_back(json);
        return okEnvelope(pageJson(list, c.request));
    });
    for (const char* verb : {"accept", "reject"}) {
        // Worked out once per route and captured by value, so the two handlers share their code
        // and differ only in this flag.
        const bool accept = QLatin1String(verb) == QLatin1String("accept");
        // arg() fills only %1 and leaves the braces for the router, giving for example
        // "/im/company/invites/{}/accept".
        addRoute("POST", QStringLiteral("/im/company/invites/{}/%1").arg(QLatin1String(verb)), true,
                 [this, &book, accept](const Context& c) {
                     DemoCompany* company = book.companyOfInvite(c.params[0]);
                     if (!company) return refused(QStringLiteral("邀请不存在"), 404);
                     // Taken by reference, so the new status lands in the stored invitation and
                     // not in a copy.
                     for (auto& i : company->invites) {
                         if (i.id != c.params[0]) continue;
                         // The id alone gives no right to answer: the caller must be the invitee.
                         // This comes before the status test, so others don't learn whether it was
                         // answered.
                         if (i.inviteeId != c.userId) return refused(QStringLiteral("这不是发给你的邀请"), 403);
                         // An invitation is answered once; a second accept or reject can't reverse
                         // the first.
                         if (i.status != QLatin1String("pending")) return refused(QStringLiteral("该邀请已处理"));
                         i.status = accept ? QStringLiteral("accepted") : QStringLiteral("rejected");
                         if (accept) book.addMember(*company, c.userId, now());
                         return okEnvelope();
                     }
                     // Reached only if the company found for the invitation doesn't list it.
                     return refused(QStringLiteral("邀请不存在"), 404);
                 });
    }
    addRoute("GET", "/im/company/discover/search", true, [&book](const Context& c) {
        const QString keyword = queryText(c.request, "keyword").trimmed();
        Json list = Json::array();
        for (const DemoCompany& company : book.companies())
            if (company.isPublic && matches(keyword, {company.name, company.industry, company.description}))
                list.push_back(book.publicJson(company, c.userId));
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("GET", "/im/company/public/{}", true, [&book](const Context& c) {
        const DemoCompany* company = book.company(c.params[0]);
        // A company that isn't public is shown to its members alone. Others get the same 404 as
        // for an unknown id, so the answer doesn't reveal that it exists.
        if (!company || (!company->isPublic && !company->member(c.userId)))
            return refused(QStringLiteral("公司不存在或未公开"), 404);
        return okEnvelope(book.publicDetailJson(*company, c.userId));
    });

    // ---- one company ----
    addRoute("GET", "/im/company/{}", true, [&book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId)) return refused(*no);
        return okEnvelope(book.detailJson(*book.company(c.params[0])));
    });
    addRoute("DELETE", "/im/company/{}", true, [&book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId, {"COMPANY_DELETE"}, QStringLiteral("无权限解散公司")))
            return refused(*no);
        book.dissolve(c.params[0]);
        return okEnvelope();
    });
    addRoute("POST", "/im/company/{}/leave", true, [this, &book](const Context& c) {
        DemoCompany* company = book.company(c.params[0]);
        if (!company) return refused(QStringLiteral("公司不存在"), 404);
        // Leaving takes membership and no particular right, so the conditions are tested here one
        // by one, each with its own message.
        if (!company->member(c.userId)) return refused(QStringLiteral("你不是该公司成员"), 403);
        // The boss has to hand over first, or bossId would name someone who is no longer a member.
        if (company->bossId == c.userId) return refused(QStringLiteral("老板不能退出公司，请先转让老板身份"));
        book.removeMember(*company, c.userId, QStringLiteral("QUIT"), now());
        return okEnvelope();
    });
    addRoute("GET", "/im/company/{}/members", true, [&book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId)) return refused(*no);
        const QString keyword = queryText(c.request, "keyword").trimmed();
        // The company itself comes first, which decides whose row is used for someone who belongs
        // to several.
        QList<const DemoCompany*> scope{book.company(c.params[0])};
        // Only the exact text "true" widens the search. It adds direct subsidiaries, as parentId
        // is compared with this one id; a subsidiary of a subsidiary stays out.
        if (queryText(c.request, "includeSubsidiaries") == QLatin1String("true"))
            for (const DemoCompany& sub : book.companies())
                if (sub.parentId == c.params[0]) scope.append(&sub);
        Json list = Json::array();
        QStringList seen;
        for (const DemoCompany* company : scope) {
            for (const DemoCompany::Member& m : company->members) {
                // A person who is in the parent and in a subsidiary is listed once.
                if (seen.contains(m.userId)) continue;
                // The row is built before the filter because the nickname and username searched
                // for are taken from it. Both must be strings, or get() throws.
                Json row = book.memberJson(*company, m);
                if (!matches(keyword, {QString::fromStdString(row["nickname"].get<std::string>()),
                                       QString::fromStdString(row["username"].get<std::string>()), m.jobTitle,
                                       m.employeeNo}))
                    continue;
                // Marked only once a row has matched. Someone who is "Manager" in the parent and
                // "Designer" in a subsidiary is still found by "design", through the second row.
                seen.append(m.userId);
                list.push_back(std::move(row));
            }
        }
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("GET", "/im/company/{}/contacts", true, [&book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId)) return refused(*no);
        return okEnvelope(book.contactsJson(*book.company(c.params[0])));
    });
    addRoute("DELETE", "/im/company/{}/member/{}", true, [this, &book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId, {"MEMBER_REMOVE"}, QStringLiteral("无权限移除成员")))
            return refused(*no);
        DemoCompany& company = *book.company(c.params[0]);
        const QString target = c.params[1];
        if (!company.member(target)) return refused(QStringLiteral("对方不是公司成员"));
        // Tested before the caller's own id, so a boss who names themselves is told about the boss
        // rule and not advised to leave.
        if (target == company.bossId) return refused(QStringLiteral("不能移除老板"));
        if (target == c.userId) return refused(QStringLiteral("不能移除自己，请使用退出公司"));
        const DemoUser* user = data_->userById(target);
        // The reason separates a removal from someone leaving on their own, which is passed as
        // QUIT.
        book.removeMember(company, target, QStringLiteral("REMOVE"), now());
        book.logAudit(company, c.userId, QStringLiteral("MEMBER_REMOVE"), user ? user->nickname : target, now());
        return okEnvelope();
    });
    addRoute("PUT", "/im/company/org/member/edit", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyId(body, "companyId");
        if (auto no = book.check(id, c.userId, {"MEMBER_EDIT"}, QStringLiteral("无权限编辑成员"))) return refused(*no);
        DemoCompany& company = *book.company(id);
        DemoCompany::Member* member = company.member(bodyId(body, "userId"));
        if (!member) return refused(QStringLiteral("对方不是公司成员"));
        const QString number = bodyText(body, "employeeNo").trimmed();
        // Employee numbers are unique within the company, but any number of members may have none.
        // The member's own number is no conflict, so saving an unchanged form works.
        for (const DemoCompany::Member& other : company.members)
            if (!number.isEmpty() && other.employeeNo == number && other.userId != member->userId)
                return refused(QStringLiteral("工号已被使用"));
        // Both fields are written on every call, unlike in readProfile, which passes over absent
        // keys. Nothing is changed before all the checks have passed.
        member->employeeNo = number;
        member->jobTitle = bodyText(body, "jobTitle").trimmed();
        const DemoUser* user = data_->userById(member->userId);
        book.logAudit(company, c.userId, QStringLiteral("MEMBER_EDIT"), user ? user->nickname : member->userId, now());
        return okEnvelope();
    });
    addRoute("POST", "/im/company/org/import", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyId(body, "companyId");
        if (auto no = book.check(id, c.userId, {"MEMBER_IMPORT"}, QStringLiteral("无权限导入成员"))) return refused(*no);
        if (!body.contains("rows") || !body["rows"].is_array()) return refused(QStringLiteral("参数错误"));
        // Two passes: all rows are checked before anyone is added, so one unknown user refuses the
        // whole import and leaves the members as they were.
        QStringList userIds;
        for (const Json& row : body["rows"]) {
            const QString userId = bodyId(row, "userId");
            if (!data_->userById(userId)) return refused(QStringLiteral("用户不存在：%1").arg(userId));
            userIds.append(userId);
        }
        DemoCompany& company = *book.company(id);
        for (const QString& userId : userIds) {
            // Existing members are skipped without an error or an audit entry. This also covers
            // repeats within the rows: of 7, 7 the second finds the member just added.
            if (company.member(userId)) continue;
            book.addMember(company, userId, now());
            // The user is dereferenced without a test because the first pass has already looked up
            // every id.
            book.logAudit(company, c.userId, QStringLiteral("MEMBER_IMPORT"), data_->userById(userId)->nickname, now());
        }
        return okEnvelope();
    });
    addRoute("GET", "/im/company/{}/invite/page", true, [&book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId, {"MEMBER_INVITE"}, QStringLiteral("无权限查看公司邀请")))
            return refused(*no);
        const DemoCompany& company = *book.company(c.params[0]);
        Json list = Json::array();
        for (const auto& i : company.invites) list.push_back(book.inviteJson(company, i));
        return okEnvelope(pageJson(list, c.request));
    });

    // ---- join requests ----
    addRoute("POST", "/im/company/{}/join-requests", true, [this, &book](const Context& c) {
        DemoCompany* company = book.company(c.params[0]);
        if (!company) return refused(QStringLiteral("公司不存在"), 404);
        if (company->member(c.userId)) return refused(QStringLiteral("你已经是该公司成员"));
        // Only an open request blocks another, so someone who was rejected may apply again.
        for (const auto& r : company->joinRequests)
            if (r.userId == c.userId && r.status == QLatin1String("pending"))
                return refused(QStringLiteral("你已提交过申请，请等待审核"));
        const Json body = bodyJson(c.request);
        // The remark must be present and a string, but it may be empty.
        if (!body.is_object() || !body.contains("remark") || !body["remark"].is_string())
            return refused(QStringLiteral("参数错误"));
        // Put at the front, so the list route below shows the newest request first without
        // sorting.
        company->joinRequests.prepend(
            {book.nextId(), c.userId, bodyText(body, "remark"), QStringLiteral("pending"), now()});
        return okEnvelope();
    });
    addRoute("GET", "/im/company/{}/join-requests", true, [&book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId, {"JOIN_REQUEST_HANDLE"}, QStringLiteral("无权限查看加入申请")))
            return refused(*no);
        Json list = Json::array();
        // Lists requests in every state, not only the pending ones.
        for (const auto& r : book.company(c.params[0])->joinRequests) list.push_back(book.joinRequestJson(r));
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("POST", "/im/company/{}/join-requests/{}/handle", true, [this, &book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId, {"JOIN_REQUEST_HANDLE"}, QStringLiteral("无权限处理加入申请")))
            return refused(*no);
        DemoCompany& company = *book.company(c.params[0]);
        const QString status = bodyText(bodyJson(c.request), "status");
        // The text is stored as the request's status and passed on with the notice, so nothing but
        // these two words may get through.
        if (status != QLatin1String("accepted") && status != QLatin1String("rejected"))
            return refused(QStringLiteral("处理状态无效"));
        // Only this company's requests are searched. The id of a request to another company ends
        // in the 404 below, so rights in one company don't reach into another.
        for (auto& r : company.joinRequests) {
            if (r.id != c.params[1]) continue;
            // Prevents a second decision, which could otherwise add the applicant or send the
            // notice again.
            if (r.status != QLatin1String("pending")) return refused(QStringLiteral("该申请已处理"));
            r.status = status;
            const bool accepted = status == QLatin1String("accepted");
            // The applicant joins, not the caller, who is the one handling the request.
            if (accepted) book.addMember(company, r.userId, now());
            // The applicant is told, and their client reloads its companies on the push.
            addNotice(r.userId, QStringLiteral("COMPANY_JOIN_REQUEST"), c.userId,
                      accepted ? QStringLiteral("你加入「%1」的申请已通过").arg(company.name)
                               : QStringLiteral("你加入「%1」的申请未通过").arg(company.name),
                      {}, company.id, Json{{"companyId", std8(company.id)}}, status, false, now(), true);
            return okEnvelope();
        }
        return refused(QStringLiteral("申请不存在"), 404);
    });
}

}  // namespace devserver
