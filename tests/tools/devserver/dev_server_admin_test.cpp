// The admin switches a person uses at the keyboard, and what the server's lists say of the
// messages and groups those switches make.
#include "dev_server_fixture.h"

#include <QUrlQuery>

namespace devserver_testing {
namespace {

class DevServerAdminTest : public DevServerTest {
protected:
    Json get(const QString& path, const QString& token = {}) { return send("GET", path, {}, token).json(); }
    Json conversationWith(const QString& token, const std::string& targetId) {
        const Json list = get("/im/conversation/my/list", token);
        for (const Json& row : list["data"])
            if (row["targetId"] == targetId) return row;
        return nullptr;
    }
};

// Every switch the README lists answers with success, one after another on one server, and
// the server is still there at the end.
TEST_F(DevServerAdminTest, EverySwitchAnswersAndTheServerStaysUp) {
    const QString demo = text(login()["data"]["accessToken"]);
    const Json pushed = get("/__dev/chat/push?from=lina&to=demo&text=hello");
    ASSERT_EQ(pushed["code"], 200) << pushed.dump();
    const QString messageId = text(pushed["data"]["messageIds"][0]);
    QString ticketId;
    const Json tickets = get("/im/account/feedback/list", demo);
    for (const Json& ticket : tickets["data"])
        if (ticketId.isEmpty() && ticket.value("status", 0) != 2) ticketId = ticket["id"].is_string() ? text(ticket["id"]) : QString::number(ticket["id"].get<qint64>());

    QStringList paths{
        "/__dev/delay?ms=0",
        "/__dev/fail?status=500&count=1&path=/im/nowhere",
        "/__dev/drop?count=1&path=/im/nowhere",
        "/__dev/faults/clear",
        "/__dev/tokens/lifetime?seconds=7200",
        "/__dev/chat/push?from=lina&group=30002&count=2",
        "/__dev/chat/recall?id=" + messageId,
        "/__dev/chat/receipts?delayMs=10",
        "/__dev/chat/receipts?hold=true",
        "/__dev/chat/receipts/release",
        "/__dev/share/expire",
        "/__dev/workflow/update?to=lina",
        "/__dev/account/feedback/reply?id=" + ticketId + "&text=已处理",
        "/__dev/notice/push",
        "/__dev/notice/push?type=GROUP_INVITE&from=lina",
        "/__dev/upgrade?mode=optional",
        "/__dev/upgrade?mode=latest",
    };
    for (const QString& kind : DevServer::cardKinds()) {
        paths << "/__dev/cards/push?kind=" + kind;
        paths << "/__dev/cards/push?kind=" + kind + "&group=30001";
    }
    for (const QString& path : paths) {
        const Answer answer = send("GET", path);
        EXPECT_EQ(answer.status, 200) << path.toStdString();
        if (answer.status == 200) {
            EXPECT_EQ(answer.json()["code"], 200) << path.toStdString() << answer.body.toStdString();
        }
    }

    // The QR switches, on a challenge of their own.
    const Json created = send("POST", "/im/auth/qr-login/create", "{}").json();
    ASSERT_EQ(created["code"], 200);
    const QString ticket = text(created["data"]["ticket"]);
    for (const QString& path : QStringList{"/__dev/qr/scan?challenge=" + ticket + "&user=demo",
                                           "/__dev/qr/confirm?challenge=" + ticket + "&user=demo"})
        EXPECT_EQ(get(path)["code"], 200) << path.toStdString();
    const QString rejected = text(send("POST", "/im/auth/qr-login/create", "{}").json()["data"]["ticket"]);
    EXPECT_EQ(get("/__dev/qr/reject?challenge=" + rejected)["code"], 200);

    // The token switches last: they end the session the calls above used.
    EXPECT_EQ(get("/__dev/tokens/rotate-refresh")["code"], 200);
    EXPECT_EQ(get("/__dev/tokens/expire")["code"], 200);
    EXPECT_EQ(send("GET", "/__dev/").status, 200);
    EXPECT_EQ(send("GET", "/im/conversation/my/list", {}, demo).status, 401);
}

// A card carries no text of its own, so the server keeps one for it: the conversation list's
// preview and the pushed message's content text say the same, and neither is blank.
TEST_F(DevServerAdminTest, ACardKeepsItsPreviewInTheConversationList) {
    const QString demo = text(login()["data"]["accessToken"]);
    for (const QString& kind : DevServer::cardKinds()) {
        SCOPED_TRACE(kind.toStdString());
        ASSERT_EQ(get("/__dev/cards/push?kind=" + kind)["code"], 200);
        const Json page = get("/im/message/private/history?targetId=10002&page=1&pageSize=1", demo)["data"];
        ASSERT_EQ(page["list"].size(), 1u);
        const std::string contentText = page["list"][0]["contentText"];
        EXPECT_FALSE(QString::fromStdString(contentText).trimmed().isEmpty());
        EXPECT_EQ(conversationWith(demo, "10002")["lastMessageContent"], contentText);
    }
}

TEST_F(DevServerAdminTest, GroupDiscoveryOffersOnlyGroupsTheCallerIsNotIn) {
    const QString demo = text(login()["data"]["accessToken"]);
    const QString xuyang = text(login("xuyang")["data"]["accessToken"]);
    const QString keyword = QUrl::toPercentEncoding("羽毛球");
    EXPECT_EQ(get("/im/group/discover?keyword=" + keyword + "&limit=20", demo)["data"].size(), 0u);
    const Json found = get("/im/group/discover?keyword=" + keyword + "&limit=20", xuyang)["data"];
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["id"], "30002");
}

// 周末羽毛球群 is muted and 产品研发部 pinned for the members seeded with them; a user who
// joins later starts with his own choice, neither muted nor pinned.
TEST_F(DevServerAdminTest, AJoinedGroupIsNeitherMutedNorPinned) {
    const QString demo = text(login()["data"]["accessToken"]);
    const QString xuyang = text(login("xuyang")["data"]["accessToken"]);
    EXPECT_EQ(conversationWith(demo, "30002")["isMute"], 1);
    EXPECT_EQ(conversationWith(demo, "30001")["isTop"], 1);
    ASSERT_EQ(send("POST", "/im/group/30002/join", "{}", xuyang).json()["code"], 200);
    const Json row = conversationWith(xuyang, "30002");
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row["isMute"], 0);
    EXPECT_EQ(row["isTop"], 0);
}

}  // namespace
}  // namespace devserver_testing
