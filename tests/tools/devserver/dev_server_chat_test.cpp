// The development server's chat: two users on the realtime channel (plain JSON text frames)
// and the real REST client for history, read marks and recalls.
#include "data/remote/im_api_client.h"
#include "devserver/realtime/dev_chat_link.h"
#include "support/test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

using devserver::DevRealtimeServer;
using devserver::DevServer;
using devserver::Json;
using orvane::AuthSession;
using orvane::HistorySlice;
using orvane::ImApiClient;
using testing_support::await;
using testing_support::waitUntil;

namespace {

// The seeded ids behind the sign-in names demo and lina: the tests sign in by name, while packets
// and conversations carry these ids.
const QString kDemoId = QStringLiteral("10001");
const QString kLinaId = QStringLiteral("10002");

// One signed-in user: a REST client and a realtime socket that collects what arrives.
struct User {
    // The session is filled in first by signIn, because the REST client and the socket's address
    // both need its token.
    AuthSession session;
    std::unique_ptr<ImApiClient> api;
    // signIn's handler keeps a reference to the whole User, so a User must not be moved or copied
    // elsewhere once signed in: new packets would still land in the old object.
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    // Packets in order of arrival, added only by signIn's handler while an event loop runs. Tests
    // may clear it to forget earlier traffic.
    std::vector<Json> packets;

    // Copies of the packets whose messageType is `kind`, in order of arrival. They are copies
    // because `packets` may grow and move its elements in the next wait; a packet without a
    // messageType is skipped.
    std::vector<Json> ofKind(const char* kind) const {
        std::vector<Json> out;
        for (const Json& p : packets)
            if (p.value("messageType", std::string()) == kind) out.push_back(p);
        return out;
    }
    // Only queues the frame; nothing can be expected back before the event loop runs again, so
    // callers follow it with waitUntil.
    void send(const Json& packet) { socket->sendTextMessage(QString::fromStdString(packet.dump())); }
};

// Builds the packet a client sends for one text message. `targetKey` must fit `kind`: "receiverId"
// for "single", "groupId" for "group". There is no message id in it, as the server assigns one and
// returns it in the receipt, which the sender matches by clientId.
Json textPacket(const char* kind, const std::string& targetKey, const QString& targetId, const std::string& clientId,
                const std::string& text) {
    return Json{{"messageType", kind},
                {"msgType", "text"},
                {"version", 0},
                {"messageStatus", ""},
                {"content",
                 {{targetKey, targetId.toStdString()},
                  {"content", Json::array({{{"type", "text"}, {"value", text}}})},
                  {"contentText", text},
                  {"msgType", "text"},
                  {"clientId", clientId}}},
                {"clientId", clientId}};
}

// Both servers run inside the test process, each on its own port, and users are signed in by the
// tests that need them.
class DevServerChatTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test meets a half-started pair
    // of servers. linkChat comes last, when both are listening, and joins REST changes with
    // realtime packets.
    void SetUp() override {
        ASSERT_TRUE(server_.start(0));
        ASSERT_TRUE(realtime_.listen(0));
        devserver::linkChat(server_, realtime_);
    }

    // Takes the session straight from the server instead of going through a login call, then
    // connects the REST client and the socket with it. The check at the end is an EXPECT because
    // ASSERT needs a function returning void.
    User& signIn(User& user, const char* username) {
        user.session = AuthSession::fromJson(server_.issueSession(QString::fromLatin1(username)));
        user.api = std::make_unique<ImApiClient>(server_.baseUrl());
        user.api->setSession(user.session);
        // Connected before open(), so that not even the first packet is missed. The handler lives
        // as long as the socket, which `user` owns.
        QObject::connect(user.socket.get(), &QWebSocket::textMessageReceived, [&user](const QString& text) {
            user.packets.push_back(Json::parse(text.toStdString()));
        });
        user.socket->open(QUrl(realtime_.url() + QStringLiteral("?access_token=") + user.session.accessToken()));
        EXPECT_TRUE(waitUntil([&] { return user.socket->state() == QAbstractSocket::ConnectedState; }));
        return user;
    }

    // The server's unread count as `user` sees it, or -1 when the conversation is not in the list,
    // so that a missing conversation cannot pass for a read one.
    qint64 unreadOf(User& user, const QString& targetId) {
        for (const Conversation& c : await(user.api->fetchConversations()))
            if (c.targetId() == targetId) return c.unreadCount();
        return -1;
    }

    // Declared before realtime_, whose callback uses it: members are destroyed in reverse order,
    // so the users' sockets go first, then the realtime server, then this one.
    DevServer server_;
    DevRealtimeServer realtime_{[this](const QString& token) { return server_.userForAccessToken(token); }};
    User demo_;
    User lina_;
};

}  // namespace

// Follows one message through its whole life: sent, delivered, counted, read and recalled. Each
// step builds on the state the one before left.
TEST_F(DevServerChatTest, PrivateMessageReachesThePeerWithReceiptHistoryAndUnread) {
    signIn(demo_, "demo");
    signIn(lina_, "lina");
    // A starting count of 0, not -1, shows that the conversation already exists and that the later
    // 1 comes from this message alone.
    ASSERT_EQ(unreadOf(lina_, kDemoId), 0);

    demo_.send(textPacket("single", "receiverId", kLinaId, "c1", "你好"));
    // Receipt and delivery travel over two sockets and may arrive in either order, so the wait
    // covers both.
    ASSERT_TRUE(waitUntil([&] { return !demo_.ofKind("receipt").empty() && !lina_.ofKind("single").empty(); }));
    const Json receipt = demo_.ofKind("receipt")[0];
    EXPECT_EQ(receipt["clientId"], "c1");
    EXPECT_EQ(receipt["result"], "success");
    const Json delivered = lina_.ofKind("single")[0];
    // Sender and receiver must know the message by one id, or a later recall could not be matched
    // on both sides.
    EXPECT_EQ(delivered["id"], receipt["messageId"]);
    EXPECT_EQ(delivered["senderId"], kDemoId.toStdString());
    EXPECT_EQ(delivered["receiverId"], kLinaId.toStdString());
    EXPECT_EQ(delivered["messageContent"]["contentText"], "你好");
    EXPECT_TRUE(demo_.ofKind("single").empty());  // the sender's receipt stands in for it

    // REST sees the same message after the previous newest one, and counts it unread.
    const QString id = QString::fromStdString(receipt["messageId"].get<std::string>());
    // Copies the row out, since the fetched list ends with the loop. With no match an empty
    // Conversation stands in.
    const Conversation conversation = [&] {
        for (const Conversation& c : await(lina_.api->fetchConversations()))
            if (c.targetId() == kDemoId) return c;
        return Conversation(ConversationFields{});
    }();
    EXPECT_EQ(conversation.unreadCount(), 1);
    // Id 50000 lies before the new message, so the slice must end with it.
    const HistorySlice after = await(lina_.api->fetchHistoryAfter(conversation, QString::number(50000)));
    EXPECT_FALSE(after.messages.isEmpty());
    EXPECT_EQ(after.messages.last()["id"], id.toStdString());
    EXPECT_EQ(after.messages.last()["clientId"], "c1");
    // The start id itself is excluded: after the newest message comes nothing.
    EXPECT_TRUE(await(lina_.api->fetchHistoryAfter(conversation, id)).messages.isEmpty());

    // Reading it clears the count and tells the reader's devices.
    await(lina_.api->markRead(conversation));
    EXPECT_EQ(unreadOf(lina_, kDemoId), 0);
    // markRead is a REST call, yet its effect also comes over the socket, possibly after the call
    // has returned.
    ASSERT_TRUE(waitUntil([&] { return !lina_.ofKind("sync").empty(); }));
    EXPECT_EQ(lina_.ofKind("sync")[0]["subType"], "conversation_read");
    EXPECT_EQ(lina_.ofKind("sync")[0]["payload"]["targetId"], kDemoId.toStdString());
    EXPECT_EQ(lina_.ofKind("sync")[0]["payload"]["conversationType"], 0);

    // Only the sender may recall; every member hears of it.
    EXPECT_THROW(await(lina_.api->recallMessage(conversation, id)), ImApiException);
    // A conversation is named by the other side: lina's targets demo, so demo's view of the same
    // chat is built here with lina as its target.
    ConversationFields demoSide;
    demoSide.targetId = kLinaId;
    await(demo_.api->recallMessage(Conversation(demoSide), id));
    // lina has two syncs by now, the read mark and then the recall; demo has just the recall,
    // because the read mark went to lina alone.
    ASSERT_TRUE(waitUntil([&] { return demo_.ofKind("sync").size() == 1 && lina_.ofKind("sync").size() == 2; }));
    EXPECT_EQ(lina_.ofKind("sync")[1]["subType"], "message_recall");
    EXPECT_EQ(lina_.ofKind("sync")[1]["payload"]["messageId"], id.toStdString());
    const auto page = await(lina_.api->fetchHistory(conversation));
    // A recalled message keeps its place in the history and is marked with status 3 instead of
    // being removed.
    EXPECT_EQ(page.last()["status"], 3);
}

TEST_F(DevServerChatTest, GroupDeliveryMembershipAndReceiptSwitches) {
    signIn(demo_, "demo");
    signIn(lina_, "lina");
    // 周末羽毛球群 (30002): demo and lina are members; 30003 does not exist.
    server_.setWithholdReceipts(true);
    // Withholding affects only the receipt; the message is still delivered to lina.
    demo_.send(textPacket("group", "groupId", QStringLiteral("30002"), "g1", "周六见"));
    ASSERT_TRUE(waitUntil([&] { return !lina_.ofKind("group").empty(); }));
    EXPECT_EQ(lina_.ofKind("group")[0]["groupId"], "30002");
    // A packet that should not come gives nothing to wait for, so the test gives it 50 ms to show
    // up.
    QTest::qWait(50);
    EXPECT_TRUE(demo_.ofKind("receipt").empty());

    server_.setWithholdReceipts(false);
    // With a delay of 200 ms the receipt must be absent after 50 ms and arrive later.
    server_.setReceiptDelayMs(200);
    demo_.send(textPacket("group", "groupId", QStringLiteral("30003"), "g2", "x"));
    QTest::qWait(50);
    EXPECT_TRUE(demo_.ofKind("receipt").empty());
    ASSERT_TRUE(waitUntil([&] { return !demo_.ofKind("receipt").empty(); }));
    // The first receipt is that of g2: the one withheld for g1 is not sent afterwards when the
    // switch is turned off.
    EXPECT_EQ(demo_.ofKind("receipt")[0]["clientId"], "g2");
    EXPECT_EQ(demo_.ofKind("receipt")[0]["result"], "failed");
    EXPECT_EQ(lina_.ofKind("group").size(), 1u);
}

TEST_F(DevServerChatTest, AdminPushReachesEveryMemberAndRecallIsAnnounced) {
    signIn(demo_, "demo");
    signIn(lina_, "lina");
    // The arguments are sender name, receiver name, group id and text, with the receiver or the
    // group left empty. The result is the new message's id, or nothing when the push is refused.
    const auto id = server_.pushChatMessage(QStringLiteral("lina"), QStringLiteral("demo"), {}, QStringLiteral("在吗"));
    ASSERT_TRUE(id);
    // Unlike a message typed on a socket, a pushed one also reaches its sender, who has no receipt
    // to show for it.
    ASSERT_TRUE(waitUntil([&] { return !demo_.ofKind("single").empty() && !lina_.ofKind("single").empty(); }));
    EXPECT_EQ(demo_.ofKind("single")[0]["senderId"], kLinaId.toStdString());
    EXPECT_FALSE(server_.pushChatMessage(QStringLiteral("nobody"), QStringLiteral("demo"), {}, QStringLiteral("x")));
    EXPECT_FALSE(server_.pushChatMessage(QStringLiteral("wangqiang"), {}, QStringLiteral("30002"), QStringLiteral("x")));

    EXPECT_TRUE(server_.recallChatMessage(*id));
    // A message can be recalled once; the second try reports false.
    EXPECT_FALSE(server_.recallChatMessage(*id));
    ASSERT_TRUE(waitUntil([&] { return !demo_.ofKind("sync").empty(); }));
    EXPECT_EQ(demo_.ofKind("sync")[0]["payload"]["messageId"], id->toStdString());
}

// Every way into a group tells its members: lina, a member of both groups, gets a "system" tip
// when 许阳 joins through a share link, accepts an invitation and has his join request approved.
TEST_F(DevServerChatTest, EveryWayIntoAGroupPostsATipToItsMembers) {
    signIn(demo_, "demo");
    signIn(lina_, "lina");
    // Local to the test, so its socket is gone before the fixture's servers are.
    User xu;
    signIn(xu, "xuyang");
    // Texts of the tips lina received for one group. Comparing the whole list, not just its first
    // entry, also proves that a single tip came.
    const auto tipsIn = [&](const char* groupId) {
        std::vector<std::string> texts;
        for (const Json& p : lina_.ofKind("group"))
            if (p["groupId"] == groupId && p["messageContent"]["msgType"] == "system")
                texts.push_back(p["messageContent"]["contentText"].get<std::string>());
        return texts;
    };
    // Takes 许阳 out again so that he can join by the next way, and forgets lina's packets so that
    // an old tip cannot satisfy the next wait.
    const auto leave = [&](const QString& groupId) {
        await(xu.api->quitGroup(groupId));
        lina_.packets.clear();
    };

    // A share link of demo's into 周末羽毛球群 (30002).
    const orvane::ShareLink link = await(demo_.api->createGroupInviteShare(QStringLiteral("30002"), {}));
    await(xu.api->acceptShare(link.shortCode, false));
    ASSERT_TRUE(waitUntil([&] { return !tipsIn("30002").empty(); }));
    EXPECT_EQ(tipsIn("30002"), std::vector<std::string>{"许阳 通过分享链接加入了群聊"});
    leave(QStringLiteral("30002"));

    // lina's invitation into the same group, accepted in 许阳's notice centre.
    QNetworkAccessManager network;
    // The caller owns a QNetworkReply, hence the unique_ptr; it is declared after `network` and so
    // destroyed before it. A push that failed shows below as a missing invitation.
    std::unique_ptr<QNetworkReply> pushed(network.get(QNetworkRequest(
        QUrl(server_.origin() +
             QStringLiteral("/__dev/notice/push?type=GROUP_INVITE&to=xuyang&from=lina&bizId=30002")))));
    ASSERT_TRUE(waitUntil([&] { return pushed->isFinished(); }));
    QString invite;
    for (const orvane::InteractionNotice& n : await(xu.api->fetchInteractionNotices(-1)).items)
        if (n.bizType == u"GROUP_INVITE") invite = n.id;
    ASSERT_FALSE(invite.isEmpty());
    await(xu.api->handleInteractionNotice(invite, QStringLiteral("ACCEPT")));
    ASSERT_TRUE(waitUntil([&] { return !tipsIn("30002").empty(); }));
    EXPECT_EQ(tipsIn("30002"), std::vector<std::string>{"李娜 邀请 许阳 加入了群聊"});

    // 许阳's seeded request to join 产品研发部 (30001), approved by demo, one of its admins.
    QString request;
    for (const orvane::InteractionNotice& n : await(demo_.api->fetchInteractionNotices(-1)).items)
        if (n.bizType == u"GROUP_JOIN_REQUEST") request = n.id;
    ASSERT_FALSE(request.isEmpty());
    await(demo_.api->handleInteractionNotice(request, QStringLiteral("ACCEPT")));
    ASSERT_TRUE(waitUntil([&] { return !tipsIn("30001").empty(); }));
    EXPECT_EQ(tipsIn("30001"), std::vector<std::string>{"许阳 加入了群聊"});
}

// An agreed friend request tells both users with a "friend_relation" sync naming the other,
// through either way of answering it; a refusal tells nobody.
TEST_F(DevServerChatTest, AnAgreedFriendRequestReachesBothUsersAsARelationSync) {
    signIn(demo_, "demo");
    User xu;
    signIn(xu, "xuyang");
    // Payloads of the friend_relation syncs only, since other syncs share the channel.
    const auto relations = [](const User& user) {
        std::vector<Json> out;
        for (const Json& p : user.ofKind("sync"))
            if (p["subType"] == "friend_relation") out.push_back(p["payload"]);
        return out;
    };
    // Id of the unanswered request from `userId`, or an empty string. Status 0 matters: the same
    // user applies several times here, and answered requests must not be picked again.
    const auto pendingFrom = [&](const QString& userId) {
        for (const orvane::FriendRequest& r : await(demo_.api->fetchFriendRequests()))
            if (r.fromUserId == userId && r.status == 0) return r.id;
        return QString();
    };
    const QString xuId = QStringLiteral("10009");

    await(xu.api->applyFriend(kDemoId, QStringLiteral("我是许阳")));
    // 2 refuses and 1 agrees. The refusal goes first, so a packet wrongly sent for it would be
    // counted below.
    await(demo_.api->handleFriendRequest(pendingFrom(xuId), 2));
    await(xu.api->applyFriend(kDemoId, QStringLiteral("再试一次")));
    await(demo_.api->handleFriendRequest(pendingFrom(xuId), 1));
    ASSERT_TRUE(waitUntil([&] { return !relations(xu).empty() && !relations(demo_).empty(); }));
    QTest::qWait(50);
    ASSERT_EQ(relations(xu).size(), 1u);  // the refusal sent nothing
    // Compares the whole payload, so an added or missing key fails too. The parentheses keep the
    // macro from splitting the braces at their commas.
    EXPECT_EQ(relations(xu)[0], (Json{{"friendId", "10001"},
                                      {"friendStatus", 1},
                                      {"isBlacked", 0},
                                      {"isBlacklist", 0},
                                      {"reason", "friend_accepted"}}));
    ASSERT_EQ(relations(demo_).size(), 1u);
    EXPECT_EQ(relations(demo_)[0]["friendId"], xuId.toStdString());

    // Answered in the notice centre instead: the same packet.
    await(demo_.api->deleteFriend(xuId));
    // The friendship was ended first, so this request again starts from two users who are not
    // friends.
    await(xu.api->applyFriend(kDemoId, QString()));
    // A friend request's notice id is "fr-" followed by the request id.
    await(demo_.api->handleInteractionNotice(QStringLiteral("fr-") + pendingFrom(xuId),
                                             QStringLiteral("ACCEPT")));
    ASSERT_TRUE(waitUntil([&] { return relations(xu).size() == 2; }));
    EXPECT_EQ(relations(xu)[1]["friendId"], "10001");
}
