// Card messages for a person trying the timeline's cards: a customer card, a customer
// summary, a credit report, a form to confirm, a choice and a plain notice card, each with the
// data a CRM would send. Actions taken on them are kept with the message (see the open-action
// route), so a card stays used after the client restarts.
#include "devserver/dev_request_helpers.h"
#include "devserver/dev_server.h"

namespace devserver {

namespace {


// Builds canned JSON payloads for demo cards and sends them as chat messages. An admin request
// enters at handleCardAdmin, which fills in defaults and checks the kind; pushCardMessage then
// fetches the payload, derives a line of text for it and hands both to pushChatMessage. An unknown
// kind gives a JSON null payload, which ends the push with an empty result. The kind names tie the
// pieces together, so a new card needs both a branch in cardPayload and an entry in cardKinds.
Json cardPayload(const QString& kind) {
    if (kind == u"customer") {
        // The literals are parsed at run time with exceptions on, so a syntax slip in one throws
        // when that kind is pushed, not when the server is built. Here the schema lists "stage"
        // but the data has no value for it, which shows how a card treats a missing field.
        return Json::parse(R"({"title": "上海明远科技有限公司", "subtitle": "重点客户 · 华东区",
            "linkUrl": "https://crm.example.com/customers/2088",
            "schema": {"fields": [{"key": "contact", "label": "联系人"}, {"key": "phone", "label": "联系电话"},
                                  {"key": "owner", "label": "负责人"}, {"key": "stage", "label": "客户阶段"},
                                  {"key": "source", "label": "来源"}]},
            "data": {"contact": "王敏", "phone": "138****5678", "owner": "李雷", "source": "展会"}})");
    }
    if (kind == u"summary") {
        // Entries are deliberately uneven in shape: the second activity has no followResultLabel
        // and the second task has no "overdue" key, so a reader of this payload must accept absent
        // keys.
        return Json::parse(R"({"schema": "customer_summary_v1", "schemaVersion": "1", "data": {
            "facts": {"profile": {"name": "韩梅梅", "customerNo": "C-2088", "mobileMasked": "139****2088",
                "emailMasked": "han***@example.com", "customerLevelLabel": "A 类", "riskLevelLabel": "低风险",
                "customerStageLabel": "意向客户", "customerStatusLabel": "跟进中", "ownerUserName": "李雷",
                "addressBrief": "上海市浦东新区", "profileCompleteness": 80, "remarkSummary": "偏好线上沟通，周三下午方便"},
              "recentActivities": [{"followAt": "12-10 14:00", "followTypeLabel": "电话", "followResultLabel": "有意向",
                                    "summary": "确认了报价，等待内部审批"},
                                   {"followAt": "12-05 10:30", "followTypeLabel": "item_3", "followType": "拜访",
                                    "summary": "现场演示产品"}],
              "openTasks": [{"title": "发送合同草稿", "overdue": true, "dueTime": "12-12"}, {"title": "安排技术交流", "dueTime": "12-20"}]},
            "insight": {"currentJudgement": "购买意向明确，预算已批复，决策人为采购总监。",
                        "interactionHeat": {"level": "HIGH", "reason": "一周内三次互动"},
                        "nextStep": {"action": "安排签约会议", "reason": "客户希望年底前完成采购", "suggestedTime": "本周五"}},
            "meta": {"generatedAt": "2026-12-15 09:30"}}})");
    }
    if (kind == u"credit") {
        // Uses the same schema name as the summary, so cardText treats both alike; the "credit"
        // block is what sets it apart. The figures agree with each other: 150000 used of 200000 is
        // the 75 in creditUsageRate, and 150000 + 410000 makes the totalDebt of 560000.
        // loanUsageRate is a string while the other rates are numbers, so both forms get
        // exercised.
        return Json::parse(R"({"schema": "customer_summary_v1", "data": {"facts": {
            "profile": {"name": "李雷", "customerNo": "C-1001", "customerStageLabel": "签约", "customerStatusLabel": "正常",
                "customerLevelLabel": "VIP", "riskLevelLabel": "中风险", "mobileMasked": "138****1234",
                "ownerUserName": "王敏", "emailMasked": "li***@example.com", "addressBrief": "杭州市西湖区", "profileCompleteness": 95},
            "credit": {"available": true, "reportDate": "2026-11-30", "totalDebt": 560000, "monthlyPayment": 8600.5,
                "creditTotal": 200000, "creditUsed": 150000, "creditUsageRate": 75, "loanBalance": 410000,
                "totalUsageRate": 62.35, "loanUsageRate": "58", "query1m": 1, "query3m": 3, "query6m": 5, "query12m": 9,
                "installmentCount": 12,
                "riskHintsJson": [{"type": "逾期", "level": "高风险", "desc": "近 3 个月有 2 次信用卡逾期记录"},
                                  {"type": "查询", "level": "中风险", "desc": "近 6 个月贷款审批查询 5 次，偏多"},
                                  {"type": "负债", "level": "正常", "desc": "负债收入比处于正常范围"}]}}}})");
    }
    if (kind == u"form") {
        // Both actions carry the same callbackToken, so only the id tells "discard" from "save".
        // The stage is required and has no preset value, while the visit time and amount come
        // filled in.
        return Json::parse(R"({"header": {"title": "新建跟进记录", "subtitle": "客户：上海明远科技", "badge": "待保存"},
            "blocks": [{"type": "text", "value": "根据刚才的通话，我整理了这条跟进记录，请确认后保存。"}],
            "inputs": [
              {"id": "stage", "type": "select", "label": "跟进阶段", "required": true, "placeholder": "请选择阶段",
               "options": [{"value": "first", "label": "初次接触"}, {"value": "intent", "label": "意向明确"},
                           {"value": "quote", "label": "报价中"}, {"value": "signed", "label": "已签约"}]},
              {"id": "visitAt", "type": "datetime", "label": "下次拜访", "value": "2026-12-18 14:30:00"},
              {"id": "amount", "type": "number", "label": "预计金额（元）", "value": 120000},
              {"id": "note", "type": "textarea", "label": "备注", "maxLength": 200, "placeholder": "补充说明"}],
            "actions": [{"label": "暂不保存", "id": "discard", "callbackToken": "cb-form-1"},
                        {"label": "确认保存", "style": "primary", "id": "save", "callbackToken": "cb-form-1"}]})");
    }
    if (kind == u"choice") {
        // Has neither blocks nor inputs: the three actions are the whole choice, told apart by id
        // under one shared token. The last has no description.
        return Json::parse(R"({"header": {"title": "选择回访方式", "subtitle": "客户上次表示本周有空"},
            "actions": [{"label": "电话回访", "description": "今天 16:00 前", "id": "call", "callbackToken": "cb-choice-1"},
                        {"label": "上门拜访", "description": "周四下午", "id": "visit", "callbackToken": "cb-choice-1"},
                        {"label": "发送邮件", "id": "mail", "callbackToken": "cb-choice-1"}]})");
    }
    if (kind == u"notice") {
        // The title sits at the top level and not under "header", which is the case cardText's
        // second lookup serves. These actions have a type and their own data instead of an id and
        // callbackToken.
        return Json::parse(R"({"title": "合同到期提醒", "blocks": [
            {"type": "text", "value": "合同 HT-2026-031（上海明远科技）将于 12 月 31 日到期，请尽快安排续签。"},
            {"type": "notice", "kind": "warning", "value": "到期前 7 天系统将自动通知客户负责人。"},
            {"type": "keyValue", "items": [{"label": "合同金额", "value": "¥120,000"}, {"label": "负责人", "value": "李雷"}]}],
            "actions": [{"label": "查看合同", "type": "open_url", "url": "https://crm.example.com/contracts/31"},
                        {"label": "复制编号", "type": "copy", "value": "HT-2026-031"}]})");
    }
    // Becomes a JSON null, which pushCardMessage tests for; an empty object would pass as a real
    // card.
    return nullptr;
}

// The content text the server stores with a card: what the conversation list and a
// notification show for it (a card's own payload carries no line of text).
QString cardText(const Json& payload) {
    // Gives an empty string for a non-object, a missing key or a value that isn't a string, so the
    // callers below need just one isEmpty test.
    auto textAt = [](const Json& object, const char* key) {
        const auto it = object.is_object() ? object.find(key) : object.end();
        return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed() : QString();
    };
    if (textAt(payload, "schema") == u"customer_summary_v1") {
        const Json& data = payload.value("data", Json::object());
        // Calling value() on anything but an object throws, so each level is checked before the
        // next is read. The const references keep the returned temporaries alive to the end of the
        // block.
        const Json& facts = data.is_object() ? data.value("facts", Json::object()) : Json::object();
        const QString name = facts.is_object() ? textAt(facts.value("profile", Json::object()), "name") : QString();
        // The credit card, for example, gives "[客户摘要] 李雷"; with no name the label stands alone.
        return name.isEmpty() ? QStringLiteral("[客户摘要]") : QStringLiteral("[客户摘要] ") + name;
    }
    // The header's title wins over a top-level one: the form yields "新建跟进记录" from its header, the
    // notice "合同到期提醒" from the top level, and a card with neither gets the generic label.
    QString title = textAt(payload.value("header", Json::object()), "title");
    if (title.isEmpty()) title = textAt(payload, "title");
    return title.isEmpty() ? QStringLiteral("[卡片消息]") : title;
}

}  // namespace

// Serves both as the check on an incoming kind and as the list shown in the refusal. A name listed
// here without a branch in cardPayload would pass the check and then be reported as a missing user
// or group, since pushCardMessage returns nullopt for both.
QStringList DevServer::cardKinds() {
    return {QStringLiteral("customer"), QStringLiteral("summary"), QStringLiteral("credit"),
            QStringLiteral("form"),     QStringLiteral("choice"),  QStringLiteral("notice")};
}

// Returns the id of the stored message, or nullopt for an unknown kind or when pushChatMessage
// finds no sender or conversation. A non-empty groupId takes precedence over toUsername.
std::optional<QString> DevServer::pushCardMessage(const QString& kind, const QString& fromUsername,
                                                  const QString& toUsername, const QString& groupId) {
    const Json payload = cardPayload(kind);
    // Tested before any chat call, so an unknown kind leaves no message behind.
    if (payload.is_null()) return std::nullopt;
    const bool customerCard = kind == u"customer";
    // The title is read without a check, so the customer payload must keep a string under "title".
    // Its text becomes "[客户] 上海明远科技有限公司"; other kinds go through cardText.
    const QString text = customerCard ? QStringLiteral("[客户] ") + QString::fromStdString(payload["title"].get<std::string>())
                                      : cardText(payload);
    return pushChatMessage(fromUsername, toUsername, groupId, text,
                           customerCard ? QStringLiteral("customer_card") : QStringLiteral("dynamic_card"), payload);
}

// An empty result means the path is not this handler's and the request is still open; refusals
// come back as a filled response.
std::optional<HttpResponse> DevServer::handleCardAdmin(const HttpRequest& request) {
    if (request.path != "/__dev/cards/push") return std::nullopt;
    QString from = queryText(request, "from");
    if (from.isEmpty()) from = QStringLiteral("lina");
    QString to = queryText(request, "to");
    if (to.isEmpty()) to = QString::fromLatin1(DemoData::kDemoUsername);
    const QString kind = queryText(request, "kind");
    // Checked ahead of the push so that a wrong kind gets its own message, with the valid names
    // joined by "|", and the empty result below is left to mean a missing user or group.
    if (!cardKinds().contains(kind))
        return envelope(200, 400, QStringLiteral("卡片类型无效，可选：") + cardKinds().join(QLatin1Char('|')));
    const auto id = pushCardMessage(kind, from, to, queryText(request, "group"));
    if (!id) return envelope(200, 404, QStringLiteral("用户或群不存在"));
    return okEnvelope(Json{{"messageId", std8(*id)}});
}

}  // namespace devserver
