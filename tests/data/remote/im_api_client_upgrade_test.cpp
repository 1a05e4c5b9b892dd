// The upgrade check: its query in order, no credentials even while signed in, and an answer
// whose data is no object or whose numbers are texts failing as a format error.
#include "im_api_client_test_support.h"

using namespace rest_test;
using testing_support::await;

namespace {

struct UpgradeEndpoint : ClientFixture {
    // Signing in first gives the client a token and device id, so their absence from the request
    // below shows that this call leaves them out.
    UpgradeEndpoint() { api.setSession(session("tok")); }
};

TEST_F(UpgradeEndpoint, SendsTheBuildsIdentityWithoutCredentials) {
    server.setHandler([](const Request&) {
        return LocalHttpResponder::envelope(Json{{"hasUpdate", true}, {"versionName", "0.2.0"}, {"versionCode", 20}});
    });
    const auto check = await(api.checkAppUpgrade(QStringLiteral("0.1.9"), 9));
    EXPECT_TRUE(check.hasUpdate);
    EXPECT_EQ(check.versionCode, 20);
    ASSERT_EQ(server.requests.size(), 1);
    const Request& sent = server.requests[0];
    EXPECT_EQ(sent.method, "GET");
    // The target is compared as one string, so a reordered, missing or extra query item fails
    // here.
    EXPECT_EQ(sent.target, "/im/app/upgrade/check?appId=orvane-im-desktop&platform=windows&versionCode=9&"
                           "versionName=0.1.9&channel=official");
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    EXPECT_FALSE(sent.hasHeader("X-Device-Id"));
}

TEST_F(UpgradeEndpoint, UnreadableDataFailsAsAFormatError) {
    // The first value is an array where an object is needed. The second is an object whose
    // versionCode is the text "20", which is refused rather than converted to 20.
    for (const Json& data : {Json::array(), Json{{"versionCode", "20"}}}) {
        server.setHandler([data](const Request&) { return LocalHttpResponder::envelope(data); });
        const auto error = failureOf(api.checkAppUpgrade(QStringLiteral("0.1.9"), 9));
        EXPECT_TRUE(messageOf(error).startsWith(QStringLiteral("服务器响应格式错误："))) << messageOf(error).toStdString();
    }
    // Null data is a case of its own: the whole message must match, and it carries no format-error
    // prefix.
    server.setHandler([](const Request&) { return LocalHttpResponder::envelope(nullptr); });
    EXPECT_EQ(messageOf(failureOf(api.checkAppUpgrade(QStringLiteral("0.1.9"), 9))), "服务器响应缺少数据");
}

}  // namespace
