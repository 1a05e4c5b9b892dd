// The app market: its relation table, tones and tile colours, the lists and the detail, and
// applying and entering against a fake environment.

#include "features/account/presentation/plugins_pane.h"
#include "features/account/presentation/profile_workspace.h"
#include "support/layout_guard.h"

#include "core/errors/app_errors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::U;

namespace plugins_pane_test {

namespace {

AppCatalogItem app(const char* pluginId, const char* name, const char* relation, const char* installationId = "",
                   bool canApply = false) {
    AppCatalogItem item;
    item.pluginId = QString::fromUtf8(pluginId);
    item.name = QString::fromUtf8(name);
    item.relation = QString::fromUtf8(relation);
    item.installationId = QString::fromUtf8(installationId);
    item.canApply = canApply;
    return item;
}

QCoro::Task<QList<AppCatalogItem>> catalogNow(QList<AppCatalogItem> list) { co_return list; }
QCoro::Task<QList<AppInstalledItem>> installedNow(QList<AppInstalledItem> list) { co_return list; }
QCoro::Task<void> done() { co_return; }
QCoro::Task<AppInstallationEntry> entryNow(AppInstallationEntry entry) { co_return entry; }
QCoro::Task<QList<AppCatalogItem>> catalogAfter(std::shared_ptr<QTimer> gate, QList<AppCatalogItem> list) {
    co_await qCoro(gate.get(), &QTimer::timeout);
    co_return list;
}
QCoro::Task<AppInstallationEntry> entryAfter(std::shared_ptr<QTimer> gate, AppInstallationEntry entry) {
    co_await qCoro(gate.get(), &QTimer::timeout);
    co_return entry;
}
QCoro::Task<QList<AppCatalogItem>> catalogFails() {
    throw AppError(QStringLiteral("网络不可用"));
    co_return {};
}

QCoro::Task<QList<AppInstalledItem>> installedFails() {
    throw AppError(QStringLiteral("网络不可用"));
    co_return {};
}

void release(const std::shared_ptr<QTimer>& gate) {
    gate->setSingleShot(true);
    gate->start(0);
}

struct FakeMarket {
    QString company = QStringLiteral("c1");
    QList<AppCatalogItem> catalog{app("crm", "客户档案", "enabled", "inst-crm"),
                                  app("wiki", " wiki", "none", "", true),
                                  app("hr", "人事", "pending")};
    QList<AppInstalledItem> installed;
    AppInstallationEntry entry;
    std::optional<QString> remark = QString();
    std::optional<QString> code;
    QStringList log;
    std::function<QCoro::Task<QList<AppCatalogItem>>()> catalogTask;
    std::function<QCoro::Task<QList<AppInstalledItem>>()> installedTask;
    std::function<QCoro::Task<AppInstallationEntry>()> entryTask;
    std::optional<std::pair<Conversation, SelectedAppChat>> opened;

    PluginsPane::Environment env() {
        PluginsPane::Environment e;
        e.companyId = [this] { return company; };
        e.fetchCatalog = [this](QString) {
            log << QStringLiteral("catalog");
            return catalogTask ? catalogTask() : catalogNow(catalog);
        };
        e.fetchInstalled = [this](QString) {
            log << QStringLiteral("installed");
            return installedTask ? installedTask() : installedNow(installed);
        };
        e.apply = [this](QString companyId, QString pluginId, QString text) {
            log << QStringLiteral("apply:%1/%2/%3").arg(companyId, pluginId, text);
            return done();
        };
        e.fetchEntry = [this](QString id) {
            log << QStringLiteral("entry:") + id;
            return entryTask ? entryTask() : entryNow(entry);
        };
        e.redeem = [this](QString c, QString id) {
            log << QStringLiteral("redeem:%1/%2").arg(c, id);
            return done();
        };
        e.openAppChat = [this](Conversation stub, SelectedAppChat selected) {
            log << QStringLiteral("open:") + selected.botUserId;
            opened = std::make_pair(stub, selected);
            return done();
        };
        e.promptRemark = [this](QWidget*, QString title) {
            log << QStringLiteral("remark:") + title;
            return remark;
        };
        e.promptCode = [this](QWidget*, QString name) {
            log << QStringLiteral("code:") + name;
            return code;
        };
        return e;
    }
};

class PluginsPaneTest : public ::testing::Test {
protected:
    FakeMarket fake;
    std::unique_ptr<PluginsPane> pane;

    PluginsPane& open() {
        pane = std::make_unique<PluginsPane>(fake.env());
        pane->resize(900, 600);
        testing_support::drainEvents();
        return *pane;
    }
    void press() {
        ASSERT_NE(pane->ctaButton(), nullptr);
        testing_support::await(pane->onCta());
        testing_support::drainEvents();
    }
};

}  // namespace

TEST(AppMarketRules, RelationTable) {
    struct Row {
        const char* relation;
        bool canApply;
        const char* installationId;
        const char* badge;
        AppMarketTone tone;
        const char* cta;
        bool enabled;
        const char* note;
    };
    const Row rows[] = {
        {"pending", true, "", "审核中", AppMarketTone::Warning, "审核中", false, "开通申请已提交，请等待运营审核"},
        {" Enabled ", false, "inst", "已启用", AppMarketTone::Success, "进入", true, ""},
        {"enabled", false, "  ", "已启用", AppMarketTone::Success, "已启用", false, ""},
        {"disabled", true, "inst", "已停用", AppMarketTone::Danger, "已停用", false, "该应用已被停用，暂时无法进入"},
        {"rejected", true, "", "已拒绝", AppMarketTone::Danger, "重新申请", true, ""},
        {"rejected", false, "", "已拒绝", AppMarketTone::Danger, "未开通", false, ""},
        {"none", true, "", "未开通", AppMarketTone::Muted, "申请开通", true, ""},
        {"", false, "", "未开通", AppMarketTone::Muted, "未开通", false, ""},
    };
    for (const Row& r : rows) {
        const QString relation = QString::fromUtf8(r.relation);
        EXPECT_EQ(appMarketRelationBadge(relation), U(r.badge)) << r.relation;
        EXPECT_EQ(appMarketRelationTone(relation), r.tone) << r.relation;
        const AppMarketCta cta = resolveAppMarketCta(r.canApply, QString::fromUtf8(r.installationId), relation);
        EXPECT_EQ(cta.label, U(r.cta)) << r.relation;
        EXPECT_EQ(cta.enabled, r.enabled) << r.relation;
        EXPECT_EQ(appMarketRelationNote(relation), U(r.note)) << r.relation;
    }
}

TEST(AppMarketRules, ToneColoursTilesAndTags) {
    EXPECT_EQ(appMarketToneColors(AppMarketTone::Muted).text, QColor(0xFF525252));
    EXPECT_EQ(appMarketToneColors(AppMarketTone::Muted).background, QColor(0xFFF4F4F4));
    EXPECT_EQ(appMarketToneColors(AppMarketTone::Warning).text, QColor(0xFFA16207));
    EXPECT_EQ(appMarketToneColors(AppMarketTone::Warning).background, QColor(0xFFFFF8E8));
    EXPECT_EQ(appMarketToneColors(AppMarketTone::Success).text, QColor(0xFF24A148));
    EXPECT_EQ(appMarketToneColors(AppMarketTone::Success).background, QColor(0xFFE8F8EF));
    EXPECT_EQ(appMarketToneColors(AppMarketTone::Danger).text, QColor(0xFFDA1E28));
    EXPECT_EQ(appMarketToneColors(AppMarketTone::Danger).background, QColor(0xFFFFF1F1));
    // "a" is 97: 97 mod 6 = 1; "ab" is 97*31+98 = 3105: 3105 mod 6 = 3.
    EXPECT_EQ(appMarketTileColor(QStringLiteral("a"), QString()), QColor(0xFF0D9488));
    EXPECT_EQ(appMarketTileColor(QStringLiteral("ab"), QString()), QColor(0xFF0891B2));
    EXPECT_EQ(appMarketTileColor(QString(), QStringLiteral("a")), QColor(0xFF0D9488));
    EXPECT_EQ(appMarketTags(U("销售, 客户，报表,,")), (QStringList{U("销售"), U("客户"), U("报表")}));
    EXPECT_TRUE(appMarketTags(U(" , ，,")).isEmpty());
}

TEST_F(PluginsPaneTest, CatalogSelectsTheFirstEntryAndShowsItsDetail) {
    open();
    EXPECT_EQ(pane->bodyName(), QStringLiteral("lists"));
    EXPECT_EQ(pane->model()->rowCount(), 3);
    ASSERT_TRUE(pane->selected());
    EXPECT_EQ(pane->selected()->pluginId, QStringLiteral("crm"));
    EXPECT_EQ(pane->ctaButton()->label(), U("进入"));
    const QStringList texts = pane->detailTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("ziz")));
    EXPECT_TRUE(texts.contains(U("应用简介")));
    EXPECT_FALSE(texts.contains(U("主要功能")));
    EXPECT_FALSE(texts.contains(U("标签")));
    pane->selectRow(1);
    EXPECT_EQ(pane->ctaButton()->label(), U("申请开通"));
    EXPECT_EQ(pane->model()->index(1).data(AppMarketListModel::LetterRole).toString(), QStringLiteral("W"));
    EXPECT_EQ(pane->model()->index(2).data(AppMarketListModel::SummaryRole).toString(), U("暂无简介"));
}

TEST_F(PluginsPaneTest, InstalledSegmentClearsTheSelectionAndBuildsMissingEntries) {
    AppInstalledItem orphan;
    orphan.installationId = QStringLiteral("inst-x");
    orphan.pluginId = QStringLiteral("x");
    orphan.name = U("外部应用");
    orphan.capabilities = {QStringLiteral("app_chat"), QStringLiteral("custom")};
    fake.installed = {orphan};
    open();
    pane->installedTab()->click();
    testing_support::drainEvents();
    EXPECT_FALSE(pane->selected());
    EXPECT_TRUE(pane->detailTexts().contains(U("选择左侧应用查看详情")));
    EXPECT_EQ(pane->model()->index(0).data(AppMarketListModel::BadgeRole).toString(), U("已启用"));
    pane->selectRow(0);
    EXPECT_TRUE(pane->detailTexts().contains(QStringLiteral("ziz")));
    EXPECT_TRUE(pane->detailTexts().contains(U("独立工作台 · custom")));
    EXPECT_EQ(pane->ctaButton()->label(), U("进入"));
    pane->catalogTab()->click();
    testing_support::drainEvents();
    EXPECT_EQ(pane->selected()->pluginId, QStringLiteral("crm"));
}

TEST_F(PluginsPaneTest, NoCompanyAndFailedLoad) {
    fake.company.clear();
    open();
    EXPECT_EQ(pane->bodyName(), QStringLiteral("company"));
    EXPECT_EQ(pane->centreLabel()->text(), U("请先选择企业身份后再查看应用市场"));
    fake.company = QStringLiteral("c1");
    fake.catalogTask = [] { return catalogFails(); };
    testing_support::await(pane->load());
    EXPECT_EQ(pane->bodyName(), QStringLiteral("error"));
    fake.catalogTask = nullptr;
    pane->findChild<QPushButton*>(QStringLiteral("appMarketRetry"))->click();
    testing_support::drainEvents();
    EXPECT_EQ(pane->bodyName(), QStringLiteral("lists"));
}

TEST_F(PluginsPaneTest, AFailedLoadOfEitherTabOrAfterACompanySwitchShowsItsErrorNeverAnEmptyOrForeignList) {
    open();
    ASSERT_EQ(pane->bodyName(), QStringLiteral("lists"));
    // The catalogue loaded; the enabled tab's own load fails.
    fake.installedTask = [] { return installedFails(); };
    pane->installedTab()->click();
    testing_support::drainEvents();
    EXPECT_EQ(pane->bodyName(), QStringLiteral("error"));
    fake.installedTask = nullptr;
    pane->findChild<QPushButton*>(QStringLiteral("appMarketRetry"))->click();
    testing_support::drainEvents();
    EXPECT_EQ(pane->bodyName(), QStringLiteral("lists"));
    EXPECT_EQ(pane->emptyListLabel()->text(), U("暂无已启用应用"));  // now it is the server's answer

    // Another company whose load fails: nothing of c1 stays, not even the selection.
    pane->catalogTab()->click();
    testing_support::drainEvents();
    pane->selectRow(0);
    ASSERT_TRUE(pane->selected().has_value());
    fake.company = QStringLiteral("c2");
    fake.catalogTask = [] { return catalogFails(); };
    testing_support::await(pane->load());
    EXPECT_EQ(pane->bodyName(), QStringLiteral("error"));
    EXPECT_FALSE(pane->selected().has_value());
    fake.catalogTask = [] { return catalogNow({}); };
    pane->findChild<QPushButton*>(QStringLiteral("appMarketRetry"))->click();
    testing_support::drainEvents();
    EXPECT_EQ(pane->bodyName(), QStringLiteral("lists"));
    EXPECT_EQ(pane->emptyListLabel()->text(), U("暂无上架应用"));
}

TEST_F(PluginsPaneTest, ApplyingSaysTheApplicationWaitsForReview) {
    open();
    pane->selectRow(1);
    fake.remark = U("请开通");
    fake.log.clear();
    press();
    EXPECT_EQ(fake.log.mid(0, 3), (QStringList{U("remark:申请开通"), U("apply:c1/wiki/请开通"), "catalog"}));
    EXPECT_EQ(pane->notices(), (QStringList{U("开通申请已提交，请等待运营审核")}));
    EXPECT_FALSE(pane->isBusy());
    fake.remark.reset();
    fake.log.clear();
    press();
    EXPECT_EQ(fake.log, (QStringList{U("remark:申请开通")}));
}

TEST_F(PluginsPaneTest, OverlappingLoadsApplyOnlyTheNewest) {
    open();
    auto slow = std::make_shared<QTimer>();
    auto fast = std::make_shared<QTimer>();
    fake.catalogTask = [&] { return catalogAfter(slow, {app("old", "旧", "none")}); };
    auto first = testing_support::startTask(pane->load());
    fake.catalogTask = [&] { return catalogAfter(fast, {app("new", "新", "none")}); };
    auto second = testing_support::startTask(pane->load());
    release(fast);
    ASSERT_TRUE(testing_support::waitUntil([&] { return second->done; }));
    release(slow);
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done; }));
    ASSERT_EQ(pane->catalog().size(), 1);
    EXPECT_EQ(pane->catalog().first().pluginId, QStringLiteral("new"));
}

TEST_F(PluginsPaneTest, EnteringBindsOpensTheChatAndIgnoresASecondClick) {
    fake.entry.bindRequired = true;
    fake.entry.openAppName = U(" 客户系统 ");
    fake.entry.botUserId = QStringLiteral(" bot-crm ");
    open();
    // Cancelled binding: nothing opens.
    fake.log.clear();
    press();
    EXPECT_EQ(fake.log, (QStringList{"entry:inst-crm", U("code:客户系统")}));
    fake.code = QStringLiteral("  ");
    press();
    EXPECT_EQ(pane->notices().last(), U("请输入客户系统授权码"));
    fake.code = QStringLiteral(" CRM-2024 ");
    fake.log.clear();
    press();
    EXPECT_EQ(fake.log, (QStringList{"entry:inst-crm", U("code:客户系统"), "redeem:CRM-2024/inst-crm", "open:bot-crm"}));
    EXPECT_EQ(pane->notices().last(), U("客户系统 绑定成功"));
    ASSERT_TRUE(fake.opened);
    EXPECT_EQ(fake.opened->first.title(), U("客户档案"));
    EXPECT_EQ(fake.opened->second.localKey, fake.opened->first.localKey());
    EXPECT_EQ(fake.opened->second.installationId, QStringLiteral("inst-crm"));

    fake.entry.bindRequired = false;
    auto gate = std::make_shared<QTimer>();
    fake.entryTask = [&] { return entryAfter(gate, fake.entry); };
    fake.log.clear();
    auto first = testing_support::startTask(pane->onCta());
    auto second = testing_support::startTask(pane->onCta());
    ASSERT_TRUE(testing_support::waitUntil([&] { return second->done; }));
    release(gate);
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done; }));
    EXPECT_EQ(fake.log, (QStringList{"entry:inst-crm", "open:bot-crm"}));
}

TEST_F(PluginsPaneTest, EnteringWithoutBotSaysItIsNotReady) {
    open();
    press();
    EXPECT_EQ(pane->notices().last(), U("应用助手尚未就绪，请稍后重试"));
    EXPECT_FALSE(fake.opened);
}

// The market beside the rail and the profile navigation, read at both window sizes: the
// detail's action ("进入") stays in the pane.
TEST(PluginsPaneLayout, DISABLED_TheDetailKeepsItsActionInTheWindow) {
    FakeMarket fake;
    fake.catalog[0].summary = U("客户档案、拜访计划与商机跟进");
    fake.catalog[0].description = U("在聊天里查客户、建档案、排拜访。");
    fake.catalog[0].tags = U("销售, 客户");
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(72 + ProfileWorkspace::kNavigationWidth, 0, 0, 0);
    auto* pane = new PluginsPane(fake.env(), &window);
    layout->addWidget(pane);
    window.show();
    testing_support::drainEvents();
    ASSERT_NE(pane->ctaButton(), nullptr);
    EXPECT_EQ(pane->ctaButton()->text(), U("进入"));
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-app-market")));
}

TEST(PluginsPaneSnapshots, BothThemes) {
    qputenv("ORVANE_UI_SNAPSHOT_DIR", QByteArray(ORVANE_UI_SNAPSHOT_DIR) + "/account");
    FakeMarket fake;
    fake.catalog[0].summary = U("客户档案、拜访计划与商机跟进");
    fake.catalog[0].description = U("在聊天里查客户、建档案、排拜访。");
    fake.catalog[0].tags = U("销售, 客户");
    fake.catalog[0].capabilities = {QStringLiteral("app_chat"), QStringLiteral("conversation_sidecar")};
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        ui_test::ThemedHost host(*theme, QSize(900, 600));
        auto* pane = new PluginsPane(fake.env(), host.window.get());
        host.add(pane);
        host.layout->setStretchFactor(pane, 1);
        host.show();
        testing_support::drainEvents();
        host.save(QStringLiteral("app_market"), *theme);
    }
}

}  // namespace plugins_pane_test
