// The templates pane and the business-history pane over a repository the test answers: what
// each shows for the user's rights and the list's state, and what create, edit and delete send.
#include "features/workflow/presentation/workflow_business_history_pane.h"
#include "features/workflow/presentation/workflow_templates_pane.h"
#include "core/widgets/app_dialog_buttons.h"

#include "features/company/company_test_support.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/workflow/data/workflow_repository.h"
#include "support/layout_guard.h"

#include <QListView>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using company_test::barTexts;
using company_test::openDialog;
using testing_support::drainEvents;
using testing_support::waitUntil;

const QString kPaneCompany = QStringLiteral("c1");

// Fills only what a tile and the pane need; form, nodes and description keep their defaults unless
// a test sets them.
WorkflowTemplate paneTemplate(const QString& id, const QString& name) {
    WorkflowTemplate t;
    t.id = id;
    t.name = name;
    t.category = QStringLiteral("leave");
    t.source = WorkflowTemplate::kCompanySource;
    return t;
}

// Answers from memory and writes each call to one log. The entry is made first, before any wait or
// failure, so held and refused requests are counted too. The base class gets a null client, so
// tests should reach only the methods overridden here.
class FakeWorkflowRepository : public WorkflowRepository {
public:
    FakeWorkflowRepository() : WorkflowRepository(nullptr) {}
    QCoro::Task<QList<WorkflowTemplate>> fetchCompanyTemplates(QString companyId) override {
        calls << QStringLiteral("list ") + companyId;
        // The wait comes before the failure check and the copy, so a held load answers with what
        // the test has set by the time the gate opens, not with what was set when the load began.
        if (gate) co_await gate->wait();
        if (listFailure) throw ImApiException(*listFailure);
        QList<WorkflowTemplate> copy = templates;
        co_return copy;
    }
    QCoro::Task<CompanyWorkflowTemplateDetail> fetchCompanyTemplateDetail(QString companyId, QString id) override {
        calls << QStringLiteral("detail %1 %2").arg(companyId, id);
        if (detailFailure) throw ImApiException(*detailFailure);
        CompanyWorkflowTemplateDetail detail;
        // An id that is not in the list yields a default detail, not an error; a test that wants
        // an error sets detailFailure.
        for (const WorkflowTemplate& t : templates)
            if (t.id == id) detail.workflowTemplate = t;
        co_return detail;
    }
    QCoro::Task<void> saveCompanyTemplate(QString category, QString companyId, QString description,
                                          QList<WorkflowFormField> form, QString id, QString name,
                                          QList<WorkflowNodeDefinition> nodes) override {
        // An empty id shows as [], which marks a new form, as in "save c1 [] 用车申请 general nodes=1
        // fields=0". The four strings go in with one call, so a "%1" inside one of them is not
        // replaced by the next; the counts then take the two places left.
        calls << QStringLiteral("save %1 [%2] %3 %4 nodes=%5 fields=%6")
                     .arg(companyId, id, name, category)
                     .arg(nodes.size())
                     .arg(form.size());
        Q_UNUSED(description);
        if (saveFailure) throw ImApiException(*saveFailure);
        co_return;
    }
    QCoro::Task<void> deleteCompanyTemplate(QString companyId, QString id) override {
        // Logged even when the delete is then refused, so a count of deletes means requests sent,
        // not forms removed. The templates list is not touched either way.
        calls << QStringLiteral("delete %1 %2").arg(companyId, id);
        if (deleteFailure) throw ImApiException(*deleteFailure);
        co_return;
    }
    QCoro::Task<QList<WorkflowBusinessRecord>> fetchBusinessHistory(std::optional<QString> companyId) override {
        // No company is logged as "history none", which tells a request for all companies from one
        // for a single company.
        calls << QStringLiteral("history ") + companyId.value_or(QStringLiteral("none"));
        if (gate) co_await gate->wait();
        if (listFailure) throw ImApiException(*listFailure);
        QList<WorkflowBusinessRecord> copy = records;
        co_return copy;
    }
    // Matches by prefix, so count("list") finds "list c1" for whichever company was asked.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : calls) n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QStringList calls;
    QList<WorkflowTemplate> templates;
    QList<WorkflowBusinessRecord> records;
    // Each failure stays in force for every later call until the test resets it, so a retry fails
    // again by itself. The list and the history share listFailure.
    std::optional<QString> listFailure;
    std::optional<QString> detailFailure;
    std::optional<QString> saveFailure;
    std::optional<QString> deleteFailure;
    std::shared_ptr<Gate<bool>> gate;  // holds the list and history loads until opened
};

// Clicks the area's "重试" while the load is held: the loading page replaces the error and its
// button, then the answer shows (the error again while `fails`, else what the list holds).
void retryHeld(CompanyStateArea* area, FakeWorkflowRepository& flows, bool fails,
               CompanyStateArea::Shown after) {
    // The gate has to be in place before the click; otherwise the load could answer before the
    // loading page is seen. The area must be showing its error at this point, since the retry
    // button belongs to that state.
    flows.gate = std::make_shared<Gate<bool>>();
    if (!fails) flows.listFailure.reset();
    area->retryButton()->click();
    // Exactly one waiting load shows that the click started a request, and only one.
    ASSERT_TRUE(waitUntil([&] { return flows.gate->waiting() == 1; }));
    drainEvents();
    EXPECT_EQ(area->shown(), CompanyStateArea::Shown::Loading);
    EXPECT_FALSE(area->retryButton()->isVisible());
    flows.gate->open(true);
    ASSERT_TRUE(waitUntil([&] { return area->shown() == after; }));
    // Dropped so that later loads answer at once instead of going through this gate.
    flows.gate.reset();
}

// Builds the screen under each theme in turn, as the application does, and writes
// <name>-light.png and <name>-dark.png into the build tree.
void snapshotBuilt(QWidget& window, const std::function<QWidget*()>& make, const QString& name) {
    // A directory given in the environment wins; the path compiled in is only the fallback.
    if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR")) qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        // Applied before make(), so the screen is built with this theme's colours and is not
        // switched afterwards.
        theme->applyTo(&window);
        QWidget* screen = make();
        screen->resize(window.size());
        screen->show();
        // The condition is never true, so this simply runs the event loop for 200 ms, giving the
        // load and the painting time to finish before the grab. The result is ignored on purpose.
        testing_support::waitUntil([] { return false; }, 200);
        window.grab().save(ui_test::snapshotDir() + QLatin1Char('/') + name +
                            (theme->isDark() ? "-dark.png" : "-light.png"));
        // The grab takes the whole window, so this screen has to go before the next one is built.
        // It covers a pane that the test left in the window because later siblings are stacked on
        // top.
        delete screen;
    }
    // Leaves the window in the light theme for whatever the test does next.
    AppTheme::light().applyTo(&window);
}

// A test calls signIn first, which builds the container, and then show, which builds a pane on it.
// The fake outlives a second signIn, so its log runs on through the whole test.
class TemplatesPaneTest : public company_test::PaneFixture {
protected:
    void SetUp() override { window.resize(900, 640); }
    void signIn(QStringList permissions) {
        // The cast to the base pointer gives the override the value type that the provider holds.
        container = company_test::makeContainer(
            repo, {company_test::access(false, std::move(permissions))},
            {workflowRepositoryProvider.overrideWithValue(std::static_pointer_cast<WorkflowRepository>(flows))});
    }
    // The window owns the pane. The size is taken from the window here, so a test that wants
    // another size resizes the window first.
    WorkflowTemplatesPane* show(const QString& companyId = kPaneCompany) {
        auto* pane = new WorkflowTemplatesPane(*container, companyId, &window);
        pane->resize(window.size());
        window.show();
        pane->show();
        drainEvents();
        return pane;
    }
    std::shared_ptr<FakeWorkflowRepository> flows = std::make_shared<FakeWorkflowRepository>();
};

TEST_F(TemplatesPaneTest, AsksForACompanyAndForTheManageRight) {
    signIn({QStringLiteral("WORKFLOW_MANAGE")});
    // The user has the right here, so the message can only come from the empty company id.
    WorkflowTemplatesPane* none = show(QString());
    EXPECT_EQ(none->messageText(), QStringLiteral("请先选择公司"));
    // isVisibleTo asks whether the button would show if the pane did, so the answer does not
    // depend on the window's own state.
    EXPECT_FALSE(none->createButton()->isVisibleTo(none));
    EXPECT_EQ(flows->count("list"), 0);
    // The pane refers to the container, so it goes before the container is disposed.
    delete none;

    container->dispose();
    signIn({QStringLiteral("MEMBER_INVITE")});
    WorkflowTemplatesPane* member = show();
    EXPECT_EQ(member->messageText(), QStringLiteral("仅公司老板、管理员或获授权人员可管理审批表单"));
    EXPECT_FALSE(member->createButton()->isVisibleTo(member));
    EXPECT_EQ(flows->count("list"), 0);
    // An action that starts anyway is refused with a short bar and sends nothing.
    member->edit(std::nullopt);
    // Called directly because the buttons are hidden from this user; the right must be checked in
    // the action too, not only in what is shown.
    member->remove(paneTemplate(QStringLiteral("1"), QStringLiteral("请假")));
    drainEvents();
    EXPECT_TRUE(barTexts(window).contains(QStringLiteral("仅管理员可管理审批表单")));
    // The log covers both halves of the test, so this also shows that the pane without a company
    // never asked for anything.
    EXPECT_EQ(flows->calls, QStringList());
}

TEST_F(TemplatesPaneTest, ListStatesAndTheGrid) {
    signIn({QStringLiteral("WORKFLOW_MANAGE")});
    // Set before show(), because the pane starts loading as soon as it is shown.
    flows->listFailure = QStringLiteral("服务器开小差了");
    WorkflowTemplatesPane* pane = show();
    ASSERT_TRUE(waitUntil([&] { return pane->area()->shown() == CompanyStateArea::Shown::Error; }));
    EXPECT_EQ(pane->area()->stateText(), QStringLiteral("服务器开小差了"));
    // messageText carries the pane's own notices, such as a missing company or right; a failed
    // load is told by the area's stateText alone.
    EXPECT_EQ(pane->messageText(), QString());
    // A failed list does not take away the right to create a form.
    EXPECT_TRUE(pane->createButton()->isVisibleTo(pane));
    EXPECT_EQ(pane->createButton()->text(), QStringLiteral("新建表单"));

    // "重试" shows that it is working, then the new error, then the (empty) list.
    retryHeld(pane->area(), *flows, true, CompanyStateArea::Shown::Error);
    EXPECT_EQ(pane->area()->stateText(), QStringLiteral("服务器开小差了"));
    EXPECT_TRUE(pane->area()->retryButton()->isVisible());
    retryHeld(pane->area(), *flows, false, CompanyStateArea::Shown::Message);
    EXPECT_EQ(pane->area()->stateText(), QStringLiteral("暂无审批表单，可为公司新建专用流程"));

    flows->templates = {paneTemplate(QStringLiteral("1"), QStringLiteral("请假")), paneTemplate(QStringLiteral("2"), QStringLiteral("用车"))};
    // Changing the fake's list does not notify the pane. Invalidating the provider for this
    // company makes it load again.
    container->invalidate(companyWorkflowTemplatesProvider(kPaneCompany));
    ASSERT_TRUE(waitUntil([&] { return pane->area()->shown() == CompanyStateArea::Shown::Content; }));
    drainEvents();
    EXPECT_EQ(pane->shownTemplates().size(), 2);
    EXPECT_EQ(pane->editButtons().size(), 2);
    // Each shot is of a fresh pane on the same container; the one under test stays underneath.
    snapshotBuilt(window, [&] { return new WorkflowTemplatesPane(*container, kPaneCompany, &window); },
                  QStringLiteral("workflow_templates_pane"));
}

// At the smallest window the two columns of tiles are narrow: a long name and description end
// in an ellipsis inside their tile, in both columns, never cut off through a character.
TEST_F(TemplatesPaneTest, TilesOfTheSmallestWindowEndLongTextsWithAnEllipsis) {
    signIn({QStringLiteral("WORKFLOW_MANAGE")});
    WorkflowTemplate first = paneTemplate(QStringLiteral("1"), QStringLiteral("华东区域供应链年度采购预算追加申请"));
    first.description = QStringLiteral("适用于年度预算之外的临时采购，需部门负责人与财务共同审批");
    // A copy, so the second tile has the same long description and differs in id and name only.
    WorkflowTemplate second = first;
    second.id = QStringLiteral("2");
    second.name = QStringLiteral("跨部门项目人员临时借调及费用分摊审批");
    flows->templates = {first, second};
    // Must come before show(), which gives the pane the window's size.
    window.resize(600, 560);
    WorkflowTemplatesPane* pane = show();
    ASSERT_TRUE(waitUntil([&] { return pane->area()->shown() == CompanyStateArea::Shown::Content; }));
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        theme->applyTo(&window);
        drainEvents(5);
        // Asked for again under each theme, so the checks run on the tiles as they are now and not
        // on pointers kept from before.
        const QList<QWidget*> edits = pane->editButtons();
        ASSERT_EQ(edits.size(), 2);
        for (QWidget* edit : edits) {
            // The button's parent is the tile, and the two labels are found in it by object name.
            QWidget* tile = edit->parentWidget();
            for (const char* name : {"workflowManageName", "workflowManageSubtitle"}) {
                auto* label = tile->findChild<QLabel*>(QString::fromLatin1(name));
                ASSERT_NE(label, nullptr) << name;
                const QString shown = label->text();
                // The label's own text must end in U+2026: the text is shortened before it is set,
                // not merely clipped when painted.
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << name << " " << shown.toStdString();
                EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << name;
                // A label's geometry is in its parent's coordinates, so this and the next check
                // hold only while the labels and the edit button are direct children of the tile.
                EXPECT_TRUE(tile->rect().contains(label->geometry())) << name;
                EXPECT_LE(label->geometry().right(), edit->geometry().left()) << name;
            }
        }
        // Read as the smallest window's layout guard reads a screen: no text cut at a label's edge.
        const QStringList faults = layout_guard::faults(&window);
        // Covers the whole window, so it also catches cut text outside the two labels checked by
        // name.
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        window.grab().save(ui_test::snapshotDir() + QStringLiteral("/workflow_templates_narrow-") +
                           (theme->isDark() ? "dark" : "light") + QStringLiteral(".png"));
    }
    AppTheme::light().applyTo(&window);
}

TEST_F(TemplatesPaneTest, DeleteAsksWithARedButtonAndSendsOnlyOnYes) {
    signIn({QStringLiteral("WORKFLOW_MANAGE")});
    flows->templates = {paneTemplate(QStringLiteral("7"), QStringLiteral("请假"))};
    WorkflowTemplatesPane* pane = show();
    ASSERT_TRUE(waitUntil([&] { return pane->editButtons().size() == 1; }));
    // The base for the later checks: a cancelled or refused delete must leave this count alone,
    // and a successful one adds exactly one load.
    const int loads = flows->count("list");

    static_cast<QAbstractButton*>(pane->deleteButtons()[0])->click();
    // The first round goes through the real dialog to check its texts and look. The later rounds
    // replace the pane's confirm function with one that always says yes.
    QDialog* ask = openDialog(QStringLiteral("companyConfirmDialog"));
    ASSERT_NE(ask, nullptr);
    QStringList texts;
    for (QLabel* l : ask->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("删除审批表单")));
    EXPECT_TRUE(texts.contains(QStringLiteral("确定删除「请假」？已发起的流程不受影响，其他公司也不受影响。")));
    auto* ok = ask->findChild<QPushButton*>(QStringLiteral("companyConfirmOk"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("删除"));
    EXPECT_EQ(dialogButtonLook(ok), QStringLiteral("danger"));
    ask->findChild<QPushButton*>(QStringLiteral("companyConfirmCancel"))->click();
    // Wait for the action to end before counting; a count taken while it still runs could be zero
    // merely because nothing had been sent yet.
    ASSERT_TRUE(waitUntil([&] { return !pane->acting(); }));
    EXPECT_EQ(flows->count("delete"), 0);

    // Yes, but the server refuses: the error shows and the list stays as it was.
    pane->confirm = [](QWidget*, QString, bool, QString, QString) -> QCoro::Task<bool> { co_return true; };
    flows->deleteFailure = QStringLiteral("该表单正在使用中");
    static_cast<QAbstractButton*>(pane->deleteButtons()[0])->click();
    // Both conditions are needed: acting() alone could be false before the request went out, and
    // the count alone could be right before the refusal was handled.
    ASSERT_TRUE(waitUntil([&] { return flows->count("delete") == 1 && !pane->acting(); }));
    EXPECT_TRUE(barTexts(window).contains(QStringLiteral("该表单正在使用中")));
    // Gives an unwanted reload the chance to start, so that the unchanged count means something.
    drainEvents();
    EXPECT_EQ(flows->count("list"), loads);

    flows->deleteFailure.reset();
    static_cast<QAbstractButton*>(pane->deleteButtons()[0])->click();
    ASSERT_TRUE(waitUntil([&] { return flows->count("list") == loads + 1; }));
    // The log holds the refused delete as well; the last entry is the one that succeeded.
    EXPECT_EQ(flows->calls.filter("delete").last(), QStringLiteral("delete c1 7"));
}

TEST_F(TemplatesPaneTest, EditFetchesTheDetailSavesTheDraftAndReloads) {
    signIn({QStringLiteral("WORKFLOW_MANAGE")});
    flows->templates = {paneTemplate(QStringLiteral("7"), QStringLiteral("请假"))};
    WorkflowTemplatesPane* pane = show();
    ASSERT_TRUE(waitUntil([&] { return pane->editButtons().size() == 1; }));
    const int loads = flows->count("list");

    // A failed detail says so and opens nothing.
    flows->detailFailure = QStringLiteral("审批表单不存在");
    static_cast<QAbstractButton*>(pane->editButtons()[0])->click();
    // The detail is fetched before the editor opens, so the failure ends the action here and is
    // told in a bar.
    ASSERT_TRUE(waitUntil([&] { return !pane->acting() && flows->count("detail") == 1; }));
    EXPECT_TRUE(barTexts(window).contains(QStringLiteral("审批表单不存在")));
    flows->detailFailure.reset();

    // Closing the editor without saving sends nothing and reloads nothing.
    static_cast<QAbstractButton*>(pane->editButtons()[0])->click();
    auto* editor = openDialog<WorkflowTemplateEditor>(QStringLiteral("workflowTemplateEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleText(), QStringLiteral("编辑审批表单"));
    // The name shows that the editor was filled from the template with id 7, not opened empty.
    EXPECT_EQ(editor->nameEdit()->text(), QStringLiteral("请假"));
    editor->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->acting(); }));
    EXPECT_EQ(flows->count("save"), 0);
    drainEvents();
    EXPECT_EQ(flows->count("list"), loads);

    // A failed save keeps the editor open; a good one closes it and reloads the grid.
    flows->saveFailure = QStringLiteral("无权限管理审批表单");
    pane->createButton()->click();
    editor = openDialog<WorkflowTemplateEditor>(QStringLiteral("workflowTemplateEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleText(), QStringLiteral("新建审批表单"));
    editor->nameEdit()->setText(QStringLiteral("用车申请"));
    editor->saveButton()->click();
    // Waiting on the error text proves that the request came back; the editor alone would look the
    // same before the answer.
    ASSERT_TRUE(waitUntil([&] { return editor->errorText() == QStringLiteral("无权限管理审批表单"); }));
    EXPECT_TRUE(editor->isVisible());
    // The action lasts as long as the editor is open, across failed saves, and ends only when the
    // editor closes.
    EXPECT_TRUE(pane->acting());
    flows->saveFailure.reset();
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !pane->acting(); }));
    // The test set only the name, so the category "general", the single node and the empty field
    // list are what a new draft starts with. The empty brackets show that no id was sent.
    EXPECT_EQ(flows->calls.filter("save").last(), QStringLiteral("save c1 [] 用车申请 general nodes=1 fields=0"));
    // One reload for the whole test: the failed detail, the editor closed without saving and the
    // failed save added none.
    ASSERT_TRUE(waitUntil([&] { return flows->count("list") == loads + 1; }));
}

TEST(WorkflowBusinessLabels, TypesStatusesAndSubtitles) {
    // An unknown type such as OVERTIME is shown as the server wrote it, and an empty one gets a
    // general label. The match is case-sensitive: "leave" is not LEAVE and comes back unchanged.
    const std::pair<const char*, const char*> types[] = {
        {"RESIGN", "离职申请"}, {"TRANSFER", "调岗申请"}, {"EXPENSE", "费用报销"}, {"LEAVE", "请假申请"},
        {"PURCHASE", "采购申请"}, {"OVERTIME", "OVERTIME"}, {"", "业务记录"}, {"leave", "leave"}};
    for (const auto& [code, label] : types)
        EXPECT_EQ(workflowBusinessTypeLabel(QString::fromUtf8(code)), QString::fromUtf8(label)) << code;
    // Statuses differ from types: an unknown code, including one in the wrong case, gets a fixed
    // label instead of the code, and an empty one stays empty.
    const std::pair<const char*, const char*> statuses[] = {
        {"EFFECTIVE", "已生效"}, {"PENDING", "待生效"}, {"APPLIED", "已应用"}, {"NOT_APPLICABLE", "不适用"},
        {"", ""}, {"REVOKED", "未知状态"}, {"effective", "未知状态"}};
    for (const auto& [code, label] : statuses)
        EXPECT_EQ(workflowBusinessStatusLabel(QString::fromUtf8(code)), QString::fromUtf8(label)) << code;

    // The same record is filled step by step, so each check shows what one more field changes.
    // Without a title the type's label stands in; a title of its own replaces it.
    WorkflowBusinessRecord record;
    record.businessType = QStringLiteral("LEAVE");
    EXPECT_EQ(workflowBusinessTitle(record), QStringLiteral("请假申请"));
    record.title = QStringLiteral("李娜的年假");
    EXPECT_EQ(workflowBusinessTitle(record), QStringLiteral("李娜的年假"));
    record.summary = QStringLiteral("办公用品");
    EXPECT_EQ(workflowBusinessSubtitle(record), QStringLiteral("办公用品"));
    // The amount follows the summary after a dot and carries no needless decimals: 200 gives "200"
    // and 128.5 gives "128.5".
    record.amount = 200;
    EXPECT_EQ(workflowBusinessSubtitle(record), QStringLiteral("办公用品 · 200"));
    record.amount = 128.5;
    EXPECT_EQ(workflowBusinessSubtitle(record), QStringLiteral("办公用品 · 128.5"));
    // No create time gives an empty text, not a placeholder date.
    EXPECT_EQ(workflowBusinessTime(record), QString());
    // Given in local time, so the expected "05-01 08:30" holds in any time zone. The year is not
    // shown.
    record.createTime = QDateTime(QDate(2026, 5, 1), QTime(8, 30), Qt::LocalTime);
    EXPECT_EQ(workflowBusinessTime(record), QStringLiteral("05-01 08:30"));
}

TEST_F(TemplatesPaneTest, HistoryPaneListsTheRecordsOfTheCompanyOrOfAll) {
    // No rights at all: unlike the templates pane, the history asks for none.
    signIn({});
    // An empty company id means all companies and must reach the repository as no value, logged as
    // "history none".
    auto* all = new WorkflowBusinessHistoryPane(*container, QString(), &window);
    all->show();
    ASSERT_TRUE(waitUntil([&] { return all->area()->shown() == CompanyStateArea::Shown::Message; }));
    EXPECT_EQ(all->area()->stateText(), QStringLiteral("暂无业务记录"));
    EXPECT_EQ(flows->calls, QStringList({"history none"}));
    delete all;

    WorkflowBusinessRecord a;
    a.businessType = QStringLiteral("EXPENSE");
    // An unknown status that also contains markup, so one record tests both the fallback and the
    // escaping in the tooltip.
    a.businessStatus = QStringLiteral("<b>REVOKED</b>");
    a.summary = QStringLiteral("差旅费");
    a.amount = 128.5;
    a.createTime = QDateTime::currentDateTime();
    WorkflowBusinessRecord b;
    // Has a title but no type, and a known status, the counterpart to the first record.
    b.title = QStringLiteral("李娜的年假");
    b.businessStatus = QStringLiteral("EFFECTIVE");
    flows->records = {a, b};
    auto* pane = new WorkflowBusinessHistoryPane(*container, kPaneCompany, &window);
    pane->resize(700, 400);
    pane->show();
    ASSERT_TRUE(waitUntil([&] { return pane->area()->shown() == CompanyStateArea::Shown::Content; }));
    EXPECT_EQ(flows->calls.last(), QStringLiteral("history c1"));
    EXPECT_EQ(pane->model()->rowCount(), 2);
    // The first record has no title, so its row shows the label of EXPENSE.
    EXPECT_EQ(pane->model()->data(pane->model()->index(0), Qt::DisplayRole).toString(), QStringLiteral("费用报销"));
    // The unknown code shows only in the row's tooltip, as the server wrote it: Qt reads a
    // tooltip that looks like markup as rich text, so what it renders must be the code itself.
    const QString tip = pane->model()->data(pane->model()->index(0), Qt::ToolTipRole).toString();
    // Renders the tooltip by the rule Qt applies when showing it. Were the code put in unescaped
    // and read as rich text, the tags would vanish and the result would read "状态代码：REVOKED".
    QTextDocument rendered;
    if (Qt::mightBeRichText(tip))
        rendered.setHtml(tip);
    else
        rendered.setPlainText(tip);
    EXPECT_EQ(rendered.toPlainText(), QStringLiteral("状态代码：<b>REVOKED</b>"));
    // EFFECTIVE is a known status, so the row offers no tooltip; an invalid variant means none,
    // not an empty one.
    EXPECT_FALSE(pane->model()->data(pane->model()->index(1), Qt::ToolTipRole).isValid());

    // A failed reload shows its error; "重试" shows that it is working, then the error or the list.
    flows->listFailure = QStringLiteral("记录服务不可用");
    // The provider is keyed by an optional company id, so the key must be built as the same type
    // and value that the pane watches; another key would reload nothing here.
    container->invalidate(workflowBusinessHistoryProvider(std::optional<QString>(kPaneCompany)));
    ASSERT_TRUE(waitUntil([&] { return pane->area()->shown() == CompanyStateArea::Shown::Error; }));
    EXPECT_EQ(pane->area()->stateText(), QStringLiteral("记录服务不可用"));
    retryHeld(pane->area(), *flows, true, CompanyStateArea::Shown::Error);
    EXPECT_EQ(pane->area()->stateText(), QStringLiteral("记录服务不可用"));
    retryHeld(pane->area(), *flows, false, CompanyStateArea::Shown::Content);
    // The fake still holds both records, so the list comes back whole after the two failed loads.
    EXPECT_EQ(pane->model()->rowCount(), 2);
    snapshotBuilt(window, [&] { return new WorkflowBusinessHistoryPane(*container, kPaneCompany, &window); },
                  QStringLiteral("workflow_business_history"));
}

}  // namespace
