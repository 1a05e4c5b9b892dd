// The real REST client against the development server, in-process on a free port.
#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using devserver::DevServer;
using devserver::RecordedRequest;
using orvane::ApiRequest;
using orvane::AuthSession;
using orvane::ImApiClient;
using testing_support::await;

namespace {

// One device id for the sessions the server issues and for the client's own sign-in calls.
const QString kDeviceId = QStringLiteral("dev-1");

// GoogleTest builds a new fixture for each test, so the server, the directory, the client and both
// hook counters start fresh and no test sees requests or sessions left by another.
class ImApiClientDevServerTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so api_ is not used while still null.
    // The server has to start before the client is built, because baseUrl() must carry the port
    // that was picked at start.
    void SetUp() override {
        ASSERT_TRUE(server_.start(0));
        ASSERT_TRUE(dir_.isValid());
        api_ = std::make_unique<ImApiClient>(server_.baseUrl());
        // The hook has to return a coroutine task. This one only counts its calls, so a test can
        // tell one refresh from several.
        api_->setOnSessionRefreshed([this](const AuthSession&) -> QCoro::Task<void> {
            ++refreshedHookCalls_;
            co_return;
        });
        api_->setOnAuthExpired([this] { ++expiredHookCalls_; });
    }

    // Takes a session straight from the server object and hands it to the client. No HTTP request
    // is made, so nothing is added to the recorded requests that tests count. Calling it again
    // with another name replaces the session and so switches the user on the same client.
    void signIn(const char* username = "demo") {
        api_->setSession(AuthSession::fromJson(server_.issueSession(QString::fromLatin1(username), kDeviceId)));
    }

    // Only builds a path inside the temporary directory; no file is created, so a test may check
    // that a failed download left nothing there.
    QString savePath(const char* name = "saved.bin") const { return dir_.filePath(QString::fromLatin1(name)); }

    // Every request the server saw whose decoded path begins with the given segments.
    QList<RecordedRequest> seen(const QStringList& prefix) const {
        QList<RecordedRequest> matching;
        for (const RecordedRequest& request : server_.requests()) {
            // mid() returns fewer items when the path is shorter than the prefix, so such a
            // request simply does not match. The prefix im, user matches /im/user/me and
            // /im/user/10002 but not /im/auth/refresh.
            if (request.segments.mid(0, prefix.size()) == prefix) matching.append(request);
        }
        return matching;
    }

    // Members are destroyed in reverse order, so the client goes away before the directory it
    // saves into and the server it talks to. Keep api_ below both.
    DevServer server_;
    QTemporaryDir dir_;
    std::unique_ptr<ImApiClient> api_;
    int refreshedHookCalls_ = 0;
    int expiredHookCalls_ = 0;
};

// The error the task fails with; a test failure when it succeeds or fails otherwise.
template <typename Error, typename Task>
std::optional<Error> expectFailure(Task&& task) {
    // await() rethrows what the task threw. The wanted type is caught first; another
    // std::exception is reported with its text, so a wrong kind of error can be told from a
    // missing one.
    try {
        await(std::forward<Task>(task));
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "failed with another error: " << other.what();
        return std::nullopt;
    }
    // Reached only when the task completed normally. ADD_FAILURE does not stop the test, so
    // callers that read the error need ASSERT_TRUE on the result before dereferencing it.
    ADD_FAILURE() << "the call did not fail";
    return std::nullopt;
}

// In these login calls the password is the fourth argument, the login source the fifth and the
// username the last.
TEST_F(ImApiClientDevServerTest, PasswordSignInRegistrationAndLoginSources) {
    const AuthSession session = await(api_->login(kDeviceId, QStringLiteral("workstation"), QStringLiteral("Linux"),
                                                  QStringLiteral("demo123"), QString(), QStringLiteral("demo")));
    EXPECT_EQ(session.userId(), QStringLiteral("10001"));
    // An empty optional never equals a session, so this also proves that login() stored the
    // session as well as returning it.
    EXPECT_EQ(api_->session(), session);
    EXPECT_EQ(server_.userForAccessToken(session.accessToken()), QStringLiteral("10001"));
    const auto login = server_.requestsTo(QStringLiteral("/im/auth/login")).last();
    EXPECT_FALSE(login.hasHeader("Authorization"));

    // No setSession() call comes before this request: it works on the session that login() stored.
    const orvane::Json me = await(api_->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));
    EXPECT_EQ(me["nickname"], "陈晓明");

    const auto refused = expectFailure<ImApiException>(api_->login(
        kDeviceId, QStringLiteral("workstation"), QStringLiteral("Linux"), QStringLiteral("nope"), QString(),
        QStringLiteral("demo")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), QStringLiteral("[400] 账号或密码错误"));
    // A refused login must leave the earlier session in place, so a mistyped password does not
    // sign the user out.
    EXPECT_EQ(api_->session(), session);

    const QList<orvane::LoginSource> sources = await(api_->fetchLoginSources());
    ASSERT_EQ(sources.size(), 2);
    // The same password call with a source named leads to a different account, 10006 instead of
    // 10001.
    const AuthSession viaSource =
        await(api_->login(kDeviceId, QStringLiteral("workstation"), QStringLiteral("Linux"), QStringLiteral("demo123"),
                          QStringLiteral("orvane-oa"), QStringLiteral("oa_sunli")));
    EXPECT_EQ(viaSource.userId(), QStringLiteral("10006"));

    const AuthSession registered =
        await(api_->registerAccount(kDeviceId, QStringLiteral("secret99"), QStringLiteral("new_user_1")));
    // The new account's id is not known beforehand, so the test only asks that the token belongs
    // to some user.
    EXPECT_TRUE(server_.userForAccessToken(registered.accessToken()));
    EXPECT_EQ(api_->session(), registered);
}

TEST_F(ImApiClientDevServerTest, RefreshRotatesAndTheOldRefreshTokenIsRefused) {
    signIn();
    // A copy, because refresh() replaces the client's session and the spent tokens are needed
    // again below.
    const AuthSession first = *api_->session();
    const AuthSession second = await(api_->refresh(first));
    EXPECT_NE(second.refreshToken(), first.refreshToken());
    EXPECT_EQ(api_->session(), second);
    EXPECT_TRUE(server_.userForAccessToken(second.accessToken()));

    // Another client that still holds the spent refresh token is refused and signed out.
    ImApiClient stale(server_.baseUrl());
    int staleExpired = 0;
    stale.setOnAuthExpired([&] { ++staleExpired; });
    // This client was never given a session; refresh() works from the one passed in. The server
    // has already exchanged that refresh token, hence the 401 and a single call of the expiry
    // hook.
    const auto error = expectFailure<HttpClientException>(stale.refresh(first));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 401);
    EXPECT_EQ(staleExpired, 1);
}

TEST_F(ImApiClientDevServerTest, QrChallengeConfirmedOnThePhoneSignsIn) {
    const orvane::DesktopQrLoginChallenge challenge =
        await(api_->createDesktopQrLogin(kDeviceId, QStringLiteral("workstation"), QStringLiteral("Linux")));
    EXPECT_EQ(challenge.ticket, server_.latestQrTicket());
    // The eight-byte PNG signature. It holds no zero byte, so the comparison covers the whole
    // literal.
    EXPECT_TRUE(challenge.imageBytes.startsWith("\x89PNG\r\n\x1a\n"));

    // Each poll needs both the poll token and the ticket. The status moves from WAITING_SCAN to
    // WAITING_CONFIRMATION to AUTHORIZED, and the test drives the phone's side by calling the
    // server object directly between polls.
    EXPECT_EQ(await(api_->pollDesktopQrLogin(challenge.pollToken, challenge.ticket)).status,
              QStringLiteral("WAITING_SCAN"));
    ASSERT_TRUE(server_.scanQr(challenge.ticket, QStringLiteral("demo")));
    const orvane::DesktopQrLoginPoll scanned = await(api_->pollDesktopQrLogin(challenge.pollToken, challenge.ticket));
    EXPECT_EQ(scanned.status, QStringLiteral("WAITING_CONFIRMATION"));
    EXPECT_EQ(scanned.scannerNickname, QStringLiteral("陈晓明"));

    // The last argument is the phone's choice of automatic login, which comes back as autoLogin in
    // the next poll.
    ASSERT_TRUE(server_.confirmQr(challenge.ticket, QStringLiteral("demo"), true));
    const orvane::DesktopQrLoginPoll confirmed = await(api_->pollDesktopQrLogin(challenge.pollToken, challenge.ticket));
    EXPECT_EQ(confirmed.status, QStringLiteral("AUTHORIZED"));
    EXPECT_TRUE(confirmed.autoLogin);
    // The session is optional in a poll result, so it is checked before the token is read from it.
    ASSERT_TRUE(confirmed.login);
    EXPECT_EQ(server_.userForAccessToken(confirmed.login->accessToken()), QStringLiteral("10001"));

    // The first challenge is already authorised, so the rejection needs a new one with its own
    // ticket and poll token.
    const orvane::DesktopQrLoginChallenge other =
        await(api_->createDesktopQrLogin(kDeviceId, QStringLiteral("workstation"), QStringLiteral("Linux")));
    ASSERT_TRUE(server_.rejectQr(other.ticket));
    const orvane::DesktopQrLoginPoll rejected = await(api_->pollDesktopQrLogin(other.pollToken, other.ticket));
    EXPECT_EQ(rejected.status, QStringLiteral("REJECTED"));
    EXPECT_TRUE(rejected.isTerminal());
}

TEST_F(ImApiClientDevServerTest, ThreeConcurrent401sMakeOneRefreshAndThreeResends) {
    signIn();
    // Only the server's view changes: the client still holds the old access token and learns of
    // the expiry from the 401 replies.
    server_.expireAccessTokens();
    // A slow refresh makes sure all three failures queue up while it runs.
    server_.setDelay(50, QStringLiteral("/im/auth/refresh"));
    // Drops earlier records so that the counts below cover just the three calls and their refresh.
    server_.clearRequests();

    // A QCoro task starts running when it is called, so all three requests are under way before
    // the first await. Awaiting each call on its own line would run them one after another and
    // test nothing about sharing a refresh.
    auto me = api_->requestMap(ApiRequest::get(QStringLiteral("/user/me")));
    auto peer = api_->requestMap(ApiRequest::get(orvane::apiPath(u"/user/{}", {QStringLiteral("10002")})));
    auto list = api_->requestMap(ApiRequest::get(QStringLiteral("/user/10003")));
    // QCoro tasks can be moved but not copied, so each is handed over to await().
    EXPECT_EQ(await(std::move(me))["userId"], "10001");
    EXPECT_EQ(await(std::move(peer))["nickname"], "李娜");
    EXPECT_EQ(await(std::move(list))["nickname"], "王强");

    EXPECT_EQ(server_.requestsTo(QStringLiteral("/im/auth/refresh")).size(), 1);
    EXPECT_EQ(refreshedHookCalls_, 1);
    EXPECT_EQ(expiredHookCalls_, 0);
    // Read after the calls have finished, so this is the token from the refresh. Requests sent
    // before it carry the old one and do not match.
    const QByteArray fresh = "Bearer " + api_->session()->accessToken().toUtf8();
    // The prefix leaves out the refresh request, which lies under /im/auth.
    const QList<RecordedRequest> calls = seen({QStringLiteral("im"), QStringLiteral("user")});
    ASSERT_EQ(calls.size(), 6);  // three refused, three re-sent
    int resent = 0;
    for (const RecordedRequest& call : calls) resent += call.header("Authorization") == fresh ? 1 : 0;
    EXPECT_EQ(resent, 3);
}

TEST_F(ImApiClientDevServerTest, OnlyARefusedRefreshEndsTheSession) {
    signIn();
    const AuthSession before = *api_->session();
    server_.expireAccessTokens();
    // Only the refresh fails, and only once. The request first gets its 401, then the refresh
    // meets a 500, which says nothing about whether the refresh token is still valid.
    server_.failRequests(500, 1, QStringLiteral("/im/auth/refresh"));
    const auto transient = expectFailure<HttpClientException>(
        api_->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));
    ASSERT_TRUE(transient);
    // The caller sees the session-expired text even though the session is kept and the expiry hook
    // stays silent, so that text alone does not mean the user was signed out.
    EXPECT_EQ(transient->message(), ImApiClient::kSessionExpiredText);
    EXPECT_EQ(expiredHookCalls_, 0);
    EXPECT_EQ(api_->session(), before);

    // Now the refresh token the client holds is out of date too, so the next refresh is truly
    // refused. The access token is still expired from above, which is what sets that refresh off.
    server_.rotateRefreshTokens();
    expectFailure<HttpClientException>(api_->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));
    // At least one call is required; the exact number is left open.
    EXPECT_GE(expiredHookCalls_, 1);
}

TEST_F(ImApiClientDevServerTest, SilentServerHitsTheInactivityTimeout) {
    signIn();
    api_->setInactivityTimeoutMs(150);
    // The ten-second delay is far beyond the 150 ms limit, so the client gives up first. Fault
    // paths include the /im prefix, while request paths given to the client leave it out.
    server_.setDelay(10'000, QStringLiteral("/im/user/me"));
    const auto error = expectFailure<HttpClientException>(
        api_->requestMap(ApiRequest::get(QStringLiteral("/user/me"))));
    ASSERT_TRUE(error);
    // Zero stands for no HTTP status at all, since no reply arrived.
    EXPECT_EQ(error->statusCode(), 0);
    // With the delay gone the same request succeeds, which shows that a timeout harms neither the
    // client nor its session.
    server_.clearFaults();
    EXPECT_EQ(await(api_->requestMap(ApiRequest::get(QStringLiteral("/user/me"))))["userId"], "10001");
}

TEST_F(ImApiClientDevServerTest, UploadThenDownloadOnTheServersOwnPath) {
    signIn();
    // The Chinese file name checks that a name outside ASCII survives the upload.
    QFile source(dir_.filePath(QStringLiteral("会议纪要.txt")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("第一项：发布计划\n");
    // Closing flushes the buffered text to disk before uploadFile() reads the file by name.
    source.close();

    const UploadedFile uploaded = await(api_->uploadFile(source.fileName(), QStringLiteral("chat-file")));
    EXPECT_EQ(uploaded.originalName, QStringLiteral("会议纪要.txt"));
    EXPECT_EQ(server_.file(uploaded.fileId)->tag, QStringLiteral("chat-file"));

    await(api_->downloadFile(uploaded.downloadUrl, savePath()));
    QFile saved(savePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("第一项：发布计划\n"));
    // The download is the last request recorded, and on this path it does carry the bearer token.
    EXPECT_EQ(server_.requests().last().header("Authorization"), "Bearer " + api_->session()->accessToken().toUtf8());
}

TEST_F(ImApiClientDevServerTest, DownloadFromAnotherHostCarriesNoCredentials) {
    signIn();
    const QString id = server_.addFile(QStringLiteral("photo.png"), "PNG-BYTES", QString());
    await(api_->downloadFile(server_.origin() + DevServer::otherHostRedirectPath(id), savePath()));

    const QList<RecordedRequest>& requests = server_.requests();
    // One request for the redirect and one for the file itself. signIn() and addFile() act on the
    // server object and leave no record, so no clearing is needed first.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[1].host, RecordedRequest::Host::Other);
    // Both the token and the headers that describe the client must be dropped when the redirect
    // leaves the server's host.
    EXPECT_FALSE(requests[1].hasHeader("Authorization"));
    EXPECT_FALSE(requests[1].hasHeader("X-Device-Id"));
    EXPECT_FALSE(requests[1].hasHeader("X-Platform"));
    QFile saved(savePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("PNG-BYTES"));

    // A public file path on the server's own host gets no credentials either.
    server_.clearRequests();
    await(api_->downloadFile(server_.origin() + QStringLiteral("/im/file/redirect-public/") + id, savePath("b")));
    ASSERT_EQ(server_.requests().size(), 2);
    // The host is unchanged here, so the path also decides whether credentials are sent: the
    // redirecting request and the public file path are treated differently.
    EXPECT_EQ(server_.requests()[1].path, DevServer::publicDownloadPath(id).toUtf8());
    EXPECT_FALSE(server_.requests()[1].hasHeader("Authorization"));
}

TEST_F(ImApiClientDevServerTest, SixRedirectsFailWithoutAPartialFile) {
    signIn();
    const QString id = server_.addFile(QStringLiteral("a.bin"), "DATA", QString());
    // Six redirects would take seven requests to reach the file, more than the client allows for
    // one download.
    const auto error = expectFailure<ImApiException>(
        api_->downloadFile(server_.origin() + DevServer::redirectChainPath(6, id), savePath()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("文件下载失败，请稍后重试"));
    // Counting the chain requests shows that the client stopped at its own limit and did not
    // follow the chain to its end.
    EXPECT_EQ(seen({QStringLiteral("im"), QStringLiteral("file"), QStringLiteral("redirect-chain")}).size(),
              ImApiClient::kMaxDownloadRequests);
    EXPECT_FALSE(QFile::exists(savePath()));
    // Looks at hidden entries as well, so a temporary file under another name would also be
    // noticed. The test has put nothing in the directory itself, so it must be empty.
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // Four redirects (five requests, relative Locations) still arrive.
    await(api_->downloadFile(server_.origin() + DevServer::redirectChainPath(4, id), savePath()));
    QFile saved(savePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("DATA"));
}

TEST_F(ImApiClientDevServerTest, PathBuilderKeepsAValueInsideOneSegment) {
    signIn();
    // Holds a slash, parent steps, a question mark and a hash, each of which would change the path
    // or cut it short if it were sent unescaped.
    const QString hostile = QStringLiteral("ab/../../x?y#z");
    const auto error = expectFailure<ImApiException>(
        api_->requestMap(ApiRequest::get(orvane::apiPath(u"/user/{}", {hostile}))));
    ASSERT_TRUE(error);
    // The answer is about an unknown user, so the request reached the user lookup and not some
    // other path.
    EXPECT_EQ(error->message(), QStringLiteral("[404] 用户不存在"));
    const RecordedRequest& request = server_.requests().last();
    // Decoded, the value is still one third segment with its slashes inside. In the raw target
    // below the first slash is %2F, and no question mark begins a query.
    EXPECT_EQ(request.segments, (QStringList{QStringLiteral("im"), QStringLiteral("user"), hostile}));
    EXPECT_TRUE(request.target.startsWith("/im/user/ab%2F"));
    EXPECT_FALSE(request.target.contains('?'));
}

}  // namespace

// One client changes user through signIn(), so the same conversation is seen in turn by an
// outsider and by two members.
TEST_F(ImApiClientDevServerTest, MessageActionsHonourMembershipAndAreKeptPerUser) {
    ConversationFields f;
    f.type = ConversationType::Group;
    f.targetId = QStringLiteral("30002");  // demo, lina and zhaomin; not wangqiang
    const Conversation badminton(std::move(f));

    signIn("wangqiang");
    auto refused = expectFailure<ImApiException>(api_->deleteMessage(badminton, QStringLiteral("50016")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), QStringLiteral("[403] 你不是该群成员"));

    signIn("demo");
    // The id is copied into a string within this statement, while the temporary history list still
    // exists.
    const QString first = QString::fromStdString(await(api_->fetchHistory(badminton)).first()["id"].get<std::string>());
    await(api_->deleteMessage(badminton, first));
    for (const orvane::Json& m : await(api_->fetchHistory(badminton)))
        EXPECT_NE(QString::fromStdString(m["id"].get<std::string>()), first);
    signIn("lina");
    // For lina the message is still the first in the history: demo's deletion hid it from demo
    // alone.
    EXPECT_EQ(QString::fromStdString(await(api_->fetchHistory(badminton)).first()["id"].get<std::string>()), first);

    // A reaction taken back is gone; a text message has nothing to transcribe.
    ChatMessageFields m;
    // The server id and the conversation type are the only fields set for the reaction calls
    // below.
    m.serverId = first;
    m.conversationType = ConversationType::Group;
    const ChatMessage message(std::move(m));
    await(api_->setReaction(message, QStringLiteral("🎉"), true));
    EXPECT_EQ(await(api_->fetchReactions(message)).size(), 1);
    await(api_->setReaction(message, QStringLiteral("🎉"), false));
    EXPECT_TRUE(await(api_->fetchReactions(message)).isEmpty());
    auto notVoice = expectFailure<ImApiException>(api_->transcribeAudio(first, 2));
    ASSERT_TRUE(notVoice);
    EXPECT_EQ(notVoice->message(), QStringLiteral("[400] 仅支持语音消息"));

    // The assistant's conversations: the newest first, and activating makes one current.
    const auto older = await(api_->createAiAgentConversation(QStringLiteral("旧")));
    const auto newer = await(api_->createAiAgentConversation(QStringLiteral("新")));
    // The list order follows creation, but the current conversation follows activation: after the
    // older one is activated it is current although a newer one exists.
    EXPECT_EQ(await(api_->listAiAgentConversations()).first().id, newer.id);
    EXPECT_EQ(await(api_->activateAiAgentConversation(older.id)).id, older.id);
    EXPECT_EQ(await(api_->getCurrentAiAgentConversation()).id, older.id);
}

TEST_F(ImApiClientDevServerTest, ConversationSearchFiltersTheStoredMessages) {
    ConversationFields g;
    g.type = ConversationType::Group;
    g.targetId = QStringLiteral("30001");
    const Conversation group(std::move(g));
    ConversationFields p;
    p.type = ConversationType::Private;
    p.targetId = QStringLiteral("10002");
    const Conversation withLina(std::move(p));

    // A picture and a text with a web address beside the seeded texts.
    devserver::DemoThread& thread = *server_.data().mutableGroupThread(QStringLiteral("30001"));
    // Written directly into the server's stored thread, so sender, type and time are set by hand.
    // Its time is the present, which keeps it out of the time window tested below.
    devserver::DemoMessage picture;
    picture.senderId = QStringLiteral("10002");
    picture.text = QStringLiteral("[图片]");
    picture.msgType = QStringLiteral("image");
    picture.sendTimeMs = QDateTime::currentMSecsSinceEpoch();
    server_.data().appendMessage(thread, picture);
    // The second argument names the receiver of a private message and the third the group, so one
    // of the two is left empty.
    ASSERT_TRUE(server_.pushChatMessage(QStringLiteral("lina"), {}, QStringLiteral("30001"),
                                        QStringLiteral("规格见 HTTPS://Example.com/Spec")));
    signIn("demo");

    // Keeps the hits in the order received, so the list comparisons below check order as well as
    // content.
    auto texts = [](const QList<orvane::ConversationSearchHit>& hits) {
        QStringList out;
        for (const auto& h : hits) out << h.summary();
        return out;
    };
    // The group path's own field names read as the common shape.
    const auto synced = await(api_->searchConversation(group, QStringLiteral(" 消息同步 ")));
    // The spaces around the keyword do not prevent the match. Another seeded text contains only
    // 同步, so a single hit shows that the whole keyword has to match.
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced[0].senderId, QStringLiteral("10001"));
    EXPECT_EQ(synced[0].effectiveSenderName(), QStringLiteral("陈晓明"));
    EXPECT_FALSE(synced[0].effectiveMessageId().isEmpty());
    EXPECT_TRUE(synced[0].sendTime.has_value());

    // The stored text has Example.com, so matching ignores case. The link filter in the next check
    // likewise accepts the upper-case HTTPS.
    EXPECT_EQ(texts(await(api_->searchConversation(group, QStringLiteral("example.COM")))),
              QStringList{QStringLiteral("规格见 HTTPS://Example.com/Spec")});
    EXPECT_EQ(texts(await(api_->searchConversation(group, {}, QStringLiteral("link")))),
              QStringList{QStringLiteral("规格见 HTTPS://Example.com/Spec")});
    EXPECT_EQ(texts(await(api_->searchConversation(group, {}, QStringLiteral("media")))),
              QStringList{QStringLiteral("[图片]")});
    // A filter that nothing matches gives an empty list, not an error.
    EXPECT_TRUE(await(api_->searchConversation(group, {}, QStringLiteral("file"))).isEmpty());
    EXPECT_EQ(texts(await(api_->searchConversation(group, {}, std::nullopt, QStringLiteral("10004")))),
              QStringList{QStringLiteral("辛苦大家，周五下午茶我请 ☕")});

    // The seeded texts lie 15, 120, 650, 700 and 720 minutes back: a range keeps its ends.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = 60'000;
    // The window runs from 701 to 100 minutes back: 120, 650 and 700 fall inside, 15 and 720
    // outside. The spare minute beyond 700 covers the time that has passed since the texts were
    // seeded.
    const auto window = await(api_->searchConversation(group, {}, std::nullopt, std::nullopt, now - 701 * minute,
                                                       now - 100 * minute));
    EXPECT_EQ(texts(window), (QStringList{QStringLiteral("我这边消息同步的问题已经修复，等待验证"),
                                          QStringLiteral("设计稿有两处更新，已同步到共享盘"),
                                          QStringLiteral("收到，登录模块的回归测试今天能跑完")}));

    // The private path, by the peer's id; the newest hit first and one page of 30 at most.
    const auto schedule = await(api_->searchConversation(withLina, QStringLiteral("排期")));
    ASSERT_EQ(schedule.size(), 1);
    EXPECT_EQ(schedule[0].effectiveSenderName(), QStringLiteral("李娜"));
    // Five more than a page holds. They are sent in rising order, so number 35 is the newest and
    // has to lead the 30 that come back.
    for (int i = 1; i <= 35; ++i)
        ASSERT_TRUE(server_.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {},
                                            QStringLiteral("批量 %1").arg(i)));
    const auto many = await(api_->searchConversation(withLina, QStringLiteral("批量")));
    ASSERT_EQ(many.size(), 30);
    EXPECT_EQ(many.first().summary(), QStringLiteral("批量 35"));

    signIn("wangqiang");
    ConversationFields b;
    b.type = ConversationType::Group;
    b.targetId = QStringLiteral("30002");
    // Membership is checked for searches too: without a keyword or filter, an outsider gets the
    // same refusal as for deleting a message.
    auto refused = expectFailure<ImApiException>(api_->searchConversation(Conversation(std::move(b)), {}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), QStringLiteral("[403] 你不是该群成员"));
}
