/*
 * Checks which notification candidate, if any, buildDesktopIncomingNotification makes from a
 * packet. Raw JSON packets from a table are parsed and built for the user "me", and the result is
 * compared field by field with the row. Two further tests cover a missing user and malformed
 * input.
 */
#include "features/chat/data/notifications/desktop_incoming_notification.h"

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;

// The defaults keep rows without a candidate short: they end after the null key. Where a key is
// given, title, body and id are needed too, since a null pointer becomes a null QString, which
// equals an empty one.
struct Case {
    const char* name;
    const char* packet;
    // Expected fields; a null key means no candidate.
    const char* key;
    const char* title = nullptr;
    const char* body = nullptr;
    // Normally the kind and the message id, as in "single:m1". Without a message id it is the
    // kind, an empty part, the send time and the body: sendTime 5 gives "notification::5:" and the
    // fallback text, and a missing time leaves "workflow_update:::x".
    const char* id = nullptr;
    bool mentioned = false;
    bool group = false;
};

// The key starts with "0:" for a private chat and "1:" for a group, and a groupId makes a group
// even of the kind "chat". A sender's name is preferred to the group's as title, so "Bo" wins over
// "G"; with no title or name at all it is "ziz". Without a body, a presence packet is dropped
// while a notification gets a fallback text.
const Case kCases[] = {
    {"receipt is no message", R"({"messageType":"receipt","id":"1","contentText":"x","senderId":"u2"})", nullptr},
    {"sync is no message", R"({"type":"sync","id":"1","senderId":"u2","contentText":"x"})", nullptr},
    {"no kind at all", R"({"id":"1","senderId":"u2","contentText":"x"})", nullptr},
    {"own message", R"({"messageType":"single","senderId":"me","receiverId":"u2","contentText":"x"})", nullptr},
    {"own message in a group", R"({"messageType":"group","senderId":"me","groupId":"g","contentText":"x"})",
     nullptr},
    {"private text", R"({"messageType":"single","id":"m1","senderId":"u2","senderNickname":" Ann ","contentText":" hi "})",
     "0:u2", "Ann", "hi", "single:m1"},
    {"text from a content map", R"({"messageType":"single","id":"m2","senderId":"u2","msgType":"text","contentText":"",)"
                                R"("content":"{\"text\":\"from map\"}"})",
     "0:u2", "ziz", "from map", "single:m2"},
    {"plain content text", R"({"messageType":"single","id":"m3","senderId":"u2","content":" plain "})", "0:u2", "ziz",
     "plain", "single:m3"},
    {"image without text", R"({"messageType":"single","id":"m4","senderId":"u2","msgType":"image"})", "0:u2", "ziz",
     "[图片]", "single:m4"},
    {"file without a name", R"({"messageType":"single","id":"m5","senderId":"u2","msgType":"file","content":{}})",
     "0:u2", "ziz", "[文件]", "single:m5"},
    {"file with a name from the payload",
     R"({"messageType":"single","id":"m6","senderId":"u2","msgType":"file","messageContent":"[{\"fileName\":\" a.pdf \"}]"})",
     "0:u2", "ziz", "[文件] a.pdf", "single:m6"},
    {"workflow card falls back to the template", R"({"messageType":"single","id":"m7","senderId":"u2",)"
                                                 R"("msgType":"workflow_card","payload":{"templateName":"请假"}})",
     "0:u2", "ziz", "[审批] 请假", "single:m7"},
    {"bodiless presence", R"({"messageType":"presence"})", nullptr},
    {"bodiless notification", R"({"messageType":"notification","sendTime":5})", "system:notification", "ziz",
     "你收到一条新消息", "notification::5:你收到一条新消息"},
    {"system notice", R"({"messageType":"system_notice","messageId":"n1","title":"审批","contentText":"已通过"})",
     "system:workflow", "审批", "已通过", "system_notice:n1"},
    {"workflow update", R"({"messageType":"workflow_update","contentText":"x"})", "system:workflow", "ziz", "x",
     "workflow_update:::x"},
    {"group at all", R"({"messageType":"group","id":"g1","senderId":"u2","groupId":"g","groupName":"G",)"
                     R"("contentText":"hey","atAll":true})",
     "1:g", "G", "[有人@你] hey", "group:g1", true, true},
    {"group at the user keeps a single prefix",
     R"({"messageType":"group_chat","id":"g2","senderId":"u2","senderName":"Bo","groupName":"G","groupId":"g",)"
     R"("contentText":"[有人@你] hey","atUserIds":["me"]})",
     "1:g", "Bo", "[有人@你] hey", "group_chat:g2", true, true},
    {"group id from a private kind", R"({"messageType":"chat","id":"g3","senderId":"u2","groupId":"g","contentText":"x"})",
     "1:g", "ziz", "x", "chat:g3", false, true},
    {"group without an id", R"({"messageType":"group","id":"g4","senderId":"u2","contentText":"x"})", "1:unknown",
     "ziz", "x", "group:g4", false, true},
    {"packet value wins even when empty",
     R"({"messageType":"single","id":"","senderId":"u2","contentText":"x","payload":{"id":"p1"}})", "0:u2", "ziz", "x",
     "single:p1"},
};

TEST(DesktopIncomingNotificationTest, CandidatesFromPackets) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto built = buildDesktopIncomingNotification(Json::parse(c.packet), QStringLiteral("me"));
        if (!c.key) {
            EXPECT_FALSE(built.has_value());
            continue;
        }
        // The optional must not be read when empty. ASSERT leaves the whole test, so the rows
        // after a missing candidate are not run.
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(built->conversationKey, QString::fromUtf8(c.key));
        EXPECT_EQ(built->title, QString::fromUtf8(c.title));
        EXPECT_EQ(built->body, QString::fromUtf8(c.body));
        EXPECT_EQ(built->id, QString::fromUtf8(c.id));
        EXPECT_EQ(built->mentioned, c.mentioned);
        EXPECT_EQ(built->group, c.group);
    }
}

// For "me" such a packet counts as a mention and gets the prefix; with an empty user id atAll is
// ignored and the body stays bare.
TEST(DesktopIncomingNotificationTest, WithoutASessionNothingIsOwnOrMentioned) {
    const auto built = buildDesktopIncomingNotification(
        Json::parse(R"({"messageType":"group","id":"1","groupId":"g","contentText":"x","atAll":true})"), QString());
    ASSERT_TRUE(built.has_value());
    EXPECT_FALSE(built->mentioned);
    EXPECT_EQ(built->body, "x");
}

TEST(DesktopIncomingNotificationTest, MalformedInputRaisesNothingOrAFallback) {
    // An array has no named fields to read, so it gives no candidate, and no exception either.
    EXPECT_FALSE(buildDesktopIncomingNotification(Json::array({1, 2}), "me").has_value());
    // The content opens like JSON but cannot be parsed, so the fallback text is used rather than
    // the raw string. Plain text such as " plain " in the table is shown, only trimmed.
    const auto broken = buildDesktopIncomingNotification(
        Json::parse(R"({"messageType":"single","senderId":"u2","content":"{not json","msgType":"text"})"), "me");
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->body, "你收到一条新消息");
}

}  // namespace
