/*
 * Checks how sign-in data is read from JSON, written back and compared. A missing key gives a
 * default, while a value of the wrong kind stops the whole read with a JsonMappingError carrying
 * the innermost record and key. A session owns an ordered list of company roles, so one bad role
 * fails the session around it. The last test covers login sources: trimming, the default entry and
 * one entry per app id. The tests share no state and need no order.
 */
#include "domain/auth/auth_session.h"
#include "domain/auth/login_source.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Malformed JSON in a test literal throws a different type that the handler does not catch, so a
// typo cannot pass as a mapping error. The literal is streamed into each failure because the
// reported line is in this helper, not at the caller.
void expectMappingError(const char* text, const char* record, const char* key) {
    try {
        AuthSession::fromJson(Json::parse(text));
        // Reached only when the read returned normally; without it a wrongly accepted value would
        // pass unnoticed.
        ADD_FAILURE() << text;
    } catch (const JsonMappingError& e) {
        EXPECT_EQ(e.record(), QString::fromUtf8(record)) << text;
        EXPECT_EQ(e.key(), QString::fromUtf8(key)) << text;
    }
}

}  // namespace

TEST(AuthSession, DefaultsFromAMinimalObject) {
    const AuthSession s = AuthSession::fromJson(Json::parse(R"({"accessToken":"a","unknown":[1]})"));
    EXPECT_EQ(s, AuthSession(QStringLiteral("a"), {}, {}, {}, QStringLiteral("pc"), 0, {}));
    // Ids may arrive as numbers and are kept as their decimal text; null reads as no id.
    EXPECT_EQ(AuthSession::fromJson(Json::parse(R"({"userId":42})")).userId(), QStringLiteral("42"));
    EXPECT_EQ(AuthSession::fromJson(Json::parse(R"({"userId":null})")).userId(), QString());
    // An empty platform that is present stays empty; "pc" fills in only for an absent key.
    EXPECT_EQ(AuthSession::fromJson(Json::parse(R"({"platform":""})")).platform(), QString());
    EXPECT_EQ(AuthSession::fromJson(Json::parse(R"({"accessTokenExpireAt":"1700000000000"})")).accessTokenExpireAt(),
              1700000000000);
    // The fraction is cut off, not rounded: 17.9 gives 17.
    EXPECT_EQ(AuthSession::fromJson(Json::parse(R"({"accessTokenExpireAt":17.9})")).accessTokenExpireAt(), 17);
    EXPECT_TRUE(AuthSession::fromJson(Json::parse(R"({"companyRoles":null})")).companyRoles().isEmpty());
}

TEST(AuthSession, WrongKindsFailTheRecord) {
    // Tokens are stricter than userId, which accepts 42 as a number.
    expectMappingError(R"({"accessToken":5})", "AuthSession", "accessToken");
    // The text must be a number throughout; the leading 12 is not taken on its own.
    expectMappingError(R"({"accessTokenExpireAt":"12ab"})", "AuthSession", "accessTokenExpireAt");
    expectMappingError(R"({"companyRoles":"x"})", "AuthSession", "companyRoles");
    // An element that is no object is charged to the list in the session; only inside an object
    // element does the error move to CompanyRoleAccess.
    expectMappingError(R"({"companyRoles":[1]})", "AuthSession", "companyRoles");
    expectMappingError(R"({"companyRoles":[{"boss":"true"}]})", "CompanyRoleAccess", "boss");
    expectMappingError(R"({"companyRoles":[{"boss":1}]})", "CompanyRoleAccess", "boss");
    // One bad element fails the read instead of being skipped.
    expectMappingError(R"({"companyRoles":[{"roleCodes":["a",1]}]})", "CompanyRoleAccess", "roleCodes");
}

TEST(AuthSession, RoundTripKeepsKeysAndOrder) {
    const AuthSession s(QStringLiteral("at"), QStringLiteral("rt"), QStringLiteral("1990000000000000002"),
                        QStringLiteral("dev"), QStringLiteral("pc"), 1700000000123,
                        {CompanyRoleAccess(QStringLiteral("7"), QStringLiteral("公司"), false, {QStringLiteral("ADMIN")},
                                           QStringLiteral("ALL"), {QStringLiteral("MEMBER_INVITE")})});
    const Json j = s.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Holds only if the JSON type keeps insertion order; a sorted one would put
    // accessTokenExpireAt second.
    EXPECT_EQ(keys, (std::vector<std::string>{"accessToken", "refreshToken", "userId", "deviceId", "platform",
                                              "accessTokenExpireAt", "companyRoles"}));
    EXPECT_TRUE(j["accessTokenExpireAt"].is_number_integer());
    EXPECT_TRUE(j["companyRoles"][0]["boss"].is_boolean());
    EXPECT_EQ(AuthSession::fromJson(Json::parse(j.dump())), s);
    // Equal sessions must hash alike, or lookups in a hash container would miss them.
    EXPECT_EQ(qHash(AuthSession::fromJson(j)), qHash(s));
    EXPECT_FALSE(s.toString().contains(QStringLiteral("at,")));  // tokens are masked
}

TEST(AuthSession, RoleOrderMatters) {
    const CompanyRoleAccess a = CompanyRoleAccess::fromJson(Json::parse(R"({"companyId":1})"));
    const CompanyRoleAccess b = CompanyRoleAccess::fromJson(Json::parse(R"({"companyId":2})"));
    EXPECT_EQ(a.dataScope(), QStringLiteral("SELF"));
    EXPECT_EQ(a.companyId(), QStringLiteral("1"));
    // The same two roles swapped make a different session.
    EXPECT_NE(AuthSession({}, {}, {}, {}, QStringLiteral("pc"), 0, {a, b}),
              AuthSession({}, {}, {}, {}, QStringLiteral("pc"), 0, {b, a}));
}

TEST(CompanyRoleAccess, Allows) {
    const CompanyRoleAccess boss({}, {}, true, {}, QStringLiteral("SELF"), {});
    // The boss flag grants even an empty code, with no permission listed.
    EXPECT_TRUE(boss.allows(QString()));
    EXPECT_TRUE(boss.allows(QStringLiteral("ANY")));
    // MEMBER_REMOVE sits in the fourth argument and grants nothing; only codes in the last list
    // do, compared exactly by case and spaces.
    const CompanyRoleAccess member({}, {}, false, {QStringLiteral("MEMBER_REMOVE")}, QStringLiteral("ALL"),
                                   {QStringLiteral("MEMBER_INVITE")});
    EXPECT_TRUE(member.allows(QStringLiteral("MEMBER_INVITE")));
    EXPECT_FALSE(member.allows(QStringLiteral("MEMBER_REMOVE")));
    EXPECT_FALSE(member.allows(QStringLiteral("member_invite")));
    EXPECT_FALSE(member.allows(QStringLiteral(" MEMBER_INVITE")));
}

TEST(LoginSource, ReadingAndDefaults) {
    // A blank appName falls back to the trimmed appId, whereas a missing one is an error below.
    EXPECT_EQ(LoginSource::fromJson(Json::parse(R"({"appId":" hr ","appName":"  "})")),
              LoginSource(QStringLiteral("hr"), QStringLiteral("hr")));
    // Gives an empty string when nothing is thrown, so a read that wrongly succeeds fails the
    // comparison.
    auto message = [](const char* text) {
        try {
            LoginSource::fromJson(Json::parse(text));
        } catch (const FormatError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message(R"({"appId":"x"})"), QStringLiteral("登录来源缺少 appName"));
    EXPECT_EQ(message(R"({"appId":" ","appName":"n"})"), QStringLiteral("登录来源缺少 appId"));
    EXPECT_TRUE(LoginSource::isDefaultAppId(QStringLiteral("  ")));
    EXPECT_TRUE(LoginSource::isDefaultAppId(QStringLiteral(" 云 IM 账号 ")));
    EXPECT_EQ(LoginSource::requestAppId(QStringLiteral(" hr ")), QStringLiteral("hr"));
    // The default source yields no id to send, and trimming comes before that test.
    EXPECT_FALSE(LoginSource::requestAppId(QStringLiteral(" __default__")));
    const QList<LoginSource> server{LoginSource(QStringLiteral("a"), QStringLiteral("A")),
                                    LoginSource(QStringLiteral("a"), QStringLiteral("A2")),
                                    LoginSource(QStringLiteral("__default__"), QStringLiteral("x"))};
    const auto all = LoginSource::withDefault(server);
    // Three server entries shrink to two: the default is put first, the second "a" and the
    // server's own "__default__" are dropped, and the first "a" keeps its name.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0], LoginSource::defaultSource());
    EXPECT_EQ(all[1].appName(), QStringLiteral("A"));
    // A remembered id that the server no longer lists falls back to the default.
    EXPECT_EQ(LoginSource::visibleAppId(QStringLiteral("gone"), server), QStringLiteral("__default__"));
    EXPECT_EQ(LoginSource::visibleAppId(QStringLiteral("a"), server), QStringLiteral("a"));
}
