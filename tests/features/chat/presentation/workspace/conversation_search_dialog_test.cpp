// The history search dialog over a fake search service whose answers the test releases one
// by one, with the debounce on a manual clock.
#include "chat_workspace_fixture.h"

#include "features/chat/presentation/workspace/conversation_search_dialog.h"
#include "features/chat/presentation/workspace/conversation_search_results.h"
#include "features/chat/presentation/workspace/date_range_picker_dialog.h"
#include "features/chat/presentation/workspace/search_member_picker_dialog.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <time.h>

namespace workspace_test {
namespace {

// One request as the fake received it, together with the outcome the test chooses for it. It is
// held by shared_ptr in both the fake's list and the suspended coroutine, so a test can still
// answer it after newer calls have arrived.
struct SearchCall {
    QString keyword;
    std::optional<QString> type;
    std::optional<QString> sender;
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;
    Gate gate;
    QList<ConversationSearchHit> hits;
    std::optional<QString> failure;
    // Releases the call with these hits.
    void answer(QList<ConversationSearchHit> list) {
        // Stored before the gate opens, because the waiting coroutine reads the hits once it
        // resumes.
        hits = std::move(list);
        gate.open();
    }
    void fail(const QString& text) {
        failure = text;
        gate.open();
    }
};

// Records the arguments of each search and answers with the prepared hits, or waits for answer()
// or fail() when hold is set.
class FakeSearch : public SearchRepository {
public:
    FakeSearch() : SearchRepository(nullptr) {}
    std::vector<std::shared_ptr<SearchCall>> calls;
    bool hold = false;  // calls wait until the test answers them
    // Copied into a call when it is made; changing it later does not alter a call already waiting.
    QList<ConversationSearchHit> hits;

    QCoro::Task<QList<ConversationSearchHit>> searchConversation(Conversation, QString keyword,
                                                                 std::optional<QString> msgType,
                                                                 std::optional<QString> senderId,
                                                                 std::optional<qint64> startTimeMs,
                                                                 std::optional<qint64> endTimeMs) override {
        auto call = std::make_shared<SearchCall>();
        call->keyword = keyword;
        call->type = msgType;
        call->sender = senderId;
        call->startMs = startTimeMs;
        call->endMs = endTimeMs;
        call->hits = hits;
        // Recorded before the wait, so the test can reach a call that has not been answered yet.
        calls.push_back(call);
        if (hold) co_await call->gate.wait();
        if (call->failure) throw ImApiException(*call->failure);
        co_return call->hits;
    }
};

ConversationSearchHit hit(const QString& id, const QString& text,
                          const QString& senderId = QStringLiteral("200"), const QString& name = {}) {
    ConversationSearchHit h;
    h.messageId = id;
    h.contentText = text;
    h.senderId = senderId;
    h.senderNickname = name;
    return h;
}

// Opens the dialog with the fake search and with pickers that answer from the fields below instead
// of showing windows. Tests set those fields before the click that reads them.
class SearchDialogTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        search = std::make_shared<FakeSearch>();
    }
    void TearDown() override {
        // The dialog was built on the container, so it goes before the base class tears down.
        dialog.reset();
        WorkspaceTest::TearDown();
    }

    ConversationSearchDialog& open(const Conversation& conversation) {
        // The override is part of building the container, so the dialog constructed below finds
        // the fake from its first search on.
        make({searchRepositoryProvider.overrideWithValue(std::static_pointer_cast<SearchRepository>(search))});
        ConversationSearchPickers pickers;
        // Keeps the bounds and the current range the dialog passed in, so the test can check them,
        // then returns dayRange. An empty dayRange acts as a cancelled picker.
        pickers.pickDayRange = [this](
                                   QWidget*, QDate first, QDate last,
                                   std::optional<DayRange> current) -> QCoro::Task<std::optional<DayRange>> {
            pickerBounds = {first, last};
            pickerCurrent = current;
            co_return dayRange;
        };
        pickers.pickMember = [this](QWidget*, const Conversation&,
                                    std::function<void(const QString&, const QString&)> chosen) {
            // With no pickedMember the callback is not called, as when the picker is closed
            // without a choice.
            if (pickedMember) chosen(pickedMember->first, pickedMember->second);
        };
        dialog = std::make_unique<ConversationSearchDialog>(*container, conversation, pickers);
        dialog->show();
        drainEvents();
        return *dialog;
    }

    // setText emits textChanged at once, so one call counts as one change and the search still
    // waits for the clock.
    void type(const QString& text) { dialog->searchField()->setText(text); }
    QStringList shownTexts() const {
        QStringList out;
        for (const auto& h : dialog->resultsModel()->hits()) out << h.summary();
        return out;
    }
    QString rowName(int row) const {
        return dialog->resultsModel()->index(row).data(SearchResultsModel::NameRole).toString();
    }

    std::shared_ptr<FakeSearch> search;
    std::optional<DayRange> dayRange;
    std::optional<DayRange> pickerCurrent;
    DayRange pickerBounds;
    std::optional<std::pair<QString, QString>> pickedMember;
    std::unique_ptr<ConversationSearchDialog> dialog;
};

using State = ConversationSearchDialog::ResultsState;

// The first change is at 0 ms and the second at 200 ms, which restarts the wait: nothing is asked
// at 449 ms, and the request goes out at 450 ms.
TEST_F(SearchDialogTest, TypingAsksOnce250msAfterTheLastChangeAndBlanksClearAtOnce) {
    auto& d = open(privateChat());
    EXPECT_EQ(d.headerText(), QStringLiteral("李娜的聊天记录"));
    EXPECT_EQ(d.focusWidget(), d.searchField());
    EXPECT_EQ(d.searchField()->placeholderText(), QStringLiteral("搜索"));
    EXPECT_EQ(d.senderChip(), nullptr);  // private chats have no sender filter

    type(QStringLiteral("周"));
    clock->advance(200);
    type(QStringLiteral("周报 "));
    clock->advance(249);
    EXPECT_TRUE(search->calls.empty());
    clock->advance(1);
    ASSERT_EQ(search->calls.size(), 1u);
    // The trailing space typed above is trimmed before the request.
    EXPECT_EQ(search->calls[0]->keyword, QStringLiteral("周报"));
    EXPECT_FALSE(search->calls[0]->type || search->calls[0]->sender || search->calls[0]->startMs);

    // Clearing the field while a change waits cancels it and shows the idle state at once.
    drainEvents();
    // The fake has no hits prepared, so a finished search shows the empty state rather than idle.
    ASSERT_EQ(d.resultsState(), State::empty);
    EXPECT_EQ(d.emptyText(), QStringLiteral("没有匹配的聊天记录"));
    type(QStringLiteral("周报2"));
    clock->advance(100);
    type(QStringLiteral("   "));
    EXPECT_EQ(d.resultsState(), State::idle);
    EXPECT_EQ(d.emptyText(), QString());
    clock->advance(1000);
    EXPECT_EQ(search->calls.size(), 1u);
    // No timer is left over: the waiting change was cancelled and not merely ignored when it
    // fired.
    EXPECT_EQ(clock->pendingCount(), 0);
}

// Holds the answers back and releases them out of order. Each later search must make the earlier
// ones irrelevant, whether they end in hits, in a failure or after the field was emptied.
TEST_F(SearchDialogTest, OnlyTheNewestSearchIsShown) {
    search->hold = true;
    auto& d = open(privateChat());
    // Advances exactly one debounce, so the request for this text has gone out and back() is its
    // record.
    auto ask = [&](const QString& text) {
        type(text);
        clock->advance(ConversationSearchDialog::kDebounceMs);
        return search->calls.back();
    };
    // An older answer that arrives first does not end the newer search's wait.
    auto first = ask(QStringLiteral("a"));
    auto second = ask(QStringLiteral("ab"));
    EXPECT_EQ(d.resultsState(), State::loading);
    first->answer({hit("1", "a")});
    // Gives the older answer its chance to appear; without it the next check would pass before the
    // answer was handled.
    drainEvents();
    EXPECT_EQ(d.resultsState(), State::loading);
    second->answer({hit("2", "ab")});
    ASSERT_TRUE(waitUntil([&] { return d.resultsState() == State::hits; }));
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("ab")});

    // An older answer, or failure, that arrives after the newer one never replaces it.
    auto third = ask(QStringLiteral("abc"));
    auto fourth = ask(QStringLiteral("abcd"));
    fourth->answer({hit("4", "abcd")});
    ASSERT_TRUE(waitUntil([&] { return shownTexts() == QStringList{QStringLiteral("abcd")}; }));
    third->fail(QStringLiteral("[500] 服务繁忙"));
    drainEvents();
    EXPECT_EQ(d.resultsState(), State::hits);
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("abcd")});

    // A search cleared away is not brought back by its late answer.
    auto fifth = ask(QStringLiteral("e"));
    type(QString());
    fifth->answer({hit("5", "e")});
    drainEvents();
    EXPECT_EQ(d.resultsState(), State::idle);

    // The newest failing shows the failure's own message.
    auto sixth = ask(QStringLiteral("f"));
    sixth->fail(QStringLiteral("[500] 服务繁忙"));
    ASSERT_TRUE(waitUntil([&] { return d.resultsState() == State::failed; }));
    EXPECT_EQ(d.failureText(), QStringLiteral("[500] 服务繁忙"));
}

// Filters skip the debounce, so no clock advance is needed before a request is checked. The
// requests that follow carry the filters still set, which is how the test sees one filter replaced
// or cleared without touching the others.
TEST_F(SearchDialogTest, FilterChipsAskAtOnceAndShowTheirSummary) {
    pickedMember = std::pair{QStringLiteral("300"), QStringLiteral("王强")};
    dayRange = DayRange{QDate(2024, 3, 1), QDate(2024, 3, 15)};
    auto& d = open(groupChat());
    EXPECT_FALSE(d.isSummaryShown());

    // A type alone searches without a keyword; tapping it again with nothing else returns to idle.
    d.typeChip(MessageTypeFilter::files)->click();
    ASSERT_EQ(search->calls.size(), 1u);
    EXPECT_EQ(search->calls[0]->keyword, QString());
    EXPECT_EQ(search->calls[0]->type, QStringLiteral("file"));
    EXPECT_TRUE(d.typeChip(MessageTypeFilter::files)->isSelected());
    EXPECT_EQ(d.summaryText(), QStringLiteral("已筛选：文件清除筛选"));
    // Nothing is left to search by, so the count stays at one.
    d.typeChip(MessageTypeFilter::files)->click();
    EXPECT_EQ(search->calls.size(), 1u);
    EXPECT_EQ(d.resultsState(), State::idle);
    EXPECT_FALSE(d.isSummaryShown());

    // One type at most: another chip replaces the first.
    d.typeChip(MessageTypeFilter::files)->click();
    d.typeChip(MessageTypeFilter::images)->click();
    // The value sent differs from the filter's name: files go out as "file", images as "media".
    EXPECT_EQ(search->calls.back()->type, QStringLiteral("media"));
    EXPECT_FALSE(d.typeChip(MessageTypeFilter::files)->isSelected());

    d.senderChip()->click();
    EXPECT_EQ(search->calls.back()->sender, QStringLiteral("300"));
    EXPECT_EQ(d.senderChip()->label(), QStringLiteral("王强"));
    EXPECT_TRUE(d.senderChip()->isClearable());

    d.dateChip()->click();
    // The picker answers through a coroutine, so the range is waited for; the member picker above
    // called back directly.
    ASSERT_TRUE(waitUntil([&] { return d.filters().hasRange(); }));
    EXPECT_EQ(pickerBounds.first, QDate(2020, 1, 1));
    EXPECT_EQ(pickerBounds.second, QDateTime::fromMSecsSinceEpoch(clock->nowMs()).date());
    EXPECT_FALSE(pickerCurrent.has_value());
    EXPECT_EQ(d.dateChip()->label(), QStringLiteral("2024-03-01 ~ 03-15"));
    EXPECT_EQ(d.summaryText(), QStringLiteral("已筛选：03-01~03-15 · 王强 · 图片与视频清除筛选"));
    // A reference to the record itself, not to the slot in calls, so it stays valid when later
    // requests make the vector grow.
    const auto& dated = *search->calls.back();
    ASSERT_TRUE(dated.startMs && dated.endMs);
    EXPECT_EQ(dated.startMs, localDayStartMs(QDate(2024, 3, 1)));
    EXPECT_EQ(dated.endMs, localDayEndMs(QDate(2024, 3, 15)));
    d.dateChip()->click();
    ASSERT_TRUE(waitUntil([&] { return pickerCurrent.has_value(); }));
    EXPECT_EQ(*pickerCurrent, *dayRange);  // the range set is preselected

    // The clear mark clears only its own filter.
    const size_t before = search->calls.size();
    // A real mouse click at the mark's position is needed, because click() on the chip opens the
    // picker instead.
    QTest::mouseClick(d.dateChip(), Qt::LeftButton, {}, d.dateChip()->clearMarkRect().center());
    EXPECT_EQ(search->calls.size(), before + 1);
    EXPECT_FALSE(search->calls.back()->startMs.has_value());
    EXPECT_EQ(search->calls.back()->sender, QStringLiteral("300"));
    EXPECT_EQ(d.dateChip()->label(), QStringLiteral("日期"));

    // Clearing all keeps the query text and searches by it alone.
    type(QStringLiteral("评审"));
    // The typed text has not waited out the debounce; the button still sends it, since clearing
    // asks at once with what the field holds.
    d.clearFiltersButton()->click();
    EXPECT_EQ(search->calls.back()->keyword, QStringLiteral("评审"));
    EXPECT_FALSE(search->calls.back()->type || search->calls.back()->sender);
    EXPECT_EQ(d.senderChip()->label(), QStringLiteral("群成员"));
    EXPECT_FALSE(d.isSummaryShown());
    EXPECT_EQ(d.searchField()->text(), QStringLiteral("评审"));
}

// dayRange is left empty, so the picker ends without a choice: no filter is set and no request
// goes out.
TEST_F(SearchDialogTest, CancellingThePickerChangesNothing) {
    auto& d = open(groupChat());
    d.dateChip()->click();
    drainEvents();
    EXPECT_FALSE(d.filters().isActive());
    EXPECT_TRUE(search->calls.empty());
}

// Covers both ends of a range: the start is local midnight of the first day, and the end is one
// millisecond short of the day after the last.
TEST(SearchDayRange, FromTheFirstMillisecondToTheLastOfTheDaysInLocalTime) {
    // A zone away from UTC, so a day taken in UTC would show.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    const qint64 start = localDayStartMs(QDate(2024, 3, 1));
    const qint64 end = localDayEndMs(QDate(2024, 3, 15));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(start).toString(Qt::ISODateWithMs),
              QStringLiteral("2024-03-01T00:00:00.000"));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(end).toString(Qt::ISODateWithMs),
              QStringLiteral("2024-03-15T23:59:59.999"));
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(end + 1).date(), QDate(2024, 3, 16));
    EXPECT_EQ(start, 1709222400000);  // 2024-02-29T16:00:00Z
    // isNull tells a variable that was unset from one that was set but empty, so the zone is
    // restored as it was. Tests later in this process would otherwise run in Shanghai time.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

// The segments joined together give back the text. The query matches without regard to case, from
// left to right and without overlap: "aaa" searched for "aa" gives a match at 0 and a plain "a".
// Matches that touch stay separate, as in "abab", an empty query marks nothing, and an empty text
// gives no segments.
TEST(SearchHighlight, StretchesOfEveryOccurrenceInTheTextsOwnLetters) {
    using S = HighlightSegment;
    struct Row {
        QString text;
        QString query;
        QList<S> expected;
    } rows[] = {
        {"Review the REVIEW", "review", {{"Review", true}, {" the ", false}, {"REVIEW", true}}},
        {"aaa", "aa", {{"aa", true}, {"a", false}}},
        {"abab", "ab", {{"ab", true}, {"ab", true}}},
        {"周报：本周周报已发", "周报", {{"周报", true}, {"：本周", false}, {"周报", true}, {"已发", false}}},
        {"没有命中", "x", {{"没有命中", false}}},
        {"plain", "", {{"plain", false}}},
        {"", "x", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(highlightSegments(row.text, row.query), row.expected) << row.text.toStdString();
}

// Checks which name and avatar a hit's sender gets. The signed-in user is recognised by id first;
// for others, a known friend or member name comes before the name in the hit, that before a
// fetched profile or the conversation's title, and a made-up name with the id comes last.
TEST(SearchSenderIdentity, FallbacksFromOwnProfileToUnknownUser) {
    UserProfile own;
    own.userId = "100";
    own.nickname = "陈晓明";
    own.avatarUrl = "own.png";
    FriendContact lina;
    lina.friendId = "200";
    lina.remark = "娜娜";
    lina.friendAvatar = "lina.png";
    GroupMemberContact wang = member("300", "王强");
    wang.avatar = "wang.png";
    GroupMemberContact li = member("600", "产品-小李");
    li.userNickname = "李雷";
    UserProfile zhao;
    zhao.userId = "400";
    zhao.nickname = "赵敏";

    // The last source looks up profiles already fetched: "400" is there, while "500" is not and so
    // must be requested.
    SenderIdentitySources loaded{
        "100", own, {lina}, {wang, li}, [&](const QString& id) -> std::optional<UserProfile> {
            if (id == "400") return zhao;
            return std::nullopt;
        }};
    // Nothing but the user's own id is known here, so the rows using it show the fallbacks.
    SenderIdentitySources empty{"100", std::nullopt, {}, {}, {}};
    const Conversation p = privateChat("200", "李娜");
    const Conversation g = groupChat();
    // An id padded with spaces, as in the first row, must still match.
    struct Row {
        const char* why;
        ConversationSearchHit hit;
        Conversation conversation;
        const SenderIdentitySources* sources;
        SenderIdentity expected;
        // Whether the resolver asks for the sender's profile; in this table just the row for "500"
        // does, since it has an id but no name from any source.
        bool wantsProfile;
    } rows[] = {
        {"own, profile loaded", hit("1", "t", " 100 ", "hit name"), g, &loaded, {"陈晓明", "own.png"}, false},
        {"own, no profile", hit("1", "t", "100", "hit name"), p, &empty, {"我", ""}, false},
        // The name the chat shows wins over the account name the server gives the hit.
        {"peer with a name", hit("1", "t", "200", "Lina"), p, &loaded, {"娜娜", "lina.png"}, false},
        {"stranger peer with a name", hit("1", "t", "200", "Lina"), p, &empty, {"Lina", ""}, false},
        {"peer, the friend", hit("1", "t", "200"), p, &loaded, {"娜娜", "lina.png"}, false},
        {"peer, the conversation", hit("1", "t", "200"), p, &empty, {"李娜", ""}, false},
        {"member", hit("1", "t", "300"), g, &loaded, {"王强", "wang.png"}, false},
        {"member with a name", hit("1", "t", "300", " 小王 "), g, &loaded, {"王强", "wang.png"}, false},
        {"member by group nickname", hit("1", "t", "600", "李雷"), g, &loaded, {"产品-小李", ""}, false},
        {"friend in a group", hit("1", "t", "200"), g, &loaded, {"娜娜", "lina.png"}, false},
        {"friend in a group with a name",
         hit("1", "t", "200", "Lina"),
         g,
         &loaded,
         {"娜娜", "lina.png"},
         false},
        {"profile with a name", hit("1", "t", "400", "赵敏敏"), g, &loaded, {"赵敏敏", ""}, false},
        {"profile", hit("1", "t", "400"), g, &loaded, {"赵敏", ""}, false},
        {"profile not loaded", hit("1", "t", "500"), g, &loaded, {"用户500", ""}, true},
        {"no id, no name", hit("1", "t", ""), g, &loaded, {"未知用户", ""}, false},
        {"no id, a name", hit("1", "t", "", "访客"), g, &loaded, {"访客", ""}, false},
    };
    for (const Row& row : rows) {
        bool wants = false;
        EXPECT_EQ(resolveSenderIdentity(row.hit, row.conversation, *row.sources, &wants), row.expected)
            << row.why;
        EXPECT_EQ(wants, row.wantsProfile) << row.why;
    }
}

// Three hits take three routes to a name: 300 is a group member, 500 needs a profile fetched, and
// 100 is the user. The profiles are set before open() so that they are there when the dialog asks
// for them.
TEST_F(SearchDialogTest, RowsShowTheSenderAndTimeAndAClickLocates) {
    ownProfile = UserProfile{};
    ownProfile->userId = "100";
    ownProfile->nickname = "陈晓明";
    peerProfile = UserProfile{};
    peerProfile->userId = "500";
    peerProfile->nickname = "刘洋";
    members = {member("300", "王强")};
    ConversationSearchHit timed = hit("m1", "周五评审改到下午", "300");
    timed.sendTime = QDateTime(QDate(2024, 3, 1), QTime(9, 5));
    // No messageId, just an id: the row must still be locatable, and effectiveMessageId() gives
    // "m2" for it at the end.
    ConversationSearchHit byId = hit({}, "评审纪要", "500");
    byId.id = "m2";
    search->hits = {timed, byId, hit("m3", "我来评审", "100")};
    auto& d = open(groupChat());
    type(QStringLiteral("评审"));
    clock->advance(ConversationSearchDialog::kDebounceMs);
    ASSERT_TRUE(waitUntil([&] { return d.resultsState() == State::hits; }));
    auto* model = d.resultsModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(rowName(0), QStringLiteral("王强"));
    EXPECT_EQ(model->index(0).data(SearchResultsModel::TimeRole).toString(), QStringLiteral("03-01 09:05"));
    EXPECT_EQ(model->index(1).data(SearchResultsModel::TimeRole).toString(), QString());
    // The sender neither member nor friend shows by id until his profile arrives.
    ASSERT_TRUE(waitUntil([&] { return rowName(1) == QStringLiteral("刘洋"); }));
    // One fetch serves the row, however often its name is read while the profile is on its way.
    EXPECT_EQ(profileFetches, 1);
    // Own messages by the signed-in profile once it has loaded.
    EXPECT_TRUE(waitUntil([&] { return rowName(2) == QStringLiteral("陈晓明"); }));
    EXPECT_EQ(model->segmentsAt(0),
              (QList<HighlightSegment>{{"周五", false}, {"评审", true}, {"改到下午", false}}));

    // The hint shows only under the pointer.
    auto* view = d.resultsView();
    EXPECT_EQ(model->hoveredRow(), -1);
    QTest::mouseMove(view->viewport(), view->rowRect(1).center());
    EXPECT_EQ(model->hoveredRow(), 1);
    // HoverRole is a number that may take some time to reach 1.0, so it is waited for, while
    // hoveredRow() changes at once.
    EXPECT_TRUE(
        waitUntil([&] { return model->index(1).data(SearchResultsModel::HoverRole).toReal() == 1.0; }));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(1).center());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    ASSERT_TRUE(d.chosenHit().has_value());
    EXPECT_EQ(d.chosenHit()->effectiveMessageId(), QStringLiteral("m2"));
}

// Keys go to the search field throughout, and the highlight moves in the list without taking the
// focus. Starting from no row, Down goes to 0, then 1, 2 and stays at 2; Up returns to 1, the row
// Enter then picks.
TEST_F(SearchDialogTest, ArrowsMoveThroughTheHitsAndEnterLocatesTheHighlightedOne) {
    search->hits = {hit("m1", "评审一"), hit("m2", "评审二"), hit("m3", "评审三")};
    auto& d = open(privateChat());
    QLineEdit* field = d.searchField();
    // Enter before any hit does nothing: no default button takes it.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    type(QStringLiteral("评审"));
    clock->advance(ConversationSearchDialog::kDebounceMs);
    ASSERT_TRUE(waitUntil([&] { return d.resultsState() == State::hits; }));
    // Hits are shown but none is highlighted yet, so Enter still leaves the dialog open.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    auto* model = d.resultsModel();
    EXPECT_EQ(model->hoveredRow(), -1);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(model->hoveredRow(), 0);
    // The highlight shows the hint as the pointer does.
    EXPECT_TRUE(waitUntil([&] { return model->index(0).data(SearchResultsModel::HoverRole).toReal() == 1.0; }));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(model->hoveredRow(), 2);  // stays on the last
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(model->hoveredRow(), 1);
    // The field keeps the focus and the typed text.
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("评审"));
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    ASSERT_TRUE(d.chosenHit().has_value());
    EXPECT_EQ(d.chosenHit()->effectiveMessageId(), QStringLiteral("m2"));
}

// The first row is highlighted before Escape, so the test shows that a highlight alone does not
// become the chosen hit.
TEST_F(SearchDialogTest, EscapeClosesWithoutAHit) {
    search->hits = {hit("m1", "x")};
    auto& d = open(privateChat());
    type(QStringLiteral("x"));
    clock->advance(ConversationSearchDialog::kDebounceMs);
    ASSERT_TRUE(waitUntil([&] { return d.resultsState() == State::hits; }));
    QTest::keyClick(d.searchField(), Qt::Key_Down);
    QTest::keyClick(d.searchField(), Qt::Key_Escape);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.chosenHit().has_value());
}

TEST_F(SearchDialogTest, TheCloseButtonLocatesNothing) {
    search->hits = {hit("m1", "x")};
    auto& d = open(privateChat());
    type(QStringLiteral("x"));
    clock->advance(ConversationSearchDialog::kDebounceMs);
    ASSERT_TRUE(waitUntil([&] { return d.resultsState() == State::hits; }));
    EXPECT_EQ(d.closeButton()->toolTip(), QStringLiteral("关闭"));
    d.closeButton()->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.chosenHit().has_value());
}

// The dialog closes with the debounce still running. Once closed it must not send the request,
// even when the clock passes the due time.
TEST_F(SearchDialogTest, AChangeWaitingWhenTheDialogCloses) {
    auto& d = open(privateChat());
    type(QStringLiteral("x"));
    d.reject();
    clock->advance(1000);
    EXPECT_TRUE(search->calls.empty());
}

// Uses the real member picker, not the lambda from open(), so the container is made here without
// the search override.
TEST_F(SearchDialogTest, TheMemberPickerFiltersByNameAndChoosesOnce) {
    make();
    members = {member("300", "王强"), member("301", "Wang Li"), member("302", "李娜")};
    QStringList chosen;
    SearchMemberPickerDialog picker(
        *container, groupChat(), [&](const QString& id, const QString& name) { chosen << id + ":" + name; });
    picker.show();
    ASSERT_TRUE(waitUntil([&] { return picker.model()->rowCount() == 3; }));
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("选择群成员"));
    EXPECT_EQ(picker.searchField()->placeholderText(), QStringLiteral("搜索群成员"));
    // The filter trims the text and ignores case, so this matches "Wang Li" and not 王强.
    picker.searchField()->setText(QStringLiteral("  WANG "));
    ASSERT_EQ(picker.model()->rowCount(), 1);
    EXPECT_EQ(picker.model()->index(0).data().toString(), QStringLiteral("Wang Li"));
    picker.searchField()->setText(QStringLiteral("张"));
    EXPECT_EQ(picker.messageText(), QStringLiteral("没有匹配的群成员"));
    picker.searchField()->setText(QStringLiteral("王"));
    auto* list = picker.memberList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(picker.model()->index(0)).center());
    // The click has already chosen this row; a second choice must not call back again, so the list
    // holds one entry.
    picker.choose(0);
    EXPECT_EQ(chosen, QStringList{QStringLiteral("300:王强")});
    EXPECT_EQ(picker.result(), QDialog::Accepted);
}

TEST(SearchDayRangePicker, KeepsTheLastDayOnOrAfterTheFirstWithinTheBounds) {
    DateRangePickerDialog picker(QDate(2020, 1, 1), QDate(2024, 6, 30),
                                 DayRange{QDate(2024, 3, 1), QDate(2024, 3, 15)});
    EXPECT_EQ(picker.startCalendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(picker.endCalendar()->maximumDate(), QDate(2024, 6, 30));
    EXPECT_EQ(picker.headlineText(), QStringLiteral("2024-03-01 – 2024-03-15"));
    // Moving the first day past the last pulls the last along: 2 April against 15 March becomes 2
    // April for both.
    picker.startCalendar()->setSelectedDate(QDate(2024, 4, 2));
    EXPECT_EQ(picker.range(), (DayRange{QDate(2024, 4, 2), QDate(2024, 4, 2)}));
    picker.endCalendar()->setSelectedDate(QDate(2024, 3, 1));  // before the first: refused
    EXPECT_EQ(picker.range().second, QDate(2024, 4, 2));
    picker.endCalendar()->setSelectedDate(QDate(2025, 1, 1));  // after the last allowed day: the last one
    EXPECT_EQ(picker.range().second, QDate(2024, 6, 30));
}

}  // namespace
}  // namespace workspace_test
