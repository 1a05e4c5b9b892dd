// The favourites screen offscreen over a scripted gateway: categories and counts, the search,
// the empty and failed states, removing, previews, and both themes written out.
#include "features/favorites/presentation/favorites_workspace.h"

#include "app/composition/app_container.h"
#include "core/errors/app_errors.h"
#include "core/platform/preferences_store.h"
#include "core/state/state_test_helpers.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_failure_state.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/ui_snapshot.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/favorites/presentation/favorite_list.h"
#include "features/providers/state_providers.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Builds a favourite with defaults that the tests rely on: the message id is "m" plus the id, so
// "1" gives "m1", and the message type is 1. The default age of one day puts it among the recent
// ones, while the 10 and 400 days used below do not.
MessageFavorite favorite(const QString& id, const QString& kind, const QString& summary, qint64 ageDays = 1) {
    MessageFavorite f;
    f.id = id;
    f.messageId = QStringLiteral("m") + id;
    f.messageType = 1;
    f.targetNickname = QStringLiteral("李娜");
    f.messageKind = kind;
    f.messageSummary = summary;
    f.messageTypeLabel = QStringLiteral("文本");
    f.createdAt = QDateTime::currentDateTime().addDays(-ageDays);
    return f;
}

// Stands in for the server: fetch() and remove() answer from the public fields, read at the time
// of the call, so a test changes the next answer by setting a field between two loads. The base
// class gets a null client, which works because both calls the tests make are overridden here.
class FakeFavoritesRepository : public FavoritesRepository {
public:
    FakeFavoritesRepository() : FavoritesRepository(nullptr) {}
    QCoro::Task<MessageFavoritePage> fetch() override {
        ++fetches;
        // The counter goes up before this wait and the failures are looked at after it. A test can
        // therefore see that a fetch has begun while it is still held, and the outcome is decided
        // when the gate opens.
        if (fetchGate) co_await fetchGate->wait();
        // This failure wins over networkFailure, so a test must reset it before the other one can
        // be thrown.
        if (failure) throw ImApiException(*failure);
        if (networkFailure) std::rethrow_exception(networkFailure);
        MessageFavoritePage page;
        page.items = items;
        // The total covers what was left out as well: 12 items with 540000 left out give 540012.
        page.total = items.size() + leftOut;
        page.leftOut = leftOut;
        co_return page;
    }
    QCoro::Task<void> remove(QString messageId, qint64 messageType) override {
        // Recorded before the gate and before a failure, so a removal that is held or refused
        // still counts as sent. Message "m1" of type 2 is noted as "m1/2".
        removed << QStringLiteral("%1/%2").arg(messageId).arg(messageType);
        if (gate) co_await gate->wait();
        if (removeFailure) throw ImApiException(*removeFailure);
        // Reached only on success: the next fetch then comes without the message, while a refused
        // removal leaves the items as they were.
        items.removeIf([&](const MessageFavorite& f) { return f.messageId == messageId; });
    }
    QList<MessageFavorite> items;
    qint64 leftOut = 0;
    int fetches = 0;
    QStringList removed;
    std::optional<QString> failure;
    std::exception_ptr networkFailure;  // thrown as the HTTP client throws it
    std::optional<QString> removeFailure;
    // Holds a removal while set and not yet opened; null lets it run straight through.
    std::shared_ptr<Gate<bool>> gate;
    std::shared_ptr<Gate<bool>> fetchGate;  // holds every fetch while set
};

// Pixels of `w`'s rendering within a small distance of `colour`: the text drawn in it.
int pixelsOf(QWidget* w, const QColor& colour) {
    const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Adds one for a pixel whose red, green and blue differences sum to less than 60.
            // Being 19 off in all three channels gives 57 and counts, 20 off gives 60 and does
            // not. The margin takes in some of the blended pixels at the edges of letters.
            n += qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 60;
        }
    return n;
}

// Looks the bars up by object name below the window rather than the workspace, so one attached to
// the window itself is found too.
QStringList barTexts(const QWidget& window) {
    QStringList texts;
    for (auto* label : window.findChildren<QLabel*>(QStringLiteral("appTransientBar"))) texts.append(label->text());
    return texts;
}

// Sets up one screen per test. A test fills `repo` first and then calls open(), which builds the
// container around that same repository and starts the load; later changes to `repo` show at the
// next fetch. `confirm` is the answer given when the screen asks before a removal.
class FavoritesTest : public ::testing::Test {
protected:
    // The workspace was built on the container, so it is deleted and the pending events are run
    // before the container is disposed. A test that never called open() passes through as well:
    // deleting a null pointer does nothing, and the container is checked.
    void TearDown() override {
        delete workspace;
        drainEvents();
        if (container) container->dispose();
    }
    FavoritesWorkspace& open(bool waitForLoad = true) {
        // Both statics live across tests, so successive calls get p1.ini, p2.ini and so on in one
        // directory, and preferences stored by one test do not reach the next.
        static QTemporaryDir dir;
        static int made = 0;
        AppFixedValues values;
        values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("p%1.ini").arg(++made)));
        auto api = std::make_shared<ImApiClient>(QStringLiteral("http://127.0.0.1:9/im"));
        container = makeAppContainer(
            values, {favoritesRepositoryProvider.overrideWithValue(std::static_pointer_cast<FavoritesRepository>(repo)),
                     apiClientProvider.overrideWithValue(api)});
        workspace = new FavoritesWorkspace(*container, &window);
        // Captures the fixture and reads `confirm` when asked, so a test can change the answer
        // after open().
        workspace->confirmRemove = [this](QWidget*, MessageFavorite) -> QCoro::Task<bool> { co_return confirm; };
        window.resize(1000, 640);
        // The workspace is sized by hand along with the window, as no layout is set here to do it.
        // A test that resizes the window later has to repeat this.
        workspace->resize(window.size());
        window.show();
        workspace->show();
        // Waits for any end of the load, be it list, empty or error, so the caller must still
        // check which one it got. Pass false when the fetch is held at a gate, as this wait could
        // not succeed then.
        if (waitForLoad) waitUntil([&] { return workspace->shown() != FavoritesWorkspace::Shown::Loading; });
        return *workspace;
    }
    // Gives the summaries in the order shown, so comparing the result checks order as well as
    // content.
    QStringList summaries() const {
        QStringList out;
        for (const MessageFavorite& f : workspace->shownFavorites()) out << f.messageSummary;
        return out;
    }

    QWidget window;
    std::shared_ptr<FakeFavoritesRepository> repo = std::make_shared<FakeFavoritesRepository>();
    std::unique_ptr<ProviderContainer> container;
    FavoritesWorkspace* workspace = nullptr;
    bool confirm = true;
};

}  // namespace

// Four favourites aged 1, 10, 400 and 1 days give two recent ones. The kind " IMAGE " counts as
// media beside "video", so neither case nor surrounding blanks matter for the category.
TEST_F(FavoritesTest, CategoriesCountTheWholeListAndTheSearchNarrowsOnlyTheShownOne) {
    MessageFavorite withRemark = favorite("1", "text", QStringLiteral("周会纪要"));
    withRemark.remark = QStringLiteral("季度 OKR");
    MessageFavorite picture = favorite("2", " IMAGE ", QString(), 10);
    picture.messageTypeLabel = QStringLiteral("图片");
    // The empty thumbnail address is passed over and the cover is used for the preview.
    picture.extraData = QStringLiteral(R"({"thumbnailUrl":"","coverUrl":"/files/c.png"})");
    MessageFavorite unsafe = favorite("3", "video", QStringLiteral("发布会"), 400);
    unsafe.extraData = QStringLiteral(R"({"thumbnailUrl":"file:///etc/passwd"})");
    MessageFavorite deleted = favorite("4", "sticker", QStringLiteral("表情"));
    deleted.originalMessageDeleted = true;
    repo->items = {withRemark, picture, unsafe, deleted};
    auto& screen = open();

    EXPECT_EQ(screen.tileText(FavoriteCategory::all), QStringLiteral("全部收藏 4"));
    EXPECT_EQ(screen.tileText(FavoriteCategory::recent), QStringLiteral("最近收藏 2"));
    EXPECT_EQ(screen.tileText(FavoriteCategory::media), QStringLiteral("图片与视频 2"));
    EXPECT_EQ(screen.tileText(FavoriteCategory::cards), QStringLiteral("卡片与审批 0"));
    EXPECT_EQ(screen.totalText(), QStringLiteral("共 4 条收藏"));
    EXPECT_EQ(screen.headerText(), QStringLiteral("全部收藏 4"));

    const FavoriteListModel* model = screen.list()->favoriteModel();
    EXPECT_EQ(model->card(0).remark, QStringLiteral("备注：季度 OKR"));
    // The picture has no summary of its own, so the card shows its type label in brackets.
    EXPECT_EQ(model->card(1).summary, QStringLiteral("[图片]"));
    EXPECT_EQ(model->card(1).previewUrl, QStringLiteral("http://127.0.0.1:9/files/c.png"));
    EXPECT_EQ(model->card(2).previewUrl, QString());  // only http and https load
    EXPECT_TRUE(model->card(3).deleted);

    // The word stands in the remark of the first favourite and not in its summary, so the search
    // covers remarks, and the blanks around it are dropped. The header follows the search and
    // falls to 1, while the tile and the total stay at 4.
    screen.searchField()->setText(QStringLiteral("  OKR "));
    EXPECT_EQ(summaries(), QStringList{"周会纪要"});
    EXPECT_EQ(screen.headerText(), QStringLiteral("全部收藏 1"));
    EXPECT_EQ(screen.tileText(FavoriteCategory::all), QStringLiteral("全部收藏 4"));
    EXPECT_EQ(screen.totalText(), QStringLiteral("共 4 条收藏"));
    screen.searchField()->setText(QStringLiteral("不存在"));
    EXPECT_EQ(screen.shown(), FavoritesWorkspace::Shown::Empty);
    EXPECT_EQ(screen.stateText(), QStringLiteral("没有找到相关收藏"));
    // Blanks search nothing: the category's own empty state names the category.
    screen.searchField()->setText(QStringLiteral("   "));
    screen.chooseCategory(FavoriteCategory::links);
    EXPECT_EQ(screen.stateText(), QStringLiteral("暂无链接"));
    screen.chooseCategory(FavoriteCategory::media);
    EXPECT_EQ(screen.shownFavorites().size(), 2);

    screen.chooseCategory(FavoriteCategory::all);
    window.setAutoFillBackground(true);
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        // The application's style sheet draws the lists' ground, as in the running client.
        theme->applyTo(*qApp);
        theme->applyTo(&window);
        drainEvents();
        const QString folder = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/favorites");
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grab().save(folder + (theme->isDark() ? "/favorites-dark.png" : "/favorites-light.png")));
    }
    // The style sheet belongs to the application and outlives this test, so the dark one is
    // replaced before the next test runs.
    AppTheme::light().applyTo(*qApp);
}

// A load the bounds cut says so under the count, and the note goes with the next full load.
TEST_F(FavoritesTest, ALoadTheBoundsCutSaysWhatWasLeftOut) {
    for (int i = 0; i < 12; ++i) repo->items << favorite(QString::number(i), "text", QStringLiteral("纪要 %1").arg(i));
    // The fake now reports a total of 540012, yet the count on screen must name the 12 that are
    // loaded and put the rest in a line of its own.
    repo->leftOut = 540'000;
    auto& screen = open();
    window.resize(920, 640);
    workspace->resize(window.size());
    EXPECT_EQ(screen.totalText(), QStringLiteral("共 12 条收藏\n另有 540000 条未加载"));
    EXPECT_EQ(screen.tileText(FavoriteCategory::all), QStringLiteral("全部收藏 12"));
    window.setAutoFillBackground(true);
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        theme->applyTo(*qApp);
        theme->applyTo(&window);
        drainEvents();
        // The note fits the sidebar: both lines shown in full.
        auto* total = workspace->findChild<QLabel*>(QStringLiteral("favoritesTotal"));
        ASSERT_NE(total, nullptr);
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // lower label would cut off the second line.
        EXPECT_GE(total->height(), total->heightForWidth(total->width()));
        const QString folder = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/favorites");
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grab().save(folder + (theme->isDark() ? "/favorites-left-out-dark.png"
                                                                 : "/favorites-left-out-light.png")));
    }
    AppTheme::light().applyTo(*qApp);

    repo->leftOut = 0;
    screen.refreshButton()->click();
    // Opening was the first fetch and the click the second. Asking for exactly 2 also shows that
    // one click loads once.
    ASSERT_TRUE(waitUntil([&] { return repo->fetches == 2 && screen.totalText() == QStringLiteral("共 12 条收藏"); }));
}

// Goes through three stages on one screen: a failed first load has no counts to show, a failure
// after a good load keeps that load's counts, and failures of the HTTP client are turned into
// texts of the screen's own. The order matters, since the counts in the second stage come from the
// reload that ends the first.
TEST_F(FavoritesTest, AFailedLoadShowsItsOwnTextAndKeepsTheCountsOfTheLastLoad) {
    repo->failure = QStringLiteral("[500] 收藏服务不可用");
    auto& screen = open();
    ASSERT_EQ(screen.shown(), FavoritesWorkspace::Shown::Error);
    EXPECT_EQ(screen.stateText(), QStringLiteral("[500] 收藏服务不可用"));
    // Nothing was ever loaded: no count anywhere, never "共 0 条收藏" beside the error.
    EXPECT_EQ(screen.totalText(), QString());
    EXPECT_FALSE(screen.findChild<QLabel*>(QStringLiteral("favoritesTotal"))->isVisible());
    for (const FavoriteCategory category : kFavoriteCategories)
        EXPECT_EQ(screen.tileText(category), favoriteCategoryLabel(category));
    EXPECT_EQ(screen.headerText(), QStringLiteral("全部收藏"));
    QDir().mkpath(QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/favorites"));
    screen.grab().save(QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/favorites/favorites-first-load-failed.png"));

    repo->failure.reset();
    repo->items = {favorite("1", "link", QStringLiteral("指南"))};
    screen.reloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen.shown() == FavoritesWorkspace::Shown::List; }));
    // Set after a successful load of one link, so the error now stands beside counts that are
    // known: the links tile keeps its 1.
    repo->failure = QStringLiteral("连接超时");
    screen.refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen.shown() == FavoritesWorkspace::Shown::Error; }));
    EXPECT_EQ(screen.tileText(FavoriteCategory::links), QStringLiteral("链接 1"));
    EXPECT_EQ(screen.totalText(), QStringLiteral("共 1 条收藏"));

    // The HTTP client's failures read in Chinese, never in the client's own English.
    repo->failure.reset();
    const QString url = QStringLiteral("http://127.0.0.1:1/im/favorites");
    // The first failure happens before there is any answer, the second is an answer with status
    // 404; they lead to different texts.
    const std::pair<HttpClientException, QString> network[] = {
        {HttpClientException(HttpClientException::Kind::ConnectionError, url,
                             QStringLiteral("Connection refused")),
         QStringLiteral("无法连接服务器，请确认后端已启动")},
        // Nothing was operated: the list failed to load, and says so.
        {HttpClientException(HttpClientException::Kind::BadResponse, url,
                             QStringLiteral("The request returned an invalid status code of 404."), 404),
         QStringLiteral("收藏加载失败，请稍后重试")},
    };
    for (const auto& [error, text] : network) {
        // Carried as an exception_ptr so that the rethrow keeps the type HttpClientException. The
        // `failure` field would arrive as an ImApiException instead.
        repo->networkFailure = std::make_exception_ptr(error);
        screen.refreshButton()->click();
        // The screen is already in its error state from the step before, so waiting for that state
        // would succeed at once. The text is what changes.
        ASSERT_TRUE(waitUntil([&] { return screen.stateText() == text; })) << screen.stateText().toStdString();
    }
}

// A first page still on its way is a load, not an empty list: neither on opening nor on
// "重新加载" after a failed first load.
TEST_F(FavoritesTest, TheFirstPageLoadingShowsLoadingAndNoCounts) {
    // Runs the pending events first, so that a screen about to leave the loading state has the
    // chance to do so before it is checked.
    const auto expectLoading = [&](FavoritesWorkspace& screen) {
        drainEvents();
        EXPECT_EQ(screen.shown(), FavoritesWorkspace::Shown::Loading);
        EXPECT_EQ(screen.totalText(), QString());
        EXPECT_FALSE(screen.findChild<QLabel*>(QStringLiteral("favoritesTotal"))->isVisible());
        for (const FavoriteCategory category : kFavoriteCategories)
            EXPECT_EQ(screen.tileText(category), favoriteCategoryLabel(category));
        EXPECT_EQ(screen.headerText(), QStringLiteral("全部收藏"));
    };
    repo->items = {favorite("1", "text", QStringLiteral("纪要"))};
    repo->failure = QStringLiteral("收藏服务不可用");
    // The failure set above is thrown only once this gate opens, so the same fetch first shows
    // loading and then the error.
    repo->fetchGate = std::make_shared<Gate<bool>>();
    auto& screen = open(false);
    {
        SCOPED_TRACE("opening");
        expectLoading(screen);
    }
    window.grab().save(ui_test::snapshotDir() + QStringLiteral("/favorites-first-page-loading.png"));
    repo->fetchGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return screen.shown() == FavoritesWorkspace::Shown::Error; }));

    repo->failure.reset();
    // The first gate has been opened and would not hold the reload, so a new one takes its place
    // before the click.
    repo->fetchGate = std::make_shared<Gate<bool>>();
    screen.reloadButton()->click();
    // The count rises before the fetch stops at the gate, so 2 means the reload is under way.
    // Checking earlier could meet the state from before it.
    ASSERT_TRUE(waitUntil([&] { return repo->fetches == 2; }));
    {
        SCOPED_TRACE("reloading after a failed first load");
        expectLoading(screen);
    }
    repo->fetchGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return screen.shown() == FavoritesWorkspace::Shown::List; }));
    EXPECT_EQ(screen.totalText(), QStringLiteral("共 1 条收藏"));
}

// The favourites' failed load has the look of the company's and the notices' (their shared
// state area): the text in the error red, a text button with the refresh icon; the wording
// stays each screen's own.
TEST_F(FavoritesTest, AFailedLoadLooksLikeTheOtherScreensFailedLoads) {
    repo->failure = QStringLiteral("[500] 收藏服务不可用");
    auto& screen = open();
    ASSERT_EQ(screen.shown(), FavoritesWorkspace::Shown::Error);
    // A local child of the window: it is destroyed at the end of the test body, before TearDown
    // and before the window, and so leaves the window's children by itself.
    CompanyStateArea company(&window);
    company.resize(400, 300);
    // The retry action is empty because the button is only looked at here, never clicked.
    company.showError(QStringLiteral("[500] 通知服务不可用"), [] {});
    company.show();
    auto* favourites = screen.findChild<AppFailureState*>();
    ASSERT_NE(favourites, nullptr);
    ASSERT_TRUE(favourites->isVisible());
    EXPECT_EQ(favourites->button()->text(), QStringLiteral("重新加载"));
    EXPECT_EQ(company.retryButton()->text(), QStringLiteral("重试"));
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        theme->applyTo(*qApp);
        drainEvents();
        const QColor red = theme->colors().error;
        // Both states are cast to AppFailureState, so the test also fails if the company area
        // shows its error with another widget.
        for (QWidget* state : {static_cast<QWidget*>(favourites), company.currentWidget()}) {
            auto* failure = qobject_cast<AppFailureState*>(state);
            ASSERT_NE(failure, nullptr);
            // Asks for more than 40 pixels near the theme's error colour: enough to tell that the
            // text is drawn in it, without depending on the exact shapes of the letters.
            EXPECT_GT(pixelsOf(failure->label(), red), 40) << failure->text().toStdString();
            EXPECT_FALSE(failure->button()->icon().isNull());
            EXPECT_EQ(failure->button()->property("variant").toString(), QStringLiteral("text"));
        }
        screen.grab().save(ui_test::snapshotDir() + QStringLiteral("/favorites-failed-") +
                           (theme->isDark() ? "dark" : "light") + QStringLiteral(".png"));
    }
    AppTheme::light().applyTo(*qApp);
    drainEvents();
    // No items were ever given to the fake, so with the failure gone the reload ends in the empty
    // state and not in a list.
    repo->failure.reset();
    screen.reloadButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen.shown() == FavoritesWorkspace::Shown::Empty; }));
}

TEST_F(FavoritesTest, RemovingAsksSendsOnceAndShowsARefusal) {
    MessageFavorite group = favorite("1", "text", QStringLiteral("周会纪要"));
    // Differs from the default 1, so "m1/2" below proves that the favourite's own type is sent
    // along.
    group.messageType = 2;
    repo->items = {group, favorite("2", "text", QStringLiteral("午饭"))};
    auto& screen = open();
    FavoriteListView* list = screen.list();

    confirm = false;
    list->clickAt(list->removeButtonRect(0).center());
    drainEvents();
    EXPECT_TRUE(repo->removed.isEmpty());

    confirm = true;
    // Keeps the first removal unfinished while the second click arrives. A second request would
    // leave two entries in `removed`.
    repo->gate = std::make_shared<Gate<bool>>();
    list->clickAt(list->removeButtonRect(0).center());
    drainEvents();
    list->clickAt(list->removeButtonRect(0).center());  // ignored while the first runs
    repo->gate->open(true);
    ASSERT_TRUE(waitUntil([&] { return summaries() == QStringList{"午饭"}; }));
    EXPECT_EQ(repo->removed, QStringList{"m1/2"});
    // One fetch from opening and one after the removal.
    EXPECT_EQ(repo->fetches, 2);

    repo->gate.reset();
    repo->removeFailure = QStringLiteral("收藏不存在");
    // Row 0 is now the remaining favourite, since the first one is gone.
    list->clickAt(list->removeButtonRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return barTexts(window).contains(QStringLiteral("取消收藏失败：收藏不存在")); }));
    EXPECT_EQ(summaries(), QStringList{"午饭"});
    // Still 2: a refused removal does not load the list again, and the row stays.
    EXPECT_EQ(repo->fetches, 2);
}

// A long list lays out the rows on screen before its first paint and the rest afterwards:
// once the loop has run, every row is in place, the last one scrolls into view and its
// button answers a click.
TEST_F(FavoritesTest, EveryRowOfALongListIsLaidOutOnceTheLoopRuns) {
    // Rows whose number divides by 3 get a summary repeated four times, which wraps; the others
    // stay short. Row 396 is thus a tall one and row 397 a short one, which the height check
    // further down compares.
    for (int i = 0; i < 400; ++i)
        repo->items << favorite(QString::number(i), QStringLiteral("text"),
                                i % 3 ? QStringLiteral("第 %1 条").arg(i)
                                      : QStringLiteral("第 %1 条：一段会折成几行的长摘要，").arg(i).repeated(4));
    // Marks the last row with a type no other row has, so the click at the end must give "m399/2".
    repo->items.last().messageType = 2;
    auto& screen = open();
    FavoriteListView* list = screen.list();
    drainEvents(50);
    const int last = list->model()->rowCount() - 1;
    ASSERT_EQ(last, 399);
    // Rows are as tall as their wrapped summary, also far down the list.
    EXPECT_GT(list->visualRect(list->model()->index(396, 0)).height(),
              list->visualRect(list->model()->index(397, 0)).height());
    list->scrollToBottom();
    drainEvents();
    const QRect lastRow = list->visualRect(list->model()->index(last, 0));
    // contains() asks for the whole row inside the viewport. If the rows above had wrong heights,
    // the scroll range would be off and the last row could end up partly outside.
    EXPECT_TRUE(list->viewport()->rect().contains(lastRow)) << lastRow.y() << " in " << list->viewport()->height();
    list->clickAt(list->removeButtonRect(last).center());
    ASSERT_TRUE(waitUntil([&] { return !repo->removed.isEmpty(); }));
    EXPECT_EQ(repo->removed, QStringList{"m399/2"});
}

// A card shows three lines of a summary and one of its source and remark: a megabyte of each is
// cut before a card is measured (measuring wraps the whole summary).
TEST(FavoriteCards, AMegabyteSummaryAndRemarkAreCutToTheirLines) {
    // The repeated text has 6 characters, so 1048576 / 6 = 174762 repeats make 1048572 of them,
    // just under the 1048576 of the remark.
    MessageFavorite huge = favorite("1", "text", QStringLiteral("很长的收藏 ").repeated((1 << 20) / 6));
    huge.remark = QString(1 << 20, QLatin1Char('R'));
    FavoriteListModel model({});
    model.setFavorites({huge});
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_LE(model.card(0).summary.size(), 3 * kShownLineChars);
    // The limit holds for the finished line, including the label that the card puts in front of
    // the remark.
    EXPECT_LE(model.card(0).remark.size(), kShownLineChars);
    EXPECT_LE(model.card(0).source.size(), kShownLineChars);
    // The cut takes the end away and keeps the beginning.
    EXPECT_TRUE(model.card(0).summary.startsWith(QStringLiteral("很长的收藏")));
}
