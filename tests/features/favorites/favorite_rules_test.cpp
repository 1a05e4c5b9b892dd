// What the favourites screen derives from a favourite: the card's time, the preview's
// address, the source line and the kind glyphs.
#include "features/favorites/presentation/favorite_rules.h"

#include "core/theme/app_icons.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace orvane;

// The calendar day decides, not the time elapsed: 23:59 on the day before is less than 19 hours
// back from 18:30 and still shows as a date. A date in the same year drops the year, and an
// earlier year is written in full. A missing time gives an empty text.
TEST(FavoriteRules, CardTimesDependOnTheDayAndTheYear) {
    const QDateTime now(QDate(2024, 6, 15), QTime(18, 30));
    EXPECT_EQ(formatFavoriteTime(std::nullopt, now), QString());
    EXPECT_EQ(formatFavoriteTime(QDateTime(QDate(2024, 6, 15), QTime(0, 5)), now), QStringLiteral("00:05"));
    EXPECT_EQ(formatFavoriteTime(QDateTime(QDate(2024, 6, 14), QTime(23, 59)), now), QStringLiteral("6月14日"));
    EXPECT_EQ(formatFavoriteTime(QDateTime(QDate(2024, 1, 1), QTime(8, 0)), now), QStringLiteral("1月1日"));
    EXPECT_EQ(formatFavoriteTime(QDateTime(QDate(2023, 12, 31), QTime(8, 0)), now), QStringLiteral("2023/12/31"));
}

// A list's rows share one batch and one "today"; each time still shows in the local time of
// its own instant, on either side of a daylight-saving change.
TEST(FavoriteRules, RowTimesFollowTheLocalZoneAcrossAChange) {
    // Berlin jumps from 02:00 to 03:00 at 01:00 UTC on 29 March 2026, so 00:30Z shows as 01:30 and
    // 01:30Z as 03:30. New York does so at 07:00 UTC on 8 March. Day and year are also taken from
    // the local date: 04:59Z on 1 January 2027 is still 23:59 on 31 December 2026 there, so the
    // year is left out.
    const struct {
        const char* zone;
        const char* today;
        const char* time;
        const char* shown;
    } rows[] = {
        {"Europe/Berlin", "2026-03-29", "2026-03-29T00:30:00Z", "01:30"},
        {"Europe/Berlin", "2026-03-29", "2026-03-29T01:30:00Z", "03:30"},
        {"Europe/Berlin", "2026-03-29", "2026-03-28T23:30:00Z", "00:30"},
        {"Europe/Berlin", "2026-03-29", "2026-03-28T22:59:00Z", "3月28日"},
        {"Europe/Berlin", "2026-03-29", "2026-10-25T01:30:00Z", "10月25日"},
        {"America/New_York", "2026-03-08", "2026-03-08T06:59:00Z", "01:59"},
        {"America/New_York", "2026-03-08", "2026-03-08T07:00:00Z", "03:00"},
        {"America/New_York", "2026-03-08", "2026-03-08T04:00:00Z", "3月7日"},
        {"America/New_York", "2026-03-08", "2027-01-01T04:59:00Z", "12月31日"},
        {"America/New_York", "2026-03-08", "2026-01-01T04:59:00Z", "2025/12/31"},
    };
    for (const char* zoneName : {"Europe/Berlin", "America/New_York"}) {
        testing_support::ScopedTimeZone zone(zoneName);
        // Created after the zone is switched and used for that zone alone, so no batch spans two
        // zones.
        LocalTimeBatch batch;
        for (const auto& row : rows) {
            // Each row is checked only while its own zone is active.
            if (qstrcmp(row.zone, zoneName) != 0) continue;
            const QDate today = QDate::fromString(QString::fromLatin1(row.today), Qt::ISODate);
            const QDateTime time = QDateTime::fromString(QString::fromLatin1(row.time), Qt::ISODate);
            EXPECT_EQ(formatFavoriteTime(time, today, batch), QString::fromUtf8(row.shown)) << row.time;
            // The overload that takes a full "now" must agree with the batch version. Noon lies
            // well clear of the hour skipped by the change.
            EXPECT_EQ(formatFavoriteTime(time, QDateTime(today, QTime(12, 0), Qt::LocalTime)),
                      QString::fromUtf8(row.shown))
                << row.time;
        }
    }
}

TEST(FavoriteRules, ThePreviewIsTheFirstNonBlankAddressOfAJsonObject) {
    // The rows also fix the order of the keys: with a blank thumbnailUrl, coverUrl wins over
    // previewUrl. A null is passed over like a blank, and the address found is trimmed. An array
    // is valid JSON but not an object, so it gives nothing.
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"not json", ""},
        {"[\"/a.png\"]", ""},
        {R"({"thumbnailUrl":"  ","coverUrl":"/c.png","previewUrl":"/p.png"})", "/c.png"},
        {R"({"thumbnailUrl":null,"previewUrl":" https://x.cn/p.png "})", "https://x.cn/p.png"},
        {R"({"other":"/o.png"})", ""},
    };
    for (const auto& [extra, path] : rows)
        EXPECT_EQ(favoritePreviewPath(QString::fromUtf8(extra)), QString::fromUtf8(path)) << extra;
    // The scheme is compared without regard to case.
    for (const char* url : {"http://h/a.png", "HTTPS://h/a.png"}) EXPECT_TRUE(isLoadablePreviewUrl(url)) << url;
    // Only http and https addresses may be loaded; a relative path has no scheme and is turned
    // down as well.
    for (const char* url : {"file:///etc/passwd", "ftp://h/a.png", "javascript:alert(1)", "/relative.png", ""})
        EXPECT_FALSE(isLoadablePreviewUrl(url)) << url;
}

TEST(FavoriteRules, TheSourceLineNamesTheSenderOnceAndTheKindsShareTheirCategoriesGlyphs) {
    MessageFavorite f;
    f.messageType = 1;
    f.targetNickname = QStringLiteral("李娜");
    // Target and sender have the same nickname here, so it is written once, followed by the type
    // label.
    f.senderNickname = QStringLiteral("李娜");
    f.messageTypeLabel = QStringLiteral("文本");
    EXPECT_EQ(favoriteSourceLabel(f), QStringLiteral("李娜  ·  文本"));
    f.messageType = 2;
    // In a group the line starts with the group's name and the sender follows. The cleared type
    // label leaves no trailing separator.
    f.groupName = QStringLiteral("产品研发部");
    f.messageTypeLabel.clear();
    EXPECT_EQ(favoriteSourceLabel(f), QStringLiteral("产品研发部  ·  李娜"));

    // The kind is trimmed and compared without regard to case.
    EXPECT_EQ(favoriteKindIcon(QStringLiteral(" VIDEO ")), favoriteCategoryIcon(FavoriteCategory::media));
    EXPECT_EQ(favoriteKindIcon(QStringLiteral("call")), favoriteCategoryIcon(FavoriteCategory::audio));
    EXPECT_EQ(favoriteKindIcon(QStringLiteral("html")), favoriteCategoryIcon(FavoriteCategory::text));
    EXPECT_EQ(favoriteKindIcon(QStringLiteral("")), favoriteCategoryIcon(FavoriteCategory::cards));
    // A single file has a glyph of its own, so it is the one kind here that must differ from its
    // category.
    EXPECT_NE(favoriteKindIcon(QStringLiteral("file")), favoriteCategoryIcon(FavoriteCategory::files));
}
