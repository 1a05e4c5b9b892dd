/*
 * Checks the message and conversation records that sit between JSON and the domain types. fromJson
 * takes a JSON object and fails on a value of the wrong kind with an error naming the record and
 * the key, which failingKey turns into a string for the tables. The tests also cover the way back:
 * toJson output must decode to an equal record, and equal records must have equal hashes.
 */
#include "domain/chat/dto/chat_message_dto.h"
#include "domain/chat/dto/conversation_dto.h"

#include "core/errors/app_errors.h"

#include <gtest/gtest.h>

#include <unordered_set>

using Json = nlohmann::ordered_json;

namespace {

// Returns the key named by the mapping error, or "" when the decode succeeded.
template <typename Dto>
QString failingKey(const char* json, QString* record = nullptr) {
    try {
        Dto::fromJson(Json::parse(json));
    } catch (const JsonMappingError& error) {
        // The record name is written only on failure; after a successful decode the caller's
        // string is unchanged.
        if (record) *record = error.record();
        return error.key();
    }
    return {};
}

}  // namespace

TEST(ChatMessageDto, ReadsEachKeyWithItsKind) {
    // The numeric id becomes text with all its digits, null strings read as empty, and a status of
    // 2.0 is accepted as the integer 2.
    const auto dto = ChatMessageDto::fromJson(Json::parse(R"({
        "id": 1234567890123456789, "senderId": "u1", "clientId": null, "content": {"a": [1, 2]},
        "contentText": "hi", "msgType": null, "messageType": "single",
        "sendTime": "2024-05-06 07:08:09", "status": 2.0})"));
    EXPECT_EQ(dto.id, QStringLiteral("1234567890123456789"));
    EXPECT_EQ(dto.senderId, QStringLiteral("u1"));
    EXPECT_TRUE(dto.clientId.isEmpty());
    EXPECT_EQ(dto.content, Json::parse(R"({"a": [1, 2]})"));
    EXPECT_TRUE(dto.msgType.isEmpty());
    EXPECT_EQ(dto.messageType, QStringLiteral("single"));
    ASSERT_TRUE(dto.sendTime.has_value());
    // Local time: the wall time as given, at the system zone's offset.
    EXPECT_EQ(dto.sendTime->time(), QTime(7, 8, 9));
    // The expected offset comes from a local QDateTime with the same wall time, so the check holds
    // in whatever zone the machine runs.
    EXPECT_EQ(dto.sendTime->offsetFromUtc(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)).offsetFromUtc());
    EXPECT_EQ(*dto.sendTime, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(dto.status, 2);
}

TEST(ChatMessageDto, DefaultsForAbsentKeys) {
    // An empty object is a valid record. An absent status becomes 1, not 0, and absent content
    // becomes JSON null.
    const auto dto = ChatMessageDto::fromJson(Json::object());
    EXPECT_TRUE(dto.id.isEmpty());
    EXPECT_TRUE(dto.content.is_null());
    EXPECT_FALSE(dto.sendTime.has_value());
    EXPECT_EQ(dto.status, 1);
}

TEST(ChatMessageDto, DateTimeForms) {
    const struct {
        const char* text;
        qint64 utcMs;  // 0: local time, compared separately
    } cases[] = {
        {"2024-05-06T07:08:09Z", 1714979289000},
        {"2024-05-06T07:08:09.5Z", 1714979289500},
        {"2024-05-06T15:08:09+08:00", 1714979289000},
        {"2024-05-06 15:08:09.123456+08:00", 1714979289123},
    };
    // A time with a zone is compared as an instant: 15:08:09 at +08:00 is 07:08:09 UTC, the same
    // 1714979289000 as the first case. A six-digit fraction is cut to milliseconds, so .123456
    // adds 123.
    for (const auto& c : cases) {
        Json json = {{"sendTime", c.text}};
        const auto dto = ChatMessageDto::fromJson(json);
        ASSERT_TRUE(dto.sendTime) << c.text;
        EXPECT_EQ(dto.sendTime->toMSecsSinceEpoch(), c.utcMs) << c.text;
    }
}

// Strings and booleans are not converted for a numeric key, nor numbers for a text key.
// "2024-13-45" has the right shape but no such month or day, so it must fail and not roll over
// into another date.
TEST(ChatMessageDto, WrongKindsFailNamingRecordAndKey) {
    const struct {
        const char* json;
        const char* key;
    } cases[] = {
        {R"({"status": "1"})", "status"},
        {R"({"status": true})", "status"},
        {R"({"msgType": 3})", "msgType"},
        {R"({"contentText": {"a": 1}})", "contentText"},
        {R"({"messageType": false})", "messageType"},
        {R"({"sendTime": 1714979289000})", "sendTime"},
        {R"({"sendTime": "yesterday"})", "sendTime"},
        {R"({"sendTime": "2024-13-45 10:00:00"})", "sendTime"},
        // Keys are read in field order: the first bad one is named.
        {R"({"status": "x", "id": 5, "sendTime": 1})", "sendTime"},
    };
    for (const auto& c : cases) {
        QString record;
        EXPECT_EQ(failingKey<ChatMessageDto>(c.json, &record), QString::fromUtf8(c.key)) << c.json;
        // The record name in the error carries a leading underscore, unlike the type's own name.
        EXPECT_EQ(record, QStringLiteral("_ChatMessageDto"));
    }
    try {
        ChatMessageDto::fromJson(Json::parse(R"({"status": "1"})"));
        // Reached only when nothing was thrown, so a decode that wrongly succeeds fails the test.
        FAIL();
    } catch (const JsonMappingError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("_ChatMessageDto")));
        EXPECT_TRUE(error.message().contains(QStringLiteral("\"status\"")));
    }
    // The root must be an object; an array is refused even when it is empty.
    EXPECT_THROW(ChatMessageDto::fromJson(Json::array()), AppError);
}

TEST(ChatMessageDto, ValueEqualityAndHashAreDeep) {
    // The contents of a and b differ only in key order, and c differs in one nested number.
    // ordered_json compares objects in key order, so the record needs a comparison of its own that
    // ignores it. The hash must ignore order too, or the set could keep both a and b and its size
    // would be 3.
    const auto a = ChatMessageDto::fromJson(Json::parse(R"({"id": "1", "content": {"x": 1, "y": [1, {"z": 2}]}})"));
    const auto b = ChatMessageDto::fromJson(Json::parse(R"({"id": "1", "content": {"y": [1, {"z": 2}], "x": 1}})"));
    const auto c = ChatMessageDto::fromJson(Json::parse(R"({"id": "1", "content": {"x": 1, "y": [1, {"z": 3}]}})"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, c);
    std::unordered_set<ChatMessageDto> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(a.toString().startsWith(QStringLiteral("ChatMessageDto(id: 1,")));
}

TEST(ChatMessageDto, WritesBackInFieldOrder) {
    // Only four keys are given, yet all nine are written, in a fixed order that does not follow
    // the input. The id 7 becomes "7", and the time is written in UTC with milliseconds.
    const auto dto = ChatMessageDto::fromJson(
        Json::parse(R"({"status": 3, "id": 7, "sendTime": "2024-05-06T07:08:09Z", "content": [1]})"));
    const Json json = dto.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "senderId", "clientId", "content", "contentText", "msgType",
                                              "messageType", "sendTime", "status"}));
    EXPECT_EQ(json["id"], "7");
    EXPECT_EQ(json["sendTime"], "2024-05-06T07:08:09.000Z");
    EXPECT_EQ(ChatMessageDto::fromJson(json), dto);
    EXPECT_TRUE(ChatMessageDto().toJson()["sendTime"].is_null());
}

TEST(ConversationDto, ReadsNumbersAndFlags) {
    // The id is above 2^53, so passing it through a double would change its digits. The flags stay
    // plain numbers here: isTop keeps its 2, and deciding what counts as set is left to
    // Conversation.
    const auto dto = ConversationDto::fromJson(Json::parse(R"({
        "id": 9007199254740993123, "targetId": 42, "conversationType": 1, "targetName": "群",
        "lastMessageTime": "2024-05-06 07:08:09", "isTop": 2, "isMute": 1, "isStrongNotify": 0.0})"));
    EXPECT_EQ(dto.id, QStringLiteral("9007199254740993123"));
    EXPECT_EQ(dto.targetId, QStringLiteral("42"));
    EXPECT_EQ(dto.conversationType, 1);
    EXPECT_EQ(dto.isTop, 2);
    EXPECT_EQ(dto.isMute, 1);
    EXPECT_EQ(dto.unreadCount, 0);
    EXPECT_TRUE(dto.lastMessageTime.has_value());
    EXPECT_EQ(ConversationDto::fromJson(dto.toJson()), dto);
    EXPECT_EQ(ConversationDto::fromJson(dto.toJson()).hash(), dto.hash());
}

// unreadCount refuses the string "3", whereas Conversation accepts mentionUnreadCount as a string.
TEST(ConversationDto, WrongKindsFail) {
    const struct {
        const char* json;
        const char* key;
    } cases[] = {
        {R"({"isTop": true})", "isTop"},
        {R"({"isMute": "1"})", "isMute"},
        {R"({"unreadCount": "3"})", "unreadCount"},
        {R"({"conversationType": "1"})", "conversationType"},
        {R"({"targetName": 5})", "targetName"},
        {R"({"lastMessageContent": ["a"]})", "lastMessageContent"},
        {R"({"lastMessageTime": 0})", "lastMessageTime"},
    };
    for (const auto& c : cases) {
        QString record;
        EXPECT_EQ(failingKey<ConversationDto>(c.json, &record), QString::fromUtf8(c.key)) << c.json;
        EXPECT_EQ(record, QStringLiteral("_ConversationDto"));
    }
}
