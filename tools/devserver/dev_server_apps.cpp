// The company apps: a catalog of eight apps with every relation a company can have to one
// (none, pending, enabled, rejected, disabled), the installations of the enabled and disabled
// ones, each with a bot user, applying for an app, binding an account by code, and the
// connector of the customer-records assistant (views in dev_server_apps_views.cpp). Every call
// checks that the caller is a member of the installation's company; applying needs the
// right to manage the company.
#include "devserver/company_route_helpers.h"
#include "devserver/dev_server.h"
#include "devserver/dev_server_apps.h"
#include "devserver/snapshot_json.h"

#include <variant>

namespace devserver {

using company_routes::refused;

namespace {

// The relations written in the catalog hold for this company only; any other company starts with
// "none" for each app.
const QString kAppsCompany = QStringLiteral("20001");

struct CatalogApp {
    const char* pluginId;
    const char* name;
    const char* summary;
    const char* description;
    const char* developer;
    const char* tags;
    // An initializer_list does not own its elements. It works here because the entries of kCatalog
    // have static storage; a CatalogApp copied out of a local one would point at dead memory.
    std::initializer_list<const char*> capabilities;
    const char* relation;  // in company 20001
    const char* botId;     // bot of the installation; "" without one
    // Empty for apps without a bot, and also for the assistant, which has a botId from DemoData
    // but must not be seeded here. seedAppBots() goes by this field, not by botId.
    const char* botUsername;
    const char* botName;
};

// The expense app comes before the business assistant: the sidecar is chosen by capability.
const CatalogApp kCatalog[] = {
    {"crm", "客户档案助手", "查客户、建档案、排拜访", "连接客户系统，在聊天里查询客户档案、登记新客户、安排拜访与回访。",
     "奥凡科技", "销售,客户", {"app_chat"}, "enabled", "10010", "crm_bot", "客户档案助手"},
    {"expense", "报销助手", "拍照报销，进度随时查", "上传票据自动识别金额，提交后实时跟进审批进度。", "奥凡科技",
     "财务", {"app_chat"}, "enabled", "10011", "expense_bot", "报销助手"},
    {"assistant", "奥凡业务助手", "会话侧边栏里的业务助手", "在任意会话旁边查询审批、整理纪要、起草回复。", "奥凡科技",
     "效率", {"app_chat", "conversation_sidecar"}, "enabled", DemoData::kSidecarBotId, "", ""},
    {"wiki", "知识库", "团队文档一处查", "把制度、手册和常见问题集中起来，聊天中直接检索。", "云帆软件", "文档",
     {"app_chat"}, "disabled", "10012", "wiki_bot", "知识库助手"},
    {"contract", "合同审查", "合同条款风险提示", "上传合同，自动标出付款、违约和保密条款中的风险。", "律云科技", "法务",
     {"app_chat"}, "pending", "", "", ""},
    {"attendance", "考勤打卡", "外勤打卡与请假", "定位打卡、外勤签到和请假审批。", "青禾信息", "人事",
     {"app_chat", "conversation_sidecar"}, "rejected", "", "", ""},
    {"meeting", "会议纪要", "自动整理会议要点", "录音转写后生成纪要与待办，一键发到群里。", "启明智能", "会议",
     {"conversation_sidecar"}, "none", "", "", ""},
    {"purchase", "采购审批", "采购申请与比价", "发起采购申请，汇总供应商报价并走审批。", "远景数据", "采购",
     {"app_chat"}, "none", "", "", ""},
};

// Builds ids such as inst-20001-crm. Apps::installation() takes the same format apart again, so
// the two have to change together. Plugin ids must stay ASCII, since they are read as Latin-1.
QString installationIdOf(const QString& companyId, const char* pluginId) {
    return QStringLiteral("inst-%1-%2").arg(companyId, QLatin1String(pluginId));
}

// Returns nullptr for an unknown id. The pointer leads into the static table and stays valid for
// the life of the program.
const CatalogApp* catalogApp(const QString& pluginId) {
    for (const CatalogApp& app : kCatalog)
        if (pluginId == QLatin1String(app.pluginId)) return &app;
    return nullptr;
}

Json capabilityJson(const CatalogApp& app) {
    // Starting from an explicit array makes an app without capabilities give [] and not null.
    Json list = Json::array();
    for (const char* c : app.capabilities) list.push_back(c);
    return list;
}

}  // namespace

// Looks in three places in turn: a relation stored at run time, the catalog's starting value for
// the demo company, then "none". In 20001 "attendance" is "rejected" at first; once an application
// stores "pending", the stored value hides the catalog's one.
QString DevServer::Apps::relation(const QString& companyId, const QString& pluginId) const {
    // value() gives an empty string for an unknown company or plugin and inserts nothing, so an
    // empty string can only mean "nothing stored".
    const QString stored = relations.value(companyId).value(pluginId);
    if (!stored.isEmpty()) return stored;
    if (companyId != kAppsCompany) return QStringLiteral("none");
    const CatalogApp* app = catalogApp(pluginId);
    // An id outside the catalog also gives "none", so this answer does not prove that the app
    // exists. Callers that take ids from a request have to ask catalogApp() as well.
    return app ? QString::fromUtf8(app->relation) : QStringLiteral("none");
}

// No list of installations is kept. The id is split into company and plugin, and it counts as an
// installation only if the relation between the two says so; a well-formed id for an app that is
// merely pending gives nullopt.
std::optional<DevServer::Apps::Installation> DevServer::Apps::installation(const QString& installationId) const {
    for (const CatalogApp& app : kCatalog) {
        const QString prefix = QStringLiteral("inst-");
        // No plugin id contains a dash, so the ending after the last dash fits one app at most. An
        // id like "x-crm" would also match the entry "crm".
        if (!installationId.startsWith(prefix) || !installationId.endsWith(QLatin1Char('-') + QLatin1String(app.pluginId)))
            continue;
        // What is left between the prefix and the dash before the plugin id. For inst-20001-crm
        // that is 14 - 5 - 3 - 1 = 5 characters from position 5, which gives 20001.
        const QString companyId =
            installationId.mid(prefix.size(), installationId.size() - prefix.size() - qsizetype(strlen(app.pluginId)) - 1);
        const QString r = relation(companyId, QString::fromUtf8(app.pluginId));
        // A disabled app is still an installation, with enabled set to false, so callers can tell
        // "switched off" from "not installed".
        if (r != u"enabled" && r != u"disabled") continue;
        return Installation{installationId, companyId, QString::fromUtf8(app.pluginId), QString::fromUtf8(app.name),
                            QString::fromUtf8(app.botId), r == u"enabled"};
    }
    return std::nullopt;
}

// Stricter than installation(): disabled apps are left out, which is why the status can be a
// constant.
Json DevServer::Apps::installedJson(const QString& companyId) const {
    Json list = Json::array();
    for (const CatalogApp& app : kCatalog) {
        if (relation(companyId, QString::fromUtf8(app.pluginId)) != u"enabled") continue;
        list.push_back(Json{{"installationId", std8(installationIdOf(companyId, app.pluginId))},
                            {"pluginId", app.pluginId},
                            {"name", app.name},
                            {"summary", app.summary},
                            {"iconUrl", ""},
                            {"capabilities", capabilityJson(app)},
                            {"status", "enabled"},
                            {"botUserId", app.botId}});
    }
    return list;
}

void DevServer::seedAppBots() {
    const QString password = QString::fromLatin1(DemoData::kDemoPassword);
    for (const CatalogApp& app : kCatalog) {
        // Passes over the apps without a bot and the assistant. The bot of "wiki" is seeded
        // although that app is disabled in 20001.
        if (*app.botUsername == '\0') continue;
        data_->addSeededUser({QString::fromUtf8(app.botId), QString::fromUtf8(app.botUsername), password,
                              QString::fromUtf8(app.botName), {}, {}});
        contacts().markAppBot(QString::fromUtf8(app.botId));
    }
}

// The state has to exist before the routes are added, because the handlers keep a reference to it.
void DevServer::registerAppRoutes() {
    apps_ = std::make_shared<Apps>();
    apps_->nextId.followClock();
    seedAppBots();
    // The route handlers hold this reference for as long as they are registered, so the object
    // behind apps_ must not be exchanged later. readAppsSnapshot() therefore assigns the single
    // fields and leaves the object in place.
    Apps& state = *apps_;

    // The installation and the caller's membership of its company; a refusal otherwise.
    auto reach = [this, &state](const Context& c, bool needsEnabled) -> std::variant<Apps::Installation, HttpResponse> {
        // The company is taken from the installation id in the path and not from a query value, so
        // the membership test below always concerns the company that the installation belongs to.
        const auto found = state.installation(c.params[0]);
        if (!found) return refused(QStringLiteral("应用未安装"), 404);
        if (auto no = companies_->check(found->companyId, c.userId)) return refused(*no);
        // Comes after the membership test, so only members learn that an app is disabled.
        if (needsEnabled && !found->enabled) return refused(QStringLiteral("应用已停用"), 403);
        return *found;
    };

    addRoute("GET", "/im/company/apps/catalog", true, [this, &state](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        if (auto no = companies_->check(companyId, c.userId)) return refused(*no);
        // The pointer is dereferenced without a null test, so check() has to stay ahead of this
        // lookup.
        const DemoCompany* company = companies_->company(companyId);
        const auto access = companies_->access(*company, c.userId);
        // The same right that the apply route demands, so the button offered and the call accepted
        // agree.
        const bool manager = access && access->allows(QStringLiteral("COMPANY_INFO_MANAGE"));
        Json list = Json::array();
        // Counts catalog positions from 1 and serves as both id and sortOrder. Moving a row in
        // kCatalog therefore changes the ids of the apps behind it.
        int order = 1;
        for (const CatalogApp& app : kCatalog) {
            const QString r = state.relation(companyId, QString::fromUtf8(app.pluginId));
            // The same two relations that installation() accepts, so an id handed out here can be
            // resolved by the installation routes. Other apps get an empty id.
            const bool installed = r == u"enabled" || r == u"disabled";
            // canApply joins the caller's right with the relations the apply route accepts. With
            // the starting values of 20001, a manager may apply for "attendance" (rejected),
            // "meeting" and "purchase" (none), but not for "contract", which is already pending.
            list.push_back(Json{{"id", order},
                                {"pluginId", app.pluginId},
                                {"name", app.name},
                                {"summary", app.summary},
                                {"description", app.description},
                                {"iconUrl", ""},
                                {"developerName", app.developer},
                                {"tags", app.tags},
                                {"capabilities", capabilityJson(app)},
                                {"sortOrder", std::to_string(order)},
                                {"relation", std8(r)},
                                {"installationId", installed ? std8(installationIdOf(companyId, app.pluginId)) : ""},
                                {"canApply", manager && (r == u"none" || r == u"rejected")}});
            ++order;
        }
        return okEnvelope(list);
    });
    addRoute("GET", "/im/company/apps/installed", true, [this, &state](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        if (auto no = companies_->check(companyId, c.userId)) return refused(*no);
        return okEnvelope(state.installedJson(companyId));
    });
    addRoute("POST", "/im/company/apps/{}/apply", true, [this, &state](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        if (auto no = companies_->check(companyId, c.userId, {QStringLiteral("COMPANY_INFO_MANAGE")},
                                        QStringLiteral("只有公司管理员可以申请开通应用")))
            return refused(*no);
        // Needed before the relation is read: an unknown id has the relation "none", would pass
        // the next test and would leave a stored entry for an app that does not exist.
        if (!catalogApp(c.params[0])) return refused(QStringLiteral("应用不存在"), 404);
        const QString r = state.relation(companyId, c.params[0]);
        // A rejected application may be repeated. A second call right after a successful one finds
        // "pending" and is refused.
        if (r != u"none" && r != u"rejected") return refused(QStringLiteral("该应用无需申请"));
        // The first application of a company creates its inner map here. From now on this entry
        // takes precedence over the catalog.
        state.relations[companyId][c.params[0]] = QStringLiteral("pending");
        markChanged();
        // The number goes to the caller only and is not stored with the relation. The counter
        // itself is part of the snapshot, so numbering goes on after a restore.
        return okEnvelope(std8(QStringLiteral("apply-%1").arg(state.nextId.take())));
    });
    // Finds the installation behind a chat partner. A bot that belongs to no enabled app is a
    // normal case and gets a success answer with an empty installationId.
    addRoute("GET", "/im/company/apps/installations/resolve", true, [this, &state](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        const QString botUserId = queryText(c.request, "botUserId");
        if (auto no = companies_->check(companyId, c.userId)) return refused(*no);
        for (const CatalogApp& app : kCatalog) {
            // Apps without a bot have "" as botId, so an empty botUserId would match them without
            // the second test.
            if (botUserId != QLatin1String(app.botId) || botUserId.isEmpty()) continue;
            // A disabled app falls through to the empty answer: bot 10012 of "wiki" resolves to
            // nothing in 20001 until its relation is "enabled".
            if (state.relation(companyId, QString::fromUtf8(app.pluginId)) != u"enabled") continue;
            return okEnvelope(Json{{"installationId", std8(installationIdOf(companyId, app.pluginId))},
                                   {"botUserId", app.botId},
                                   {"companyId", std8(companyId)},
                                   {"pluginId", app.pluginId},
                                   {"openAppId", app.pluginId},
                                   {"openAppName", app.name},
                                   {"status", "enabled"}});
        }
        // Not an app bot of this company: an answer without an installation.
        return okEnvelope(Json{{"installationId", ""}, {"botUserId", std8(botUserId)}, {"companyId", std8(companyId)}});
    });
    addRoute("GET", "/im/company/apps/installations/{}/entry", true, [reach, &state](const Context& c) {
        // The entry is also readable for a disabled app, unlike the routes below, which pass true
        // and refuse it with 403.
        auto reached = reach(c, false);
        if (auto* no = std::get_if<HttpResponse>(&reached)) return *no;
        const auto& inst = std::get<Apps::Installation>(reached);
        // Cannot be null: installation() copies pluginId from a catalog row, so the lookup finds
        // that row again.
        const CatalogApp* app = catalogApp(inst.pluginId);
        // Binding belongs to one user and one installation, not to the company. An app that needs
        // no binding reports bindRequired false even while bound is false.
        const bool bound = state.isBound(c.userId, inst.id);
        return okEnvelope(Json{{"installationId", std8(inst.id)},
                               {"pluginId", std8(inst.pluginId)},
                               {"name", std8(inst.name)},
                               {"capabilities", capabilityJson(*app)},
                               {"connectorConfigured", true},
                               {"bound", bound},
                               {"entitlementStatus", "active"},
                               {"openAppId", std8(inst.pluginId)},
                               {"openAppName", std8(inst.name)},
                               {"bindRequired", state.needsBinding(inst) && !bound},
                               {"botUserId", std8(inst.botUserId)}});
    });
    addRoute("POST", "/im/company/apps/installations/{}/binding/redeem", true, [this, reach, &state](const Context& c) {
        auto reached = reach(c, true);
        if (auto* no = std::get_if<HttpResponse>(&reached)) return *no;
        const auto& inst = std::get<Apps::Installation>(reached);
        // Blanks around a pasted code are ignored; the comparison below is case-sensitive.
        const QString code = bodyText(bodyJson(c.request), "authorizationCode").trimmed();
        if (code != QLatin1String(kCrmAuthorizationCode)) return refused(QStringLiteral("授权码无效或已过期"));
        // The key is user id, slash, installation id. Because this is a set and the code is not
        // used up, redeeming again changes nothing and gives the same answer.
        state.bound.insert(c.userId + QLatin1Char('/') + inst.id);
        markChanged();
        return okEnvelope(Json{{"installationId", std8(inst.id)},
                               {"openAppId", std8(inst.pluginId)},
                               {"openAppName", std8(inst.name)},
                               {"bound", true},
                               {"entitlementStatus", "active"},
                               {"bindRequired", false},
                               {"message", "绑定成功"}});
    });
    addRoute("POST", "/im/company/apps/installations/{}/bootstrap", true, [this, reach](const Context& c) {
        auto reached = reach(c, true);
        if (auto* no = std::get_if<HttpResponse>(&reached)) return *no;
        return okEnvelope(appBootstrapView(std::get<Apps::Installation>(reached).id, c.userId, bodyJson(c.request)));
    });
    addRoute("POST", "/im/company/apps/installations/{}/view/resolve", true, [this, reach](const Context& c) {
        auto reached = reach(c, true);
        if (auto* no = std::get_if<HttpResponse>(&reached)) return *no;
        // Empty when there is no view to show, which becomes the 404 below.
        const auto view = appResolvedView(std::get<Apps::Installation>(reached).id, c.userId, bodyJson(c.request));
        if (!view) return refused(QStringLiteral("视图不存在或已过期"), 404);
        return okEnvelope(*view);
    });
    addRoute("POST", "/im/company/apps/installations/{}/interaction", true, [this, reach](const Context& c) {
        auto reached = reach(c, true);
        if (auto* no = std::get_if<HttpResponse>(&reached)) return *no;
        // The result is a reason for refusal, so a value means failure and an empty one success.
        // markChanged() is reached only on success.
        const auto refusal = appInteraction(std::get<Apps::Installation>(reached).id, c.userId, bodyJson(c.request));
        if (refusal) return refused(*refusal);
        markChanged();
        return okEnvelope();
    });
}

// Every key written here is read back by readAppsSnapshot() under the same name, so a new field
// has to be added to both.
Json DevServer::appsSnapshot() const {
    using snapshot::text;
    const Apps& state = *apps_;
    Json customers = Json::array();
    for (const Apps::Customer& x : state.customers)
        customers.push_back(Json{{"id", text(x.id)}, {"installationId", text(x.installationId)},
                                 {"name", text(x.name)}, {"level", text(x.level)}, {"phone", text(x.phone)},
                                 {"note", text(x.note)}, {"amount", text(x.amount)}, {"nextVisit", text(x.nextVisit)},
                                 {"starred", x.starred}, {"archived", x.archived}});
    // Only relations stored at run time are saved. The starting values stay in kCatalog, so
    // editing the table also affects a restored server wherever nothing was stored.
    return Json{{"relations", snapshot::keyed(state.relations, [](const QHash<QString, QString>& m) {
                     return snapshot::textMap(m);
                 })},
                {"bound", snapshot::textSet(state.bound)},
                {"sessions", snapshot::keyed(state.sessions,
                                             [](const QList<Apps::Session>& list) {
                                                 Json array = Json::array();
                                                 for (const auto& s : list)
                                                     array.push_back(Json{{"id", text(s.id)},
                                                                          {"title", text(s.title)},
                                                                          {"updatedMs", s.updatedMs}});
                                                 return array;
                                             })},
                {"customers", customers},
                {"seeded", snapshot::textSet(state.seeded)},
                {"nextId", state.nextId.next()}};
}

// Works in two steps: all values are parsed into locals first, and the returned function puts them
// in place. at() and get() throw on a missing key or a wrong type, so a damaged snapshot fails
// here, before apps_ is touched.
std::function<void()> DevServer::readAppsSnapshot(const Json& saved) {
    using snapshot::text;
    const auto relations = snapshot::keyed<QHash<QString, QString>>(
        saved.at("relations"), [](const Json& m) { return snapshot::textMap(m); });
    const auto bound = snapshot::textSet(saved.at("bound"));
    const auto sessions = snapshot::keyed<QList<Apps::Session>>(saved.at("sessions"), [](const Json& array) {
        QList<Apps::Session> list;
        // Filled by position: id, title, updatedMs has to match the order of the members in
        // Session.
        for (const Json& s : array) list.append({text(s, "id"), text(s, "title"), s.at("updatedMs").get<qint64>()});
        return list;
    });
    QList<Apps::Customer> customers;
    // Also filled by position. Most members are texts and the last two are both bool, so a swapped
    // pair would compile and silently mix up the data; keep the order of Customer.
    for (const Json& x : saved.at("customers"))
        customers.append({text(x, "id"), text(x, "installationId"), text(x, "name"), text(x, "level"),
                          text(x, "phone"), text(x, "note"), text(x, "amount"), text(x, "nextVisit"),
                          x.at("starred").get<bool>(), x.at("archived").get<bool>()});
    const auto seeded = snapshot::textSet(saved.at("seeded"));
    const qint64 nextId = saved.at("nextId").get<qint64>();
    // The locals are captured by value because the function runs after this method has returned.
    // It also holds this, so it must not outlive the server.
    return [this, relations, bound, sessions, customers, seeded, nextId] {
        // Replaces the whole map and does not merge: relations stored since the snapshot was taken
        // are gone, and those apps fall back to their catalog value or "none". The fields below
        // are replaced in the same way.
        apps_->relations = relations;
        apps_->bound = bound;
        apps_->sessions = sessions;
        apps_->customers = customers;
        apps_->seeded = seeded;
        apps_->nextId.restore(nextId);
    };
}

}  // namespace devserver
