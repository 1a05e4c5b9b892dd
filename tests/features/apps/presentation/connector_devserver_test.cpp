// The customer-records app of the development server, end to end: bind with the code, open
// every view the app answers with, render each in both themes and act in them; a created
// customer shows on the next load of the list.
#include "features/apps/presentation/connector_view_widget.h"

#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"
#include "data/remote/im_api_client.h"
#include "devserver/dev_server.h"
#include "features/apps/presentation/connector_view_parts.h"
#include "features/company/data/company_repository.h"
#include "support/test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;

namespace {

// Runs the company repository and the connector view widget against a development server started
// by the test. Each test gets its own server and signed-in client; fetched views are drawn in both
// themes and saved as pictures, and the actions fired in them collect in one list. The long test
// sends those actions back to the server, so its steps build on each other: the code is redeemed
// before the home view opens, the home view supplies the session id for later calls, and the
// form's customer must be saved before the list is searched.
const QString kCrm = QStringLiteral("inst-20001-crm");

// Runs the task to its end and gives the message of the AppError it threw, or an empty string when
// it succeeded. Any other exception passes through to the test.
template <typename T>
QString failureText(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

class ConnectorDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A directory set from outside wins over the one compiled in. The variable has to be there
        // before the first picture is saved.
        if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR")) qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
        // A failed start ends SetUp here, and GoogleTest then skips the test body, which would
        // have no client and no repository.
        ASSERT_TRUE(server.start(0));
        api = std::make_shared<ImApiClient>(server.baseUrl());
        api->setSession(AuthSession::fromJson(server.issueSession(QStringLiteral("demo"))));
        repository = std::make_unique<CompanyRepository>(api);
    }

    // Shows `view` in both themes, saves <name>-light/dark.png, and hands the light widget to `act`.
    void render(const ConnectorView& view, const QString& name, bool allowWorkspace,
                const std::function<void(ConnectorViewWidget*)>& act = {}) {
        // One shared copy serves the widgets of both themes.
        const auto shared = std::make_shared<const ConnectorView>(view);
        // Dark comes first and is only drawn, so a tap is counted once although the view is shown
        // twice.
        for (const AppTheme* theme : {&AppTheme::dark(), &AppTheme::light()}) {
            ui_test::ThemedHost host(*theme, QSize(640, 760));
            auto* widget = new ConnectorViewWidget(shared, [this](const ConnectorAction& a) { emitted.append(a); },
                                                   allowWorkspace, true);
            host.add(widget);
            host.layout->setStretch(0, 1);
            host.show();
            // The layout has to settle before the picture is taken and before act clicks at
            // positions the widget reports.
            testing_support::drainEvents(3);
            host.save(name, *theme);
            if (theme->isDark() || !act) continue;
            // A fatal assertion inside act returns only from the lambda; render and the test carry
            // on after it.
            act(widget);
        }
    }

    devserver::DevServer server;
    std::shared_ptr<ImApiClient> api;
    std::unique_ptr<CompanyRepository> repository;
    // Grows across render calls. A test empties it with clear or takeFirst before the next view
    // whose actions it counts.
    QList<ConnectorAction> emitted;
};

}  // namespace

TEST_F(ConnectorDevServerTest, CatalogHasEveryRelationAndTheAppsHaveBots) {
    const QList<AppCatalogItem> catalog = await(repository->fetchAppCatalog(QStringLiteral("20001")));
    ASSERT_EQ(catalog.size(), 8);
    QStringList relations;
    for (const AppCatalogItem& app : catalog) relations << app.relation;
    for (const char* r : {"none", "pending", "enabled", "rejected", "disabled"}) EXPECT_TRUE(relations.contains(r)) << r;
    for (const AppInstalledItem& app : await(repository->fetchInstalledApps(QStringLiteral("20001")))) {
        const AppInstallationEntry entry = await(repository->fetchAppInstallationEntry(app.installationId));
        EXPECT_FALSE(entry.botUserId.isEmpty()) << app.installationId.toStdString();
        // Goes the way back, from the app's bot to its installation, which must be the one the
        // entry was fetched for.
        const AppBotInstallationResolve found =
            await(repository->resolveAppInstallationByBot(entry.botUserId, QStringLiteral("20001")));
        EXPECT_EQ(found.installationId, app.installationId);
    }
    // For a user who isn't an app's bot the answer is an empty installation id, not an error.
    EXPECT_TRUE(await(repository->resolveAppInstallationByBot(QStringLiteral("10002"), QStringLiteral("20001")))
                    .installationId.isEmpty());
    // Applying moves "none" to "pending" for the next load.
    await(repository->applyAppInstall(QStringLiteral("20001"), QStringLiteral("meeting"), QStringLiteral(" 试用 ")));
    // Loads the catalog again, because the items read earlier still hold the old relation.
    for (const AppCatalogItem& app : await(repository->fetchAppCatalog(QStringLiteral("20001"))))
        if (app.pluginId == u"meeting") {
            // The caption is worked out from the reloaded item's own fields, so it says 审核中 only
            // if the server kept the application.
            EXPECT_EQ(resolveAppMarketCta(app.canApply, app.installationId, app.relation).label, "审核中");
        }
}

TEST_F(ConnectorDevServerTest, EveryViewOfTheCustomerAppRendersAndActs) {
    // Bind-required until the code is redeemed.
    const ConnectorView locked = await(repository->bootstrapAppInstallation(kCrm, {}, std::nullopt));
    EXPECT_EQ(locked.normalizedState(), QStringLiteral("bind_required"));
    render(locked, QStringLiteral("connector-bind-required"), true, [](ConnectorViewWidget* w) {
        EXPECT_EQ(w->body(), ConnectorBody::Notice);
    });
    // The refusal carries its status before the reason. The right code on the next line has spaces
    // around it, which must not matter.
    EXPECT_EQ(failureText(repository->redeemAppUserBinding(QStringLiteral("WRONG"), kCrm)), QStringLiteral("[400] 授权码无效或已过期"));
    await(repository->redeemAppUserBinding(QStringLiteral(" CRM-2024 "), kCrm));

    const ConnectorView home = await(repository->bootstrapAppInstallation(kCrm, {}, std::nullopt));
    ASSERT_FALSE(home.surfaceSessionId.isEmpty());
    // The resolve and report calls below all pass this id, which is why an empty one stops the
    // test.
    const QString session = home.surfaceSessionId;
    render(home, QStringLiteral("connector-workspace"), true, [](ConnectorViewWidget* w) {
        ASSERT_EQ(w->body(), ConnectorBody::Workspace);
        auto* grid = w->findChild<ConnectorSkillGrid*>();
        ASSERT_TRUE(grid);
        // Clicks the centre of each tile. Every click should add one action to emitted, which is
        // counted after the render.
        for (int i = 0; i < grid->tileCount(); ++i) QTest::mouseClick(grid, Qt::LeftButton, {}, grid->tileRect(i).center());
    });
    // Every skill tapped opens a view; each view renders and its actions fire.
    const QList<ConnectorAction> skills = emitted;
    emitted.clear();
    ASSERT_EQ(skills.size(), 6);
    QStringList keys;
    for (const ConnectorAction& skill : skills) {
        ASSERT_EQ(skill.type, QStringLiteral("openView"));
        // Key and token are noted together, so "customer.stats/" stands for that view opened with
        // an empty token.
        keys << skill.viewKey + QLatin1Char('/') + skill.viewToken();
        const ConnectorView view = await(repository->resolveAppInstallationView(kCrm, session, skill.viewKey, skill.viewToken()));
        // The token goes into the picture's name, or two skills sharing a view key would overwrite
        // each other's file.
        render(view, QStringLiteral("connector-") + skill.viewKey + (skill.viewToken().isEmpty() ? QString() : "-" + skill.viewToken()),
               false);
    }
    EXPECT_TRUE(keys.contains(QStringLiteral("customer.stats/")));

    // The form: every input kind; saving with the name blank is refused by the form itself.
    const ConnectorView form = await(repository->resolveAppInstallationView(kCrm, session, QStringLiteral("customer.create"), {}));
    render(form, QStringLiteral("connector-form"), false, [&](ConnectorViewWidget* w) {
        ASSERT_EQ(w->body(), ConnectorBody::Form);
        QStringList types;
        for (const Json& input : w->inputs()) types << QString::fromStdString(input.value("type", ""));
        for (const char* t : {"text", "textarea", "select", "number", "date", "time", "datetime"}) EXPECT_TRUE(types.contains(t)) << t;
        // Fires the first action while the name is blank, and nothing may reach emitted. After two
        // values are stored the same call gives exactly one action.
        w->emitAction(0, false);
        EXPECT_TRUE(emitted.isEmpty());
        w->storeValue(QStringLiteral("name"), "晨曦传媒");
        w->storeValue(QStringLiteral("amount"), "66.5");
        w->emitAction(0, false);
    });
    ASSERT_EQ(emitted.size(), 1);
    const ConnectorAction save = emitted.takeFirst();
    EXPECT_EQ(save.callbackToken(), QStringLiteral("crm.create"));
    // The display text is the button's caption and then, on its own line, the first filled input
    // with its label.
    EXPECT_TRUE(save.displayText().startsWith(QStringLiteral("保存\n客户名称：晨曦传媒")));
    // Reporting the action with its values is what creates the customer on the server.
    await(repository->reportAppInstallationInteraction(kCrm, save.actionId(), save.callbackToken(), save.displayText(), session,
                                                       save.values()));

    // The list shows the new customer; its file has two choice cards.
    const ConnectorView list = await(repository->resolveAppInstallationView(kCrm, session, QStringLiteral("customer.list"), {}));
    ConnectorAction openCustomer;
    render(list, QStringLiteral("connector-customer-list"), false, [&](ConnectorViewWidget* w) {
        auto* rows = w->findChild<ConnectorListBlock*>();
        ASSERT_TRUE(rows);
        // Stays at -1 when the new customer isn't listed. The row is searched by title, so the
        // test doesn't depend on its position.
        int found = -1;
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->rowTitle(i) == u"晨曦传媒") found = i;
        ASSERT_GE(found, 0);
        // A mouse event at the row's centre tests the reported geometry and the row's action
        // together.
        QTest::mouseClick(rows, Qt::LeftButton, {}, rows->rowRect(found).center());
    });
    ASSERT_EQ(emitted.size(), 1);
    openCustomer = emitted.takeFirst();
    const ConnectorView detail =
        await(repository->resolveAppInstallationView(kCrm, session, openCustomer.viewKey, openCustomer.viewToken()));
    render(detail, QStringLiteral("connector-customer-detail"), false, [&](ConnectorViewWidget* w) {
        // The search returns every push button in the widget, so the object name picks out the
        // cards.
        QList<QPushButton*> cards;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->objectName() == u"connectorChoiceCard") cards << b;
        ASSERT_EQ(cards.size(), 2);
        QTest::mouseClick(cards[0], Qt::LeftButton);
    });
    ASSERT_EQ(emitted.size(), 1);
    const ConnectorAction star = emitted.takeFirst();
    // A choice reads as 选择, the card's caption, and its subtitle in full-width brackets.
    EXPECT_EQ(star.displayText(), QStringLiteral("选择标记为重点客户（重点客户会出现在「重点客户」里）"));
    await(repository->reportAppInstallationInteraction(kCrm, star.actionId(), star.callbackToken(), star.displayText(), session,
                                                       star.values()));
    // An unknown callback token is refused with a message that asks for a refresh.
    EXPECT_EQ(failureText(repository->reportAppInstallationInteraction(kCrm, {}, QStringLiteral("stale"), {}, session, {})),
              QStringLiteral("[400] 回调已失效，请刷新后重试"));

    // The session list resumes a session by its token.
    const ConnectorView sessions = await(repository->resolveAppInstallationView(kCrm, session, QStringLiteral("session.list"), {}));
    const auto resume = findLatestAppChatSessionAction(sessions);
    ASSERT_TRUE(resume);
    // The session argument is empty: the token alone, "resume:" followed by the session id, says
    // which session to return to.
    const ConnectorView resumed = await(repository->bootstrapAppInstallation(kCrm, {}, resume->sessionInitToken()));
    EXPECT_EQ(QStringLiteral("resume:") + resumed.surfaceSessionId, resume->sessionInitToken());
}
