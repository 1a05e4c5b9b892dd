// The notice centre offscreen over a scripted gateway: tabs, rows, opening a notice with its
// route, answers in place, "全部已读", failures on screen, and both themes written out.
#include "features/notices/presentation/notifications_workspace.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/ui_snapshot.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/notices/presentation/notice_list.h"
#include "notices_test_support.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace notices_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Drives the real notice screen with clicks and compares what it shows with what the scripted
// repository was asked to do. A test first sets the repository's notices, gates and failures, then
// calls open(), which builds the container and the screen and waits for the first load. Clicks are
// aimed at rectangles the list reports, so layout and hit testing are covered too. Results are
// read from the row titles, the call log, the container's section and focus providers, and the
// message bars in the window. The last test needs no screen and checks how a single row is cut.
InteractionNotice withRoute(InteractionNotice n, const QString& routeKey, QMap<QString, QString> params) {
    n.routeKey = routeKey;
    n.routeParams = std::move(params);
    return n;
}

// The repository exists before open(), so it can be scripted first; what is set later takes effect
// from the next call or when a gate opens.
class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override { window.resize(900, 600); }
    // The screen refers to the container, so it is deleted and its pending events are run before
    // the container is disposed. Both may still be null if a test never called open().
    void TearDown() override {
        delete workspace;
        drainEvents();
        if (container) container->dispose();
    }
    // The result of the wait is ignored on purpose: a test that holds the list at a gate gets the
    // screen back still loading once the wait runs out.
    NotificationsWorkspace& open(std::vector<Override> extra = {}) {
        container = makeContainer(repo, std::move(extra));
        workspace = new NotificationsWorkspace(*container, &window);
        workspace->resize(window.size());
        window.show();
        workspace->show();
        waitUntil([&] { return workspace->body()->shown() != CompanyStateArea::Shown::Loading; });
        return *workspace;
    }
    void clickRow(int row) {
        NoticeListView* list = workspace->list();
        const QRect box = list->rowRect(row);
        // The click lands near the left edge, clear of the answer buttons on the right.
        list->clickAt(QPoint(box.left() + 80, box.center().y()));
    }
    void clickAnswer(int row, bool accept) {
        const QRect button = workspace->list()->answerButtonRect(row, accept);
        // An empty rectangle means the row has no such button. A failed ASSERT only leaves this
        // helper, not the test that called it.
        ASSERT_FALSE(button.isEmpty());
        workspace->list()->clickAt(button.center());
    }

    QWidget window;
    std::shared_ptr<FakeBusinessRepository> repo = std::make_shared<FakeBusinessRepository>();
    std::unique_ptr<ProviderContainer> container;
    // Also a child of the window, but deleting it in TearDown detaches it from its parent, so it
    // is not deleted twice.
    NotificationsWorkspace* workspace = nullptr;
};

}  // namespace

TEST_F(NotificationsTest, TabsShowTheirListsAndTheRowsReadAsTheNoticeSays) {
    InteractionNotice request = notice("1", "FRIEND_REQUEST", false, QStringLiteral("李娜 请求添加你为好友"));
    request.receiveTime = QDateTime(QDate(2024, 5, 6), QTime(9, 5));
    // The spaces around the text must be gone from the row's content below.
    request.content = QStringLiteral("  我是李娜 ");
    InteractionNotice answeredRead = notice("2", "GROUP_INVITE", true, QStringLiteral("群聊邀请"));
    answeredRead.processStatus = QStringLiteral("ACCEPTED");
    // Read but never answered: being read does not take the buttons away, only a process status
    // such as ACCEPTED does.
    InteractionNotice actionableRead = notice("3", "COMPANY_INVITE", true, QStringLiteral("公司邀请"));
    InteractionNotice broadcast = notice("4", "company_broadcast", false, QStringLiteral(" "));
    // The type is SYSTEM_NOTIFY, so the workflow hint checked below can only come from the route.
    InteractionNotice workflow = withRoute(notice("5", "SYSTEM_NOTIFY", false), "workflow_detail", {{"id", "9"}});
    InteractionNotice withoutId = notice("", "SYSTEM_NOTIFY", true, QStringLiteral("系统维护"));
    withoutId.content = QStringLiteral("今晚 22:00 升级");
    // With neither an id nor a title, the notice is not dropped: it keeps its place in the list as
    // a placeholder row.
    InteractionNotice blank = notice("", "SYSTEM_NOTIFY");
    blank.title.clear();
    repo->notices = {request, answeredRead, actionableRead, broadcast, workflow, blank, withoutId};
    auto& screen = open();

    EXPECT_EQ(screen.rowTitles(), (QStringList{"李娜 请求添加你为好友", "群聊邀请", "公司邀请", "全员群发", "通知 5",
                                               "通知展示失败", "系统维护"}));
    const NoticeListModel* model = screen.list()->noticeModel();
    // A reference into the model, valid here because nothing reloads the list while it is used.
    const NoticeRowView& first = model->rowView(0);
    EXPECT_TRUE(first.actionable && first.unread);
    EXPECT_EQ(first.content, QStringLiteral("我是李娜"));
    EXPECT_EQ(first.time, QStringLiteral("2024-05-06 09:05"));
    EXPECT_FALSE(screen.list()->answerButtonRect(0, true).isEmpty());
    EXPECT_FALSE(model->rowView(1).actionable);  // answered already, and it says so
    EXPECT_EQ(model->rowView(1).outcome, QStringLiteral("已接受"));
    EXPECT_TRUE(model->rowView(0).outcome.isEmpty());
    // Actionable, read and without a time: the buttons alone, at the right edge.
    EXPECT_TRUE(model->rowView(2).actionable);
    EXPECT_TRUE(model->rowView(2).time.isEmpty() && !model->rowView(2).unread);
    EXPECT_GT(screen.list()->answerButtonRect(2, false).right(), screen.list()->answerButtonRect(0, false).right());
    EXPECT_TRUE(model->rowView(4).workflowHint);
    EXPECT_EQ(model->rowView(5).content, QStringLiteral("已跳过异常条目"));
    // Without an id the notice is still read, but nothing can be done with it.
    const NoticeRowView& readOnly = model->rowView(6);
    EXPECT_EQ(readOnly.content, QStringLiteral("今晚 22:00 升级"));
    EXPECT_TRUE(readOnly.readOnly);
    EXPECT_FALSE(readOnly.actionable || readOnly.unread);
    EXPECT_TRUE(screen.list()->answerButtonRect(6, true).isEmpty());
    // Taken before the click to show that a read-only row sends nothing at all, neither a mark nor
    // an answer.
    const int callsBefore = repo->calls.size();
    clickRow(6);
    drainEvents();
    EXPECT_EQ(repo->calls.size(), callsBefore);

    // The friends and company tabs filter the list already loaded, so their rows are checked at
    // once without a wait.
    screen.tabButton(NoticeFilter::friends)->click();
    EXPECT_EQ(screen.rowTitles(), (QStringList{"李娜 请求添加你为好友", "群聊邀请"}));
    screen.tabButton(NoticeFilter::company)->click();
    EXPECT_EQ(screen.rowTitles(), (QStringList{"公司邀请", "全员群发"}));
    // The unread list has not been requested so far; it is first loaded when its tab is opened.
    EXPECT_EQ(repo->count("fetch 0"), 0);
    screen.tabButton(NoticeFilter::unread)->click();
    // Of the seven notices three are read, which leaves the request, the broadcast, the workflow
    // notice and the placeholder.
    ASSERT_TRUE(waitUntil([&] { return screen.rowTitles().size() == 4; }));
    EXPECT_EQ(repo->count("fetch 0"), 1);
    EXPECT_FALSE(screen.rowTitles().contains(QStringLiteral("群聊邀请")));
    // Switching back shows the kept list without a new request.
    screen.tabButton(NoticeFilter::all)->click();
    EXPECT_EQ(screen.rowTitles().size(), 7);
    EXPECT_EQ(repo->count("fetch -1"), 1);

    window.setAutoFillBackground(true);
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        // The application's style sheet draws the lists' ground, as in the running client.
        theme->applyTo(*qApp);
        theme->applyTo(&window);
        drainEvents();
        const QString folder = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/notices");
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grab().save(folder + (theme->isDark() ? "/notices-dark.png" : "/notices-light.png")));
    }
    // The style sheet belongs to the whole application, so the light one is put back for the tests
    // that follow.
    AppTheme::light().applyTo(*qApp);
}

TEST_F(NotificationsTest, OpeningMarksReadAndFollowsTheRoute) {
    // The first notice has no route key, so its type alone leads to the workflow section and
    // "instanceId" supplies the instance. The third has an empty "id" next to a filled
    // "instanceId", and the empty one wins.
    repo->notices = {withRoute(notice("w", "WORKFLOW_NOTIFY"), "", {{"instanceId", "77"}}),
                     withRoute(notice("c", "COMPANY_JOIN_REQUEST", true), "company_join_requests", {}),
                     withRoute(notice("n", "workflow_update"), "", {{"id", ""}, {"instanceId", "5"}})};
    open();
    // Set by hand so that the change of section after the click can be seen.
    container->set(desktopSectionProvider, DesktopSection::notifications);

    clickRow(0);
    ASSERT_TRUE(waitUntil([&] { return container->read(desktopSectionProvider) == DesktopSection::workflow; }));
    EXPECT_EQ(repo->calls.filter("read"), QStringList{"read w"});
    EXPECT_EQ(container->read(workflowFocusInstanceIdProvider), OneShotText("77"));

    // A read notice sends no mark but still routes; no company id: only the view request.
    container->set(desktopSectionProvider, DesktopSection::notifications);
    clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return container->read(desktopSectionProvider) == DesktopSection::company; }));
    // Still the one mark from the first row.
    EXPECT_EQ(repo->count("read"), 1);
    EXPECT_EQ(container->read(companyFocusViewProvider), OneShotText("approvals"));
    EXPECT_FALSE(isPending(container->read(companyFocusCompanyIdProvider)));

    // A present but empty "id" gives no instance: only marked read, the section stays.
    container->set(desktopSectionProvider, DesktopSection::notifications);
    clickRow(2);
    // The second mark is for the third row; the row in between was read already.
    ASSERT_TRUE(waitUntil([&] { return repo->count("read") == 2; }));
    // Gives a wrong change of section time to happen before the check that there was none.
    drainEvents();
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::notifications);
}

TEST_F(NotificationsTest, AFailedReadMarkIsShownAndTheRouteIsStillFollowed) {
    repo->notices = {withRoute(notice("c", "COMPANY_JOIN_REQUEST"), "company_join_requests", {{"companyId", "20001"}})};
    // This affects only marks and answers; the list itself loads normally.
    repo->actionFailure = QStringLiteral("网络繁忙");
    open();
    clickRow(0);
    ASSERT_TRUE(waitUntil([&] { return container->read(desktopSectionProvider) == DesktopSection::company; }));
    EXPECT_EQ(container->read(companyFocusCompanyIdProvider), OneShotText("20001"));
    // The envelope's message is not shown here: the action's own fallback stands for it.
    EXPECT_TRUE(waitUntil([&] { return barTexts(window).contains(QStringLiteral("标记已读失败")); }));
    EXPECT_EQ(repo->count("fetch -1"), 1);  // nothing reloads after a failed mark
}

TEST_F(NotificationsTest, AnswersGoOneAtATimeAndACompanyInviteReloadsTheCompanies) {
    repo->notices = {notice("f", "FRIEND_REQUEST"), notice("c", "company_invite")};
    int companyLoads = 0;
    // Both company providers are replaced by loaders that add to one counter, so each round of
    // reloading both raises it by two.
    auto& screen = open({myCompanyInvitesProvider.overrideWith([&](ProviderRef&) -> QCoro::Task<QList<CompanyInvite>> {
                             ++companyLoads;
                             co_return QList<CompanyInvite>{};
                         }),
                         companiesProvider.overrideWith([&](ProviderRef&) -> QCoro::Task<QList<CompanySummary>> {
                             ++companyLoads;
                             co_return QList<CompanySummary>{};
                         })});
    // Watched, as the company screens watch them: an invalidation reloads them at once.
    std::vector<Subscription> watched;
    watched.push_back(container->watch(myCompanyInvitesProvider, &window, [](const auto&) {}));
    watched.push_back(container->watch(companiesProvider, &window, [](const auto&) {}));
    ASSERT_TRUE(waitUntil([&] { return companyLoads == 2; }));

    // The gate keeps the first answer running while the next two clicks arrive.
    repo->actionGate = std::make_shared<Gate<bool>>();
    clickAnswer(0, true);
    clickAnswer(0, true);  // ignored: the first answer runs
    // Another row's button is ignored as well: the limit is one answer for the whole list, not one
    // for each row.
    clickAnswer(1, false);
    drainEvents();
    EXPECT_EQ(repo->calls.filter("handle"), QStringList{"handle f ACCEPT"});
    EXPECT_TRUE(screen.list()->noticeModel()->answering());
    repo->actionGate->open(true);
    // One load from opening the screen and one after the answer.
    ASSERT_TRUE(waitUntil([&] { return repo->count("fetch -1") == 2; }));
    // Lets an unwanted reload of the companies happen before the counter is checked.
    drainEvents();
    EXPECT_EQ(companyLoads, 2);  // a friend request reloads only the notices and the count
    EXPECT_EQ(repo->count("read"), 0);  // answering does not mark read

    repo->actionGate.reset();
    clickAnswer(1, true);
    // The two loads from the start plus one reload of each provider.
    ASSERT_TRUE(waitUntil([&] { return companyLoads == 4; }));
    EXPECT_EQ(repo->calls.filter("handle").last(), QStringLiteral("handle c ACCEPT"));

    repo->actionFailure = QStringLiteral("该通知已处理");
    // The repository leaves its notices unchanged, so the first row still has its buttons after
    // being accepted above. The bar shows the general text for a failed refusal, not the message
    // in the failure.
    clickAnswer(0, false);
    EXPECT_TRUE(waitUntil([&] { return barTexts(window).contains(QStringLiteral("拒绝失败")); }));
}

TEST_F(NotificationsTest, MarkAllReadSendsTheTabsUnreadIdsOnce) {
    // Only "a" is both unread and of the friends tab: "d" is read, and "b" and "c" belong
    // elsewhere.
    repo->notices = {notice("a", "FRIEND_REQUEST"), notice("b", "SYSTEM_NOTIFY"), notice("c", "ANNOUNCEMENT"),
                     notice("d", "GROUP_INVITE", true)};
    auto& screen = open();
    screen.chooseFilter(NoticeFilter::friends);
    // Holds the request so that the disabled button can be observed.
    repo->actionGate = std::make_shared<Gate<bool>>();
    screen.markAllButton()->click();
    EXPECT_FALSE(screen.markAllButton()->isEnabled());
    // A click on a disabled button does nothing, so the log below has a single entry.
    screen.markAllButton()->click();
    repo->actionGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return screen.markAllButton()->isEnabled(); }));
    EXPECT_EQ(repo->calls.filter("read"), QStringList{"read a"});

    screen.chooseFilter(NoticeFilter::all);
    repo->actionGate.reset();
    repo->actionFailure = QStringLiteral("服务繁忙");
    screen.markAllButton()->click();
    ASSERT_TRUE(waitUntil([&] { return barTexts(window).contains(QStringLiteral("标记已读失败")); }));
    // The ids go in one request. "a" is sent again because the repository did not change it after
    // the first mark.
    EXPECT_EQ(repo->calls.filter("read").last(), QStringLiteral("read a,b,c"));
}

TEST_F(NotificationsTest, NothingIsMarkedWhileTheListLoadsAndAFailedLoadOffersRetry) {
    repo->notices = {notice("a", "FRIEND_REQUEST")};
    // Set before open(), so the very first load is held and the screen comes back while loading.
    repo->listGate = std::make_shared<Gate<bool>>();
    auto& screen = open();
    EXPECT_EQ(screen.body()->shown(), CompanyStateArea::Shown::Loading);
    // No ids are known until the list is there, so there is nothing to send.
    screen.markAllButton()->click();
    drainEvents();
    EXPECT_EQ(repo->count("read"), 0);

    // Set while the load waits at the gate, so that first load is the one to fail.
    repo->listFailure = QStringLiteral("[500] 服务异常");
    repo->listGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return screen.body()->shown() == CompanyStateArea::Shown::Error; }));
    // The screen shows its own text and leaves out the status code and message of the failure.
    EXPECT_EQ(screen.body()->stateText(), QStringLiteral("通知加载失败"));
    // Both must be cleared before the retry, or the second load would fail in the same way.
    repo->listGate.reset();
    repo->listFailure.reset();
    screen.body()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen.rowTitles() == QStringList{"通知 a"}; }));
}

// A load cut to its page says how many notices it left out, as the favourites do; a failed
// load says nothing of a count.
TEST_F(NotificationsTest, ALoadCutToItsPageSaysHowManyItLeftOut) {
    repo->notices = {notice("a", "FRIEND_REQUEST"), notice("b", "SYSTEM_NOTIFY", true)};
    auto& screen = open();
    ASSERT_EQ(screen.rowTitles().size(), 2);
    EXPECT_EQ(screen.leftOutText(), QString());

    repo->leftOut = 50;
    // The screen watches this provider, so dropping its value makes it load again, now with the
    // new number.
    container->invalidate(interactionNoticesProvider);
    ASSERT_TRUE(waitUntil([&] { return screen.leftOutText() == QStringLiteral("另有 50 条未加载"); }));
    EXPECT_TRUE(screen.findChild<QLabel*>(QStringLiteral("noticeLeftOut"))->isVisible());
    screen.tabButton(NoticeFilter::company)->click();  // nothing of the company kinds: still said
    EXPECT_EQ(screen.body()->stateText(), QStringLiteral("暂无通知"));
    EXPECT_EQ(screen.leftOutText(), QStringLiteral("另有 50 条未加载"));
    screen.tabButton(NoticeFilter::all)->click();
    QDir().mkpath(QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/notices"));
    window.grab().save(QStringLiteral(ORVANE_UI_SNAPSHOT_DIR "/notices/notices-left-out.png"));

    // The repository would still report 50, but a failed load brings no page and so no number.
    repo->listFailure = QStringLiteral("[500] 服务异常");
    container->invalidate(interactionNoticesProvider);
    ASSERT_TRUE(waitUntil([&] { return screen.body()->shown() == CompanyStateArea::Shown::Error; }));
    EXPECT_EQ(screen.leftOutText(), QString());
}

TEST_F(NotificationsTest, FollowsAnApplicationThemeSwitchWithALegibleMarkAllIcon) {
    repo->notices = {notice("1", "FRIEND_REQUEST", false, QStringLiteral("李娜 请求添加你为好友")),
                     notice("2", "SYSTEM_NOTIFY", true)};
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    auto& screen = open();
    ASSERT_EQ(screen.rowTitles().size(), 2);
    QPushButton* markAll = screen.markAllButton();
    // The lightest ink of the check mark.
    auto iconInk = [&] {
        // The icon is fetched anew on each call, so a change of theme is seen. Pixels at half
        // opacity or less are skipped, since soft edges would blur the result, and the lightness
        // runs from 0 to 255.
        const QImage icon = markAll->icon().pixmap(16, 16).toImage();
        int lightest = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (icon.pixelColor(x, y).alpha() > 128) lightest = std::max(lightest, icon.pixelColor(x, y).lightness());
        return lightest;
    };
    // Kept to compare with the picture after switching to dark and back.
    const QImage light = screen.grab().toImage();
    EXPECT_TRUE(ui_test::rendersInVariant(&screen, false));
    EXPECT_LT(iconInk(), 100);

    theme.apply(AppTheme::dark());
    QWidget freshWindow;
    freshWindow.resize(window.size());
    // A second screen, built under the dark theme from the same container and at the same size. If
    // the switched one renders the same, no colour of the light theme has stayed behind.
    auto* fresh = new NotificationsWorkspace(*container, &freshWindow);
    fresh->resize(window.size());
    freshWindow.show();
    ASSERT_TRUE(waitUntil([&] { return fresh->rowTitles().size() == 2; }));
    drainEvents();
    EXPECT_TRUE(ui_test::rendersInVariant(&screen, true));
    EXPECT_TRUE(ui_test::rendersInVariant(screen.list(), true));
    // The mark must turn light on the dark ground, above 180, where it was below 100 on the light
    // one.
    EXPECT_GT(iconInk(), 180);
    EXPECT_TRUE(ui_test::sameRendering(screen.grab().toImage(), fresh->grab().toImage(), "notices-switched-dark"));

    theme.apply(AppTheme::light());
    EXPECT_LT(iconInk(), 100);
    EXPECT_TRUE(ui_test::sameRendering(screen.grab().toImage(), light, "notices-back-light"));
}

// A row shows one line of a notice's title and content: a megabyte of either is cut before any
// row is measured or painted.
TEST(NoticeRows, AMegabyteTitleAndContentAreCutToTheirLines) {
    // The title has 1,048,576 characters; the content repeats three characters 262,144 times,
    // which makes 786,432 with a line break in every third place.
    InteractionNotice huge = notice("1", "SYSTEM_NOTIFY", false, QString(1 << 20, QLatin1Char('T')));
    huge.content = QStringLiteral("内容\n").repeated(1 << 18);
    const NoticeRowView row = NoticeRowView::of(huge);
    // The limit includes the ellipsis at the end, so the title keeps at most kShownLineChars - 1
    // of its own characters.
    EXPECT_LE(row.title.size(), kShownLineChars);
    EXPECT_LE(row.content.size(), kShownLineChars);
    EXPECT_FALSE(row.content.contains(QLatin1Char('\n')));
    EXPECT_TRUE(row.title.startsWith(QStringLiteral("TTT")) && row.title.endsWith(QChar(0x2026)));
}
