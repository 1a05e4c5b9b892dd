// The invitations pane and the my-invitations dialog offscreen over a scripted repository.
#include "features/company/presentation/company_invites_pane.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/my_company_invites_dialog.h"

#include "company_test_support.h"
#include "domain/company/company_permissions.h"

#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Drives the invitations pane and the dialog of received invitations over a fake repository,
// checking what each shows and which calls it makes. A test scripts the repository first, then
// calls make() to build the container with the user's permissions, and then opens a pane or
// dialog, which loads from that script. Call counts tell a reload from a kept list, and a gate can
// hold an answer open so that the state during a running action can be examined.
const QString kInvite = QString::fromLatin1(company_perm::kMemberInvite);

class InvitesTest : public PaneFixture {
protected:
    // Replaces the container, so a test calling it a second time must first delete the widgets
    // built on the old one and dispose it.
    void make(QStringList permissions) {
        container = makeContainer(repo, {access(false, std::move(permissions))});
        window.resize(900, 600);
        window.show();
    }
    // Returns once the pane has left its loading state, whether with content or a failure. The
    // result of the wait is not checked, so a timeout shows up in the caller's expectations. The
    // pane belongs to the window.
    CompanyInvitesPane* pane() {
        auto* p = new CompanyInvitesPane(*container, "c1", &window);
        p->resize(window.size());
        p->show();
        waitUntil([&] { return p->body()->shown() != CompanyStateArea::Shown::Loading; });
        return p;
    }
};

}  // namespace

TEST_F(InvitesTest, HeaderButtonsFollowTheInvitePermission) {
    make({});
    auto* without = pane();
    EXPECT_TRUE(without->inviteButton()->isHidden() || !without->inviteButton()->isVisibleTo(without));
    EXPECT_FALSE(without->shareButton()->isVisibleTo(without));
    // The check is made again when the action starts.
    auto refused = without->invite();
    // Read without draining events, so the refusal has to appear before invite() first suspends.
    EXPECT_EQ(barTexts(window), QStringList{"无权限邀请成员"});
    delete without;
    container->dispose();
    make({kInvite});
    auto* with = pane();
    EXPECT_TRUE(with->inviteButton()->isVisibleTo(with));
    EXPECT_TRUE(with->shareButton()->isVisibleTo(with));
    EXPECT_EQ(with->inviteButton()->text(), QStringLiteral("邀请成员"));
    EXPECT_EQ(with->shareButton()->text(), QStringLiteral("分享链接"));
}

TEST_F(InvitesTest, SentListShowsNamesDotsAndTimes) {
    // Three rows for three cases: a full invitation, one without a nickname or time, and one with
    // an empty status.
    CompanyInvite named = invite("i1", "pending");
    named.remark = "欢迎";
    named.createTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4), QTimeZone::utc());
    CompanyInvite nameless = invite("i2", "cancelled");
    nameless.inviteeNickname.clear();
    CompanyInvite blank = invite("i3", "");
    repo->sentInvites = {named, nameless, blank};
    make({kInvite});
    auto* p = pane();
    EXPECT_TRUE(p->tabsShown());
    CompanyTable* t = p->sentTable();
    EXPECT_EQ(t->headerTexts(), (QStringList{"成员", "状态", "时间", ""}));
    ASSERT_EQ(t->rowCount(), 3);
    // The remark becomes a second line in the name cell, joined by a line break.
    EXPECT_EQ(t->cellTexts(0),
              (QStringList{"小李\n欢迎", "已发送", formatCompanyDateTime(named.createTime), ""}));
    EXPECT_EQ(t->cell(0, 1).color.rgba(), 0xFF0F62FEu);
    // Without a nickname the cell and its avatar both fall back to i2, a missing time becomes a
    // dash, and cancelled is shown with the general word 已处理.
    EXPECT_EQ(t->cellTexts(1), (QStringList{"i2", "已处理", "—", ""}));
    EXPECT_EQ(t->cell(1, 0).avatarName, QStringLiteral("i2"));
    EXPECT_EQ(t->cell(1, 1).color.rgba(), 0xFF8D8D8Du);
    // An empty status gives no text, yet the dot keeps the same grey as a handled invitation.
    EXPECT_EQ(t->cellTexts(2)[1], QString());
    EXPECT_EQ(t->cell(2, 1).color.rgba(), 0xFF8D8D8Du);
    saveThemed(&window, "company-invites-pane");
}

TEST_F(InvitesTest, AFailedOwnListHidesBothTabs) {
    // The user's own list decides whether the tabs appear: its failure replaces the whole body,
    // even though a sent list is ready to be shown.
    repo->myInvitesFailure = "邀请服务异常";
    repo->sentInvites = {invite("i1", "pending")};
    make({kInvite});
    auto* p = pane();
    EXPECT_FALSE(p->tabsShown());
    EXPECT_EQ(p->bodyText(), QStringLiteral("邀请服务异常"));
}

TEST_F(InvitesTest, AMemberWithoutTheInviteRightSeesAndAnswersTheInvitationsHeReceived) {
    repo->companyInvitesFailure = "无权限查看邀请";  // what the server says to a plain member
    repo->myInvites = {invite("m1", "pending")};
    make({});
    auto* p = pane();
    EXPECT_TRUE(p->tabsShown()) << p->bodyText().toStdString();
    EXPECT_EQ(p->currentTab(), QStringLiteral("received"));
    EXPECT_FALSE(p->tabButton("sent")->isVisibleTo(p));
    // Choosing the hidden tab from code must have no effect, or the member would land on a list he
    // may not see.
    p->chooseTab("sent");
    EXPECT_EQ(p->currentTab(), QStringLiteral("received"));
    EXPECT_EQ(p->receivedTable()->cellTexts(0), (QStringList{"星河科技", "王经理", "待处理", "拒绝|接受"}));
    EXPECT_EQ(repo->count("companyInvites"), 0) << "the company's sent list is not asked for";
    ASSERT_TRUE(p->receivedTable()->clickButton(0, "accept"));
    ASSERT_TRUE(waitUntil([&] { return repo->calls.contains("accept m1"); }));
    saveThemed(&window, "company-invites-pane-member");
}

TEST_F(InvitesTest, ARefusedSentListStaysInItsTab) {
    repo->companyInvitesFailure = "邀请服务异常";
    repo->myInvites = {invite("m1", "pending")};
    make({kInvite});
    auto* p = pane();
    // Unlike a failure of the user's own list, this one fills just the body of the sent tab, and
    // the received tab stays usable.
    ASSERT_TRUE(waitUntil([&] { return p->bodyText() == QStringLiteral("邀请服务异常"); }));
    EXPECT_TRUE(p->tabsShown());
    EXPECT_TRUE(p->tabButton("sent")->isVisibleTo(p));
    p->chooseTab("received");
    EXPECT_EQ(p->receivedTable()->cellTexts(0)[3], QStringLiteral("拒绝|接受"));
}

TEST_F(InvitesTest, ReceivedInvitationsAreAnsweredOnceAndFailuresSaySo) {
    // Status matching is case-sensitive: pending can be answered, PENDING falls through to 已处理
    // without buttons, and accepted has its own word.
    repo->myInvites = {invite("m1", "pending"), invite("m2", "PENDING"), invite("m3", "accepted")};
    make({});  // no invite right: received invitations can still be answered
    auto* p = pane();
    p->chooseTab("received");
    CompanyTable* t = p->receivedTable();
    EXPECT_EQ(t->headerTexts(), (QStringList{"公司", "邀请人", "状态", "操作"}));
    EXPECT_EQ(t->cellTexts(0), (QStringList{"星河科技", "王经理", "待处理", "拒绝|接受"}));
    EXPECT_EQ(t->cellTexts(1), (QStringList{"星河科技", "王经理", "已处理", ""}));
    EXPECT_EQ(t->cellTexts(2)[2], QStringLiteral("已接受"));

    // The gate keeps the accept call unfinished, so the clicks and checks below happen while it is
    // running.
    repo->actionGate = std::make_shared<Gate<bool>>();
    ASSERT_TRUE(t->clickButton(0, "accept"));
    ASSERT_TRUE(t->clickButton(0, "accept"));  // a second click while the first runs
    // Buttons stand in the order 拒绝, 接受, so index 1 is accept.
    EXPECT_FALSE(t->cell(0, 3).buttons[1].enabled);
    auto again = p->handle(repo->myInvites[0], true);  // and a second answer however it comes
    // The direct handle() call goes past the disabled button, so the count of 1 shows that the
    // pane itself refuses a second answer.
    EXPECT_EQ(repo->count("accept"), 1);
    // Set while the call is held, and before the gate opens, so the running answer ends in this
    // failure.
    repo->actionFailure = "邀请已失效";
    repo->actionGate->open(true);
    drainEvents();
    EXPECT_EQ(barTexts(window), QStringList{"邀请已失效"});
    EXPECT_TRUE(t->cell(0, 3).buttons[1].enabled);
    EXPECT_EQ(repo->count("myInvites"), 1);  // nothing reloaded after a failure

    // Both are cleared so that the next answer runs through without a hold or a failure.
    repo->actionFailure.reset();
    repo->actionGate.reset();
    ASSERT_TRUE(t->clickButton(0, "reject"));
    // One load when the pane opened plus one reload after the successful answer makes 2.
    ASSERT_TRUE(waitUntil([&] { return repo->count("myInvites") == 2; }));
    EXPECT_TRUE(repo->calls.contains("reject m1"));
}

TEST_F(InvitesTest, InvitingSendsTheChosenUserAndReloadsTheSentList) {
    make({kInvite});
    auto* p = pane();
    p->pickUser = [](QWidget*, ProviderContainer&) -> QCoro::Task<std::optional<QList<UserSearchResult>>> {
        UserSearchResult chosen;
        chosen.userId = "10009";
        co_return QList<UserSearchResult>{chosen};
    };
    testing_support::await(p->invite());
    EXPECT_TRUE(repo->calls.contains("invite c1 10009"));
    // The first request came from opening the pane, the second from the reload after the
    // invitation was sent.
    ASSERT_TRUE(waitUntil([&] { return repo->count("companyInvites") == 2; }));
    repo->failInviteOf = "10009";
    testing_support::await(p->invite());
    EXPECT_EQ(barTexts(window), QStringList{"对方已在其他公司"});
    // Gives a mistaken reload the chance to run before the count is checked; it must stay at 2
    // after a refused invitation.
    drainEvents();
    EXPECT_EQ(repo->count("companyInvites"), 2);
}

TEST_F(InvitesTest, MyInvitationsDialogTabsFooterAndOneAnswerAtATime) {
    CompanyInvite first = invite("m1", "pending");
    // A remark of blanks counts as none, so the row shows the standard sentence 邀请你加入公司.
    first.remark = "  ";
    // Built in local time, so the expected text can be written out as 07:08 whatever the machine's
    // time zone.
    first.createTime = QDateTime(QDate(2026, 5, 6), QTime(7, 8));
    // Two invitations are exactly pending and go to the first tab; Pending and cancelled go to the
    // done tab. Each footer therefore counts 2 of the 4.
    repo->myInvites = {first, invite("m2", "pending", "青山文化"), invite("m3", "Pending"),
                       invite("m4", "cancelled")};
    make({});
    MyCompanyInvitesDialog d(*container, &window);
    d.show();
    ASSERT_TRUE(waitUntil([&] { return d.body()->shown() == CompanyStateArea::Shown::Content; }));
    EXPECT_EQ(d.table()->headerTexts(), (QStringList{"公司", "邀请人", "备注", "时间", "操作"}));
    EXPECT_EQ(d.table()->cellTexts(0),
              (QStringList{"星河科技", "王经理", "邀请你加入公司", "2026-05-06 07:08", "拒绝|接受"}));
    EXPECT_EQ(d.footerText(), QStringLiteral("共 2 条"));
    saveThemed(&d, "company-my-invites");

    repo->actionGate = std::make_shared<Gate<bool>>();
    ASSERT_TRUE(d.table()->clickButton(0, "accept"));
    EXPECT_FALSE(d.table()->cell(1, 4).buttons[0].enabled);  // every pending row waits
    d.table()->clickButton(1, "accept");
    // This is a different invitation from the one being accepted, so the dialog's block covers all
    // answers and not just a repeat of the same one.
    auto again = d.handle(repo->myInvites[1], true);
    EXPECT_EQ(repo->count("accept"), 1);
    repo->actionGate->open(true);
    ASSERT_TRUE(waitUntil([&] { return barTexts(d).contains("已接受邀请"); }));
    // The first load and at least one reload after the answer; the exact number of reloads is left
    // open.
    EXPECT_GE(repo->count("myInvites"), 2);

    d.chooseTab("done");
    ASSERT_TRUE(waitUntil([&] { return d.body()->shown() == CompanyStateArea::Shown::Content; }));
    // In the done tab the last column holds the status instead of buttons. A status the dialog
    // does not know is shown as it came, where the pane would say 已处理.
    EXPECT_EQ(d.table()->cellTexts(0)[4], QStringLiteral("Pending"));
    EXPECT_EQ(d.table()->cellTexts(1)[4], QStringLiteral("已取消"));
    EXPECT_EQ(d.footerText(), QStringLiteral("共 2 条"));
}

TEST_F(InvitesTest, MyInvitationsFailureOffersRetry) {
    repo->myInvitesFailure = "网络异常";
    make({});
    MyCompanyInvitesDialog d(*container, &window);
    d.show();
    ASSERT_TRUE(waitUntil([&] { return d.body()->shown() == CompanyStateArea::Shown::Error; }));
    EXPECT_EQ(d.bodyText(), QStringLiteral("邀请加载失败"));  // the server's envelope text is not shown here
    // Cleared before the click, since the retry asks the repository again and would meet the same
    // failure.
    repo->myInvitesFailure.reset();
    d.body()->retryButton()->click();
    // The retry succeeds with no invitations, which is the message state and not the content
    // state.
    ASSERT_TRUE(waitUntil([&] { return d.body()->shown() == CompanyStateArea::Shown::Message; }));
    EXPECT_EQ(d.bodyText(), QStringLiteral("暂无待处理的公司邀请"));
}
