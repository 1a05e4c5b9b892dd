/*
 * Decodes message JSON as the server sends it and checks the resulting ChatMessage field by field.
 * The decode helper passes each text to ChatMessage::fromApi with a fixed user id and a fixed
 * clock, so ownership and default times are predictable. The cases then cover which source wins
 * when a value appears at several levels, how loosely each field reads its type, and which errors
 * are thrown. Unreadable JSON inside a text field leads to a fallback, while a wrong type in a
 * typed field throws.
 */
#include "chat_test_helpers.h"

#include "core/errors/app_errors.h"
#include "domain/chat/mention_payload.h"
#include "domain/chat/message_content.h"

#include <gtest/gtest.h>

namespace {

// A message is mine when its senderId equals this id. It is larger than 2^53, so an id that passed
// through a double could lose its last digits and no longer match.
const QString kMe = QStringLiteral("1990000000000000001");
// Stands in for the current time: a message without sendTime gets exactly this value.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(12, 0));

// The default private conversation serves the cases where only the JSON matters.
ChatMessage decode(const char* json, const Conversation& conversation = privateConversation()) {
    return ChatMessage::fromApi(conversation, kMe, J(json), kNow);
}

}  // namespace

TEST(MessageDecoding, BuildsAServerRecord) {
    // The JSON names no target, so the target id and the conversation type have to come from this
    // conversation. They also form the key "1:8000000000000000001".
    ConversationFields group;
    group.targetId = QStringLiteral("8000000000000000001");
    group.type = ConversationType::Group;
    const ChatMessage m = decode(R"({"id": 1234567890123456789, "senderId": 1990000000000000001,
        "clientId": "c-1", "content": "[{\"type\":\"text\",\"value\":\"hi\"}]", "msgType": "text",
        "messageType": "group", "sendTime": "2024-05-06 07:08:09", "status": 1})",
                                 Conversation(group));
    // A message from the server has no separate local id; the server id fills both.
    EXPECT_EQ(m.localId(), Q("1234567890123456789"));
    EXPECT_EQ(m.serverId(), Q("1234567890123456789"));
    EXPECT_EQ(m.clientId(), Q("c-1"));
    EXPECT_EQ(m.conversationKey(), Q("1:8000000000000000001"));
    EXPECT_EQ(m.targetId(), Q("8000000000000000001"));
    EXPECT_EQ(m.conversationType(), ConversationType::Group);
    EXPECT_TRUE(m.isMine());
    // The text carries no offset and is read as local time.
    EXPECT_EQ(m.sentAt(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(m.sentAt().time(), QTime(7, 8, 9)) << "local time";
    // The content is JSON inside a string, and the readable text is taken from its node.
    EXPECT_EQ(m.contentText(), Q("hi"));
    EXPECT_EQ(m.syncState(), MessageSyncState::Sent);
    EXPECT_EQ(m.seq(), 0);
    EXPECT_TRUE(m.senderNickname().isEmpty());
    EXPECT_TRUE(m.attachedSearchHits().empty());
}

TEST(MessageDecoding, DefaultsForAbsentKeys) {
    const ChatMessage m = decode(R"({"id": "5", "clientId": "", "senderId": "other"})");
    EXPECT_EQ(m.status(), 1);
    EXPECT_EQ(m.sentAt(), kNow);
    // An empty clientId counts as none.
    EXPECT_FALSE(m.clientId().has_value());
    EXPECT_FALSE(m.isMine());
    EXPECT_EQ(m.msgType(), Q("text"));
    EXPECT_TRUE(m.content().isEmpty());
    EXPECT_TRUE(m.contentText().isEmpty());  // summary of an empty text message
    EXPECT_FALSE(m.recallTime().has_value());
    EXPECT_FALSE(m.actionConsumed());

    // Without a clock argument the current time is used, so the result must lie between two
    // readings. Equal values are allowed, as all three may fall in the same millisecond.
    const QDateTime before = QDateTime::currentDateTime();
    const ChatMessage live = ChatMessage::fromApi(privateConversation(), kMe, J("{}"));
    EXPECT_GE(live.sentAt(), before);
    EXPECT_LE(live.sentAt(), QDateTime::currentDateTime());
}

TEST(MessageDecoding, NestedMessageContent) {
    // messageContent may be a string holding JSON or an object. Its keys fill in what the outer
    // record lacks: the status 3 comes from inside, while senderId stays "outer". An outer content
    // of null does not hide the inner one.
    const ChatMessage m = decode(R"({"id": "1", "messageContent":
        "{\"content\": {\"url\": \"u\"}, \"msgType\": \"image\", \"senderId\": \"inner\", \"status\": 3}",
        "senderId": "outer", "content": null})");
    EXPECT_EQ(m.msgType(), Q("image"));
    EXPECT_EQ(m.content(), Q(R"({"url":"u"})"));
    EXPECT_EQ(m.senderId(), Q("outer"));
    EXPECT_EQ(m.status(), 3);
    EXPECT_EQ(m.contentText(), Q("[图片]"));

    // An outer content with a value wins. For msgType even an outer null wins, unlike for content,
    // so the type falls back to "text" instead of "file".
    const ChatMessage outerWins =
        decode(R"({"messageContent": {"content": "inner", "msgType": "file"}, "content": "outer", "msgType": null})");
    EXPECT_EQ(outerWins.content(), Q("outer"));
    EXPECT_EQ(outerWins.msgType(), Q("text"));  // the outer null wins over the inner type

    // A messageContent that cannot be parsed is dropped, and the outer keys still apply.
    const ChatMessage broken = decode(R"({"messageContent": "{oops", "content": "plain", "msgType": "text"})");
    EXPECT_EQ(broken.content(), Q("plain"));
    EXPECT_EQ(broken.contentText(), Q("plain"));
}

TEST(MessageDecoding, ContentForms) {
    // Content given as an object becomes compact JSON text with its key order kept and Chinese
    // characters unescaped.
    EXPECT_EQ(decode(R"({"content": {"b": 1, "a": [1.5, "中"]}, "msgType": "image"})").content(),
              Q(R"({"b":1,"a":[1.5,"中"]})"));
    // This number is above the signed 64-bit maximum, yet its digits must survive.
    EXPECT_EQ(decode(R"({"content": 12345678901234567890})").content(), Q("12345678901234567890"));
    // A contentText on the record keeps its spaces, while one found inside the content, up to two
    // levels down here, is trimmed.
    EXPECT_EQ(decode(R"({"content": "  ", "contentText": "  kept  "})").contentText(), Q("  kept  "));
    EXPECT_EQ(decode(R"({"content": "{\"contentText\": \" nested \"}"})").contentText(), Q("nested"));
    EXPECT_EQ(decode(R"({"content": "{\"content\": {\"contentText\": \"deep\"}}"})").contentText(), Q("deep"));
}

TEST(MessageDecoding, ReferenceDataFolding) {
    // A reply or forward reference wraps the content in an object with the reference fields next
    // to it. Content that is JSON is embedded as JSON, so "[1]" becomes [1]; other text stays a
    // string, and missing content becomes "". An id that is "0", 0, empty or null is no reference
    // and is left out. The output has its own key order: in the last row the user id comes before
    // the content text, though the input has them the other way round.
    const struct {
        const char* json;
        const char* content;
    } cases[] = {
        {R"({"content": "word", "replyToMessageId": "77"})", R"({"content":"word","replyToMessageId":"77"})"},
        {R"({"content": "[1]", "replyToMessageId": 77, "replyToContent": "原文"})",
         R"({"content":[1],"replyToMessageId":77,"replyToContent":"原文"})"},
        {R"({"content": "word", "replyToMessageId": "0"})", "word"},
        {R"({"content": "word", "replyToMessageId": "", "forwardedFromUserId": 0})", "word"},
        {R"({"content": "word", "forwardedFromUserId": null})", "word"},
        {R"({"forwardedFromContent": "原消息", "forwardedFromMessageId": "0", "forwardedFromUserId": 5})",
         R"({"content":"","forwardedFromUserId":5,"forwardedFromContent":"原消息"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.json).content(), Q(c.content)) << c.json;

    // The wrapper must not reach readers of the payload: they get the original object, and the
    // reply id is read separately.
    const ChatMessage reply = decode(R"({"content": "{\"url\":\"u\"}", "msgType": "image", "replyToMessageId": "77"})");
    EXPECT_EQ(reply.payload(), J(R"({"url": "u"})"));
    EXPECT_EQ(reply.replyToMessageId(), Q("77"));
}

TEST(MessageDecoding, MessageTypeResolution) {
    // With no usable msgType on the record the type is looked for inside the content. The outer
    // level goes before the deeper one, and msgType before type on the same level: hence "audio"
    // and "video" rather than "file". A messageType of "single" or "group" names the kind of
    // conversation and is passed over. Values are trimmed but keep their case, and "contact_card"
    // becomes "business_card".
    const struct {
        const char* json;
        const char* type;
    } cases[] = {
        {R"({"msgType": "", "content": {"content": {"type": "file", "fileName": "a"}}})", "file"},
        {R"({"content": {"msgType": " audio ", "content": {"type": "file"}}})", "audio"},
        {R"({"content": {"content": {"msgType": "video", "type": "file"}}})", "video"},
        {R"({"messageType": "single"})", "text"},
        {R"({"messageType": "group"})", "text"},
        {R"({"messageType": " image "})", "image"},
        {R"({"msgType": "contact_card"})", "business_card"},
        {R"({"msgType": "  Image  "})", "Image"},
        {R"({"content": "[{\"type\":\"text\",\"value\":\"x\"}]"})", "text"},
        {R"({"content": "plain words"})", "text"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.json).msgType(), Q(c.type)) << c.json;
}

TEST(MessageDecoding, SurfaceAndActionFields) {
    // Keys on the record win over those in extraData, so the session is "s1"; extraData supplies
    // only what is missing. Numbers become text.
    const ChatMessage m = decode(R"({"surfaceSessionId": " s1 ", "installationId": 42,
        "extraData": "{\"surfaceType\": \"app_chat\", \"surfaceSessionId\": \"ignored\", \"replyToMsgId\": 9}",
        "consumedActionKey": " approve "})");
    EXPECT_EQ(m.surfaceSessionId(), Q("s1"));
    EXPECT_EQ(m.surfaceType(), Q("app_chat"));
    EXPECT_EQ(m.installationId(), Q("42"));
    EXPECT_EQ(m.replyToMsgId(), Q("9"));
    EXPECT_EQ(m.consumedActionKey(), Q("approve"));

    EXPECT_EQ(decode(R"({"extraData": {"surfaceType": "sidecar"}})").surfaceType(), Q("sidecar"));
    // Unparseable extraData, or JSON that is not an object, counts as absent.
    EXPECT_TRUE(decode(R"({"extraData": "{broken"})").surfaceType().isEmpty());
    EXPECT_TRUE(decode(R"({"extraData": "[1]", "surfaceType": null})").surfaceType().isEmpty());

    // A number is true unless it is zero. Text is true only if it reads "true", ignoring case and
    // outer spaces, so the text "1" is false while the number 1 is true.
    const struct {
        const char* value;
        bool consumed;
    } flags[] = {{"true", true},   {"1", true},      {"\" TRUE \"", true}, {"2.5", true},
                 {"\"1\"", false}, {"0", false},     {"0.0", false},       {"false", false},
                 {"null", false},  {"\"yes\"", false}};
    for (const auto& f : flags) {
        const std::string json = std::string(R"({"actionConsumed": )") + f.value + "}";
        EXPECT_EQ(decode(json.c_str()).actionConsumed(), f.consumed) << f.value;
    }
}

TEST(MessageDecoding, RecallTime) {
    // Only text can give a recall time; a number gives none instead of an error. With "Z" or an
    // offset the text names a fixed instant: 15:08:09+08:00 is 07:08:09 in UTC, or 1714979289000.
    // Without one it is local time.
    const struct {
        const char* value;
        qint64 ms;  // -1: none
        bool local;
    } cases[] = {
        {R"("2024-05-06 07:08:09")", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)).toMSecsSinceEpoch(), true},
        {R"(" 2024-05-06T07:08:09.250Z ")", 1714979289250, false},
        {R"("2024-05-06 15:08:09+08:00")", 1714979289000, false},
        {R"("not a date")", -1, false},
        {R"("")", -1, false},
        {R"(1714979289000)", -1, false},
        {R"(null)", -1, false},
    };
    for (const auto& c : cases) {
        const std::string json = std::string(R"({"recallTime": )") + c.value + "}";
        const auto recall = decode(json.c_str()).recallTime();
        if (c.ms < 0) {
            EXPECT_FALSE(recall.has_value()) << c.value;
            // Rows without a time end here, since the checks below read the optional's value.
            continue;
        }
        ASSERT_TRUE(recall.has_value()) << c.value;
        EXPECT_EQ(recall->toMSecsSinceEpoch(), c.ms) << c.value;
        EXPECT_EQ(recall->timeSpec() == Qt::LocalTime, c.local) << c.value;
    }
}

TEST(MessageDecoding, NumbersAsTextAndTextAsNumbers) {
    // Ids accept numbers and texts alike; typed keys do not.
    EXPECT_EQ(decode(R"({"id": 9223372036854775807, "senderId": "1990000000000000001"})").localId(),
              Q("9223372036854775807"));
    EXPECT_TRUE(decode(R"({"senderId": 1990000000000000001})").isMine());
    EXPECT_EQ(decode(R"({"status": 3.0})").status(), 3);

    // These fields reject a value of the wrong type. The error names the key alone, without its
    // path, so a bad status inside messageContent also reports "status".
    const struct {
        const char* json;
        const char* key;
    } failures[] = {
        {R"({"status": "1"})", "status"},
        {R"({"msgType": 1})", "msgType"},
        {R"({"sendTime": 1714979289000})", "sendTime"},
        {R"({"contentText": 5})", "contentText"},
        {R"({"messageContent": {"status": "3"}})", "status"},
    };
    for (const auto& f : failures) {
        try {
            decode(f.json);
            // Reached only when decoding did not throw.
            ADD_FAILURE() << "decoded " << f.json;
        } catch (const JsonMappingError& error) {
            EXPECT_EQ(error.key(), Q(f.key)) << f.json;
            EXPECT_EQ(error.record(), Q("_ChatMessageDto"));
        }
    }
}

// A number beyond a double inside content text ("1e999") makes that text unreadable like a
// syntax error: decoding, the summaries and the mention test all take their fallbacks.
TEST(MessageDecoding, NumberOutOfRangeIsUnreadableContent) {
    // The number sits inside a string, so the outer JSON is valid and only the inner text fails to
    // parse. The content keeps its original characters, and the summary is the bare label without
    // seconds.
    const ChatMessage inContent =
        decode(R"({"id": "1", "content": "{\"duration\": 1e999}", "msgType": "audio"})");
    EXPECT_EQ(inContent.content(), Q(R"({"duration": 1e999})"));
    EXPECT_EQ(inContent.contentText(), Q("[语音]"));
    EXPECT_TRUE(inContent.payload().empty());

    const ChatMessage nested =
        decode(R"({"id": "2", "messageContent": "{\"msgType\": \"image\", \"w\": -1e999}",
                                          "content": "x", "extraData": "{\"surfaceType\": 1E+400}",
                                          "replyToMessageId": "9"})");
    EXPECT_EQ(nested.msgType(), Q("text")) << "the unreadable messageContent is ignored";
    EXPECT_TRUE(nested.surfaceType().isEmpty());

    // The node list cannot be read, so the display text is the raw text without brackets, quotes
    // and the "type:" and "value:" labels.
    const ChatMessage text =
        messageWith(QStringLiteral("text"), Q(R"([{"type":"text","value":"a","n":1e999}])"));
    EXPECT_FALSE(text.decodedContent().has_value());
    EXPECT_TRUE(text.structuredNodes().empty());
    EXPECT_EQ(text.displayText(), Q("text,a,n:1e999"));
    EXPECT_EQ(message_content::summaryFor(QStringLiteral("table"), Q(R"({"title":"t","rows":[1e999]})")),
              Q("[表格]"));
    // Here the payload is text: atAll cannot be read from broken JSON, but "@所有人" is still found
    // by searching the text itself.
    EXPECT_FALSE(isMentionPayloadForUser(Json(R"({"atAll": true, "n": 1e999})"), QStringLiteral("u1")));
    EXPECT_TRUE(isMentionPayloadForUser(Json("@所有人 1e999"), QStringLiteral("u1")));
}
