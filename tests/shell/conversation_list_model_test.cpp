#include "shell/conversation_list_model.h"
#include "shell/conversation_row_painter.h"

#include "core/widgets/app_image_loader.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

using namespace orvane;

namespace {

Conversation conv(const QString& target, const QString& title, const QString& preview = {}, qint64 unread = 0,
                  qint64 mentions = 0, bool pinned = false, const QString& serverId = {}) {
    ConversationFields f;
    f.targetId = target;
    f.serverId = serverId.isEmpty() ? QStringLiteral("s") + target : serverId;
    f.title = title;
    f.preview = preview;
    f.unreadCount = unread;
    f.mentionUnreadCount = mentions;
    f.isPinned = pinned;
    return Conversation(f);
}

// Lets the loop build a first list's lookup tables, a slice a turn.
void finishTables(ConversationListModel& model) {
    for (int turn = 0; turn < 1000 && !model.isIndexed(); ++turn) QCoreApplication::processEvents();
    ASSERT_TRUE(model.isIndexed());
}

QStringList titles(const ConversationListModel& model) {
    QStringList out;
    for (const auto& c : model.rows()) out << c.title();
    return out;
}

std::vector<Conversation> sample() {
    return {conv("1", "Alpha", "hello ABc", 3, 0, true), conv("2", "Beta", "nothing", 0, 1),
            conv("3", "xaBy", "", 0, 0), conv("4", "Gamma", "see you", 120, 2, true)};
}

}  // namespace

TEST(ConversationFilter, SearchLooksAtTitleAndPreviewAndTabsAtCountsAndPins) {
    struct Case {
        QString search;
        QString tab;
        QStringList expected;
    };
    const Case cases[] = {
        {"", "all", {"Alpha", "Beta", "xaBy", "Gamma"}},
        {"ab", "all", {"Alpha", "xaBy"}},  // preview "ABc", title "xaBy"
        {"zz", "all", {}},
        {"", "unread", {"Alpha", "Gamma"}},
        {"", "mention", {"Beta", "Gamma"}},
        {"", "favorites", {"Alpha", "Gamma"}},
        {"ab", "unread", {"Alpha"}},
        {"", "other", {"Alpha", "Beta", "xaBy", "Gamma"}},
    };
    for (const Case& c : cases) {
        ConversationListModel model;
        model.setConversations(sample());
        model.setFilter(c.search, c.tab);
        EXPECT_EQ(titles(model), c.expected) << c.search.toStdString() << " / " << c.tab.toStdString();
    }
}

// The search keeps lower-cased texts between keystrokes: a renamed conversation or a new
// preview is searched by its new text, whether the list or the search changes next.
TEST(ConversationFilter, ASearchSeesRenamesAndNewPreviews) {
    ConversationListModel model;
    model.setConversations(sample());
    model.setFilter("alp", "all");
    EXPECT_EQ(titles(model), QStringList({"Alpha"}));
    auto list = sample();
    list[0] = conv("1", "Omega", "hello ABc", 3, 0, true);
    list[1] = conv("2", "Beta", "ALPINE trip", 0, 1);
    model.setConversations(list);
    EXPECT_EQ(titles(model), QStringList({"Beta"}));
    model.setFilter("ome", "all");
    EXPECT_EQ(titles(model), QStringList({"Omega"}));
    model.setFilter("nothing", "all");
    EXPECT_EQ(titles(model), QStringList());
}

// Capitals are found by their lower case wherever they stand: after CJK text and punctuation,
// in Latin-1, Greek and full-width Latin, in the title or the preview.
TEST(ConversationFilter, ASearchFindsCapitalsOfEveryScript) {
    ConversationListModel model;
    model.setConversations({conv("1", QStringLiteral("会议 · ABC")), conv("2", QStringLiteral("ÉCOLE")),
                            conv("3", QStringLiteral("ΑΘΗΝΑ")),
                            conv("4", QStringLiteral("Notes"), QStringLiteral("笔记 Ｆｕｌｌ ÀÉ")),
                            conv("5", QStringLiteral("会议 · abc"))});
    const struct {
        QString search;
        QStringList titles;
    } cases[] = {{QStringLiteral("abc"), {QStringLiteral("会议 · ABC"), QStringLiteral("会议 · abc")}},
                 {QStringLiteral("école"), {QStringLiteral("ÉCOLE")}},
                 {QStringLiteral("αθηνα"), {QStringLiteral("ΑΘΗΝΑ")}},
                 {QStringLiteral("ｆｕｌｌ"), {QStringLiteral("Notes")}},
                 {QStringLiteral("àé"), {QStringLiteral("Notes")}}};
    for (const auto& c : cases) {
        model.setFilter(c.search, "all");
        EXPECT_EQ(titles(model), c.titles) << c.search.toStdString();
    }
}

// A new filter replaces the rows in one reset; the hovered and the selected conversation
// keep their marks on the rows they moved to.
TEST(ConversationFilter, ANewFilterResetsOnceAndKeepsHoverAndSelection) {
    ConversationListModel model;
    model.setConversations(sample());
    model.setHoveredRow(2);  // xaBy
    model.setSelectedKey(QStringLiteral("0:3"));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy applied(&model, &ConversationListModel::rowsApplied);
    model.setFilter("ab", "all");
    EXPECT_EQ(titles(model), QStringList({"Alpha", "xaBy"}));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(model.hoveredRow(), 1);
    EXPECT_TRUE(model.data(model.index(1), ConversationListModel::SelectedRole).toBool());
    model.setFilter("beta", "all");
    EXPECT_EQ(model.hoveredRow(), -1);
}

TEST(ConversationFilter, BadgeAndTimeTexts) {
    EXPECT_EQ(unreadBadgeText(0), "");
    EXPECT_EQ(unreadBadgeText(99), "99");
    EXPECT_EQ(unreadBadgeText(100), "99+");
    EXPECT_EQ(mentionBadgeText(0), "");
    EXPECT_EQ(mentionBadgeText(1), "@");
    EXPECT_EQ(mentionBadgeText(3), "@3");
    EXPECT_EQ(mentionBadgeText(250), "@250");
    const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(9, 5), Qt::LocalTime);
    EXPECT_EQ(conversationTimeText(yesterday.toUTC()), "09:05");
    EXPECT_EQ(conversationTimeText(std::nullopt), "");
}

TEST(ConversationListModelTest, ANewListIsAppliedByRowChangesNeverByAReset) {
    ConversationListModel model;
    model.setConversations(sample());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // The same rows as new records: nothing to tell the view.
    model.setConversations(sample());
    EXPECT_EQ(changed.count() + moved.count() + inserted.count() + removed.count(), 0);

    // A message for "xaBy": it moves to the top with a new preview and one unread.
    auto list = sample();
    std::vector<Conversation> next{conv("3", "xaBy", "new message", 1), list[0], list[1], list[3]};
    model.setConversations(next);
    EXPECT_EQ(titles(model), QStringList({"xaBy", "Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(moved.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);

    // One conversation arrives, one goes.
    next = {conv("9", "Delta"), next[0], next[1], next[3]};
    model.setConversations(next);
    EXPECT_EQ(titles(model), QStringList({"Delta", "xaBy", "Alpha", "Gamma"}));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

TEST(ConversationListModelTest, SelectionAndHoverFollowTheirRowsAcrossMoves) {
    ConversationListModel model;
    model.setConversations(sample());
    model.setSelectedKey(QStringLiteral("0:2"));
    model.setHoveredRow(1);
    auto list = sample();
    model.setConversations({list[3], list[0], list[1], list[2]});
    EXPECT_TRUE(model.data(model.index(2), ConversationListModel::SelectedRole).toBool());
    EXPECT_EQ(model.hoveredRow(), 2);
    EXPECT_FALSE(model.data(model.index(0), ConversationListModel::SelectedRole).toBool());
}

TEST(ConversationListModelTest, ARepeatedKeyKeepsItsFirstRow) {
    ConversationListModel model;
    model.setConversations(sample());
    auto list = sample();
    model.setConversations({list[2], list[0], conv("3", "xaBy again"), list[1]});
    EXPECT_EQ(titles(model), QStringList({"xaBy", "Alpha", "Beta"}));
}

// A first list is shown as it came and its lookup tables follow once the loop is back: the rows,
// the selection by key and the lookups read the same meanwhile, and a key listed twice loses
// its later row then.
TEST(ConversationListModelTest, AFirstListIsShownAtOnceAndItsTablesFollowOnTheLoop) {
    ConversationListModel model;
    QListView view;
    view.setModel(&model);
    auto list = sample();
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setConversations({list[0], list[2], list[1], conv("3", "xaBy again")});
    model.setSelectedKey(QStringLiteral("0:3"));
    EXPECT_EQ(titles(model), QStringList({"Alpha", "xaBy", "Beta", "xaBy again"}));
    EXPECT_TRUE(model.data(model.index(1), ConversationListModel::SelectedRole).toBool());
    EXPECT_FALSE(model.data(model.index(2), ConversationListModel::SelectedRole).toBool());
    EXPECT_EQ(model.listedConversation(ConversationType::Private, QStringLiteral("2"))->title(), "Beta");
    EXPECT_EQ(reset.count(), 1);

    finishTables(model);
    EXPECT_EQ(titles(model), QStringList({"Alpha", "xaBy", "Beta"}));
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(view.model()->rowCount(), 3);
    EXPECT_TRUE(model.data(model.index(1), ConversationListModel::SelectedRole).toBool());
    EXPECT_EQ(model.listedConversation(ConversationType::Private, QStringLiteral("3"))->title(), "xaBy");

    // A list without repeats keeps its rows as they are when the tables come.
    ConversationListModel plain;
    plain.setConversations(sample());
    QSignalSpy plainReset(&plain, &QAbstractItemModel::modelReset);
    finishTables(plain);
    EXPECT_EQ(plainReset.count(), 0);
    EXPECT_EQ(titles(plain), QStringList({"Alpha", "Beta", "xaBy", "Gamma"}));
}

namespace {

QStringList keysOf(const ConversationListModel& model) {
    QStringList out;
    for (const auto& c : model.rows()) out << c.localKey();
    return out;
}

std::vector<Conversation> longList(int count) {
    std::vector<Conversation> list;
    for (int i = 0; i < count; ++i)
        list.push_back(conv(QString::number(i), QStringLiteral("c%1").arg(i), QStringLiteral("p%1").arg(i), i % 3));
    return list;
}

}  // namespace

// A first list's tables are built a slice at a time on the loop. Between slices every listed
// conversation is found (by its first row where a key repeats), whether its row was reached or
// not, the selection reads by key and the rows stay as they came; the repeat leaves at the end.
TEST(ConversationListModelTest, TablesBuiltInSlicesAnswerLookupsMidBuild) {
    ConversationListModel model;
    model.setIndexSliceBudget(0);  // 256 rows a slice
    auto list = longList(2000);
    list[1500] = conv("10", "c10 again");
    model.setConversations(list);
    model.setSelectedKey(QStringLiteral("0:1999"));
    int slices = 0;
    while (!model.isIndexed()) {
        ASSERT_LT(++slices, 100);
        SCOPED_TRACE(slices);
        for (const char* target : {"0", "10", "255", "256", "1000", "1999"}) {
            const auto found = model.listedConversation(ConversationType::Private, QString::fromLatin1(target));
            ASSERT_TRUE(found) << target;
            EXPECT_EQ(found->title(), QStringLiteral("c") + QString::fromLatin1(target));
        }
        EXPECT_FALSE(model.listedConversation(ConversationType::Private, QStringLiteral("1500")));
        EXPECT_FALSE(model.listedConversation(ConversationType::Group, QStringLiteral("5")));
        EXPECT_EQ(model.rowCount(), 2000);
        EXPECT_EQ(model.at(1500).title(), "c10 again");
        EXPECT_TRUE(model.data(model.index(1999), ConversationListModel::SelectedRole).toBool());
        QCoreApplication::processEvents();
    }
    EXPECT_GT(slices, 5);
    EXPECT_EQ(model.rowCount(), 1999);
    EXPECT_EQ(model.listedConversation(ConversationType::Private, QStringLiteral("10"))->title(), "c10");
    EXPECT_EQ(model.listedConversation(ConversationType::Private, QStringLiteral("1999"))->title(), "c1999");
    EXPECT_TRUE(model.data(model.index(1998), ConversationListModel::SelectedRole).toBool());

    // A new list in the middle of a build with a few rows left finishes it first and is applied
    // row by row.
    ConversationListModel early;
    early.setIndexSliceBudget(0);
    early.setConversations(longList(1000));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_FALSE(early.isIndexed());
    QSignalSpy reset(&early, &QAbstractItemModel::modelReset);
    auto next = longList(1000);
    std::rotate(next.begin(), next.begin() + 900, next.begin() + 901);  // row 900 to the top
    early.setConversations(next);
    EXPECT_TRUE(early.isIndexed());
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(keysOf(early).mid(0, 3), QStringList({"0:900", "0:0", "0:1"}));
}

namespace {

// The rows a dataChanged covers, each range in turn.
std::vector<int> rowsOfChanges(const QSignalSpy& changes) {
    std::vector<int> rows;
    for (const QList<QVariant>& change : changes) {
        const int first = change.at(0).toModelIndex().row(), last = change.at(1).toModelIndex().row();
        for (int row = first; row <= last; ++row) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<int> selectedRows(const ConversationListModel& model) {
    std::vector<int> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.data(model.index(row), ConversationListModel::SelectedRole).toBool()) rows.push_back(row);
    return rows;
}

}  // namespace

// While a long first list's tables are built, a new selection marks as changed only the rows
// whose look it changes, wherever they are (built or not, a repeated key's rows, under a filter
// set meanwhile): marking every row cost the view a rectangle for each of 100,000.
TEST(ConversationListModelTest, ASelectionDuringTheBuildMarksOnlyTheRowsItChanges) {
    auto list = longList(3000);
    list[2000] = conv("100", "c100 again");  // a repeat, shown until the build ends
    ConversationListModel model;
    QListView view;
    view.setModel(&model);
    model.setIndexSliceBudget(0);  // 256 rows a slice
    model.setConversations(list);
    const struct {
        const char* key;
        int slicesBefore;  // turns of the loop before it
        const char* filter;
    } steps[] = {{"0:10", 0, ""},    {"0:1500", 1, ""}, {"0:100", 1, ""}, {"0:2999", 0, ""},
                 {"1:5", 0, ""},     {"0:12", 0, ""},   {"0:120", 1, "c12"}, {"0:1200", 1, "c12"}};
    std::vector<int> before = selectedRows(model);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        if (*step.filter) model.setFilter(QString::fromLatin1(step.filter), QStringLiteral("all"));
        for (int i = 0; i < step.slicesBefore; ++i) QCoreApplication::processEvents();
        ASSERT_FALSE(model.isIndexed());
        before = selectedRows(model);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setSelectedKey(QString::fromLatin1(step.key));
        const std::vector<int> after = selectedRows(model);
        std::vector<int> changed;
        std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                      std::back_inserter(changed));
        EXPECT_EQ(rowsOfChanges(changes), changed);
    }
    finishTables(model);
    ASSERT_EQ(selectedRows(model).size(), 1u);
    EXPECT_EQ(model.at(selectedRows(model).at(0)).localKey(), "0:1200");
}

// A new list while a long first list's tables are built, or while a search over a long list goes
// on in slices, waits for the last slice instead of finishing them in one block: the rows shown
// stay as they are until then, the store's record of a conversation is the new list's at once,
// and once the slices end the rows, their order and a search are those of the new list; the
// build's end is told once, after the new list. A build with only a few rows left ends at once.
TEST(ConversationListModelTest, ANewListDuringTheBuildWaitsForItsLastSlice) {
    const auto list = longList(12'000);  // longer than a search at once
    auto next = list;  // one message: row 4000 to the top, renamed; row 10 gone
    next.insert(next.begin(), conv("4000", "c4000 renamed", "news", 1));
    next.erase(next.begin() + 4001);
    next.erase(next.begin() + 11);
    QStringList expected;
    for (const Conversation& c : next) expected << c.localKey();
    for (const bool searching : {false, true}) {
        SCOPED_TRACE(searching ? "during a search" : "during the build");
        ConversationListModel model;
        QListView view;
        view.setModel(&model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy finished(&model, &ConversationListModel::indexingFinished);
        model.setIndexSliceBudget(0);  // 256 rows a slice
        model.setConversations(list);
        if (searching) {
            finishTables(model);
            model.setIndexSliceBudget(1);  // a row a slice
            model.setFilter(QStringLiteral("c4"), QStringLiteral("all"));
        } else {
            QCoreApplication::processEvents();
        }
        ASSERT_FALSE(model.isIndexed());
        const qsizetype built = model.indexedRowCount();
        const QStringList shown = keysOf(model);
        model.setConversations(next);
        EXPECT_FALSE(model.isIndexed());
        EXPECT_EQ(model.indexedRowCount(), built);
        EXPECT_EQ(keysOf(model), shown);
        EXPECT_EQ(model.listedConversation(ConversationType::Private, QStringLiteral("4000"))->title(),
                  "c4000 renamed");
        EXPECT_FALSE(model.listedConversation(ConversationType::Private, QStringLiteral("10")));
        model.setIndexSliceBudget(0);
        finished.clear();
        finishTables(model);
        EXPECT_EQ(finished.count(), 1);
        if (searching) {
            QStringList matches;
            for (const Conversation& c : next)
                if (c.title().contains(QLatin1String("c4"))) matches << c.localKey();
            EXPECT_EQ(keysOf(model), matches);
            model.setFilter({}, QStringLiteral("all"));
            finishTables(model);
        }
        EXPECT_EQ(keysOf(model), expected);
        EXPECT_EQ(model.at(0).title(), "c4000 renamed");
        model.setFilter(QStringLiteral("renamed"), QStringLiteral("all"));
        finishTables(model);
        EXPECT_EQ(keysOf(model), QStringList({"0:4000"}));
    }

    // Two lists while the build runs: the later one is shown, and a list that comes after the
    // build has ended but before the one waiting is applied replaces it, the end told once.
    ConversationListModel model;
    QSignalSpy finished(&model, &ConversationListModel::indexingFinished);
    model.setIndexSliceBudget(0);
    model.setConversations(list);
    model.setConversations(next);
    auto last = next;
    last.erase(last.begin());
    model.setConversations(last);
    for (int turn = 0; turn < 1000 && model.indexedRowCount() < qsizetype(list.size()); ++turn)
        QCoreApplication::processEvents();
    ASSERT_FALSE(model.isIndexed());  // the build has ended, the list waits for its turn
    EXPECT_EQ(finished.count(), 0);
    model.setConversations(list);
    EXPECT_TRUE(model.isIndexed());
    EXPECT_EQ(finished.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(model.rowCount(), int(list.size()));
    EXPECT_EQ(model.at(0).localKey(), "0:0");

    // Few rows left: the build ends at once and the new list is applied.
    ConversationListModel small;
    const auto smallList = longList(1000);
    small.setConversations(smallList);
    auto smallNext = smallList;  // one message: row 400 to the top, renamed
    smallNext.insert(smallNext.begin(), conv("400", "c400 renamed", "news", 1));
    smallNext.erase(smallNext.begin() + 401);
    small.setConversations(smallNext);
    EXPECT_TRUE(small.isIndexed());
    QStringList smallExpected;
    for (const Conversation& c : smallNext) smallExpected << c.localKey();
    EXPECT_EQ(keysOf(small), smallExpected);
}

// A long list of new records (the server's list read again) is applied in slices on the loop,
// not in one block: between slices the rows are a list of their own, the selection and the
// hover stay on their conversations and the view keeps its place; at the end the rows are the
// filter's matches of the list, as a list applied at once shows them. A list handed in
// meanwhile follows it; a filter set meanwhile, before or after the new tables are swapped in,
// applies the list under the new filter.
TEST(ConversationListModelTest, ALongListOfNewRecordsIsAppliedInSlices) {
    const auto list = longList(12'000);
    auto next = longList(12'000);  // the same conversations, every record new
    next[7000] = conv("7000", "c7000 renamed", "p7000", 1);
    next.erase(next.begin() + 200);
    std::rotate(next.begin(), next.begin() + 4999, next.begin() + 5000);  // 5000 to the top
    next.push_back(conv("new", "c new", "p", 2));
    ASSERT_EQ(next[0].targetId(), "5000");
    auto later = next;  // one more message, its records shared with `next`
    later.erase(std::find_if(later.begin(), later.end(),
                             [](const Conversation& c) { return c.targetId() == QLatin1String("9000"); }));
    later.insert(later.begin(), conv("9000", "c9000", "later", 1));

    enum class Meanwhile { nothing, list, filter };
    struct Case {
        const char* name;
        QString search;
        QString tab;
        Meanwhile meanwhile;
        int turn;  // of the thing meanwhile
    };
    const Case cases[] = {
        {"all", {}, QStringLiteral("all"), Meanwhile::nothing, 0},
        {"unread", {}, QStringLiteral("unread"), Meanwhile::nothing, 0},
        {"search", QStringLiteral("7"), QStringLiteral("all"), Meanwhile::nothing, 0},
        {"a list early", {}, QStringLiteral("all"), Meanwhile::list, 3},
        {"a list late", {}, QStringLiteral("all"), Meanwhile::list, 120},
        {"a filter early", {}, QStringLiteral("all"), Meanwhile::filter, 3},
        {"a filter late", {}, QStringLiteral("all"), Meanwhile::filter, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationListModel model;
        QListView view;
        view.resize(300, 600);
        view.setModel(&model);
        view.show();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setFilter(c.search, c.tab);
        model.setConversations(list);
        finishTables(model);
        // Both listed under every filter of the cases.
        const QString selectedKey = QStringLiteral("0:6007");
        const QString hoveredKey = QStringLiteral("0:6017");
        model.setSelectedKey(selectedKey);
        const auto rowOf = [&model](const QString& key) { return int(keysOf(model).indexOf(key)); };
        ASSERT_GE(rowOf(hoveredKey), 0);
        model.setHoveredRow(rowOf(hoveredKey));
        QCoreApplication::processEvents();
        view.scrollTo(model.index(rowOf(hoveredKey)), QAbstractItemView::PositionAtTop);
        const int scrolled = view.verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy finished(&model, &ConversationListModel::indexingFinished);

        model.setIndexSliceBudget(0);  // 256 rows a slice
        model.setConversations(next);
        QString search = c.search;
        const std::vector<Conversation>* shownList = &next;
        int turns = 0;
        while (!model.isIndexed()) {
            ASSERT_LT(++turns, 1000);
            if (turns == c.turn && c.meanwhile == Meanwhile::list) {
                model.setConversations(later);
                shownList = &later;
            }
            if (turns == c.turn && c.meanwhile == Meanwhile::filter) {
                search = QStringLiteral("60");
                model.setFilter(search, c.tab);
            }
            const std::vector<int> selected = selectedRows(model);
            ASSERT_LE(selected.size(), 1u) << "turn " << turns;
            if (!selected.empty()) {
                ASSERT_EQ(model.at(selected[0]).localKey(), selectedKey) << "turn " << turns;
            }
            QCoreApplication::processEvents();
        }
        EXPECT_GT(turns, 2) << "applied in one block";
        QStringList expected;
        std::vector<const Conversation*> records;
        for (const Conversation& record : *shownList) {
            if (!conversationPassesFilter(record, search, c.tab)) continue;
            expected << record.localKey();
            records.push_back(&record);
        }
        ASSERT_EQ(keysOf(model), expected);
        for (int row = 0; row < model.rowCount(); ++row)
            ASSERT_TRUE(model.at(row).isSameRecord(*records[size_t(row)])) << "row " << row;
        EXPECT_EQ(selectedRows(model), std::vector<int>({rowOf(selectedKey)}));
        if (c.meanwhile != Meanwhile::filter) {
            EXPECT_EQ(model.hoveredRow(), rowOf(hoveredKey));
            EXPECT_EQ(reset.count(), 0);
            EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
            EXPECT_GE(finished.count(), 1);
        }
        EXPECT_EQ(model.listedConversation(ConversationType::Private, QStringLiteral("7000"))->title(),
                  "c7000 renamed");
        EXPECT_FALSE(model.listedConversation(ConversationType::Private, QStringLiteral("200")));
    }
}

// A slice reads the time before every row, so it ends at most a row past its budget however
// slow the rows are, and the set-up of the tables counts in the first: with a budget spent at
// once, the first slice builds no row and every later one a single row, and a filter set
// mid-build looks at one more built row a turn.
TEST(ConversationListModelTest, ASliceEndsAtMostOneRowPastItsBudget) {
    ConversationListModel model;
    model.setIndexSliceBudget(1);
    model.setConversations(longList(600));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.indexedRowCount(), 0);  // the set-up alone
    for (int turn = 1; turn <= 3; ++turn) {
        QCoreApplication::processEvents();
        EXPECT_EQ(model.indexedRowCount(), turn);
    }
    model.setFilter(QStringLiteral("c"), QStringLiteral("all"));  // every row matches
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.indexedRowCount(), 3);
    for (int turn = 1; turn <= 5; ++turn) {
        QCoreApplication::processEvents();
        EXPECT_EQ(model.rowCount(), 1 + turn);
        EXPECT_LE(model.indexedRowCount(), 3 + turn);
    }
    ASSERT_FALSE(model.isIndexed());
    model.setIndexSliceBudget(0);
    finishTables(model);
    EXPECT_EQ(model.rowCount(), 600);
    EXPECT_EQ(model.indexedRowCount(), 600);
}

// A filter set while a first list's tables are built serves from the rows built so far and goes
// on with the slices: the rows shown are at every turn the first matches of the whole list, in
// order (a key listed twice keeps its first row), and once the build ends they are every match,
// as a filter of the whole list gives. A key typed before the first slice already shows matches.
TEST(ConversationListModelTest, AFilterSetWhileTheTablesAreBuiltEndsWithEveryMatchInOrder) {
    auto list = longList(3000);
    for (int i = 5; i < 3000; i += 97)  // capitals
        list[size_t(i)] = conv(QString::number(i), QStringLiteral("Team C%1").arg(i),
                               QStringLiteral("MEETING %1").arg(i), 1);
    list[2500] = conv("17", "c17 again", "p17");  // a repeat: never shown
    const struct {
        QString search, tab;
        int changeAt;  // slices before the filter, -1: before the first one
    } cases[] = {
        {"c7", "all", -1}, {"77", "all", 2}, {"c1", "unread", 3}, {"", "unread", 1}, {"meeting", "all", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(c.search + " / " + c.tab).toStdString());
        ConversationListModel whole;
        whole.setConversations(list);
        finishTables(whole);
        whole.setFilter(c.search, c.tab);
        const QStringList expected = keysOf(whole);
        ASSERT_GT(expected.size(), 3);

        ConversationListModel model;
        QListView view;
        view.setModel(&model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setIndexSliceBudget(0);  // 256 rows a slice
        model.setConversations(list);
        for (int i = 0; i < c.changeAt; ++i) QCoreApplication::processEvents();
        ASSERT_FALSE(model.isIndexed());
        model.setFilter(c.search, c.tab);
        EXPECT_GT(model.rowCount(), 0);
        int slices = 0;
        while (!model.isIndexed()) {
            ASSERT_LT(++slices, 100);
            const QStringList shown = keysOf(model);
            ASSERT_LE(shown.size(), expected.size());
            ASSERT_EQ(shown, expected.mid(0, shown.size())) << "after slice " << slices;
            EXPECT_EQ(view.model()->rowCount(), shown.size());
            QCoreApplication::processEvents();
        }
        EXPECT_GT(slices, 3);
        EXPECT_EQ(keysOf(model), expected);
        // And the next keystroke, on the whole list.
        model.setFilter(c.search + "0", c.tab);
        whole.setFilter(c.search + "0", c.tab);
        EXPECT_EQ(keysOf(model), keysOf(whole));
    }
}

// A keystroke over a list too long to search within a frame shows the first matches at once and
// finds the rest in slices, in the order a search of the whole list gives; a new list or the
// next keystroke meanwhile takes over from where it is.
TEST(ConversationListModelTest, AFilterOverALongBuiltListGoesOnInSlicesAndEndsWithEveryMatchInOrder) {
    const int count = 30'000;
    const auto list = longList(count);
    QStringList expected;  // "c7": titles holding it, in the list's order
    for (const Conversation& c : list)
        if (c.title().contains(QLatin1String("c7"))) expected << c.localKey();
    ASSERT_GT(expected.size(), 1000);

    ConversationListModel model;
    QListView view;
    view.setModel(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setConversations(list);
    finishTables(model);
    model.setSelectedKey(QStringLiteral("0:7"));
    // Well below what the whole list takes on any machine, so the filter cannot end at once.
    model.setIndexSliceBudget(100'000);
    model.setFilter(QStringLiteral("c7"), QStringLiteral("all"));
    EXPECT_FALSE(model.isIndexed());
    EXPECT_LT(model.rowCount(), expected.size());
    // The first match is eight rows in: a slice the machine preempted may stop short of it, so
    // it is looked for within the first few turns rather than strictly in the first.
    for (int turn = 0; model.rowCount() == 0 && turn < 10; ++turn) QCoreApplication::processEvents();
    ASSERT_GT(model.rowCount(), 0);
    EXPECT_TRUE(model.data(model.index(0), ConversationListModel::SelectedRole).toBool());
    int slices = 0;
    while (!model.isIndexed()) {
        ASSERT_LE(++slices, count);  // every slice looks at a row at least
        const QStringList shown = keysOf(model);
        ASSERT_EQ(shown, expected.mid(0, shown.size())) << "after slice " << slices;
        QCoreApplication::processEvents();
    }
    EXPECT_GE(slices, 1);
    EXPECT_EQ(keysOf(model), expected);
    EXPECT_TRUE(model.data(model.index(0), ConversationListModel::SelectedRole).toBool());

    // The next keystroke while slices run; then a new list while they run.
    model.setFilter(QStringLiteral("c7"), QStringLiteral("unread"));
    model.setFilter(QStringLiteral("c77"), QStringLiteral("all"));
    ASSERT_FALSE(model.isIndexed());
    auto next = list;
    next[1] = conv("1", "c77 renamed", "p1");
    model.setConversations(next);
    EXPECT_FALSE(model.isIndexed());  // applied after the search's last slice
    model.setIndexSliceBudget(0);
    finishTables(model);
    QStringList nextExpected;
    for (const Conversation& c : next)
        if (c.title().contains(QLatin1String("c77"))) nextExpected << c.localKey();
    EXPECT_EQ(keysOf(model), nextExpected);
}

// The store's watch hands on lists that share every unchanged row's record: a message for one
// conversation of a long list costs its row, not a walk that filters and compares every row.
TEST(ConversationListModelTest, OneChangedRowOfALongListIsTheOnlyRowLookedAt) {
    ConversationListModel model;
    auto list = longList(1000);
    model.setConversations(list);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const qint64 before = model.rowsExamined();

    Conversation fresh = conv("500", "c500", "news", 1);
    list.erase(list.begin() + 500);
    list.insert(list.begin(), fresh);
    model.setConversations(list);
    EXPECT_EQ(model.rowsExamined() - before, 2);  // the record that went and the one that came
    EXPECT_EQ(model.at(0).preview(), "news");
    EXPECT_EQ(model.at(501).title(), "c501");
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 0);
}

// A list of new records repaints a row only where something the row shows changed, one field
// at a time, in few rows (compared one by one) and in many (the whole comparison).
TEST(ConversationListModelTest, ANewRecordRepaintsItsRowOnlyWhenWhatItShowsChanged) {
    const auto record = [](int i) {
        ConversationFields f;
        f.targetId = QString::number(i);
        f.serverId = QStringLiteral("s") + f.targetId;
        f.type = i % 2 ? ConversationType::Group : ConversationType::Private;
        f.title = QStringLiteral("t%1").arg(i);
        f.preview = QStringLiteral("p%1").arg(i);
        f.avatarUrl = QStringLiteral("https://a.test/%1.png").arg(i);
        f.memberAvatars = {QStringLiteral("m1"), QStringLiteral("m2")};
        f.lastMessageAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 - i * 1000LL);
        f.unreadCount = 1;
        return f;
    };
    const std::vector<std::pair<const char*, std::function<void(ConversationFields&)>>> edits{
        {"title", [](ConversationFields& f) { f.title += u'x'; }},
        {"preview", [](ConversationFields& f) { f.preview += u'x'; }},
        {"unread", [](ConversationFields& f) { ++f.unreadCount; }},
        {"mentions", [](ConversationFields& f) { ++f.mentionUnreadCount; }},
        {"pinned", [](ConversationFields& f) { f.isPinned = true; }},
        {"muted", [](ConversationFields& f) { f.isMuted = true; }},
        {"strong notify", [](ConversationFields& f) { f.isStrongNotify = true; }},
        {"time", [](ConversationFields& f) { f.lastMessageAt = f.lastMessageAt->addSecs(1); }},
        {"no time", [](ConversationFields& f) { f.lastMessageAt.reset(); }},
        {"avatar", [](ConversationFields& f) { f.avatarUrl.clear(); }},
        {"member avatars", [](ConversationFields& f) { f.memberAvatars = {QStringLiteral("m1,m2")}; }},
        {"server id", [](ConversationFields& f) { f.serverId = QStringLiteral("local:") + f.targetId; }},
        {"system account tag", [](ConversationFields& f) { f.isSystemAccount = true; }},
        {"nothing", [](ConversationFields&) {}},
    };
    for (const int count : {4, 200}) {
        for (const auto& [name, edit] : edits) {
            SCOPED_TRACE(std::string(name) + " among " + std::to_string(count));
            ConversationListModel model;
            std::vector<Conversation> list;
            for (int i = 0; i < count; ++i) list.emplace_back(record(i));
            model.setConversations(list);
            finishTables(model);
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            std::vector<Conversation> next;
            for (int i = 0; i < count; ++i) {
                ConversationFields f = record(i);
                if (i == 2) edit(f);
                next.emplace_back(f);
            }
            model.setConversations(next);
            const bool shown = std::strncmp(name, "nothing", 7) != 0;
            ASSERT_EQ(changed.count(), shown ? 1 : 0);
            if (shown) {
                EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2);
            }
            EXPECT_TRUE(model.at(2).isSameRecord(next[2]));
        }
    }
}

// Small changes of every kind, under a filter, leave the rows a model given the whole list
// shows.
TEST(ConversationListModelTest, RowByRowChangesEndWhereTheWholeListWouldUnderAFilter) {
    for (const QString& tab : {QStringLiteral("all"), QStringLiteral("unread")}) {
        SCOPED_TRACE(tab.toStdString());
        ConversationListModel model;
        model.setFilter({}, tab);
        model.setSelectedKey(QStringLiteral("0:7"));
        auto list = longList(60);
        model.setConversations(list);
        quint32 seed = 7;
        auto next = [&seed](int bound) {
            seed = seed * 1'103'515'245u + 12'345u;
            return int((seed >> 8) % quint32(bound));
        };
        for (int round = 0; round < 200; ++round) {
            const int kind = next(5);
            const int at = next(int(list.size()));
            if (kind == 0) {  // a message: the row moves up with a new count
                Conversation c = list[size_t(at)].copyWith({.preview = QStringLiteral("r%1").arg(round),
                                                            .unreadCount = next(2)});
                list.erase(list.begin() + at);
                list.insert(list.begin() + next(at + 1), c);
            } else if (kind == 4) {  // unpinned: the row moves down
                Conversation c = list[size_t(at)].copyWith({.isPinned = false});
                list.erase(list.begin() + at);
                list.insert(list.begin() + at + next(int(list.size()) - at + 1), c);
            } else if (kind == 1) {  // read in place
                list[size_t(at)] = list[size_t(at)].copyWith({.unreadCount = 0});
            } else if (kind == 2 && list.size() > 10) {  // deleted
                list.erase(list.begin() + at);
            } else {  // a new conversation
                list.insert(list.begin() + at, conv(QStringLiteral("n%1").arg(round), "new", {}, next(2)));
            }
            model.setConversations(list);
            ConversationListModel whole;
            whole.setFilter({}, tab);
            whole.setConversations(list);
            ASSERT_EQ(keysOf(model), keysOf(whole)) << "round " << round;
            for (int row = 0; row < model.rowCount(); ++row)
                ASSERT_EQ(model.at(row).rowSignature(), whole.at(row).rowSignature());
        }
        EXPECT_TRUE(model.data(model.index(keysOf(model).indexOf("0:7")), ConversationListModel::SelectedRole).toBool() ||
                    !keysOf(model).contains("0:7"));
    }
}

// A changed record among shared ones (the store watch's lists) is searched by its new text,
// on the change and at every later keystroke, and is the record the model gives for its key.
TEST(ConversationFilter, OneChangedRowIsSearchedAndLookedUpByItsNewRecord) {
    ConversationListModel model;
    auto list = longList(1000);
    model.setConversations(list);
    finishTables(model);
    model.setFilter("c70", "all");  // c70 and c700-c709
    ASSERT_EQ(model.rowCount(), 11);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    list[700] = list[700].copyWith({.title = QStringLiteral("Renamed")});
    list[5] = list[5].copyWith({.title = QStringLiteral("c70 too")});
    model.setConversations(list);
    EXPECT_EQ(reset.count(), 0);  // applied row by row
    EXPECT_EQ(titles(model), QStringList({"c70 too", "c70", "c701", "c702", "c703", "c704", "c705", "c706", "c707",
                                          "c708", "c709"}));
    EXPECT_EQ(model.listedConversation(ConversationType::Private, "700")->title(), "Renamed");
    EXPECT_FALSE(model.listedConversation(ConversationType::Group, "700").has_value());

    model.setFilter("c700", "all");
    EXPECT_EQ(titles(model), QStringList());
    model.setFilter("renamed", "all");
    EXPECT_EQ(titles(model), QStringList({"Renamed"}));
    model.setFilter("c5", "all");
    EXPECT_FALSE(titles(model).contains("c70 too"));
    EXPECT_TRUE(titles(model).contains("c50"));
}

// Keys met one at a time grow the model's table of ids many times over; every conversation,
// a private and a group one sharing a target among them, is still found by its identity, and
// a key met only by the selection takes no listed conversation's place.
TEST(ConversationListModelTest, KeysMetOneAtATimeAreAllFoundAgain) {
    ConversationListModel model;
    QList<Conversation> list;
    for (int i = 0; i < 300; ++i) {
        ConversationFields f;
        f.targetId = QString::number(i / 2);
        f.serverId = QStringLiteral("s%1").arg(i);
        f.type = i % 2 ? ConversationType::Group : ConversationType::Private;
        f.title = QStringLiteral("t%1").arg(i);
        list.prepend(Conversation(f));
        model.setConversations(list);
        if (i == 150) model.setSelectedKey(QStringLiteral("0:only-selected"));
    }
    ASSERT_EQ(model.rowCount(), 300);
    for (int i = 0; i < 300; ++i) {
        const auto type = i % 2 ? ConversationType::Group : ConversationType::Private;
        const auto found = model.listedConversation(type, QString::number(i / 2));
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(found->title(), QStringLiteral("t%1").arg(i));
    }
    EXPECT_FALSE(model.listedConversation(ConversationType::Private, QStringLiteral("only-selected")));
    EXPECT_FALSE(model.listedConversation(ConversationType::Private, QStringLiteral("150")));
}

// The badges, tiles and flags a row copies from kept pixmaps: a row painted again looks as it
// did, and rows that differ in a badge, an initial, a flag or the theme do not look alike.
TEST(ConversationRowPainting, KeptShapesFollowWhatEachRowShows) {
    const auto paintRow = [](const Conversation& conversation, bool dark = false) {
        ConversationListModel model;
        model.setConversations({conversation});
        QListView view;
        view.setUniformItemSizes(true);
        view.setItemDelegate(new ConversationRowDelegate(&view));
        view.setModel(&model);
        view.setProperty("orvaneThemeDark", dark);
        view.resize(312, ConversationListModel::kRowHeight);
        return view.grab().toImage();
    };
    const QImage three = paintRow(conv("1", "Alpha", "hi", 3));
    EXPECT_EQ(paintRow(conv("1", "Alpha", "hi", 3)), three);
    EXPECT_NE(paintRow(conv("1", "Alpha", "hi", 5)), three);
    EXPECT_NE(paintRow(conv("1", "Beta", "hi", 3)).copy(0, 0, 60, 60), three.copy(0, 0, 60, 60));
    EXPECT_NE(paintRow(conv("1", "Alpha", "hi", 3, 0, true)), three);
    EXPECT_NE(paintRow(conv("1", "Alpha", "hi", 3), true), three);
}

namespace {

// A view of painted rows, all of them in sight at once.
struct KeptRowsList {
    static constexpr int kRows = 12;
    ConversationListModel model;
    QListView view;
    ConversationRowDelegate* delegate = new ConversationRowDelegate(&view);

    explicit KeptRowsList(const std::vector<Conversation>& rows, int width = 312) {
        view.setUniformItemSizes(true);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setItemDelegate(delegate);
        view.setModel(&model);
        view.resize(width, kRows * ConversationListModel::kRowHeight);
        model.setConversations(rows);
        finishTables(model);
    }
    KeptRowsList& look(const QString& selectedKey, int hoveredRow) {
        model.setSelectedKey(selectedKey);
        model.setHoveredRow(hoveredRow);
        return *this;
    }
    // Every row painted again, as a repaint of the whole view asks.
    QImage paint() { return view.grab().toImage(); }
    // One row painted by the delegate alone on a device of the given pixel ratio.
    QImage paintRow(int row, qreal ratio) {
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.rect = QRect(0, 0, view.width(), ConversationListModel::kRowHeight);
        QPixmap pixmap(option.rect.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        QPainter painter(&pixmap);
        delegate->paint(&painter, option, model.index(row));
        painter.end();
        return pixmap.toImage();
    }
    qint64 drawn() const { return qint64(delegate->rowsDrawn()); }
    static QImage row(const QImage& shot, int at) {
        return shot.copy(0, at * ConversationListModel::kRowHeight, shot.width(),
                         ConversationListModel::kRowHeight);
    }
};

// Pictures fetched only once the test lets them through.
struct GatedAvatars {
    std::shared_ptr<QTimer> gate = std::make_shared<QTimer>();
    GatedAvatars() {
        QImage red(40, 40, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        AppImageLoader::instance().clearCache();
        AppImageLoader::instance().setFetcher([gate = gate, png](const QUrl&) -> QCoro::Task<QByteArray> {
            co_await qCoro(gate.get(), &QTimer::timeout);
            co_return png;
        });
        gate->setSingleShot(true);
    }
    ~GatedAvatars() {
        AppImageLoader::instance().setFetcher({});
        AppImageLoader::instance().clearCache();
    }
    void release() { gate->start(0); }
};

}  // namespace

// Each row is kept as painted and copied while it stays: a repaint draws only the rows whose
// record or look changed (one changed record among many, a selection and a hover), and every
// kept row is drawn anew after a theme switch, a width change, a pixel-ratio change and an
// avatar load. Each row drawn again looks as a fresh view draws it.
TEST(ConversationRowPainting, AKeptRowIsDrawnAgainOnceItsRecordOrLookChanges) {
    constexpr int kRows = KeptRowsList::kRows;
    ui_test::ApplicationThemeScope theme;
    theme.apply(AppTheme::light());
    GatedAvatars avatars;
    std::vector<Conversation> rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back(conv(QString::number(i), QStringLiteral("会话 %1").arg(i),
                            QStringLiteral("预览 %1").arg(i), i % 3));
    ConversationFields withAvatar = rows[2].fields();
    withAvatar.avatarUrl = QStringLiteral("https://cdn.example.com/a.png");
    rows[2] = Conversation(withAvatar);

    KeptRowsList kept(rows);
    const QImage first = kept.paint();
    EXPECT_EQ(kept.drawn(), kRows);
    EXPECT_EQ(kept.paint(), first);
    EXPECT_EQ(kept.drawn(), kRows) << "an unchanged row is copied";

    // One changed record among many draws that row alone.
    rows[7] = rows[7].copyWith({.unreadCount = 9});
    kept.model.setConversations(rows);
    QImage shot = kept.paint();
    EXPECT_EQ(kept.drawn(), kRows + 1);
    EXPECT_EQ(KeptRowsList::row(shot, 7), KeptRowsList::row(KeptRowsList(rows).paint(), 7));
    EXPECT_NE(KeptRowsList::row(shot, 7), KeptRowsList::row(first, 7));
    for (int i = 0; i < kRows; ++i) {
        if (i != 7) {
            EXPECT_EQ(KeptRowsList::row(shot, i), KeptRowsList::row(first, i)) << i;
        }
    }

    // A selection and a hover draw their two rows.
    kept.look(QStringLiteral("0:9"), 0);
    shot = kept.paint();
    EXPECT_EQ(kept.drawn(), kRows + 3);
    EXPECT_EQ(shot, KeptRowsList(rows).look(QStringLiteral("0:9"), 0).paint());

    // A theme switch draws every row again, in the new theme.
    qint64 before = kept.drawn();
    theme.apply(AppTheme::dark());
    shot = kept.paint();
    EXPECT_EQ(kept.drawn(), before + kRows);
    EXPECT_EQ(shot, KeptRowsList(rows).look(QStringLiteral("0:9"), 0).paint());

    // So does a new width.
    before = kept.drawn();
    kept.view.resize(280, kept.view.height());
    shot = kept.paint();
    EXPECT_EQ(kept.drawn(), before + kRows);
    EXPECT_EQ(shot, KeptRowsList(rows, 280).look(QStringLiteral("0:9"), 0).paint());

    // And a device of another pixel ratio, once; the row is copied again after that.
    before = kept.drawn();
    const QImage sharp = kept.paintRow(4, 2);
    EXPECT_EQ(kept.drawn(), before + 1);
    EXPECT_EQ(sharp, KeptRowsList(rows, 280).paintRow(4, 2));
    EXPECT_EQ(kept.paintRow(4, 2), sharp);
    EXPECT_EQ(kept.drawn(), before + 1);

    // An avatar that loaded: its row is drawn again and shows the picture.
    EXPECT_NE(shot.pixelColor(ConversationRowDelegate::avatarRect(QRect(0, 2 * 60, 280, 60)).center()),
              QColor(Qt::red));
    avatars.release();
    ASSERT_TRUE(testing_support::waitUntil([&] { return kept.model.avatarGeneration() > 0; }));
    before = kept.drawn();
    shot = kept.paint();
    EXPECT_GE(kept.drawn(), before + 1);
    EXPECT_EQ(shot.pixelColor(ConversationRowDelegate::avatarRect(QRect(0, 2 * 60, 280, 60)).center()),
              QColor(Qt::red));
    before = kept.drawn();
    EXPECT_EQ(kept.paint(), shot);
    EXPECT_EQ(kept.drawn(), before);
}
