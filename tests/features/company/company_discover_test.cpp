// The discovery pane and the public profile dialog offscreen over a scripted repository.
#include "features/company/presentation/company_discover_pane.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_text_dialog.h"

#include "company_test_support.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QProgressBar>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Builds one search result. The defaults give a row with all columns filled; a test passes 0
// members or an empty industry to see how missing values are shown.
PublicCompany found(const QString& id, const QString& name, const QString& relation, qint64 members = 12,
                    const QString& industry = QStringLiteral("软件")) {
    PublicCompany c;
    c.id = id;
    c.companyName = name;
    c.relation = relation;
    c.memberCount = members;
    c.industry = industry;
    return c;
}

class DiscoverTest : public PaneFixture {
protected:
    void SetUp() override {
        container = makeContainer(repo, {});
        window.resize(900, 600);
        window.show();
    }
    // Makes a further pane on each call and leaves earlier ones in place as children of the
    // window, so a test can start again with a pane that has no results.
    CompanyDiscoverPane* pane() {
        auto* p = new CompanyDiscoverPane(*container, &window);
        p->resize(window.size());
        p->show();
        return p;
    }
    // Fills the open form dialog's first field and presses its confirm button.
    void answerForm(const QString& text) {
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // without an answered form.
        auto* form = openDialog<CompanyFormDialog>("companyFormDialog");
        ASSERT_NE(form, nullptr);
        form->field(0)->setText(text);
        form->okButton()->click();
    }
};

}  // namespace

TEST_F(DiscoverTest, BlankKeywordSearchesNothingAndResultsFillTheTable) {
    auto* p = pane();
    EXPECT_EQ(p->bodyText(), QStringLiteral("输入公司名称开始搜索"));
    p->searchField()->setText("   ");
    testing_support::await(p->search());
    // Three spaces count as no keyword: the repository is not called at all, and the search button
    // stays usable.
    EXPECT_TRUE(repo->calls.isEmpty());
    EXPECT_TRUE(p->searchButton()->isEnabled());

    repo->publicCompanies = {found("p1", "星河科技", "none"), found("p2", "青山文化", "Pending", 0, "")};
    // The spaces around the keyword are cut off before the call, so " 科技 " is recorded as
    // "discover 科技".
    p->searchField()->setText(" 科技 ");
    testing_support::await(p->search());
    EXPECT_EQ(repo->calls, QStringList{"discover 科技"});
    EXPECT_EQ(p->table()->headerTexts(), (QStringList{"公司名称", "成员数", "所属行业", "操作"}));
    EXPECT_EQ(p->table()->cellTexts(0), (QStringList{"星河科技", "12", "软件", "申请加入"}));
    // A member count of 0 and an empty industry both appear as a dash. The relation is matched
    // whatever its case: "Pending" gives "审批中".
    EXPECT_EQ(p->table()->cellTexts(1), (QStringList{"青山文化", "—", "—", "审批中"}));
    // Column 3 holds the row's action. While an application is pending its button is shown but
    // disabled, so a second one cannot be sent from here.
    EXPECT_FALSE(p->table()->cell(1, 3).buttons[0].enabled);
    saveThemed(&window, "company-discover-pane");
}

TEST_F(DiscoverTest, OnlyTheNewestSearchIsShownAndAFailureIsNotNothingFound) {
    auto* p = pane();
    // Each search now waits at its own gate, numbered in the order of the calls: 0 for "甲", 1 for
    // "乙". Neither task is awaited, as it could not end before its gate opens.
    repo->holdDiscover = true;
    p->searchField()->setText("甲");
    auto first = p->search();
    p->searchField()->setText("乙");
    auto second = p->search();
    EXPECT_TRUE(p->progress()->isVisibleTo(p));
    // The answers arrive in reverse order. The late one for "甲" must not replace the row for "乙",
    // nor bring the loading state back.
    repo->heldDiscover[1]->open({found("b", "乙公司", "none")});
    repo->heldDiscover[0]->open({found("a", "甲公司", "none")});
    drainEvents();
    ASSERT_EQ(p->results().size(), 1);
    EXPECT_EQ(p->results()[0].companyName, QStringLiteral("乙公司"));
    EXPECT_FALSE(p->isLoading());

    // A new pane carries no rows from the searches above, so its body text can come from the
    // failed search alone. The hold is lifted first, otherwise the await would not return.
    auto* fresh = pane();
    repo->holdDiscover = false;
    repo->discoverFailure = "搜索服务不可用";
    fresh->searchField()->setText("丙");
    testing_support::await(fresh->search());
    EXPECT_EQ(fresh->bodyText(), QStringLiteral("搜索服务不可用"));
    EXPECT_NE(fresh->bodyText(), QStringLiteral("未找到相关公司"));
}

TEST_F(DiscoverTest, ApplyingSendsTheTrimmedRemarkAndMarksTheRowPending) {
    // Upper case on purpose: the relation is recognised regardless of case, and a rejected
    // applicant is offered to apply again.
    repo->publicCompanies = {found("p1", "星河科技", "REJECTED")};
    auto* p = pane();
    p->searchField()->setText("星河");
    testing_support::await(p->search());
    EXPECT_EQ(p->table()->cellTexts(0)[3], QStringLiteral("重新申请"));
    ASSERT_TRUE(p->table()->clickButton(0, "cta"));
    // Set after the search and before the form is confirmed, so that the application is what
    // fails.
    repo->actionFailure = "申请过于频繁";
    answerForm("  想加入  ");
    // The dialog stays open after the failure and shows the error, so the same form is fetched
    // again and confirmed a second time without retyping.
    auto* form = openDialog<CompanyFormDialog>("companyFormDialog");
    ASSERT_TRUE(waitUntil([&] { return !form->errorText().isEmpty(); }));
    EXPECT_EQ(form->field(0)->text(), QStringLiteral("  想加入  "));  // kept after the failure
    repo->actionFailure.reset();
    form->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return p->table()->cellTexts(0)[3] == QStringLiteral("审批中"); }));
    // Both attempts are recorded, the failed one too. The remark goes out trimmed each time,
    // although the field still holds its spaces.
    EXPECT_EQ(repo->calls.filter("apply"), (QStringList{"apply p1 [想加入]", "apply p1 [想加入]"}));
}

// While the application is under way the dialog cannot be left: "取消", Escape and the field
// do nothing, so the answer is not lost and the row turns to "审批中" once it came.
TEST_F(DiscoverTest, AnApplicationUnderWayCannotBeCancelled) {
    repo->publicCompanies = {found("p1", "星河科技", "none")};
    auto* p = pane();
    p->searchField()->setText("星河");
    testing_support::await(p->search());
    ASSERT_TRUE(p->table()->clickButton(0, "cta"));
    // Must be in place before the form is answered, since that click sends the application. The
    // call then waits until the gate is opened.
    repo->actionGate = std::make_shared<Gate<bool>>();
    answerForm("想加入");
    QPointer<CompanyFormDialog> form = openDialog<CompanyFormDialog>("companyFormDialog");
    // One waiter at the gate proves that the application has really been sent; before that the
    // disabled controls would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return repo->actionGate->waiting() == 1; }));
    auto* cancel = form->findChild<QPushButton*>(QStringLiteral("companyFormCancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(form->field(0)->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTest::keyClick(form, Qt::Key_Escape);
    drainEvents();
    // Checked fatally, as the next line uses the pointer, which would be null had Escape closed
    // and deleted the dialog.
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    repo->actionGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return p->table()->cellTexts(0)[3] == QStringLiteral("审批中"); }));
    EXPECT_TRUE(waitUntil([&] { return form.isNull() || !form->isVisible(); }));
    // A single entry: neither the click on cancel nor Escape led to another application.
    EXPECT_EQ(repo->calls.filter("apply"), QStringList{"apply p1 [想加入]"});
}

// Once the invitation is accepted in the invitations dialog, the row no longer offers
// "查看邀请": the search runs again and shows the company as joined.
TEST_F(DiscoverTest, AnAcceptedInvitationNoLongerOffersToViewIt) {
    repo->publicCompanies = {found("p1", "星河科技", "invited")};
    auto* p = pane();
    int opened = 0;
    // Stands in for the invitations dialog. It changes the repository's answer from "invited" to
    // "member" before it finishes, so a search run afterwards finds the company joined. The
    // co_return makes the lambda a coroutine, which its Task return type needs.
    p->openInvites = [&](QWidget*, ProviderContainer&) -> QCoro::Task<void> {
        ++opened;
        repo->publicCompanies = {found("p1", "星河科技", "member")};
        co_return;
    };
    p->searchField()->setText("星河");
    testing_support::await(p->search());
    EXPECT_EQ(p->table()->cellTexts(0)[3], QStringLiteral("查看邀请"));
    ASSERT_TRUE(p->table()->clickButton(0, "cta"));
    ASSERT_TRUE(waitUntil([&] { return p->table()->cellTexts(0)[3] == QStringLiteral("已加入"); }))
        << p->table()->cellTexts(0).join("|").toStdString();
    EXPECT_EQ(opened, 1);
    // The same keyword twice: once from the test, once from the pane itself after the invitations
    // were closed.
    EXPECT_EQ(repo->calls.filter("discover"), (QStringList{"discover 星河", "discover 星河"}));
}

TEST_F(DiscoverTest, ProfileShowsTheRelationAndApplies) {
    repo->publicDetail.id = "p1";
    repo->publicDetail.companyName = "星河科技";
    repo->publicDetail.memberCount = 8;
    repo->publicDetail.relation = "none";
    PublicCompanyProfileDialog d(*container, "p1", &window);
    d.show();
    // Awaited here so that the texts checked next come from a finished load.
    testing_support::await(d.load());
    EXPECT_EQ(d.metaRows(), QStringList{"成员: 8 人"});
    EXPECT_EQ(d.statusText(), QStringLiteral("未加入该公司"));
    EXPECT_EQ(d.primaryButton()->text(), QStringLiteral("申请加入"));
    EXPECT_TRUE(d.hintShown());
    saveThemed(&d, "company-public-profile");
    d.primaryButton()->click();
    answerForm("   ");
    ASSERT_TRUE(waitUntil([&] { return d.statusText() == QStringLiteral("加入申请审批中"); }));
    // Unlike a blank search keyword, a blank remark does not stop the call: three spaces are
    // trimmed and sent as an empty remark.
    EXPECT_EQ(repo->calls.filter("apply"), QStringList{"apply p1 []"});
    EXPECT_FALSE(d.primaryButton()->isEnabled());
    // The hint goes together with the chance to apply: shown for "none", hidden once the
    // application is pending.
    EXPECT_FALSE(d.hintShown());
    EXPECT_TRUE(barTexts(d).contains("加入申请已提交"));

    repo->detailFailure = "公司已注销";
    testing_support::await(d.load());
    // The server's own text, "公司已注销", is not passed on. The dialog shows a fixed message instead
    // and offers a retry button.
    EXPECT_EQ(d.errorText(), QStringLiteral("公司不存在或已失效"));
    ASSERT_NE(d.retryButton(), nullptr);
}
