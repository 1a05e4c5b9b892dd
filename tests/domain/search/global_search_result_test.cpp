// The global search's answer as the server may send it: ids in any form, strict kinds for
// everything else, a wrong kind anywhere failing the whole answer with its record and key.
#include "domain/search/conversation_search_hit.h"
#include "domain/search/global_search_result.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Input passes two stages, the JSON parser and then the record mapping, so a misspelt literal
// fails in the parser and is not mistaken for a mapping error.
GlobalSearchResult read(const char* text) { return GlobalSearchResult::fromJson(Json::parse(text)); }

// The record and key of the failure, "record.key"; "" when the answer reads.
std::string failureOf(const char* text) {
    // Catches the mapping error alone. An exception of another type leaves this helper and fails
    // the calling test, instead of being compared as a record and key.
    try {
        read(text);
    } catch (const JsonMappingError& error) {
        return QString(error.record() + u'.' + error.key()).toStdString();
    }
    return {};
}

}  // namespace

TEST(GlobalSearchResult, AnEmptyObjectReadsAsNothingFound) {
    // Missing lists read as empty and a missing keyword as an empty text, so isEmpty() needs no
    // key to be present.
    const GlobalSearchResult result = read("{}");
    EXPECT_EQ(result.keyword, QString());
    EXPECT_TRUE(result.isEmpty());
}

TEST(GlobalSearchResult, IdsTakeAnyValueAndCountsDropTheirFraction) {
    // The three ids come as a number, a null and a boolean and read as "88", "" and "true". The
    // nickname is present but empty, which title() treats like a missing one.
    const GlobalSearchResult result = read(R"({
        "keyword": "周",
        "users": [{"userId": 88, "nickname": "", "username": "zhou", "avatar": "a.png"}],
        "groups": [{"groupId": null, "groupName": "周会", "memberCount": 12.0, "memberAvatars": ["x", "y"]}],
        "messages": [{"messageId": true, "sendTime": "2024-03-01 09:30:00"}]
    })");
    ASSERT_EQ(result.users.size(), 1);
    EXPECT_EQ(result.users[0].userId, QStringLiteral("88"));
    EXPECT_EQ(result.users[0].title(), QStringLiteral("zhou"));  // no nickname: the user name
    EXPECT_EQ(result.users[0].avatarUrl, QStringLiteral("a.png"));
    ASSERT_EQ(result.groups.size(), 1);
    EXPECT_EQ(result.groups[0].groupId, QString());
    EXPECT_EQ(result.groups[0].memberCount, 12);
    EXPECT_EQ(result.groups[0].memberAvatars, (QStringList{"x", "y"}));
    ASSERT_EQ(result.messages.size(), 1);
    EXPECT_EQ(result.messages[0].messageId, QStringLiteral("true"));
    // A blank for the "T" and no zone: local time.
    ASSERT_TRUE(result.messages[0].sendTime.has_value());
    // The text must not be taken as UTC. Read as local time, 09:30 stays 09:30 when formatted,
    // whatever zone the machine is set to.
    EXPECT_NE(result.messages[0].sendTime->timeSpec(), Qt::UTC);
    EXPECT_EQ(result.messages[0].sendTime->toString(QStringLiteral("MM-dd HH:mm")), QStringLiteral("03-01 09:30"));
}

TEST(GlobalSearchResult, AWrongKindAnywhereFailsTheWholeAnswerNamingRecordAndKey) {
    // The error names the innermost record being read: a numeric nickname belongs to
    // SearchUserHit, while a list entry that is no object is charged to GlobalSearchResult.users.
    // The third row shows that a good first user does not save the answer from a bad second one.
    const struct {
        const char* json;
        const char* failure;
    } rows[] = {
        {R"({"groups": [{"memberCount": "12"}]})", "SearchGroupHit.memberCount"},
        {R"({"users": ["not an object"]})", "GlobalSearchResult.users"},
        {R"({"users": [{"userId": 1}, {"nickname": 5}]})", "SearchUserHit.nickname"},
        {R"({"messages": [{"sendTime": 1709285400000}]})", "SearchMessageHit.sendTime"},
        {R"({"messages": [{"sendTime": "yesterday"}]})", "SearchMessageHit.sendTime"},
        {R"({"messages": [{"messageType": "1"}]})", "SearchMessageHit.messageType"},
        {R"({"groups": [{"memberAvatars": ["a", 2]}]})", "SearchGroupHit.memberAvatars"},
        {R"({"keyword": 7})", "GlobalSearchResult.keyword"},
        {R"({"messages": {}})", "GlobalSearchResult.messages"},
    };
    for (const auto& row : rows) EXPECT_EQ(failureOf(row.json), row.failure) << row.json;
    // A root that is an array has no key to name, so this accepts any standard exception and does
    // not go through failureOf.
    EXPECT_THROW(GlobalSearchResult::fromJson(Json::array()), std::exception);
}

TEST(SearchMessageHit, SummaryAndTargetFollowTheKind) {
    // summary() prefers contentText and uses content when that is empty. The target is groupId for
    // kind 1 and friendId otherwise: kind 2 with both ids gives "f", while 1.9 is cut to 1 and
    // gives "g".
    const struct {
        Json json;
        const char* summary;
        const char* target;
    } rows[] = {
        {{{"messageType", 1}, {"groupId", "g"}, {"friendId", "f"}, {"content", "c"}, {"contentText", "t"}}, "t", "g"},
        {{{"messageType", 2}, {"groupId", "g"}, {"friendId", "f"}, {"content", "c"}, {"contentText", ""}}, "c", "f"},
        {{{"groupId", "g"}, {"friendId", "f"}}, "", "f"},  // no kind: a private chat
        {{{"messageType", 1.9}, {"groupId", "g"}}, "", "g"},
    };
    for (const auto& row : rows) {
        const SearchMessageHit hit = SearchMessageHit::fromJson(row.json);
        EXPECT_EQ(hit.summary(), QString::fromUtf8(row.summary)) << row.json.dump();
        EXPECT_EQ(hit.conversationTargetId(), QString::fromUtf8(row.target)) << row.json.dump();
    }
}

TEST(GlobalSearchResult, WritesBackUnderItsKeysAndShowsEveryFieldInItsTextForm) {
    const char* text = R"({"keyword":"周","users":[{"userId":"1","nickname":"周一","username":"z1","avatar":""}],)"
                       R"("groups":[],"messages":[{"messageType":1,"messageId":"9","senderId":"1",)"
                       R"("senderNickname":"周一","friendId":"","groupId":"g","groupName":"周会","content":"c",)"
                       R"("contentText":"t","sendTime":"2024-03-01T01:30:00.000Z"}]})";
    const GlobalSearchResult result = read(text);
    // The input is already in the form the writer produces, with text ids, a numeric kind and a
    // UTC time with milliseconds and "Z". The comparison therefore pins the key names too, such as
    // "avatar" for avatarUrl.
    EXPECT_EQ(result.toJson(), Json::parse(text));
    EXPECT_EQ(GlobalSearchResult::fromJson(result.toJson()), result);
    // Equal results must hash alike, or a hash container would miss an entry equal to the one
    // looked up.
    EXPECT_EQ(qHash(GlobalSearchResult::fromJson(result.toJson())), qHash(result));
    EXPECT_EQ(result.users[0].toString(),
              QStringLiteral("SearchUserHit(userId: 1, nickname: 周一, username: z1, avatarUrl: )"));
    EXPECT_TRUE(result.toString().startsWith(QStringLiteral("GlobalSearchResult(keyword: 周, users: [SearchUserHit(")));
    GlobalSearchResult other = result;
    // One time cleared inside the copied message list has to make the whole results differ, so
    // equality must reach through the nested records.
    other.messages[0].sendTime = std::nullopt;
    EXPECT_NE(other, result);
    EXPECT_TRUE(other.toJson()["messages"][0]["sendTime"].is_null());
}

TEST(ConversationSearchHit, KindDefaultsToTextAndTheTextFormNamesItsFields) {
    const ConversationSearchHit bare = ConversationSearchHit::fromJson(Json::object());
    EXPECT_EQ(bare.messageType, QStringLiteral("text"));
    // Normalizing comes before mapping and spreads the server's alternative keys: "id" 51 ends up
    // in both messageId and id, and "nickname" in both senderNickname and senderName, as the text
    // form below shows.
    const ConversationSearchHit hit = ConversationSearchHit::fromJson(
        normalizeConversationSearchHit({{"id", 51}, {"messageType", "image"}, {"nickname", "李娜"}}));
    EXPECT_EQ(hit.effectiveMessageId(), QStringLiteral("51"));
    EXPECT_EQ(hit.messageType, QStringLiteral("image"));
    EXPECT_EQ(hit.effectiveSenderName(), QStringLiteral("李娜"));
    EXPECT_EQ(hit.toString(), QStringLiteral("ConversationSearchHit(messageId: 51, id: 51, senderId: , senderNickname: 李娜, "
                                             "senderName: 李娜, content: , contentText: , messageType: image, "
                                             "sendTime: null)"));
    // The kind was read from "messageType" but is written under "msgType".
    EXPECT_EQ(hit.toJson()["msgType"], "image");
    // Normalizing does not turn a numeric kind into text, so the mapping still refuses it.
    EXPECT_THROW(ConversationSearchHit::fromJson(normalizeConversationSearchHit({{"messageType", 2}})), JsonMappingError);
}
