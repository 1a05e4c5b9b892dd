// The app market: its relation table, tones and tile colours, the lists and the detail, and
// applying and entering against a fake environment.

#include "features/account/presentation/plugins_pane.h"
#include "features/account/presentation/profile_workspace.h"
#include "support/layout_guard.h"

#include "core/errors/app_errors.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_image_loader.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;
using testing_support::U;

namespace plugins_pane_test {

namespace {

// Builds an entry from UTF-8 literals and leaves the other fields at their defaults, so a test
// fills in icons, summaries or tags itself. The relation, installation id and right to apply are
// the three inputs of the pane's action, which is why they are parameters here.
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

// The tasks named "Now" and "done" wait for nothing. They take their value by copy, so the
// coroutine owns what it returns and a test may change the fake's lists while a load is under way.
QCoro::Task<QList<AppCatalogItem>> catalogNow(QList<AppCatalogItem> list) { co_return list; }
QCoro::Task<QList<AppInstalledItem>> installedNow(QList<AppInstalledItem> list) { co_return list; }
QCoro::Task<void> done() { co_return; }
QCoro::Task<AppInstallationEntry> entryNow(AppInstallationEntry entry) { co_return entry; }
// Stays suspended until the gate times out. The shared pointer is a by-value parameter and so
// lives in the coroutine frame, which keeps the timer alive for the whole wait. The gate has to be
// released after this coroutine has begun to wait, since a timeout that nobody listens to is lost.
QCoro::Task<QList<AppCatalogItem>> catalogAfter(std::shared_ptr<QTimer> gate, QList<AppCatalogItem> list) {
    co_await qCoro(gate.get(), &QTimer::timeout);
    co_return list;
}
QCoro::Task<AppInstallationEntry> entryAfter(std::shared_ptr<QTimer> gate, AppInstallationEntry entry) {
    co_await qCoro(gate.get(), &QTimer::timeout);
    co_return entry;
}
// The co_return after the throw is not reached, but it makes the function a coroutine. The
// exception is therefore kept in the task and rises where the pane awaits it, as a failed request
// would. Without it the call itself would throw, before any task existed.
QCoro::Task<QList<AppCatalogItem>> catalogFails() {
    throw AppError(QStringLiteral("网络不可用"));
    co_return {};
}

QCoro::Task<QList<AppInstalledItem>> installedFails() {
    throw AppError(QStringLiteral("网络不可用"));
    co_return {};
}

// A refusal the server explains.
QCoro::Task<void> failsWith(QString reason) {
    throw ImApiException(reason);
    co_return;
}

// A request held open by its gate, for looking at the busy state between the click and the answer.
QCoro::Task<void> doneAfter(std::shared_ptr<QTimer> gate) { co_await qCoro(gate.get(), &QTimer::timeout); }

// A prompt that answers at once: nothing (cancelled) or the text, run through the dialog's request.
QCoro::Task<bool> answerPrompt(std::optional<QString> text, PluginsPane::Environment::Submit submit) {
    // No text means cancelled, and submit is not called. A present but empty text is still
    // submitted: the fake's default remark applies with "", logged as "apply:c1/wiki/".
    if (!text) co_return false;
    try {
        co_await submit(*text);
    } catch (...) {
        // A refused request ends as false, like a cancelled prompt, and its exception stops here.
        // The real dialog stays open on a refusal instead, which the tests with realDialogs cover.
        co_return false;
    }
    co_return true;
}

// A zero timeout fires on a later pass of the event loop, not inside this call, so the caller has
// to run events before the held task moves on. Single shot keeps it from firing again and again.
void release(const std::shared_ptr<QTimer>& gate) {
    gate->setSingleShot(true);
    gate->start(0);
}

// A scripted server and chat shell for the pane. The callbacks from env() read these fields when
// they are called, so a test can change an answer while the pane is open, and they append to the
// log, which gives the order of the calls. They capture this object by pointer, so it must stay in
// place and outlive the pane.
struct FakeMarket {
    QString company = QStringLiteral("c1");
    // Three states of the action: an installed app to enter, one that may be applied for, and one
    // under review. Tests address them by row: 0 is crm, 1 is wiki, 2 is hr. The blank in " wiki"
    // is deliberate, as the letter tile has to skip it.
    QList<AppCatalogItem> catalog{app("crm", "客户档案", "enabled", "inst-crm"),
                                  app("wiki", " wiki", "none", "", true),
                                  app("hr", "人事", "pending")};
    QList<AppInstalledItem> installed;
    AppInstallationEntry entry;
    // The defaults differ: the remark prompt is confirmed with an empty text, while the code
    // prompt below, having no value, is cancelled.
    std::optional<QString> remark = QString();
    std::optional<QString> code;
    QStringList log;
    // Factories rather than tasks, because a task is used up by one await and the pane may load
    // several times. An empty factory falls back to the plain list or entry above.
    std::function<QCoro::Task<QList<AppCatalogItem>>()> catalogTask;
    std::function<QCoro::Task<QList<AppInstalledItem>>()> installedTask;
    std::function<QCoro::Task<AppInstallationEntry>()> entryTask;
    std::optional<std::pair<Conversation, SelectedAppChat>> opened;
    // The apply and redeem requests (default: done at once).
    std::function<QCoro::Task<void>()> requestTask;
    // The pane's own dialogs instead of the answering prompts above.
    bool realDialogs = false;

    PluginsPane::Environment env() {
        PluginsPane::Environment e;
        e.companyId = [this] { return company; };
        // The company id is ignored, so another company gets the same catalogue unless the test
        // also replaces catalogTask.
        e.fetchCatalog = [this](QString) {
            log << QStringLiteral("catalog");
            return catalogTask ? catalogTask() : catalogNow(catalog);
        };
        e.fetchInstalled = [this](QString) {
            log << QStringLiteral("installed");
            return installedTask ? installedTask() : installedNow(installed);
        };
        // Logged before the answer is made, so a refused application leaves its entry too. The
        // remark dialog's test counts on seeing both attempts.
        e.apply = [this](QString companyId, QString pluginId, QString text) {
            log << QStringLiteral("apply:%1/%2/%3").arg(companyId, pluginId, text);
            return requestTask ? requestTask() : done();
        };
        e.fetchEntry = [this](QString id) {
            log << QStringLiteral("entry:") + id;
            return entryTask ? entryTask() : entryNow(entry);
        };
        e.redeem = [this](QString c, QString id) {
            log << QStringLiteral("redeem:%1/%2").arg(c, id);
            return requestTask ? requestTask() : done();
        };
        e.openAppChat = [this](Conversation stub, SelectedAppChat selected) {
            log << QStringLiteral("open:") + selected.botUserId;
            opened = std::make_pair(stub, selected);
            return done();
        };
        // This flag is read once, when env() runs, unlike the fields the callbacks look up later.
        // It must be set before the pane is created; the prompts are then left as the environment
        // has them and the pane opens its own dialogs.
        if (!realDialogs) {
            e.promptRemark = [this](QWidget*, QString title, PluginsPane::Environment::Submit submit) {
                log << QStringLiteral("remark:") + title;
                return answerPrompt(remark, std::move(submit));
            };
            e.promptCode = [this](QWidget*, QString name, PluginsPane::Environment::Submit submit) {
                log << QStringLiteral("code:") + name;
                return answerPrompt(code, std::move(submit));
            };
        }
        return e;
    }
};

// The fake is declared before the pane on purpose: members are destroyed in reverse order, so the
// pane goes first, while the callbacks it holds still point at a live fake.
class PluginsPaneTest : public ::testing::Test {
protected:
    FakeMarket fake;
    std::unique_ptr<PluginsPane> pane;

    // Replaces any earlier pane with a new one and runs events until its first load has been
    // answered. Whatever that load should see, such as the company, icons or installed apps, has
    // to be set in the fake beforehand.
    PluginsPane& open() {
        pane = std::make_unique<PluginsPane>(fake.env());
        pane->resize(900, 600);
        testing_support::drainEvents();
        return *pane;
    }
    // Awaits the action itself instead of clicking, so the whole flow is over on return. That
    // suits the prompts that answer at once; with a real dialog the wait would last until someone
    // confirms, so those tests start the task and go on.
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
    // The rows fix which input wins. Pending and disabled block the action even when applying is
    // allowed. " Enabled " shows that blanks and case are ignored in the relation, and an
    // installation id of two blanks counts as none, so "enabled" then gives a label without an
    // action. Rejected offers a new application only with the right to apply.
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
        // Badge, tone and note follow from the relation alone; the action needs the right to apply
        // and the installation id as well.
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
    // With an empty plugin id the name is hashed instead, so "a" as a name gets the same colour as
    // "a" as an id.
    EXPECT_EQ(appMarketTileColor(QString(), QStringLiteral("a")), QColor(0xFF0D9488));
    // Both the ASCII and the full-width comma separate tags. Blanks around a tag are trimmed and
    // empty pieces dropped, so the two trailing commas add nothing and three tags remain.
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
    // The introduction keeps its heading even without a text, while features and tags, which this
    // entry lacks, leave theirs out.
    EXPECT_TRUE(texts.contains(U("应用简介")));
    EXPECT_FALSE(texts.contains(U("主要功能")));
    EXPECT_FALSE(texts.contains(U("标签")));
    pane->selectRow(1);
    EXPECT_EQ(pane->ctaButton()->label(), U("申请开通"));
    // The letter comes from " wiki" with its leading blank skipped and the first letter in upper
    // case.
    EXPECT_EQ(pane->model()->index(1).data(AppMarketListModel::LetterRole).toString(), QStringLiteral("W"));
    EXPECT_EQ(pane->model()->index(2).data(AppMarketListModel::SummaryRole).toString(), U("暂无简介"));
}

// This installed app has no catalogue entry, so the pane has to build one from the installation
// record: it counts as enabled, and its installation id is what makes "进入" available.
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
    // The installed tab starts without a selection and asks for one, whereas going back to the
    // catalogue selects its first row again, as checked at the end.
    EXPECT_FALSE(pane->selected());
    EXPECT_TRUE(pane->detailTexts().contains(U("选择左侧应用查看详情")));
    EXPECT_EQ(pane->model()->index(0).data(AppMarketListModel::BadgeRole).toString(), U("已启用"));
    pane->selectRow(0);
    EXPECT_TRUE(pane->detailTexts().contains(QStringLiteral("ziz")));
    // A known capability is shown by its label and an unknown one, here "custom", by its raw name,
    // so that it is not lost.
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
    // The environment has no signal for a change of company; the pane asks for the id when it
    // loads. The test therefore calls load() itself after changing the fake.
    testing_support::await(pane->load());
    EXPECT_EQ(pane->bodyName(), QStringLiteral("error"));
    fake.catalogTask = nullptr;
    pane->findChild<QPushButton*>(QStringLiteral("appMarketRetry"))->click();
    testing_support::drainEvents();
    EXPECT_EQ(pane->bodyName(), QStringLiteral("lists"));
}

// A list that could not be loaded must not look like an empty one, because "no apps" is a
// statement only the server can make. Both tabs, and then a change of company, are taken through
// failure, retry and an answer that really is empty.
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
    // The selection has to go along with the list, or the detail would still offer an action on an
    // app of the previous company.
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
    // The order matters: prompt, request, then a reload to pick up the new relation. Only the
    // first three calls are compared, which leaves open what else the reload fetches.
    EXPECT_EQ(fake.log.mid(0, 3), (QStringList{U("remark:申请开通"), U("apply:c1/wiki/请开通"), "catalog"}));
    EXPECT_EQ(pane->notices(), (QStringList{U("开通申请已提交，请等待运营审核")}));
    EXPECT_FALSE(pane->isBusy());
    // No remark now means cancelled. The fake's catalogue does not change on applying, so wiki can
    // still be applied for, and the log must hold the prompt and nothing after it.
    fake.remark.reset();
    fake.log.clear();
    press();
    EXPECT_EQ(fake.log, (QStringList{U("remark:申请开通")}));
}

TEST_F(PluginsPaneTest, OverlappingLoadsApplyOnlyTheNewest) {
    open();
    auto slow = std::make_shared<QTimer>();
    auto fast = std::make_shared<QTimer>();
    // Each load waits on a gate of its own. The first must have taken its task before the factory
    // is replaced below, or both would wait on the same timer and the order of the answers could
    // not be turned round.
    fake.catalogTask = [&] { return catalogAfter(slow, {app("old", "旧", "none")}); };
    auto first = testing_support::startTask(pane->load());
    fake.catalogTask = [&] { return catalogAfter(fast, {app("new", "新", "none")}); };
    auto second = testing_support::startTask(pane->load());
    release(fast);
    ASSERT_TRUE(testing_support::waitUntil([&] { return second->done; }));
    // The older load answers last. Its list, "old", has to be dropped: letting the last arrival
    // win would put outdated data over the newer one.
    release(slow);
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done; }));
    ASSERT_EQ(pane->catalog().size(), 1);
    EXPECT_EQ(pane->catalog().first().pluginId, QStringLiteral("new"));
}

TEST_F(PluginsPaneTest, EnteringBindsOpensTheChatAndIgnoresASecondClick) {
    // The names carry blanks on purpose. The prompt, the notice and the opened chat are expected
    // to use them trimmed, as is the code " CRM-2024 " further down.
    fake.entry.bindRequired = true;
    fake.entry.openAppName = U(" 客户系统 ");
    fake.entry.botUserId = QStringLiteral(" bot-crm ");
    open();
    // Cancelled binding: nothing opens.
    fake.log.clear();
    press();
    EXPECT_EQ(fake.log, (QStringList{"entry:inst-crm", U("code:客户系统")}));
    fake.code = QStringLiteral(" CRM-2024 ");
    fake.log.clear();
    press();
    EXPECT_EQ(fake.log, (QStringList{"entry:inst-crm", U("code:客户系统"), "redeem:CRM-2024/inst-crm", "open:bot-crm"}));
    EXPECT_EQ(pane->notices().last(), U("客户系统 绑定成功"));
    ASSERT_TRUE(fake.opened);
    // The chat is titled after the catalogue entry, not after openAppName, which serves the
    // binding prompt and its notice.
    EXPECT_EQ(fake.opened->first.title(), U("客户档案"));
    // The selected app chat and the conversation stub must carry the same key, since that is what
    // ties the two together.
    EXPECT_EQ(fake.opened->second.localKey, fake.opened->first.localKey());
    EXPECT_EQ(fake.opened->second.installationId, QStringLiteral("inst-crm"));

    // Without binding the flow goes straight from the entry to the chat, which leaves the entry
    // request as the place to hold the first action.
    fake.entry.bindRequired = false;
    auto gate = std::make_shared<QTimer>();
    fake.entryTask = [&] { return entryAfter(gate, fake.entry); };
    fake.log.clear();
    auto first = testing_support::startTask(pane->onCta());
    auto second = testing_support::startTask(pane->onCta());
    // The second action has to finish while the gate is still closed: it gives up at once because
    // the first is running, instead of queueing behind it. The log then shows a single entry
    // request and a single chat.
    ASSERT_TRUE(testing_support::waitUntil([&] { return second->done; }));
    release(gate);
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done; }));
    EXPECT_EQ(fake.log, (QStringList{"entry:inst-crm", "open:bot-crm"}));
}

TEST_F(PluginsPaneTest, EnteringWithoutBotSaysItIsNotReady) {
    // The fake's entry is left at its defaults, so there is no bot user id to open a chat with.
    // The pane says so and does not call openAppChat.
    open();
    press();
    EXPECT_EQ(pane->notices().last(), U("应用助手尚未就绪，请稍后重试"));
    EXPECT_FALSE(fake.opened);
}

namespace {

// The parts belong to the dialog, so these pointers are good only as long as it lives; a test must
// not use them once the dialog has closed or the pane is gone.
struct PromptParts {
    QDialog* dialog = nullptr;
    QWidget* field = nullptr;
    QPushButton* confirm = nullptr;
    QLabel* error = nullptr;
    // Works for a single-line and a multi-line field, so both prompts share this struct. The field
    // must be one of the two, as the second cast is not checked.
    QString fieldText() const {
        if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
        return qobject_cast<QPlainTextEdit*>(field)->toPlainText();
    }
};

// The prompt the pane opened, once it shows.
std::optional<PromptParts> openedPrompt(QWidget* pane) {
    QDialog* dialog = nullptr;
    if (!testing_support::waitUntil([&] {
            dialog = pane->findChild<QDialog*>(QStringLiteral("appTextPrompt"));
            return dialog && dialog->isVisible();
        }))
        return std::nullopt;
    PromptParts parts{dialog, dialog->findChild<QWidget*>(QStringLiteral("appTextPromptField")),
                      dialog->findChild<QPushButton*>(QStringLiteral("appTextPromptConfirm")),
                      dialog->findChild<QLabel*>(QStringLiteral("appTextPromptError"))};
    // A missing part gives no prompt at all, so the caller's ASSERT stops the test before a null
    // pointer is used.
    if (!parts.field || !parts.confirm || !parts.error) return std::nullopt;
    return parts;
}

}  // namespace

TEST_F(PluginsPaneTest, TheCodeDialogSaysWhyInsideAndKeepsTheCodeUntilTheBindingSucceeds) {
    fake.realDialogs = true;
    fake.entry.bindRequired = true;
    fake.entry.openAppName = U("客户系统");
    fake.entry.botUserId = QStringLiteral("bot-crm");
    open();
    // Cleared after opening, so the log compared below starts with the action and not with the
    // first load.
    fake.log.clear();
    auto entering = testing_support::startTask(pane->onCta());
    const auto prompt = openedPrompt(pane.get());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->dialog->windowTitle(), U("绑定客户系统"));

    // Nothing typed: said in the dialog, nothing sent.
    prompt->confirm->click();
    testing_support::drainEvents();
    EXPECT_FALSE(prompt->error->isHidden());
    EXPECT_EQ(prompt->error->text(), U("请输入客户系统授权码"));
    EXPECT_EQ(fake.log, (QStringList{"entry:inst-crm"}));

    // Refused: the dialog stays, with the code as typed and the server's reason.
    prompt->field->setFocus();
    testing_support::commitText(prompt->field, QStringLiteral(" CRM-1 "));
    // (Worded as the REST client words a refusal: the envelope's code before its message.)
    fake.requestTask = [] { return failsWith(U("[400] 授权码已过期")); };
    prompt->confirm->click();
    testing_support::drainEvents();
    EXPECT_TRUE(prompt->dialog->isVisible());
    // The reason without the code; the focus back in the field, which keeps its room.
    EXPECT_EQ(prompt->error->text(), U("授权码已过期"));
    EXPECT_EQ(prompt->fieldText(), QStringLiteral(" CRM-1 "));
    EXPECT_EQ(QApplication::focusWidget(), prompt->field);
    EXPECT_GE(prompt->field->height(), prompt->field->sizeHint().height());
    // A refusal does not end the action: it still waits on the open dialog, which is what lets the
    // next click try again with the same code.
    EXPECT_FALSE(entering->done);
    prompt->dialog->grab().save(ui_test::snapshotDir() + QStringLiteral("/app_market_code_error.png"));

    // Running: busy, the error gone, a second click sends nothing.
    auto gate = std::make_shared<QTimer>();
    // Takes effect although the dialog is already open, because the fake's redeem callback looks
    // up requestTask on each call.
    fake.requestTask = [gate] { return doneAfter(gate); };
    fake.log.clear();
    prompt->confirm->click();
    testing_support::drainEvents();
    EXPECT_FALSE(prompt->confirm->isEnabled());
    EXPECT_FALSE(prompt->field->isEnabled());
    EXPECT_TRUE(prompt->error->isHidden());
    prompt->confirm->click();
    release(gate);
    ASSERT_TRUE(testing_support::waitUntil([&] { return entering->done; }));
    // One request in spite of two clicks, since a disabled button ignores click(). The code was
    // typed as " CRM-1 " and is sent trimmed, though the field kept it as typed.
    EXPECT_EQ(fake.log, (QStringList{"redeem:CRM-1/inst-crm", "open:bot-crm"}));
    EXPECT_EQ(pane->notices().last(), U("客户系统 绑定成功"));
    // Events are drained first, so that a dialog whose deletion was left to the event loop is gone
    // before it is looked for.
    testing_support::drainEvents();
    EXPECT_EQ(pane->findChild<QDialog*>(QStringLiteral("appTextPrompt")), nullptr);
}

TEST_F(PluginsPaneTest, TheRemarkDialogKeepsTheRemarkUntilTheApplicationIsSent) {
    fake.realDialogs = true;
    open();
    pane->selectRow(1);
    fake.log.clear();
    auto applying = testing_support::startTask(pane->onCta());
    const auto prompt = openedPrompt(pane.get());
    ASSERT_TRUE(prompt);
    // The action is not offered again while its dialog is open.
    EXPECT_FALSE(pane->ctaButton()->isEnabled());
    prompt->field->setFocus();
    testing_support::commitText(prompt->field, U("请开通"));
    fake.requestTask = [] { return failsWith(U("网络不可用")); };
    prompt->confirm->click();
    testing_support::drainEvents();
    EXPECT_TRUE(prompt->dialog->isVisible());
    EXPECT_EQ(prompt->error->text(), U("网络不可用"));
    EXPECT_EQ(prompt->fieldText(), U("请开通"));
    // The success notice must wait for the request; after a refusal the reason stands in the
    // dialog alone.
    EXPECT_TRUE(pane->notices().isEmpty());
    fake.requestTask = nullptr;
    prompt->confirm->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return applying->done; }));
    // The same text twice shows that the second attempt sent the remark as it was kept, without
    // typing it again. The reload's calls after it are left out of the comparison.
    EXPECT_EQ(fake.log.mid(0, 2), (QStringList{U("apply:c1/wiki/请开通"), U("apply:c1/wiki/请开通")}));
    EXPECT_EQ(pane->notices(), (QStringList{U("开通申请已提交，请等待运营审核")}));
    EXPECT_FALSE(pane->isBusy());
}

// A sign-out deletes the pane while its dialog is open, or while the dialog's request runs:
// the wait ends and nothing of the pane is touched.
TEST_F(PluginsPaneTest, DeletingThePaneWhileItsDialogIsOpenEndsTheWait) {
    // Four cases: either dialog, with its request not yet sent or already running. They differ in
    // what the action is waiting for when the pane goes away: the user's answer or the server's.
    for (const bool running : {false, true}) {
        for (const bool binding : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(binding ? "code" : "remark", running ? "running" : "open").toStdString());
            fake.realDialogs = true;
            fake.entry.bindRequired = true;
            fake.entry.botUserId = QStringLiteral("bot-crm");
            open();
            // Row 0 is installed and asks for the code; row 1 can be applied for and asks for the
            // remark.
            pane->selectRow(binding ? 0 : 1);
            auto gate = std::make_shared<QTimer>();
            fake.requestTask = [gate] { return doneAfter(gate); };
            auto acting = testing_support::startTask(pane->onCta());
            const auto prompt = openedPrompt(pane.get());
            ASSERT_TRUE(prompt);
            if (running) {
                testing_support::commitText(prompt->field, QStringLiteral("X-1"));
                prompt->confirm->click();
                testing_support::drainEvents();
            }
            // The dialog was found as a child of the pane, so it is deleted here too and the
            // pointers in prompt must not be used from now on.
            pane.reset();
            // Released only after the deletion, so a running request comes back to a pane that no
            // longer exists. The action still has to finish, without an exception and without
            // opening a chat.
            release(gate);
            ASSERT_TRUE(testing_support::waitUntil([&] { return acting->done; }));
            EXPECT_FALSE(acting->failure);
            testing_support::drainEvents();
            EXPECT_FALSE(fake.opened);
        }
    }
}

// Several downloads can wait on one gate: a single timeout resumes all that are listening, so both
// fetched icons arrive together.
QCoro::Task<QByteArray> bytesAfter(std::shared_ptr<QTimer> gate, QByteArray bytes) {
    co_await qCoro(gate.get(), &QTimer::timeout);
    co_return bytes;
}

// App icons: the picture once loaded (list and detail), the letter tile while it loads, when it
// cannot be loaded and for anything but http and https.
TEST_F(PluginsPaneTest, AppIconsShowTheirPicturesAndLetterTilesOnlyWithoutOne) {
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    QStringList fetched;
    auto gate = std::make_shared<QTimer>();
    // The loader is shared by the whole process, so pictures cached by an earlier test could hide
    // the loading state this one looks at.
    AppImageLoader::instance().clearCache();
    AppImageLoader::instance().setFetcher([&fetched, gate, png](const QUrl& url) {
        // The fetcher writes to a local list by reference, so it is taken out again at the end of
        // the test, before that list goes out of scope.
        fetched << url.toString();
        return bytesAfter(gate, url.path().endsWith(QLatin1String("crm.png")) ? png : QByteArray("not a picture"));
    });
    // The three entries cover a picture with blanks around its address, a scheme that must not be
    // fetched, and an allowed address whose bytes are no picture.
    fake.catalog[0].iconUrl = QStringLiteral(" https://cdn.example.com/crm.png ");
    fake.catalog[1].iconUrl = QStringLiteral("file:///etc/wiki.png");
    fake.catalog[2].iconUrl = QStringLiteral("http://cdn.example.com/hr.png");
    open();
    pane->show();
    testing_support::drainEvents();
    auto* detailIcon = pane->detail()->findChild<QLabel*>(QStringLiteral("appMarketDetailIcon"));
    ASSERT_TRUE(detailIcon);
    EXPECT_EQ(detailIcon->text(), U("客"));  // loading
    release(gate);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return !pane->model()->index(0).data(AppMarketListModel::IconRole).value<QImage>().isNull(); }));
    testing_support::drainEvents();
    // Looked up again instead of reusing the earlier pointer, because the detail may have been
    // rebuilt when the picture arrived.
    detailIcon = pane->detail()->findChild<QLabel*>(QStringLiteral("appMarketDetailIcon"));
    EXPECT_TRUE(detailIcon->text().isEmpty());
    EXPECT_FALSE(detailIcon->pixmap().isNull());
    EXPECT_EQ(ui_test::pixelOf(detailIcon, QPoint(32, 32)), QColor(Qt::red));
    for (const int row : {1, 2}) {
        EXPECT_TRUE(pane->model()->index(row).data(AppMarketListModel::IconRole).value<QImage>().isNull()) << row;
    }
    // The crm icon appears in both list and detail but is fetched once, by its trimmed address.
    // The file address does not appear at all.
    EXPECT_EQ(fetched, (QStringList{"https://cdn.example.com/crm.png", "http://cdn.example.com/hr.png"}));
    pane->selectRow(2);
    EXPECT_EQ(pane->detail()->findChild<QLabel*>(QStringLiteral("appMarketDetailIcon"))->text(), U("人"));
    AppImageLoader::instance().setFetcher({});
    AppImageLoader::instance().clearCache();
}

// The market beside the rail and the profile navigation, read at both window sizes: the
// detail's action ("进入") stays in the pane.
TEST(PluginsPaneLayout, TheDetailKeepsItsActionInTheWindow) {
    // Declared before the window, which owns the pane, so the fake is destroyed after the pane
    // that calls into it.
    FakeMarket fake;
    fake.catalog[0].summary = U("客户档案、拜访计划与商机跟进");
    fake.catalog[0].description = U("在聊天里查客户、建档案、排拜访。");
    fake.catalog[0].tags = U("销售, 客户");
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // The left margin takes the width of the rail and the profile navigation, so the pane gets the
    // room it has in the real window without either being built.
    layout->setContentsMargins(72 + ProfileWorkspace::kNavigationWidth, 0, 0, 0);
    auto* pane = new PluginsPane(fake.env(), &window);
    layout->addWidget(pane);
    window.show();
    testing_support::drainEvents();
    ASSERT_NE(pane->ctaButton(), nullptr);
    EXPECT_EQ(pane->ctaButton()->text(), U("进入"));
    // The detail scrolls down when its text is long; it never scrolls sideways.
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-app-market"),
                                                 {{QStringLiteral("appMarketDetailScroll")}, {}}));
    EXPECT_TRUE(pane->ctaButton()->isVisible());
}

// Every text of a catalogue entry is its developer's: a megabyte of each (name, developer,
// summary, description or its summary fallback, capabilities, tags) leaves the detail readable
// in the window with its action, each text cut to its place.
TEST(PluginsPaneLayout, MegabyteEntryTextsKeepTheDetailInTheWindow) {
    const QString piece = QStringLiteral("很长的应用 LongApp تطبيق 😀\n");
    // The division rounds down, so one more repeat makes sure of the full length. The piece has 23
    // UTF-16 units: 1048576 / 23 gives 45590, and 45591 repeats make 1048593.
    const QString mb = piece.repeated((1 << 20) / piece.size() + 1);
    FakeMarket fake;
    for (AppCatalogItem& item : fake.catalog) {
        item.name = mb;
        item.developerName = mb;
        item.summary = mb;
        item.capabilities = {mb, QStringLiteral("app_chat")};
        // A hundred short tags and then a huge one test two limits at once: the number of chips,
        // at most 8 below, and the length of a single tag.
        item.tags = QStringLiteral("销售,").repeated(100) + mb;
    }
    fake.catalog[0].description = mb;  // the others fall back to their summary
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(72 + ProfileWorkspace::kNavigationWidth, 0, 0, 0);
    auto* pane = new PluginsPane(fake.env(), &window);
    layout->addWidget(pane);
    window.resize(920, 640);
    window.show();
    testing_support::drainEvents();
    // Row 0 shows its own description and row 1 falls back to the summary, so both sources of the
    // long text are laid out.
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        pane->selectRow(row);
        testing_support::drainEvents();
        ASSERT_NE(pane->ctaButton(), nullptr);
        int chips = 0;
        for (const QLabel* label : pane->findChildren<QLabel*>()) {
            // The extra character leaves room for the ellipsis that marks a cut text.
            EXPECT_LE(label->text().size(), kShownBlockChars + 1) << label->objectName().toStdString();
            if (label->objectName() == QStringLiteral("appMarketTag")) ++chips;
        }
        EXPECT_GT(chips, 0);
        EXPECT_LE(chips, 8);
        const QStringList texts = pane->detailTexts();
        // The length limit alone would also pass with empty labels, so this checks that the start
        // of the text is still shown.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.startsWith(QStringLiteral("很长的应用 LongApp"));
        }));
        EXPECT_TRUE(layout_guard::readableEverywhere(
            &window, QStringLiteral("layout-app-market-megabyte-%1").arg(row),
            {{QStringLiteral("appMarketDetailScroll")}, {}}, {}, {QSize(920, 640)}));
        EXPECT_TRUE(pane->ctaButton()->isVisible());
    }
}

TEST(PluginsPaneSnapshots, BothThemes) {
    // Set before the first save, as it names the folder for the pictures. It stays set for the
    // rest of the process.
    qputenv("ORVANE_UI_SNAPSHOT_DIR", QByteArray(ORVANE_UI_SNAPSHOT_DIR) + "/account");
    FakeMarket fake;
    fake.catalog[0].summary = U("客户档案、拜访计划与商机跟进");
    fake.catalog[0].description = U("在聊天里查客户、建档案、排拜访。");
    fake.catalog[0].tags = U("销售, 客户");
    fake.catalog[0].capabilities = {QStringLiteral("app_chat"), QStringLiteral("conversation_sidecar")};
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        // Each theme gets a new host and pane, so no colour from the previous theme can linger in
        // the picture. The test checks no pixels; the saved images are for a person to compare.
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
