// The global search offscreen, with a gateway the test answers by hand and a manual clock:
// what the body shows while typing, which answer is shown, and what a click on a row opens.
#include "core/state/state_test_helpers.h"
#include "core/widgets/ui_snapshot.h"
#include "features/contacts/contacts_test_support.h"
#include "features/providers/state_providers.h"
#include "features/search/presentation/search_results_list.h"
#include "features/search/presentation/search_workspace.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

using namespace orvane;
using contacts_test::RecordingChat;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

// Records each keyword and then suspends the call on a gate of its own, so a test decides when
// requests finish and in which order. Both lists grow by one per call: index n in either belongs
// to the same request.
class FakeSearch : public SearchRepository {
public:
    FakeSearch() : SearchRepository(nullptr) {}
    QCoro::Task<GlobalSearchResult> searchAll(QString keyword) override {
        keywords << keyword;
        // The gate is held by the list and by the suspended coroutine, so it lives until both have
        // let go of it.
        auto gate = std::make_shared<Gate<GlobalSearchResult>>();
        gates.push_back(gate);
        // Opening the gate returns its result to the caller; failing it throws the given exception
        // out of this await, as a failed request would.
        co_return co_await gate->wait();
    }
    QStringList keywords;
    std::vector<std::shared_ptr<Gate<GlobalSearchResult>>> gates;
};

// An empty nickname is useful input: the row for zhou13001 then shows the user name as its title
// as well as its subtitle.
SearchUserHit userHit(const char* id, const char* nickname, const char* username = "") {
    SearchUserHit hit;
    hit.userId = QString::fromUtf8(id);
    hit.nickname = QString::fromUtf8(nickname);
    hit.username = QString::fromUtf8(username);
    return hit;
}

// The type decides which id receives the target: type 1 fills the group id, others the friend id.
// The sender is 10002 whatever the target, so a private hit for 77 has a sender that differs from
// its peer. The fixed time appears in the row as 03-01 09:30.
SearchMessageHit foundMessage(qint64 type, const char* target, const char* id, const char* text) {
    SearchMessageHit hit;
    hit.messageType = type;
    (type == 1 ? hit.groupId : hit.friendId) = QString::fromUtf8(target);
    hit.groupName = type == 1 ? QStringLiteral("产品研发部") : QString();
    hit.messageId = QString::fromUtf8(id);
    hit.senderId = QStringLiteral("10002");
    hit.senderNickname = QStringLiteral("李娜");
    hit.contentText = QString::fromUtf8(text);
    hit.sendTime = QDateTime(QDate(2024, 3, 1), QTime(9, 30));
    return hit;
}

Conversation listed(const char* serverId, ConversationType type, const char* target, bool pinned) {
    ConversationFields f;
    f.serverId = QString::fromUtf8(serverId);
    f.type = type;
    f.targetId = QString::fromUtf8(target);
    f.title = QStringLiteral("已有会话");
    f.isPinned = pinned;
    f.isMuted = pinned;
    f.unreadCount = 3;
    return Conversation(f);
}

// Tests drive one workspace through make, type, the clock and answer. Typing only starts the
// pause, advancing the clock sends the request, and answer completes it, so a request must have
// been sent before it can be answered.
class SearchWorkspaceTest : public ::testing::Test {
protected:
    // The targets match ids in allKinds: user 10002 and group 30001 are listed, while user 13001
    // and group 30009 are not. Index 0 is the private conversation and index 1 the group.
    void SetUp() override {
        conversations = {listed("40001", ConversationType::Private, "10002", true),
                         listed("40101", ConversationType::Group, "30001", false)};
        window.resize(780, 640);
    }
    void TearDown() override {
        // A request the test left unanswered ends here, so its search does not stay suspended.
        for (const auto& gate : search->gates)
            if (gate->waiting()) gate->fail(std::make_exception_ptr(std::runtime_error("test ended")));
        // The workspace was built with a reference to the container, so it has to go before the
        // container is disposed. The pointer keeps its old value here; code that carries on after
        // calling this must reset it, or the next call deletes it twice.
        delete workspace;
        if (container) container->dispose();
        // Runs what the failed gates and the disposal left queued while the fixture's members
        // still exist.
        drainEvents();
    }
    // The workspace in `host` (the test's window unless given), in `theme`.
    SearchWorkspace& make(const AppTheme& theme = AppTheme::light(), QWidget* host = nullptr) {
        // With another host the caller has to delete the workspace before that host is destroyed,
        // since the host is its parent and would delete it first.
        if (!host) host = &window;
        // The signed-in id 10001 differs from the sender in foundMessage, so those hits count as
        // messages from someone else.
        const AuthSession session("token", "refresh", "10001", "device", "pc", 0, {});
        std::vector<Override> overrides = contacts_test::signedInOverrides(
            std::make_shared<ImApiClient>(QStringLiteral("http://127.0.0.1:9/im")), session, chat);
        // The cast makes the override's value the repository type the provider is declared with,
        // while the test keeps its own pointer to the fake.
        overrides.push_back(searchRepositoryProvider.overrideWithValue(std::static_pointer_cast<SearchRepository>(search)));
        overrides.push_back(conversationsProvider.overrideWithValue(AsyncValue<QList<Conversation>>::data(conversations)));
        // With no groups, friends or profile, names in the rows can only come from the hits
        // themselves.
        overrides.push_back(groupsProvider.overrideWithValue(AsyncValue<QList<GroupContact>>::data({})));
        overrides.push_back(friendsProvider.overrideWithValue(AsyncValue<QList<FriendContact>>::data({})));
        overrides.push_back(currentUserProfileProvider.overrideWithValue(
            AsyncValue<std::optional<UserProfile>>::data(std::nullopt)));
        // Assigning destroys any earlier container, so a second make in one test needs TearDown
        // first; otherwise the old workspace would still refer to the destroyed one.
        container = makeAppContainer({}, std::move(overrides));
        theme.applyTo(host);
        // The close callback only counts. The workspace stays alive after a close, which lets a
        // test go on reading its state.
        workspace = new SearchWorkspace(*container, [this] { ++closes; }, clock, host);
        workspace->resize(780, 640);
        workspace->show();
        host->show();
        drainEvents();
        return *workspace;
    }
    // Replaces the whole text, as one change. Nothing is sent until the clock has advanced by the
    // pause.
    void type(const QString& text) { workspace->field()->setText(text); }
    // Answers the `n`th request.
    void answer(int n, GlobalSearchResult result) {
        // An index with no request throws from at() instead of waiting. The events are drained so
        // that the resumed search has updated the body before the caller checks it.
        search->gates.at(n)->open(std::move(result));
        drainEvents();
    }
    // Looks under the fixture's window only, so it does not see bars of a workspace made in
    // another host.
    QStringList bars() const {
        QStringList texts;
        for (auto* label : window.findChildren<QLabel*>(QStringLiteral("appTransientBar"))) texts << label->text();
        return texts;
    }
    // The rows as "kind:title" ("section:title count").
    QStringList rows() const {
        // The tail is a row of its own at the end of the results, so it counts in row numbers and
        // in the expected lists.
        QStringList out;
        auto* model = workspace->resultsModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            switch (model->kindAt(row)) {
                case SearchRowKind::section:
                    out << index.data().toString() + u' ' +
                               QString::number(index.data(GlobalSearchResultsModel::CountRole).toInt());
                    break;
                case SearchRowKind::tail:
                    out << QStringLiteral("tail");
                    break;
                default:
                    out << index.data().toString() + u'|' +
                               index.data(GlobalSearchResultsModel::SubtitleRole).toString();
            }
        }
        return out;
    }
    // Takes the row number in the model, sections included: with allKinds, row 0 is a heading and
    // row 1 the first user. The row's centre is given in viewport coordinates, which is why the
    // click goes to the viewport and not to the view.
    void click(int row) {
        auto* view = workspace->resultsView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(row).center());
        drainEvents();
    }

    std::shared_ptr<FakeSearch> search = std::make_shared<FakeSearch>();
    std::shared_ptr<RecordingChat> chat = std::make_shared<RecordingChat>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QList<Conversation> conversations;
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    SearchWorkspace* workspace = nullptr;
    // Counts closes of the workspace that make builds; a dialog opened by showGlobalSearchDialog
    // does not add to it.
    int closes = 0;
};

// Fills nine rows, which the click and hover tests address by number: 0 heading, 1 李娜, 2
// zhou13001, 3 heading, 4 the group, 5 heading, 6 the group message, 7 the private message, 8 the
// tail. Adding or reordering hits shifts those numbers.
GlobalSearchResult allKinds() {
    GlobalSearchResult r;
    r.users = {userHit("10002", "李娜", "lina"), userHit("13001", "", "zhou13001")};
    SearchGroupHit group;
    group.groupId = QStringLiteral("30009");
    group.name = QStringLiteral("周会纪要同步");
    group.memberCount = 3;
    r.groups = {group};
    r.messages = {foundMessage(1, "30001", "5", "本周五发布 2.3 版本"), foundMessage(0, "10002", "6", "周报发你了")};
    return r;
}

}  // namespace

TEST_F(SearchWorkspaceTest, StartsEmptyFocusedAndSearchesOncePerPauseOfTyping) {
    make();
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::placeholder);
    EXPECT_EQ(workspace->field()->placeholderText(), QStringLiteral("搜索联系人、群聊和消息"));
    EXPECT_EQ(workspace->closeButton()->toolTip(), QStringLiteral("关闭"));
    // Five characters typed quickly: one request, for all of them.
    for (const char* text : {"周", "周报", "周报 ", "周报 发", "周报 发你"}) {
        type(QString::fromUtf8(text));
        // Each change restarts the pause, so five steps of 100 ms send nothing although 500 ms
        // pass in all. This needs kDebounceMs to be more than 100.
        clock->advance(100);
    }
    EXPECT_TRUE(search->keywords.isEmpty());
    // The loop already advanced 100 ms after the last change, so this adds just the rest of the
    // pause.
    clock->advance(SearchWorkspace::kDebounceMs - 100);
    EXPECT_EQ(search->keywords, QStringList{QStringLiteral("周报 发你")});
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::loading);
    answer(0, allKinds());
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::results);
    // Another character after the answer: another request, for the whole text (trimmed).
    type(QStringLiteral(" 周报 发你了 "));
    // Only the outer blanks are cut from the keyword; the one between the words stays.
    clock->advance(SearchWorkspace::kDebounceMs);
    EXPECT_EQ(search->keywords.last(), QStringLiteral("周报 发你了"));
    EXPECT_EQ(search->keywords.size(), 2);
    QTest::mouseClick(workspace->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST_F(SearchWorkspaceTest, OnlyTheNewestAnswerIsShownAndABlankFieldShowsThePlaceholder) {
    make();
    type(QStringLiteral("周"));
    clock->advance(SearchWorkspace::kDebounceMs);
    type(QStringLiteral("周会"));
    clock->advance(SearchWorkspace::kDebounceMs);
    // The second search must go out while the first is still unanswered. The test stops here if it
    // did not, because answer(1) would have no gate to open.
    ASSERT_EQ(search->gates.size(), 2u);
    GlobalSearchResult newer;
    newer.users = {userHit("1", "周会")};
    answer(1, newer);
    answer(0, allKinds());  // the older keyword answers late: dropped
    // The subtitle after the bar is empty because this hit has no user name.
    EXPECT_EQ(rows(), (QStringList{"联系人 1", "周会|", "tail"}));

    // Blanks send nothing; clearing the field while a request runs hides its answer.
    type(QStringLiteral("   "));
    // Twice the pause rules out a request that is merely late.
    clock->advance(SearchWorkspace::kDebounceMs * 2);
    EXPECT_EQ(search->keywords.size(), 2);
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::placeholder);
    type(QStringLiteral("周"));
    clock->advance(SearchWorkspace::kDebounceMs);
    type(QString());
    // Index 2 is the third request, since the blank text sent none. Its answer arrives after the
    // field was cleared and must not replace the placeholder.
    answer(2, allKinds());
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::placeholder);
    // Until the pause ends, the body keeps what it showed.
    type(QStringLiteral("周"));
    // One millisecond short of the pause, so neither a request nor the loading state may have
    // started.
    clock->advance(SearchWorkspace::kDebounceMs - 1);
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::placeholder);
}

// Clearing the field has to invalidate the running request at once. If only a new request did so,
// the answer for 周 could arrive during the pause or be taken for the answer to 周会.
TEST_F(SearchWorkspaceTest, AnAnswerForAClearedTextNeverShowsUnderTheNextOne) {
    make();
    type(QStringLiteral("周"));
    clock->advance(SearchWorkspace::kDebounceMs);
    type(QString());  // cleared while the answer for "周" still runs
    type(QStringLiteral("周会"));
    clock->advance(SearchWorkspace::kDebounceMs);
    ASSERT_EQ(search->keywords, (QStringList{QStringLiteral("周"), QStringLiteral("周会")}));
    answer(0, allKinds());  // the slow answer for "周"
    // Still loading means that the old answer was dropped without ending the wait for the new one.
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::loading);
    GlobalSearchResult newer;
    newer.users = {userHit("1", "周会")};
    answer(1, newer);
    EXPECT_EQ(rows(), (QStringList{"联系人 1", "周会|", "tail"}));
}

TEST_F(SearchWorkspaceTest, ShowsSectionsWithCountsNothingFoundAndTheFailuresOwnText) {
    make();
    type(QStringLiteral("周"));
    clock->advance(SearchWorkspace::kDebounceMs);
    answer(0, allKinds());
    EXPECT_EQ(rows(), (QStringList{"联系人 2", "李娜|lina", "zhou13001|zhou13001", "群聊 1", "周会纪要同步|3 位成员",
                                   "聊天记录 2", "产品研发部 · 李娜|本周五发布 2.3 版本", "李娜|周报发你了", "tail"}));
    // Row 6 is the group message; its time is formatted without the year.
    EXPECT_EQ(workspace->resultsModel()->index(6).data(GlobalSearchResultsModel::TimeRole).toString(),
              QStringLiteral("03-01 09:30"));

    GlobalSearchResult onlyMessages;
    // Sections without hits leave no heading behind, so the message section moves up to row 0.
    onlyMessages.messages = {foundMessage(0, "10002", "6", "周报发你了")};
    type(QStringLiteral("周报"));
    clock->advance(SearchWorkspace::kDebounceMs);
    answer(1, onlyMessages);
    EXPECT_EQ(rows(), (QStringList{"聊天记录 1", "李娜|周报发你了", "tail"}));

    type(QStringLiteral("无"));
    clock->advance(SearchWorkspace::kDebounceMs);
    answer(2, {});
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::noResults);
    EXPECT_TRUE(workspace->findChild<QLabel*>(QStringLiteral("searchNoResults"))->isVisible());

    type(QStringLiteral("错"));
    clock->advance(SearchWorkspace::kDebounceMs);
    // The gate is failed directly, so the drain that answer would do has to follow here.
    search->gates.at(3)->fail(std::make_exception_ptr(ImApiException(QStringLiteral("搜索服务不可用"))));
    drainEvents();
    EXPECT_EQ(workspace->body(), SearchWorkspace::Body::error);
    EXPECT_EQ(workspace->errorText(), QStringLiteral("搜索服务不可用"));
    // The field stays usable: the next change searches again.
    type(QStringLiteral("错了"));
    clock->advance(SearchWorkspace::kDebounceMs);
    // The five requests are 周, 周报, 无, 错 and 错了: an error does not block the next search.
    EXPECT_EQ(search->keywords.size(), 5);
}

TEST_F(SearchWorkspaceTest, AMessageHitOpensItsListedConversationAtTheMessageAndClosesTheDialog) {
    make();
    type(QStringLiteral("周"));
    clock->advance(SearchWorkspace::kDebounceMs);
    answer(0, allKinds());
    // Starting from another section makes the switch to chats visible; otherwise the check below
    // could pass without the click doing anything.
    container->set(desktopSectionProvider, DesktopSection::contacts);
    // Row 6 is the message in group 30001, which is listed as conversations[1]. The pending locate
    // pairs that conversation's local key with the message id 5.
    click(6);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::chats);
    EXPECT_EQ(container->read(pendingChatLocateProvider),
              PendingChatLocate(ChatLocate{conversations[1].localKey(), QStringLiteral("5")}));
    const auto selected = container->read(selectedConversationProvider);
    ASSERT_TRUE(selected.has_value());
    EXPECT_TRUE(selected->isSameRecord(conversations[1]));  // opened unchanged
    // The chat side is told asynchronously, so the call is waited for, unlike the provider values,
    // which are set by the time click returns.
    ASSERT_TRUE(waitUntil([&] { return chat->opened.size() == 1; }));
    EXPECT_TRUE(chat->opened[0].isSameRecord(conversations[1]));
}

TEST_F(SearchWorkspaceTest, AMessageHitOutsideTheListOpensAStandInAndOneWithoutIdsSaysSo) {
    make();
    GlobalSearchResult r;
    // The second hit has a blank message id, which counts as missing even though its friend id is
    // present.
    r.messages = {foundMessage(0, "77", "8", "你好"), foundMessage(0, "77", " ", "缺 id")};
    type(QStringLiteral("你"));
    clock->advance(SearchWorkspace::kDebounceMs);
    answer(0, r);
    // The hit that cannot open is clicked first, while nothing is selected yet, so the empty
    // selection and the zero closes show that it had no effect beyond the bar.
    click(2);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(bars(), QStringList{QStringLiteral("无法打开该聊天记录，缺少会话信息")});
    EXPECT_FALSE(container->read(selectedConversationProvider).has_value());
    click(1);
    EXPECT_EQ(closes, 1);
    const auto selected = container->read(selectedConversationProvider);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->serverId(), QStringLiteral("local:77"));
    EXPECT_EQ(selected->preview(), QStringLiteral("你好"));
}

TEST_F(SearchWorkspaceTest, AUserHitKeepsTheListedConversationAndTheDialogOpen) {
    make();
    type(QStringLiteral("李"));
    clock->advance(SearchWorkspace::kDebounceMs);
    answer(0, allKinds());
    // Selecting a user leaves the dialog open, unlike a message hit, so several rows can be
    // clicked in one test.
    click(1);  // 李娜: listed, pinned and muted
    EXPECT_EQ(closes, 0);
    auto selected = container->read(selectedConversationProvider);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->serverId(), QStringLiteral("40001"));
    EXPECT_TRUE(selected->isPinned());
    EXPECT_TRUE(selected->isMuted());
    EXPECT_EQ(selected->unreadCount(), 3);
    // Not listed: a stand-in, built and stored again on every click.
    click(2);
    click(2);
    selected = container->read(selectedConversationProvider);
    EXPECT_EQ(selected->serverId(), QStringLiteral("local:13001"));
    EXPECT_EQ(selected->title(), QStringLiteral("zhou13001"));
    // One call for 李娜 and one for each of the two clicks on zhou13001: a repeated click opens
    // again even though the selection looks the same.
    ASSERT_TRUE(waitUntil([&] { return chat->opened.size() == 3; }));
    EXPECT_EQ(chat->opened[2].serverId(), QStringLiteral("local:13001"));
    // A group hit outside the list.
    click(4);
    EXPECT_EQ(container->read(selectedConversationProvider)->localKey(), QStringLiteral("1:30009"));
    EXPECT_EQ(closes, 0);
}

TEST_F(SearchWorkspaceTest, AnOpenThatFailsSaysSoOnTheDialogWhileItIsOpen) {
    make();
    // Has to be set before the click, since it is the open itself that reports this text.
    chat->failure = QStringLiteral("会话创建失败");
    auto showing = showGlobalSearchDialog(*container, &window, clock);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<QDialog*>(QStringLiteral("globalSearchDialog"))); }));
    // The dialog builds a workspace of its own. The fixture's type and click act on the other one,
    // so this test works on inDialog directly; answer still fits because both share the fake, and
    // request 0 is the dialog's.
    auto* inDialog = dialog->findChild<SearchWorkspace*>();
    inDialog->field()->setText(QStringLiteral("李"));
    clock->advance(SearchWorkspace::kDebounceMs);
    answer(0, allKinds());
    auto* view = inDialog->resultsView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(1).center());
    // The failure arrives after the click returns, so the bar is polled for. It is searched for
    // under the dialog, because a bar on the window behind would not meet the requirement.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* bar : dialog->findChildren<QLabel*>(QStringLiteral("appTransientBar")))
            if (bar->text() == QStringLiteral("打开会话失败：会话创建失败")) return true;
        return false;
    }));
    // The task from showGlobalSearchDialog finishes when the dialog closes, so the close has to
    // come before the await.
    QTest::mouseClick(inDialog->closeButton(), Qt::LeftButton);
    testing_support::await(std::move(showing));
}

TEST_F(SearchWorkspaceTest, TheHoverLookFollowsThePointerOverMessageRows) {
    make();
    type(QStringLiteral("周"));
    clock->advance(SearchWorkspace::kDebounceMs);
    answer(0, allKinds());
    auto* view = workspace->resultsView();
    QTest::mouseMove(view->viewport(), view->rowRect(7).center());
    // The hovered row changes at once, while its HoverRole value takes some time to reach 1.0 and
    // is therefore polled.
    EXPECT_EQ(workspace->resultsModel()->hoveredRow(), 7);
    ASSERT_TRUE(waitUntil([&] {
        return workspace->resultsModel()->index(7).data(GlobalSearchResultsModel::HoverRole).toReal() == 1.0;
    }));
    QTest::mouseMove(view->viewport(), view->rowRect(1).center());  // a user row has no hover look
    EXPECT_EQ(workspace->resultsModel()->hoveredRow(), -1);
    // Leaving resets the value to 0 immediately, with no wait.
    EXPECT_EQ(workspace->resultsModel()->index(7).data(GlobalSearchResultsModel::HoverRole).toReal(), 0.0);
}

TEST_F(SearchWorkspaceTest, LooksRightInBothThemes) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        // Ends the state of the previous theme before make replaces the container; on the first
        // pass there is nothing to delete or dispose.
        TearDown();
        workspace = nullptr;
        // A new fake starts its requests from 0 again, so the answer indices below hold for both
        // themes.
        search = std::make_shared<FakeSearch>();
        QWidget page;  // a fresh page per variant, as the application starts in one
        page.resize(780, 640);
        make(*theme, &page);
        const QString suffix = theme->isDark() ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        const QString dir = ui_test::snapshotDir() + QStringLiteral("/global-search");
        // Checks only that the picture could be written; nothing compares it with an earlier one,
        // so the look has to be judged by eye.
        EXPECT_TRUE(page.grab().save(dir + QStringLiteral("-placeholder") + suffix));
        type(QStringLiteral("周"));
        clock->advance(SearchWorkspace::kDebounceMs);
        GlobalSearchResult r = allKinds();
        // The appended text is long enough to show the cut after two lines. It becomes row 8, so
        // the hover on row 7 still meets 李娜's shorter message.
        r.messages.append(foundMessage(0, "10003", "9",
                                     "这是一条很长的消息，用来看两行之后是否用省略号截断。季度总结的材料准备得怎么样了？"
                                     "初稿已经完成，今晚发您审阅，辛苦了，明早九点我们过一遍。"));
        answer(0, r);
        QTest::mouseMove(workspace->resultsView()->viewport(), workspace->resultsView()->rowRect(7).center());
        // The hover change runs in real time and not on the manual clock, so the picture waits for
        // it.
        QTest::qWait(150);
        EXPECT_TRUE(page.grab().save(dir + QStringLiteral("-results") + suffix));
        type(QStringLiteral("无"));
        clock->advance(SearchWorkspace::kDebounceMs);
        answer(1, {});
        EXPECT_TRUE(page.grab().save(dir + QStringLiteral("-empty") + suffix));
        // page is destroyed at the end of each pass and would take the workspace with it. Deleting
        // first and clearing the pointer keeps TearDown from deleting it again.
        delete workspace;
        workspace = nullptr;
    }
}

TEST_F(SearchWorkspaceTest, TheDialogOpensWithTheFieldFocusedAndItsCloseButtonEndsIt) {
    make();
    auto showing = showGlobalSearchDialog(*container, &window, clock);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The lookup is repeated because the dialog may appear only after the call has returned;
        // it must be visible before its size and focus mean anything.
        dialog = window.findChild<QDialog*>(QStringLiteral("globalSearchDialog"));
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->size(), QSize(780, 640));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("globalSearchField"));
    // Asks the dialog for its own focus widget, which does not depend on the window being active
    // on the offscreen platform.
    ASSERT_TRUE(waitUntil([&] { return dialog->focusWidget() == field; }));
    QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("searchClose")), Qt::LeftButton);
    testing_support::await(std::move(showing));
}
