// The user picker offscreen with a scripted search.
#include "app/composition/app_container.h"
#include "features/contacts/presentation/user_picker_dialog.h"
#include "support/test_support.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;

namespace {

// The username is derived from the id, so user("1", "甲") gets "acc1". The nicknames are UTF-8
// literals, hence fromUtf8.
UserSearchResult user(const char* id, const char* nickname) {
    UserSearchResult u;
    u.userId = QString::fromUtf8(id);
    u.nickname = QString::fromUtf8(nickname);
    u.username = QStringLiteral("acc") + u.userId;
    return u;
}

// A repository that answers from memory. The override never reaches the base class's own search,
// which is why the base can be built on a null pointer. Tests script it through the public fields.
class ScriptedSearch : public ContactsRepository {
public:
    ScriptedSearch() : ContactsRepository(nullptr) {}
    QCoro::Task<QList<UserSearchResult>> searchUsers(QString keyword) override {
        keywords.append(keyword);
        // The keyword is recorded before this throw, so a failing search is counted too. Inside a
        // coroutine the exception is kept in the task and surfaces where the caller awaits it, not
        // at the call.
        if (failWith) throw ImApiException(*failWith);
        // A keyword without a scripted answer yields an empty list, which is how a search that
        // finds nothing is played.
        co_return answers.value(keyword);
    }
    QStringList keywords;
    QHash<QString, QList<UserSearchResult>> answers;
    // Stays in force for every later search until a test resets it.
    std::optional<QString> failWith;
};

class UserPickerTest : public ::testing::Test {
protected:
    // The two answers share no ids, so an id in a selection also tells which search it came from.
    void SetUp() override {
        repo_.answers.insert("a", {user("1", "甲"), user("2", "乙"), user("3", "丙")});
        repo_.answers.insert("b", {user("4", "丁")});
    }
    // Runs one search to its end. It returns void because ASSERT_TRUE can only be used in a void
    // function.
    void search(UserPickerDialog& d, const QString& text) {
        d.searchField()->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d.searchField(), &enter);
        ASSERT_TRUE(testing_support::waitUntil([&] { return !d.isSearching(); }));
    }
    void clickRow(UserPickerDialog& d, int row) {
        QListView* view = d.resultsView();
        // visualRect is in viewport coordinates, so the click has to go to the viewport and not to
        // the view itself.
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Keeps the list's order, so comparing ids checks the order of a selection and not just its
    // members.
    static QStringList ids(const QList<UserSearchResult>& list) {
        QStringList out;
        for (const auto& u : list) out.append(u.userId);
        return out;
    }
    ScriptedSearch repo_;
};

}  // namespace

TEST_F(UserPickerTest, BlankQueryDoesNothingAndTheEmptyAreaShows) {
    UserPickerDialog d(repo_, QString(), true);
    d.show();
    EXPECT_EQ(d.titleText(), "选择成员");
    EXPECT_EQ(d.listAreaText(), "搜索用户后选择");
    EXPECT_FALSE(d.headerShown());
    EXPECT_FALSE(d.okButton()->isEnabled());
    search(d, "   ");
    EXPECT_TRUE(repo_.keywords.isEmpty());
    EXPECT_EQ(d.errorText(), "");
    // The blanks around the text are trimmed before the repository sees it.
    search(d, " zzz ");
    EXPECT_EQ(repo_.keywords, QStringList{"zzz"});
    EXPECT_EQ(d.listAreaText(), "搜索用户后选择");  // nothing found reads the same
}

TEST_F(UserPickerTest, MultipleModeKeepsSelectionOrderAcrossSearches) {
    UserPickerDialog d(repo_, "批量导入成员", true);
    d.resize(600, 600);
    d.show();
    search(d, "a");
    EXPECT_TRUE(d.headerShown());
    EXPECT_EQ(d.listAreaText(), "");
    for (int row : {0, 1, 2}) clickRow(d, row);
    EXPECT_EQ(d.selectionCountText(), "已选择 3 人");
    // By id the selection goes from 1, 2, 3 to 2, 3 and then to 2, 3, 1.
    clickRow(d, 0);  // A off, then on again: it goes last
    clickRow(d, 0);
    EXPECT_EQ(ids(d.selection()), QStringList({"2", "3", "1"}));
    EXPECT_TRUE(d.resultsModel()->data(d.resultsModel()->index(0), UserResultsModel::SelectedRole).toBool());

    search(d, "b");
    clickRow(d, 0);
    EXPECT_EQ(ids(d.selection()), QStringList({"2", "3", "1", "4"}));  // earlier picks stay
    // selection() is read afresh on each pass, so the four passes remove 2, 3, 1 and 4 in turn.
    // The first three are no longer among the results of "b", so toggle must work for users who
    // are not listed.
    for (int i = 0; i < 4; ++i) d.toggle(d.selection().first());
    EXPECT_EQ(d.selectionCountText(), "");
    EXPECT_FALSE(d.okButton()->isEnabled());
}

TEST_F(UserPickerTest, SingleModeReplacesAndKeeps) {
    UserPickerDialog d(repo_, "邀请成员", false);
    d.resize(600, 600);
    d.show();
    search(d, "a");
    clickRow(d, 0);
    clickRow(d, 1);
    EXPECT_EQ(ids(d.selection()), QStringList{"2"});
    // A second click on the chosen row does not clear it, unlike in multiple mode.
    clickRow(d, 1);
    EXPECT_EQ(ids(d.selection()), QStringList{"2"});
    EXPECT_EQ(d.selectionCountText(), "");  // no count line in single mode
    EXPECT_TRUE(d.okButton()->isEnabled());
}

TEST_F(UserPickerTest, FailedSearchKeepsResultsAndSelection) {
    UserPickerDialog d(repo_, "选择审批成员", true);
    d.show();
    search(d, "a");
    d.toggle(d.resultsModel()->results()[1]);
    repo_.failWith = QStringLiteral("[500] 搜索服务异常");
    // "b" would give one row, so the three rows expected below can only be those of "a".
    search(d, "b");
    EXPECT_EQ(d.errorText(), "[500] 搜索服务异常");
    EXPECT_EQ(d.resultsModel()->rowCount(), 3);
    EXPECT_EQ(ids(d.selection()), QStringList{"2"});
    repo_.failWith.reset();
    search(d, "b");
    EXPECT_EQ(d.errorText(), "");
}

TEST_F(UserPickerTest, ShowReturnsTheChosenUsersOrNothing) {
    auto repo = std::make_shared<ScriptedSearch>();
    repo->answers.insert("a", {user("1", "甲"), user("2", "乙")});
    auto container = makeAppContainer({}, {contactsRepositoryProvider.overrideWithValue(repo)});
    QWidget window;
    window.show();
    for (bool accept : {false, true}) {
        // The outer optional says that the coroutine has finished; the inner one is empty when the
        // dialog was cancelled.
        std::optional<std::optional<QList<UserSearchResult>>> outcome;
        // A lambda coroutine reads its captures through the lambda object, so runner has to
        // outlive the task and must not be a temporary.
        auto runner = [&]() -> QCoro::Task<void> {
            outcome = co_await showUserPickerDialog(&window, *container, "批量导入成员");
        };
        auto running = runner();
        UserPickerDialog* d = nullptr;
        // The assignment is intended: it stores the dialog and tests the pointer in one step.
        ASSERT_TRUE(testing_support::waitUntil([&] { return (d = window.findChild<UserPickerDialog*>()); }));
        search(*d, "a");
        d->toggle(d->resultsModel()->results()[1]);
        (accept ? d->okButton() : d->cancelButton())->click();
        ASSERT_TRUE(testing_support::waitUntil([&] { return outcome.has_value(); }));
        if (accept) {
            ASSERT_TRUE(outcome->has_value());
            EXPECT_EQ(ids(**outcome), QStringList{"2"});
        } else {
            EXPECT_FALSE(outcome->has_value());
        }
        // Pending events run before the next pass searches the window for a dialog again.
        testing_support::drainEvents();
    }
    container->dispose();
}
