// A company's administration under /im/company/org: roles and permissions, announcements,
// statistics, the audit log and its CSV export, former members, the broadcast, member fields,
// contact visibility and subsidiaries. Each call checks the caller's rights; changes are kept.
#include "devserver/company_route_helpers.h"

namespace devserver {

using namespace company_routes;

namespace {

// One row of the permission catalogue. The code is the key that roles store and rights checks are
// given, while name and category are display text. Plain literal pointers let the whole table be
// constexpr.
struct PermissionSeed {
    const char* code;
    const char* name;
    const char* category;
};
// The table feeds the permission list route and nothing else. Role saving validates codes against
// DemoCompanies::permissionCodes() instead, so a code added here has to be known there too, or the
// client is offered a permission that creating or editing a role refuses.
constexpr PermissionSeed kPermissions[] = {
    {"MEMBER_INVITE", "邀请成员", "成员管理"},         {"MEMBER_REMOVE", "移除成员", "成员管理"},
    {"MEMBER_EDIT", "编辑成员资料", "成员管理"},       {"MEMBER_IMPORT", "导入成员", "成员管理"},
    {"ROLE_ASSIGN", "分配角色", "角色权限"},           {"ROLE_MANAGE", "管理角色", "角色权限"},
    {"PERMISSION_GRANT", "字段权限设置", "角色权限"},  {"JOIN_REQUEST_HANDLE", "处理加入申请", "成员管理"},
    {"DEPARTMENT_MANAGE", "管理部门", "组织架构"},     {"DEPARTMENT_LEADER", "部门负责人操作", "组织架构"},
    {"COMPANY_INFO_MANAGE", "管理公司信息", "公司设置"}, {"COMPANY_DELETE", "解散公司", "公司设置"},
    {"COMPANY_BOSS_TRANSFER", "转让老板", "公司设置"}, {"ANNOUNCEMENT_PUBLISH", "发布公告", "公告通知"},
    {"ANNOUNCEMENT_DELETE", "删除公告", "公告通知"},   {"GROUP_BROADCAST", "全员群发", "公告通知"},
    {"STATISTICS_VIEW", "查看数据统计", "数据审计"},   {"AUDIT_LOG_VIEW", "查看审计日志", "数据审计"},
    {"WORKFLOW_MANAGE", "管理审批表单", "审批"},
};

// Ready-made role proposals, built afresh on each call. No role is created from them here: a role
// comes into being when its code, name, level, scope and permissions are posted to the role route.
// The levels fall from 60 for the department manager to 30 for the auditor.
Json roleTemplates() {
    // Pushing onto an explicit array keeps the result a JSON array for a list of any length, where
    // brace initialisation of a JSON value can be read in more than one way.
    auto codes = [](std::initializer_list<const char*> list) {
        Json array = Json::array();
        for (const char* code : list) array.push_back(code);
        return array;
    };
    auto row = [](const char* code, const char* name, int level, const char* scope, const char* description,
                  Json permissions) {
        return Json{{"roleCode", code},          {"roleName", name},       {"roleLevel", level},
                    {"dataScope", scope},        {"description", description}, {"permissionCodes", std::move(permissions)}};
    };
    return Json::array({
        row("DEPT_MANAGER", "部门经理", 60, "DEPARTMENT_TREE", "管理本部门及下级部门的成员",
            codes({"MEMBER_EDIT", "DEPARTMENT_LEADER", "STATISTICS_VIEW"})),
        row("HR", "人事", 50, "COMPANY", "招聘、入离职与组织架构",
            codes({"MEMBER_INVITE", "MEMBER_EDIT", "MEMBER_IMPORT", "JOIN_REQUEST_HANDLE", "DEPARTMENT_MANAGE"})),
        row("ADMINISTRATION", "行政", 40, "COMPANY", "公告与全员通知", codes({"ANNOUNCEMENT_PUBLISH", "GROUP_BROADCAST"})),
        row("AUDITOR", "审计员", 30, "COMPANY_TREE", "只读查看统计与审计日志", codes({"STATISTICS_VIEW", "AUDIT_LOG_VIEW"})),
    });
}

// Used as the predicate of std::all_of over a submitted list. An empty list therefore passes, and
// a role without permissions is valid; a single unknown code refuses the whole list.
bool knownPermission(const QString& code) { return DemoCompanies::permissionCodes().contains(code); }

// For routes that carry the company in the query string; others take it from the body or find it
// through a role or announcement id. Handlers dereference book.company() without a null test,
// relying on book.check() having been asked about the same id first.
QString companyIdOf(const HttpRequest& request) { return queryText(request, "companyId"); }

// The values the field settings route accepts, matched exactly. One row with any other value
// refuses the whole submitted list.
const QStringList kFieldVisibilities{"ALL", "MANAGER_ONLY", "BOSS_ONLY", "SELF_VISIBLE", "HIDDEN"};
// The company-wide counterpart, checked by the visibility route. The two lists are not
// interchangeable: SELF_ONLY is valid here, SELF_VISIBLE only for a single field.
const QStringList kContactVisibilities{"ALL", "DEPARTMENT_TREE", "SELF_ONLY"};

}  // namespace

void DevServer::registerCompanyOrgRoutes() {
    // Handlers capture this reference and run long after registration has returned, so the object
    // behind companies_ must exist before this call and must stay in place for as long as the
    // routes can be called.
    DemoCompanies& book = *companies_;
    // A local list, so the handlers that need it capture it by value; a reference would dangle
    // once registration returns.
    const QStringList fieldManagers{"PERMISSION_GRANT", "COMPANY_INFO_MANAGE"};

    // ---- catalogues ----
    addRoute("GET", "/im/company/permission/list", true, [](const Context&) {
        Json list = Json::array();
        for (const PermissionSeed& p : kPermissions)
            list.push_back(Json{{"permissionCode", p.code}, {"permissionName", p.name}, {"categoryName", p.category}});
        return okEnvelope(list);
    });
    addRoute("GET", "/im/company/role-template/list", true, [](const Context&) { return okEnvelope(roleTemplates()); });

    // ---- roles ----
    addRoute("GET", "/im/company/org/role/list", true, [&book](const Context& c) {
        // No permission code is passed, unlike the routes that change roles: reading the list does
        // not need ROLE_MANAGE.
        if (auto no = book.check(companyIdOf(c.request), c.userId)) return refused(*no);
        const DemoCompany& company = *book.company(companyIdOf(c.request));
        Json list = Json::array();
        for (const auto& role : company.roles) list.push_back(book.roleJson(company, role));
        return okEnvelope(list);
    });
    // All refusals come before nextId() and the append, so a rejected request uses up no id and
    // leaves the company as it was.
    addRoute("POST", "/im/company/org/role", true, [this, &book](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyId(body, "companyId");
        if (auto no = book.check(id, c.userId, {"ROLE_MANAGE"}, QStringLiteral("无权限管理角色"))) return refused(*no);
        DemoCompany& company = *book.company(id);
        DemoCompany::Role role;
        role.code = bodyText(body, "roleCode").trimmed();
        role.name = bodyText(body, "roleName").trimmed();
        if (role.code.isEmpty() || role.name.isEmpty()) return refused(QStringLiteral("角色编码和名称不能为空"));
        // Codes serve as lookup keys, for example BOSS and MEMBER in the handlers below, so they
        // have to stay unique within a company. Trimming came first, so " HR " is looked up as
        // "HR".
        if (company.roleByCode(role.code)) return refused(QStringLiteral("角色编码已存在"));
        // In an object body a missing "permissions" counts as an empty array, not as an error. The
        // assign-perms route differs: it passes null on when its list is missing.
        const auto permissions = idList(body.is_object() ? body.value("permissions", Json::array()) : Json());
        if (!permissions || !std::all_of(permissions->begin(), permissions->end(), knownPermission))
            return refused(QStringLiteral("权限点无效"));
        role.id = book.nextId();
        role.description = bodyText(body, "description");
        role.dataScope = bodyText(body, "dataScope").isEmpty() ? QStringLiteral("SELF") : bodyText(body, "dataScope");
        // Only a JSON integer is taken. A level sent as "50" or 50.5 becomes 0 instead of being
        // refused, and the type test keeps get<int>() from throwing on a string.
        const Json level = body.value("roleLevel", Json());
        role.level = level.is_number_integer() ? level.get<int>() : 0;
        role.permissions = *permissions;
        company.roles.append(role);
        book.logAudit(company, c.userId, QStringLiteral("ROLE_CREATE"), role.name, now());
        return okEnvelope();
    });
    addRoute("DELETE", "/im/company/org/role/{}", true, [this, &book](const Context& c) {
        // The path names only the role, so the company is found through it and the rights are then
        // checked in that company. A ROLE_MANAGE held in another company is not what gets tested.
        DemoCompany* company = book.companyOfRole(c.params[0]);
        if (!company) return refused(QStringLiteral("角色不存在"), 404);
        if (auto no = book.check(company->id, c.userId, {"ROLE_MANAGE"}, QStringLiteral("无权限管理角色")))
            return refused(*no);
        // A copy on purpose. removeIf() below destroys the stored entry, while its predicate still
        // compares role.id and the audit line still needs role.name.
        const DemoCompany::Role role = *company->role(c.params[0]);
        if (role.builtin) return refused(QStringLiteral("内置角色不能删除"));
        // The dereference relies on each company having a role with the code MEMBER. The same
        // assumption is made when roles are assigned.
        const QString fallback = company->roleByCode(QStringLiteral("MEMBER"))->id;
        // Members let go of the role before it leaves the company, so no one is left pointing to a
        // missing id. Someone holding HR and the deleted role keeps HR; someone holding just the
        // deleted role falls back to MEMBER, so the loop leaves nobody without a role.
        for (DemoCompany::Member& m : company->members) {
            m.roleIds.removeAll(role.id);
            if (m.roleIds.isEmpty()) m.roleIds = {fallback};
        }
        company->roles.removeIf([&](const DemoCompany::Role& r) { return r.id == role.id; });
        book.logAudit(*company, c.userId, QStringLiteral("ROLE_DELETE"), role.name, now());
        return okEnvelope();
    });
    // Replaces the role's permission set, it does not merge. A role with MEMBER_EDIT and
    // STATISTICS_VIEW that is sent only STATISTICS_VIEW loses MEMBER_EDIT, so the client has to
    // send the full list.
    addRoute("POST", "/im/company/org/role/{}/assign-perms", true, [this, &book](const Context& c) {
        DemoCompany* company = book.companyOfRole(c.params[0]);
        if (!company) return refused(QStringLiteral("角色不存在"), 404);
        if (auto no = book.check(company->id, c.userId, {"ROLE_MANAGE"}, QStringLiteral("无权限管理角色")))
            return refused(*no);
        const Json body = bodyJson(c.request);
        const auto codes = idList(body.is_object() ? body.value("permissionCodes", Json()) : Json());
        if (!codes || !std::all_of(codes->begin(), codes->end(), knownPermission))
            return refused(QStringLiteral("权限点无效"));
        for (DemoCompany::Role& role : company->roles) {
            if (role.id != c.params[0]) continue;
            // This test needs the role found by id, hence its place inside the loop. It stands
            // before the assignment, so a refused request leaves the boss's permissions untouched.
            if (role.code == QLatin1String("BOSS")) return refused(QStringLiteral("老板角色的权限不能修改"));
            role.permissions = *codes;
            book.logAudit(*company, c.userId, QStringLiteral("ROLE_UPDATE"), role.name, now());
        }
        return okEnvelope();
    });
    addRoute("POST", "/im/company/org/member/{}/assign-roles", true, [this, &book](const Context& c) {
        const QString id = companyIdOf(c.request);
        if (auto no = book.check(id, c.userId, {"ROLE_ASSIGN"}, QStringLiteral("无权限分配角色"))) return refused(*no);
        DemoCompany& company = *book.company(id);
        DemoCompany::Member* member = company.member(c.params[0]);
        if (!member) return refused(QStringLiteral("对方不是公司成员"));
        const Json body = bodyJson(c.request);
        const auto roleIds = idList(body.is_object() ? body.value("roleIds", Json()) : Json());
        if (!roleIds) return refused(QStringLiteral("参数错误"));
        // The new set is gathered here and assigned in one go at the end. An unknown or forbidden
        // role id halfway through the list therefore leaves the member's present roles unchanged.
        QStringList chosen;
        for (const QString& roleId : *roleIds) {
            const DemoCompany::Role* role = company.role(roleId);
            if (!role) return refused(QStringLiteral("角色不存在"));
            // Keeps the BOSS role in step with bossId: a list that gives it to anyone else is
            // refused, whoever sends it. The boss himself may have it in his list.
            if (role->code == QLatin1String("BOSS") && member->userId != company.bossId)
                return refused(QStringLiteral("老板角色只能通过转让获得"));
            // Drops repeats and keeps the order of first mention: the ids 5, 7, 5 become 5, 7.
            if (!chosen.contains(roleId)) chosen.append(roleId);
        }
        // The boss keeps his role whatever the list says.
        const QString bossRole = company.roleByCode(QStringLiteral("BOSS"))->id;
        if (member->userId == company.bossId && !chosen.contains(bossRole)) chosen.prepend(bossRole);
        // Has to follow the boss step. An empty list sent for the boss has become BOSS by now and
        // stays so; for anyone else it turns into MEMBER, so a member is never stored without a
        // role.
        if (chosen.isEmpty()) chosen = {company.roleByCode(QStringLiteral("MEMBER"))->id};
        member->roleIds = chosen;
        // The audit entry names the person by nickname, or by the bare user id when there is no
        // user record to take one from.
        const DemoUser* user = data_->userById(member->userId);
        book.logAudit(company, c.userId, QStringLiteral("MEMBER_EDIT"), user ? user->nickname : member->userId, now());
        return okEnvelope();
    });

    // ---- announcements ----
    addRoute("GET", "/im/company/org/announcement/list", true, [&book](const Context& c) {
        if (auto no = book.check(companyIdOf(c.request), c.userId)) return refused(*no);
        // Sorts pointers instead of copies. They point into the company's own list, so that list
        // must not change until the JSON has been built.
        QList<const DemoCompany::Announcement*> sorted;
        for (const auto& a : book.company(companyIdOf(c.request))->announcements) sorted.append(&a);
        // Pinned ones first, then newest first within each group. With a pinned notice from time
        // 100 and plain ones from 200 and 300, the order is 100, 300, 200. The sort is stable, so
        // equal times keep the stored order, in which new announcements are put at the front.
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
            return a->pinned != b->pinned ? a->pinned : a->publishTimeMs > b->publishTimeMs;
        });
        Json list = Json::array();
        for (const auto* a : sorted) list.push_back(book.announcementJson(*a, c.userId));
        // The full sorted list goes into the paging step. Cutting pages before sorting would leave
        // an old pinned notice off the first page.
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("POST", "/im/company/org/announcement", true, [this, &book](const Context& c) {
        const QString id = companyIdOf(c.request);
        if (auto no = book.check(id, c.userId, {"ANNOUNCEMENT_PUBLISH"}, QStringLiteral("无权限发布公告")))
            return refused(*no);
        const Json body = bodyJson(c.request);
        const QString title = bodyText(body, "title").trimmed();
        const QString content = bodyText(body, "content").trimmed();
        if (title.isEmpty() || content.isEmpty()) return refused(QStringLiteral("公告标题和内容不能为空"));
        DemoCompany& company = *book.company(id);
        // Goes to the front, which is why first() below is the new entry. The values follow the
        // field order of Announcement, so a field added in the middle shifts them. The last one
        // starts the readers with the author, who has read it from the outset.
        company.announcements.prepend({book.nextId(), title, content, c.userId, bodyFlag(body, "pinned").value_or(false),
                                       now(), {c.userId}});
        book.logAudit(company, c.userId, QStringLiteral("ANNOUNCEMENT_PUBLISH"), title, now());
        return okEnvelope(book.announcementJson(company.announcements.first(), c.userId));
    });
    // Returns a pointer into the company's list, good only until that list changes. The handlers
    // dereference it without a null test because companyOfAnnouncement() has just found the
    // company by the same id; a new caller needs that step as well.
    auto findAnnouncement = [](DemoCompany& company, const QString& id) -> DemoCompany::Announcement* {
        for (auto& a : company.announcements)
            if (a.id == id) return &a;
        return nullptr;
    };
    addRoute("PUT", "/im/company/org/announcement/{}/pin", true, [&book, findAnnouncement](const Context& c) {
        DemoCompany* company = book.companyOfAnnouncement(c.params[0]);
        if (!company) return refused(QStringLiteral("公告不存在"), 404);
        if (auto no = book.check(company->id, c.userId, {"ANNOUNCEMENT_PUBLISH"}, QStringLiteral("无权限置顶公告")))
            return refused(*no);
        const QString pinned = queryText(c.request, "pinned");
        // Just the two exact words are accepted. A missing or misspelt parameter is refused and is
        // not taken for "unpin".
        if (pinned != QLatin1String("true") && pinned != QLatin1String("false")) return refused(QStringLiteral("参数错误"));
        findAnnouncement(*company, c.params[0])->pinned = pinned == QLatin1String("true");
        return okEnvelope();
    });
    addRoute("DELETE", "/im/company/org/announcement/{}", true, [this, &book, findAnnouncement](const Context& c) {
        DemoCompany* company = book.companyOfAnnouncement(c.params[0]);
        if (!company) return refused(QStringLiteral("公告不存在"), 404);
        // The client offers "删除" to those who delete and to those who publish.
        if (auto no = book.check(company->id, c.userId, {"ANNOUNCEMENT_DELETE", "ANNOUNCEMENT_PUBLISH"},
                                 QStringLiteral("无权限删除公告")))
            return refused(*no);
        // Copied before the removal, since the audit line is written once the announcement is
        // gone.
        const QString title = findAnnouncement(*company, c.params[0])->title;
        company->announcements.removeIf([&](const auto& a) { return a.id == c.params[0]; });
        book.logAudit(*company, c.userId, QStringLiteral("ANNOUNCEMENT_DELETE"), title, now());
        return okEnvelope();
    });
    addRoute("POST", "/im/company/org/announcement/{}/read", true, [&book, findAnnouncement](const Context& c) {
        DemoCompany* company = book.companyOfAnnouncement(c.params[0]);
        if (!company) return refused(QStringLiteral("公告不存在"), 404);
        if (auto no = book.check(company->id, c.userId)) return refused(*no);
        DemoCompany::Announcement* a = findAnnouncement(*company, c.params[0]);
        // Marking the same announcement again changes nothing, so the client may repeat the call
        // and each reader is held once.
        if (!a->readBy.contains(c.userId)) a->readBy.append(c.userId);
        return okEnvelope();
    });

    // ---- statistics, audit log, history, broadcast ----
    addRoute("GET", "/im/company/org/statistics", true, [this, &book](const Context& c) {
        if (auto no = book.check(companyIdOf(c.request), c.userId, {"STATISTICS_VIEW"}, QStringLiteral("无权限查看数据统计")))
            return refused(*no);
        return okEnvelope(book.statisticsJson(*book.company(companyIdOf(c.request)), now()));
    });
    addRoute("GET", "/im/company/org/audit-log", true, [&book](const Context& c) {
        if (auto no = book.check(companyIdOf(c.request), c.userId, {"AUDIT_LOG_VIEW"}, QStringLiteral("无权限查看审计日志")))
            return refused(*no);
        const auto& audit = book.company(companyIdOf(c.request))->audit;
        Json list = Json::array();
        // Walked from back to front: the entry stored last comes first, and page 1 starts with it.
        for (auto it = audit.crbegin(); it != audit.crend(); ++it) list.push_back(book.auditJson(*it));
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("GET", "/im/company/org/audit-log/export", true, [&book](const Context& c) {
        if (auto no = book.check(companyIdOf(c.request), c.userId, {"AUDIT_LOG_VIEW"}, QStringLiteral("无权限导出审计日志")))
            return refused(*no);
        // On success the body is the bare CSV, not the usual JSON envelope, and it is not paged. A
        // refusal is answered like that of any other route, so the client has to tell the two
        // apart.
        return HttpResponse::bytes(200, book.auditCsv(*book.company(companyIdOf(c.request))), "text/csv; charset=utf-8");
    });
    addRoute("GET", "/im/company/org/member/history", true, [&book](const Context& c) {
        // The list of former members has no permission code of its own; it goes with the right to
        // see statistics.
        if (auto no = book.check(companyIdOf(c.request), c.userId, {"STATISTICS_VIEW"}, QStringLiteral("无权限查看成员历史")))
            return refused(*no);
        Json list = Json::array();
        for (const auto& former : book.company(companyIdOf(c.request))->history) list.push_back(book.historyJson(former));
        return okEnvelope(pageJson(list, c.request));
    });
    addRoute("POST", "/im/company/org/broadcast", true, [this, &book](const Context& c) {
        const QString id = companyIdOf(c.request);
        if (auto no = book.check(id, c.userId, {"GROUP_BROADCAST"}, QStringLiteral("无权限群发消息"))) return refused(*no);
        const QString content = bodyText(bodyJson(c.request), "content").trimmed();
        if (content.isEmpty()) return refused(QStringLiteral("群发内容不能为空"));
        // Every other member gets it as a private message from the sender.
        const DemoCompany& company = *book.company(id);
        // Counts the messages handed on for delivery, not the members visited. It falls behind
        // totalCount when no private thread can be had for someone.
        int sent = 0;
        for (const DemoCompany::Member& m : company.members) {
            if (m.userId == c.userId) continue;
            DemoThread* thread = data_->ensurePrivateThread(c.userId, m.userId);
            // One missing thread does not stop the broadcast. In a company of five with one such
            // member, the reply is sentCount 3 and totalCount 4: the sender is left out of both,
            // the skipped member only of the first.
            if (!thread) continue;
            // Built anew for each recipient, because the message is moved into the delivery call.
            // The send time is taken anew too, so it can differ slightly between recipients.
            DemoMessage message;
            message.senderId = c.userId;
            message.text = content;
            message.sendTimeMs = now();
            deliverChatMessage(*thread, std::move(message), false);
            ++sent;
        }
        return okEnvelope(Json{{"sentCount", sent}, {"totalCount", company.members.size() - 1}});
    });

    // ---- member fields and contact visibility ----
    addRoute("GET", "/im/company/org/field-config", true, [&book](const Context& c) {
        if (auto no = book.check(companyIdOf(c.request), c.userId)) return refused(*no);
        Json list = Json::array();
        for (const auto& field : book.company(companyIdOf(c.request))->fields) list.push_back(book.fieldJson(field));
        return okEnvelope(list);
    });
    // Replaces the complete field list: a field left out of the array is gone afterwards. The body
    // is the array itself, which is why the company id travels in the query string.
    addRoute("PUT", "/im/company/org/field-config", true, [this, &book, fieldManagers](const Context& c) {
        const QString id = companyIdOf(c.request);
        if (auto no = book.check(id, c.userId, fieldManagers, QStringLiteral("无权限修改字段设置"))) return refused(*no);
        const Json body = bodyJson(c.request);
        if (!body.is_array()) return refused(QStringLiteral("参数错误"));
        // Rows are checked and collected here, and company.fields is assigned only after the last
        // one has passed. If row three of four is invalid, the stored settings stay whole.
        QList<DemoCompany::Field> fields;
        for (const Json& row : body) {
            DemoCompany::Field field;
            field.id = bodyId(row, "id");
            field.fieldCode = bodyText(row, "fieldCode");
            field.fieldName = bodyText(row, "fieldName");
            field.visibility = bodyText(row, "visibility");
            field.required = bodyFlag(row, "isRequired").value_or(false);
            // value() throws on anything but an object, so the row's type is tested first. A sort
            // order that is missing or not an integer becomes 0.
            const Json order = row.is_object() ? row.value("sortOrder", Json()) : Json();
            field.sortOrder = order.is_number_integer() ? order.get<int>() : 0;
            if (field.fieldCode.isEmpty() || !kFieldVisibilities.contains(field.visibility))
                return refused(QStringLiteral("字段设置无效"));
            // An id sent by the client is kept, so an edited field keeps its identity through the
            // replacement. A row without one is treated as new.
            if (field.id.isEmpty()) field.id = book.nextId();
            fields.append(field);
        }
        DemoCompany& company = *book.company(id);
        company.fields = fields;
        book.logAudit(company, c.userId, QStringLiteral("FIELD_CONFIG_UPDATE"), QStringLiteral("成员字段"), now());
        return okEnvelope();
    });
    addRoute("PUT", "/im/company/org/visibility", true, [this, &book, fieldManagers](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString id = bodyId(body, "companyId");
        if (auto no = book.check(id, c.userId, fieldManagers, QStringLiteral("无权限修改通讯录可见性")))
            return refused(*no);
        const QString visibility = bodyText(body, "contactVisibility");
        if (!kContactVisibilities.contains(visibility)) return refused(QStringLiteral("可见范围无效"));
        DemoCompany& company = *book.company(id);
        company.contactVisibility = visibility;
        // The audit entry records the new setting itself, such as DEPARTMENT_TREE; the previous
        // value is not written down.
        book.logAudit(company, c.userId, QStringLiteral("VISIBILITY_UPDATE"), visibility, now());
        return okEnvelope();
    });

    // ---- subsidiaries ----
    addRoute("GET", "/im/company/{}/subsidiaries", true, [&book](const Context& c) {
        if (auto no = book.check(c.params[0], c.userId)) return refused(*no);
        Json list = Json::array();
        // Lists direct children only. If B belongs to A and C belongs to B, asking for A returns
        // B, and C appears when B is asked for.
        for (const DemoCompany& sub : book.companies())
            if (sub.parentId == c.params[0]) list.push_back(book.subsidiaryJson(sub));
        return okEnvelope(list);
    });
    // Create and update share this: a null existing means create. Rights are checked in the parent
    // company, and the name before anything is created, so a refusal leaves no half-made company
    // behind.
    auto saveSubsidiary = [this, &book](const Context& c, DemoCompany* existing) {
        const Json body = bodyJson(c.request);
        // For an existing subsidiary the stored parent counts and a parentCompanyId in the body is
        // ignored. The caller thus cannot pick the company his rights are checked in, nor move the
        // subsidiary to another parent.
        const QString parentId = existing ? existing->parentId : bodyId(body, "parentCompanyId");
        if (auto no = book.check(parentId, c.userId, {"COMPANY_INFO_MANAGE"}, QStringLiteral("无权限管理子公司")))
            return refused(*no);
        const QString name = bodyText(body, "companyName").trimmed();
        if (name.isEmpty()) return refused(QStringLiteral("公司名称不能为空"));
        DemoCompany* sub = existing;
        if (!sub) {
            // Created with the parent's bossId and not the caller's id, since the caller may be
            // someone who merely holds COMPANY_INFO_MANAGE.
            sub = &book.create(book.company(parentId)->bossId, name, now());
            // This link is what makes it a subsidiary: without it the list above would miss it,
            // and the update and delete routes would answer 404.
            sub->parentId = parentId;
        }
        sub->name = name;
        // An empty or missing code keeps the present one. The avatar works differently: if the key
        // is there, its text is taken even when empty, so an avatar can be cleared but a code
        // cannot.
        if (!bodyText(body, "companyCode").isEmpty()) sub->code = bodyText(body, "companyCode");
        if (body.is_object() && body.contains("avatar")) sub->avatar = bodyText(body, "avatar");
        return okEnvelope(book.subsidiaryJson(*sub));
    };
    addRoute("POST", "/im/company/subsidiary", true, [saveSubsidiary](const Context& c) { return saveSubsidiary(c, nullptr); });
    addRoute("PUT", "/im/company/subsidiary/{}", true, [&book, saveSubsidiary](const Context& c) {
        DemoCompany* sub = book.company(c.params[0]);
        // A company without a parent gets the same 404 as an unknown id, which keeps top-level
        // companies out of reach of the subsidiary routes.
        if (!sub || sub->parentId.isEmpty()) return refused(QStringLiteral("子公司不存在"), 404);
        return saveSubsidiary(c, sub);
    });
    addRoute("DELETE", "/im/company/subsidiary/{}", true, [&book](const Context& c) {
        const DemoCompany* sub = book.company(c.params[0]);
        if (!sub || sub->parentId.isEmpty()) return refused(QStringLiteral("子公司不存在"), 404);
        // The right is needed in the parent company; rights held within the subsidiary are not
        // asked about.
        if (auto no = book.check(sub->parentId, c.userId, {"COMPANY_DELETE"}, QStringLiteral("无权限删除子公司")))
            return refused(*no);
        book.dissolve(c.params[0]);
        return okEnvelope();
    });
}

}  // namespace devserver
