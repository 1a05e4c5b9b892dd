// The wire forms of the companies and their saved state.
#include "devserver/demo_companies.h"
#include "devserver/snapshot_json.h"

namespace devserver {

namespace {

// Seven days in milliseconds, 604,800,000. The LL suffix makes the whole product 64-bit, matching
// the qint64 timestamps it is subtracted from in statisticsJson.
constexpr qint64 kWeekMs = 7LL * 24 * 60 * 60 * 1000;

// Forwards to the snapshot helper, so string lists take the same form on the wire as in the saved
// state; a change to that helper reaches both.
Json textsJson(const QStringList& values) { return snapshot::texts(values); }

// A CSV cell: quoted when it holds a separator, a quote or a line break.
QString csvCell(const QString& value) {
    // The common case leaves the text as it is. Only a comma, a double quote or a line feed forces
    // quoting, so a plain cell such as abc gets no quotes around it.
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n')))
        return value;
    // Inner quotes are doubled before the outer pair is added; the other way round, the outer pair
    // would be doubled too. The text a"b becomes "a""b". The replacement works on a copy because
    // replace() edits in place and value is const.
    return QLatin1Char('"') + QString(value).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

}  // namespace

// Walks all companies and keeps those where access() yields a result for the user, giving one
// entry per company with that user's standing in it.
Json DemoCompanies::roleAccessJson(const QString& userId) const {
    // Starting from an explicit array means a user with no company gets an empty list; a
    // default-constructed Json would be sent as null.
    Json roles = Json::array();
    for (const DemoCompany& company : companies_) {
        const std::optional<Access> a = access(company, userId);
        if (!a) continue;
        // A boss is given the full list from permissionCodes() in place of the permissions in the
        // access record, so a boss's entry does not depend on which roles are assigned.
        roles.push_back(Json{{"companyId", std8(company.id)},
                             {"companyName", std8(company.name)},
                             {"boss", a->boss},
                             {"roleCodes", textsJson(a->roleCodes)},
                             {"dataScope", std8(a->dataScope)},
                             {"permissionCodes", textsJson(a->boss ? permissionCodes() : a->permissions)}});
    }
    return roles;
}

// The company as one viewer sees it in a list: the last fields but the member count depend on
// viewerId, the others come straight from the company.
Json DemoCompanies::summaryJson(const DemoCompany& company, const QString& viewerId) const {
    const std::optional<Access> a = access(company, viewerId);
    // Order matters here: boss is tested before ADMIN, so a boss who also holds the ADMIN role is
    // reported as boss. Anyone else with access is a plain member, and a viewer without access
    // gets an empty code.
    const QString code = !a ? QString() : a->boss ? QStringLiteral("boss")
                                          : a->roleCodes.contains(QLatin1String("ADMIN")) ? QStringLiteral("manager")
                                                                                          : QStringLiteral("member");
    return Json{{"id", std8(company.id)},
                {"companyName", std8(company.name)},
                {"avatar", std8(company.avatar)},
                {"description", std8(company.description)},
                {"memberRoleName", std8(roleNameOf(company, viewerId))},
                {"memberRole", std8(code)},
                {"memberCount", company.members.size()}};
}

// The full record, the same for every viewer. Unlike the role and field forms, which send flags as
// 1 or 0, isPublic goes out as a real boolean.
Json DemoCompanies::detailJson(const DemoCompany& company) const {
    return Json{{"id", std8(company.id)},
                {"companyName", std8(company.name)},
                {"companyCode", std8(company.code)},
                {"avatar", std8(company.avatar)},
                {"description", std8(company.description)},
                {"industry", std8(company.industry)},
                {"scale", std8(company.scale)},
                {"address", std8(company.address)},
                {"contactPhone", std8(company.contactPhone)},
                {"isPublic", company.isPublic},
                {"bossUserId", std8(company.bossId)},
                {"memberCount", company.members.size()},
                {"contactVisibility", std8(company.contactVisibility)},
                {"parentCompanyId", std8(company.parentId)},
                {"status", std8(company.status)},
                {"createTime", timeJson(company.createTimeMs)}};
}

// Joins two sources by user id: name and avatar come from the account in data_, while number,
// title, roles and join time come from the membership. If the account is not found, the account
// fields are sent empty and the member still appears.
Json DemoCompanies::memberJson(const DemoCompany& company, const DemoCompany::Member& member) const {
    const DemoUser* user = data_.userById(member.userId);
    return Json{{"userId", std8(member.userId)},
                {"nickname", user ? std8(user->nickname) : ""},
                {"username", user ? std8(user->username) : ""},
                {"avatar", user ? std8(user->avatar) : ""},
                {"employeeNo", std8(member.employeeNo)},
                {"jobTitle", std8(member.jobTitle)},
                {"memberRoleName", std8(roleNameOf(company, member.userId))},
                {"roleIds", textsJson(member.roleIds)},
                {"primaryDepartmentName", std8(primaryDepartmentName(company, member.userId))},
                {"joinTime", timeJson(member.joinTimeMs)}};
}

// The title is passed in because it depends on where the person is shown: contactsNodeJson may
// give a department title, contactsJson gives the one from the company membership.
Json DemoCompanies::contactMemberJson(const DemoCompany& company, const QString& userId, const QString& jobTitle) const {
    const DemoUser* user = data_.userById(userId);
    return Json{{"userId", std8(userId)},
                {"nickname", user ? std8(user->nickname) : ""},
                {"username", user ? std8(user->username) : ""},
                {"avatar", user ? std8(user->avatar) : ""},
                {"jobTitle", std8(jobTitle)},
                {"memberRoleName", std8(roleNameOf(company, userId))}};
}

// Builds one address book node and calls itself for the departments below it. The caller supplies
// the level, which grows by one per step down.
Json DemoCompanies::contactsNodeJson(const DemoCompany& company, const DemoCompany::Department& department,
                                     int level) const {
    Json members = Json::array();
    for (const auto& m : department.members) {
        const DemoCompany::Member* member = company.member(m.userId);
        // A title set in the department wins; the company-wide title fills in only when that one
        // is empty and the person is found among the company's members. Otherwise the empty title
        // is sent.
        members.push_back(contactMemberJson(company, m.userId, m.jobTitle.isEmpty() && member ? member->jobTitle : m.jobTitle));
    }
    Json children = Json::array();
    // Only children with status 1 are followed, so a department with another status disappears
    // together with everything below it. Children keep their stored order here, whereas
    // departmentNodeJson sorts them by sortOrder.
    for (const DemoCompany::Department& child : company.departments)
        if (child.parentId == department.id && child.status == 1) children.push_back(contactsNodeJson(company, child, level + 1));
    return Json{{"departmentId", std8(department.id)},
                {"departmentName", std8(department.name)},
                {"level", level},
                {"members", members},
                {"children", children}};
}

// The address book has two parts: the leaders as a flat list, then the department trees. A leader
// who also belongs to a department shows up in both.
Json DemoCompanies::contactsJson(const DemoCompany& company) const {
    Json leaders = Json::array();
    // Seeding the list with the boss puts the boss first and lets the contains() test below stop a
    // boss with the ADMIN role from being listed twice.
    QStringList leaderIds{company.bossId};
    for (const DemoCompany::Member& m : company.members) {
        const std::optional<Access> a = access(company, m.userId);
        if (a && a->roleCodes.contains(QLatin1String("ADMIN")) && !leaderIds.contains(m.userId)) leaderIds.append(m.userId);
    }
    // The ids are resolved to memberships again because the title lives there. An id with no
    // membership is skipped, which also covers a boss who is not in the member list.
    for (const QString& id : leaderIds)
        if (const DemoCompany::Member* m = company.member(id)) leaders.push_back(contactMemberJson(company, id, m->jobTitle));
    Json departments = Json::array();
    // Trees start at level 0 from departments with an empty parentId, under the same status rule
    // as the children in contactsNodeJson.
    for (const DemoCompany::Department& d : company.departments)
        if (d.parentId.isEmpty() && d.status == 1) departments.push_back(contactsNodeJson(company, d, 0));
    return Json{{"companyId", std8(company.id)},
                {"companyName", std8(company.name)},
                {"companyAvatar", std8(company.avatar)},
                {"leadershipMembers", leaders},
                {"departments", departments}};
}

Json DemoCompanies::roleJson(const DemoCompany& company, const DemoCompany::Role& role) const {
    int users = 0;
    // contains() gives a bool, which adds 1 or 0, so a member counts at most once per role even if
    // the id were repeated in roleIds.
    for (const DemoCompany::Member& m : company.members) users += m.roleIds.contains(role.id);
    return Json{{"id", std8(role.id)},
                {"roleCode", std8(role.code)},
                {"roleName", std8(role.name)},
                {"roleLevel", role.level},
                {"description", std8(role.description)},
                {"isBuiltin", role.builtin ? 1 : 0},
                {"isDefault", role.isDefault ? 1 : 0},
                {"dataScope", std8(role.dataScope)},
                {"userCount", users},
                {"permissions", textsJson(role.permissions)}};
}

// Only the user id is stored with a request. The nickname and avatar are looked up at the time of
// the call, so they follow the account's present values.
Json DemoCompanies::joinRequestJson(const DemoCompany::JoinRequest& request) const {
    const DemoUser* user = data_.userById(request.userId);
    return Json{{"id", std8(request.id)},
                {"applicantUserId", std8(request.userId)},
                {"applicantNickname", user ? std8(user->nickname) : ""},
                {"applicantAvatar", user ? std8(user->avatar) : ""},
                {"status", std8(request.status)},
                {"remark", std8(request.remark)},
                {"createTime", timeJson(request.createTimeMs)}};
}

// The two accounts are looked up separately, so one missing account blanks only its own nickname;
// both ids are sent in either case.
Json DemoCompanies::inviteJson(const DemoCompany& company, const DemoCompany::Invite& invite) const {
    const DemoUser* inviter = data_.userById(invite.inviterId);
    const DemoUser* invitee = data_.userById(invite.inviteeId);
    return Json{{"id", std8(invite.id)},
                {"companyId", std8(company.id)},
                {"companyName", std8(company.name)},
                {"companyAvatar", std8(company.avatar)},
                {"inviterUserId", std8(invite.inviterId)},
                {"inviterNickname", inviter ? std8(inviter->nickname) : ""},
                {"inviteeUserId", std8(invite.inviteeId)},
                {"inviteeNickname", invitee ? std8(invitee->nickname) : ""},
                {"status", std8(invite.status)},
                {"remark", std8(invite.remark)},
                {"createTime", timeJson(invite.createTimeMs)}};
}

// The read flag is worked out for the given viewer, while readCount covers all readers. Type and
// status are constants: the saved announcement record has no field for either.
Json DemoCompanies::announcementJson(const DemoCompany::Announcement& a, const QString& viewerId) const {
    const DemoUser* publisher = data_.userById(a.publisherId);
    return Json{{"id", std8(a.id)},
                {"title", std8(a.title)},
                {"content", std8(a.content)},
                {"announcementType", "NOTICE"},
                {"status", "PUBLISHED"},
                {"publisherUserId", std8(a.publisherId)},
                {"publisherNickname", publisher ? std8(publisher->nickname) : ""},
                {"pinned", a.pinned},
                {"read", a.readBy.contains(viewerId)},
                {"readCount", a.readBy.size()},
                {"publishTime", timeJson(a.publishTimeMs)}};
}

// Counts are taken afresh from the lists on each call, with nothing cached. The time is a
// parameter, so the seven-day window is fixed by the caller.
Json DemoCompanies::statisticsJson(const DemoCompany& company, qint64 nowMs) const {
    int pendingRequests = 0, pendingInvites = 0, subsidiaries = 0, newJoins = 0;
    for (const auto& r : company.joinRequests) pendingRequests += r.status == QLatin1String("pending");
    for (const auto& i : company.invites) pendingInvites += i.status == QLatin1String("pending");
    // Scans all companies for ones naming this company as their parent. That counts direct
    // subsidiaries only; a subsidiary of a subsidiary is left out.
    for (const DemoCompany& c : companies_) subsidiaries += c.parentId == company.id;
    // The comparison is strict: with nowMs at 1,000,000,000 the limit is 395,200,000, so a join at
    // exactly that moment is not counted and one a millisecond later is.
    for (const auto& m : company.members) newJoins += m.joinTimeMs > nowMs - kWeekMs;
    return Json{{"activeMemberCount", company.members.size()},
                {"historyMemberCount", company.history.size()},
                {"totalDepartmentCount", company.departments.size()},
                {"pendingJoinRequestCount", pendingRequests},
                {"pendingInviteCount", pendingInvites},
                {"subsidiaryCount", subsidiaries},
                {"roleCount", company.roles.size()},
                {"announcementCount", company.announcements.size()},
                {"newJoin7dCount", newJoins}};
}

Json DemoCompanies::auditJson(const DemoCompany::AuditEntry& entry) const {
    const DemoUser* op = data_.userById(entry.operatorId);
    return Json{{"operatorUserId", std8(entry.operatorId)},
                {"operatorNickname", op ? std8(op->nickname) : ""},
                {"action", std8(entry.action)},
                {"targetName", std8(entry.targetName)},
                {"ip", std8(entry.ip)},
                {"createTime", timeJson(entry.createTimeMs)}};
}

// Builds the log as text, one line per entry with cells in the order of the heading. An empty log
// yields the heading alone.
QByteArray DemoCompanies::auditCsv(const DemoCompany& company) const {
    QString csv = QStringLiteral("时间,操作人,操作,对象,IP\n");
    // Reverse iteration puts the entry stored last at the top of the table.
    for (auto it = company.audit.crbegin(); it != company.audit.crend(); ++it) {
        const DemoUser* op = data_.userById(it->operatorId);
        // The five cells must stay in step with the five headings. The time has its T replaced by
        // a space and is joined without csvCell; the other four may hold free text and go through
        // it. An unknown operator leaves an empty cell, so later columns do not shift.
        csv += QStringList{isoLocalTime(it->createTimeMs).replace(QLatin1Char('T'), QLatin1Char(' ')),
                           csvCell(op ? op->nickname : QString()), csvCell(it->action), csvCell(it->targetName),
                           csvCell(it->ip)}
                   .join(QLatin1Char(',')) +
               QLatin1Char('\n');
    }
    return csv.toUtf8();
}

// The nickname comes from the leaving record itself, with no account lookup, so it stays as it was
// recorded. That record holds no avatar, hence the constant empty one.
Json DemoCompanies::historyJson(const DemoCompany::FormerMember& former) const {
    return Json{{"userId", std8(former.userId)},
                {"nickname", std8(former.nickname)},
                {"avatar", ""},
                {"jobTitle", std8(former.jobTitle)},
                {"leaveType", std8(former.leaveType)},
                {"leaveTime", timeJson(former.leaveTimeMs)}};
}

// The required flag goes out as 1 or 0 here, while the saved state keeps it as a boolean; the two
// forms are not interchangeable.
Json DemoCompanies::fieldJson(const DemoCompany::Field& field) const {
    return Json{{"id", std8(field.id)},
                {"fieldCode", std8(field.fieldCode)},
                {"fieldName", std8(field.fieldName)},
                {"visibility", std8(field.visibility)},
                {"isRequired", field.required ? 1 : 0},
                {"sortOrder", field.sortOrder}};
}

Json DemoCompanies::subsidiaryJson(const DemoCompany& subsidiary) const {
    return Json{{"id", std8(subsidiary.id)},
                {"companyCode", std8(subsidiary.code)},
                {"companyName", std8(subsidiary.name)},
                {"avatar", std8(subsidiary.avatar)},
                {"status", std8(subsidiary.status)},
                {"memberCount", subsidiary.members.size()},
                {"parentCompanyId", std8(subsidiary.parentId)}};
}

// Picks a single word by precedence: membership first, then a pending invite, then the viewer's
// own join requests. Someone with both a pending invite and a pending request is therefore
// reported as invited.
QString DemoCompanies::relationOf(const DemoCompany& company, const QString& viewerId) const {
    if (company.member(viewerId)) return QStringLiteral("member");
    for (const auto& i : company.invites)
        if (i.inviteeId == viewerId && i.status == QLatin1String("pending")) return QStringLiteral("invited");
    QString relation = QStringLiteral("none");
    // There is no early exit, so the last matching request in the list decides: a rejected one
    // followed by a pending one gives pending. An accepted request maps to none because a present
    // member has already returned above, so this viewer is no longer in the company.
    for (const auto& r : company.joinRequests)
        if (r.userId == viewerId) relation = r.status == QLatin1String("accepted") ? QStringLiteral("none") : r.status;
    return relation;
}

// A short form for viewers who need not be members. It leaves out the code, address and contact
// phone that detailJson includes.
Json DemoCompanies::publicJson(const DemoCompany& company, const QString& viewerId) const {
    return Json{{"id", std8(company.id)},
                {"companyName", std8(company.name)},
                {"avatar", std8(company.avatar)},
                {"description", std8(company.description)},
                {"memberCount", company.members.size()},
                {"industry", std8(company.industry)},
                {"relation", std8(relationOf(company, viewerId))}};
}

Json DemoCompanies::publicDetailJson(const DemoCompany& company, const QString& viewerId) const {
    const DemoUser* boss = data_.userById(company.bossId);
    // These ids are found independently of relationOf, so both can be filled while the relation
    // names only one state. Each stays empty without a pending record, and the last match wins if
    // there are several.
    QString pendingRequest, pendingInvite;
    for (const auto& r : company.joinRequests)
        if (r.userId == viewerId && r.status == QLatin1String("pending")) pendingRequest = r.id;
    for (const auto& i : company.invites)
        if (i.inviteeId == viewerId && i.status == QLatin1String("pending")) pendingInvite = i.id;
    return Json{{"id", std8(company.id)},
                {"companyName", std8(company.name)},
                {"avatar", std8(company.avatar)},
                {"description", std8(company.description)},
                {"industry", std8(company.industry)},
                {"scale", std8(company.scale)},
                {"bossUserId", std8(company.bossId)},
                {"bossNickname", boss ? std8(boss->nickname) : ""},
                {"bossAvatar", boss ? std8(boss->avatar) : ""},
                {"memberCount", company.members.size()},
                {"createTime", timeJson(company.createTimeMs)},
                {"relation", std8(relationOf(company, viewerId))},
                {"pendingRequestId", std8(pendingRequest)},
                {"pendingInviteId", std8(pendingInvite)}};
}

// Gives one department with its subtree. Its depth is not stored, so it has to be found before the
// node can be built.
Json DemoCompanies::departmentJson(const DemoCompany& company, const DemoCompany::Department& department) const {
    int level = 0;
    // Climbs the parent links and counts the steps: a top department gets 0, its grandchild 2. The
    // walk ends when a parent is not found, and the limit of 32 ends it even if the links form a
    // ring.
    for (const DemoCompany::Department* d = company.department(department.parentId); d && level < 32;
         d = company.department(d->parentId))
        ++level;
    return departmentNodeJson(company, department, level);
}

// Builds a node bottom-up: the children's JSON is made first, because the node's own total is
// summed from theirs.
Json DemoCompanies::departmentNodeJson(const DemoCompany& company, const DemoCompany::Department& department,
                                       int level) const {
    QList<const DemoCompany::Department*> children;
    // Keeps pointers into company.departments instead of copying; the company is const and
    // outlives the call. There is no status test, so departments that contactsNodeJson hides are
    // included here, with the status sent along.
    for (const DemoCompany::Department& d : company.departments)
        if (d.parentId == department.id) children.append(&d);
    // A stable sort keeps departments with equal sortOrder in their stored order, so the result is
    // the same from call to call.
    std::stable_sort(children.begin(), children.end(),
                     [](const auto* a, const auto* b) { return a->sortOrder < b->sortOrder; });
    Json childJson = Json::array();
    // Members of the whole subtree as the address book counts them: a person listed in two
    // departments counts in each, so both screens show the same number.
    qint64 total = department.members.size();
    for (const auto* child : children) {
        childJson.push_back(departmentNodeJson(company, *child, level + 1));
        // Takes the subtree total out of the child just appended, so this key must match the one
        // written below. With 3 members here and children totalling 2 and 4, the node reports 9.
        total += childJson.back()["totalMemberCount"].get<qint64>();
    }
    // Only the first leader is shown. If the list is empty or that account is not found, both
    // leader fields are sent empty.
    const DemoUser* leader = department.leaderIds.isEmpty() ? nullptr : data_.userById(department.leaderIds.first());
    return Json{{"id", std8(department.id)},
                {"companyId", std8(company.id)},
                {"name", std8(department.name)},
                {"parentId", std8(department.parentId)},
                {"leaderUserId", leader ? std8(leader->id) : ""},
                {"leaderNickname", leader ? std8(leader->nickname) : ""},
                {"memberCount", department.members.size()},
                {"totalMemberCount", total},
                {"level", level},
                {"sortOrder", department.sortOrder},
                {"status", department.status},
                {"children", childJson}};
}

// All top departments with their subtrees, whatever their status. The tops are sorted here because
// departmentNodeJson orders only the children of the node it is given.
Json DemoCompanies::departmentTreeJson(const DemoCompany& company) const {
    QList<const DemoCompany::Department*> tops;
    for (const DemoCompany::Department& d : company.departments)
        if (d.parentId.isEmpty()) tops.append(&d);
    std::stable_sort(tops.begin(), tops.end(), [](const auto* a, const auto* b) { return a->sortOrder < b->sortOrder; });
    Json list = Json::array();
    for (const auto* d : tops) list.push_back(departmentNodeJson(company, *d, 0));
    return list;
}

// Sends the department's own title as stored, even when empty; the fallback to the company-wide
// title belongs to contactsNodeJson.
Json DemoCompanies::departmentMembersJson(const DemoCompany::Department& department) const {
    Json list = Json::array();
    for (const auto& m : department.members) {
        const DemoUser* user = data_.userById(m.userId);
        list.push_back(Json{{"userId", std8(m.userId)},
                            {"nickname", user ? std8(user->nickname) : ""},
                            {"username", user ? std8(user->username) : ""},
                            {"avatar", user ? std8(user->avatar) : ""},
                            {"isPrimary", m.primary ? 1 : 0},
                            {"jobTitle", std8(m.jobTitle)}});
    }
    return list;
}

// The smallest person form, needing no company: the caller supplies the title, and an unknown
// account still yields an entry with its id.
Json DemoCompanies::personJson(const QString& userId, const QString& jobTitle) const {
    const DemoUser* user = data_.userById(userId);
    return Json{{"userId", std8(userId)},
                {"nickname", user ? std8(user->nickname) : ""},
                {"avatar", user ? std8(user->avatar) : ""},
                {"jobTitle", std8(jobTitle)}};
}

}  // namespace devserver
