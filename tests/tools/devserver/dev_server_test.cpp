// The development server on its own, spoken to with a plain QNetworkAccessManager.
#include "dev_server_fixture.h"

#include "devserver/demo_data.h"

#include <QDir>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using devserver::DevServer;
using devserver::Json;
using devserver_testing::Answer;
using devserver_testing::DevServerDataFolderTest;
using devserver_testing::DevServerTest;
using testing_support::waitUntil;

namespace {

TEST_F(DevServerTest, LoginAnswersTheEnvelopeWithTheSessionKeysInOrder) {
    const Json answer = login();
    ASSERT_EQ(answer["code"], 200);
    EXPECT_TRUE(answer["message"].is_string());
    // The keys are collected in the order the answer holds them, so a moved key fails the
    // comparison just as a missing or an additional one does.
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer["data"].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"accessToken", "refreshToken", "userId", "deviceId", "platform",
                                              "accessTokenExpireAt", "companyRoles"}));
    EXPECT_EQ(answer["data"]["userId"], "10001");
    EXPECT_EQ(answer["data"]["deviceId"], "dev-1");
    // The clock stands still between the sign-in and this line, so the expiry can be compared
    // exactly instead of within a margin.
    EXPECT_EQ(answer["data"]["accessTokenExpireAt"], nowMs_ + devserver::AuthStore::kDefaultAccessLifetimeMs);
    EXPECT_EQ(answer["data"]["companyRoles"][0]["companyName"], "杭州奥凡科技有限公司");
    EXPECT_EQ(server_.userForAccessToken(text(answer["data"]["accessToken"])), QStringLiteral("10001"));
}

TEST_F(DevServerTest, RefusedSignInsAnswerAnErrorCodeInsideHttp200) {
    const Json wrong = login("demo", "wrong");
    EXPECT_EQ(wrong["code"], 400);
    EXPECT_EQ(wrong["message"], "账号或密码错误");
    EXPECT_TRUE(wrong["data"].is_null());

    // This account signs in only when the request names its source application. login() sends no
    // sourceAppId, which is why the body is built by hand here.
    const Json body{{"username", "oa_sunli"}, {"password", "demo123"}, {"sourceAppId", "orvane-oa"}};
    EXPECT_EQ(send("POST", "/im/auth/login", QByteArray::fromStdString(body.dump())).json()["code"], 200);
    // The same account without its login source is refused.
    EXPECT_EQ(login("oa_sunli")["code"], 400);
    // A body that cannot be parsed is refused by the HTTP status itself, unlike a wrong password,
    // which is reported by the code in the envelope.
    EXPECT_EQ(send("POST", "/im/auth/login", "not json").status, 400);
}

TEST_F(DevServerTest, SessionRoutesRefuseMissingUnknownAndExpiredTokensWith401) {
    const std::string token = login()["data"]["accessToken"];
    EXPECT_EQ(send("GET", "/im/user/me", {}, QString::fromStdString(token)).json()["data"]["nickname"], "陈晓明");

    // The empty string makes send() leave out the Authorization header, so the two rounds cover a
    // missing token and one the server never issued.
    for (const QString& bad : {QString(), QStringLiteral("at_unknown")}) {
        const Answer answer = send("GET", "/im/conversation/my/list", {}, bad);
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.json()["code"], 401);
    }
    // The end of the lifetime is exclusive: a token issued at T with lifetime L is already refused
    // at exactly T + L, not one millisecond later.
    nowMs_ += devserver::AuthStore::kDefaultAccessLifetimeMs;  // lifetime reached
    EXPECT_EQ(send("GET", "/im/user/me", {}, QString::fromStdString(token)).status, 401);
    EXPECT_FALSE(server_.userForAccessToken(QString::fromStdString(token)));
}

TEST_F(DevServerTest, ExpireSwitchAndConfigurableLifetime) {
    // Set before the sign-in, because the test expects the new session to carry this lifetime in
    // its expiry time.
    server_.setAccessTokenLifetimeMs(5000);
    const Json session = login()["data"];
    EXPECT_EQ(session["accessTokenExpireAt"], nowMs_ + 5000);
    const QString token = text(session["accessToken"]);
    EXPECT_EQ(send("GET", "/im/user/me", {}, token).status, 200);
    // The clock does not move in this test, so the 401 that follows can only come from the switch
    // and not from the 5000 ms running out.
    EXPECT_EQ(send("GET", "/__dev/tokens/expire").json()["code"], 200);
    EXPECT_EQ(send("GET", "/im/user/me", {}, token).status, 401);
}

TEST_F(DevServerTest, RefreshRotatesTheRefreshToken) {
    const Json first = login()["data"];
    const Answer renewed = refresh(first["refreshToken"]);
    ASSERT_EQ(renewed.status, 200);
    const Json second = renewed.json()["data"];
    EXPECT_NE(second["refreshToken"], first["refreshToken"]);
    EXPECT_NE(second["accessToken"], first["accessToken"]);
    EXPECT_EQ(second["userId"], "10001");

    // The first refresh used this token up. A second use is refused by HTTP status and envelope
    // code alike, so a client may look at either.
    const Answer reused = refresh(first["refreshToken"]);
    EXPECT_EQ(reused.status, 401);
    EXPECT_EQ(reused.json()["code"], 401);
    // A refresh token is bound to its device.
    EXPECT_EQ(refresh(second["refreshToken"], "other-device").status, 401);
    // The refused attempt from the other device must not use the token up: its own device can
    // still refresh with it afterwards.
    EXPECT_EQ(refresh(second["refreshToken"]).status, 200);
}

TEST_F(DevServerTest, RefreshWithoutRotationAndForcedRotation) {
    server_.setRefreshRotation(false);
    const Json session = login()["data"];
    // With rotation off the answer repeats the token it was given, and the next line shows that
    // the same token can be used again.
    EXPECT_EQ(refresh(session["refreshToken"]).json()["data"]["refreshToken"], session["refreshToken"]);
    EXPECT_EQ(refresh(session["refreshToken"]).status, 200);

    // Forced rotation works even while rotation on refresh is off: the token that was accepted
    // twice above is now unknown to the server.
    server_.rotateRefreshTokens();
    EXPECT_EQ(refresh(session["refreshToken"]).status, 401);
}

// Walks one challenge through WAITING_SCAN, WAITING_CONFIRMATION, AUTHORIZED and finally EXPIRED.
// The order of calls matters, because each poll reads the state left by the step before it, and
// the poll that sees AUTHORIZED also takes the session.
TEST_F(DevServerTest, QrChallengeFromCreationToConfirmation) {
    const Json created = send("POST", "/im/auth/qr-login/create", R"({"deviceId":"dev-qr","platform":"pc"})").json();
    const QString ticket = text(created["data"]["ticket"]);
    const QString pollToken = text(created["data"]["pollToken"]);
    ASSERT_FALSE(ticket.isEmpty());
    EXPECT_EQ(server_.latestQrTicket(), ticket);

    // The image needs only the ticket, while the status also needs the poll token, so knowing the
    // picture is not enough to collect the session.
    const Answer image = send("GET", "/im/auth/qr-login/image?ticket=" + ticket);
    EXPECT_EQ(image.contentType, "image/png");
    // These eight bytes are the fixed signature at the start of a PNG file. The hex escape ends
    // before the P, which is not a hex digit.
    EXPECT_TRUE(image.body.startsWith("\x89PNG\r\n\x1a\n"));

    auto poll = [&](const QString& token) {
        return send("GET", QStringLiteral("/im/auth/qr-login/status?ticket=%1&pollToken=%2").arg(ticket, token)).json();
    };
    EXPECT_EQ(poll(pollToken)["data"]["status"], "WAITING_SCAN");
    // A wrong poll token is an error and leaves the challenge as it was: the scan below still
    // succeeds on the same ticket.
    EXPECT_EQ(poll(QStringLiteral("wrong"))["code"], 400);

    ASSERT_TRUE(server_.scanQr(ticket, QStringLiteral("lina")));
    const Json scanned = poll(pollToken)["data"];
    EXPECT_EQ(scanned["status"], "WAITING_CONFIRMATION");
    EXPECT_EQ(scanned["scannerNickname"], "李娜");

    // The scan was done by a direct call, the confirmation goes through the control route, so both
    // ways of driving a challenge act on the same state.
    EXPECT_EQ(send("GET", "/__dev/qr/confirm?challenge=" + ticket + "&user=lina&autoLogin=true").json()["code"], 200);
    const Json authorized = poll(pollToken)["data"];
    EXPECT_EQ(authorized["status"], "AUTHORIZED");
    EXPECT_EQ(authorized["autoLogin"], true);
    // The session belongs to the user who confirmed, lina with id 10002, but to the device that
    // created the challenge, dev-qr.
    EXPECT_EQ(authorized["login"]["userId"], "10002");
    EXPECT_EQ(authorized["login"]["deviceId"], "dev-qr");
    EXPECT_TRUE(server_.userForAccessToken(text(authorized["login"]["accessToken"])));
    // The session is handed out once.
    EXPECT_EQ(poll(pollToken)["data"]["status"], "EXPIRED");
}

TEST_F(DevServerTest, QrChallengeRejectedOrExpired) {
    server_.setQrLifetimeMs(1000);
    // Both challenges are created at the same clock time and with no device named, so one can be
    // rejected and the other left to run out.
    const Json first = send("POST", "/im/auth/qr-login/create", "{}").json()["data"];
    const Json second = send("POST", "/im/auth/qr-login/create", "{}").json()["data"];
    auto status = [&](const Json& challenge) {
        return send("GET", QStringLiteral("/im/auth/qr-login/status?ticket=%1&pollToken=%2")
                               .arg(text(challenge["ticket"]), text(challenge["pollToken"])))
            .json()["data"]["status"];
    };
    EXPECT_TRUE(server_.rejectQr(text(first["ticket"])));
    EXPECT_EQ(status(first), "REJECTED");
    // A rejection is final. Confirming afterwards returns false, so no session can come from a
    // challenge the user has turned down.
    EXPECT_FALSE(server_.confirmQr(text(first["ticket"]), QStringLiteral("demo")));
    // Exactly the lifetime set above: like an access token, a challenge counts as expired once its
    // full 1000 ms have passed.
    nowMs_ += 1000;
    EXPECT_EQ(status(second), "EXPIRED");
    EXPECT_EQ(send("GET", "/im/auth/qr-login/image?ticket=unknown").status, 404);
}

TEST_F(DevServerTest, UploadAnswersTheUploadedFileAndServesItBack) {
    const QString token = text(login()["data"]["accessToken"]);
    // Created without a parent, because send() hands it to the reply, which then deletes it. It
    // must not be a stack object or be deleted here.
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart name;
    // The form names the file twice. The displayName field wins over the filename a.txt of the
    // file part, as the originalName check below shows.
    name.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="displayName")");
    name.setBody("季度报告.txt");
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="file"; filename="a.txt")");
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    // The line breaks and the line starting with two dashes resemble the delimiters between form
    // parts. The server has to look for the complete boundary and keep these 28 bytes unchanged,
    // including the line break at the end.
    const QByteArray content("line one\r\n--not a boundary\r\n");
    filePart.setBody(content);
    multipart->append(name);
    multipart->append(filePart);
    // The body argument stays empty, otherwise send() would label the form as JSON.
    const Json uploaded = send("POST", "/im/file/upload", {}, token, multipart).json();
    ASSERT_EQ(uploaded["code"], 200);
    const Json file = uploaded["data"];
    EXPECT_EQ(file["originalName"], "季度报告.txt");
    EXPECT_EQ(file["fileSize"], content.size());
    EXPECT_EQ(file["mimeType"], "text/plain");
    EXPECT_EQ(file["fullDownloadUrl"], QString(server_.origin() + text(file["downloadUrl"])).toStdString());

    // The download address needs a token and answers 401 without one, while the preview address
    // and the public path serve the file without a sign-in.
    EXPECT_EQ(send("GET", text(file["downloadUrl"])).status, 401);
    EXPECT_EQ(send("GET", text(file["downloadUrl"]), {}, token).body, content);
    EXPECT_EQ(send("GET", text(file["previewUrl"])).body, content);
    EXPECT_EQ(send("GET", "/ams/public/" + text(file["fileId"])).status, 200);
}

TEST_F(DevServerTest, RedirectChainAndOtherHost) {
    const QString token = text(login()["data"]["accessToken"]);
    const QString id = server_.addFile(QStringLiteral("图.png"), "PNGDATA", QString());
    const Answer hop = send("GET", DevServer::redirectChainPath(3, id), {}, token);
    EXPECT_EQ(hop.status, 302);
    // The location is relative and counts down: hop 3 points to hop 2, and hop 0 serves the file
    // itself. A client has to resolve it against the address it just asked for.
    EXPECT_EQ(hop.location, "../2/" + id.toUtf8());
    EXPECT_EQ(send("GET", DevServer::redirectChainPath(0, id), {}, token).body, "PNGDATA");

    const Answer away = send("GET", DevServer::otherHostRedirectPath(id), {}, token);
    // Here the location is a full address at another origin. send() recognises it by its http
    // prefix and does not put the server's own origin in front.
    EXPECT_EQ(away.location, QString(server_.otherHostOrigin() + "/files/" + id).toUtf8());
    EXPECT_EQ(send("GET", QString::fromUtf8(away.location), {}, token).body, "PNGDATA");
    // The newest recorded request is the one just sent. It shows which host was reached and which
    // header arrived there; the token is present because the test passed it again explicitly.
    const auto seen = server_.requests().last();
    EXPECT_EQ(seen.host, devserver::RecordedRequest::Host::Other);
    EXPECT_EQ(seen.header("authorization"), "Bearer " + token.toUtf8());
}

TEST_F(DevServerTest, FaultSwitches) {
    // One failure for this path only: the first request gets the 500, the second is answered
    // normally without clearing anything.
    server_.failRequests(500, 1, QStringLiteral("/im/auth/login-sources"));
    const Answer failed = send("GET", "/im/auth/login-sources");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.json()["code"], 500);
    EXPECT_EQ(send("GET", "/im/auth/login-sources").status, 200);

    // Qt re-sends a request once when a kept-alive connection closes under it, so drop them all.
    server_.dropConnections();
    const Answer dropped = send("GET", "/im/auth/login-sources");
    // Status 0 together with a network error tells a closed connection from an HTTP refusal. The
    // body is not parsed, since there is none.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    server_.clearFaults();
    EXPECT_EQ(send("GET", "/im/auth/login-sources").status, 200);

    EXPECT_EQ(send("GET", "/__dev/delay?ms=30").json()["code"], 200);
    // The delay passes in real time, so it is measured with a real timer and not with nowMs_.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(send("GET", "/im/auth/login-sources").status, 200);
    // The limit lies 5 ms under the requested 30 so that a timer firing slightly early does not
    // fail the test. There is no upper limit, because a busy machine may take longer.
    EXPECT_GE(timer.elapsed(), 25);
    server_.clearFaults();
    EXPECT_EQ(send("GET", "/__dev/nothing").status, 404);
}

TEST_F(DevServerTest, EncodedSlashesStayInsideOneSegment) {
    const QString token = text(login()["data"]["accessToken"]);
    // %2F, %3F and %23 stand for a slash, a question mark and a hash. The path has to be split
    // before they are decoded, otherwise the dots would climb out of the user route and the rest
    // would become a query.
    const Answer answer = send("GET", QStringLiteral("/im/user/ab%2F..%2F..%2Fx%3Fy%23z"), {}, token);
    EXPECT_EQ(answer.json()["code"], 404);  // one unknown user id, not another endpoint
    const auto seen = server_.requests().last();
    EXPECT_EQ(seen.segments, (QStringList{"im", "user", "ab/../../x?y#z"}));
}

TEST_F(DevServerTest, SeededHistoryAndConversations) {
    const QString token = text(login()["data"]["accessToken"]);
    const Json list = send("GET", "/im/conversation/my/list", {}, token).json()["data"];
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0]["targetName"], "李娜");
    EXPECT_EQ(list[5]["targetName"], "AI 助手");
    const Json page =
        send("GET", "/im/message/private/history?targetId=10002&page=1&pageSize=2", {}, token).json()["data"];
    // The total counts the whole conversation, 5 messages, while the list holds only the page that
    // was asked for, 2 of them.
    EXPECT_EQ(page["total"], 5);
    ASSERT_EQ(page["list"].size(), 2u);
    EXPECT_EQ(page["list"][1]["contentText"], "你看方便的时候回我一下 🙏");
    // Wang Qiang is not a member of the badminton group.
    const QString boss = text(login("wangqiang")["data"]["accessToken"]);
    // Signing in works for him, so the refusal is about membership: code 403 in the envelope, not
    // the 401 of a bad token.
    EXPECT_EQ(send("GET", "/im/group/30002/message", {}, boss).json()["code"], 403);
}

TEST_F(DevServerTest, ConversationRowsCarryTheFriendRemark) {
    const QString token = text(login()["data"]["accessToken"]);
    // Fetches the list again on each call, so it shows the state after a change. If the row is
    // missing it returns a null value, and the comparison fails instead of the test crashing.
    auto linaRow = [&] {
        const Json list = send("GET", "/im/conversation/my/list", {}, token).json()["data"];
        for (const Json& row : list)
            if (row["targetId"] == "10002") return row;
        return Json();
    };
    EXPECT_EQ(linaRow()["targetRemark"], "娜娜");
    ASSERT_EQ(send("PUT", "/im/friend/10002/remark", R"({"remark":"小娜"})", token).json()["code"], 200);
    EXPECT_EQ(linaRow()["targetRemark"], "小娜");
}

// Without a data folder nothing is kept, but ids still grow across a restart: a client that
// kept the old ones never sees one of them again for something else. Old tokens are refused
// (the client signs in again).
TEST_F(DevServerTest, WithoutADataFolderIdsNeverRepeatAfterARestart) {
    const QString token = text(login()["data"]["accessToken"]);
    // Creates one object of each kind and returns the five ids. The braces evaluate from left to
    // right, so the same index means the same kind for both servers.
    auto ids = [](DevServer& server) {
        return std::vector<qint64>{
            server.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("hi"))->toLongLong(),
            server.addFile(QStringLiteral("a.txt"), "a", QString()).toLongLong(),
            server.data().addUser(QStringLiteral("newcomer"), QStringLiteral("secret1"))->id.toLongLong(),
            server.contacts().createGroup(QStringLiteral("10001"), QStringLiteral("新群"), {}, 0).id.toLongLong(),
            server.data().ensurePrivateThread(QStringLiteral("10005"), QStringLiteral("10006"))->conversationId.toLongLong()};
    };
    const std::vector<qint64> before = ids(server_);
    server_.stop();

    DevServer again;
    // The same clock, still at the same time: the ids have to grow although no time has passed for
    // the server.
    again.setClock([this] { return nowMs_; });
    ASSERT_TRUE(again.start(0));
    const std::vector<qint64> after = ids(again);
    // Compared kind by kind, since a larger message id says nothing about, for example, the group
    // ids.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_GT(after[i], before[i]) << "id kind " << i;
    EXPECT_FALSE(again.userForAccessToken(token));
}

TEST_F(DevServerDataFolderTest, WhatClientsRelyOnSurvivesARestart) {
    // The server is already running here; the folder is empty, so it is reported as Fresh and the
    // demo data stays in place.
    ASSERT_EQ(server_.useDataFolder(folder_.path()), DevServer::DataFolder::Fresh);
    const Json session = login()["data"];
    const QString token = text(session["accessToken"]);
    const Json registered = send("POST", "/im/auth/register", R"({"username":"newcomer","password":"secret1"})").json();
    ASSERT_EQ(registered["code"], 200);
    const QString before = *server_.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("重启前"));
    ASSERT_EQ(send("PUT", "/im/friend/10002/remark", R"({"remark":"小娜"})", token).json()["code"], 200);
    // Added directly to the server without naming a type, so this also covers the bytes of a file
    // that did not come in as an upload.
    const QString fileId = server_.addFile(QStringLiteral("a.txt"), "kept bytes", QString());
    // The sections' own state: a reaction, a pinned group message, an AI conversation.
    const QString inGroup = *server_.pushChatMessage(QStringLiteral("lina"), {}, QStringLiteral("30002"), QStringLiteral("置顶"));
    send("POST", "/im/reaction/add", QByteArray::fromStdString(Json{{"messageId", before.toStdString()}, {"emoji", "👍"}}.dump()), token);
    send("POST", "/im/group/30002/pinned-message", QByteArray::fromStdString(Json{{"messageId", inGroup.toStdString()}}.dump()), token);
    send("POST", "/im/im/ai/client/conversation", R"({"title":"周报"})", token);
    // Taken while the first server still runs, as the expected state for the second one. The save
    // time is removed because it describes the act of saving and not the content.
    const Json saved = withoutSaveTime(server_.snapshot());

    const auto again = restart(DevServer::DataFolder::Restored);
    EXPECT_EQ(withoutSaveTime(again->snapshot()), saved);  // every part read back as written
    // refresh() and login() talk to server_, which is stopped by now, so the requests below are
    // written out with the new origin.
    const QString at = again->origin();
    // The access token from before the restart still works, because sessions are part of the saved
    // state and the clock has not passed their expiry.
    EXPECT_EQ(send("GET", at + "/im/user/me", {}, token).json()["data"]["nickname"], "陈晓明");
    EXPECT_EQ(send("POST", at + "/im/auth/refresh",
                   QByteArray::fromStdString(Json{{"refreshToken", session["refreshToken"]}, {"deviceId", "dev-1"}, {"platform", "pc"}}.dump()))
                  .status,
              200);
    EXPECT_EQ(send("POST", at + "/im/auth/login", R"({"username":"newcomer","password":"secret1"})").json()["data"]["userId"],
              registered["data"]["userId"]);
    // A page of one holds the newest message, so the message pushed last in this conversation
    // before the restart must be the one returned.
    const Json history = send("GET", at + "/im/message/private/history?targetId=10002&page=1&pageSize=1", {}, token).json();
    EXPECT_EQ(history["data"]["list"][0]["id"], before.toStdString());
    EXPECT_EQ(send("GET", at + DevServer::publicDownloadPath(fileId)).body, "kept bytes");
    // The id counter continues above the saved ids; starting again from the demo data's ids could
    // give a new message the id of an old one.
    const QString after = *again->pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("重启后"));
    EXPECT_GT(after.toLongLong(), before.toLongLong());
}

TEST_F(DevServerDataFolderTest, AGroupMemberListsTheTimeTheyJoinedAlsoAfterARestart) {
    ASSERT_EQ(server_.useDataFolder(folder_.path()), DevServer::DataFolder::Fresh);
    // Not const: it is replaced after the clock moves, and joinTimes reads it by reference, so
    // later calls use the new token.
    QString token = text(login()["data"]["accessToken"]);
    const auto joinTimes = [&](const QString& origin) {
        const Json list =
            send("GET", origin + "/im/group/30002/members?page=1&pageSize=50", {}, token).json()["data"]["list"];
        QHash<QString, QString> times;
        for (const Json& m : list) times.insert(text(m["userId"]), text(m["joinTime"]));
        return times;
    };
    const QString seeded = joinTimes(server_.origin()).value(QStringLiteral("10004"));
    ASSERT_FALSE(seeded.isEmpty());
    // Moves the clock so that the new member's join time differs from the seeded one; without
    // this, a server that gave everyone the same time would pass.
    nowMs_ += 3 * devserver::kDayMs;
    token = text(login()["data"]["accessToken"]);  // the first one has expired by now
    ASSERT_EQ(send("POST", "/im/group/30002/members", R"(["10003"])", token).json()["code"], 200);
    const QString joined = devserver::isoLocalTime(nowMs_);
    ASSERT_NE(joined, seeded);
    EXPECT_EQ(joinTimes(server_.origin()).value(QStringLiteral("10003")), joined);
    // Adding a member must not touch the times of those who were already in the group.
    EXPECT_EQ(joinTimes(server_.origin()).value(QStringLiteral("10004")), seeded);
    ASSERT_TRUE(server_.saveNow());

    const auto again = restart(DevServer::DataFolder::Restored);
    EXPECT_EQ(joinTimes(again->origin()).value(QStringLiteral("10003")), joined);
}

// A state file that cannot be read as a whole is set aside and the server starts from the demo
// data: nothing of it half applied, nothing of it overwritten.
TEST_F(DevServerDataFolderTest, ADamagedStateFileStartsFromTheDemoDataAndIsKeptAside) {
    ASSERT_EQ(server_.useDataFolder(folder_.path()), DevServer::DataFolder::Fresh);
    // This user exists only in the saved state and not in the demo data, so finding it later would
    // prove that part of a damaged file was applied.
    server_.data().addUser(QStringLiteral("ghost"), QStringLiteral("secret1"));
    Json good = server_.snapshot();
    // Each case starts from a fresh copy of the good state and breaks one place, so a failure
    // points to exactly that damage.
    auto damaged = [&](auto change) {
        Json state = good;
        change(state);
        return QByteArray::fromStdString(state.dump());
    };
    // The damage sits at different depths, from text that is cut off to one wrong field inside
    // otherwise valid parts. The later cases matter most: everything read before the bad spot is
    // fine and still must not be applied.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"not JSON", QByteArray("{\"version\": 1, \"data\": ")},
        {"unknown version", damaged([](Json& s) { s["version"] = 99; })},
        {"a damaged last part", damaged([](Json& s) { s["assistants"]["ai"] = 7; })},
        {"a file's bytes", damaged([](Json& s) { s["files"] = Json::array({{{"id", "1"}, {"name", "a"}, {"mimeType", ""}, {"tag", ""}, {"bytes", "%%%"}}}); })},
        {"a message without its id", damaged([](Json& s) { s["data"]["threads"][0]["messages"][0].erase("id"); })},
        {"a company without its members", damaged([](Json& s) { s["companies"]["companies"][0].erase("members"); })},
        {"a role's permissions not a list", damaged([](Json& s) { s["companies"]["companies"][0]["roles"][0]["permissions"] = "ALL"; })},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeStateFile(bytes);
        // Never started: loading the folder needs no open port.
        DevServer again;
        EXPECT_EQ(again.useDataFolder(folder_.path()), DevServer::DataFolder::Damaged);
        EXPECT_EQ(again.data().userByName(QStringLiteral("ghost")), nullptr);
        EXPECT_NE(again.data().userByName(QStringLiteral("demo")), nullptr);
        // Exactly one copy is expected per round, which holds only because the copy is removed at
        // the end of each round.
        const QStringList aside = QDir(folder_.path()).entryList({QStringLiteral("devserver-state.json.damaged-*")});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QDir(folder_.path()).filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Compared byte for byte, since the copy is the only place where the user's old state
        // survives.
        EXPECT_EQ(kept.readAll(), bytes);
        kept.remove();
        // A new state file, from the demo data, that reads back.
        EXPECT_TRUE(again.restoreSnapshot(Json::parse(stateFile().toStdString())));
    }
}

}  // namespace
