// The account endpoints: verb, path, query and body of each, the settings answer that may
// lack its data, and the decoding of the account answers.
#include "im_api_client_test_support.h"

using namespace rest_test;
using orvane::AccountSettings;
using testing_support::await;

namespace {

// The handler reads `reply` at each request, so a test changes the answer by assigning it before
// the call. The session supplies the bearer token and the provider the clientVersion found in
// feedback bodies.
struct AccountEndpoint : ClientFixture {
    AccountEndpoint() {
        api.setSession(session("tok"));
        api.setAppVersionProvider([] { return QStringLiteral("0.1.9"); });
        server.setHandler([this](const Request&) { return reply; });
    }
    Reply reply = LocalHttpResponder::envelope(Json::object());
};

}  // namespace

// Runs each row by itself against the local server and compares the one request it caused. The
// lambdas capture the locals by reference, so these have to live until the loop has ended.
TEST_F(AccountEndpoint, EachCallSendsItsVerbPathQueryAndBody) {
    AccountSettings night;
    // The one setting that differs from the defaults. The expected body therefore also pins down
    // the defaults, and that switches are sent as 0 or 1, not as booleans.
    night.notifySilentNight = true;
    // Named: GCC 12 destroys braced arguments of a co_await expression twice.
    const QString none;
    // An empty image list is left out of the body, and so is an empty device name, whereas an
    // empty title or contact is sent as an empty string. The two submitFeedback rows show both
    // forms.
    const QStringList noImages;
    const QStringList images{QStringLiteral("https://i/1.png")};
    struct Row {
        // A function and not a ready task: a QCoro task starts running as soon as it is created,
        // so the call has to wait until the loop has cleared the recorded requests.
        std::function<QCoro::Task<void>()> call;
        const char* method;
        // The target as it goes over the wire, escapes included: the device key "a/b c" must
        // arrive as a%2Fb%20c, or its slash would split the path.
        const char* target;
        const char* body;  // nullptr: none
    } rows[] = {
        {[&]() -> QCoro::Task<void> { co_await api.fetchAccountSettings(); }, "GET", "/im/account/settings", nullptr},
        {[&]() -> QCoro::Task<void> { co_await api.updateAccountSettings(night); }, "PUT", "/im/account/settings",
         R"({"notifyMessage":1,"notifyMessageSound":1,"notifyMessagePreview":1,"notifyGroup":1,"notifyGroupAt":1,
             "notifySilentNight":1,"silentNightStart":"22:00","silentNightEnd":"08:00","friendVerifyRequired":1,
             "searchableByPhone":1,"searchableByUserId":1,"showOnlineStatus":1,"allowStrangerMsg":0})"},
        {[&]() -> QCoro::Task<void> { co_await api.fetchAccountDevices(); }, "GET", "/im/account/devices", nullptr},
        {[&]() -> QCoro::Task<void> { co_await api.kickAccountDevice(QStringLiteral("a/b c")); }, "DELETE",
         "/im/account/devices/a%2Fb%20c", nullptr},
        {[&]() -> QCoro::Task<void> { co_await api.kickOtherAccountDevices(); }, "POST",
         "/im/account/devices/kick-all-others", "{}"},
        {[&]() -> QCoro::Task<void> {
             // The null nickname is sent as an empty string, and the spaces around the signature
             // are kept. Passwords and feedback messages below aren't trimmed either.
             co_await api.updateMyProfile(QStringLiteral("https://a/x.png"), 2, QString(), QStringLiteral(" 签名 "));
         },
         "PUT", "/im/user/me", R"({"nickname":"","signature":" 签名 ","gender":2,"avatar":"https://a/x.png"})"},
        {[&]() -> QCoro::Task<void> { co_await api.setPresenceStatus(3); }, "POST", "/im/presence/set-status?status=3",
         nullptr},
        {[&]() -> QCoro::Task<void> { co_await api.changePassword(QString(), QStringLiteral(" secret ")); }, "POST",
         "/im/account/change-password", R"({"oldPassword":"","newPassword":" secret "})"},
        {[&]() -> QCoro::Task<void> { co_await api.changePhone("13900000000", "1234"); }, "POST",
         "/im/account/change-phone", R"({"newPhone":"13900000000","verificationCode":"1234"})"},
        {[&]() -> QCoro::Task<void> { co_await api.changeEmail("a@b.c", "99"); }, "POST", "/im/account/change-email",
         R"({"email":"a@b.c","code":"99"})"},
        {[&]() -> QCoro::Task<void> { co_await api.deactivateAccount("pw", QString()); }, "POST",
         "/im/account/deactivate", R"({"password":"pw"})"},
        {[&]() -> QCoro::Task<void> { co_await api.deactivateAccount("pw", "走了"); }, "POST",
         "/im/account/deactivate", R"({"password":"pw","reason":"走了"})"},
        {[&]() -> QCoro::Task<void> { co_await api.fetchMyFeedback(); }, "GET", "/im/account/feedback/list", nullptr},
        {[&]() -> QCoro::Task<void> { co_await api.fetchFeedbackDetail("61001"); }, "GET",
         "/im/account/feedback/61001", nullptr},
        {[&]() -> QCoro::Task<void> { co_await api.submitFeedback(none, none, "内容", noImages, none, 2); }, "POST",
         "/im/account/feedback",
         R"({"feedbackType":2,"title":"","content":"内容","contact":"","clientPlatform":"desktop","clientVersion":"0.1.9"})"},
        {[&]() -> QCoro::Task<void> {
             co_await api.submitFeedback("PC-1", "c", "x", images, "t", 5);
         },
         "POST", "/im/account/feedback",
         R"({"feedbackType":5,"title":"t","content":"x","contact":"c","images":["https://i/1.png"],
             "clientPlatform":"desktop","clientVersion":"0.1.9","clientDevice":"PC-1"})"},
        {[&]() -> QCoro::Task<void> { co_await api.appendFeedbackMessage("61001", " 追问 "); }, "POST",
         "/im/account/feedback/61001/messages", R"({"content":" 追问 "})"},
        {[&]() -> QCoro::Task<void> { co_await api.closeFeedback("61001"); }, "DELETE", "/im/account/feedback/61001",
         nullptr},
        {[&]() -> QCoro::Task<void> { co_await api.fetchAccountAbout(); }, "GET", "/im/account/about", nullptr},
    };
    // Each answer carries the data its call reads: a list, a profile, a ticket id, else an object.
    server.setHandler([](const Request& request) {
        // This handler replaces the fixture's, so `reply` plays no part here. The endings are
        // exact: /account/feedback gets a ticket id, while /feedback/61001 and its messages fall
        // through to the empty object.
        const QByteArray path = request.path();
        if (path.endsWith("/devices") || path.endsWith("/feedback/list")) return LocalHttpResponder::envelope(Json::array());
        if (path.endsWith("/user/me")) return LocalHttpResponder::envelope(Json{{"userId", "u1"}});
        if (path.endsWith("/account/feedback")) return LocalHttpResponder::envelope("61009");
        return LocalHttpResponder::envelope(Json::object());
    });
    for (const Row& row : rows) {
        // Cleared before each call, so a size of 1 below means that this call sent one request and
        // no second one.
        server.requests.clear();
        await(row.call());
        ASSERT_EQ(server.requests.size(), 1) << row.target;
        EXPECT_EQ(server.requests[0].method, row.method) << row.target;
        EXPECT_EQ(server.requests[0].target, row.target);
        EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok") << row.target;
        if (row.body) {
            // Parsing the expected text removes the line breaks and indentation of the raw
            // strings. Json keeps the order of its keys, so that order still counts.
            EXPECT_EQ(server.requests[0].json().dump(), Json::parse(row.body).dump()) << row.target;
        } else {
            EXPECT_TRUE(server.requests[0].body.isEmpty()) << row.target;
        }
    }
}

TEST_F(AccountEndpoint, SettingsWithoutAnObjectAreTheDefaultsButARefusalFails) {
    // Null, an array and a string: none is an object, and each gives the default settings instead
    // of an error.
    for (const Json& data : {Json(), Json::array({1}), Json("x")}) {
        reply = LocalHttpResponder::envelope(data);
        EXPECT_EQ(await(api.fetchAccountSettings()), AccountSettings()) << data.dump();
    }
    // Both values are the opposite of their defaults, so a fallback to the defaults would fail
    // here. They also show that a number and a numeric string are both read as switches.
    reply = LocalHttpResponder::envelope(Json{{"notifyMessage", 0}, {"allowStrangerMsg", "1"}});
    const AccountSettings read = await(api.fetchAccountSettings());
    EXPECT_FALSE(read.notifyMessage);
    EXPECT_TRUE(read.allowStrangerMsg);
    // A refusal must not look like missing data: the code and text of the envelope become the
    // error message instead of default settings.
    reply = LocalHttpResponder::envelope(nullptr, 500, "坏了");
    EXPECT_EQ(messageOf(failureOf(api.fetchAccountSettings())), "[500] 坏了");
}

TEST(AccountAboutUrlTest, LinksResolveBelowTheBaseUrlUnlessTheyHaveAScheme) {
    // The two trailing slashes are deliberate: the result has a single slash before the link. A
    // link with a leading slash still keeps the /im path, unlike ordinary URL resolution, which
    // would start again at the host.
    const QString base = QStringLiteral("https://im.example.com/im//");
    const std::pair<const char*, const char*> rows[] = {
        {"   ", ""},
        {"https://help.example.com/a?b=1", "https://help.example.com/a?b=1"},
        {" mailto:support@example.com ", "mailto:support@example.com"},
        {"/legal/privacy", "https://im.example.com/im/legal/privacy"},
        {"legal/agreement", "https://im.example.com/im/legal/agreement"},
    };
    for (const auto& [link, resolved] : rows)
        EXPECT_EQ(ImApiClient::resolveAboutUrl(QString::fromUtf8(link), base), QString::fromUtf8(resolved)) << link;
}

TEST_F(AccountEndpoint, AnswersAreDecodedAndMissingDataFails) {
    // The second device has a numeric key, which is read as the text "2", and lacks isCurrent,
    // which doesn't make the list fail.
    reply = LocalHttpResponder::envelope(Json::parse(R"([{"deviceKey": "k1", "isCurrent": true}, {"deviceKey": 2}])"));
    const auto devices = await(api.fetchAccountDevices());
    ASSERT_EQ(devices.size(), 2);
    EXPECT_TRUE(devices[0].isCurrent);
    EXPECT_EQ(devices[1].deviceKey, "2");
    // The ticket id comes as a number here and as a string in the table test above; the caller
    // gets text in both cases.
    reply = LocalHttpResponder::envelope(61009);
    EXPECT_EQ(await(api.submitFeedback({}, {}, "x", {}, {}, 1)), "61009");
    // For settings, null data meant defaults; for the feedback list and the about data it is an
    // error.
    reply = LocalHttpResponder::envelope(nullptr);
    EXPECT_EQ(messageOf(failureOf(api.fetchMyFeedback())), "服务器响应缺少数据");
    EXPECT_EQ(messageOf(failureOf(api.fetchAccountAbout())), "服务器响应缺少数据");
    // An object where a list is expected is a format error. Just the prefix is compared, because
    // the detail that follows it depends on the decoder.
    reply = LocalHttpResponder::envelope(Json::object());
    EXPECT_TRUE(messageOf(failureOf(api.fetchAccountDevices())).startsWith("服务器响应格式错误："));
}
