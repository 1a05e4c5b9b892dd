// Loading every favourite page by page against a local responder that answers each page.
#include "data/remote/im_api_client_test_support.h"
#include "features/favorites/data/favorites_repository.h"

using namespace rest_test;
using testing_support::await;

namespace {

Json items(int from, int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back({{"id", from + i}, {"msgType", "text"}});
    return list;
}

struct FavoritesPaging : ClientFixture {
    FavoritesPaging() {
        api.setSession(session("tok"));
        server.setHandler([this](const Request& request) {
            const QUrlQuery query(QUrl(QString::fromUtf8(request.target)));
            const int page = query.queryItemValue(QStringLiteral("page")).toInt();
            asked << page;
            return LocalHttpResponder::envelope({{"list", pages.value(page, Json::array())}, {"total", total}});
        });
    }
    QList<QString> ids(const MessageFavoritePage& page) const {
        QList<QString> out;
        for (const MessageFavorite& f : page.items) out << f.id;
        return out;
    }
    std::shared_ptr<ImApiClient> shared{std::shared_ptr<ImApiClient>(), &api};
    FavoritesRepository repository{shared};
    QMap<int, Json> pages;
    qint64 total = 0;
    QList<int> asked;
};

}  // namespace

TEST_F(FavoritesPaging, FetchesFurtherPagesOneByOneAndStopsAtTheFirstEmptyOne) {
    total = 250;
    pages = {{1, items(0, 100)}, {2, Json::array()}, {3, items(200, 50)}};
    const MessageFavoritePage all = await(repository.fetch());
    EXPECT_EQ(asked, (QList<int>{1, 2}));
    EXPECT_EQ(all.items.size(), 100);
    EXPECT_EQ(all.total, 250);
}

TEST_F(FavoritesPaging, UnreadableRecordsCountAsLeftOutAndDoNotEndThePaging) {
    total = 250;
    Json first = items(0, 98);
    first.push_back({{"id", 98}, {"targetNickname", 5}});
    first.push_back({{"id", 99}, {"targetNickname", 5}});
    Json unreadable = Json::array();
    for (int i = 100; i < 200; ++i) unreadable.push_back({{"id", i}, {"targetNickname", 5}});
    pages = {{1, first}, {2, unreadable}, {3, items(200, 50)}};
    const MessageFavoritePage all = await(repository.fetch());
    EXPECT_EQ(asked, (QList<int>{1, 2, 3}));
    EXPECT_EQ(all.items.size(), 148);
    EXPECT_EQ(all.leftOut, 102);
}

TEST_F(FavoritesPaging, KeepsAFavoriteThatALaterPageRepeatsOnce) {
    total = 250;
    // The list moved while paging: page 2 starts with the last two of page 1.
    pages = {{1, items(0, 100)}, {2, items(98, 100)}, {3, items(198, 52)}};
    const MessageFavoritePage all = await(repository.fetch());
    EXPECT_EQ(asked, (QList<int>{1, 2, 3}));
    EXPECT_EQ(all.items.size(), 250);
    const QList<QString> kept = ids(all);
    EXPECT_EQ(QSet<QString>(kept.begin(), kept.end()).size(), 250);
    EXPECT_EQ(kept.last(), QStringLiteral("249"));
}

TEST_F(FavoritesPaging, AFirstPageThatHoldsEverythingOrNothingIsTheAnswer) {
    for (const auto& [count, pageTotal] : {std::pair{0, 5}, std::pair{3, 3}}) {
        asked.clear();
        total = pageTotal;
        pages = {{1, items(0, count)}, {2, items(50, 5)}};
        const MessageFavoritePage all = await(repository.fetch());
        EXPECT_EQ(asked, QList<int>{1});
        EXPECT_EQ(all.items.size(), count);
        EXPECT_EQ(all.total, pageTotal);
    }
}

TEST_F(FavoritesPaging, AFailingPageFailsTheWholeLoad) {
    total = 250;
    pages = {{1, items(0, 100)}};
    server.setHandler([this](const Request& request) {
        const bool first = request.target.contains("page=1&");
        return first ? LocalHttpResponder::envelope({{"list", pages[1]}, {"total", total}})
                     : LocalHttpResponder::envelope(nullptr, 500, "busy");
    });
    EXPECT_EQ(messageOf(failureOf(repository.fetch())), QStringLiteral("[500] busy"));
}

// A hostile server: every page holds ten times the page size and the total names a million.
// Each page keeps a page size, the load stops at its bound, and the page says what it left out.
TEST_F(FavoritesPaging, AHostileServerIsBoundedPerPageAndAcrossPages) {
    total = 1'000'000;
    server.setHandler([this](const Request& request) {
        const QUrlQuery query(QUrl(QString::fromUtf8(request.target)));
        const int page = query.queryItemValue(QStringLiteral("page")).toInt();
        asked << page;
        return LocalHttpResponder::envelope({{"list", items((page - 1) * 1000, 1000)}, {"total", total}});
    });
    const MessageFavoritePage all = await(repository.fetch());
    const qint64 pages = FavoritesRepository::kMaxFavorites / ImApiClient::kFavoritePageSize;
    EXPECT_EQ(asked.size(), pages);
    EXPECT_EQ(all.items.size(), FavoritesRepository::kMaxFavorites);
    EXPECT_EQ(all.leftOut, total - FavoritesRepository::kMaxFavorites);
    // Each page's first hundred, in order.
    EXPECT_EQ(all.items[99].id, QStringLiteral("99"));
    EXPECT_EQ(all.items[100].id, QStringLiteral("1000"));

    // The cut alone counts when the total names no more than was kept.
    asked.clear();
    total = 0;
    server.setHandler([this](const Request&) {
        asked << 1;
        return LocalHttpResponder::envelope({{"list", items(0, 5000)}, {"total", total}});
    });
    const MessageFavoritePage one = await(repository.fetch());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(one.items.size(), ImApiClient::kFavoritePageSize);
    EXPECT_EQ(one.leftOut, 5000 - ImApiClient::kFavoritePageSize);
}
