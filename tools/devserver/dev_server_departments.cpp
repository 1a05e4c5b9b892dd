// A company's department tree: reading, creating, renaming, sorting, disabling and deleting
// departments, their members, leaders and administrators. Reading needs membership of the
// company, every change DEPARTMENT_MANAGE; changes are kept.
#include "devserver/company_route_helpers.h"

namespace devserver {

using namespace company_routes;

namespace {

// The refusal text handed to book.check by the create route and by locate, so a caller without the
// right reads the same words from either.
const QString kDenied = QStringLiteral("无权限管理部门");
// Compared with QString::size() after trimming, so it counts UTF-16 units: a character outside the
// basic plane, such as an emoji, uses two of the 30.
constexpr int kMaxDepartmentNameLength = 30;

}  // namespace

void DevServer::registerDepartmentRoutes() {
    // The handlers keep this reference, so companies_ must be set before this method runs, and the
    // object behind it must stay in place for as long as the routes are used.
    DemoCompanies& book = *companies_;
    // The department's company when the caller may act there (reading: any member).
    struct Found {
        // Both pointers lead into the book's own data, so writing through them changes the stored
        // department. They hold only until the company's department list grows or shrinks. They
        // may be set even when refusal is, so callers test refusal first.
        DemoCompany* company = nullptr;
        DemoCompany::Department* department = nullptr;
        std::optional<HttpResponse> refusal;
    };
    // Finds the company through the department, then asks the book whether the user may act there.
    // The other handlers start from this and return the refusal as it is, which keeps the 404 and
    // the permission rule in one place.
    auto locate = [&book](const QString& departmentId, const QString& userId, bool change) {
        Found found;
        found.company = book.companyOfDepartment(departmentId);
        // This has to come before the permission check, because the company whose rights are
        // checked is known only through the department.
        if (!found.company) {
            found.refusal = refused(QStringLiteral("部门不存在"), 404);
            return found;
        }
        found.department = found.company->department(departmentId);
        // A change asks for DEPARTMENT_MANAGE; reading passes an empty permission list, which
        // leaves membership of the company as the condition.
        if (auto no = book.check(found.company->id, userId, change ? QStringList{"DEPARTMENT_MANAGE"} : QStringList{},
                                 kDenied))
            found.refusal = refused(*no);
        return found;
    };
    auto auditDepartment = [this, &book](DemoCompany& company, const QString& userId, const char* action,
                                         const QString& name) { book.logAudit(company, userId, QString::fromLatin1(action), name, now()); };

    // ---- the tree ----
    addRoute("GET", "/im/department/tree", true, [&book](const Context& c) {
        const QString id = queryText(c.request, "companyId");
        // The check runs before the company pointer is dereferenced below, which has no null test
        // of its own.
        if (auto no = book.check(id, c.userId)) return refused(*no);
        return okEnvelope(book.departmentTreeJson(*book.company(id)));
    });
    addRoute("POST", "/im/department/create", true, [&book, auditDepartment](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyId(body, "companyId");
        if (auto no = book.check(id, c.userId, {"DEPARTMENT_MANAGE"}, kDenied)) return refused(*no);
        DemoCompany& company = *book.company(id);
        // Trimmed before the length test, so a name of spaces counts as empty and surrounding
        // blanks don't use up the limit.
        const QString name = bodyText(body, "name").trimmed();
        if (name.isEmpty() || name.size() > kMaxDepartmentNameLength) return refused(QStringLiteral("部门名称无效"));
        const QString parentId = bodyId(body, "parentId");
        // An empty parentId stands for a top-level department. Any other must exist in this same
        // company, so a tree can't hang below another company's department.
        if (!parentId.isEmpty() && !company.department(parentId)) return refused(QStringLiteral("上级部门不存在"));
        // The new department goes behind its siblings: with sortOrder 1, 2 and 5 under the same
        // parent it gets 6, and with no siblings it gets 1. Departments under other parents don't
        // count.
        int order = 0;
        for (const auto& d : company.departments)
            if (d.parentId == parentId) order = std::max(order, d.sortOrder);
        DemoCompany::Department department;
        department.id = book.nextId();
        department.name = name;
        department.parentId = parentId;
        department.sortOrder = order + 1;
        company.departments.append(department);
        auditDepartment(company, c.userId, "DEPARTMENT_CREATE", name);
        // append stored a copy, so the answer is built from the list's last entry, the one that
        // later requests will see.
        return okEnvelope(book.departmentJson(company, company.departments.last()));
    });
    addRoute("PUT", "/im/department/update", true, [&book, locate, auditDepartment](const Context& c) {
        const Json body = bodyJson(c.request);
        // locate already covers an unknown id and the missing right, so the name is looked at only
        // for a caller who may change it.
        Found found = locate(bodyId(body, "id"), c.userId, true);
        if (found.refusal) return *found.refusal;
        const QString name = bodyText(body, "name").trimmed();
        if (name.isEmpty() || name.size() > kMaxDepartmentNameLength) return refused(QStringLiteral("部门名称无效"));
        found.department->name = name;
        auditDepartment(*found.company, c.userId, "DEPARTMENT_UPDATE", name);
        return okEnvelope(book.departmentJson(*found.company, *found.department));
    });
    addRoute("DELETE", "/im/company/org/department", true, [locate, auditDepartment](const Context& c) {
        // The keys come both in the query and in the body; the body wins.
        const Json body = bodyJson(c.request);
        // Each key is resolved on its own, so a request may carry departmentId in the query and
        // strategy in the body. A body value that is empty counts as absent and falls back to the
        // query.
        auto value = [&](const char* key) {
            const QString inBody = bodyId(body, key);
            return inBody.isEmpty() ? queryText(c.request, key) : inBody;
        };
        Found found = locate(value("departmentId"), c.userId, true);
        if (found.refusal) return *found.refusal;
        DemoCompany& company = *found.company;
        // A copy, not a reference: the entry is erased further down, while its id is still
        // compared during the removal and its name goes into the audit log afterwards.
        const DemoCompany::Department doomed = *found.department;
        // True with at least one member or one direct child department. FORBID is the strategy
        // that consults it; MIGRATE moves both elsewhere.
        const bool occupied = !doomed.members.isEmpty() ||
                              std::any_of(company.departments.begin(), company.departments.end(),
                                          [&](const auto& d) { return d.parentId == doomed.id; });
        const QString strategy = value("strategy");
        if (strategy == QLatin1String("MIGRATE")) {
            // Looked up within the same company, so members can't be migrated into another one. A
            // missing or unknown id gives null and is refused before anything has been changed.
            DemoCompany::Department* target = company.department(value("migrateToDepartmentId"));
            if (!target || target->id == doomed.id) return refused(QStringLiteral("迁移目标部门无效"));
            for (const auto& m : doomed.members) {
                // Someone who already belongs to the target keeps the entry there, with its job
                // title and primary flag; the entry from the deleted department is dropped. That
                // keeps a user from appearing twice in one department.
                const bool present = std::any_of(target->members.begin(), target->members.end(),
                                                 [&](const auto& t) { return t.userId == m.userId; });
                if (!present) target->members.append(m);
            }
            for (auto& d : company.departments)
                if (d.parentId == doomed.id) d.parentId = target->id;
        } else if (strategy == QLatin1String("FORBID")) {
            if (occupied) return refused(QStringLiteral("部门下仍有成员或子部门，无法删除"));
        } else {
            // A missing strategy ends here as well: the caller has to choose one, and there is no
            // default deletion.
            return refused(QStringLiteral("删除策略无效"));
        }
        // Comes after the migration because removing an entry shifts the list, and both target and
        // found.department point into it. Neither is used from here on.
        company.departments.removeIf([&](const auto& d) { return d.id == doomed.id; });
        auditDepartment(company, c.userId, "DEPARTMENT_DELETE", doomed.name);
        return okEnvelope();
    });
    addRoute("PUT", "/im/company/org/department/{}/status", true, [locate](const Context& c) {
        Found found = locate(c.params[0], c.userId, true);
        if (found.refusal) return *found.refusal;
        bool ok = false;
        // toInt also fails on an empty text, so leaving out status is refused and isn't read as 0.
        const int status = queryText(c.request, "status").toInt(&ok);
        if (!ok || (status != 0 && status != 1)) return refused(QStringLiteral("状态无效"));
        found.department->status = status;
        return okEnvelope();
    });
    addRoute("PUT", "/im/company/org/department/sort", true, [locate](const Context& c) {
        const Json body = bodyJson(c.request);
        if (!body.is_object() || !body.contains("items") || !body["items"].is_array())
            return refused(QStringLiteral("参数错误"));
        // Checked as a whole before anything moves.
        QList<std::pair<DemoCompany::Department*, int>> moves;
        for (const Json& item : body["items"]) {
            // Each item is located and checked by itself, so one list may name departments of
            // several companies as long as the caller may manage all of them.
            Found found = locate(bodyId(item, "id"), c.userId, true);
            if (found.refusal) return *found.refusal;
            if (!item.value("sortOrder", Json()).is_number_integer()) return refused(QStringLiteral("参数错误"));
            moves.append({found.department, item["sortOrder"].get<int>()});
        }
        // Nothing is added to or removed from a department list between collecting and writing, so
        // the collected pointers still hold. If a department is listed twice, the later order
        // wins.
        for (auto& [department, order] : moves) department->sortOrder = order;
        return okEnvelope();
    });

    // ---- members of a department ----
    addRoute("GET", "/im/department/{}/members", true, [&book, locate](const Context& c) {
        // Passing false asks for membership of the company alone; the caller need not belong to
        // this department.
        Found found = locate(c.params[0], c.userId, false);
        if (found.refusal) return *found.refusal;
        return okEnvelope(book.departmentMembersJson(*found.department));
    });
    // The shared start of add, update and remove: it reads the department id under the given key,
    // checks the right to change it, then reads the user id and requires a member of the same
    // company. The second half of the pair is the refusal; when it is empty, found.department,
    // found.company and *userId are ready for use.
    auto memberChange = [locate](const Context& c, const char* departmentKey, QString* userId)
        -> std::pair<Found, std::optional<HttpResponse>> {
        const Json body = bodyJson(c.request);
        Found found = locate(bodyId(body, departmentKey), c.userId, true);
        if (found.refusal) return {found, found.refusal};
        *userId = bodyId(body, "userId");
        // Tested against the company and not the department. Whether the user must be in the
        // department or must not be there yet depends on the route, so each handler checks that
        // itself.
        if (userId->isEmpty() || !found.company->member(*userId))
            return {found, refused(QStringLiteral("对方不是公司成员"))};
        return {found, std::nullopt};
    };
    addRoute("POST", "/im/department/member/add", true, [memberChange](const Context& c) {
        QString userId;
        auto [found, refusal] = memberChange(c, "departmentId", &userId);
        if (refusal) return *refusal;
        auto& members = found.department->members;
        if (std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.userId == userId; }))
            return refused(QStringLiteral("对方已在该部门"));
        // Looks through all departments of the company, not just this one. A user's first
        // department becomes the primary one; someone whose primary department is elsewhere joins
        // this one as a secondary member.
        const bool hasPrimary = std::any_of(found.company->departments.begin(), found.company->departments.end(),
                                            [&](const auto& d) {
                                                return std::any_of(d.members.begin(), d.members.end(), [&](const auto& m) {
                                                    return m.userId == userId && m.primary;
                                                });
                                            });
        // The job title starts as a copy of the one in the company record. The update route below
        // changes this entry alone, so the two may differ later.
        members.append({userId, !hasPrimary, found.company->member(userId)->jobTitle});
        return okEnvelope();
    });
    addRoute("PUT", "/im/department/member", true, [memberChange](const Context& c) {
        QString userId;
        auto [found, refusal] = memberChange(c, "departmentId", &userId);
        if (refusal) return *refusal;
        const Json body = bodyJson(c.request);
        // Leaving out isPrimary counts as false, so a request that is meant to change just the
        // title has to send the flag again to keep a primary department primary.
        const bool primary = bodyFlag(body, "isPrimary").value_or(false);
        for (auto& m : found.department->members) {
            if (m.userId != userId) continue;
            m.jobTitle = bodyText(body, "jobTitle");
            if (primary) {
                // One primary department per member.
                for (auto& d : found.company->departments)
                    for (auto& other : d.members)
                        if (other.userId == userId) other.primary = false;
            }
            // Has to follow the loop above, which also clears the flag on this very entry. With A
            // primary and B being set, the loop clears A and B and this line sets B again, leaving
            // one primary department.
            m.primary = primary;
            return okEnvelope();
        }
        return refused(QStringLiteral("对方不在该部门"));
    });
    addRoute("POST", "/im/department/member/remove", true, [memberChange](const Context& c) {
        QString userId;
        auto [found, refusal] = memberChange(c, "departmentId", &userId);
        if (refusal) return *refusal;
        // removeIf returns how many entries it removed, so zero means the user wasn't in the
        // department, and the leader and administrator lists are left alone.
        if (found.department->members.removeIf([&](const auto& m) { return m.userId == userId; }) == 0)
            return refused(QStringLiteral("对方不在该部门"));
        // Leaders and administrators are separate id lists beside the members, so removing the
        // membership doesn't clear them by itself.
        found.department->leaderIds.removeAll(userId);
        found.department->adminIds.removeAll(userId);
        return okEnvelope();
    });
    addRoute("POST", "/im/department/members/move", true, [locate](const Context& c) {
        const Json body = bodyJson(c.request);
        Found from = locate(bodyId(body, "fromDepartmentId"), c.userId, true);
        if (from.refusal) return *from.refusal;
        Found to = locate(bodyId(body, "toDepartmentId"), c.userId, true);
        if (to.refusal) return *to.refusal;
        // Both were located on their own, possibly in different companies, so having the right in
        // each isn't enough. locate returns pointers into the same book, which makes comparing
        // addresses a comparison of companies.
        if (from.company != to.company) return refused(QStringLiteral("不能跨公司移动成员"));
        const auto userIds = idList(body.value("userIds", Json()));
        if (!userIds) return refused(QStringLiteral("参数错误"));
        // The whole list is looked up first, so one user who isn't in the source department
        // refuses the request while both departments are still unchanged.
        for (const QString& userId : *userIds) {
            auto& source = from.department->members;
            auto it = std::find_if(source.begin(), source.end(), [&](const auto& m) { return m.userId == userId; });
            if (it == source.end()) return refused(QStringLiteral("对方不在原部门"));
        }
        for (const QString& userId : *userIds) {
            auto& source = from.department->members;
            auto it = std::find_if(source.begin(), source.end(), [&](const auto& m) { return m.userId == userId; });
            const DemoCompany::DepartmentMember moved = *it;
            source.erase(it);
            from.department->leaderIds.removeAll(userId);
            auto& target = to.department->members;
            // A user already in the target keeps the entry there; otherwise the old entry arrives
            // with its job title and primary flag.
            if (std::none_of(target.begin(), target.end(), [&](const auto& m) { return m.userId == userId; }))
                target.append(moved);
        }
        return okEnvelope();
    });

    // ---- leaders and administrators ----
    for (const bool leaders : {true, false}) {
        // arg() fills %1 and leaves {} as it is, so the braces reach addRoute as the placeholder
        // for the department id.
        const QString path = QStringLiteral("/im/company/org/department/{}/%1").arg(QLatin1String(leaders ? "leaders" : "admins"));
        addRoute("GET", path, true, [&book, locate, leaders](const Context& c) {
            Found found = locate(c.params[0], c.userId, false);
            if (found.refusal) return *found.refusal;
            Json list = Json::array();
            for (const QString& userId : leaders ? found.department->leaderIds : found.department->adminIds) {
                // An id can stay in the list without a matching company member. Such a person is
                // still listed, with an empty job title, which is why the pointer is tested.
                const DemoCompany::Member* m = found.company->member(userId);
                list.push_back(book.personJson(userId, m ? m->jobTitle : QString()));
            }
            return okEnvelope(list);
        });
    }
    // Replaces the whole list of leaders or administrators and doesn't add to it, so an empty
    // userIds array that idList accepts clears it. The people must be members of the company but
    // needn't belong to the department.
    auto setPeople = [locate](const Context& c, const QString& departmentId, bool leaders) {
        const Json body = bodyJson(c.request);
        Found found = locate(departmentId, c.userId, true);
        if (found.refusal) return *found.refusal;
        // value() of the JSON library throws on anything but an object, so other bodies are turned
        // into a null that idList gets to judge.
        const auto userIds = idList(body.is_object() ? body.value("userIds", Json()) : Json());
        if (!userIds) return refused(QStringLiteral("参数错误"));
        // One outsider refuses the request before the old list is touched.
        for (const QString& userId : *userIds)
            if (!found.company->member(userId)) return refused(QStringLiteral("对方不是公司成员"));
        // Repeated ids are dropped and the order of first appearance is kept: 5, 7, 5 is stored as
        // 5, 7.
        QStringList unique;
        for (const QString& userId : *userIds)
            if (!unique.contains(userId)) unique.append(userId);
        if (leaders) {
            found.department->leaderIds = unique;
        } else {
            found.department->adminIds = unique;
            // The cascade flag belongs to the administrators and is rewritten together with them;
            // leaving it out switches it off.
            found.department->cascadeAdmins = bodyFlag(body, "cascadeSubDept").value_or(false);
        }
        return okEnvelope();
    };
    // Here the department id comes from the body, while the administrators' route takes it from
    // the path. Both end in setPeople.
    addRoute("PUT", "/im/company/org/department/leaders", true, [setPeople](const Context& c) {
        return setPeople(c, bodyId(bodyJson(c.request), "departmentId"), true);
    });
    addRoute("PUT", "/im/company/org/department/{}/admins", true,
             [setPeople](const Context& c) { return setPeople(c, c.params[0], false); });
}

}  // namespace devserver
