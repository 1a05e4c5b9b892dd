// The workflow endpoints: verb, path, query, body and how the answer is decoded, one row
// each; then the bodies that depend on their arguments.
#include "im_api_client_test_support.h"

using namespace rest_test;
using namespace orvane;
using testing_support::await;

namespace {

// One record of every workflow kind at once: each reader finds its own keys.
const Json kWorkflowItem = {{"id", 7}, {"instanceId", 1024}, {"name", "名"}, {"title", "名"}, {"businessType", "名"}};

// Awaits a typed call and reduces its answer to one string, so that rows with different result
// types fit the single signature of WorkflowRow::call. Both parameters are taken by value because
// a coroutine keeps such parameters in its frame, where they outlive the row's lambda. A failure
// of the task passes through the co_await to failureOf.
template <typename T, typename Pick>
QCoro::Task<QString> readWorkflow(QCoro::Task<T> task, Pick pick) {
    const T value = co_await std::move(task);
    co_return pick(value);
}
// The counterpart for calls that return nothing. Its empty string equals the default of
// WorkflowRow::decoded, so these rows need not name an expected value.
QCoro::Task<QString> workflowDone(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return QString();
}
// value(0) gives a default-constructed record when the list is empty, so an empty answer turns
// into an empty string instead of an out-of-range access. The null-data check of the E rows relies
// on this.
auto firstTitle = [](const auto& list) { return list.value(0).title; };
auto firstName = [](const QList<WorkflowTemplate>& list) { return list.value(0).name; };
// kWorkflowItem holds both id 7 and instanceId 1024, so a row that expects "1024" shows that the
// instance was read from instanceId.
auto instanceId = [](const WorkflowInstance& instance) { return instance.id; };

struct WorkflowEndpoints : ClientFixture {
    WorkflowEndpoints() {
        api.setSession(session("tok"));
        // The handler reads the reply member at each request, so a test changes the next answer by
        // assigning to reply and needs no new handler.
        server.setHandler([this](const Request&) { return reply; });
    }
    Reply reply = LocalHttpResponder::envelope(nullptr);
};

// How `data` is read: P a page, A an array (required), E an array or nothing (empty), O an
// object, S success only.
enum class WorkflowData { P, A, E, O, S };

// One endpoint call and what it must send and return. The call member is a factory, not a started
// task, because a task can be awaited once while the loop runs each row several times against
// different replies.
struct WorkflowRow {
    std::function<QCoro::Task<QString>()> call;
    const char* method;
    const char* target;
    const char* body;  // nullptr: no body at all
    WorkflowData data;
    const char* decoded = "";
};

// The id contains a slash to show that it goes into a JSON body unchanged. The name appears in
// none of the expected bodies, so a start without a title omits the key rather than borrowing the
// template's name.
WorkflowTemplate leaveTemplate(const char* source) {
    WorkflowTemplate t;
    t.id = QStringLiteral("t/1");
    t.name = QStringLiteral("请假");
    t.source = QString::fromUtf8(source);
    return t;
}

}  // namespace

// Each row runs three times: with a good answer, with null data and with a 403. Request and
// decoding are checked on the first run, the failure texts on the other two.
TEST_F(WorkflowEndpoints, RequestsAndDecodingOfEveryEndpoint) {
    // The slash makes escaping visible: the id must appear as c%2F1 in a query but stay c/1 in a
    // JSON body.
    const QString c = QStringLiteral("c/1");
    WorkflowFormValue days{QStringLiteral("days"), QStringLiteral("天数"), QStringLiteral("2")};
    // Members left unset here still appear in the expected save body: type "text", an empty
    // placeholder and an empty options array.
    WorkflowFormField reason;
    reason.key = QStringLiteral("reason");
    reason.label = QStringLiteral("事由");
    reason.required = true;
    // As with the form field, the unset members are written out: type APPROVAL, approverType ROLE,
    // approvalMode ANY and no approverRoles.
    WorkflowNodeDefinition node;
    node.name = QStringLiteral("主管");
    node.approverIds = {QStringLiteral("u2")};
    using D = WorkflowData;
    // The lambdas capture the locals above by reference, so the rows must not outlive this
    // function.
    const WorkflowRow rows[] = {
        {[&] { return readWorkflow(api.fetchWorkflowDetail(QStringLiteral("w 1")), instanceId); }, "GET",
         "/im/workflow/detail?instanceId=w%201", nullptr, D::O, "1024"},
        {[&] {
             // The ids are given out of alphabetical order and must be sent in the order given.
             return readWorkflow(api.fetchWorkflowDetailsBatch({QStringLiteral("b"), QStringLiteral("a")}),
                                 firstTitle);
         },
         "POST", "/im/workflow/detail/batch", R"({"instanceIds":["b","a"]})", D::E, "名"},
        {[&] { return readWorkflow(api.fetchMyWorkflows(QStringLiteral("todo"), c), firstTitle); }, "GET",
         "/im/workflow/mine?type=todo&companyId=c%2F1", nullptr, D::A, "名"},
        {[&] { return readWorkflow(api.fetchMyWorkflows(QStringLiteral("initiated"), QString()), firstTitle); },
         "GET", "/im/workflow/mine?type=initiated", nullptr, D::A, "名"},
        {[&] { return readWorkflow(api.fetchMyWorkflows(QStringLiteral("todo"), std::nullopt), firstTitle); },
         "GET", "/im/workflow/mine?type=todo", nullptr, D::A, "名"},
        {[&] {
             // The title's surrounding spaces reach the server untrimmed. The template's source is
             // passed on as templateSource, while scopeType stays COMPANY even in the next row,
             // where the source is PLATFORM.
             return readWorkflow(api.startWorkflow({days}, c, leaveTemplate("COMPANY"), QStringLiteral(" 我的 ")),
                                 instanceId);
         },
         "POST", "/im/workflow/start",
         R"({"scopeType":"COMPANY","scopeId":"c/1","templateId":"t/1","templateSource":"COMPANY","title":" 我的 ","formData":[{"key":"days","label":"天数","value":"2"}]})",
         D::O, "1024"},
        {[&] { return readWorkflow(api.startWorkflow({}, c, leaveTemplate("PLATFORM"), QString()), instanceId); },
         "POST", "/im/workflow/start",
         R"({"scopeType":"COMPANY","scopeId":"c/1","templateId":"t/1","templateSource":"PLATFORM","formData":[]})",
         D::O, "1024"},
        {[&] {
             // The arguments are action, comment, instance id, an order that differs from the keys
             // in the body. All three are strings, so swapping them would still compile.
             return readWorkflow(api.actOnWorkflow(QStringLiteral("APPROVED"), QStringLiteral("同意"),
                                                   QStringLiteral("w1")),
                                 instanceId);
         },
         "POST", "/im/workflow/approve", R"({"instanceId":"w1","action":"APPROVED","comment":"同意"})", D::O,
         "1024"},
        {[&] {
             // An empty comment removes the key from the body instead of sending an empty text.
             return readWorkflow(api.actOnWorkflow(QStringLiteral("WITHDRAWN"), QString(), QStringLiteral("w1")),
                                 instanceId);
         },
         "POST", "/im/workflow/approve", R"({"instanceId":"w1","action":"WITHDRAWN"})", D::O, "1024"},
        {[&] {
             // The comment comes first in the argument list and is left out of the body when
             // empty; the next row shows it placed after toApproverId.
             return readWorkflow(api.forceTransferWorkflow(QString(), QStringLiteral("w1"), QStringLiteral("u9")),
                                 instanceId);
         },
         "POST", "/im/workflow/force-transfer", R"({"instanceId":"w1","toApproverId":"u9"})", D::O, "1024"},
        {[&] {
             return readWorkflow(api.forceTransferWorkflow(QStringLiteral("出差"), QStringLiteral("w1"),
                                                           QStringLiteral("u9")),
                                 instanceId);
         },
         "POST", "/im/workflow/force-transfer", R"({"instanceId":"w1","toApproverId":"u9","comment":"出差"})",
         D::O, "1024"},
        {[&] { return readWorkflow(api.fetchCompanyWorkflowTemplates(c), firstName); }, "GET",
         "/im/workflow/company-template/list?companyId=c%2F1", nullptr, D::A, "名"},
        {[&] { return readWorkflow(api.fetchEnabledCompanyTemplates(c), firstName); }, "GET",
         "/im/workflow/company-template/enabled?companyId=c%2F1", nullptr, D::E, "名"},
        {[&] { return readWorkflow(api.fetchBoundWorkflowTemplates(c), firstName); }, "GET",
         "/im/workflow/bound-templates?scopeType=COMPANY&scopeId=c%2F1", nullptr, D::E, "名"},
        {[&] {
             // The template reader takes the number under id and yields it as the text "7",
             // ignoring the instanceId beside it.
             return readWorkflow(api.fetchCompanyWorkflowTemplateDetail(c, QStringLiteral("t/9")),
                                 [](const CompanyWorkflowTemplateDetail& d) { return d.workflowTemplate.id; });
         },
         "GET", "/im/workflow/company-template/t%2F9?companyId=c%2F1", nullptr, D::O, "7"},
        {[&] {
             // An empty template id means create, hence POST without an id in the path. The icon
             // is derived from the name: 请假 gives 请, and the empty name in the next row gives an
             // empty icon.
             return workflowDone(api.saveCompanyWorkflowTemplate(QStringLiteral("HR"), c, QStringLiteral("说明"),
                                                                 {reason}, QString(), QStringLiteral("请假"),
                                                                 {node}));
         },
         "POST", "/im/workflow/company-template?companyId=c%2F1",
         R"({"name":"请假","description":"说明","category":"HR","icon":"请","nodes":[{"name":"主管","type":"APPROVAL","approverType":"ROLE","approvalMode":"ANY","approverIds":["u2"],"approverRoles":[]}],"form":[{"key":"reason","label":"事由","type":"text","required":true,"placeholder":"","options":[]}],"notificationConfig":{"onSubmit":true,"onApprove":true,"onReject":true}})",
         D::S},
        {[&] {
             // A template id turns the same call into a PUT with the escaped id in the path.
             // Unlike the optional comment above, empty texts and lists keep their keys here, so
             // the body has the same shape for create and update.
             return workflowDone(api.saveCompanyWorkflowTemplate(QString(), c, QString(), {}, QStringLiteral("t/9"),
                                                                 QString(), {}));
         },
         "PUT", "/im/workflow/company-template/t%2F9?companyId=c%2F1",
         R"({"name":"","description":"","category":"","icon":"","nodes":[],"form":[],"notificationConfig":{"onSubmit":true,"onApprove":true,"onReject":true}})",
         D::S},
        {[&] { return workflowDone(api.deleteCompanyWorkflowTemplate(c, QStringLiteral("t9"))); }, "DELETE",
         "/im/workflow/company-template/t9?companyId=c%2F1", nullptr, D::S},
        {[&] {
             return readWorkflow(api.fetchWorkflowBusinessHistory(c),
                                 [](const QList<WorkflowBusinessRecord>& l) { return l.value(0).businessType; });
         },
         "GET", "/im/workflow/business-history?companyId=c%2F1&page=1&pageSize=100", nullptr, D::P, "名"},
        {[&] {
             // Without a company the companyId item disappears from the query, while the paging
             // items stay.
             return readWorkflow(api.fetchWorkflowBusinessHistory(std::nullopt),
                                 [](const QList<WorkflowBusinessRecord>& l) { return l.value(0).businessType; });
         },
         "GET", "/im/workflow/business-history?page=1&pageSize=100", nullptr, D::P, "名"},
    };
    for (const WorkflowRow& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.target);
        switch (row.data) {
            case D::P:
                // The total of 500 is far above the single record sent. expectOneRequest then
                // proves that the client takes the first page and asks for no more.
                reply = LocalHttpResponder::envelope({{"list", Json::array({kWorkflowItem})}, {"total", 500}});
                break;
            case D::A:
            case D::E:
                reply = LocalHttpResponder::envelope(Json::array({kWorkflowItem}));
                break;
            case D::O:
                reply = LocalHttpResponder::envelope(kWorkflowItem);
                break;
            case D::S:
                // Null data counts as success for these rows, which is why the missing-data check
                // further down skips them.
                reply = LocalHttpResponder::envelope(nullptr);
                break;
        }
        // The two failure runs of the previous row also left requests behind, and expectOneRequest
        // accepts exactly one.
        server.requests.clear();
        EXPECT_EQ(await(row.call()), QString::fromUtf8(row.decoded));
        expectOneRequest(server.requests, row.method, row.target, row.body);
        // An ASSERT inside a helper only leaves that helper, so the fatal failure has to be looked
        // up here to stop the table.
        if (HasFatalFailure()) return;

        reply = LocalHttpResponder::envelope(nullptr);
        if (row.data == D::E) {
            EXPECT_EQ(await(row.call()), QString());  // no data: an empty list
        } else if (row.data != D::S) {
            // P, A and O rows need data, so null is an error even though the server reported
            // success.
            EXPECT_EQ(messageOf(failureOf(row.call())), QStringLiteral("服务器响应缺少数据"));
        }
        // A refusal fails every kind of row, including E and S, which accept null data on success.
        // The message puts the code in brackets before the server's own text.
        reply = LocalHttpResponder::envelope(nullptr, 403, "无权限");
        EXPECT_EQ(messageOf(failureOf(row.call())), QStringLiteral("[403] 无权限"));
    }
}

TEST_F(WorkflowEndpoints, AnEmptyBatchSendsNothingAndABadEntryFailsTheBatch) {
    // With no ids the answer is known in advance, so the call succeeds without a request.
    EXPECT_TRUE(await(api.fetchWorkflowDetailsBatch({})).isEmpty());
    EXPECT_TRUE(server.requests.isEmpty());

    // An entry that is no object, or an instance with a flag spelt 1, fails the whole answer.
    for (const Json& data : {Json::array({kWorkflowItem, 7}),
                             Json::array({{{"instanceId", "w1"}, {"canApprove", 1}}}), Json::object()}) {
        // The last value is an object in place of the array: this endpoint accepts null as an
        // empty list, but no other value that is not an array.
        reply = LocalHttpResponder::envelope(data);
        EXPECT_TRUE(messageOf(failureOf(api.fetchWorkflowDetailsBatch({QStringLiteral("w1")})))
                        .startsWith(QStringLiteral("服务器响应格式错误：")))
            << data.dump();
    }
}

// A list the server sends whole keeps a bounded number of records, cut while the body is read,
// so one past the bound that would not even read is never looked at.
TEST_F(WorkflowEndpoints, ListsSentWholeAreBoundedWhileRead) {
    Json list = Json::array();
    // Each record carries the keys of both instances and templates, so one reply serves all five
    // calls below.
    for (int i = 0; i < ImApiClient::kWorkflowListBound; ++i)
        list.push_back({{"instanceId", i}, {"title", "名"}, {"id", i}, {"name", "名"}});
    list.push_back(7);  // past the bound: no record at all
    reply = LocalHttpResponder::envelope(list);
    const QString c = QStringLiteral("c1");
    EXPECT_EQ(await(api.fetchMyWorkflows(QStringLiteral("todo"), c)).size(), ImApiClient::kWorkflowListBound);
    EXPECT_EQ(await(api.fetchCompanyWorkflowTemplates(c)).size(), ImApiClient::kWorkflowListBound);
    EXPECT_EQ(await(api.fetchEnabledCompanyTemplates(c)).size(), ImApiClient::kWorkflowListBound);
    EXPECT_EQ(await(api.fetchBoundWorkflowTemplates(c)).size(), ImApiClient::kWorkflowListBound);
    // One id is asked for and a full list comes back, so the bound applies to the records in the
    // answer and not to the number of ids requested.
    EXPECT_EQ(await(api.fetchWorkflowDetailsBatch({QStringLiteral("w1")})).size(), ImApiClient::kWorkflowListBound);
}
