/*
 * Follows a request from the rules to the wire: first the pure functions that decide which URLs
 * carry credentials and how values are escaped into a path, then the URLs and headers a local
 * server really receives, then how bad answers become exceptions. The fixture tests install a
 * handler on the server, await a call and inspect the requests it recorded. The fixture's client
 * starts without a session, so a test that needs credentials has to call setSession first.
 */
#include "data/remote/im_auth_rules.h"
#include "im_api_client_test_support.h"

using namespace rest_test;
using orvane::apiPath;
using testing_support::await;

// An absolute URL must match the base in scheme, host, port and path prefix. Port 443 counts as
// equal because it is the https default, and "/imx/a" fails because the prefix has to end at a
// segment boundary. Public download and preview paths go without credentials even under the base,
// whatever their letter case and also when written with backslashes.
TEST(ImAuthRules, ShouldAttachImAuth) {
    const QString base = QStringLiteral("https://im.example.com/im");
    struct Case {
        const char* url;
        bool attach;
    } cases[] = {
        {"/conversation/my/list", true},
        {"", true},
        {"https://im.example.com/im", true},
        {"https://im.example.com:443/im/x", true},
        {"https://im.example.com/imx/a", false},
        {"https://im.example.com/", false},
        {"http://im.example.com/im/x", false},
        {"https://im.example.com:8443/im/x", false},
        {"https://files.example.com/im/x", false},
        {"https://im.example.com/im/PUBLIC/Preview/a", false},
        {"\\ams\\public\\a.png", false},
        {"/public/download/abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orvane::shouldAttachImAuth(QString::fromUtf8(c.url), base), c.attach) << c.url;
    EXPECT_TRUE(ImApiClient::isImAuthBypassPath(QStringLiteral("/auth/qr-login/status")));
    EXPECT_TRUE(ImApiClient::isImAuthBypassPath(QStringLiteral("/auth/login-sources")));
    EXPECT_FALSE(ImApiClient::isImAuthBypassPath(QStringLiteral("/user/me")));
    // A trailing slash on the base makes no difference, but a parent of the base ("/" against
    // "/im") does not count as under it.
    EXPECT_TRUE(orvane::pathUnderBase(QStringLiteral("/im"), QStringLiteral("/im/")));
    EXPECT_FALSE(orvane::pathUnderBase(QStringLiteral("/"), QStringLiteral("/im")));
}

TEST(ApiPath, ValuesStayInsideTheirSegment) {
    // Each "/" in the value becomes %2F, so the ".." pieces stay plain text inside one segment
    // instead of climbing out of the group.
    EXPECT_EQ(apiPath(u"/group/{}/message/{}", {QStringLiteral("ab/../../x?y#z"), QStringLiteral("7")}),
              QStringLiteral("/group/ab%2F..%2F..%2Fx%3Fy%23z/message/7"));
    EXPECT_EQ(apiPath(u"/friend/{}", {QStringLiteral("a b%")}), QStringLiteral("/friend/a%20b%25"));
    // Dots are not changed by percent-encoding, so "." and ".." would still act as path steps and
    // an empty value would leave an empty segment. Such values are refused instead of escaped.
    for (const char* bad : {"", ".", ".."})
        EXPECT_THROW(apiPath(u"/group/{}", {QString::fromUtf8(bad)}), FormatError) << bad;
    // Two placeholders with one value is an error, so no literal "{}" goes out.
    EXPECT_THROW(apiPath(u"/group/{}/{}", {QStringLiteral("1")}), FormatError);
}

// Runs the escaped path through the URL building as well, which resolves dot segments. If %2F were
// decoded before that step, "/im/group/ab/../../x" would shrink to "/im/x" and the DELETE would
// hit another resource.
TEST_F(ClientFixture, EncodedSegmentReachesTheServerAsOneSegment) {
    server.setHandler([](const Request&) { return LocalHttpResponder::envelope(nullptr); });
    await(api.requestNone(orvane::ApiRequest::del(apiPath(u"/group/{}/message", {QStringLiteral("ab/../../x?y#z")}))));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/im/group/ab%2F..%2F..%2Fx%3Fy%23z/message");
    EXPECT_EQ(server.requests[0].method, "DELETE");
}

TEST_F(ClientFixture, UrlsHeadersAndCredentials) {
    // Empty and "." segments vanish and "c/.." cancels out, leaving a/b/d under /im. In the query,
    // "&" and "=" are escaped so that they stay part of the value, and 中 goes out as its three
    // UTF-8 bytes.
    EXPECT_EQ(api.requestUrl(QStringLiteral("//a//b/./c/../d"), {{QStringLiteral("q"), QStringLiteral("a&b=c 中")}}),
              server.url(QStringLiteral("/im/a/b/d?q=a%26b%3Dc%20%E4%B8%AD")));
    // Without a session only the platform goes out.
    const auto bare = api.authHeaders().entries();
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare[0], qMakePair(QByteArray("X-Platform"), QByteArray("pc")));

    LocalHttpResponder foreign;
    foreign.setHandler([](const Request&) { return LocalHttpResponder::envelope(nullptr); });
    server.setHandler([](const Request&) { return LocalHttpResponder::envelope(nullptr); });
    api.setSession(session("tok"));
    await(api.requestNone(orvane::ApiRequest::get(QStringLiteral("/user/me"))));
    // The path also starts with /im, so only the port tells this address from the client's own.
    await(api.requestNone(orvane::ApiRequest::get(foreign.url(QStringLiteral("/im/x")))));
    auto login = orvane::ApiRequest::post(QStringLiteral("/auth/login"), nlohmann::ordered_json::object());
    // noAuth drops the platform header along with the token, even though a session is set.
    await(api.requestNone(login.noAuth()));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(server.requests[0].header("X-Device-Id"), "dev-1");
    EXPECT_EQ(server.requests[0].header("X-Platform"), "pc");
    EXPECT_FALSE(server.requests[1].hasHeader("Authorization"));
    EXPECT_FALSE(server.requests[1].hasHeader("X-Platform"));
    ASSERT_EQ(foreign.requests.size(), 1);  // another port is another origin
    EXPECT_FALSE(foreign.requests[0].hasHeader("Authorization"));
    // A direct call to a foreign origin loses only the bearer token; the device id and platform
    // still go out.
    EXPECT_EQ(foreign.requests[0].header("X-Device-Id"), "dev-1");
    EXPECT_EQ(foreign.requests[0].header("X-Platform"), "pc");
}

TEST_F(ClientFixture, EnvelopeAndBodyFailures) {
    server.setHandler([](const Request& r) {
        // Valid JSON that is not an object cannot be an envelope, so it fails even with status
        // 200.
        if (r.path() == "/im/array") return LocalHttpResponder::json(200, Json::array());
        if (r.path() == "/im/refused") return LocalHttpResponder::envelope(nullptr, 403, "无权限");
        if (r.path() == "/im/forbidden") return LocalHttpResponder::json(403, {{"code", 403}});
        Reply empty;
        return empty;
    });
    EXPECT_THROW(await(api.requestNone(orvane::ApiRequest::get(QStringLiteral("/array")))), HttpClientException);
    EXPECT_EQ(messageOf(failureOf(api.requestNone(orvane::ApiRequest::get(QStringLiteral("/refused"))))),
              QStringLiteral("[403] 无权限"));
    EXPECT_EQ(messageOf(failureOf(api.requestNone(orvane::ApiRequest::get(QStringLiteral("/empty"))))),
              QStringLiteral("服务器返回空响应"));
    // A 403 passes unchanged: no refresh, no hook, no rewording.
    api.setSession(session("tok"));
    const auto forbidden = failureOf(api.requestNone(orvane::ApiRequest::get(QStringLiteral("/forbidden"))));
    EXPECT_EQ(statusOf(forbidden), 403);
    EXPECT_NE(messageOf(forbidden), ImApiClient::kSessionExpiredText);
    EXPECT_EQ(countPath("/im/auth/refresh"), 0);
    EXPECT_EQ(expiredCalls, 0);
}

TEST_F(ClientFixture, DeepNestingAnywhereInAReplyIsRefusedBeforeItIsRead) {
    const int depth = 1'000'000;
    // The brackets balance, so this is well-formed JSON of about 2 MB and only its depth can get
    // it refused. A reader that recursed once per level could exhaust the stack.
    const QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
    server.setHandler([&](const Request& r) {
        Reply reply;
        reply.status = r.path() == "/im/unauthorized" ? 401 : 200;
        // /map hides the nesting in the data of a successful answer, the other paths in the
        // message of a failed one, so both places are covered.
        if (r.path() == "/im/map") {
            reply.body = R"({"code":200,"data":{"a":)" + nested + "}}";
        } else {
            reply.body = R"({"code":500,"message":)" + nested + "}";
        }
        return reply;
    });
    for (const char* path : {"/message", "/map"}) {
        const auto error = failureOf(api.requestMap(orvane::ApiRequest::get(QString::fromLatin1(path))));
        EXPECT_THROW(std::rethrow_exception(error), HttpClientException) << path;
        // Other failures share this exception type, so the text is what proves that the depth
        // limit was the cause.
        EXPECT_TRUE(messageOf(error).contains(QStringLiteral("deeper than")))
            << path << messageOf(error).toStdString();
    }
    // A 401 whose body nests too deep is still a 401: without a refresh token, the session ends.
    api.setSession(session("tok", ""));
    const auto unauthorized =
        failureOf(api.requestNone(orvane::ApiRequest::get(QStringLiteral("/unauthorized"))));
    EXPECT_EQ(statusOf(unauthorized), 401);
    EXPECT_EQ(messageOf(unauthorized), ImApiClient::kSessionExpiredText);
    EXPECT_EQ(expiredCalls, 1);
}
