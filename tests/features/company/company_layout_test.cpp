// Every view of the company section read at the smallest and the default window in both
// themes: no field, label or button too low for its text, no button whose text vanishes in
// its fill, nothing cut off by the window's edge.
#include "core/widgets/app_plain_text.h"
#include "features/company/presentation/company_discover_pane.h"
#include "features/company/presentation/company_department_detail_pane.h"
#include "features/company/presentation/company_department_tree_pane.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_workspace.h"

#include "company_test_support.h"
#include "support/layout_guard.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// The shell's collapsed rail takes this much of the window's width.
constexpr int kRailWidth = 72;

// Every list a company view loads, a little filled; nothing left to the (absent) server.
class FilledRepo : public FakeCompanyRepository {
public:
    QCoro::Task<QList<CompanyJoinRequest>> fetchJoinRequests(QString) override {
        CompanyJoinRequest r;
        r.id = "r1";
        r.applicantNickname = "小周";
        r.applicantUserId = "u9";
        r.status = "pending";
        co_return QList<CompanyJoinRequest>{r};
    }
    QCoro::Task<CompanyStatistics> fetchStatistics(QString) override { co_return CompanyStatistics{}; }
    QCoro::Task<QList<CompanyAuditRecord>> fetchAuditLog(QString) override {
        CompanyAuditRecord record;
        record.action = "MEMBER_REMOVE";
        record.operatorNickname = "王经理";
        co_return QList<CompanyAuditRecord>{record};
    }
    QCoro::Task<CompanyContacts> fetchContacts(QString) override { co_return CompanyContacts{}; }
    QCoro::Task<QList<CompanyRoleTemplate>> fetchRoleTemplates() override { co_return QList<CompanyRoleTemplate>{}; }
    QCoro::Task<QList<DepartmentMemberRecord>> fetchDepartmentMembers(QString) override {
        DepartmentMemberRecord first;
        first.userId = "1";
        first.nickname = "张三丰";
        first.jobTitle = "高级前端工程师";
        first.isPrimary = true;
        DepartmentMemberRecord second;
        second.userId = "2";
        second.nickname = "李四";
        co_return QList<DepartmentMemberRecord>{first, second};
    }
    QCoro::Task<QList<DepartmentLeaderRecord>> fetchDepartmentLeaders(QString) override {
        co_return QList<DepartmentLeaderRecord>{};
    }
    QCoro::Task<QList<DepartmentLeaderRecord>> fetchDepartmentAdmins(QString) override {
        co_return QList<DepartmentLeaderRecord>{};
    }
    QCoro::Task<void> markAnnouncementRead(QString) override { co_return; }
    QCoro::Task<QList<AppCatalogItem>> fetchAppCatalog(QString) override { co_return QList<AppCatalogItem>{}; }
    QCoro::Task<QList<AppInstalledItem>> fetchInstalledApps(QString) override { co_return QList<AppInstalledItem>{}; }
    QCoro::Task<QList<CompanyDepartmentRecord>> fetchDepartments(QString) override {
        CompanyDepartmentRecord top;
        top.id = "d1";
        top.name = "研发部";
        top.memberCount = 2;
        top.totalMemberCount = 2;
        co_return QList<CompanyDepartmentRecord>{top};
    }
    QCoro::Task<QList<CompanyAnnouncement>> fetchAnnouncements(QString) override {
        CompanyAnnouncement a;
        a.id = "a1";
        a.title = "年会通知";
        a.content = "本周五下午三点在一号会议室召开年会。";
        a.publisherNickname = "王经理";
        co_return QList<CompanyAnnouncement>{a};
    }
};

CompanySummary company(const QString& id, const QString& name, qint64 members) {
    CompanySummary c;
    c.id = id;
    c.name = name;
    c.roleName = QStringLiteral("管理员");
    c.memberCount = members;
    return c;
}

// An owner's sixteen navigation rows are taller than the smallest window: they scroll.
const layout_guard::Options kNavigationScrolls{QStringList{QStringLiteral("companyNavigationScroll")}, {}};

class CompanyLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        repo->companies = {company("c1", "星河科技", 60), company("c2", "远山贸易", 3)};
        repo->members = {member("1", "张三", "研发部", "工程师", "员工"),
                         member("2", "李四", "研发部", "设计师")};
        repo->detail.id = "c1";
        repo->detail.companyName = "星河科技";
        container = makeContainer(repo, {access(true, {})});
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(kRailWidth, 0, 0, 0);
    }
    void TearDown() override {
        for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        drainEvents();
        container->dispose();
    }
    // The workspace in the smallest window, beside the rail's width.
    CompanyWorkspace* showWorkspace() {
        auto* ws = new CompanyWorkspace(*container, &window);
        window.layout()->addWidget(ws);
        window.resize(920, 640);
        window.show();
        return ws;
    }
    std::shared_ptr<FilledRepo> repo = std::make_shared<FilledRepo>();
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
};

}  // namespace

TEST_F(CompanyLayoutTest, EveryViewIsReadableAtBothSizesInBothThemes) {
    CompanyWorkspace* ws = showWorkspace();
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    for (const QString& view : ws->availableViews()) {
        SCOPED_TRACE(view.toStdString());
        EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-company-") + view,
                                                     kNavigationScrolls, [&] {
                                                         if (ws->currentView() != view) ws->selectView(view);
                                                         drainEvents(5);
                                                     }));
    }
}

// An owner's sixteen navigation rows are taller than the smallest window: they scroll inside
// it instead of holding the window taller than 640.
TEST_F(CompanyLayoutTest, AnOwnersNavigationScrollsInsideTheSmallestWindow) {
    CompanyWorkspace* ws = showWorkspace();
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    ASSERT_GE(ws->availableViews().size(), 16);
    ui_test::ApplicationThemeScope scope;
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        SCOPED_TRACE(theme->isDark() ? "dark" : "light");
        scope.apply(*theme);
        window.resize(920, 640);
        drainEvents(5);
        EXPECT_EQ(window.size(), QSize(920, 640));
        const QStringList faults = layout_guard::faults(&window, kNavigationScrolls);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        window.grab().save(ui_test::snapshotDir() + QStringLiteral("/company-navigation-920x640-") +
                           (theme->isDark() ? "dark" : "light") + QStringLiteral(".png"));
    }
}

// A search field keeps its typed text and its hint whole.
TEST_F(CompanyLayoutTest, TheDiscoverPaneIsReadableWithTextTyped) {
    auto* pane = new CompanyDiscoverPane(*container, &window);
    window.layout()->addWidget(pane);
    window.show();
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-company-discover")));
    for (auto* field : pane->findChildren<QLineEdit*>()) field->setText(QStringLiteral("星河"));
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-company-discover-typed")));
}

// The department view beside the smallest window's rail: its members' names are read whole.
TEST_F(CompanyLayoutTest, TheDepartmentMembersShowTheirNamesAtTheSmallestWindow) {
    CompanyWorkspace* ws = showWorkspace();
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    ws->selectView(QStringLiteral("departments"));
    auto* pane = ws->findChild<CompanyDepartmentsPane*>();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return pane->detail() && pane->detail()->findChild<CompanyTable*>()->rowCount() == 2; }));
    // At every size and theme, as the window is narrowed or widened, the rows follow the list's width.
    auto* table = pane->detail()->findChild<CompanyTable*>();
    QStringList sideways;
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, QStringLiteral("layout-company-department-members"),
                                                 kNavigationScrolls, [&] {
                                                     drainEvents(3);
                                                     if (table->view()->horizontalScrollBar()->maximum() > 0)
                                                         sideways << QString::number(window.width());
                                                 }));
    EXPECT_TRUE(sideways.isEmpty()) << sideways.join(QLatin1Char(' ')).toStdString();
    window.resize(920, 640);
    drainEvents(5);
    ASSERT_TRUE(table->isVisible());
    const QRect name = table->columnRects(table->view()->viewport()->width(), 0, table->rowHeight()).first();
    // The table draws a name in 14 px semi-bold and the line under it in 12 px, after the
    // avatar and its gap, inside the cell's 8 px right margin.
    QFont bold = table->font();
    bold.setPixelSize(14);
    bold.setWeight(QFont::DemiBold);
    QFont small = table->font();
    small.setPixelSize(12);
    for (int row = 0; row < 2; ++row) {
        const CompanyTableCell& who = table->cell(row, 0);
        const int room = name.width() - 8 - who.avatarSize - 10;
        EXPECT_GE(room, QFontMetrics(bold).horizontalAdvance(who.text)) << who.text.toStdString();
        EXPECT_GE(room, QFontMetrics(small).horizontalAdvance(who.sub)) << who.sub.toStdString();
        // Narrowed from the larger window, the rows follow: the menu stays in sight.
        EXPECT_TRUE(
            table->view()->viewport()->rect().contains(table->buttonRect(row, QStringLiteral("menu"))))
            << row;
    }
    EXPECT_EQ(table->view()->horizontalScrollBar()->maximum(), 0);
}

// A company name of 100,000 characters from the server is cut to what its place shows: no view
// grows past the smallest window, and no label holds more than a block of text.
TEST_F(CompanyLayoutTest, AHundredThousandCharacterCompanyNameStaysInTheWindow) {
    const QString longName = QString(100000, QLatin1Char('N'));
    repo->companies = {company("c1", longName, 60), company("c2", "远山贸易", 3)};
    repo->detail.companyName = longName;
    CompanyWorkspace* ws = showWorkspace();
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    for (const QString& view : ws->availableViews()) {
        SCOPED_TRACE(view.toStdString());
        if (ws->currentView() != view) ws->selectView(view);
        drainEvents(5);
        EXPECT_LE(window.minimumSizeHint().width(), 920);
        EXPECT_LE(window.width(), 920);
        for (const QLabel* label : window.findChildren<QLabel*>())
            EXPECT_LE(label->text().size(), kShownBlockChars + kShownBlockLines) << label->text().left(20).toStdString();
    }
}

// The same with a name and a role of mixed scripts and line breaks: the overview, its identity
// card and its list of companies read whole inside the smallest window.
TEST_F(CompanyLayoutTest, AHundredThousandCharacterMixedNameAndRoleKeepTheOverviewInTheWindow) {
    const QString piece = QStringLiteral("星河科技 Xinghe شركة 😀\n");
    const QString longName = piece.repeated(100000 / piece.size() + 1);
    CompanySummary first = company("c1", longName, 60);
    first.roleName = longName;
    repo->companies = {first, company("c2", longName, 3)};
    repo->detail.companyName = longName;
    CompanyWorkspace* ws = showWorkspace();
    ASSERT_TRUE(waitUntil([&] { return ws->shown() == CompanyWorkspace::Shown::Workspace; }));
    ASSERT_TRUE(ws->availableViews().contains(QStringLiteral("overview")));
    if (ws->currentView() != QStringLiteral("overview")) ws->selectView(QStringLiteral("overview"));
    drainEvents(5);
    EXPECT_LE(window.minimumSizeHint().width(), 920);
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        EXPECT_LE(label->text().size(), kShownLineChars) << label->text().left(20).toStdString();
        EXPECT_FALSE(label->text().contains(QLatin1Char('\n'))) << label->text().left(20).toStdString();
    }
    EXPECT_TRUE(layout_guard::readableEverywhere(&window, "layout-company-overview-long-name",
                                                 kNavigationScrolls, {}, {QSize(920, 640)}));
}
