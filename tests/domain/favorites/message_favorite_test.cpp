// Favourites: the strict record, its title, and the filter by category and query.
#include "domain/favorites/message_favorite.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The id is the kind followed by the summary, so two favourites with the same pair share an id.
// Leaving out the creation time gives a favourite without one. The other fields keep their
// defaults.
MessageFavorite favorite(const char* kind, const char* summary = "", std::optional<QDateTime> created = {}) {
    MessageFavorite f;
    f.id = QString::fromUtf8(kind) + QString::fromUtf8(summary);
    f.messageKind = QString::fromUtf8(kind);
    f.messageSummary = QString::fromUtf8(summary);
    f.createdAt = created;
    return f;
}

}  // namespace

TEST(MessageFavorite, ReadsIdsLenientlyAndEverythingElseStrictly) {
    // Only the id changes its kind, from 15 to the text 15. The type takes 2.0 because that is a
    // JSON number with a whole value.
    const MessageFavorite f = MessageFavorite::fromJson({{"id", 15},
                                                         {"messageType", 2.0},
                                                         {"msgType", "image"},
                                                         {"createTime", "2024-03-01T09:30:00"},
                                                         {"originalMessageDeleted", true}});
    EXPECT_EQ(f.id, QStringLiteral("15"));
    EXPECT_EQ(f.messageType, 2);
    EXPECT_EQ(f.messageKind, QStringLiteral("image"));
    EXPECT_TRUE(f.createdAt.has_value());
    EXPECT_TRUE(f.originalMessageDeleted);
    // Each object holds a single bad field, so each one must be enough to fail the read. A time
    // that cannot be read also throws here instead of giving an empty value.
    for (const Json& bad : {Json{{"targetNickname", 5}}, Json{{"originalMessageDeleted", 1}},
                            Json{{"messageType", "2"}}, Json{{"sendTime", "yesterday"}}})
        EXPECT_THROW(MessageFavorite::fromJson(bad), JsonMappingError) << bad.dump();
}

TEST(MessageFavorite, TitlesNameTheGroupOrThePeer) {
    MessageFavorite f;
    // Type 2 makes the title the group's name, or a general word for a group chat when the name is
    // empty.
    f.messageType = 2;
    EXPECT_EQ(f.title(), QStringLiteral("群聊"));
    f.groupName = QStringLiteral("研发部");
    EXPECT_EQ(f.title(), QStringLiteral("研发部"));
    f.messageType = 1;
    f.targetNickname = QStringLiteral("李娜");
    EXPECT_EQ(f.title(), QStringLiteral("李娜"));
    // The group name is still set at this point, so the result shows that the type decides, not
    // whichever name happens to be filled.
    f.messageType = 0;
    f.targetNickname.clear();
    EXPECT_EQ(f.title(), QStringLiteral("单聊"));
}

TEST(FilterFavorites, CategoriesTakeTheirKindsAndTheQueryAnyCase) {
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0));
    // One favourite for each kind, plus an empty kind that no category but all takes. " Link "
    // checks that the kind is matched without blanks and case. Only the last two have a creation
    // time, six and eight days back.
    const QList<MessageFavorite> all{
        favorite(" Link "),        favorite("image"),        favorite("video"),    favorite("file"),
        favorite("call"),          favorite("audio"),        favorite("location"), favorite("html", "Hello World"),
        favorite("workflow_card"), favorite("table"),        favorite(""),
        favorite("text", "", now.addDays(-6)),               favorite("text", "", now.addDays(-8))};
    // Returns the kinds of the favourites that pass, in list order. They are trimmed here because
    // the record keeps the text as it was given.
    auto kinds = [&](FavoriteCategory category, const QString& query = {}) {
        QStringList out;
        for (const MessageFavorite& f : filterFavorites(all, category, query, now)) out << f.messageKind.trimmed();
        return out;
    };
    EXPECT_EQ(kinds(FavoriteCategory::all).size(), all.size());
    EXPECT_EQ(kinds(FavoriteCategory::links), QStringList{"Link"});
    EXPECT_EQ(kinds(FavoriteCategory::media), (QStringList{"image", "video"}));
    EXPECT_EQ(kinds(FavoriteCategory::files), QStringList{"file"});
    EXPECT_EQ(kinds(FavoriteCategory::audio), (QStringList{"call", "audio"}));
    EXPECT_EQ(kinds(FavoriteCategory::locations), QStringList{"location"});
    EXPECT_EQ(kinds(FavoriteCategory::text), (QStringList{"html", "text", "text"}));
    EXPECT_EQ(kinds(FavoriteCategory::cards), (QStringList{"workflow_card", "table"}));
    // The text from six days ago stays and the one from eight days ago drops out. Favourites
    // without a creation time are not recent.
    EXPECT_EQ(kinds(FavoriteCategory::recent), QStringList{"text"});  // within 7 days only
    // The query is trimmed and matched in any case against the summary "Hello World". Category and
    // query must both match.
    EXPECT_EQ(kinds(FavoriteCategory::text, QStringLiteral("  WORLD ")), QStringList{"html"});
    // None of these records has a group or peer name, so they all share this title and all match.
    EXPECT_EQ(kinds(FavoriteCategory::all, QStringLiteral("单聊")).size(), all.size());  // the title is searched
    // The sidebar's counts are the filter's, category by category.
    const FavoriteCategoryCounts counts = countFavorites(all, now);
    // The index into the counts is the numeric value of the category, so the enum values must run
    // from 0 without gaps.
    for (int c = 0; c < int(counts.size()); ++c)
        EXPECT_EQ(counts[c], filterFavorites(all, FavoriteCategory(c), {}, now).size()) << c;
}

// Seven days are counted in real time, not on the clock: across the spring change a week
// back from 12:00 summer time is 11:00 winter time. Creation times read without a zone are
// local clock readings; times with one are instants.
TEST(FilterFavorites, RecentCountsRealTimeAcrossADaylightSavingChange) {
    // Set before any local time is built, since the zone decides which instant a local reading
    // means.
    testing_support::ScopedTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 4, 1), QTime(12, 0), Qt::LocalTime);
    // Now is 12:00 at +02:00, that is 10:00 UTC. Seven days of 24 hours back is 10:00 UTC on 25
    // March, a local 11:00 at +01:00. That instant itself is out and one second later is in, so
    // 18:00:01+08:00, which is 10:00:01 UTC, counts. A creation time after now counts too, as
    // there is no upper limit.
    const struct {
        const char* created;
        bool recent;
    } cases[] = {
        {"2026-03-25T11:00:00", false},     {"2026-03-25T11:00:01", true},
        {"2026-03-25T11:59:00", true},      {"2026-03-25T10:59:59", false},
        {"2026-03-25T10:00:00Z", false},    {"2026-03-25T10:00:01Z", true},
        {"2026-03-25T18:00:01+08:00", true}, {"2026-03-31T23:00:00", true},
        {"2026-04-02T00:00:00", true},      {"2025-03-25T12:00:00", false},
    };
    QList<MessageFavorite> all;
    for (const auto& c : cases) {
        // Qt reads a text without a zone as a local clock reading.
        const MessageFavorite f = favorite("text", c.created, QDateTime::fromString(QString::fromLatin1(c.created), Qt::ISODate));
        // Guards the table: a mistyped time would otherwise look like a fault of the filter.
        ASSERT_TRUE(f.createdAt->isValid()) << c.created;
        // Each favourite is filtered alone first, so that a failure names its row; the whole list
        // is then checked against the count.
        EXPECT_EQ(filterFavorites({f}, FavoriteCategory::recent, {}, now).size(), c.recent ? 1 : 0) << c.created;
        all << f;
    }
    const QList<MessageFavorite> recent = filterFavorites(all, FavoriteCategory::recent, {}, now);
    EXPECT_EQ(countFavorites(all, now)[size_t(FavoriteCategory::recent)], recent.size());
    // Six rows of the table are marked recent. Adding a row to it may change this number.
    EXPECT_EQ(recent.size(), 6);
}

TEST(FilterFavorites, RecentEndsExactlySevenDaysBack) {
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0));
    // 604800 is 7 * 86400 seconds. Exactly that age is already out, one second less is in, and c
    // has no creation time and is left out.
    const QList<MessageFavorite> all{favorite("a", "", now.addSecs(-604800)), favorite("b", "", now.addSecs(-604799)),
                                     favorite("c")};
    const QList<MessageFavorite> recent = filterFavorites(all, FavoriteCategory::recent, {}, now);
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent[0].messageKind, QStringLiteral("b"));
}
