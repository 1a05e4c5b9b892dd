/*
 * Checks how chat packets are built, from a conversation and its content to the JSON that goes
 * out. A single const factory serves the tests, which pass it conversations and uploads from small
 * builders and read back the message type and content. The conversation decides the route, unless
 * an assistant route is passed and takes its place.
 */
#include "domain/chat/chat_packet_factory.h"

#include "chat_test_helpers.h"

#include <gtest/gtest.h>

namespace {

Conversation groupConversation() {
    ConversationFields f;
    f.serverId = QStringLiteral("gc");
    f.targetId = QStringLiteral("g9");
    f.type = ConversationType::Group;
    return Conversation(std::move(f));
}

UploadedFile pdfUpload() {
    UploadedFile file;
    file.fileId = QStringLiteral("f1");
    file.originalName = QStringLiteral("a.txt");
    file.fileSize = 3;
    file.previewUrl = QStringLiteral("/p");
    return file;
}

const ChatPacketFactory kFactory;

TEST(ChatPacketFactoryTest, RoutesByTheConversation) {
    const auto privateText = kFactory.text(std::nullopt, "c1", privateConversation("u7"), {}, std::nullopt, "hi");
    // The whole dump is compared, so key order counts as well as values. The msgType and clientId
    // keys are expected both at the top level and inside content.
    EXPECT_EQ(privateText.toJson().dump(),
              R"({"messageType":"single","msgType":"text","version":0,"messageStatus":"","content":{)"
              R"("receiverId":"u7","content":[{"type":"text","value":"hi"}],"contentText":"hi","msgType":"text",)"
              R"("clientId":"c1"},"clientId":"c1"})");

    const GroupMessageVisibility members(GroupVisibilityType::user, {}, {"5"});
    const auto groupImage = kFactory.image("c2", groupConversation(), pdfUpload(), members);
    EXPECT_EQ(groupImage.messageType(), "group");
    // Searching backwards from position 0 can only match at 0, so a result of 0 means the dump
    // starts with this prefix.
    EXPECT_EQ(groupImage.content().dump().rfind(R"({"groupId":"g9","visibilityType":"USER","companyIds":[],"userIds":["5"],)", 0),
              0u);
}

TEST(ChatPacketFactoryTest, SidecarOverrideInAGroupGoesToTheBotAlone) {
    // The conversation passed below is a group, yet the packet must be "single" and addressed to
    // "bot": the route outranks the conversation.
    const auto route = AssistantMessageRoute::conversationSidecar("s1", "i1", "bot", "g9",
                                                                  AssistantConversationType::group);
    const auto packet = kFactory.text(route, "c", groupConversation(), {}, QString(), "q");
    EXPECT_EQ(packet.messageType(), "single");
    EXPECT_EQ(packet.content().value("receiverId", ""), "bot");
    EXPECT_FALSE(packet.content().contains("groupId"));
    EXPECT_FALSE(packet.content().contains("replyToMessageId"));  // an empty reply target is left out
}

TEST(ChatPacketFactoryTest, AttachmentKindsAndAudioSeconds) {
    const Conversation peer = privateConversation();
    EXPECT_EQ(kFactory.file("c", peer, pdfUpload()).content()["contentText"], "[文件] a.txt");
    EXPECT_EQ(kFactory.video("c", peer, pdfUpload()).content()["contentText"], "[视频]");
    const auto audio = kFactory.audio("c", peer, 7, pdfUpload());
    EXPECT_EQ(audio.content()["contentText"], "[语音] 7秒");
    EXPECT_EQ(audio.content()["content"][0]["duration"], 7);
    EXPECT_EQ(audio.content()["content"][0]["mimeType"], "audio/wav");
}

TEST(ChatPacketFactoryTest, RetryOfPlainStoredTextSendsOneTextNodeUnderTheGivenClientId) {
    // The stored content is not valid JSON, so retry has to wrap the raw text in one text node.
    // With no stored client id, "fresh" can only come from the argument.
    ChatMessageFields f = messageWith("text", "not json {", "not json {").fields();
    f.isMine = true;
    f.clientId = std::nullopt;
    const auto packet = kFactory.retry("fresh", privateConversation(), ChatMessage(std::move(f)));
    EXPECT_EQ(packet.clientId(), "fresh");
    EXPECT_EQ(packet.content()["content"].dump(), R"([{"type":"text","value":"not json {"}])");
}

}  // namespace
