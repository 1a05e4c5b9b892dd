/*
 * Pins the JSON that outgoing chat messages are sent as, by building packets and comparing their
 * dumps with literal strings. A target names the receiver and, for a group, who may see the
 * message; a route on the target can redirect the packet to an assistant. Composer text is split
 * into nodes on the way, while a resend starts from a stored ChatMessage and an optional context
 * that restores how it was first sent. The JSON keeps insertion order, so a comparison of whole
 * strings fails on a moved key as well as on a changed value.
 */
#include "domain/chat/outgoing_message_packet.h"

#include <QRegularExpression>

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;

using testing_support::U;

// The last two members are visibility and route. Both stay at their defaults, so the packet goes
// straight to the peer and carries no surface keys.
OutgoingMessageTarget privateTarget(const char* peer = "u2") { return {ConversationType::Private, peer, {}, {}}; }
// A default visibility is the ALL kind, so a caller that passes nothing gets a message open to the
// whole group, with both id lists empty.
OutgoingMessageTarget groupTarget(GroupMessageVisibility visibility = {}) {
    return {ConversationType::Group, "g1", visibility, {}};
}

// Shares its name with the factory OutgoingMessagePacket::text, but works on a finished packet: it
// gives the compact dump, in which key order and value types count too.
std::string text(const OutgoingMessagePacket& packet) { return packet.toJson().dump(); }

// The @[id] and [name] marks split the composer text into four nodes: text, mention, text, emoji.
// The single space between the two marks survives as a text node of its own. The name 张三 comes
// from the id and name pair in the fourth argument, and contentText is the flattened form, where
// the emoji goes back to its bracketed name.
TEST(OutgoingPacketTest, PrivateTextKeyOrderNodesAndMentions) {
    const auto packet = OutgoingMessagePacket::text(privateTarget(), "c1", U("你好 @[42] [微笑]"),
                                                    {{QStringLiteral("42"), U("张三")}});
    // The client id is expected twice, as the last key inside content and again at the top level.
    EXPECT_EQ(text(packet),
              R"({"messageType":"single","msgType":"text","version":0,"messageStatus":"","content":{)"
              R"("receiverId":"u2","content":[{"type":"text","value":"你好 "},)"
              R"({"type":"mention","targetId":"42","displayText":"@张三","isAll":false},)"
              R"({"type":"text","value":" "},{"type":"emoji","value":"微笑"}],)"
              R"("contentText":"你好 @张三 [微笑]","msgType":"text","atUserIds":["42"],"clientId":"c1"},"clientId":"c1"})");
}

TEST(OutgoingPacketTest, GroupVisibilityAndPrivateWithout) {
    // The id lists are passed with companies first and users second, so swapping them would
    // restrict the message by the wrong kind of id.
    const GroupMessageVisibility users(GroupVisibilityType::user, {}, {"7", "9"});
    EXPECT_EQ(text(OutgoingMessagePacket::text(groupTarget(users), "c", "hi")),
              R"({"messageType":"group","msgType":"text","version":0,"messageStatus":"","content":{)"
              R"("groupId":"g1","visibilityType":"USER","companyIds":[],"userIds":["7","9"],)"
              R"("content":[{"type":"text","value":"hi"}],"contentText":"hi","msgType":"text","clientId":"c"},"clientId":"c"})");
    // A message open to everyone still writes out the three visibility keys, with empty lists,
    // instead of leaving them out.
    EXPECT_EQ(text(OutgoingMessagePacket::text(groupTarget(), "c", "hi")).find(R"("visibilityType":"ALL","companyIds":[],"userIds":[])") != std::string::npos, true);
    // The same restricted visibility on a private target must leave no trace: the conversation
    // type decides whether the keys are written, not whether a visibility was filled in.
    const auto content = OutgoingMessagePacket::text(OutgoingMessageTarget{ConversationType::Private, "u2", users, {}}, "c", "hi").content();
    EXPECT_FALSE(content.contains("visibilityType"));
    EXPECT_FALSE(content.contains("userIds"));
    EXPECT_FALSE(content.contains("groupId"));
}

// A visibility can hold both id lists at once, and the chosen type decides which one is sent. With
// c1 and 7 both set, user sends only 7, company sends only c1, and all sends neither.
TEST(OutgoingPacketTest, GroupPacketCarriesOnlyTheIdsOfTheChosenType) {
    struct Case {
        GroupVisibilityType type;
        // A fragment of the dump that spans both lists, so an id leaking into the wrong list
        // breaks the match.
        const char* keys;
    };
    const Case cases[] = {
        {GroupVisibilityType::user, R"("visibilityType":"USER","companyIds":[],"userIds":["7"])"},
        {GroupVisibilityType::company, R"("visibilityType":"COMPANY","companyIds":["c1"],"userIds":[])"},
        {GroupVisibilityType::all, R"("visibilityType":"ALL","companyIds":[],"userIds":[])"},
    };
    for (const Case& t : cases) {
        const GroupMessageVisibility both(t.type, {"c1"}, {"7"});  // ids left over from another type
        EXPECT_NE(text(OutgoingMessagePacket::text(groupTarget(both), "c", "hi")).find(t.keys), std::string::npos)
            << t.keys;
    }
}

// The sidecar route overrides the group target: the packet becomes single, the bot is the
// receiver, the visibility keys vanish, and g1 lives on as conversationId. User 5 is mentioned
// twice and keeps both nodes, yet is listed once in atUserIds. The mention of everyone sets atAll
// and stays out of that list.
TEST(OutgoingPacketTest, SidecarRouteAndReplyExtrasInOrder) {
    OutgoingMessageTarget target = groupTarget();
    // The arguments come out as surfaceSessionId, installationId, receiverId, conversationId and
    // conversationType, in this order.
    target.route = AssistantMessageRoute::conversationSidecar("sidecar_1", "inst", "bot9", "g1",
                                                              AssistantConversationType::group);
    // The token belongs to the route and is expected between the reply id and the surface keys.
    target.route->contextToken = QStringLiteral("tok");
    // No names are passed for the mentions, so the display text falls back to the id, giving @5.
    // The last argument becomes replyToMessageId.
    EXPECT_EQ(text(OutgoingMessagePacket::text(target, "c", "@[5] @[5] @all", {}, "m77")),
              R"({"messageType":"single","msgType":"text","version":0,"messageStatus":"","content":{"receiverId":"bot9",)"
              R"("content":[{"type":"mention","targetId":"5","displayText":"@5","isAll":false},{"type":"text","value":" "},)"
              R"({"type":"mention","targetId":"5","displayText":"@5","isAll":false},{"type":"text","value":" "},)"
              R"({"type":"mention","targetId":"all","displayText":"@所有人","isAll":true}],"contentText":"@5 @5 @所有人",)"
              R"("msgType":"text","atUserIds":["5"],"atAll":true,"replyToMessageId":"m77","contextToken":"tok",)"
              R"("surfaceType":"conversation_sidecar","surfaceSessionId":"sidecar_1","installationId":"inst",)"
              R"("conversationId":"g1","conversationType":"group","clientId":"c"},"clientId":"c"})");

    // The agent route keeps the target's own peer as receiver, where the sidecar route puts its
    // bot. This id is above 2^53, so it would lose digits as a double; it is expected as a string.
    OutgoingMessageTarget agent = privateTarget("1990000000000000002");
    agent.route = AssistantMessageRoute::aiAgent("conv1");
    const auto content = OutgoingMessagePacket::text(agent, "c", "q").content();
    EXPECT_EQ(content["receiverId"], "1990000000000000002");
    EXPECT_EQ(content["surfaceType"], "ai_agent");
    EXPECT_FALSE(content.contains("installationId"));
    EXPECT_FALSE(content.contains("conversationType"));
}

TEST(OutgoingPacketTest, AllMentionFlagTable) {
    // Each row holds the composer text, whether atAll must be present, and the dump of atUserIds,
    // or null where that key must be absent.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"@all 开会", true, nullptr},
        {"@ALL", true, nullptr},
        {"mail bob@allied.example", false, nullptr},
        {"x@allco.com", false, nullptr},
        {"x@allco.com @[3]", false, R"(["3"])"},
    };
    for (const auto& [composer, atAll, userIds] : cases) {
        const auto content = OutgoingMessagePacket::text(privateTarget(), "c", U(composer)).content();
        EXPECT_EQ(content.contains("atAll"), atAll) << composer;
        // The key is looked up with contains first, because operator[] on a const Json must not
        // meet an absent key. An absent key reads as an empty string here, so an empty list, which
        // dumps as [], would not pass for it.
        EXPECT_EQ(content.contains("atUserIds") ? content["atUserIds"].dump() : std::string(), userIds ? userIds : "")
            << composer;
    }
    EXPECT_EQ(OutgoingMessagePacket::text(privateTarget(), "c", "x@allco.com").content()["contentText"], "x@allco.com");
}

// fullDownloadUrl stays empty while both preview addresses are set. The expected packets therefore
// show the full preview address but the short download address /d.
UploadedFile uploadOf(const char* mime = "application/pdf") {
    UploadedFile f;
    f.fileId = QStringLiteral("f1");
    f.originalName = U("报告.pdf");
    f.fileSize = 2048;
    f.mimeType = QString::fromUtf8(mime);
    f.previewUrl = QStringLiteral("/p");
    f.fullPreviewUrl = QStringLiteral("http://h/p");
    f.downloadUrl = QStringLiteral("/d");
    return f;
}

TEST(OutgoingPacketTest, MediaPacketsAsJsonText) {
    UploadedFile noDownload = uploadOf("image/png");
    // With no download address left at all, the image node is expected to repeat the full preview
    // address under downloadUrl.
    noDownload.downloadUrl.clear();
    EXPECT_EQ(OutgoingMessagePacket::image(privateTarget(), "c", noDownload).content().dump(),
              R"({"receiverId":"u2","content":[{"type":"image","fileId":"f1","url":"http://h/p","previewUrl":"http://h/p",)"
              R"("downloadUrl":"http://h/p","width":0,"height":0}],"contentText":"[图片]","msgType":"image","clientId":"c"})");
    // The original name is used three times: as value, as fileName and at the end of the label in
    // contentText.
    EXPECT_EQ(OutgoingMessagePacket::file(privateTarget(), "c", uploadOf()).content().dump(),
              R"({"receiverId":"u2","content":[{"type":"file","value":"报告.pdf","fileId":"f1","fileName":"报告.pdf",)"
              R"("fileSize":2048,"mimeType":"application/pdf","previewUrl":"http://h/p","downloadUrl":"/d","url":"/d"}],)"
              R"("contentText":"[文件] 报告.pdf","msgType":"file","clientId":"c"})");
    const auto video = OutgoingMessagePacket::video(groupTarget(), "c", uploadOf("video/mp4"));
    EXPECT_EQ(video.msgType(), QStringLiteral("video"));
    EXPECT_EQ(video.content()["content"][0]["type"], "video");
    EXPECT_EQ(video.content()["contentText"], "[视频]");
    // An empty MIME type falls back to audio/wav, and the length 7 appears both as duration and in
    // the label. The url is the preview address here, although /d is set.
    EXPECT_EQ(OutgoingMessagePacket::audio(privateTarget(), "c", uploadOf(""), 7).content().dump(),
              R"({"receiverId":"u2","content":[{"type":"audio","value":"语音","fileId":"f1","duration":7,)"
              R"("url":"http://h/p","mimeType":"audio/wav"}],"contentText":"[语音] 7秒","msgType":"audio","clientId":"c"})");
}

// contentText is fixed at "hi" whatever the content is, so a resend that rebuilt it from the
// nodes, and did not copy it, would show up as a difference.
ChatMessage storedMessage(const char* content, const char* clientId, ConversationType type = ConversationType::Group) {
    ChatMessageFields f;
    f.localId = QStringLiteral("local:x");
    // Null leaves the client id unset, whereas "" stores an empty one.
    if (clientId) f.clientId = QString::fromUtf8(clientId);
    f.conversationType = type;
    f.targetId = QStringLiteral("g1");
    f.msgType = QStringLiteral("text");
    f.content = QString::fromUtf8(content);
    f.contentText = QStringLiteral("hi");
    f.surfaceType = QStringLiteral("app_chat");
    f.surfaceSessionId = QStringLiteral("s1");
    f.status = 4;
    f.syncState = MessageSyncState::Failed;
    return ChatMessage(std::move(f));
}

// Stored content becomes nodes in one of three ways: a JSON list is used directly, an object gives
// up the list under its content key, and anything else is sent whole as one text node. [1,2] is a
// list but has no object in it, so it too goes out as plain text.
TEST(OutgoingPacketTest, ResendTable) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"type":"text","value":"hi"}])", R"([{"type":"text","value":"hi"}])"},
        {R"({"content":[{"type":"emoji","value":"微笑"}],"x":1})", R"([{"type":"emoji","value":"微笑"}])"},
        {"plain words", R"([{"type":"text","value":"plain words"}])"},
        {R"([1,2])", R"([{"type":"text","value":"[1,2]"}])"},
        // A mixed list keeps its object elements.
        {R"([{"type":"text","value":"a"},3,"x",{"type":"emoji","value":"微笑"}])",
         R"([{"type":"text","value":"a"},{"type":"emoji","value":"微笑"}])"},
        {R"({"content":[null,{"type":"text","value":"b"}]})", R"([{"type":"text","value":"b"}])"},
        {R"({"content":"words"})", R"([{"type":"text","value":"{\"content\":\"words\"}"}])"},
    };
    for (const auto& [content, nodes] : cases)
        EXPECT_EQ(OutgoingMessagePacket::resend(storedMessage(content, "old"), "new").content()["content"].dump(), nodes)
            << content;
    // The stored client id wins over the new one, so a repeated attempt keeps the identity of the
    // first. Without a context the visibility is ALL.
    EXPECT_EQ(text(OutgoingMessagePacket::resend(storedMessage("plain", "old"), "new")),
              R"({"messageType":"group","msgType":"text","version":0,"messageStatus":"","content":{"groupId":"g1",)"
              R"("visibilityType":"ALL","companyIds":[],"userIds":[],"content":[{"type":"text","value":"plain"}],)"
              R"("contentText":"hi","msgType":"text","surfaceType":"app_chat","surfaceSessionId":"s1","clientId":"old"},"clientId":"old"})");
    // With no stored id, the one passed in is used.
    EXPECT_EQ(OutgoingMessagePacket::resend(storedMessage("plain", nullptr), "new").clientId(), QStringLiteral("new"));
    EXPECT_EQ(OutgoingMessagePacket::resend(storedMessage("plain", "", ConversationType::Private), "new").content()["receiverId"],
              "g1");
}

// A resend that knows how the message was first sent goes to the same readers: a
// restricted group message stays restricted, a sidecar message goes to the bot again, and
// the mentions and the reply target travel again.
TEST(OutgoingPacketTest, ResendWithTheOriginalSend) {
    // The mention of everyone has no displayText here and must come back without one: stored nodes
    // travel unchanged, and atUserIds and atAll are worked out from them.
    const char* mentions =
        R"([{"type":"mention","targetId":"7","displayText":"@七","isAll":false},)"
        R"({"type":"text","value":" 看 "},{"type":"mention","targetId":"all","isAll":true}])";
    // Without this context the same record would go out visible to ALL, as the resend table shows.
    ResendContext restricted;
    restricted.visibility = GroupMessageVisibility(GroupVisibilityType::user, {}, {"7", "9"});
    restricted.replyToMessageId = QStringLiteral("m5");
    EXPECT_EQ(
        text(OutgoingMessagePacket::resend(storedMessage(mentions, "old"), "new", restricted)),
        R"({"messageType":"group","msgType":"text","version":0,"messageStatus":"","content":{"groupId":"g1",)"
        R"("visibilityType":"USER","companyIds":[],"userIds":["7","9"],"content":)"
        R"([{"type":"mention","targetId":"7","displayText":"@七","isAll":false},{"type":"text","value":" 看 "},)"
        R"({"type":"mention","targetId":"all","isAll":true}],"contentText":"hi","msgType":"text","atUserIds":["7"],)"
        R"("atAll":true,"replyToMessageId":"m5","surfaceType":"app_chat","surfaceSessionId":"s1",)"
        R"("clientId":"old"},"clientId":"old"})");

    // The route outweighs the record: bot9 replaces the stored group as receiver, and the route's
    // surface keys replace the stored app_chat and s1.
    ResendContext sidecar;
    sidecar.route = AssistantMessageRoute::conversationSidecar("sidecar_1", "inst", "bot9", "g1",
                                                               AssistantConversationType::group);
    const auto routed = OutgoingMessagePacket::resend(storedMessage("plain", "old"), "new", sidecar);
    EXPECT_EQ(routed.messageType(), QStringLiteral("single"));
    EXPECT_EQ(
        text(routed),
        R"({"messageType":"single","msgType":"text","version":0,"messageStatus":"","content":{"receiverId":"bot9",)"
        R"("content":[{"type":"text","value":"plain"}],"contentText":"hi","msgType":"text",)"
        R"("surfaceType":"conversation_sidecar","surfaceSessionId":"sidecar_1","installationId":"inst",)"
        R"("conversationId":"g1","conversationType":"group","clientId":"old"},"clientId":"old"})");

    // Other kinds keep their stored surface keys and carry no text extras.
    ChatMessage image = storedMessage(R"([{"type":"image","url":"http://h/p"}])", "old")
                            .copyWith({.msgType = QStringLiteral("image")});
    const Json imageContent = OutgoingMessagePacket::resend(image, "new", restricted).content();
    // Visibility applies to an image as well as to text; losing it here would open a restricted
    // picture to the whole group.
    EXPECT_EQ(imageContent["visibilityType"], "USER");
    EXPECT_FALSE(imageContent.contains("replyToMessageId"));
    EXPECT_EQ(imageContent["surfaceType"], "app_chat");
}

// Packets compare by value, and equal packets must share a hash or hashed containers would miss
// them. A different client id or a different text is each enough to make two packets unequal.
TEST(OutgoingPacketTest, EqualityHashAndClientIds) {
    const auto a = OutgoingMessagePacket::text(privateTarget(), "c", "hi");
    const auto b = OutgoingMessagePacket::text(privateTarget(), "c", "hi");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, OutgoingMessagePacket::text(privateTarget(), "d", "hi"));
    EXPECT_NE(a, OutgoingMessagePacket::text(privateTarget(), "c", "ho"));
    EXPECT_EQ(a.version(), 0);
    // A null and an empty QString compare equal, so this accepts either.
    EXPECT_EQ(a.messageStatus(), QString());
    EXPECT_TRUE(a.toString().startsWith(QStringLiteral("OutgoingMessagePacket(messageType: single")));
    const QString id = OutgoingMessagePacket::newClientId();
    // The fixed 4 and the [89ab] position are the version and variant marks of a random UUID. It
    // must be lower case and without braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_NE(id, OutgoingMessagePacket::newClientId());
}
}  // namespace
