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
// The first page keeps a page size and ends the paging: asking again brings the same answer.
TEST_F(FavoritesPaging, AnOverLongPageEndsThePagingAndTheNoteStaysWithinTheTotal) {
    for (const qint64 named : {qint64(1'000'000), qint64(550), qint64(0)}) {
        SCOPED_TRACE(named);
        asked.clear();
        total = named;
        server.setHandler([this](const Request& request) {
            const QUrlQuery query(QUrl(QString::fromUtf8(request.target)));
            const int page = query.queryItemValue(QStringLiteral("page")).toInt();
            asked << page;
            return LocalHttpResponder::envelope({{"list", items((page - 1) * 1000, 1000)}, {"total", total}});
        });
        const MessageFavoritePage all = await(repository.fetch());
        EXPECT_EQ(asked, QList<int>{1});
        EXPECT_EQ(all.items.size(), ImApiClient::kFavoritePageSize);
        EXPECT_EQ(all.items.last().id, QStringLiteral("99"));
        // The cut, never more than the total names beyond what is shown; a total that names
        // no more than was kept leaves the cut as it is.
        const qint64 cut = 1000 - ImApiClient::kFavoritePageSize;
        EXPECT_EQ(all.leftOut, named > ImApiClient::kFavoritePageSize
                                   ? std::min(cut, named - ImApiClient::kFavoritePageSize)
                                   : cut);
    }
}

// Honest full pages under a total of a million: the load stops at its bound.
TEST_F(FavoritesPaging, FullPagesAreFollowedUpToTheLoadsBound) {
    total = 1'000'000;
    server.setHandler([this](const Request& request) {
        const QUrlQuery query(QUrl(QString::fromUtf8(request.target)));
        const int page = query.queryItemValue(QStringLiteral("page")).toInt();
        asked << page;
        return LocalHttpResponder::envelope({{"list", items((page - 1) * 100, 100)}, {"total", total}});
    });
    const MessageFavoritePage all = await(repository.fetch());
    EXPECT_EQ(asked.size(), FavoritesRepository::kMaxFavorites / ImApiClient::kFavoritePageSize);
    EXPECT_EQ(all.items.size(), FavoritesRepository::kMaxFavorites);
    EXPECT_EQ(all.leftOut, total - FavoritesRepository::kMaxFavorites);
}

// The pages asked for follow what the pages deliver, not the named total.
TEST_F(FavoritesPaging, PagesFollowTheItemsDeliveredNotTheNamedTotal) {
    Json unreadable = Json::array();
    for (int i = 0; i < 100; ++i) unreadable.push_back({{"id", i}, {"targetNickname", 5}});
    const struct {
        const char* name;
        QMap<int, Json> pages;
        QList<int> asked;
        qsizetype kept;
    } cases[] = {
        // A short page is the last one, whatever the total says.
        {"short page", {{1, items(0, 100)}, {2, items(100, 30)}, {3, items(130, 100)}}, {1, 2}, 130},
        // A page that only repeats what was kept ends the paging.
        {"repeats", {{1, items(0, 100)}, {2, items(0, 100)}, {3, items(200, 100)}}, {1, 2}, 100},
        // A first page made only of unreadable favourites does not end it.
        {"unreadable first page", {{1, unreadable}, {2, items(100, 50)}}, {1, 2}, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        total = 55'000'000;
        pages = c.pages;
        const MessageFavoritePage all = await(repository.fetch());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(all.items.size(), c.kept);
    }
}
