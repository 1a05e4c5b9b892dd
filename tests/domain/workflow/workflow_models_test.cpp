// Reading rules of the workflow records: ids as any text, texts and flags only of their own
// kind, ISO times with a blank for "T" and local time without a zone; the key orders of the
// JSON forms and the derived title and transfer flag.
#include "domain/workflow/workflow_models.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

Json parse(const char* text) { return Json::parse(text); }

// Turns the mapping error into a plain yes or no for the tables below; an exception of another
// type still escapes and fails the test.
bool readsInstance(const Json& object) {
    try {
        (void)WorkflowInstance::fromJson(object);
        return true;
    } catch (const JsonMappingError&) {
        return false;
    }
}

}  // namespace

TEST(WorkflowModels, InstanceReadingRules) {
    // Ids arrive as numbers and read as text. The second step is an empty object, which must still
    // count as a step filled with defaults.
    const WorkflowInstance instance = WorkflowInstance::fromJson(parse(R"({
        "instanceId": 1024, "templateId": 9, "title": "出差", "status": "PENDING",
        "createTime": "2026-03-05 09:30:00", "completedTime": null, "canApprove": true,
        "steps": [{"nodeName": "主管", "index": 2.9, "approvers": [{"userId": 7, "nickname": "李娜"}]}, {}]
    })"));
    EXPECT_EQ(instance.id, "1024");
    EXPECT_EQ(instance.templateId, "9");
    EXPECT_TRUE(instance.canApprove);
    EXPECT_FALSE(instance.canWithdraw);
    ASSERT_TRUE(instance.createdAt);
    // Without a zone the time is local, so the expected value is built with the local time spec
    // and holds in whatever zone the test runs.
    EXPECT_EQ(*instance.createdAt, QDateTime(QDate(2026, 3, 5), QTime(9, 30), Qt::LocalTime));
    EXPECT_FALSE(instance.completedAt);
    EXPECT_TRUE(instance.formData.isEmpty());
    ASSERT_EQ(instance.steps.size(), 2);
    // 2.9 is cut to 2; the step without an index gets 0.
    EXPECT_EQ(instance.steps[0].index, 2);
    EXPECT_EQ(instance.steps[1].index, 0);
    EXPECT_EQ(instance.steps[0].approvers[0].userId, "7");
    EXPECT_EQ(instance.steps[0].approvers[0].action, "");

    // What fails the whole instance: a flag not spelt as a boolean, a text of another kind,
    // a time that is no ISO text, a step index given as text, a list entry that is no object.
    const char* const bad[] = {
        R"({"canApprove": 1})",         R"({"canWithdraw": "true"})",   R"({"title": 5})",
        R"({"createTime": "yesterday"})", R"({"createTime": 1700000000})", R"({"steps": [{"index": "2"}]})",
        R"({"formData": [1]})",         R"({"steps": {}})",
    };
    // Each object carries a single faulty key. Missing keys are harmless, as the readable instance
    // below shows, so the failure must come from that key.
    for (const char* text : bad) EXPECT_FALSE(readsInstance(parse(text))) << text;
    // A time with "T" and "Z" reads as well as the blank form, and a null text does not fail.
    EXPECT_TRUE(readsInstance(parse(R"({"createTime": "2026-03-05T09:30:00Z", "viewerHint": null})")));
}

TEST(WorkflowModels, TemplateAndFieldDefaults) {
    // Neither the template's source nor the field's type is given, so both show their defaults,
    // "PLATFORM" and "text".
    const WorkflowTemplate t = WorkflowTemplate::fromJson(parse(R"({"id": 3, "name": "请假", "form": [{"key": "d"}]})"));
    EXPECT_EQ(t.id, "3");
    EXPECT_EQ(t.source, "PLATFORM");
    ASSERT_EQ(t.form.size(), 1);
    EXPECT_EQ(t.form[0].type, "text");
    EXPECT_FALSE(t.form[0].required);
    // Options are strict about their entries: the 2 is not turned into "2" as an id would be.
    EXPECT_THROW(WorkflowFormField::fromJson(parse(R"({"options": ["a", 2]})")), JsonMappingError);
    // withSource changes the source in what it returns; the next line makes sure the other fields
    // come along.
    EXPECT_EQ(t.withSource(QStringLiteral("COMPANY")).source, "COMPANY");
    EXPECT_EQ(t.withSource(QStringLiteral("COMPANY")).name, "请假");
}

TEST(WorkflowModels, JsonFormsKeepTheirKeyOrder) {
    WorkflowInstance instance;
    instance.id = QStringLiteral("w1");
    instance.steps = {WorkflowStep{1, QStringLiteral("主管"), QStringLiteral("DONE"), {WorkflowApprover{}}}};
    const Json written = instance.toJson();
    std::string keys;
    // Joins the keys in the order the object yields them, so a key that is moved, added or dropped
    // changes the text.
    for (const auto& [key, value] : written.items()) keys += key + ",";
    EXPECT_EQ(keys,
              "instanceId,instanceNo,templateName,templateId,title,icon,initiatorNickname,initiatorAvatar,status,"
              "currentNodeName,createTime,completedTime,scopeType,scopeId,scopeName,canApprove,canWithdraw,"
              "canResubmit,viewerHint,formData,steps,");
    // The key list above includes createTime, so an unset time is written as null and not left
    // out.
    EXPECT_TRUE(instance.toJson()["createTime"].is_null());
    EXPECT_EQ(instance.toJson()["steps"][0].dump(),
              R"({"index":1,"nodeName":"主管","status":"DONE","approvers":[{"userId":"","nickname":"","avatar":"","action":"","comment":"","time":""}]})");
    // The JSON form reads back to the same value.
    EXPECT_EQ(WorkflowInstance::fromJson(instance.toJson()), instance);

    WorkflowApprover moved;
    // The blank approver above was written without a tag. Once set, the tag is added as the last
    // entry, which is what back() reads.
    moved.tag = QStringLiteral("TRANSFERRED");
    EXPECT_EQ(moved.toJson().back(), "TRANSFERRED");
    WorkflowNodeDefinition node;
    // The condition is optional in the same way: absent while empty, and last in the object once
    // set.
    EXPECT_FALSE(node.toJson().contains("condition"));
    node.condition = QStringLiteral("amount>1000");
    EXPECT_EQ(node.toJson().dump(),
              R"({"name":"","type":"APPROVAL","approverType":"ROLE","approvalMode":"ANY","approverIds":[],"approverRoles":[],"condition":"amount>1000"})");
    EXPECT_EQ(WorkflowTemplate{}.toJson().dump(),
              R"({"id":"","name":"","description":"","category":"","icon":"","templateSource":"PLATFORM","form":[]})");
}

TEST(WorkflowModels, DerivedTitleAndTransfer) {
    WorkflowInstance instance;
    instance.templateName = QStringLiteral("请假");
    EXPECT_EQ(instance.displayTitle(), "请假");
    // A blank title still counts as a title; only an empty one gives way to the template's name.
    instance.title = QStringLiteral(" ");
    EXPECT_EQ(instance.displayTitle(), " ");
    EXPECT_FALSE(instance.viewerTransferred());
    instance.viewerHint = QStringLiteral("TRANSFERRED");
    EXPECT_TRUE(instance.viewerTransferred());
}

TEST(WorkflowModels, TemplateDetailNodesAndBusinessRecords) {
    // Template nodes are read more leniently than an instance: the entry 1 is no object and is
    // skipped, leaving one node, and the numeric name becomes "5" where an instance would refuse a
    // numeric title.
    const auto detail = CompanyWorkflowTemplateDetail::fromJson(
        parse(R"({"id": "t1", "name": "报销", "nodes": [1, {"approverIds": [7, "u2"], "name": 5}]})"));
    EXPECT_EQ(detail.workflowTemplate.name, "报销");
    ASSERT_EQ(detail.nodes.size(), 1);
    EXPECT_EQ(detail.nodes[0].approverIds, (QStringList{"7", "u2"}));
    EXPECT_EQ(detail.nodes[0].name, "5");
    EXPECT_EQ(detail.nodes[0].approvalMode, "ANY");
    // The leniency ends at the container: nodes must be a list, and so must approverRoles below.
    EXPECT_THROW(CompanyWorkflowTemplateDetail::fromJson(parse(R"({"nodes": {}})")), JsonMappingError);
    EXPECT_THROW(WorkflowNodeDefinition::fromJson(parse(R"({"approverRoles": "boss"})")), JsonMappingError);

    // A bad time leaves createTime empty here, while the same fault fails a whole
    // WorkflowInstance. The amount keeps its fraction but must be a number.
    const auto record = WorkflowBusinessRecord::fromJson(parse(R"({"createTime": "bad", "amount": 12.5, "title": 3})"));
    EXPECT_FALSE(record.createTime);
    EXPECT_EQ(record.amount, 12.5);
    EXPECT_EQ(record.title, "3");
    EXPECT_THROW(WorkflowBusinessRecord::fromJson(parse(R"({"amount": "12"})")), JsonMappingError);
}

TEST(WorkflowModels, UpdatePacketNamesItsInstances) {
    EXPECT_EQ(workflowUpdateInstanceIds(parse(R"({"type": "workflow_update", "instanceId": 5})")), QStringList{"5"});
    // The id at the top level comes first, then those of the payload in their order, with repeats
    // dropped: "b", then "a", while the list's own "b" and second "a" add nothing.
    EXPECT_EQ(workflowUpdateInstanceIds(parse(R"({"payload": {"instanceIds": ["a", "b", "a"]}, "instanceId": "b"})")),
              (QStringList{"b", "a"}));
    // With no id at the top and data that is a text, the result is empty and nothing is thrown.
    EXPECT_TRUE(workflowUpdateInstanceIds(parse(R"({"type": "workflow_update", "data": "x"})")).isEmpty());
}
