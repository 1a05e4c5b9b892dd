// The company settings pane offscreen: the actions per role, the edit dialog, and the boss
// transfer, leaving and dissolving with their confirmations and the rights refresh after them.
#include "features/company/presentation/company_settings_pane.h"

#include "company_test_support.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Runs the real pane but replaces its questions and its rights renewal with hooks, so a test
// decides the answer and counts the renewals without a dialog or a session behind them.
class SettingsTest : public PaneFixture {
protected:
    void SetUp() override {
        // The detail has to be in place before `make`, because the pane loads it as soon as it is
        // shown.
        repo->detail.id = "c1";
        repo->detail.companyName = "星河科技";
        repo->detail.companyCode = "XH";
        repo->detail.industry = "软件";
        repo->detail.isPublic = true;
        repo->members = {member("100", "我自己"), member("200", "周敏")};
        window.resize(640, 560);
        window.show();
    }
    // Passing nullopt signs the user in without a role entry. A test that calls this twice deletes
    // the first pane and disposes its container beforehand, since the new container replaces the
    // old one.
    CompanySettingsPane* make(std::optional<CompanyRoleAccess> role) {
        container = makeContainer(repo, role ? QList<CompanyRoleAccess>{*role} : QList<CompanyRoleAccess>{});
        auto* p = new CompanySettingsPane(*container, "c1", &window);
        p->resize(window.size());
        // The hooks read `answer` when they are called and not when they are set, so a test can
        // change its mind between two actions on the same pane.
        p->confirmLeave = [this](QWidget*) -> QCoro::Task<bool> { co_return answer; };
        p->confirmDissolve = [this](QWidget*) -> QCoro::Task<bool> { co_return answer; };
        p->confirmTransfer = [this](QWidget*, QString name) -> QCoro::Task<bool> {
            askedTransferTo = name;
            co_return answer;
        };
        p->renewRights = [this](ProviderContainer&) -> QCoro::Task<void> {
            ++renewals;
            co_return;
        };
        p->show();
        // Waits for either the actions or an error text, so the same helper serves a load that
        // succeeds and one that fails.
        waitUntil([&] { return !p->shownTexts().isEmpty() || !p->errorText().isEmpty(); });
        return p;
    }
    bool answer = true;
    QString askedTransferTo;
    // Counts over the whole test and is not reset by `make`, so a second pane adds to the count of
    // the first.
    int renewals = 0;
};

}  // namespace

TEST_F(SettingsTest, ActionsFollowTheRole) {
    struct Row {
        bool boss;
        QStringList permissions;
        QStringList shown;
    };
    // The texts include the section headings, in screen order. A boss gets each section without
    // holding a code but is never offered leaving, while a plain member with COMPANY_DELETE is
    // offered both dissolving and leaving.
    const Row rows[] = {
        {true, {}, {"公司信息", "编辑资料", "所有权管理", "转让老板", "公司管理", "解散公司"}},
        {false, {}, {"公司管理", "退出公司"}},
        {false, {"COMPANY_INFO_MANAGE"}, {"公司信息", "编辑资料", "公司管理", "退出公司"}},
        {false, {"COMPANY_DELETE"}, {"公司管理", "解散公司", "退出公司"}},
    };
    for (const Row& r : rows) {
        auto* p = make(access(r.boss, r.permissions));
        EXPECT_EQ(p->shownTexts(), r.shown) << r.boss << r.permissions.join(",").toStdString();
        if (r.boss) {
            saveThemed(&window, "company-settings-pane");
        }
        // The pane refers to the container, so it goes first. The next row then builds a new pair
        // on the same window.
        delete p;
        container->dispose();
    }
}

TEST_F(SettingsTest, AFailedDetailLoadStillOffersLeavingToAMember) {
    repo->detailFailure = "公司不存在";
    auto* p = make(access(false, {"COMPANY_INFO_MANAGE"}));
    EXPECT_EQ(p->errorText(), QStringLiteral("公司不存在"));
    // With a loaded detail this right also brings the company information section, as in the third
    // row of the test above. Without the detail, that section is left out and leaving remains.
    EXPECT_EQ(p->shownTexts(), (QStringList{"公司管理", "退出公司"}));
    p->action("退出公司")->tap();
    ASSERT_TRUE(waitUntil([&] { return repo->calls.contains("leave c1"); }));
}

TEST_F(SettingsTest, TransferAsksExcludesMeAndRefreshesTheRights) {
    auto* p = make(access(true, {}));
    QSet<QString> excluded;
    p->pickMember =
        [&](QWidget*, ProviderContainer&,
            CompanyMemberPickerOptions options) -> QCoro::Task<std::optional<QList<CompanyMemberRecord>>> {
        // The picker has to leave out the signed-in user "100", because the company cannot be
        // handed to the one who already owns it.
        excluded = options.excludeIds;
        EXPECT_FALSE(options.multiple);
        co_return QList<CompanyMemberRecord>{member("200", "周敏")};
    };
    // With a refusal the member is still picked and named in the question, but nothing may reach
    // the repository.
    answer = false;
    testing_support::await(p->transfer());
    EXPECT_EQ(askedTransferTo, QStringLiteral("周敏"));
    EXPECT_EQ(excluded, QSet<QString>{"100"});
    EXPECT_EQ(repo->count("transfer"), 0);
    answer = true;
    // Reading the provider loads the list once, so there is a loaded list for the transfer to
    // drop. Without this first load, the second fetch below would prove nothing.
    container->read(companiesProvider);
    ASSERT_TRUE(waitUntil([&] { return repo->count("fetchMine") == 1; }));
    testing_support::await(p->transfer());
    EXPECT_TRUE(repo->calls.contains("transfer c1 200"));
    EXPECT_EQ(renewals, 1);
    container->read(companiesProvider);  // the list was dropped: reading it loads it again
    ASSERT_TRUE(waitUntil([&] { return repo->count("fetchMine") == 2; }));
}

TEST_F(SettingsTest, LeavingAndDissolvingReportAndRefresh) {
    auto* member = make(access(false, {}));
    answer = false;
    testing_support::await(member->leave());
    EXPECT_EQ(repo->count("leave"), 0);
    answer = true;
    // The repository records a call before it throws, so this failed attempt counts as one "leave"
    // and the later success as the second.
    repo->actionFailure = "你还有未交接的审批";
    testing_support::await(member->leave());
    EXPECT_EQ(barTexts(window), QStringList{"你还有未交接的审批"});
    // A failed action must not renew the rights, as nothing about the user's role has changed.
    EXPECT_EQ(renewals, 0);
    repo->actionFailure.reset();
    testing_support::await(member->leave());
    // Uses contains and not equality, since the bar of the earlier failure may still be among the
    // window's labels.
    EXPECT_TRUE(barTexts(window).contains("已退出公司"));
    EXPECT_EQ(renewals, 1);
    delete member;
    container->dispose();

    auto* boss = make(access(true, {}));
    testing_support::await(boss->leave());  // a boss never leaves
    // The two recorded calls are the member's failed and successful attempts from above, so the
    // boss has added none.
    EXPECT_EQ(repo->count("leave"), 2);
    testing_support::await(boss->dissolve());
    EXPECT_TRUE(repo->calls.contains("delete c1"));
    EXPECT_TRUE(barTexts(window).contains("公司已解散"));
    // One renewal comes from the member's leaving and one from the dissolving.
    EXPECT_EQ(renewals, 2);
}

TEST_F(SettingsTest, EditSendsEveryTrimmedFieldAndKeepsTheDialogOnFailure) {
    auto* p = make(access(false, {"COMPANY_INFO_MANAGE"}));
    p->action("编辑资料")->tap();
    auto* dialog = openDialog<CompanyEditDialog>("companyEditDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field("公司名称")->text(), QStringLiteral("星河科技"));
    EXPECT_TRUE(dialog->publicSwitch()->isChecked());
    dialog->field("公司名称")->setText("  星河科技集团 ");
    dialog->publicSwitch()->setChecked(false);
    repo->actionFailure = "名称已被占用";
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("名称已被占用"));
    EXPECT_TRUE(dialog->isVisible());
    // The field keeps the text exactly as typed, spaces included. Trimming applies to what is sent
    // and not to what the user sees.
    EXPECT_EQ(dialog->field("公司名称")->text(), QStringLiteral("  星河科技集团 "));
    repo->actionFailure.reset();
    dialog->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return repo->count("update") == 2; }));
    // The parts are name, description, industry, scale, address, phone and the public flag. The
    // untouched industry is sent along, the four empty fields go out as empty parts, and the
    // cleared switch becomes 0.
    EXPECT_EQ(repo->calls.filter("update").last(), QStringLiteral("update c1 星河科技集团||软件||||0"));
    // One load came from opening the pane, so a second shows that it fetches the detail again
    // after a successful save.
    ASSERT_TRUE(waitUntil([&] { return repo->count("detail") >= 2; }));
}

TEST_F(SettingsTest, LeaveAndDissolveDialogsListTheConsequencesAndOnlyTheRedButtonConfirms) {
    struct Row {
        QCoro::Task<bool> (*show)(QWidget*);
        const char* title;
        const char* confirm;
        const char* snapshot;
    };
    for (const Row& r :
         {Row{showLeaveCompanyDialog, "将无法访问公司聊天和通讯录", "确认退出", "company-leave-dialog"},
          Row{showDissolveCompanyDialog, "公司状态将变为已解散", "确认解散", "company-dissolve-dialog"}}) {
        for (bool confirm : {false, true}) {
            std::optional<bool> outcome;
            // The lambda is a coroutine that reaches `r` and `outcome` through its captures, so
            // the closure needs a name that outlives the wait. Calling a temporary lambda would
            // leave the suspended coroutine with dangling captures.
            auto run = [&]() -> QCoro::Task<void> { outcome = co_await r.show(&window); };
            auto running = run();
            QDialog* dialog = openDialog(QStringLiteral("companyConsequenceDialog"));
            ASSERT_NE(dialog, nullptr);
            QStringList texts;
            for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
            EXPECT_TRUE(texts.contains(QString::fromUtf8(r.title)));
            auto* ok = dialog->findChild<QPushButton*>("companyConfirmOk");
            EXPECT_EQ(ok->text(), QString::fromUtf8(r.confirm));
            // Saved in the cancelling pass only, so each dialog is rendered once.
            if (!confirm) saveThemed(dialog, QString::fromLatin1(r.snapshot));
            dialog->findChild<QPushButton*>(confirm ? "companyConfirmOk" : "companyConfirmCancel")->click();
            ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
            EXPECT_EQ(*outcome, confirm);
            // Lets the events left over from the closed dialog run before the next pass searches
            // for the same object name.
            drainEvents();
        }
    }
}
