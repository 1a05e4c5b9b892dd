// The company switcher offscreen: empty and filled menus, switching, and create-or-join.
#include "features/company/presentation/company_switcher.h"

#include "app/composition/sync_providers.h"
#include "company_test_support.h"
#include "core/platform/preferences_store.h"
#include "core/widgets/app_plain_text.h"

#include <QScrollArea>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

CompanySummary company(const QString& id, const QString& name, const QString& roleName = {}) {
    CompanySummary c;
    c.id = id;
    c.name = name;
    c.roleName = roleName;
    return c;
}

// Fails the company list while `failing` holds.
class FlakyMineRepository : public FakeCompanyRepository {
public:
    // The body is a coroutine, so the exception is kept in the task and reaches whoever awaits it.
    // The call is recorded first, which makes failed loads count too.
    QCoro::Task<QList<CompanySummary>> fetchMine() override {
        calls << QStringLiteral("fetchMine");
        if (failing) throw ImApiException(QStringLiteral("公司服务暂不可用"));
        QList<CompanySummary> copy = companies;
        co_return copy;
    }
    // Starts out failing, so the first load of a test goes wrong until the test clears the flag.
    bool failing = true;
};

// Holds the company list until the test lets it through.
class HeldMineRepository : public FakeCompanyRepository {
public:
    QCoro::Task<QList<CompanySummary>> fetchMine() override {
        calls << QStringLiteral("fetchMine");
        // The load stays pending until the gate opens and then returns the list it was opened
        // with; `companies` plays no part here.
        co_return co_await gate.wait();
    }
    Gate<QList<CompanySummary>> gate;
};

// Every text the anchor's name showed on screen, in order.
class PaintedNames : public QObject {
public:
    // Names are collected from this moment on, so it has to be created before the event loop
    // paints the label for the first time.
    explicit PaintedNames(AppElidedLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Samples the text when a paint is due and skips repeats. A name that is set and replaced
        // between two paints is not recorded, because no user could have seen it.
        if (event->type() == QEvent::Paint && (seen.isEmpty() || seen.last() != label_->fullText()))
            seen << label_->fullText();
        // Returning false passes the event on, so the label still paints as usual.
        return false;
    }

private:
    AppElidedLabel* label_;
};

class SwitcherTest : public ::testing::Test {
protected:
    // The usual way in: fills the repository, shows the anchor and lets the load finish. Tests
    // that swap the repository or need to watch the load call `show` themselves.
    void make(QList<CompanySummary> companies) {
        repo->companies = std::move(companies);
        show();
        drainEvents();
    }
    // The anchor over `repo` as it stands.
    void show(std::vector<Override> extra = {}) {
        // The container takes `repo` as it is now, so a test that uses another repository must
        // assign it before this call.
        container = makeContainer(repo, {}, std::move(extra));
        window.resize(360, 600);
        window.show();
        anchor = new CompanySwitcherAnchor(*container, true, &window);
        anchor->resize(200, 44);
        anchor->show();
    }
    void TearDown() override {
        // The anchor refers to the container and goes first. The events it leaves behind run
        // before the container is disposed.
        delete anchor;
        drainEvents();
        if (container) container->dispose();
    }
    std::shared_ptr<FakeCompanyRepository> repo = std::make_shared<FakeCompanyRepository>();
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    CompanySwitcherAnchor* anchor = nullptr;
};

}  // namespace

TEST_F(SwitcherTest, WithoutCompaniesTheMenuOffersOnlyCreateOrJoin) {
    make({});
    EXPECT_EQ(anchor->currentName(), QStringLiteral("未加入企业"));
    EXPECT_TRUE(anchor->glyphIsEmpty());
    anchor->toggle();
    ASSERT_NE(anchor->menu(), nullptr);
    EXPECT_EQ(anchor->menu()->headerName(), QStringLiteral("未加入企业"));
    EXPECT_EQ(anchor->menu()->headerHint(), QStringLiteral("消息仍可正常使用"));
    EXPECT_FALSE(anchor->menu()->headerChecked());
    EXPECT_TRUE(anchor->menu()->rowNames().isEmpty());
    // Without companies there is no scroll area at all, so callers have to expect null here.
    EXPECT_EQ(anchor->menu()->rowsArea(), nullptr);
    saveThemed(anchor->menu(), "company-switcher-empty");
}

TEST_F(SwitcherTest, AFailedListSaysSoWithRetryInsteadOfNoCompany) {
    auto flaky = std::make_shared<FlakyMineRepository>();
    flaky->companies = {company("c1", "星河科技")};
    repo = flaky;
    show();
    ASSERT_TRUE(waitUntil([&] { return anchor->listFailed(); }));
    EXPECT_EQ(anchor->currentName(), QStringLiteral("企业列表加载失败"));
    anchor->toggle();
    ASSERT_NE(anchor->menu(), nullptr);
    EXPECT_EQ(anchor->menu()->headerName(), QStringLiteral("企业列表加载失败"));
    // The hint is the message of the exception thrown by the repository, so the user reads the
    // server's own reason.
    EXPECT_EQ(anchor->menu()->headerHint(), QStringLiteral("公司服务暂不可用"));
    ASSERT_NE(anchor->menu()->retryButton(), nullptr);
    saveThemed(anchor->menu(), "company-switcher-failed");
    // Must be cleared before the click, since the retry asks the repository again and would
    // otherwise fail a second time.
    flaky->failing = false;
    anchor->menu()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return anchor->currentName() == QStringLiteral("星河科技"); }));
    EXPECT_FALSE(anchor->listFailed());
    // One fetch for the failed first load and one for the retry.
    EXPECT_EQ(flaky->count("fetchMine"), 2);
}

// A list that failed while the server was away loads again as soon as the realtime
// connection is back; a connection that comes back over a loaded list reloads nothing.
TEST_F(SwitcherTest, AFailedListLoadsAgainWhenTheConnectionReturns) {
    auto flaky = std::make_shared<FlakyMineRepository>();
    flaky->companies = {company("c1", "星河科技")};
    repo = flaky;
    // Filled when the provider is first built, which hands over its sink. The test then plays the
    // realtime connection by adding states to it.
    std::optional<StreamSink<RealtimeState>> realtime;
    show({realtimeStateProvider.overrideWith(
        [&](ProviderRef&, StreamSink<RealtimeState> sink) { realtime.emplace(sink); })});
    ASSERT_TRUE(waitUntil([&] { return anchor->listFailed(); }));
    // Reading the provider makes sure it has been built, so the sink is there before the first
    // state is added.
    container->read(realtimeStateProvider);
    ASSERT_TRUE(realtime.has_value());
    // Starts from a lost connection, so that the connected state below is a real return and not
    // the first thing heard.
    realtime->add(RealtimeState::reconnecting);
    drainEvents();
    // Counted after the connection was lost, so the check below measures only what its return
    // causes.
    const int loads = flaky->count("fetchMine");
    flaky->failing = false;
    realtime->add(RealtimeState::connected);
    ASSERT_TRUE(waitUntil([&] { return anchor->currentName() == QStringLiteral("星河科技"); }));
    EXPECT_FALSE(anchor->listFailed());
    EXPECT_EQ(flaky->count("fetchMine"), loads + 1);

    // The same loss and return once more, this time over a loaded list. The count must stay where
    // it was.
    realtime->add(RealtimeState::reconnecting);
    realtime->add(RealtimeState::connected);
    drainEvents(10);
    EXPECT_EQ(flaky->count("fetchMine"), loads + 1);
}

// A user with a company never sees "未加入企业" on the way to its name: not while the list
// loads, nor in the moment between the loaded list and the selection made from it.
TEST_F(SwitcherTest, TheNameNeverSaysNoCompanyOnTheWayToTheLoadedOne) {
    auto held = std::make_shared<HeldMineRepository>();
    repo = held;
    show();
    auto* label = anchor->findChild<AppElidedLabel*>();
    ASSERT_NE(label, nullptr);
    PaintedNames painted(label);
    drainEvents();
    // The load has begun and hangs at the gate, so what has been painted so far is what a user
    // sees while waiting.
    EXPECT_EQ(held->count("fetchMine"), 1);
    held->gate.open({company("c1", "星河科技")});
    // Waits for the name to be painted and not just set, since the check below is about what
    // appeared on screen.
    ASSERT_TRUE(waitUntil([&] { return painted.seen.contains(QStringLiteral("星河科技")); }));
    EXPECT_FALSE(painted.seen.contains(QStringLiteral("未加入企业"))) << painted.seen.join('|').toStdString();
}

TEST_F(SwitcherTest, TheFirstCompanyIsSelectedAndRowsSwitch) {
    // Nine companies in all, to make the rows compete with the height limit checked below. Only
    // the first has a role name, so the second shows that a missing one gives an empty text.
    QList<CompanySummary> many{company("c1", "星河科技", "管理员"), company("c2", "青山文化")};
    for (int i = 3; i <= 9; ++i)
        many.append(company(QStringLiteral("c%1").arg(i), QStringLiteral("公司%1").arg(i)));
    make(many);
    // The container starts with a preferences file of its own, so no earlier choice exists and the
    // first company of the list is taken.
    ASSERT_TRUE(waitUntil([&] { return anchor->currentName() == QStringLiteral("星河科技"); }));
    EXPECT_FALSE(anchor->glyphIsEmpty());
    anchor->toggle();
    CompanySwitcherMenu* menu = anchor->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->headerHint(), QStringLiteral("当前企业身份"));
    EXPECT_TRUE(menu->headerChecked());
    EXPECT_EQ(menu->rowNames().mid(0, 2), (QStringList{"星河科技", "青山文化"}));
    EXPECT_EQ(menu->rowRoles().mid(0, 2), (QStringList{"管理员", ""}));
    // The rows include the current company, marked as selected, so row 1 is the second company and
    // not the first of the others.
    EXPECT_EQ(menu->rowSelected().mid(0, 2), (QList<bool>{true, false}));
    EXPECT_LE(menu->rowsArea()->height(), CompanySwitcherAnchor::kRowsMaxHeight);
    saveThemed(menu, "company-switcher-menu");
    menu->clickRow(1);
    ASSERT_TRUE(waitUntil([&] { return anchor->currentName() == QStringLiteral("青山文化"); }));
    // The menu may go a little after the switch, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return anchor->menu() == nullptr; }));
}

TEST_F(SwitcherTest, CreateOrJoinLeavesTheRequestForTheCompanySection) {
    make({});
    // The cancelled round comes first because both rounds share one container. After the discover
    // round the section would already be the company one, and the check for no change would fail.
    for (CompanyOrgAction answer : {CompanyOrgAction::none, CompanyOrgAction::discover}) {
        anchor->askCreateOrJoin = [answer](QWidget*) -> QCoro::Task<CompanyOrgAction> { co_return answer; };
        anchor->toggle();
        anchor->menu()->clickCreateOrJoin();
        drainEvents();
        // The menu closes in both cases, also when the user backs out of the question.
        EXPECT_EQ(anchor->menu(), nullptr);
        if (answer == CompanyOrgAction::none) {
            EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::chats);
            EXPECT_EQ(container->read(companyOrgActionProvider), CompanyOrgAction::none);
        } else {
            // The switcher only opens the section and leaves the wish in a provider; it calls no
            // joining or creating itself.
            EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::company);
            EXPECT_EQ(container->read(companyOrgActionProvider), CompanyOrgAction::discover);
        }
    }
}

TEST_F(SwitcherTest, CreateOrJoinDialogChoices) {
    QWidget host;
    CreateOrJoinDialog dialog(&host);
    EXPECT_EQ(dialog.discoverButton()->text(), QStringLiteral("发现并加入"));
    EXPECT_EQ(dialog.createButton()->text(), QStringLiteral("创建公司"));
    dialog.show();
    saveThemed(&dialog, "company-create-or-join");
    dialog.createButton()->click();
    // The dialog keeps the choice for its caller to read after it closes, and needs no container
    // to do so.
    EXPECT_EQ(dialog.choice(), CompanyOrgAction::create);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
