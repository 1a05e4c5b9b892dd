/*
 * Converts the workflow records that need hand-written rules between JSON and structs, and picks
 * instance ids out of packets and card payloads. Each read wraps its object in a StrictReader
 * carrying the record's name, then takes fields either strictly or as any text. Nested records are
 * built from the inside out: a step reads its approvers, a template detail its nodes. The two id
 * lookups at the packet and payload level are lenient instead, and give an empty result when no id
 * is named.
 */
#include "domain/workflow/workflow_models.h"

namespace orvane {

namespace {

// A missing list is an empty one, but a value of another type is reported through fail, not
// treated as empty. The items themselves may be of any type.
QStringList anyTextList(const StrictReader& in, std::string_view key) {
    const Json* value = in.find(key);
    if (!value) return {};
    if (!value->is_array()) in.fail(key, QStringLiteral("Expected a list, got ") + json::typeName(*value));
    QStringList out;
    for (const Json& item : *value) out.append(StringValueConverter::fromJson(item));
    return out;
}

Json textArray(const QStringList& texts) {
    Json array = Json::array();
    // The JSON library holds strings as UTF-8, which is what toStdString produces.
    for (const QString& text : texts) array.push_back(text.toStdString());
    return array;
}

}  // namespace

// ---- approver ----

WorkflowApprover WorkflowApprover::fromJson(const Json& object) {
    const StrictReader in(object, QStringLiteral("WorkflowApprover"));
    WorkflowApprover out;
    out.userId = in.anyText("userId");
    out.nickname = in.anyText("nickname");
    out.avatar = in.anyText("avatar");
    out.action = in.anyText("action");
    out.comment = in.anyText("comment");
    out.time = in.anyText("time");
    out.tag = in.anyText("tag");
    return out;
}

Json WorkflowApprover::toJson() const {
    Json out{{"userId", userId.toStdString()},   {"nickname", nickname.toStdString()},
             {"avatar", avatar.toStdString()},   {"action", action.toStdString()},
             {"comment", comment.toStdString()}, {"time", time.toStdString()}};
    if (!tag.isEmpty()) out["tag"] = tag.toStdString();
    return out;
}

size_t qHash(const WorkflowApprover& a, size_t seed) {
    return qHashMulti(seed, a.userId, a.nickname, a.avatar, a.action, a.comment, a.time, a.tag);
}

// ---- step ----

WorkflowStep WorkflowStep::fromJson(const Json& object) {
    const StrictReader in(object, QString::fromLatin1(kName));
    WorkflowStep out;
    out.index = in.integer("index");
    // The wire name is "nodeName", not "name"; toJson writes the same key, so a written step can
    // be read back.
    out.name = in.string("nodeName");
    out.status = in.string("status");
    out.approvers = in.list<WorkflowApprover>("approvers", &WorkflowApprover::fromJson);
    return out;
}

Json WorkflowStep::toJson() const {
    return Json{{"index", index},
                {"nodeName", name.toStdString()},
                {"status", status.toStdString()},
                {"approvers", workflowJsonList(approvers)}};
}

QString WorkflowStep::toString() const {
    QStringList people;
    for (const WorkflowApprover& a : approvers) people.append(QString::fromStdString(a.toJson().dump()));
    // The three texts go into one arg call because it replaces them in a single pass. With chained
    // calls, a step named "A%3" would have its "%3" filled with the status.
    return QStringLiteral("WorkflowStep(index: %1, name: %2, status: %3, approvers: [%4])")
        .arg(index)
        .arg(name, status, people.join(QStringLiteral(", ")));
}

// Each approver's hash seeds the next, so the order of approvers counts, as it does in the
// comparison. Only fields that operator== compares may go in, or equal steps could hash
// differently.
size_t qHash(const WorkflowStep& step, size_t seed) {
    seed = qHashMulti(seed, step.index, step.name, step.status);
    for (const WorkflowApprover& a : step.approvers) seed = qHash(a, seed);
    return seed;
}

// ---- node definition and template detail ----

WorkflowNodeDefinition WorkflowNodeDefinition::fromJson(const Json& object) {
    const StrictReader in(object, QStringLiteral("WorkflowNodeDefinition"));
    WorkflowNodeDefinition out;
    // The fresh record's defaults double as fallbacks, so a node without a "type" stays "APPROVAL"
    // and the defaults are kept in one place.
    out.name = in.anyText("name", out.name);
    out.type = in.anyText("type", out.type);
    out.approverType = in.anyText("approverType", out.approverType);
    out.approvalMode = in.anyText("approvalMode", out.approvalMode);
    out.approverIds = anyTextList(in, "approverIds");
    out.approverRoles = anyTextList(in, "approverRoles");
    out.condition = in.anyText("condition");
    return out;
}

Json WorkflowNodeDefinition::toJson() const {
    Json out{{"name", name.toStdString()},
             {"type", type.toStdString()},
             {"approverType", approverType.toStdString()},
             {"approvalMode", approvalMode.toStdString()},
             {"approverIds", textArray(approverIds)},
             {"approverRoles", textArray(approverRoles)}};
    if (!condition.isEmpty()) out["condition"] = condition.toStdString();
    return out;
}

CompanyWorkflowTemplateDetail CompanyWorkflowTemplateDetail::fromJson(const Json& object) {
    CompanyWorkflowTemplateDetail out;
    // The template's fields sit beside "nodes" in the same object, so that object is read twice.
    out.workflowTemplate = WorkflowTemplate::fromJson(object);
    const StrictReader in(object, QStringLiteral("CompanyWorkflowTemplateDetail"));
    const Json* nodes = in.find("nodes");
    if (!nodes) return out;
    if (!nodes->is_array()) in.fail("nodes", QStringLiteral("Expected a list, got ") + json::typeName(*nodes));
    for (const Json& node : *nodes) {
        // Skipped entries leave no gap: [node, null, node] gives two nodes, so a position in the
        // result may differ from the one in the JSON.
        if (!node.is_object()) continue;
        out.nodes.append(in.guard<WorkflowNodeDefinition>("nodes", [&] { return WorkflowNodeDefinition::fromJson(node); }));
    }
    return out;
}

QList<WorkflowInstance> workflowInstancesOf(const Json& array) {
    // Checked before the loop because iterating a JSON null visits nothing and would pass for an
    // empty list.
    if (!array.is_array()) throw JsonTypeError(QStringLiteral("Expected a list, got ") + json::typeName(array));
    QList<WorkflowInstance> out;
    out.reserve(static_cast<qsizetype>(array.size()));
    for (const Json& item : array) out.append(WorkflowInstance::fromJson(item));
    return out;
}

QStringList workflowUpdateInstanceIds(const Json& packet) {
    QStringList ids;
    const auto add = [&ids](const Json& value) {
        const QString id = StringValueConverter::fromJson(value);
        // The first occurrence fixes an id's place. A packet with instanceId "a" and a payload
        // with instanceIds ["a", "b"] gives "a", "b".
        if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
    };
    const auto scan = [&add](const Json& object) {
        if (const Json* one = json::findPresent(object, "instanceId")) add(*one);
        // An "instanceIds" that is not an array is ignored, so a malformed packet loses that entry
        // without failing.
        if (const Json* many = json::findPresent(object, "instanceIds"); many && many->is_array())
            for (const Json& item : *many) add(item);
    };
    scan(packet);
    // Looks one level down only, with "payload" ahead of "data" whatever their order in the
    // packet.
    for (const char* key : {"payload", "data"}) {
        const Json* nested = json::findPresent(packet, key);
        if (nested && nested->is_object()) scan(*nested);
    }
    return ids;
}

// ---- business record ----

WorkflowBusinessRecord WorkflowBusinessRecord::fromJson(const Json& object) {
    const StrictReader in(object, QStringLiteral("WorkflowBusinessRecord"));
    WorkflowBusinessRecord out;
    out.businessType = in.anyText("businessType");
    out.businessStatus = in.anyText("businessStatus");
    out.title = in.anyText("title");
    out.summary = in.anyText("summary");
    // The presence test keeps a missing amount apart from a real 0.
    if (in.has("amount")) out.amount = in.number("amount");
    if (const Json* created = in.find("createTime")) {
        const QDateTime parsed = json::parseDateTime(json::textOf(*created));
        // An unreadable time is dropped and the record kept, unlike a malformed amount.
        if (parsed.isValid()) out.createTime = parsed;
    }
    return out;
}

QString workflowPayloadInstanceId(const Json& payload) {
    const Json* id = json::findPresent(payload, "instanceId");
    // The fallback depends on presence, not content: an "instanceId" that is there but reads as ""
    // does not bring in "workflowInstanceId".
    if (!id) id = json::findPresent(payload, "workflowInstanceId");
    return id ? StringValueConverter::fromJson(*id) : QString();
}

}  // namespace orvane
