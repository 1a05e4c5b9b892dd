/*
 * Filters favourites by category and search text, and counts them per category. Both functions
 * trim and lower-case the kind, work out recency beforehand and pass the two to matchesCategory,
 * so a list and its count agree for the same `now` and an empty query. Categories overlap, so the
 * counts need not add up to the number of favourites.
 */
#include "domain/favorites/message_favorite.h"

#include "core/utils/local_time.h"

namespace orvane {

namespace {

constexpr qint64 kRecentSeconds = 7 * 24 * 3600;

// The instant from which a favourite counts as recent, and the batch that turns local
// creation times into instants without a zone lookup each.
class RecentTest {
public:
    // Held in milliseconds to suit the comparison below: 7 days are 604800 seconds, or 604800000
    // ms.
    explicit RecentTest(const QDateTime& now) : since_(now.toMSecsSinceEpoch() - kRecentSeconds * 1000) {}
    bool operator()(const MessageFavorite& favorite) {
        // A missing or invalid time is turned away before the conversion; the strict comparison
        // leaves out a favourite made exactly 7 days ago.
        return favorite.createdAt && favorite.createdAt->isValid() &&
               times_.toMSecsSinceEpoch(*favorite.createdAt) > since_;
    }

private:
    qint64 since_;
    LocalTimeBatch times_;
};

// Expects `kind` trimmed and lower-cased, because the comparisons are exact. An unknown kind still
// falls under all and, when new enough, recent.
bool matchesCategory(const QString& kind, bool recent, FavoriteCategory category) {
    static const QStringList cards{QStringLiteral("card"),          QStringLiteral("business_card"),
                                   QStringLiteral("contact_card"),  QStringLiteral("customer_card"),
                                   QStringLiteral("dynamic_card"),  QStringLiteral("workflow_card"),
                                   QStringLiteral("table")};
    switch (category) {
        case FavoriteCategory::all:
            return true;
        case FavoriteCategory::recent:
            return recent;
        case FavoriteCategory::links:
            return kind == u"link";
        case FavoriteCategory::media:
            return kind == u"image" || kind == u"video";
        case FavoriteCategory::files:
            return kind == u"file";
        case FavoriteCategory::audio:
            return kind == u"audio" || kind == u"call";
        case FavoriteCategory::locations:
            return kind == u"location";
        case FavoriteCategory::text:
            return kind == u"text" || kind == u"html";
        case FavoriteCategory::cards:
            return cards.contains(kind);
    }
    return false;
}

}  // namespace

QString MessageFavorite::title() const {
    if (messageType == 2) return groupName.isEmpty() ? QStringLiteral("群聊") : groupName;
    return targetNickname.isEmpty() ? QStringLiteral("单聊") : targetNickname;
}

QString MessageFavorite::searchText() const {
    // The line breaks keep a one-line query from matching across the end of one field and the
    // start of the next.
    return QStringList{title(), senderNickname, messageSummary, messageTypeLabel, remark}
        .join(QLatin1Char('\n'))
        .toLower();
}

QList<MessageFavorite> filterFavorites(const QList<MessageFavorite>& favorites, FavoriteCategory category,
                                       const QString& query, const QDateTime& now) {
    const QString needle = query.trimmed().toLower();
    std::optional<RecentTest> recent;
    // Built for this category only, so the others convert no times; for them isRecent stays false
    // and has no effect.
    if (category == FavoriteCategory::recent) recent.emplace(now);
    QList<MessageFavorite> out;
    for (const MessageFavorite& favorite : favorites) {
        const bool isRecent = recent && (*recent)(favorite);
        if (!matchesCategory(favorite.messageKind.trimmed().toLower(), isRecent, category)) continue;
        if (!needle.isEmpty() && !favorite.searchText().contains(needle)) continue;
        out.append(favorite);
    }
    return out;
}

FavoriteCategoryCounts countFavorites(const QList<MessageFavorite>& favorites, const QDateTime& now) {
    FavoriteCategoryCounts counts{};
    RecentTest recent(now);
    for (const MessageFavorite& favorite : favorites) {
        const QString kind = favorite.messageKind.trimmed().toLower();
        const bool isRecent = recent(favorite);
        // The index is also the enumerator's value, so the array size must match the enum: an
        // image made yesterday raises all, recent and media, at 0, 1 and 3.
        for (size_t c = 0; c < counts.size(); ++c)
            if (matchesCategory(kind, isRecent, FavoriteCategory(c))) ++counts[c];
    }
    return counts;
}

}  // namespace orvane
