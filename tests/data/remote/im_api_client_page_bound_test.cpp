// A hostile server on loopback that answers far more items than a page asked for: every paged
// list the client reads keeps at most the page size it asked for.
#include "im_api_client_test_support.h"
#include "core/utils/snowflake_id.h"

using namespace rest_test;
using testing_support::await;

namespace page_bound_test {

using namespace orvane;

constexpr int kAnswered = 3000;

// One record every reader below can read.
Json record(int i) {
    const std::string id = std::to_string(i + 1);
    return {{"id", id},         {"userId", id},      {"messageId", id},
            {"instanceId", id}, {"msgType", "text"}, {"nickname", "n" + id},
            {"senderId", "u2"}, {"content", "x"},    {"sendTime", "2024-05-01T10:00:00"}};
}

Json records(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(record(i));
    return list;
}

struct HostilePages : ClientFixture {
    HostilePages() {
        api.setSession(session("tok"));
        const Json list = records(kAnswered);
        server.setHandler([list](const Request& request) {
            if (request.path() == "/im/search/all")
                return LocalHttpResponder::envelope({{"users", list}, {"groups", list}, {"messages", list}});
            return LocalHttpResponder::envelope({{"list", list}, {"total", kAnswered}});
        });
    }
};

TEST_F(HostilePages, EveryPagedListKeepsAtMostThePageSizeItAskedFor) {
    const struct Row {
        const char* name;
        std::function<qsizetype()> kept;
        qsizetype pageSize;
    } rows[] = {
        {"favourites", [&] { return await(api.fetchFavorites(2)).items.size(); },
         ImApiClient::kFavoritePageSize},
        {"notices", [&] { return await(api.fetchInteractionNotices(-1)).items.size(); },
         ImApiClient::kNoticePageSize},
        {"group members", [&] { return await(api.fetchGroupMembers(QStringLiteral("g1"), false)).size(); },
         ImApiClient::kGroupMemberPageSize},
        {"company members",
         [&] { return await(api.fetchCompanyMembers(QStringLiteral("c1"), QString())).size(); },
         ImApiClient::kCompanyMemberPageSize},
        {"workflow history", [&] { return await(api.fetchWorkflowBusinessHistory(std::nullopt)).size(); },
         100},
        {"conversation search",
         [&] {
             return await(api.searchConversation(conversation(ConversationType::Private, "42"),
                                                 QStringLiteral("x"), std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt))
                 .size();
         },
         ImApiClient::kConversationSearchPageSize},
        {"history",
         [&] { return await(api.fetchHistory(conversation(ConversationType::Group, "7"))).size(); },
         ImApiClient::kHistoryPageSize},
    };
    for (const Row& row : rows) EXPECT_EQ(row.kept(), row.pageSize) << row.name;
}

TEST_F(HostilePages, APageSaysHowManyItLeftOutAndTheGlobalSearchKeepsItsLimitPerKind) {
    const MessageFavoritePage page = await(api.fetchFavorites(1));
    EXPECT_EQ(page.items.first().id, QStringLiteral("1"));
    EXPECT_EQ(page.items.last().id, QStringLiteral("100"));
    EXPECT_EQ(page.leftOut, kAnswered - ImApiClient::kFavoritePageSize);
    EXPECT_EQ(page.total, kAnswered);

    const InteractionNoticePage notices = await(api.fetchInteractionNotices(-1));
    EXPECT_EQ(notices.items.size(), ImApiClient::kNoticePageSize);
    EXPECT_EQ(notices.leftOut, kAnswered - ImApiClient::kNoticePageSize);

    const GlobalSearchResult found = await(api.searchAll(QStringLiteral("x")));
    EXPECT_EQ(found.users.size(), ImApiClient::kGlobalSearchLimit);
    EXPECT_EQ(found.groups.size(), ImApiClient::kGlobalSearchLimit);
    EXPECT_EQ(found.messages.size(), ImApiClient::kGlobalSearchLimit);
}

// A history-after answer longer than its page (a server that ignores the page size) is kept
// whole, whatever order the server lists it in: the gap comes in one answer. Past the run's
// bounds it keeps the messages nearest after the cursor, sorted, and says how many it left
// out: moving the cursor to the newest kept one passes over none of the answer.
TEST_F(ClientFixture, AHistoryAnswerLongerThanItsPageKeepsTheRunAfterTheCursor) {
    api.setSession(session("tok"));
    Json answer;
    server.setHandler([&](const Request&) { return LocalHttpResponder::envelope(answer); });
    const auto idsOf = [](const HistorySlice& slice) {
        QStringList ids;
        for (const Json& m : slice.messages) ids << (m.contains("id") ? json::textOf(m.at("id")) : QString());
        return ids;
    };
    const Conversation peer = conversation(ConversationType::Private, "42");

    const struct Row {
        const char* order;
        Json list;
    } rows[] = {
        {"oldest first", records(kAnswered)},
        {"newest first",
         [] {
             Json list = records(kAnswered);
             std::reverse(list.begin(), list.end());
             return list;
         }()},
        // The cursor's own message, older ones and one without an id come first.
        {"mixed",
         [] {
             Json list = Json::array({record(99), record(50), Json{{"msgType", "text"}}});
             for (int i = kAnswered - 1; i >= 100; --i) list.push_back(record(i));
             return list;
         }()},
    };
    for (const Row& row : rows) {
        answer = {{"list", row.list}, {"hasMore", false}};
        const HistorySlice slice = await(api.fetchHistoryAfter(peer, QStringLiteral("100")));
        QStringList sent;
        for (const Json& m : row.list) sent << (m.contains("id") ? json::textOf(m.at("id")) : QString());
        EXPECT_EQ(idsOf(slice), sent) << row.order;  // as it was sent
        EXPECT_EQ(slice.leftOut, 0) << row.order;
        EXPECT_FALSE(slice.hasMore) << row.order;
    }

    // Past the run's bound on messages: the nearest after the cursor, those before it first out.
    constexpr int kHuge = ImApiClient::kHistoryRunMaxItems + 5000;
    Json huge = records(kHuge);
    for (std::size_t i = 0; i < huge.size(); ++i) std::swap(huge[i], huge[(i * 7919 + 13) % huge.size()]);
    answer = {{"list", huge}, {"hasMore", false}};
    const HistorySlice cut = await(api.fetchHistoryAfter(peer, QStringLiteral("100")));
    QStringList nearest;
    for (int id = 101; id <= 100 + ImApiClient::kHistoryRunMaxItems; ++id) nearest << QString::number(id);
    EXPECT_EQ(idsOf(cut), nearest);
    EXPECT_EQ(cut.leftOut, kHuge - ImApiClient::kHistoryRunMaxItems);
}

// Ids of mixed kinds in an answer past the byte bound. Canonical numbers and other texts have
// one order (by length, then text), which the reader's run follows, so the cursor moved to
// the newest kept id passes over nothing left out. A number written otherwise ("0150") has no
// place in that order beside other texts: such an answer is kept whole up to its item bound.
TEST_F(ClientFixture, AHistoryRunOfMixedIdKindsPassesOverNothingItLeftOut) {
    api.setSession(session("tok"));
    Json answer;
    server.setHandler([&](const Request&) { return LocalHttpResponder::envelope(answer); });
    const std::string body(20'000, 'b');  // about 20 KB a message: some 420 fit the bound
    const auto message = [&](const QString& id) {
        Json m = record(0);
        m["id"] = id.toStdString();
        m["content"] = body;
        return m;
    };
    const Conversation peer = conversation(ConversationType::Private, "42");
    const QString cursor = QStringLiteral("100");
    const struct Row {
        const char* name;
        QStringList first;
        QStringList last;
        bool whole;
    } rows[] = {
        // "1a5" lies between "199" and "200"; "zz" (shorter) and "0" lie before the cursor.
        {"words among numbers", {"1a5", "1zz", "zz", "0", "abcd"}, {}, false},
        {"a number written long among words", {"1a5", "0150", "abcd"}, {}, true},
        // Read after the run was cut already: the answer is read again whole.
        {"a number written long, last", {"1a5", "abcd"}, {"0150"}, true},
    };
    for (const Row& row : rows) {
        QStringList ids = row.first;
        for (int id = 999; id >= 101; --id) ids << QString::number(id);
        ids << row.last;
        Json list = Json::array();
        for (const QString& id : ids) list.push_back(message(id));
        answer = {{"list", list}, {"hasMore", false}};
        const HistorySlice slice = await(api.fetchHistoryAfter(peer, cursor));
        QSet<QString> kept;
        QString newest;
        for (const Json& m : slice.messages) {
            const QString id = json::textOf(m.at("id"));
            kept.insert(id);
            if (compareSnowflakeIds(id, cursor) > 0 && (newest.isEmpty() || compareSnowflakeIds(id, newest) > 0))
                newest = id;
        }
        if (row.whole) {
            EXPECT_EQ(slice.leftOut, 0) << row.name;
            EXPECT_EQ(kept.size(), ids.size()) << row.name;
            continue;
        }
        ASSERT_GT(slice.leftOut, 0) << row.name;
        ASSERT_FALSE(newest.isEmpty()) << row.name;
        EXPECT_TRUE(kept.contains(QStringLiteral("1a5"))) << row.name;
        for (const QString& id : ids) {
            if (compareSnowflakeIds(id, cursor) > 0 && compareSnowflakeIds(id, newest) <= 0) {
                EXPECT_TRUE(kept.contains(id)) << row.name << ": " << id.toStdString() << " left out before "
                                               << newest.toStdString();
            }
        }
    }
}

// The reader itself: the items past the bound are never read, so a bad one there costs nothing.
TEST(PageBound, ItemsPastTheBoundAreNotRead) {
    Json list = records(5);
    list.push_back("not an object");
    const Json page = {{"list", list}, {"total", 6}};
    const auto bounded = decodePage(
        page, [](const Json& item) { return json::textOf(item.at("id")); }, 5);
    EXPECT_EQ(bounded.list.size(), 5);
    EXPECT_EQ(bounded.leftOut, 1);
    EXPECT_THROW(decodePage(page, [](const Json& item) { return json::textOf(item.at("id")); }),
                 JsonMappingError);
    EXPECT_EQ(decodePage(
                  page, [](const Json&) { return 0; }, 0)
                  .list.size(),
              0);
}

}  // namespace page_bound_test
