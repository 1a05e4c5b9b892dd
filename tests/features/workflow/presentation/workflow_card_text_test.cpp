// The label tables of steps and approvers, and the card's text rules: title, form summary
// (five rows, 40 code points), latest step and actor, latest-action line, footnote, which
// actions it offers, and that a payload never stands in for the server's outcome.
#include "features/workflow/presentation/workflow_card_text.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Checks the card's text functions as plain calls, with no window, repository or event loop. The
// helpers build approvers, steps and facts from UTF-8 literals, and each test passes them to one
// rule and compares the exact text. Facts have two sources: workflowCardFacts() fills them from a
// message payload, while withDetail() sets only the server's detail. Much of what is tested is
// which source counts, and which fallback applies when a name, title or actor is blank.
QString u8(const char* text) { return QString::fromUtf8(text); }

// Sets just the three fields the labels and the latest-action line depend on; the others keep
// their defaults.
WorkflowApprover person(const char* nickname, const char* action, const char* tag = "") {
    WorkflowApprover a;
    a.nickname = u8(nickname);
    a.action = u8(action);
    a.tag = u8(tag);
    return a;
}

// Filled by position: the leading 0 takes the first member, which no test here looks at.
WorkflowStep step(const char* name, const char* status, QList<WorkflowApprover> approvers = {}) {
    return WorkflowStep{0, u8(name), u8(status), std::move(approvers)};
}

// The payload side stays at its defaults, so whatever text comes out was derived from the detail.
WorkflowCardFacts withDetail(WorkflowInstance detail) {
    WorkflowCardFacts facts;
    facts.detail = std::move(detail);
    return facts;
}

}  // namespace

TEST(WorkflowLabels, StepAndApproverTables) {
    // SKIPPED shares the label of PENDING, and an empty status gives an empty label rather than a
    // default one.
    const std::pair<const char*, const char*> steps[] = {
        {"DONE", "已完成"}, {"CURRENT", "审批中"}, {"REJECTED", "已驳回"}, {"PENDING", "待处理"}, {"SKIPPED", "待处理"},
        {"", ""}};
    for (const auto& [status, label] : steps) EXPECT_EQ(workflowStepStatusLabel(u8(status)), u8(label)) << status;

    struct Row {
        const char* action;
        const char* tag;
        const char* label;
        WorkflowTone tone;
    };
    using T = WorkflowTone;
    // The tag is weighed together with the action. TRANSFERRED wins even over APPROVED, while
    // SUCCESSOR changes the wording only as long as the action is PENDING. An empty action reads
    // as pending, and an unknown one such as RETURNED is shown as it came, in grey.
    const Row rows[] = {
        {"APPROVED", "TRANSFERRED", "已转交", T::grey}, {"CANCELLED", "", "已转交", T::grey},
        {"PENDING", "SUCCESSOR", "待接替审批", T::grey}, {"APPROVED", "SUCCESSOR", "已通过", T::green},
        {"REJECTED", "", "已驳回", T::red},             {"CC", "", "已抄送", T::green},
        {"PENDING", "", "待审批", T::grey},              {"", "", "待审批", T::grey},
        {"RETURNED", "", "RETURNED", T::grey},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(workflowApproverActionLabel(u8(r.action), u8(r.tag)), u8(r.label)) << r.action << r.tag;
        EXPECT_EQ(workflowApproverActionTone(u8(r.action), u8(r.tag)), r.tone) << r.action << r.tag;
    }
}

TEST(WorkflowCardText, PayloadFactsAndUnconfirmedOutcomes) {
    // The id is a JSON number here, and the facts give it back as the text 77.
    const WorkflowCardFacts only = workflowCardFacts(Json{{"workflowInstanceId", 77}, {"status", "APPROVED"}});
    EXPECT_EQ(only.instanceId(), "77");
    // The payload's outcome is not the server's word: no "已通过" until the detail says so.
    EXPECT_EQ(only.status(), "");
    EXPECT_TRUE(only.outcomeUnconfirmed());
    EXPECT_FALSE(workflowResultFootnote(only));
    // PENDING states no outcome, so it passes through from the payload without waiting for the
    // detail.
    EXPECT_EQ(workflowCardFacts(Json{{"status", "PENDING"}}).status(), "PENDING");

    // Neither key: no instance, and no actions even with a detail that would allow them.
    WorkflowCardFacts none = workflowCardFacts(Json{{"title", "请假"}});
    EXPECT_EQ(none.instanceId(), "");
    WorkflowInstance allowed;
    allowed.canApprove = true;
    none.detail = allowed;
    EXPECT_EQ(workflowCardActions(none), WorkflowCardActions::none);
}

TEST(WorkflowCardText, TitleRule) {
    struct Row {
        const char* detailTitle;
        const char* initiator;
        const char* payloadTitle;
        const char* templateName;
        const char* title;
    };
    // The detail's title comes first, then the payload's, then the template name, then 审批, each
    // trimmed. The initiator is put in front unless the title already starts with the full phrase:
    // 李娜提交的请假 stays as it is, but 李娜的年假 starts with the name alone and is still prefixed.
    const Row rows[] = {
        {"李娜提交的请假", "李娜", "", "", "李娜提交的请假"},
        {" 年假 ", "李娜", "", "", "李娜提交的年假"},
        {"李娜的年假", "李娜", "", "", "李娜提交的李娜的年假"},
        {"", "", " 出差申请 ", "出差", "出差申请"},
        {"", "", "", " 出差 ", "出差"},
        {"", "", "", "", "审批"},
    };
    for (const Row& r : rows) {
        WorkflowInstance d;
        d.title = u8(r.detailTitle);
        d.initiatorName = u8(r.initiator);
        d.templateName = u8(r.templateName);
        WorkflowCardFacts facts = withDetail(d);
        facts.payloadTitle = u8(r.payloadTitle);
        EXPECT_EQ(workflowCardTitle(facts), u8(r.title)) << r.detailTitle << "|" << r.payloadTitle;
    }
}

TEST(WorkflowCardText, FormSummaryKeepsFiveRowsAndCutsByCodePoint) {
    // Seven values go in. The blank one, b, is dropped before the limit applies, which leaves a,
    // c, d, e, f and g; the first five are kept, so the last row is F and G falls away.
    QList<WorkflowFormValue> values{{"a", "", "1"},          {"b", "天数", "   "}, {"c", " 事由 ", " 病 "},
                                    {"d", "D", "2"},         {"e", "E", "3"},     {"f", "F", "4"},
                                    {"g", "G", "5"}};
    const auto rows = workflowFormSummary(values);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], (WorkflowSummaryRow{"a", "1"}));     // the key stands in for an empty label
    EXPECT_EQ(rows[1], (WorkflowSummaryRow{"事由", "病"}));  // blanks skipped, texts trimmed
    EXPECT_EQ(rows[4].label, "F");

    const QString forty = QString(40, u'x');
    EXPECT_EQ(workflowCutText(forty, 40), forty);
    // The ellipsis comes on top of the limit: 41 characters are cut to 40 plus the mark, while
    // exactly 40 stay untouched.
    EXPECT_EQ(workflowCutText(forty + u'y', 40), forty + u8("…"));
    // Emoji are one character each: 41 of them keep 40 whole ones.
    QString emoji;
    for (int i = 0; i < 41; ++i) emoji += u8("😀");
    // Each of these emoji takes two UTF-16 units, so 41 of them are 82 units and the 40 kept are
    // 80. Counting units instead would keep only 20.
    const QString cut = workflowCutText(emoji, 40);
    EXPECT_EQ(cut, emoji.left(80) + u8("…"));
}

TEST(WorkflowCardText, LatestStepActorAndLine) {
    WorkflowInstance d;
    d.status = QStringLiteral("PENDING");
    // The CURRENT step is chosen over the DONE one before it. It has no approvers yet, so the line
    // names the step alone.
    d.steps = {step("主管", "DONE", {person("陈晓明", "APPROVED")}), step("老板", "CURRENT"), step("财务", "PENDING")};
    EXPECT_EQ(workflowLatestActionLine(withDetail(d)), u8("当前：老板"));

    // An approver with a blank nickname is passed over and the next one is named.
    d.steps[1].approvers = {person(" ", "PENDING"), person("王强", "PENDING")};
    EXPECT_EQ(workflowLatestActionLine(withDetail(d)), u8("老板 · 王强 待审批"));

    d.status = QStringLiteral("REJECTED");
    // In the rejected step the approver who rejected is named, although a copied-in person stands
    // before him in the list.
    d.steps = {step("主管", "DONE", {person("陈晓明", "APPROVED")}),
               step("老板", "REJECTED", {person("赵敏", "CC"), person("王强", "REJECTED")})};
    EXPECT_EQ(workflowLatestActionLine(withDetail(d)), u8("老板 · 王强 已驳回"));

    // No step yet and nothing pending: no line; only the last DONE step without current ones.
    d.steps = {step("一", "DONE", {person("甲", "APPROVED")}), step("二", "DONE", {person("乙", "CC")})};
    EXPECT_EQ(workflowLatestActionLine(withDetail(d)), u8("二 · 乙 已抄送"));
    // Without a step name the separator disappears too, leaving just the person and the action.
    d.steps = {step("", "DONE", {person("甲", "CANCELLED")})};
    EXPECT_EQ(workflowLatestActionLine(withDetail(d)), u8("甲 已转交"));
    d.steps.clear();
    EXPECT_EQ(workflowLatestActionLine(withDetail(d)), u8(""));
    EXPECT_EQ(workflowLatestActionLine(WorkflowCardFacts{}), u8(""));

    // Once the request has ended nobody waits on it: an approver the server still lists as
    // pending is no actor, while those who acted still are.
    for (const char* ended : {"WITHDRAWN", "APPROVED", "REJECTED"}) {
        d.status = QString::fromLatin1(ended);
        // The empty action counts as waiting, just like PENDING, so neither of the two is named.
        d.steps = {step("主管审批", "PENDING", {person("陈晓明", "PENDING"), person("王强", "")})};
        EXPECT_EQ(workflowLatestActionLine(withDetail(d)), u8("")) << ended;
        d.steps = {step("主管审批", "CURRENT", {person("陈晓明", "PENDING"), person("王强", "APPROVED")})};
        EXPECT_EQ(workflowLatestActionLine(withDetail(d)), u8("主管审批 · 王强 已通过")) << ended;
    }
}

TEST(WorkflowCardText, FootnoteByStatus) {
    WorkflowInstance d;
    d.title = QStringLiteral("年假");
    d.initiatorName = QStringLiteral("李娜");
    d.status = QStringLiteral("REJECTED");
    // The actor of the rejected step opens the sentence, and the request is named by the title
    // rule above, initiator included.
    d.steps = {step("主管", "REJECTED", {person("陈晓明", "REJECTED")})};
    EXPECT_EQ(workflowResultFootnote(withDetail(d)), (WorkflowFootnote{u8("已驳回"), u8("陈晓明驳回了审批：李娜提交的年假")}));

    d.status = QStringLiteral("APPROVED");
    // A finished step without approvers gives no actor, so the sentence falls back to the
    // impersonal form.
    d.steps = {step("主管", "DONE")};
    d.initiatorName.clear();
    EXPECT_EQ(workflowResultFootnote(withDetail(d)), (WorkflowFootnote{u8("已通过"), u8("审批已通过：年假")}));

    d.status = QStringLiteral("PENDING");
    EXPECT_FALSE(workflowResultFootnote(withDetail(d)));

    // A withdrawal is the initiator's act, not the approver's who was left waiting.
    d.status = QStringLiteral("WITHDRAWN");
    d.initiatorName = QStringLiteral("李娜");
    d.steps = {step("主管", "CURRENT", {person("审批人甲", "PENDING")})};
    EXPECT_EQ(workflowResultFootnote(withDetail(d)), (WorkflowFootnote{u8("已撤回"), u8("李娜撤回了审批：李娜提交的年假")}));
    // With no initiator known, the withdrawal is impersonal too, and the waiting approver is still
    // not named in their place.
    d.initiatorName.clear();
    EXPECT_EQ(workflowResultFootnote(withDetail(d)), (WorkflowFootnote{u8("已撤回"), u8("审批已撤回：年假")}));
}

TEST(WorkflowCardText, PayloadInstanceIdKeys) {
    struct Row {
        const char* payload;
        const char* id;
    };
    // instanceId wins when both keys hold a value; a null there counts as absent and lets
    // workflowInstanceId answer. A number becomes text, and with neither key the id is empty.
    const Row rows[] = {
        {R"({"instanceId":"w1","workflowInstanceId":"w2"})", "w1"},
        {R"({"instanceId":null,"workflowInstanceId":"w2"})", "w2"},
        {R"({"workflowInstanceId":17})", "17"},
        {R"({"instanceId":null})", ""},
        {R"({"title":"x"})", ""},
    };
    for (const Row& r : rows) {
        const Json payload = Json::parse(r.payload);
        // Both ways of reading the id must agree, or the card and other readers of the same
        // payload could address different instances.
        EXPECT_EQ(workflowCardFacts(payload).instanceId(), u8(r.id)) << r.payload;
        EXPECT_EQ(workflowPayloadInstanceId(payload), u8(r.id)) << r.payload;
    }
}

TEST(WorkflowCardText, ActionPrecedence) {
    struct Row {
        bool approve;
        bool transferred;
        bool withdraw;
        bool resubmit;
        WorkflowCardActions actions;
    };
    using A = WorkflowCardActions;
    // Approve and reject come first, then withdraw, then resubmit, and one choice is returned. A
    // transferred viewer loses approve and reject only: with canWithdraw set the second row falls
    // through to withdraw, and without it the third row ends at none.
    const Row rows[] = {
        {true, false, true, true, A::approveReject}, {true, true, true, false, A::withdraw},
        {true, true, false, false, A::none},         {false, false, false, true, A::resubmit},
        {false, false, false, false, A::none},
    };
    for (const Row& r : rows) {
        WorkflowInstance d;
        d.id = QStringLiteral("w1");
        d.canApprove = r.approve;
        // The hand-over reaches the rule through the viewer hint, while canApprove stays true; the
        // flag alone is therefore not enough to offer approval.
        d.viewerHint = r.transferred ? QStringLiteral("TRANSFERRED") : QString();
        d.canWithdraw = r.withdraw;
        d.canResubmit = r.resubmit;
        EXPECT_EQ(workflowCardActions(withDetail(d)), r.actions);
    }
    // Before the detail has loaded there is nothing to act on.
    EXPECT_EQ(workflowCardActions(workflowCardFacts(Json{{"instanceId", "w1"}})), A::none);
}
