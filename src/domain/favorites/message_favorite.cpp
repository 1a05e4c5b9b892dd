#include "domain/favorites/message_favorite.h"

namespace orvane {

namespace {

constexpr qint64 kRecentSeconds = 7 * 24 * 3600;

bool matchesCategory(const MessageFavorite& favorite, FavoriteCategory category, const QDateTime& now) {
    static const QStringList cards{QStringLiteral("card"),          QStringLiteral("business_card"),
                                   QStringLiteral("contact_card"),  QStringLiteral("customer_card"),
                                   QStringLiteral("dynamic_card"),  QStringLiteral("workflow_card"),
                                   QStringLiteral("table")};
    const QString kind = favorite.messageKind.trimmed().toLower();
    switch (category) {
        case FavoriteCategory::all:
            return true;
        case FavoriteCategory::recent:
            return favorite.createdAt && *favorite.createdAt > now.addSecs(-kRecentSeconds);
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
    return QStringList{title(), senderNickname, messageSummary, messageTypeLabel, remark}
        .join(QLatin1Char('\n'))
        .toLower();
}

QList<MessageFavorite> filterFavorites(const QList<MessageFavorite>& favorites, FavoriteCategory category,
                                       const QString& query, const QDateTime& now) {
    const QString needle = query.trimmed().toLower();
    QList<MessageFavorite> out;
    for (const MessageFavorite& favorite : favorites) {
        if (!matchesCategory(favorite, category, now)) continue;
        if (!needle.isEmpty() && !favorite.searchText().contains(needle)) continue;
        out.append(favorite);
    }
    return out;
}

}  // namespace orvane
