/*
 * Fixes how small chat records are read from JSON: uploads, reactions, pinned messages and
 * transcriptions, together with the wire names of the assistant enums. Values that can be
 * converted are accepted and missing ones get a default, while a wrong kind throws in some fields
 * and is quietly replaced in others; the tests mark where that line runs. Uploads are also written
 * back, and must survive the round trip as equal values.
 */
#include "core/errors/app_errors.h"
#include "domain/chat/assistant_surface.h"
#include "domain/chat/message_reaction.h"
#include "domain/chat/uploaded_file.h"

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;

// Json::parse throws an error of its own on malformed text, so the inputs have to be valid JSON
// for a failure to come from fromJson.
UploadedFile parsedUpload(const char* json) { return UploadedFile::fromJson(Json::parse(json)); }

// A size may come as a number or as digits in a string, and a missing one is 0. The numeric id has
// 18 digits and is above 2^53, so reading it through a double would change its last digits.
TEST(UploadedFileTest, ReadsSizesAndIdsLeniently) {
    EXPECT_EQ(parsedUpload(R"({"fileSize":"2048"})").fileSize, 2048);
    EXPECT_EQ(parsedUpload(R"({"fileSize":4096})").fileSize, 4096);
    EXPECT_EQ(parsedUpload(R"({})").fileSize, 0);
    EXPECT_EQ(parsedUpload(R"({"fileId":123456789012345678})").fileId, QStringLiteral("123456789012345678"));
}

// A field of the wrong kind must fail and not fall back to a default, and the error must say which
// record and key were at fault. "2k" shows that text is accepted for a size only if all of it is a
// number.
TEST(UploadedFileTest, WrongKindsFailNamingRecordAndKey) {
    struct Case {
        const char* json;
        const char* key;
        // An empty cause leaves the message text unchecked for that row.
        const char* cause;
    };
    const Case cases[] = {
        {R"({"fileSize":"2k"})", "fileSize", "Expected an integer, got String"},
        {R"({"fileSize":true})", "fileSize", ""},
        {R"({"mimeType":5})", "mimeType", ""},
        {R"({"downloadUrl":[]})", "downloadUrl", ""},
    };
    for (const Case& c : cases) {
        try {
            parsedUpload(c.json);
            // Reached only when nothing was thrown; without it, a reader that accepted bad input
            // would pass unnoticed.
            ADD_FAILURE() << c.json;
        } catch (const JsonMappingError& error) {
            EXPECT_EQ(error.record(), QStringLiteral("_UploadedFile"));
            EXPECT_EQ(error.key(), QString::fromUtf8(c.key));
            EXPECT_TRUE(error.message().contains(QStringLiteral("Expected an integer, got "))
                        || QByteArray(c.cause).isEmpty())
                << error.message().toStdString();
        }
    }
    // Here the record itself has the wrong kind, so there is no key to name and a JsonTypeError is
    // expected.
    EXPECT_THROW(UploadedFile::fromJson(Json::array()), JsonTypeError);
}

// Either the MIME type or the extension is enough. Extensions ignore letter case, so PHOTO.JPG is
// an image, but the MIME type does not: IMAGE/PNG with a name that has no extension is refused.
// Only the last extension counts, which rules out a.jpg.zip.
TEST(UploadedFileTest, IsImageByMimeTypeOrExtension) {
    auto file = [](const char* mime, const char* name) {
        UploadedFile f;
        f.mimeType = QString::fromUtf8(mime);
        f.originalName = QString::fromUtf8(name);
        return f;
    };
    EXPECT_TRUE(file("image/png", "a").isImage());
    EXPECT_TRUE(file("", "PHOTO.JPG").isImage());
    EXPECT_TRUE(file("", "a.webp").isImage());
    EXPECT_FALSE(file("IMAGE/PNG", "report").isImage());
    EXPECT_FALSE(file("", "a.jpg.zip").isImage());
}

// Each address is looked up in steps: the full one, then the short one, then an empty string. The
// fields are cleared one by one to walk down those steps.
TEST(UploadedFileTest, EffectiveUrlsPreferFullOnes) {
    UploadedFile f = parsedUpload(R"({"previewUrl":"/p","fullPreviewUrl":"http://h/p","downloadUrl":"/d","fullDownloadUrl":"http://h/d"})");
    EXPECT_EQ(f.effectivePreviewUrl(), QStringLiteral("http://h/p"));
    EXPECT_EQ(f.effectiveDownloadUrl(), QStringLiteral("http://h/d"));
    f.fullDownloadUrl.clear();
    EXPECT_EQ(f.effectiveDownloadUrl(), QStringLiteral("/d"));
    f.downloadUrl.clear();
    EXPECT_EQ(f.effectiveDownloadUrl(), QString());
}

// The size goes in as the text "12" and comes out as the number 12, so a round trip keeps the
// value and not the original spelling.
TEST(UploadedFileTest, ValueEqualityHashAndRoundTrip) {
    const UploadedFile a = parsedUpload(R"({"fileId":"f","originalName":"n.txt","fileSize":"12","mimeType":"text/plain",
        "previewUrl":"p","fullPreviewUrl":"fp","downloadUrl":"d","fullDownloadUrl":"fd"})");
    UploadedFile b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // One changed field is enough to make two uploads unequal, here a secondary address with
    // everything else the same.
    b.fullPreviewUrl = QStringLiteral("other");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.toJson().dump(),
              R"({"fileId":"f","originalName":"n.txt","fileSize":12,"mimeType":"text/plain","previewUrl":"p",)"
              R"("fullPreviewUrl":"fp","downloadUrl":"d","fullDownloadUrl":"fd"})");
    EXPECT_EQ(UploadedFile::fromJson(a.toJson()), a);
    EXPECT_TRUE(a.toString().startsWith(QStringLiteral("UploadedFile(fileId: f, originalName: n.txt")));
}

// The count is taken from the text "3", but 3.0 gives 0 because a floating number is not accepted
// as an integer. mine is true only for a JSON boolean, so the text "true" leaves it false. A null
// userIds is tolerated, while a string in its place throws.
TEST(SmallMessageModelsTest, ReactionReading) {
    const MessageReaction r = MessageReaction::fromJson(Json::parse(R"({"emoji":"👍","count":"3","mine":"true","userIds":[1,"2"]})"));
    EXPECT_EQ(r.emoji, QStringLiteral("👍"));
    EXPECT_EQ(r.count, 3);
    EXPECT_FALSE(r.mine);
    EXPECT_EQ(MessageReaction::fromJson(Json::parse(R"({"count":3.0,"mine":true})")).count, 0);
    EXPECT_TRUE(MessageReaction::fromJson(Json::parse(R"({"mine":true,"userIds":null})")).mine);
    EXPECT_THROW(MessageReaction::fromJson(Json::parse(R"({"userIds":"1,2"})")), JsonTypeError);
}

// A null messageId falls back to id, and the number 77 becomes text. If both are usable, messageId
// wins. The preview likewise takes contentText here, ahead of messageContent.
TEST(SmallMessageModelsTest, PinnedMessageAndTranscriptionFallbacks) {
    const auto pinned = GroupPinnedMessage::fromJson(
        Json::parse(R"({"id":77,"messageId":null,"contentText":"hello","messageContent":"raw","senderNickname":"Ann"})"));
    EXPECT_EQ(pinned.messageId, QStringLiteral("77"));
    EXPECT_EQ(pinned.preview, QStringLiteral("hello"));
    EXPECT_EQ(pinned.senderNickname, QStringLiteral("Ann"));
    EXPECT_EQ(GroupPinnedMessage::fromJson(Json::parse(R"({"messageId":"m","id":"i","preview":"p"})")).messageId,
              QStringLiteral("m"));
    EXPECT_EQ(AudioTranscription::fromJson(Json::object()).text, QString());
    EXPECT_EQ(AudioTranscription::fromJson(Json::parse(R"({"text":"hi"})")).text, QStringLiteral("hi"));
}

// Reading is exact about letter case: AI_AGENT is unknown and gives nullopt, not some default
// surface. The enumerator private_ has its underscore because private is a C++ keyword; the wire
// name has none.
TEST(AssistantEnumsTest, WireStrings) {
    EXPECT_EQ(assistantSurfaceTypeWire(AssistantSurfaceType::appChat), QStringLiteral("app_chat"));
    EXPECT_EQ(assistantSurfaceTypeWire(AssistantSurfaceType::conversationSidecar),
              QStringLiteral("conversation_sidecar"));
    EXPECT_EQ(assistantSurfaceTypeWire(AssistantSurfaceType::aiAgent), QStringLiteral("ai_agent"));
    EXPECT_EQ(assistantSurfaceTypeFromWire(QStringLiteral("ai_agent")), AssistantSurfaceType::aiAgent);
    EXPECT_EQ(assistantSurfaceTypeFromWire(QStringLiteral("AI_AGENT")), std::nullopt);
    EXPECT_EQ(assistantConversationTypeWire(AssistantConversationType::private_), QStringLiteral("private"));
    EXPECT_EQ(assistantConversationTypeWire(AssistantConversationType::group), QStringLiteral("group"));
    EXPECT_EQ(assistantConversationTypeFromWire(QStringLiteral("group")), AssistantConversationType::group);
}
}  // namespace
