// The connector views of the company apps. The customer-records assistant ("crm") answers
// with a workspace (skills and chips), a customer list, a customer's file, a form with every
// input kind, today's visits, the session list, an empty and a failed view, and a
// bind-required state until the user redeems the code kCrmAuthorizationCode. The other apps
// answer with a plain workspace.
#include "devserver/company_route_helpers.h"
#include "devserver/dev_server.h"
#include "devserver/dev_server_apps.h"

#include <QDateTime>

namespace devserver {


namespace {

// The text fields are UTF-8 literals that appResolvedView converts with QString::fromUtf8. The
// amount is text in units of 万元, so "120" is shown as "120 万元", and an empty nextVisit means that
// no visit is planned.
struct SeedCustomer {
    const char* name;
    const char* level;
    const char* phone;
    const char* amount;
    const char* nextVisit;
    bool starred;
};

// Freshly seeded, this table gives the views known contents: 12 customers in customer.list, 3 of
// them starred, and 2 with a planned visit, which are the rows of visit.today. Changing a row
// shifts those counts.
const SeedCustomer kSeedCustomers[] = {
    {"华东科技有限公司", "A", "021-62881234", "120", "2026-12-18 14:00:00", true},
    {"上海启明贸易", "B", "13816620011", "45", "", false},
    {"苏州云帆制造", "A", "0512-65201188", "300", "2026-12-16 10:30:00", true},
    {"杭州青禾教育", "C", "13957100022", "8", "", false},
    {"南京远景物流", "B", "025-84561230", "60", "", false},
    {"宁波海岳电子", "B", "13605740033", "75", "", false},
    {"合肥星河医疗", "A", "0551-63321100", "210", "", false},
    {"无锡东湖食品", "C", "13771500044", "12", "", false},
    {"温州恒泰鞋业", "B", "13906770055", "38", "", false},
    {"常州新材料研究院", "A", "0519-86601234", "500", "", true},
    {"嘉兴北辰纺织", "C", "13857300066", "15", "", false},
    {"绍兴金桥建设", "B", "13905750077", "90", "", false},
};

// Formats in local time and leaves out the year, as in "12-13 09:12", so times from different
// years can look alike. Use it for display, not for sorting or as a key.
QString timeText(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("MM-dd HH:mm")); }

Json skill(const char* label, Json action) { return Json{{"label", label}, {"action", std::move(action)}}; }
// The token is the view's argument and is left out when empty. openView("customer.list",
// "starred") carries viewToken "starred", which appResolvedView reads as a filter, while
// openView("customer.list") has no viewToken and gives the full list.
Json openView(const char* key, const QString& token = {}) {
    Json action{{"type", "openView"}, {"viewKey", key}};
    if (!token.isEmpty()) action["viewToken"] = std8(token);
    return action;
}

}  // namespace

// Builds the first view of an app and settles which session the user is in. The installation must
// exist, because the optional is dereferenced without a check. The result depends on the binding,
// then on the session, then on the plugin. For a bound or binding-free app the call also changes
// state: it touches an existing session or appends a new one.
Json DevServer::appBootstrapView(const QString& installationId, const QString& userId, const Json& body) {
    Apps& state = *apps_;
    const auto installation = state.installation(installationId);
    const QString sessionKey = userId + QLatin1Char('/') + installationId;
    // operator[] creates the list on first use, and the reference lets the appends below reach the
    // stored state. The key has the same user "/" installation form as the one in isBound and in
    // session.list, so the three must change together.
    QList<Apps::Session>& sessions = state.sessions[sessionKey];
    if (sessions.isEmpty()) {
        // Two example sessions are dated five days (432,000,000 ms) and one day before now. They
        // go in with the older one first, because session.list depends on that order and walks the
        // list backwards.
        sessions.append({QStringLiteral("s-%1").arg(state.nextId.take()), QStringLiteral("上周拜访整理"), now() - 5 * 86400000LL});
        sessions.append({QStringLiteral("s-%1").arg(state.nextId.take()), QStringLiteral("华东区商机梳理"), now() - 86400000LL});
    }
    // This returns before a session is chosen, so an unbound user opens no new session and touches
    // none. The two example sessions above already exist by then.
    if (Apps::needsBinding(*installation) && !state.isBound(userId, installationId)) {
        return Json{{"state", "bind_required"},
                    {"title", "请先绑定客户系统账号"},
                    {"message", std8(QStringLiteral("在客户系统「设置 → 账号绑定」中获取授权码（演示授权码 %1），"
                                                    "输入后即可使用。")
                                         .arg(QLatin1String(kCrmAuthorizationCode)))}};
    }
    // The session: the one a token resumes, else the caller's current one, else a new one.
    const QString token = body.is_object() ? QString::fromStdString(body.value("sessionInitToken", "")) : QString();
    // The prefix "resume:" is 7 characters long, so "resume:s-7" yields "s-7". session.list issues
    // these tokens, and its prefix has to match this one. A token without the prefix is ignored
    // and leaves the id empty.
    QString sessionId;
    if (token.startsWith(QLatin1String("resume:"))) sessionId = token.mid(7);
    // Json::value throws when called on something that is not an object, hence the is_object
    // checks on both body and surface. The surface's session counts only if no token named one, so
    // an explicit resume wins over the session on screen.
    const Json surface = body.is_object() ? body.value("surface", Json::object()) : Json::object();
    if (sessionId.isEmpty() && surface.is_object()) sessionId = QString::fromStdString(surface.value("sessionId", ""));
    Apps::Session* session = nullptr;
    // The search covers just this user's sessions in this installation. An id that belongs to
    // someone else, or that is unknown, therefore matches nothing and leads to a new session
    // instead of an error.
    for (Apps::Session& s : sessions)
        if (s.id == sessionId) session = &s;
    if (!session) {
        // The pointer is taken after the append, since growing the list can move its elements.
        // Nothing below may add to or remove from sessions while session is in use.
        sessions.append({QStringLiteral("s-%1").arg(state.nextId.take()), QStringLiteral("新会话"), now()});
        session = &sessions.last();
    }
    // Reopening a session renews its time but not its place in the list, so session.list stays
    // ordered by creation and not by last use.
    session->updatedMs = now();
    markChanged();

    // From here on the views belong to the customer-records app. Another plugin gets its own name
    // as the title, the chosen session and a single action to start a new session.
    if (installation->pluginId != u"crm") {
        return Json{{"state", "ready"},
                    {"title", std8(installation->name)},
                    {"surfaceSessionId", std8(session->id)},
                    {"actions", Json::array({Json{{"type", "newSession"}}})}};
    }
    // The view keys in the grid are the ones appResolvedView compares against, so a key renamed
    // here must be renamed there too. surfaceSessionId tells the client which session was picked,
    // and the client can send it back as surface.sessionId to stay in it.
    return Json{{"state", "ready"},
                {"title", "客户档案助手"},
                {"message", "你好，我是客户档案助手，可以帮你查客户、建档案、排拜访。"},
                {"viewVersion", 3},
                {"surfaceSessionId", std8(session->id)},
                {"blocks", Json::array({Json{{"type", "actionGrid"},
                                             {"items", Json::array({
                                                           skill("查找客户", openView("customer.list")),
                                                           skill("新建客户", openView("customer.create")),
                                                           skill("今日拜访", openView("visit.today")),
                                                           skill("历史会话", openView("session.list")),
                                                           skill("客户分布", openView("customer.stats")),
                                                           skill("重点客户", openView("customer.list", "starred")),
                                                           skill("导入名片", openView("card.import")),
                                                       })}}})},
                {"actions", Json::array({
                                Json{{"type", "selectContext"}, {"label", "华东区客户"}, {"contextToken", "ctx-east"}},
                                Json{{"type", "selectContext"}, {"label", "重点客户"}, {"contextToken", "ctx-starred"}},
                                Json{{"type", "newSession"}, {"label", "新建会话"}},
                                Json{{"type", "openView"}, {"label", "历史会话"}, {"viewKey", "session.list"}},
                                Json{{"type", "url"}, {"label", "客户系统帮助"}, {"url", "https://crm.example.com/help"}},
                            })}};
}

// Resolves one view by its viewKey, with viewToken as the argument: a filter for customer.list, a
// customer id for customer.detail. It returns nullopt for an unknown key and for a customer that
// can't be found. Views that report a condition of their own, such as customer.stats, are still
// returned as ordinary results.
std::optional<Json> DevServer::appResolvedView(const QString& installationId, const QString& userId, const Json& body) {
    Apps& state = *apps_;
    // Seeding is recorded in its own set and not inferred from an empty customer list. A customer
    // created through appInteraction before the first view would otherwise keep the examples from
    // being added, and each installation needs its own copies.
    if (!state.seeded.contains(installationId)) {
        state.seeded.insert(installationId);
        // The initializer is positional and must follow the field order of Apps::Customer. The
        // empty braces stand for note, which the table doesn't have, and the last false is
        // archived.
        for (const SeedCustomer& c : kSeedCustomers)
            state.customers.append({QStringLiteral("c-%1").arg(state.nextId.take()), installationId,
                                    QString::fromUtf8(c.name), QString::fromUtf8(c.level), QString::fromUtf8(c.phone),
                                    {}, QString::fromUtf8(c.amount), QString::fromUtf8(c.nextVisit), c.starred, false});
        markChanged();
    }
    const QString key = body.is_object() ? QString::fromStdString(body.value("viewKey", "")) : QString();
    const QString token = body.is_object() ? QString::fromStdString(body.value("viewToken", "")) : QString();
    // An unknown user gives an empty nickname, which leaves the owner fields blank and doesn't
    // make the view fail.
    const DemoUser* user = data_->userById(userId);
    const QString nickname = user ? user->nickname : QString();
    // Makes a row that opens the customer's file, with the customer id as viewToken. The subtitle
    // reads like "A 级 · 021-62881234". The two-argument arg() fills both places in one pass, so a
    // percent sign in a level or phone number isn't taken for a placeholder.
    auto customerRow = [](const Apps::Customer& c) {
        return Json{{"title", std8(c.name)},
                    {"subtitle", std8(QStringLiteral("%1 级 · %2").arg(c.level, c.phone))},
                    {"trailing", c.starred ? "重点" : ""},
                    {"type", "openView"},
                    {"viewKey", "customer.detail"},
                    {"viewToken", std8(c.id)}};
    };

    if (key == u"customer.list") {
        Json rows = Json::array();
        // The customers of all installations share one list, so the installationId test is what
        // keeps them apart. Archived customers stay stored and are just skipped here.
        for (const Apps::Customer& c : state.customers) {
            if (c.installationId != installationId || c.archived) continue;
            if (token == u"starred" && !c.starred) continue;
            rows.push_back(customerRow(c));
        }
        // Counted before the closing hint row is added, so that the hint isn't counted as a
        // customer. With the seeded data the message says 12 while the list has 13 rows. The hint
        // has a title and no action.
        const qsizetype count = qsizetype(rows.size());
        rows.push_back(Json{{"title", "更多客户请到客户系统查看"}});
        return Json{{"title", token == u"starred" ? "重点客户" : "客户列表"},
                    {"message", std8(QStringLiteral("共 %1 位客户").arg(count))},
                    {"blocks", Json::array({Json{{"type", "markdown"}, {"text", "**提示**：点一位客户查看档案。"}},
                                            Json{{"type", "list"}, {"items", rows}}})},
                    {"actions", Json::array({Json{{"type", "openView"},
                                                  {"label", "新建客户"},
                                                  {"viewKey", "customer.create"},
                                                  {"style", "primary"}}})}};
    }
    if (key == u"customer.detail") {
        const Apps::Customer* found = nullptr;
        // The installation is checked along with the id, so a token from another installation
        // finds nothing. Archived customers aren't filtered out, so a row that was already on
        // screen still opens after archiving.
        for (const Apps::Customer& c : state.customers)
            if (c.id == token && c.installationId == installationId) found = &c;
        if (!found) return std::nullopt;
        const Apps::Customer& c = *found;
        // The entries differ in shape on purpose of the reader: items use label and value or key
        // and text, and history lines use text and time or content and sendTime, so a reader has
        // to accept both. The callback tokens join a prefix and the customer id, as in
        // "crm.star:c-7", and appInteraction splits them by the same prefixes. The star label
        // follows the current flag because that callback toggles it.
        return Json{
            {"title", std8(c.name)},
            {"message", "客户档案"},
            {"blocks",
             Json::array({
                 Json{{"type", "profile"},
                      {"title", std8(c.name)},
                      {"subtitle", std8(QStringLiteral("负责人 %1").arg(nickname))},
                      {"badge", std8(c.level + QStringLiteral(" 级客户"))}},
                 Json{{"type", "keyValue"},
                      {"items", Json::array({Json{{"label", "联系电话"}, {"value", std8(c.phone)}},
                                             Json{{"label", "预计金额"}, {"value", std8(c.amount + QStringLiteral(" 万元"))}},
                                             Json{{"key", "下次拜访"}, {"text", std8(c.nextVisit.isEmpty() ? QStringLiteral("未安排") : c.nextVisit)}},
                                             Json{{"label", "备注"}, {"value", std8(c.note)}}})}},
                 Json{{"type", "section"},
                      {"title", "跟进概况"},
                      {"blocks", Json::array({Json{{"type", "text"}, {"value", "最近一次拜访在三天前，客户对报价基本认可。"}},
                                              Json{{"type", "divider"}},
                                              Json{{"type", "notice"}, {"level", "success"}, {"content", "本月回款已到账"}}})}},
                 Json{{"type", "messageHistory"},
                      {"items", Json::array({Json{{"role", "user"}, {"text", "帮我看看这家客户的跟进情况"}, {"time", "12-13 09:12"}},
                                             Json{{"role", "assistant"}, {"content", "已整理：本周有一次电话回访，下周计划上门。"}, {"sendTime", "12-13 09:13"}}})}},
             })},
            {"actions",
             Json::array({Json{{"type", "callback"},
                               {"label", c.starred ? "取消重点客户" : "标记为重点客户"},
                               {"subtitle", "重点客户会出现在「重点客户」里"},
                               {"callbackToken", std8(QStringLiteral("crm.star:") + c.id)}},
                          Json{{"type", "callback"},
                               {"label", "归档客户"},
                               {"callbackToken", std8(QStringLiteral("crm.archive:") + c.id)}}})}};
    }
    if (key == u"customer.create") {
        // The input ids and the key contactPhone are the names under which appInteraction looks up
        // the submitted values. It stores name, level, contactPhone, amount, nextVisit and note,
        // and doesn't read firstContact, callbackTime or region. The phone input sits inside the
        // kv block, apart from the inputs list. Its pattern takes 6 to 20 digits or hyphens, so
        // "021-62881234" with 12 characters fits.
        return Json{
            {"title", "新建客户"},
            {"message", "填写客户的基本信息，带 * 的为必填。"},
            {"blocks", Json::array({Json{{"type", "notice"}, {"kind", "info"}, {"text", "保存后会同步到客户系统。"}},
                                    Json{{"type", "kv"},
                                         {"items", Json::array({Json{{"label", "负责人"}, {"value", std8(nickname)}},
                                                                Json{{"type", "text"},
                                                                     {"key", "contactPhone"},
                                                                     {"label", "联系电话"},
                                                                     {"inputType", "tel"},
                                                                     {"placeholder", "手机或座机"},
                                                                     {"pattern", "^[0-9-]{6,20}$"},
                                                                     {"patternMessage", "电话格式不正确"}}})}}})},
            {"inputs",
             Json::array({
                 Json{{"id", "name"}, {"type", "text"}, {"label", "客户名称"}, {"required", true}, {"maxLength", 30},
                      {"placeholder", "公司或个人名称"}},
                 Json{{"id", "level"}, {"type", "select"}, {"label", "客户等级"}, {"value", "B 级"},
                      {"options", Json::array({Json{{"value", "A"}, {"label", "A 级"}}, Json{{"value", "B"}, {"label", "B 级"}},
                                               Json{{"value", "C"}, {"label", "C 级"}}})}},
                 Json{{"id", "amount"}, {"type", "number"}, {"label", "预计金额（万元）"}, {"min", 0}, {"max", 100000}},
                 Json{{"id", "firstContact"}, {"type", "date"}, {"label", "首次接触日期"}},
                 Json{{"id", "callbackTime"}, {"type", "time"}, {"label", "回访时间"}},
                 Json{{"id", "nextVisit"}, {"type", "datetime"}, {"label", "下次拜访"}},
                 Json{{"id", "note"}, {"type", "textarea"}, {"label", "备注"}, {"maxLength", 200}},
                 Json{{"id", "region"}, {"type", "text"}, {"label", "所属区域"}, {"value", "华东"}, {"isEnabled", false}},
             })},
            {"actions", Json::array({Json{{"type", "callback"}, {"label", "保存"}, {"style", "primary"},
                                          {"callbackToken", "crm.create"}},
                                     Json{{"type", "openView"}, {"label", "取消"}, {"viewKey", "customer.list"}}})}};
    }
    if (key == u"visit.today") {
        Json rows = Json::array();
        // A customer is listed when nextVisit is not empty and the customer isn't archived. Rows
        // are the same as in customer.list and open the same file. No hint row is added here, so
        // rows.size() is the number of visits.
        for (const Apps::Customer& c : state.customers)
            if (c.installationId == installationId && !c.nextVisit.isEmpty() && !c.archived) rows.push_back(customerRow(c));
        return Json{{"title", "今日拜访"},
                    {"blocks", Json::array({Json{{"type", "text"}, {"text", std8(QStringLiteral("共有 %1 个拜访安排。").arg(rows.size()))}},
                                            Json{{"type", "notice"}, {"kind", "warning"}, {"text", "14:00 的拜访与部门例会时间冲突"}},
                                            Json{{"type", "divider"}},
                                            Json{{"type", "list"}, {"items", rows}}})},
                    {"actions", Json::array({Json{{"type", "url"}, {"label", "在地图中查看"}, {"url", "https://map.example.com/route?d=today"}},
                                             Json{{"type", "callback"}, {"label", "全部标记为已拜访"}, {"style", "danger"},
                                                  {"callbackToken", "crm.visits.done"}}})}};
    }
    if (key == u"session.list") {
        Json rows = Json::array();
        // value() returns a copy and creates no entry, so a user who hasn't opened the app yet
        // simply gets an empty list.
        const QList<Apps::Session> sessions = state.sessions.value(userId + QLatin1Char('/') + installationId);
        // Sessions are stored oldest first, so counting down shows the newest one at the top. The
        // index is i - 1 because i runs from size() to 1, and an empty list skips the loop.
        for (qsizetype i = sessions.size(); i > 0; --i) {
            const Apps::Session& s = sessions[i - 1];
            // The token carries the "resume:" prefix that appBootstrapView strips, which makes
            // choosing a row reopen that very session.
            rows.push_back(Json{{"title", std8(s.title)},
                                {"desc", std8(QStringLiteral("会话 %1").arg(s.id))},
                                {"trailing", std8(timeText(s.updatedMs))},
                                {"action", Json{{"type", "switchSession"}, {"sessionInitToken", std8(QStringLiteral("resume:") + s.id)}}}});
        }
        return Json{{"title", "历史会话"},
                    {"blocks", Json::array({Json{{"type", "list"}, {"items", rows}}})},
                    {"actions", Json::array({Json{{"type", "newSession"}, {"label", "新建会话"}}})}};
    }
    // This view and card.import return a fixed state, "empty" here and "error" there, with a title
    // and a message but no blocks. The views above them set no state field.
    if (key == u"customer.stats") {
        return Json{{"state", "empty"}, {"title", "客户分布"}, {"message", "暂无统计数据，录入更多客户后再来看看。"}};
    }
    if (key == u"card.import") {
        return Json{{"state", "error"}, {"title", "无法导入名片"}, {"message", "名片识别服务暂不可用，请稍后再试。"}};
    }
    return std::nullopt;
}

// Carries out a callback that a view handed out. The return value is the reverse of
// appResolvedView's: nullopt means success, and a string is the message explaining why the
// callback was refused.
std::optional<QString> DevServer::appInteraction(const QString& installationId, const QString& userId, const Json& body) {
    Apps& state = *apps_;
    const QString token = body.is_object() ? QString::fromStdString(body.value("callbackToken", "")) : QString();
    const Json values = body.is_object() ? body.value("values", Json::object()) : Json::object();
    // Turns a submitted value into text. Strings are trimmed, a missing key gives an empty string,
    // and other JSON types are written out, so the number 45 becomes "45" and fits the text field
    // amount.
    auto valueText = [&](const char* key) {
        if (!values.is_object() || !values.contains(key)) return QString();
        const Json& v = values[key];
        return v.is_string() ? QString::fromStdString(v.get<std::string>()).trimmed()
                             : QString::fromStdString(v.dump());
    };
    if (token == u"crm.create") {
        const QString name = valueText("name");
        // Trimming happens in valueText, so a name made of spaces is refused as well. The check
        // comes before the append, so a refused form leaves no customer behind.
        if (name.isEmpty()) return QStringLiteral("客户名称不能为空");
        // Positional again: id, installation, name, level, phone, note, amount, next visit,
        // starred, archived. A missing or blank level becomes "B". The customer appears in
        // customer.list the next time that view is resolved.
        state.customers.append({QStringLiteral("c-%1").arg(state.nextId.take()), installationId, name,
                                valueText("level").isEmpty() ? QStringLiteral("B") : valueText("level"),
                                valueText("contactPhone"), valueText("note"), valueText("amount"),
                                valueText("nextVisit"), false, false});
        // The app's bot answers in the app chat of the session the form was sent from.
        const auto installation = state.installation(installationId);
        // body needs no is_object check here, since a token equal to "crm.create" can only have
        // come from an object.
        const Json surface = body.value("surface", Json::object());
        const QString session =
            surface.is_object() ? QString::fromStdString(surface.value("sessionId", "")).trimmed() : QString();
        // The confirmation is optional. Without an installation, a bot user or a private thread it
        // is left out, but the customer has been stored by now and the callback still succeeds.
        if (installation && !installation->botUserId.isEmpty()) {
            if (DemoThread* thread = data_->ensurePrivateThread(userId, installation->botUserId)) {
                DemoMessage answer;
                answer.senderId = installation->botUserId;
                answer.text = QStringLiteral("已为你新建客户「%1」，可以在「查找客户」里查看。").arg(name);
                answer.sendTimeMs = now();
                answer.surfaceSessionId = session;
                answer.surfaceType = QStringLiteral("app_chat");
                deliverChatMessage(*thread, std::move(answer), false);
            }
        }
        return std::nullopt;
    }
    for (const char* prefix : {"crm.star:", "crm.archive:"}) {
        if (!token.startsWith(QLatin1String(prefix))) continue;
        // Cuts off the prefix to get the customer id: "crm.star:" has 9 characters, so
        // "crm.star:c-7" gives "c-7". Taking the length from prefix keeps this right for both
        // tokens.
        const QString id = token.mid(qsizetype(strlen(prefix)));
        // The loop takes a non-const reference because the flags are changed in the stored
        // customer itself.
        for (Apps::Customer& c : state.customers) {
            if (c.id != id || c.installationId != installationId) continue;
            // Starring is a toggle, so sending the same token twice restores the first state.
            // Archiving only sets the flag, so repeating it changes nothing.
            if (QLatin1String(prefix) == QLatin1String("crm.star:")) {
                c.starred = !c.starred;
            } else {
                c.archived = true;
            }
            return std::nullopt;
        }
        // Reached when the prefix matched but no customer of this installation has the id, so the
        // token isn't reported as expired by the last line.
        return QStringLiteral("客户不存在");
    }
    // Accepted without touching a customer, so visit.today shows the same rows afterwards.
    if (token == u"crm.visits.done") return std::nullopt;
    return QStringLiteral("回调已失效，请刷新后重试");
}

}  // namespace devserver
