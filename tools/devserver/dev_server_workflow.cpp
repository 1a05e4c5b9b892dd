// Approvals: platform templates bound to every company (leave, expense, business trip,
// overtime, seal use, purchase, with forms of every field type) and each company's own
// templates; instances started by members with steps whose approvers are named by role or by
// user, approved by any one of them or by all; withdraw, resubmit (a new start), forced
// transfer by a workflow administrator. Every change pushes a "workflow_update" packet to
// everyone concerned, and the initiator sends a workflow card to the approvers of each step
// reached, in their private chat. Approved expenses and purchases leave business records.
// Everything lives in one JSON document (the state file keeps it as it is).
#include "devserver/company_route_helpers.h"
#include "devserver/dev_server.h"

#include <QDateTime>

namespace devserver {

using company_routes::bodyId;
using company_routes::pageJson;
using company_routes::refused;

namespace {

// Runs approvals as a small state machine over JSON. Starting copies a template's nodes into an
// instance as steps and resolves their approvers; from then on a pending instance has one CURRENT
// step, and approving, rejecting, withdrawing or transferring edits that instance in place. The
// handlers share a few lambdas: one moves to the next step, one tells the people concerned, one
// renders the instance for a viewer. The order matters: change the state first, then announce,
// then render. The lambdas hold references to the shared state object, so that object must outlive
// the routes.
constexpr int kFirstWorkflowId = 50001;
constexpr const char* kWorkflowManage = "WORKFLOW_MANAGE";

// Reads a member as text whatever its JSON type, so ids compare equal whether they were sent as
// 10003 or "10003". A missing key, a null or a value that is not an object gives an empty string;
// other types give their JSON text, such as "true" or "1.5".
QString wtext(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<qint64>());
    return QString::fromStdString(it->dump());
}

// Anything but an integer gives an empty string, which is how an approver who has not acted yet
// ends up with a blank time.
QString wtime(const Json& ms) {
    if (!ms.is_number_integer()) return {};
    // A blank for the "T" and no zone: the local time, as the server writes it.
    return QDateTime::fromMSecsSinceEpoch(ms.get<qint64>()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The options come after the placeholder, so a select field without a placeholder must still pass
// "" to reach them.
Json field(const char* key, const char* label, const char* type, bool required, const char* placeholder = "",
           Json options = Json::array()) {
    return Json{{"key", key},           {"label", label}, {"type", type}, {"required", required},
                {"placeholder", placeholder}, {"options", std::move(options)}};
}

// With approverType "USER" only the ids are read, with "ROLE" only the roles; the other list stays
// empty. The mode matters for approval steps alone: "ALL" waits for everyone, any other value ends
// the step at the first approval. A "CC" node never waits.
Json node(const char* name, const char* approverType, const char* mode, Json ids, Json roles,
          const char* type = "APPROVAL") {
    return Json{{"name", name},       {"type", type},           {"approverType", approverType},
                {"approvalMode", mode}, {"approverIds", std::move(ids)}, {"approverRoles", std::move(roles)}};
}

// The icon is the first character of the name, 请 for 请假. It is cut from a QString because one byte
// of the UTF-8 text would be only a third of that character. The source and company are fixed to a
// platform template here; a company template has to overwrite both.
Json platformTemplate(const char* id, const char* name, const char* category, const char* description, Json form,
                      Json nodes) {
    return Json{{"id", id},
                {"name", name},
                {"description", description},
                {"category", category},
                {"icon", QString::fromUtf8(name).left(1).toStdString()},
                {"templateSource", "PLATFORM"},
                {"companyId", ""},
                {"enabled", true},
                {"form", std::move(form)},
                {"nodes", std::move(nodes)}};
}

// The platform templates, under the category codes the client names and draws (请假, 报销, 出差,
// 加班, 行政, 财务): approvers by role (the company's administrators), by user (the
// boss of the demo company, 王强) and copied people, "any" and "all" approval.
Json seededTemplates() {
    // These are role codes, compared with the code of each role a member holds, not with role ids.
    const Json admins = Json::array({"ADMIN"});
    const Json none = Json::array();
    Json list = Json::array();
    list.push_back(platformTemplate(
        "9001", "请假", "leave", "事假、病假、年假等各类请假",
        Json::array({field("leaveType", "请假类型", "select", true, "", Json::array({"事假", "病假", "年假", "调休"})),
                     field("startDate", "开始日期", "date", true), field("endDate", "结束日期", "date", true),
                     field("days", "请假天数", "number", true, "例如 1.5"),
                     field("reason", "请假事由", "textarea", true, "请说明请假原因")}),
        Json::array({node("主管审批", "ROLE", "ANY", none, admins)})));
    // The longest chain: an administrator, then user 10003, then a copy to 10004. The copy needs
    // no action, so the approval by 10003 completes the request. The name 报销 also decides that a
    // business record is written, so renaming this template would stop its records.
    list.push_back(platformTemplate(
        "9002", "报销", "expense", "差旅、办公、招待等费用报销",
        Json::array({field("expenseType", "报销类型", "select", true, "", Json::array({"差旅费", "办公用品", "业务招待", "交通费"})),
                     field("amount", "报销金额", "number", true, "单位：元"),
                     field("occurredOn", "发生日期", "date", true),
                     field("detail", "费用明细", "textarea", false, "逐项列出费用")}),
        Json::array({node("主管审批", "ROLE", "ANY", none, admins), node("老板审批", "USER", "ANY", Json::array({"10003"}), none),
                     node("财务知悉", "USER", "ANY", Json::array({"10004"}), none, "CC")})));
    // Both users must approve, in either order. Users named by id are kept even when one of them
    // starts the request, unlike approvers found by role.
    list.push_back(platformTemplate(
        "9003", "出差", "businesstrip", "外出办公、客户拜访",
        Json::array({field("destination", "出差地点", "text", true, "城市"),
                     field("departAt", "出发时间", "datetime", true), field("returnAt", "返回时间", "datetime", true),
                     field("transport", "交通方式", "text", false, "", Json::array({"高铁", "飞机", "自驾"})),
                     field("purpose", "出差事由", "textarea", true)}),
        Json::array({node("管理层会签", "USER", "ALL", Json::array({"10001", "10003"}), none)})));
    list.push_back(platformTemplate(
        "9004", "加班", "overtime", "工作日延时或休息日加班",
        Json::array({field("date", "加班日期", "date", true), field("from", "开始时间", "time", true),
                     field("to", "结束时间", "time", true), field("hours", "加班时长", "number", true, "小时"),
                     field("reason", "加班原因", "text", false)}),
        Json::array({node("主管审批", "ROLE", "ANY", none, admins)})));
    list.push_back(platformTemplate(
        "9005", "用章", "admin", "合同、证明等文件盖章",
        Json::array({field("sealType", "印章类型", "multiSelect", true, "", Json::array({"公章", "合同章", "财务章"})),
                     field("document", "文件名称", "text", true), field("copies", "份数", "number", true),
                     field("note", "备注", "email", false, "其他说明")}),
        Json::array({node("行政审批", "ROLE", "ANY", none, admins), node("老板审批", "USER", "ANY", Json::array({"10003"}), none)})));
    list.push_back(platformTemplate(
        "9006", "采购", "finance", "办公设备与物资采购",
        Json::array({field("item", "采购物品", "text", true), field("quantity", "数量", "number", true),
                     field("amount", "预计金额", "number", true, "单位：元"),
                     field("needBy", "期望到货", "datetime", false),
                     field("reason", "采购理由", "textarea", false)}),
        Json::array({node("主管审批", "ROLE", "ANY", none, admins), node("老板审批", "USER", "ANY", Json::array({"10003"}), none)})));
    return list;
}

// The demo company's own forms, which its administrators edit in the templates pane.
Json seededCompanyTemplates() {
    const Json none = Json::array();
    Json list = Json::array();
    Json teamEvent = platformTemplate(
        "9101", "团建活动申请", "admin", "部门团建、聚餐等活动经费申请",
        Json::array({field("eventType", "活动类型", "select", true, "", Json::array({"部门聚餐", "户外拓展", "生日会"})),
                     field("eventDate", "活动日期", "date", true), field("people", "参加人数", "number", true),
                     field("budget", "预算金额", "number", true, "单位：元"),
                     field("plan", "活动安排", "textarea", false, "时间、地点与流程")}),
        Json::array({node("部门负责人", "ROLE", "ANY", none, Json::array({"ADMIN"})),
                     node("老板审批", "USER", "ANY", Json::array({"10003"}), none)}));
    // "ALL" over two roles means every member who holds either of them, not one person for each
    // role, since the roles are resolved into a single list of people.
    Json device = platformTemplate(
        "9102", "IT 设备申领", "admin", "电脑、显示器等办公设备的申领与更换",
        Json::array({field("device", "设备类型", "select", true, "", Json::array({"笔记本电脑", "显示器", "键鼠套装"})),
                     field("reason", "申领原因", "textarea", true)}),
        Json::array({node("人事与行政会签", "ROLE", "ALL", none, Json::array({"HR_SPECIALIST", "ADMIN"}))}));
    // The builder marks its result as a platform template, so both members are overwritten before
    // the copy goes into the list. The company routes filter on exactly these two, and would not
    // find the templates otherwise.
    for (Json* t : {&teamEvent, &device}) {
        (*t)["templateSource"] = "COMPANY";
        (*t)["companyId"] = "20001";
        list.push_back(*t);
    }
    return list;
}

}  // namespace

// Owns the workflow document and finds things in it. The finders return pointers into JSON arrays,
// so a pointer holds only until its array grows, loses an entry or is replaced; look it up again
// after such a change.
struct DevServer::Workflows {
    Json state;  // {"templates": [...], "instances": [...], "records": [...], "nextId": n}

    Workflows() { reset(); }
    // Back to the seeded templates, with no instances or records and the counter at its first
    // value. Platform templates come first, and the template lists keep this order.
    void reset() {
        Json templates = seededTemplates();
        for (const Json& t : seededCompanyTemplates()) templates.push_back(t);
        state = Json{{"templates", templates},
                     {"instances", Json::array()},
                     {"records", Json::array()},
                     {"nextId", kFirstWorkflowId}};
    }
    // Hands out the stored number and then raises it: 50001, then 50002. Instances, business
    // records and new company templates draw on the same counter, so their ids never collide, and
    // the seeded templates lie below it. The counter is part of the state, so a restored server
    // goes on counting where it stopped.
    QString nextId() {
        const qint64 id = state["nextId"].get<qint64>();
        state["nextId"] = id + 1;
        return QString::number(id);
    }
    Json& instances() { return state["instances"]; }
    Json& templates() { return state["templates"]; }
    // The ids are compared as text. Null when nothing matches, which the callers must check before
    // use.
    Json* instance(const QString& id) {
        for (Json& i : instances())
            if (wtext(i, "id") == id) return &i;
        return nullptr;
    }
    Json* templateById(const QString& id) {
        for (Json& t : templates())
            if (wtext(t, "id") == id) return &t;
        return nullptr;
    }
};

namespace {

// The step under approval, or null.
Json* currentStep(Json& instance) {
    // Takes a mutable instance because callers change the step it returns; code that holds a const
    // instance has to copy it first. Null once the instance is approved, rejected or withdrawn.
    for (Json& step : instance["steps"])
        if (wtext(step, "status") == u"CURRENT") return &step;
    return nullptr;
}

// Looks for a pending entry, not just the user's first one: after a transfer and a transfer back,
// the same user has a CANCELLED entry followed by a PENDING one.
bool pendingOn(const Json& step, const QString& userId) {
    for (const Json& a : step["approvers"])
        if (wtext(a, "userId") == userId && wtext(a, "action") == u"PENDING") return true;
    return false;
}

// Everyone an instance concerns: the initiator and every approver or copied person.
QStringList concerned(const Json& instance) {
    // The initiator goes in first and each id is added once, so somebody who is both initiator and
    // approver gets a single push.
    QStringList people{wtext(instance, "initiatorId")};
    for (const Json& step : instance["steps"])
        for (const Json& a : step["approvers"])
            if (!people.contains(wtext(a, "userId"))) people.append(wtext(a, "userId"));
    // Approvers a withdrawal relieved of their task.
    const auto relieved = instance.find("relieved");
    // Looked up with find because only withdrawn instances have this member, and reading a missing
    // key of a const object with [] is not allowed.
    if (relieved != instance.end() && relieved->is_array()) {
        for (const Json& id : *relieved) {
            const QString userId = id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString();
            if (!userId.isEmpty() && !people.contains(userId)) people.append(userId);
        }
    }
    return people;
}

}  // namespace

// Creates the workflow state, so it has to run before a snapshot of it is taken or read. The
// routes keep references to this state object and to the companies; replacing either object later
// would leave them pointing at the old one. Restoring therefore assigns to the state inside the
// object.
void DevServer::registerWorkflowRoutes() {
    workflows_ = std::make_shared<Workflows>();
    DemoCompanies& book = *companies_;
    Workflows& flows = *workflows_;

    // An unknown user gives an empty name, so an instance still renders when one of its people
    // cannot be found.
    const auto nicknameOf = [this](const QString& userId) {
        const DemoUser* user = data_->userById(userId);
        return user ? user->nickname : QString();
    };
    const auto avatarOf = [this](const QString& userId) {
        const DemoUser* user = data_->userById(userId);
        return user ? user->avatar : QString();
    };
    // False for an unknown company and for somebody without access to it, so callers need not
    // check either first.
    const auto manages = [&book](const QString& companyId, const QString& userId) {
        const DemoCompany* company = book.company(companyId);
        if (!company) return false;
        const auto access = book.access(*company, userId);
        return access && access->allows(QString::fromLatin1(kWorkflowManage));
    };
    // Approvers of later steps count as concerned too, so they may look at a request before it
    // reaches them. Workflow administrators see every instance of their company.
    const auto mayView = [manages](const Json& instance, const QString& userId) {
        return concerned(instance).contains(userId) || manages(wtext(instance, "companyId"), userId);
    };

    // The instance as `viewer` sees it, with the rights the server works out for him.
    const auto instanceJson = [this, nicknameOf, avatarOf, &book](Json instance, const QString& viewer) {
        // The instance is passed by value: currentStep needs a mutable object, and working on a
        // copy keeps the rendering from touching the stored state.
        const QString status = wtext(instance, "status");
        const bool mine = wtext(instance, "initiatorId") == viewer;
        Json* current = currentStep(instance);
        // The same conditions the approve route checks, so the button a client shows agrees with
        // what the server will accept.
        bool canApprove = status == u"PENDING" && current && pendingOn(*current, viewer);
        QString hint;
        // Tells an approver whose task was handed on why he can no longer act. If the task came
        // back to him he has a pending entry again, canApprove is true and no hint is given. Only
        // the current step is looked at.
        if (status == u"PENDING" && current && !canApprove) {
            for (const Json& a : (*current)["approvers"])
                if (wtext(a, "userId") == viewer && wtext(a, "tag") == u"TRANSFERRED") hint = QStringLiteral("TRANSFERRED");
        }
        Json steps = Json::array();
        int index = 0;
        for (const Json& step : instance["steps"]) {
            Json approvers = Json::array();
            for (const Json& a : step["approvers"]) {
                const QString userId = wtext(a, "userId");
                Json out{{"userId", std8(userId)},          {"nickname", std8(nicknameOf(userId))},
                         {"avatar", std8(avatarOf(userId))}, {"action", std8(wtext(a, "action"))},
                         {"comment", std8(wtext(a, "comment"))}, {"time", std8(wtime(a.value("timeMs", Json())))}};
                // The tag is left out, not sent blank, for an approver who had no part in a
                // transfer.
                if (!wtext(a, "tag").isEmpty()) out["tag"] = std8(wtext(a, "tag"));
                approvers.push_back(out);
            }
            steps.push_back(Json{{"index", index++},
                                 {"nodeName", std8(wtext(step, "name"))},
                                 {"status", std8(wtext(step, "status"))},
                                 {"approvers", approvers}});
        }
        const DemoCompany* company = book.company(wtext(instance, "companyId"));
        const QString initiator = wtext(instance, "initiatorId");
        // Null while the request is running, so completedTime goes out as JSON null; after
        // approval, rejection or withdrawal it is a formatted time.
        Json completed = instance.value("completedMs", Json());
        return Json{{"instanceId", std8(wtext(instance, "id"))},
                    {"instanceNo", std8(wtext(instance, "no"))},
                    {"templateName", std8(wtext(instance, "templateName"))},
                    {"templateId", std8(wtext(instance, "templateId"))},
                    {"title", std8(wtext(instance, "title"))},
                    {"icon", std8(wtext(instance, "icon"))},
                    {"initiatorNickname", std8(nicknameOf(initiator))},
                    {"initiatorAvatar", std8(avatarOf(initiator))},
                    {"status", std8(status)},
                    {"currentNodeName", std8(current ? wtext(*current, "name") : QString())},
                    {"createTime", std8(wtime(instance.value("createMs", Json())))},
                    {"completedTime", completed.is_number_integer() ? Json(std8(wtime(completed))) : Json()},
                    {"scopeType", "COMPANY"},
                    {"scopeId", std8(wtext(instance, "companyId"))},
                    {"scopeName", std8(company ? company->name : QString())},
                    {"canApprove", canApprove},
                    {"canWithdraw", mine && status == u"PENDING"},
                    {"canResubmit", mine && (status == u"REJECTED" || status == u"WITHDRAWN")},
                    {"viewerHint", std8(hint)},
                    {"formData", instance["formData"]},
                    {"steps", steps}};
    };
    // Leaves out the nodes and the company, so lists do not show who approves; the route for a
    // single template adds the nodes itself. Each key read here must exist in the stored template,
    // which is why saving a template sets them all, even when the text is empty.
    const auto templateJson = [](const Json& t) {
        return Json{{"id", t["id"]},
                    {"name", t["name"]},
                    {"description", t["description"]},
                    {"category", t["category"]},
                    {"icon", t["icon"]},
                    {"templateSource", t["templateSource"]},
                    {"enabled", t["enabled"]},
                    {"form", t["form"]}};
    };

    // Tells everyone concerned, and sends the card of the step reached to its approvers.
    const auto announce = [this, &flows](const QString& instanceId, bool cardToCurrent) {
        // Works from the stored instance, so a new one must already be in the list and a changed
        // one must hold its final status before this is called.
        Json* instance = flows.instance(instanceId);
        if (!instance) return;
        const Json packet{{"type", "workflow_update"},
                          {"instanceId", std8(instanceId)},
                          {"status", (*instance)["status"]}};
        // Everyone concerned gets the packet, including the person whose action caused it.
        for (const QString& userId : concerned(*instance)) push(userId, packet);
        if (!cardToCurrent) return;
        Json* current = currentStep(*instance);
        // Null when the request was approved without waiting for anyone or has ended, so no card
        // goes out.
        if (!current) return;
        const QString initiatorId = wtext(*instance, "initiatorId");
        const DemoUser* initiator = data_->userById(initiatorId);
        if (!initiator) return;
        const Json content{{"instanceId", std8(instanceId)},
                           {"instanceNo", (*instance)["no"]},
                           {"templateName", (*instance)["templateName"]},
                           {"title", (*instance)["title"]},
                           {"status", "PENDING"}};
        for (const Json& a : (*current)["approvers"]) {
            const DemoUser* approver = data_->userById(wtext(a, "userId"));
            // An initiator who is his own approver gets no card from himself. Entries already
            // acted on or cancelled are skipped too, so after a forced transfer only the successor
            // receives one.
            if (!approver || approver->id == initiatorId || wtext(a, "action") != u"PENDING") continue;
            pushChatMessage(initiator->username, approver->username, {},
                            QStringLiteral("[审批] ") + wtext(*instance, "templateName"), QStringLiteral("workflow_card"),
                            content);
        }
    };

    // Moves to the next step that needs someone, copying people on the way; approved at the end.
    const auto advance = [this, &flows](Json& instance) {
        // Takes the steps in order and stops at the first one still PENDING that needs a decision.
        // The caller must have closed the step just finished, since nothing is closed here. For an
        // expense: the administrator's step is DONE, so the next becomes CURRENT; when that is
        // DONE as well, the copy step is passed and the request is approved.
        Json& steps = instance["steps"];
        for (Json& step : steps) {
            const QString status = wtext(step, "status");
            if (status != u"PENDING") continue;
            // Copied people are marked and stamped at once and the loop goes on. Their action is
            // no longer PENDING, so the request appears in their history.
            if (wtext(step, "type") == u"CC") {
                step["status"] = "DONE";
                for (Json& a : step["approvers"]) {
                    a["action"] = "CC";
                    a["timeMs"] = now();
                }
                continue;
            }
            // Returning here leaves the instance status as PENDING, which the approve route reads
            // as "another step was reached".
            step["status"] = "CURRENT";
            return;
        }
        // Reached only when no step is left to wait for. A template without nodes, or with copy
        // nodes alone, is therefore approved the moment it is started.
        instance["status"] = "APPROVED";
        instance["completedMs"] = now();
        // Approved expenses and purchases leave a business record.
        const QString name = wtext(instance, "templateName");
        // Leave requests get a record as well. The test is on the template's name, so a company
        // template of the same name also leaves one.
        if (name == u"报销" || name == u"采购" || name == u"请假") {
            // Stays null unless a field with the key "amount" holds a plain number: "1200.5" is
            // stored as 1200.5, while "1200元" does not parse and the record goes without an
            // amount.
            Json amount;
            for (const Json& v : instance["formData"])
                if (wtext(v, "key") == u"amount") {
                    bool ok = false;
                    const double value = wtext(v, "value").toDouble(&ok);
                    if (ok) amount = value;
                }
            QString summary;
            for (const Json& v : instance["formData"]) {
                // The length is tested before a field is added, so values are never cut in the
                // middle: at 60 characters one more whole field still goes in, at 61 nothing more
                // does.
                if (summary.size() > 60) break;
                summary += (summary.isEmpty() ? QString() : QStringLiteral("；")) + wtext(v, "label") + u'：' + wtext(v, "value");
            }
            // The record's id comes from the shared counter, so a request approved at its start as
            // 50001 has the record 50002.
            Json record{{"id", std8(flows.nextId())},
                        {"workflowInstanceId", instance["id"]},
                        {"companyId", instance["companyId"]},
                        {"businessType", name == u"请假" ? "LEAVE" : name == u"报销" ? "EXPENSE" : "PURCHASE"},
                        {"businessStatus", "EFFECTIVE"},
                        {"title", instance["title"]},
                        {"summary", std8(summary)},
                        {"createTime", std8(wtime(Json(now())))},
                        {"occurredDate", std8(QDateTime::fromMSecsSinceEpoch(now()).toString(QStringLiteral("yyyy-MM-dd")))}};
            if (!amount.is_null()) record["amount"] = amount;
            // Put at the front, so the history reads newest first without sorting. This array is
            // separate from the instances, so the instance reference in use here stays valid.
            flows.state["records"].insert(flows.state["records"].begin(), record);
        }
    };

    // The approvers a node names in the company: its users, or the members holding its roles.
    const auto approversOf = [&book](const DemoCompany& company, const Json& nodeJson, const QString& initiatorId) {
        // Works out people, not roles, in the order of the node or of the member list. It runs
        // when a request is started, and the result is stored with the instance.
        QStringList people;
        if (wtext(nodeJson, "approverType") == u"USER") {
            for (const Json& id : nodeJson.value("approverIds", Json::array())) {
                // Company templates keep their nodes as the client sent them, so an id may be a
                // string or a number; both end as the same text.
                const QString userId = id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString::fromStdString(id.dump());
                // A named user who is not a member of this company is dropped, which can leave the
                // list empty and bring in the boss below.
                if (company.member(userId) && !people.contains(userId)) people.append(userId);
            }
        } else {
            QStringList roles;
            for (const Json& r : nodeJson.value("approverRoles", Json::array()))
                if (r.is_string()) roles.append(QString::fromStdString(r.get<std::string>()));
            for (const DemoCompany::Member& m : company.members) {
                // Nobody approves his own request by holding a role: when the only administrator
                // starts one, the list stays empty and the boss decides.
                if (m.userId == initiatorId) continue;
                for (const QString& roleId : m.roleIds) {
                    const DemoCompany::Role* role = company.role(roleId);
                    // Somebody with two matching roles is added once; twice would give him two
                    // entries in the same step.
                    if (role && roles.contains(role->code) && !people.contains(m.userId)) people.append(m.userId);
                }
            }
        }
        // Nobody found: the boss decides.
        if (people.isEmpty() && !company.bossId.isEmpty()) people.append(company.bossId);
        return people;
    };

    // ---- instances ----
    addRoute("GET", "/im/workflow/detail", true, [&flows, instanceJson, mayView](const Context& c) {
        Json* instance = flows.instance(queryText(c.request, "instanceId"));
        if (!instance) return refused(QStringLiteral("审批不存在"), 404);
        if (!mayView(*instance, c.userId)) return refused(QStringLiteral("无权查看该审批"), 403);
        return okEnvelope(instanceJson(*instance, c.userId));
    });
    // Ids that are unknown or not open to the caller are passed over without an error, so the
    // answer can be shorter than the request. Clients must match entries by instanceId, not by
    // position.
    addRoute("POST", "/im/workflow/detail/batch", true, [&flows, instanceJson, mayView](const Context& c) {
        const auto ids = idList(bodyJson(c.request).value("instanceIds", Json()));
        if (!ids) return refused(QStringLiteral("instanceIds 必须是数组"));
        Json list = Json::array();
        for (const QString& id : *ids) {
            Json* instance = flows.instance(id);
            if (instance && mayView(*instance, c.userId)) list.push_back(instanceJson(*instance, c.userId));
        }
        return okEnvelope(list);
    });
    addRoute("GET", "/im/workflow/mine", true, [&flows, instanceJson](const Context& c) {
        const QString type = queryText(c.request, "type");
        const QString companyId = queryText(c.request, "companyId");
        Json list = Json::array();
        for (const Json& instance : flows.instances()) {
            // Without a companyId the list covers the caller's requests in every company.
            if (!companyId.isEmpty() && wtext(instance, "companyId") != companyId) continue;
            bool take = false;
            if (type == u"initiated") {
                take = wtext(instance, "initiatorId") == c.userId;
            } else if (type == u"history") {
                // Anything but PENDING counts as history: approved, rejected, copied, or cancelled
                // by a transfer. Approvers relieved because somebody else decided are no longer in
                // the step, so the request is not in their history.
                for (const Json& step : instance["steps"])
                    for (const Json& a : step["approvers"]) {
                        const QString action = wtext(a, "action");
                        take = take || (wtext(a, "userId") == c.userId && action != u"PENDING");
                    }
            } else {  // todo
                // The loop holds a const instance and currentStep needs a mutable one. The pointer
                // leads into this copy and is used only while the copy lives.
                Json copy = instance;
                const Json* current = currentStep(copy);
                take = wtext(instance, "status") == u"PENDING" && current && pendingOn(*current, c.userId);
            }
            if (take) list.push_back(instanceJson(instance, c.userId));
        }
        // Newest first.
        std::reverse(list.begin(), list.end());
        return okEnvelope(list);
    });
    addRoute("POST", "/im/workflow/start", true,
             [this, &book, &flows, instanceJson, announce, advance, approversOf](const Context& c) {
        const Json body = bodyJson(c.request);
        const QString companyId = bodyId(body, "scopeId");
        if (bodyText(body, "scopeType") != u"COMPANY") return refused(QStringLiteral("仅支持公司内发起审批"));
        if (auto no = book.check(companyId, c.userId)) return refused(*no);
        // Dereferenced without a test, which relies on the check above having refused a company
        // that does not exist; keep the two in this order.
        const DemoCompany& company = *book.company(companyId);
        Json* found = flows.templateById(bodyId(body, "templateId"));
        // A platform template may be used in any company, a company template only in its own. A
        // disabled one gets the same answer as a missing one.
        if (!found || !(*found)["enabled"].get<bool>() ||
            (wtext(*found, "templateSource") == u"COMPANY" && wtext(*found, "companyId") != companyId))
            return refused(QStringLiteral("审批表单不存在或已停用"), 404);
        const Json& chosen = *found;
        const Json values = body.value("formData", Json::array());
        if (!values.is_array()) return refused(QStringLiteral("formData 必须是数组"));
        // Goes through the form, not the values sent, so a field left out altogether is noticed. A
        // value of blanks counts as empty, a number such as 1.5 as filled. The refusal names the
        // first missing field in form order.
        for (const Json& f : chosen["form"]) {
            if (!f.value("required", false)) continue;
            bool filled = false;
            for (const Json& v : values)
                filled = filled || (wtext(v, "key") == wtext(f, "key") && !wtext(v, "value").trimmed().isEmpty());
            if (!filled) return refused(QStringLiteral("请填写") + wtext(f, "label"));
        }
        // Rebuilt with three text members per field, so numbers become text and anything else the
        // client attached is dropped. The label is stored too, so the request stays readable after
        // the template changes.
        Json formData = Json::array();
        for (const Json& v : values)
            formData.push_back(Json{{"key", std8(wtext(v, "key"))}, {"label", std8(wtext(v, "label"))},
                                    {"value", std8(wtext(v, "value"))}});
        // The approvers are fixed here for the whole request. Later changes to the template, the
        // roles or the members do not reach requests already running. The node's approvalMode is
        // stored as the step's mode, and nodes that lack a type or mode become approvals by any
        // one person.
        Json steps = Json::array();
        for (const Json& n : chosen["nodes"]) {
            Json approvers = Json::array();
            for (const QString& userId : approversOf(company, n, c.userId))
                approvers.push_back(Json{{"userId", std8(userId)}, {"action", "PENDING"}, {"comment", ""}});
            steps.push_back(Json{{"name", n["name"]},
                                 {"type", n.value("type", "APPROVAL")},
                                 {"mode", n.value("approvalMode", "ANY")},
                                 {"status", "PENDING"},
                                 {"approvers", approvers}});
        }
        // Drawn before advance runs, because advance may take the next number for a business
        // record.
        const QString id = flows.nextId();
        const QString day = QDateTime::fromMSecsSinceEpoch(now()).toString(QStringLiteral("yyyyMMdd"));
        QString title = bodyText(body, "title");
        if (title.trimmed().isEmpty()) title = nicknameOfUser(c.userId) + QStringLiteral("的") + wtext(chosen, "name");
        // The visible number is "SP", the day and the last four digits of the id, so 50001 ends in
        // 0001.
        Json instance{{"id", std8(id)},
                      {"no", std8(QStringLiteral("SP%1%2").arg(day, id.right(4)))},
                      {"templateId", chosen["id"]},
                      {"templateName", chosen["name"]},
                      {"icon", chosen["icon"]},
                      {"title", std8(title)},
                      {"initiatorId", std8(c.userId)},
                      {"status", "PENDING"},
                      {"companyId", std8(companyId)},
                      {"createMs", now()},
                      {"completedMs", nullptr},
                      {"formData", formData},
                      {"steps", steps}};
        // Done on the local instance before it is stored, so the list never holds a request
        // without a current step unless it is already approved.
        advance(instance);
        flows.instances().push_back(instance);
        announce(id, true);
        // Looked up again by id because the list now holds its own copy of the instance.
        return okEnvelope(instanceJson(*flows.instance(id), c.userId));
    });
    addRoute("POST", "/im/workflow/approve", true, [this, &flows, instanceJson, announce, advance](const Context& c) {
        const Json body = bodyJson(c.request);
        Json* instance = flows.instance(bodyId(body, "instanceId"));
        if (!instance) return refused(QStringLiteral("审批不存在"), 404);
        const QString action = bodyText(body, "action");
        const QString comment = bodyText(body, "comment");
        // Comes before the action is looked at, so a request that has ended cannot be withdrawn,
        // approved or rejected again. This also means a request leaves at most one business
        // record.
        if (wtext(*instance, "status") != u"PENDING") return refused(QStringLiteral("审批已结束"));
        // Withdrawing is handled on its own because the initiator needs no pending task for it, as
        // approvers do below.
        if (action == u"WITHDRAWN") {
            if (wtext(*instance, "initiatorId") != c.userId) return refused(QStringLiteral("只有发起人可以撤回"), 403);
            (*instance)["status"] = "WITHDRAWN";
            (*instance)["completedMs"] = now();
            // With no CURRENT step left, the rendered instance names no current node and offers
            // nobody an approval.
            if (Json* current = currentStep(*instance)) (*current)["status"] = "PENDING";
            // Nobody is left to decide: those who had not acted drop out of every step, and are
            // kept aside so that they are still told and may still look at the request.
            Json& relieved = (*instance)["relieved"];
            // The first access creates the member as null, so it is turned into an array before
            // ids are added.
            if (!relieved.is_array()) relieved = Json::array();
            for (Json& step : (*instance)["steps"]) {
                Json kept = Json::array();
                for (const Json& a : step["approvers"]) {
                    if (wtext(a, "action") != u"PENDING")
                        kept.push_back(a);
                    else
                        relieved.push_back(std8(wtext(a, "userId")));
                }
                // Those who had acted stay in the step as its record. With step one approved and
                // step two waiting for 10003, step one keeps its approver, while step two becomes
                // empty and 10003 moves to the relieved list.
                step["approvers"] = kept;
            }
            // No card, since there is nothing left to approve; the relieved approvers still get
            // the packet because they count as concerned.
            announce(wtext(*instance, "id"), false);
            return okEnvelope(instanceJson(*instance, c.userId));
        }
        if (action != u"APPROVED" && action != u"REJECTED") return refused(QStringLiteral("不支持的操作"));
        Json* current = currentStep(*instance);
        if (!current || !pendingOn(*current, c.userId)) return refused(QStringLiteral("当前没有您的待审批任务"), 403);
        for (Json& a : (*current)["approvers"]) {
            // Only the caller's open entry is filled in. An earlier entry of his, cancelled by a
            // transfer, keeps its own time and tag.
            if (wtext(a, "userId") != c.userId || wtext(a, "action") != u"PENDING") continue;
            a["action"] = std8(action);
            a["comment"] = std8(comment);
            a["timeMs"] = now();
        }
        // Becomes true only when a new step was reached. A first approval in a step that needs all
        // keeps it false, so the remaining approvers are told of the change but do not get a
        // second card.
        bool reached = false;
        QStringList relieved;
        // One rejection ends the whole request, whatever the mode. Entries of others that are
        // still PENDING are left as they are.
        if (action == u"REJECTED") {
            (*current)["status"] = "REJECTED";
            (*instance)["status"] = "REJECTED";
            (*instance)["completedMs"] = now();
        } else {
            // Counted after the caller's own entry was written. Entries cancelled by a transfer
            // count as done, so they do not hold up the step. With 10001 and 10003 in an "ALL"
            // step, the first approval leaves the other pending and the step stays CURRENT; the
            // second closes it.
            bool allDone = true;
            for (const Json& a : (*current)["approvers"])
                allDone = allDone && wtext(a, "action") != u"PENDING";
            if (wtext(*current, "mode") != u"ALL" || allDone) {
                // "Any": the others need not act any more; they are told all the same.
                for (const Json& a : (*current)["approvers"])
                    if (wtext(a, "action") == u"PENDING") relieved << wtext(a, "userId");
                // The pending entries are removed from the step, and with them these people leave
                // the list of those concerned. Their ids must therefore be collected before this,
                // or nobody could tell them.
                Json kept = Json::array();
                for (const Json& a : (*current)["approvers"])
                    if (wtext(a, "action") != u"PENDING") kept.push_back(a);
                (*current)["approvers"] = kept;
                (*current)["status"] = "DONE";
                // The step is closed before this call, so that there are never two CURRENT steps.
                advance(*instance);
                reached = wtext(*instance, "status") == u"PENDING";
            }
        }
        const QString id = wtext(*instance, "id");
        announce(id, reached);
        // Taken after the move to the next step: somebody relieved here who is also an approver in
        // another step has had his packet from announce and must not get a second one.
        const QStringList told = concerned(*instance);
        for (const QString& userId : std::as_const(relieved))
            if (!told.contains(userId))
                push(userId, Json{{"type", "workflow_update"}, {"instanceId", std8(id)}, {"status", (*instance)["status"]}});
        return okEnvelope(instanceJson(*flows.instance(id), c.userId));
    });
    // Hands the whole open part of the current step to one member. Approvals already given in the
    // step stand, and the steps after it keep their approvers.
    addRoute("POST", "/im/workflow/force-transfer", true,
             [&book, &flows, instanceJson, announce, manages, this](const Context& c) {
        const Json body = bodyJson(c.request);
        Json* instance = flows.instance(bodyId(body, "instanceId"));
        if (!instance) return refused(QStringLiteral("审批不存在"), 404);
        const QString companyId = wtext(*instance, "companyId");
        // The right is checked in the company the instance belongs to, not in one named by the
        // request.
        if (!manages(companyId, c.userId)) return refused(QStringLiteral("无权限转交审批"), 403);
        if (wtext(*instance, "status") != u"PENDING") return refused(QStringLiteral("审批已结束"));
        const QString to = bodyId(body, "toApproverId");
        const DemoCompany* company = book.company(companyId);
        if (!company || !company->member(to)) return refused(QStringLiteral("转交对象不是公司成员"));
        Json* current = currentStep(*instance);
        if (!current) return refused(QStringLiteral("没有待审批的节点"));
        // Every pending entry is cancelled, not just one. If 10001 has approved an "ALL" step and
        // 10003 is pending, 10003 is cancelled and the successor's approval alone completes it.
        // The entries are kept, so the old approvers can still see the request and get the
        // transfer hint. The successor is added only after this loop, or he would be cancelled
        // too.
        for (Json& a : (*current)["approvers"]) {
            if (wtext(a, "action") != u"PENDING") continue;
            a["action"] = "CANCELLED";
            a["tag"] = "TRANSFERRED";
            a["timeMs"] = now();
        }
        (*current)["approvers"].push_back(Json{{"userId", std8(to)},
                                               {"action", "PENDING"},
                                               {"comment", std8(bodyText(body, "comment"))},
                                               {"tag", "SUCCESSOR"}});
        const QString id = wtext(*instance, "id");
        // Sends a card although the step is the same one, because its approver is new.
        announce(id, true);
        return okEnvelope(instanceJson(*flows.instance(id), c.userId));
    });

    // ---- templates ----
    addRoute("GET", "/im/workflow/bound-templates", true, [&book, &flows, templateJson](const Context& c) {
        // The company is used only to check the caller; the platform templates are the same for
        // every company. Disabled ones are not filtered out, but carry their enabled flag.
        if (auto no = book.check(queryText(c.request, "scopeId"), c.userId)) return refused(*no);
        Json list = Json::array();
        for (const Json& t : flows.templates())
            if (wtext(t, "templateSource") == u"PLATFORM") list.push_back(templateJson(t));
        return okEnvelope(list);
    });
    // Shared by the list members choose from and the list administrators edit. A template without
    // an enabled flag counts as disabled.
    const auto companyTemplates = [&flows, templateJson](const QString& companyId, bool enabledOnly) {
        Json list = Json::array();
        for (const Json& t : flows.templates()) {
            if (wtext(t, "templateSource") != u"COMPANY" || wtext(t, "companyId") != companyId) continue;
            if (enabledOnly && !t.value("enabled", false)) continue;
            list.push_back(templateJson(t));
        }
        return list;
    };
    addRoute("GET", "/im/workflow/company-template/enabled", true, [&book, companyTemplates](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        if (auto no = book.check(companyId, c.userId)) return refused(*no);
        return okEnvelope(companyTemplates(companyId, true));
    });
    addRoute("GET", "/im/workflow/company-template/list", true, [&book, companyTemplates](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        // Asks for the managing right, unlike the enabled list, because this one includes disabled
        // templates.
        if (auto no = book.check(companyId, c.userId, {kWorkflowManage}, QStringLiteral("无权限管理审批表单")))
            return refused(*no);
        return okEnvelope(companyTemplates(companyId, false));
    });
    addRoute("GET", "/im/workflow/company-template/{}", true, [&book, &flows, templateJson](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        if (auto no = book.check(companyId, c.userId)) return refused(*no);
        Json* t = flows.templateById(c.params[0]);
        // The comparison also keeps platform templates out of this route, since their companyId is
        // blank.
        if (!t || wtext(*t, "companyId") != companyId) return refused(QStringLiteral("审批表单不存在"), 404);
        Json out = templateJson(*t);
        out["nodes"] = (*t)["nodes"];
        return okEnvelope(out);
    });
    // Creates a template when the id is empty and updates one otherwise. Every refusal comes
    // before the first change, so a refused request leaves the templates as they were.
    const auto saveTemplate = [&book, &flows](const Context& c, const QString& templateId) {
        const QString companyId = queryText(c.request, "companyId");
        if (auto no = book.check(companyId, c.userId, {kWorkflowManage}, QStringLiteral("无权限管理审批表单")))
            return refused(*no);
        const Json body = bodyJson(c.request);
        const QString name = bodyText(body, "name").trimmed();
        if (name.isEmpty()) return refused(QStringLiteral("表单名称不能为空"));
        if (!body.value("nodes", Json()).is_array() || !body.value("form", Json()).is_array())
            return refused(QStringLiteral("审批节点和表单字段必须是数组"));
        Json* target = nullptr;
        if (!templateId.isEmpty()) {
            target = flows.templateById(templateId);
            if (!target || wtext(*target, "companyId") != companyId) return refused(QStringLiteral("审批表单不存在"), 404);
        } else {
            // Adds only the members an update must not touch; the rest is filled in below for both
            // cases. The pointer is taken after the insertion, because growing the array may move
            // its elements.
            flows.templates().push_back(Json{{"id", std8(flows.nextId())},
                                             {"templateSource", "COMPANY"},
                                             {"companyId", std8(companyId)},
                                             {"enabled", true}});
            target = &flows.templates().back();
        }
        (*target)["name"] = std8(bodyText(body, "name"));
        (*target)["description"] = std8(bodyText(body, "description"));
        (*target)["category"] = std8(bodyText(body, "category"));
        (*target)["icon"] = std8(bodyText(body, "icon"));
        (*target)["form"] = body["form"];
        (*target)["nodes"] = body["nodes"];
        return okEnvelope();
    };
    addRoute("POST", "/im/workflow/company-template", true, [saveTemplate](const Context& c) {
        return saveTemplate(c, QString());
    });
    addRoute("PUT", "/im/workflow/company-template/{}", true, [saveTemplate](const Context& c) {
        return saveTemplate(c, c.params[0]);
    });
    addRoute("DELETE", "/im/workflow/company-template/{}", true, [&book, &flows](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        if (auto no = book.check(companyId, c.userId, {kWorkflowManage}, QStringLiteral("无权限管理审批表单")))
            return refused(*no);
        Json& list = flows.templates();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (wtext(*it, "id") == c.params[0] && wtext(*it, "companyId") == companyId) {
                // Erasing invalidates the iterator, so the handler returns at once instead of
                // going on with the loop. Requests started from the template hold their own copy
                // of its steps and are not affected.
                list.erase(it);
                return okEnvelope();
            }
        }
        return refused(QStringLiteral("审批表单不存在"), 404);
    });

    // ---- business history ----
    addRoute("GET", "/im/workflow/business-history", true, [&book, &flows](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        Json list = Json::array();
        // The records are stored newest first and keep that order here. They are filtered before
        // paging, so records of other companies do not leave gaps in a page.
        for (const Json& record : flows.state["records"]) {
            const QString owner = wtext(record, "companyId");
            if (!companyId.isEmpty() && owner != companyId) continue;
            if (book.check(owner, c.userId)) continue;  // only the caller's companies
            Json out = record;
            // Needed for the filter above but not part of the answer, so it is removed from the
            // copy and not from the stored record.
            out.erase("companyId");
            list.push_back(out);
        }
        return okEnvelope(pageJson(list, c.request));
    });
}

// Used for the default title of a new request. Empty for an unknown user.
QString DevServer::nicknameOfUser(const QString& userId) const {
    const DemoUser* user = data_->userById(userId);
    return user ? user->nickname : QString();
}

std::optional<HttpResponse> DevServer::handleWorkflowAdmin(const HttpRequest& request) {
    // Pushes a "workflow_update" for one instance (or none named) to a user, as a second
    // device acting on an approval would cause.
    if (request.path != "/__dev/workflow/update") return std::nullopt;
    // Takes a user name, not an id. The instance id is passed on unchecked and no state changes,
    // so a client that reloads after the packet finds the request as it was.
    const DemoUser* user = data_->userByName(queryText(request, "to"));
    if (!user) return envelope(200, 404, QStringLiteral("用户不存在"));
    Json packet{{"type", "workflow_update"}};
    const QString id = queryText(request, "instanceId");
    if (!id.isEmpty()) packet["instanceId"] = std8(id);
    return okEnvelope(Json{{"delivered", push(user->id, packet)}});
}

// Needs the state object that registering the routes creates. The result is a copy, so later
// changes do not reach a snapshot already taken.
Json DevServer::workflowsSnapshot() const { return workflows_->state; }

// Checks now and changes later: a damaged part throws, which restoreSnapshot turns into a failed
// restore, and the returned function puts the state in place once every other part has been read
// as well.
std::function<void()> DevServer::readWorkflowsSnapshot(const Json& saved) {
    // A missing member reads as null and so fails the same test as one of the wrong type.
    if (!saved.is_object() || !saved.value("templates", Json()).is_array() ||
        !saved.value("instances", Json()).is_array() || !saved.value("records", Json()).is_array() ||
        !saved.value("nextId", Json()).is_number_integer())
        throw std::runtime_error("the workflow state is damaged");
    // Assigns into the existing object, so the references held by the routes stay good. The saved
    // state is captured by copy because the function runs after this one has returned.
    return [this, saved] { workflows_->state = saved; };
}

}  // namespace devserver
