// The label and rule tables of the company panes and dialogs, and the shared pane elements.
#include "features/company/presentation/company_pane_rules.h"
#include "features/company/presentation/company_pane_kit.h"
#include "core/widgets/app_dialog_buttons.h"

#include "company_test_support.h"

#include <QLineEdit>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvane;
using namespace company_test;

TEST(CompanyPaneRules, InvitationStatusTables) {
    // One status is worded by three functions: for the receiver, for the sender, and in the user's
    // own list. Only the last two also carry a colour.
    struct Row {
        const char* status;
        const char* received;
        const char* sent;
        QRgb colour;
        const char* mine;
        QRgb mineColour;
    };
    // Codes match exactly, so "PENDING" is treated as unknown. The fallbacks differ: received and
    // sent say 已处理, or nothing for an empty code, while the own list echoes a code it has no label
    // for and says 已处理 when it is empty.
    const Row rows[] = {
        {"pending", "待处理", "已发送", 0xFF0F62FE, "pending", 0xFF8D8D8D},
        {"accepted", "已接受", "已加入", 0xFF24A148, "已接受", 0xFF24A148},
        {"rejected", "已拒绝", "已拒绝", 0xFFDA1E28, "已拒绝", 0xFF8D8D8D},
        {"expired", "已过期", "已过期", 0xFF8D8D8D, "已过期", 0xFF8D8D8D},
        {"cancelled", "已处理", "已处理", 0xFF8D8D8D, "已取消", 0xFF8D8D8D},
        {"PENDING", "已处理", "已处理", 0xFF8D8D8D, "PENDING", 0xFF8D8D8D},
        {"", "", "", 0xFF8D8D8D, "已处理", 0xFF8D8D8D},
    };
    for (const Row& r : rows) {
        const QString status = QString::fromUtf8(r.status);
        EXPECT_EQ(companyInviteStatusLabel(status), QString::fromUtf8(r.received)) << r.status;
        const CompanyLabel sent = companySentInviteStatus(status);
        EXPECT_EQ(sent.text, QString::fromUtf8(r.sent)) << r.status;
        // rgba() includes the alpha byte, so the expected values start with 0xFF and a translucent
        // shade of the same colour would fail.
        EXPECT_EQ(sent.color.rgba(), r.colour) << r.status;
        const CompanyLabel mine = myCompanyInviteStatus(status);
        EXPECT_EQ(mine.text, QString::fromUtf8(r.mine)) << r.status;
        EXPECT_EQ(mine.color.rgba(), r.mineColour) << r.status;
    }
}

TEST(CompanyPaneRules, DiscoverButtonPerRelation) {
    using A = CompanyDiscoverCta::Action;
    struct Row {
        const char* relation;
        const char* label;
        A action;
        bool enabled;
        bool textButton;
    };
    // Unlike the invitation statuses, relations are matched after trimming and without regard to
    // case, as " Pending " and "REJECTED" show. An unknown relation such as "blocked" may only
    // open the profile, whereas an empty one may apply.
    const Row rows[] = {
        {"invited", "查看邀请", A::viewInvites, true, false},
        {"member", "已加入", A::none, false, false},
        {"accepted", "已加入", A::none, false, false},
        {" Pending ", "审批中", A::none, false, false},
        {"", "申请加入", A::apply, true, false},
        {"none", "申请加入", A::apply, true, false},
        {"REJECTED", "重新申请", A::apply, true, false},
        {"blocked", "查看", A::viewProfile, true, true},
    };
    for (const Row& r : rows) {
        const CompanyDiscoverCta cta = companyDiscoverCta(QString::fromUtf8(r.relation));
        EXPECT_EQ(cta.label, QString::fromUtf8(r.label)) << r.relation;
        EXPECT_EQ(cta.action, r.action) << r.relation;
        EXPECT_EQ(cta.enabled, r.enabled) << r.relation;
        // Only text style against any other style is compared, so a change between two non-text
        // styles would pass unnoticed.
        EXPECT_EQ(cta.style == CompanyDiscoverCta::Style::text, r.textButton) << r.relation;
    }
    EXPECT_EQ(companyDiscoverCta("pending").color.rgba(), 0xFFF1C21Bu);
}

TEST(CompanyPaneRules, ProfileStatusAndButtonPerRelation) {
    using A = CompanyProfileAction::Action;
    struct Row {
        const char* relation;
        const char* status;
        const char* label;
        A action;
        bool enabled;
    };
    // A member gets an enabled button that closes the dialog, where the discover list shows a
    // disabled one. An unknown relation also differs: here "blocked" falls back to 申请加入.
    const Row rows[] = {
        {"member", "已加入该公司", "进入公司", A::close, true},
        {"accepted", "已加入该公司", "进入公司", A::close, true},
        {"pending", "加入申请审批中", "审批中", A::none, false},
        {"Invited ", "已收到加入邀请", "查看邀请", A::viewInvites, true},
        {"rejected", "上次申请未通过", "重新申请", A::apply, true},
        {"none", "未加入该公司", "申请加入", A::apply, true},
        {"", "未加入该公司", "申请加入", A::apply, true},
        {"blocked", "未加入该公司", "申请加入", A::apply, true},
    };
    for (const Row& r : rows) {
        const CompanyProfileAction a = companyProfileAction(QString::fromUtf8(r.relation));
        EXPECT_EQ(a.status, QString::fromUtf8(r.status)) << r.relation;
        EXPECT_EQ(a.label, QString::fromUtf8(r.label)) << r.relation;
        EXPECT_EQ(a.action, r.action) << r.relation;
        EXPECT_EQ(a.enabled, r.enabled) << r.relation;
    }
}

TEST(CompanyPaneRules, SubsidiarySubtitlesAndLeaveTypes) {
    // Builds the record from plain literals and returns the finished subtitle, so each check below
    // reads as input and result.
    const auto subsidiary = [](const char* code, qint64 members, const char* status) {
        CompanySubsidiary s;
        s.companyCode = QString::fromUtf8(code);
        s.memberCount = members;
        s.status = QString::fromUtf8(status);
        return companySubsidiarySubtitle(s);
    };
    // The member count is left out when it is 0. Any non-empty status other than "disabled" seen
    // here reads 正常, even "frozen", while an empty one leaves the last part blank and the
    // separator trailing.
    EXPECT_EQ(subsidiary("HQ2", 12, "disabled"), QStringLiteral("HQ2 · 12 人 · 已停用"));
    EXPECT_EQ(subsidiary("HQ3", 0, "normal"), QStringLiteral("HQ3 · 正常"));
    EXPECT_EQ(subsidiary("HQ4", 1, "frozen"), QStringLiteral("HQ4 · 1 人 · 正常"));
    EXPECT_EQ(subsidiary("HQ5", 0, ""), QStringLiteral("HQ5 · "));
    EXPECT_EQ(companyLeaveTypeLabel("QUIT"), QStringLiteral("主动退出"));
    EXPECT_EQ(companyLeaveTypeLabel("REMOVE"), QStringLiteral("被移除"));
    // An unknown leave type is shown as its raw code, so a new type stays visible before it has a
    // label.
    EXPECT_EQ(companyLeaveTypeLabel("TRANSFER"), QStringLiteral("TRANSFER"));
    EXPECT_EQ(companyLeaveTypeLabel(""), QString());
}

TEST(CompanyPaneKit, DateTextsAreLocalAndEmptyWithoutTime) {
    EXPECT_EQ(formatCompanyDateTime(std::nullopt), QString());
    EXPECT_EQ(formatCompanyDate(std::nullopt), QString());
    // The expected text is converted with toLocalTime, so the test holds in any time zone. The
    // late hour matters for the date: at UTC+8, 23:30 on 4 March is already 5 March, and
    // formatting the UTC date would fail there.
    const QDateTime utc(QDate(2026, 3, 4), QTime(23, 30), QTimeZone::utc());
    EXPECT_EQ(formatCompanyDateTime(utc), utc.toLocalTime().toString("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(formatCompanyDate(utc), utc.toLocalTime().toString("yyyy-MM-dd"));
}

TEST(CompanyPaneKit, ToolbarShowsSearchOnlyWithACallbackAndPassesTheWholeText) {
    // The callback captures this list by reference, so it is declared before the toolbar and
    // outlives it.
    QStringList seen;
    auto* action = new QPushButton("新建");
    PaneToolbar withSearch(
        "成员", "搜索成员", [&](const QString& t) { seen << t; }, action);
    ASSERT_NE(withSearch.searchField(), nullptr);
    EXPECT_EQ(withSearch.searchField()->placeholderText(), QStringLiteral("搜索成员"));
    // setText changes the field once, so one call with "ab" is expected. The check follows without
    // running the event loop, so a delayed callback would fail it.
    withSearch.searchField()->setText("ab");
    EXPECT_EQ(seen, QStringList{"ab"});
    EXPECT_GE(withSearch.minimumHeight(), PaneToolbar::kMinHeight);
    // With only a title, both accessors return null, so callers must test them before use.
    PaneToolbar plain("角色");
    EXPECT_EQ(plain.searchField(), nullptr);
    EXPECT_EQ(plain.action(), nullptr);
}

TEST(CompanyPaneKit, ConfirmIsTrueOnlyForTheConfirmButton) {
    QWidget window;
    window.show();
    for (const char* press : {"companyConfirmOk", "companyConfirmCancel", "escape"}) {
        // The optional tells "not answered yet" apart from "answered no", which a plain bool
        // couldn't do.
        std::optional<bool> outcome;
        // The coroutine reaches outcome and window through this closure, so the lambda needs a
        // name that lives until the answer arrives. Calling a temporary lambda would leave the
        // resumed coroutine with dangling captures.
        auto run = [&]() -> QCoro::Task<void> {
            outcome = co_await confirmCompanyAction(&window, "删除", true, "确定删除？", "删除角色");
        };
        // The call runs up to its co_await and returns with the dialog open, which lets the test
        // look it up and press a button. The task is held until the round ends.
        auto running = run();
        QDialog* dialog = openDialog(QStringLiteral("companyConfirmDialog"));
        ASSERT_NE(dialog, nullptr);
        auto* ok = dialog->findChild<QPushButton*>("companyConfirmOk");
        EXPECT_EQ(ok->text(), QStringLiteral("删除"));
        // The true argument passed above selects the danger look for the confirm button.
        EXPECT_EQ(orvane::dialogButtonLook(ok), QStringLiteral("danger"));
        // Escape has no button to find, so it is sent as a key press to the dialog; it must count
        // as a refusal, like cancel.
        if (QString::fromLatin1(press) == "escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->findChild<QPushButton*>(press)->click();
        // Closing the dialog may not resume the coroutine at once, so wait for the value. The
        // assertion also guards the dereference below.
        ASSERT_TRUE(testing_support::waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, QString::fromLatin1(press) == "companyConfirmOk") << press;
        // Pending events are processed before the next round, which opens another dialog under the
        // same object name.
        testing_support::drainEvents();
    }
}
