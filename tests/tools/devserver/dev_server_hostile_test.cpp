// Hostile texts: every human text of an answer turns long and mixed, and nothing the client
// parses (ids, tokens, enumerations, times, numbers, addresses, JSON inside a string) breaks.
#include "dev_server_fixture.h"

using namespace devserver_testing;

namespace {

const QString kEnd = QString::fromUtf16(devserver::kHostileEnd);

// Every string of `value` with a character beyond ASCII, with where it was.
void humanTexts(const Json& value, const std::string& at, std::vector<std::pair<std::string, QString>>& out) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) humanTexts(it.value(), at + "." + it.key(), out);
    } else if (value.is_array()) {
        for (const Json& item : value) humanTexts(item, at + "[]", out);
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        for (const QChar c : text) {
            if (c.unicode() > 0x7f) {
                out.emplace_back(at, text);
                break;
            }
        }
    }
}

}  // namespace

TEST(HostileTextsTest, TextsTurnLongAndMixedWhileSymbolsStay) {
    Json answer{{"code", 200},
                {"message", "success"},
                {"data",
                 {{"id", "10001"},
                  {"nickname", "陈晓明"},
                  {"avatar", "http://127.0.0.1/a.png"},
                  {"status", "APPROVED"},
                  {"createTime", "2026-12-18 09:00:00"},
                  {"count", 3},
                  {"reactionType", "👍"},
                  {"options", {"事假", "病假"}},
                  {"value", "事假"},
                  {"content", R"({"text":"你好","fileId":"7001"})"}}}};
    const Json before = answer;
    devserver::makeHostile(answer, devserver::HostileTexts{});
    const Json& data = answer["data"];
    for (const char* kept : {"id", "avatar", "status", "createTime", "count", "reactionType"})
        EXPECT_EQ(data[kept], before["data"][kept]) << kept;
    EXPECT_EQ(answer["message"], "success");

    const QString name = QString::fromStdString(data["nickname"].get<std::string>());
    EXPECT_TRUE(name.startsWith(QStringLiteral("陈晓明 ")));
    EXPECT_TRUE(name.endsWith(kEnd));
    EXPECT_GE(name.toUtf8().size(), 1 << 20);
    EXPECT_GT(name.count(QLatin1Char('\n')), 100);
    for (const QString& script : {QStringLiteral("中文"), QStringLiteral("quick"), QStringLiteral("عربي"), QStringLiteral("😀")})
        EXPECT_TRUE(name.contains(script)) << script.toStdString();
    // The same text becomes the same hostile text: a chosen option still matches its list.
    EXPECT_EQ(data["value"], data["options"][0]);
    // A JSON document in a string is changed inside and stays a document.
    const Json content = Json::parse(data["content"].get<std::string>());
    EXPECT_EQ(content["fileId"], "7001");
    EXPECT_TRUE(QString::fromStdString(content["text"].get<std::string>()).endsWith(kEnd));
    // Not made hostile twice.
    const Json again = data["nickname"];
    Json copy = data;
    devserver::makeHostile(copy, devserver::HostileTexts{});
    EXPECT_EQ(copy["nickname"], again);
}

// Signed in against a hostile server: the session works, every human text of an answer is
// hostile (errors too), and a long list stays inside what the client accepts.
TEST_F(DevServerTest, HostileAnswersKeepTheSessionWorking) {
    server_.setHostileTexts(devserver::HostileTexts{});
    const Json session = login();
    ASSERT_EQ(session["code"], 200);
    const QString token = text(session["data"]["accessToken"]);
    ASSERT_EQ(server_.userForAccessToken(token), QStringLiteral("10001"));

    const Json me = send("GET", "/im/user/me", {}, token).json();
    ASSERT_EQ(me["code"], 200);
    EXPECT_EQ(me["data"]["id"], "10001");
    EXPECT_TRUE(text(me["data"]["nickname"]).startsWith(QStringLiteral("陈晓明")));

    for (const char* path : {"/im/conversation/my/list", "/im/favorite/page?page=1&pageSize=100",
                             "/im/company/20001/announcement/list", "/im/company/99999"}) {
        const Answer answer = send("GET", QString::fromLatin1(path), {}, token);
        EXPECT_LT(answer.body.size(), qsizetype(48) << 20) << path;
        std::vector<std::pair<std::string, QString>> texts;
        humanTexts(answer.json(), "", texts);
        EXPECT_FALSE(texts.empty()) << path;
        for (const auto& [at, value] : texts) EXPECT_TRUE(value.endsWith(kEnd)) << path << at;
    }
    // The refusal's message is hostile as well.
    const Json refused = send("GET", "/im/company/99999", {}, token).json();
    EXPECT_EQ(refused["code"], 404);
    EXPECT_TRUE(text(refused["message"]).startsWith(QStringLiteral("公司不存在")));

    // Off again: the plain texts.
    EXPECT_EQ(send("GET", "/__dev/hostile?on=0").json()["data"]["hostile"], false);
    EXPECT_EQ(send("GET", "/im/user/me", {}, token).json()["data"]["nickname"], "陈晓明");
}
