/*
 * Runs the calls that bring a user to a session, namely login, registration, the list of login
 * sources and QR sign-in, and checks what they send and how faulty answers fail. Most handlers
 * capture a local answer by reference, so a test edits that variable and calls again to reach its
 * next case. The last test adds the token refresh and holds all these calls to the rule that a
 * redirect is not followed.
 */
#include "im_api_client_test_support.h"

using namespace rest_test;
using testing_support::await;

namespace {
// Waits for the task and drops its result, while an exception still reaches the caller. This gives
// calls with different results the one type Task<void>, so a single table can hold them.
template <typename T>
QCoro::Task<void> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

// Sixteen bytes are enough for the client to accept the image, so it does not need a complete
// picture.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
}

TEST_F(ClientFixture, LoginSendsTheBodyInOrderAndChecksTheSession) {
    Json answer = {{"accessToken", "a"}, {"refreshToken", "r"}, {"userId", 42}};
    server.setHandler([&](const Request&) { return LocalHttpResponder::envelope(answer); });
    api.setAppVersionProvider([] { return QStringLiteral("1.2.3"); });
    // The arguments come in another order than the fields of the body: device, host, system,
    // password, source, user. The check of the body therefore also catches swapped arguments.
    const AuthSession s = await(api.login(QStringLiteral("dev"), QStringLiteral("host"), QStringLiteral("os"),
                                          QStringLiteral("pw"), QStringLiteral(" __default__ "), QStringLiteral("u")));
    EXPECT_EQ(s.userId(), QStringLiteral("42"));
    EXPECT_EQ(api.session(), s);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].path(), "/im/auth/login");
    EXPECT_FALSE(server.requests[0].hasHeader("Authorization"));
    // Compared byte for byte, so the order of the fields counts. The source " __default__ " leaves
    // no sourceAppId in the body, while " hr " below is sent trimmed.
    EXPECT_EQ(server.requests[0].body,
              R"({"username":"u","password":"pw","deviceId":"dev","platform":"pc","deviceName":"host",)"
              R"("osVersion":"os","appVersion":"1.2.3"})");

    await(api.login({}, {}, {}, {}, QStringLiteral(" hr "), {}));
    EXPECT_EQ(server.requests.last().json()["sourceAppId"], "hr");

    answer["userId"] = "";
    // Removes the session of the earlier logins, so the last check can show that the failed one
    // stored nothing. Both tokens are present in that answer; the empty userId alone makes it
    // fail.
    api.setSession(std::nullopt);
    EXPECT_EQ(messageOf(failureOf(api.login({}, {}, {}, {}, {}, {}))), QStringLiteral("登录响应缺少令牌或用户信息"));
    EXPECT_FALSE(api.session());
}

TEST_F(ClientFixture, RegisterWithoutAccessTokenIsAnError) {
    Json answer = {{"accessToken", ""}, {"userId", "9"}};
    server.setHandler([&](const Request&) { return LocalHttpResponder::envelope(answer); });
    EXPECT_EQ(messageOf(failureOf(api.registerAccount(QStringLiteral("dev"), QStringLiteral("pw"), QStringLiteral("u")))),
              QStringLiteral("注册响应缺少令牌"));
    EXPECT_FALSE(api.session());
    // Profile fields that the caller did not give are sent as empty text, and gender as 0, instead
    // of being left out.
    EXPECT_EQ(server.requests[0].body,
              R"({"username":"u","password":"pw","nickname":"","avatar":"","gender":0,"phone":"","email":"",)"
              R"("birthday":"","form":"desktop","registerCode":"","deviceId":"dev"})");
    // The answer still has no refresh token, and registration succeeds all the same.
    answer["accessToken"] = "a";
    EXPECT_EQ(await(api.registerAccount({}, {}, {})).accessToken(), QStringLiteral("a"));
    EXPECT_TRUE(api.session());
}

TEST_F(ClientFixture, LoginSourcesFailAsAWhole) {
    Json list = Json::array({{{"appId", "hr"}, {"appName", "人事"}}});
    server.setHandler([&](const Request&) { return LocalHttpResponder::envelope(list); });
    const auto sources = await(api.fetchLoginSources());
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].appName(), QStringLiteral("人事"));
    // A blank appId counts as missing, and the good first entry is not returned on its own.
    list.push_back({{"appId", " "}, {"appName", "x"}});
    const QString m = messageOf(failureOf(api.fetchLoginSources()));
    EXPECT_TRUE(m.startsWith(QStringLiteral("服务器响应格式错误：")) && m.contains(QStringLiteral("登录来源缺少 appId")))
        << m.toStdString();
}

TEST_F(ClientFixture, QrChallengeAndImage) {
    Json created = {{"ticket", 12345}, {"pollToken", "p"}};
    QByteArray image = kPng;
    // One createDesktopQrLogin call sends two requests: the create path gets JSON in an envelope,
    // and the image request gets raw bytes without one.
    server.setHandler([&](const Request& r) {
        if (r.path() == "/im/auth/qr-login/create") return LocalHttpResponder::envelope(created);
        Reply raw;
        raw.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
        raw.body = image;
        return raw;
    });
    const auto challenge = await(api.createDesktopQrLogin(QStringLiteral("d"), QStringLiteral("n"), QStringLiteral("o")));
    EXPECT_EQ(challenge.ticket, QStringLiteral("12345"));
    EXPECT_EQ(challenge.imageBytes, kPng);
    // The ticket came as a number and goes into the query of the image request as text.
    EXPECT_EQ(server.requests[1].target, "/im/auth/qr-login/image?ticket=12345");
    // Both are refused despite the image/png header, so the bytes themselves are checked. Seven
    // bytes are one short of the PNG signature.
    for (const QByteArray& bad : {kPng.left(7), QByteArray::fromHex("ffd8ffe000104a4649460001")}) {
        image = bad;
        EXPECT_EQ(messageOf(failureOf(api.createDesktopQrLogin({}, {}, {}))), QStringLiteral("二维码图片响应无效"));
    }
    created.erase("pollToken");
    // The image is still the bad one from the loop, so the different message shows that ticket and
    // poll token are checked before the image.
    EXPECT_EQ(messageOf(failureOf(api.createDesktopQrLogin({}, {}, {}))), QStringLiteral("二维码登录响应无效"));
}

TEST_F(ClientFixture, QrPoll) {
    Json answer;
    server.setHandler([&](const Request&) { return LocalHttpResponder::envelope(answer); });
    // Without a status the poll reads as EXPIRED. The number 1 does not count as true, and neither
    // does the text "true" in the next answer.
    answer = {{"autoLogin", 1}};
    auto poll = await(api.pollDesktopQrLogin(QStringLiteral("p"), QStringLiteral("t")));
    EXPECT_EQ(poll.status, QStringLiteral("EXPIRED"));
    EXPECT_FALSE(poll.autoLogin);
    EXPECT_EQ(server.requests[0].target, "/im/auth/qr-login/status?ticket=t&pollToken=p");
    answer = {{"status", "WAITING_CONFIRMATION"}, {"autoLogin", "true"},
              {"login", {{"accessToken", "a"}, {"userId", "1"}}}, {"scannerNickname", "小王"}};
    poll = await(api.pollDesktopQrLogin({}, {}));
    EXPECT_FALSE(poll.autoLogin);
    // The login object is decoded although the status is not AUTHORIZED yet.
    ASSERT_TRUE(poll.login);
    EXPECT_EQ(poll.login->accessToken(), QStringLiteral("a"));
    EXPECT_EQ(poll.scannerNickname, QStringLiteral("小王"));
    // With AUTHORIZED a login that is no object is an error, so the caller is not told of success
    // without a session.
    answer = {{"status", "AUTHORIZED"}, {"login", "x"}, {"autoLogin", true}};
    EXPECT_EQ(messageOf(failureOf(api.pollDesktopQrLogin({}, {}))), QStringLiteral("扫码登录响应缺少会话信息"));
    answer = {{"status", "AUTHORIZED"}, {"login", {{"accessToken", 5}}}};
    EXPECT_THROW(await(api.pollDesktopQrLogin({}, {})), JsonMappingError);  // outside the envelope
}

// A 307 keeps the method and the body, so following one would send a password or token again to
// the address it names.
TEST_F(ClientFixture, SignInCallsFollowNoRedirect) {
    // Even a redirect to the server's own origin is refused: the call fails with the 3xx.
    server.setHandler(
        [](const Request& r) { return LocalHttpResponder::redirect(307, r.path() + "-moved"); });
    // The refresh entry dereferences the session, so one must be set. The calls before it fail and
    // leave it in place.
    api.setSession(session("tok"));
    // Each function starts its call only when its turn comes, so the cleared log holds the
    // requests of that call alone.
    const std::function<QCoro::Task<void>()> calls[] = {
        [&] { return discard(api.login({}, {}, {}, QStringLiteral("pw"), {}, QStringLiteral("u"))); },
        [&] { return discard(api.registerAccount({}, QStringLiteral("pw"), QStringLiteral("u"))); },
        [&] { return discard(api.fetchLoginSources()); },
        [&] { return discard(api.createDesktopQrLogin({}, {}, {})); },
        [&] { return discard(api.pollDesktopQrLogin(QStringLiteral("p"), QStringLiteral("t"))); },
        [&] { return discard(api.refresh(*api.session())); },
    };
    for (const auto& call : calls) {
        server.requests.clear();
        EXPECT_EQ(statusOf(failureOf(call())), 307);
        // One request means neither followed nor repeated; the QR sign-in also stops at its first
        // step and asks for no image.
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_FALSE(server.requests[0].path().endsWith("-moved"));
    }
}
