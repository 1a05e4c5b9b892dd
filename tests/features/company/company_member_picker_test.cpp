// The company member picker offscreen over a scripted repository.
#include "features/company/presentation/company_member_picker.h"
#include "features/company/presentation/company_pane_kit.h"

#include "company_test_support.h"

#include <QLineEdit>
#include <QListView>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Exercises the member picker's loading, narrowing, choosing and closing over a fake repository.
// Most tests build the dialog directly and start each load themselves, while the last goes through
// the function that opens the dialog and awaits its result. With holdMembers set, requests wait in
// heldMembers in call order, so a test decides when and in which order they answer or fail. The
// helper reduces records to nicknames for comparison, so a member without one appears as an empty
// string.
QStringList names(const QList<CompanyMemberRecord>& members) {
    QStringList out;
    for (const auto& m : members) out << m.nickname;
    return out;
}

class MemberPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The third member has no nickname on purpose: the dialog must show, count and find such a
        // member too.
        repo->members = {member("1", "张三", "研发部", "工程师", "成员"), member("2", "李四", "市场部"),
                         member("3", "", "财务部")};
    }
    // Shows the dialog without loading anything; a test calls load() when it wants the list.
    std::unique_ptr<CompanyMemberPickerDialog> open(CompanyMemberPickerOptions options) {
        options.companyId = "c1";
        auto d = std::make_unique<CompanyMemberPickerDialog>(repo, std::move(options));
        d->show();
        return d;
    }
    void load(CompanyMemberPickerDialog& d, const QString& keyword = {}) {
        auto task = d.load(keyword);
        testing_support::await(std::move(task));
    }
    std::shared_ptr<FakeCompanyRepository> repo = std::make_shared<FakeCompanyRepository>();
};

}  // namespace

TEST_F(MemberPickerTest, OnlyTheNewestSearchAnswerIsApplied) {
    repo->holdMembers = true;
    auto d = open({});
    auto first = d->load("张");
    auto second = d->load("李");
    ASSERT_EQ(repo->heldMembers.size(), 2u);
    // The newer request is answered first, which ends the loading state although the older one is
    // still waiting.
    repo->heldMembers[1]->open({member("2", "李四")});
    EXPECT_FALSE(d->isLoading());
    // The older search answers last; it must not replace the newer list.
    repo->heldMembers[0]->open({member("1", "张三")});
    drainEvents();
    EXPECT_EQ(names(d->listModel()->members()), QStringList{"李四"});
    // The exact list also shows that opening the dialog sent no request of its own.
    EXPECT_EQ(repo->calls, (QStringList{"members c1 张", "members c1 李"}));
}

TEST_F(MemberPickerTest, PreselectionAppliesOnceAndStaysClearedAfterTheUserClearsIt) {
    CompanyMemberPickerOptions options;
    options.selectedIds = {"2", "3"};
    auto d = open(options);
    load(*d);
    // The preselected ids turn into member records once the list is loaded. The unnamed record
    // keeps its empty nickname, and the placeholder is added just for the line of text.
    EXPECT_EQ(names(d->selection()), (QStringList{"李四", ""}));
    EXPECT_EQ(d->confirmButton()->text(), QStringLiteral("确认 (2)"));
    EXPECT_EQ(d->selectionLine(), QStringLiteral("已选择 2 人：李四、未命名成员"));
    // Index 0 twice is intended: removing the first member moves the second to the front, so both
    // are cleared.
    d->toggle(d->selection()[0]);
    d->toggle(d->selection()[0]);
    EXPECT_TRUE(d->selection().isEmpty());
    // A further load brings members 2 and 3 back into the list, but must not select them again
    // after the user cleared them.
    load(*d, "部");
    EXPECT_TRUE(d->selection().isEmpty());
    EXPECT_EQ(d->confirmButton()->text(), QStringLiteral("确认 (0)"));
    EXPECT_FALSE(d->confirmButton()->isEnabled());
}

TEST_F(MemberPickerTest, SingleChoiceKeepsExactlyTheTappedMember) {
    CompanyMemberPickerOptions options;
    options.multiple = false;
    auto d = open(options);
    load(*d);
    EXPECT_EQ(d->confirmButton()->text(), QStringLiteral("确认"));
    EXPECT_FALSE(d->confirmButton()->isEnabled());
    const auto& rows = d->listModel()->members();
    d->toggle(rows[0]);
    d->toggle(rows[1]);
    EXPECT_EQ(names(d->selection()), QStringList{"李四"});
    // With single choice a second tap on the chosen member keeps it, where multiple choice would
    // remove it.
    d->toggle(rows[1]);
    EXPECT_EQ(names(d->selection()), QStringList{"李四"});
    EXPECT_TRUE(d->confirmButton()->isEnabled());
}

TEST_F(MemberPickerTest, NarrowingAndEmptyTexts) {
    auto d = open({});
    load(*d);
    // Typing narrows the loaded list without another load. This text matches the department, and
    // the next one finds the unnamed member by its placeholder.
    d->searchField()->setText("研发");
    EXPECT_EQ(names(d->listModel()->members()), QStringList{"张三"});
    d->searchField()->setText("未命名");
    EXPECT_EQ(names(d->listModel()->members()), QStringList{""});
    d->searchField()->setText("zzz");
    EXPECT_EQ(d->bodyText(), QStringLiteral("未找到匹配成员"));

    struct Row {
        const char* hint;
        const char* typed;
        const char* expected;
    };
    // The cases give the order of precedence: typed text leads to the no-match message even when a
    // hint is set, then comes the hint, then the default text.
    for (const Row& r : {Row{"没有可选的成员", "", "没有可选的成员"},
                         Row{"没有可选的成员", "x", "未找到匹配成员"}, Row{"", "", "该公司暂无成员"}}) {
        CompanyMemberPickerOptions options;
        // Excluding all three members empties the list although the load itself succeeds.
        options.excludeIds = {"1", "2", "3"};
        options.emptyHint = QString::fromUtf8(r.hint);
        options.allowEmpty = true;
        auto empty = open(options);
        load(*empty);
        empty->searchField()->setText(QString::fromUtf8(r.typed));
        EXPECT_EQ(empty->bodyText(), QString::fromUtf8(r.expected)) << r.hint << "|" << r.typed;
        // allowEmpty keeps confirming possible with nobody chosen, while the preselection test has
        // the button disabled at 0.
        EXPECT_TRUE(empty->confirmButton()->isEnabled());
    }
}

TEST_F(MemberPickerTest, AFailedSearchShowsItsTextAndKeepsTheList) {
    auto d = open({});
    load(*d);
    d->toggle(d->listModel()->members()[0]);
    // Switched on after the first load, so the search below is the first held request, at index 0.
    repo->holdMembers = true;
    auto failing = d->load("x");
    EXPECT_FALSE(d->searchButton()->isEnabled());
    repo->heldMembers[0]->fail(std::make_exception_ptr(ImApiException("成员服务异常")));
    drainEvents();
    // With a list already on show the failure goes to the separate error line, and the rows and
    // the selection stay as they were.
    EXPECT_EQ(d->errorText(), QStringLiteral("成员服务异常"));
    EXPECT_EQ(d->listModel()->rowCount(), 3);
    EXPECT_EQ(names(d->selection()), QStringList{"张三"});
    EXPECT_TRUE(d->searchButton()->isEnabled());
}

TEST_F(MemberPickerTest, AFailedFirstLoadIsAnErrorWithRetryNeverAnEmptyList) {
    // Run with and without a hint, because a failed load must not be covered by the text meant for
    // an empty list.
    for (const char* hint : {"", "没有可添加的公司成员"}) {
        SCOPED_TRACE(hint);
        // The repository is shared by both passes. Without clearing, index 0 would still be the
        // first pass's request and the final count would be 4 instead of 2.
        repo->calls.clear();
        repo->heldMembers.clear();
        repo->holdMembers = true;
        CompanyMemberPickerOptions options;
        options.emptyHint = QString::fromUtf8(hint);
        auto d = open(options);
        auto failing = d->load({});
        repo->heldMembers[0]->fail(std::make_exception_ptr(ImApiException("成员服务异常")));
        drainEvents();
        EXPECT_EQ(d->bodyText(), QStringLiteral("成员服务异常"));
        EXPECT_TRUE(d->errorText().isEmpty());  // said once, in the body
        auto* area = d->findChild<CompanyStateArea*>();
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(area->retryButton()->isVisible());
        // Released before the click, so that the retry gets its answer at once.
        repo->holdMembers = false;
        area->retryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return d->listModel()->rowCount() == 3; }));
        EXPECT_EQ(repo->count("members"), 2);
    }
}

TEST_F(MemberPickerTest, ShowReturnsTheChoiceOrNothingAndLooksRightInBothThemes) {
    auto container = makeContainer(repo, {});
    QWidget window;
    window.show();
    for (bool accept : {false, true}) {
        // The outer optional tells whether the coroutine has finished; the inner one is the
        // dialog's result, empty after a cancel.
        std::optional<std::optional<QList<CompanyMemberRecord>>> outcome;
        // The coroutine uses its captures through the lambda object, so the lambda is kept in a
        // named variable that lives until the coroutine ends.
        auto run = [&]() -> QCoro::Task<void> {
            CompanyMemberPickerOptions options;
            options.companyId = "c1";
            options.title = "转让老板";
            options.selectedIds = {"1"};
            outcome = co_await showCompanyMemberPickerDialog(&window, *container, options);
        };
        auto running = run();
        CompanyMemberPickerDialog* d = nullptr;
        // Waits for the list as well as the dialog, because the preselected member 1 has to be
        // loaded before confirming can return it.
        ASSERT_TRUE(waitUntil(
            [&] { return (d = window.findChild<CompanyMemberPickerDialog*>()) && !d->isLoading(); }));
        EXPECT_EQ(d->titleText(), QStringLiteral("转让老板"));
        if (accept) {
            saveThemed(d, "company-member-picker");
        }
        (accept ? d->confirmButton() : d->cancelButton())->click();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        if (accept) {
            ASSERT_TRUE(outcome->has_value());
            EXPECT_EQ(names(**outcome), QStringList{"张三"});
        } else {
            EXPECT_FALSE(outcome->has_value());
        }
        // Lets the closed dialog's pending events run before the next pass searches the same
        // window for a dialog of this type.
        drainEvents();
    }
    container->dispose();
}
