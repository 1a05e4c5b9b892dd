// The company-app endpoints: verb, path, query and body of each call, and which answers
// without data are empty lists and which are failures.
#include "im_api_client_test_support.h"

using namespace rest_test;
using orvane::ConnectorView;
using testing_support::await;

namespace {

// The handler looks up `reply` when a request arrives, so assigning it before a call is enough to
// choose the answer.
struct AppsEndpoint : ClientFixture {
    AppsEndpoint() {
        api.setSession(session("tok"));
        server.setHandler([this](const Request&) { return reply; });
    }
    Reply reply = LocalHttpResponder::envelope(Json::object());
};

}  // namespace

// Each row brings its own answer as well as its expected request, since a call fails if the data
// has the wrong shape for its decoder. The rows come in pairs where blank and filled arguments
// give different bodies.
TEST_F(AppsEndpoint, EachCallSendsItsVerbPathQueryAndBody) {
    struct Row {
        // Called inside the loop, not when the table is built: a QCoro task starts at once, and
        // the answer for the row must be in place by then.
        std::function<QCoro::Task<void>()> call;
        const char* method;
        const char* target;
        const char* body;  // nullptr: none; compared as text, so key order counts
        Json data;
    } rows[] = {
        {[&]() -> QCoro::Task<void> { co_await api.fetchAppCatalog(QStringLiteral("20001")); }, "GET",
         "/im/company/apps/catalog?companyId=20001", nullptr, Json::array()},
        {[&]() -> QCoro::Task<void> { co_await api.fetchInstalledApps(QStringLiteral("20001")); }, "GET",
         "/im/company/apps/installed?companyId=20001", nullptr, Json::array()},
        {[&]() -> QCoro::Task<void> {
             // A blank remark is left out, yet the request still carries an empty object as its
             // body.
             co_await api.applyAppInstall(QStringLiteral("20001"), QStringLiteral("crm"), QStringLiteral("  "));
         },
         "POST", "/im/company/apps/crm/apply?companyId=20001", "{}", Json("ok")},
        {[&]() -> QCoro::Task<void> {
             // The spaces around the remark are trimmed before sending.
             co_await api.applyAppInstall(QStringLiteral("20001"), QStringLiteral("crm"), QStringLiteral(" 急用 "));
         },
         "POST", "/im/company/apps/crm/apply?companyId=20001", R"({"remark":"急用"})", Json("ok")},
        {[&]() -> QCoro::Task<void> { co_await api.fetchAppInstallationEntry(QStringLiteral("i1")); }, "GET",
         "/im/company/apps/installations/i1/entry", nullptr, Json::object()},
        {[&]() -> QCoro::Task<void> {
             // The call takes the bot first and the company second, while the query has them the
             // other way round. The different ids would reveal a swap.
             co_await api.resolveAppInstallationByBot(QStringLiteral("10010"), QStringLiteral("20001"));
         },
         "GET", "/im/company/apps/installations/resolve?companyId=20001&botUserId=10010", nullptr, Json::object()},
        {[&]() -> QCoro::Task<void> { co_await api.redeemAppUserBinding(QStringLiteral("   "), QStringLiteral("i1")); },
         "POST", "/im/company/apps/installations/i1/binding/redeem", R"({"authorizationCode":""})", Json::object()},
        {[&]() -> QCoro::Task<void> {
             // The code is trimmed. A blank one, as in the row above, is still sent as an empty
             // string, unlike the blank remark of an install request.
             co_await api.redeemAppUserBinding(QStringLiteral(" CRM-2024 "), QStringLiteral("i1"));
         },
         "POST", "/im/company/apps/installations/i1/binding/redeem", R"({"authorizationCode":"CRM-2024"})",
         Json::object()},
        {[&]() -> QCoro::Task<void> { co_await api.bootstrapAppInstallation(QStringLiteral("i1"), {}); }, "POST",
         "/im/company/apps/installations/i1/bootstrap", R"({"surface":{"type":"app_chat"}})", Json::object()},
        {[&]() -> QCoro::Task<void> {
             // The session id goes inside `surface`, the init token beside it. With neither given,
             // as in the row above, both keys are missing instead of empty.
             co_await api.bootstrapAppInstallation(QStringLiteral("i1"), QStringLiteral("s1"), QStringLiteral("t1"));
         },
         "POST", "/im/company/apps/installations/i1/bootstrap",
         R"({"surface":{"type":"app_chat","sessionId":"s1"},"sessionInitToken":"t1"})", Json::object()},
        {[&]() -> QCoro::Task<void> {
             // The view key is passed before the token, but the token comes first in the body; as
             // bodies are compared as text, this order is part of the check.
             co_await api.resolveAppInstallationView(QStringLiteral("i1"), QStringLiteral("s1"), QStringLiteral("k"),
                                                     QStringLiteral("vt"));
         },
         "POST", "/im/company/apps/installations/i1/view/resolve",
         R"({"surface":{"type":"app_chat","sessionId":"s1"},"viewToken":"vt","viewKey":"k"})", Json::object()},
        {[&]() -> QCoro::Task<void> {
             // An empty session, key and token are all left out, which leaves `surface` with
             // nothing but its type.
             co_await api.resolveAppInstallationView(QStringLiteral("i1"), {}, QString(), QString());
         },
         "POST", "/im/company/apps/installations/i1/view/resolve", R"({"surface":{"type":"app_chat"}})",
         Json::object()},
        {[&]() -> QCoro::Task<void> {
             // callbackToken is the one optional-looking value that is sent even when empty. The
             // missing action, the blank display text and the empty values object are dropped.
             co_await api.reportAppInstallationInteraction(QStringLiteral("i1"), std::nullopt, {}, QStringLiteral("  "),
                                                           {}, Json::object());
         },
         "POST", "/im/company/apps/installations/i1/interaction",
         R"({"surface":{"type":"app_chat"},"callbackToken":""})", Json::object()},
        {[&]() -> QCoro::Task<void> {
             // A non-empty object, so that `values` appears in the body; the row above shows that
             // an empty one does not.
             Json values = Json::object();
             values["n"] = 1;
             co_await api.reportAppInstallationInteraction(QStringLiteral("i1"), QStringLiteral("a"),
                                                           QStringLiteral("cb"), QStringLiteral(" 保存 "),
                                                           QStringLiteral("s1"), values);
         },
         "POST", "/im/company/apps/installations/i1/interaction",
         R"({"surface":{"type":"app_chat","sessionId":"s1"},"actionId":"a","callbackToken":"cb","values":{"n":1},"displayText":"保存"})",
         Json::object()},
    };
    for (const Row& row : rows) {
        server.requests.clear();
        // Set before the call, because the handler reads it while the call is being awaited.
        reply = LocalHttpResponder::envelope(row.data);
        await(row.call());
        ASSERT_EQ(server.requests.size(), 1) << row.target;
        EXPECT_EQ(server.requests[0].method, row.method) << row.target;
        EXPECT_EQ(server.requests[0].target, row.target);
        EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok") << row.target;
        if (row.body) {
            // Compares the raw bytes without parsing, so spacing and key order count along with
            // the values.
            EXPECT_EQ(server.requests[0].body.toStdString(), row.body) << row.target;
        } else {
            EXPECT_TRUE(server.requests[0].body.isEmpty()) << row.target;
        }
    }
}

TEST_F(AppsEndpoint, ListsWithoutDataAreEmptyAndObjectsWithoutDataFail) {
    // The body is written by hand so that the data key is absent altogether instead of being null.
    reply = Reply{};
    reply.body = QByteArray(R"({"code": 200, "message": "success"})");
    EXPECT_TRUE(await(api.fetchAppCatalog(QStringLiteral("20001"))).isEmpty());
    EXPECT_TRUE(await(api.fetchInstalledApps(QStringLiteral("20001"))).isEmpty());
    // The unary plus turns each lambda into a plain function pointer. That gives all four the same
    // type, which the braced list needs, and since such lambdas can't capture, the client comes in
    // as a parameter.
    for (auto* call : {+[](ImApiClient& a) { return failureOf(a.fetchAppInstallationEntry(QStringLiteral("i1"))); },
                       +[](ImApiClient& a) { return failureOf(a.bootstrapAppInstallation(QStringLiteral("i1"), {})); },
                       +[](ImApiClient& a) { return failureOf(a.redeemAppUserBinding(QStringLiteral("c"), QStringLiteral("i1"))); },
                       +[](ImApiClient& a) {
                           return failureOf(a.resolveAppInstallationByBot(QStringLiteral("b"), QStringLiteral("c")));
                       }}) {
        EXPECT_EQ(messageOf(call(api)), QStringLiteral("服务器响应缺少数据"));
    }
    // One answer, two faults: the catalog gets a list whose element is no object, and the view
    // call gets a list where an object is expected. Both end as format errors, not as missing
    // data.
    reply = LocalHttpResponder::envelope(Json::array({1}));
    EXPECT_TRUE(messageOf(failureOf(api.fetchAppCatalog(QStringLiteral("20001")))).startsWith(QStringLiteral("服务器响应格式错误：")));
    EXPECT_TRUE(messageOf(failureOf(api.resolveAppInstallationView(QStringLiteral("i1"), {})))
                    .startsWith(QStringLiteral("服务器响应格式错误：")));
}

TEST_F(AppsEndpoint, ViewAnswersAreDecoded) {
    // The nested session id carries spaces to show that it is trimmed: " s9 " becomes "s9" in
    // surfaceSessionId.
    reply = LocalHttpResponder::envelope(
        Json{{"state", "bind_required"}, {"title", "请先绑定"}, {"surface", {{"sessionId", " s9 "}}}});
    const ConnectorView view = await(api.bootstrapAppInstallation(QStringLiteral("i1"), {}));
    EXPECT_EQ(view.normalizedState(), QStringLiteral("bind_required"));
    EXPECT_EQ(view.surfaceSessionId, QStringLiteral("s9"));
    reply = LocalHttpResponder::envelope(Json::array({Json{{"pluginId", "crm"}, {"relation", "enabled"}}}));
    const auto catalog = await(api.fetchAppCatalog(QStringLiteral("20001")));
    // Stops the test on an empty list, so that the index below stays in range.
    ASSERT_EQ(catalog.size(), 1);
    EXPECT_EQ(catalog[0].relation, QStringLiteral("enabled"));
}
