/*
 * Turns the raw fields of a favourite into the texts, glyphs and preview address shown on cards
 * and category tiles. The functions hold no state of their own; the time formatting for many rows
 * works on a converter the caller passes in. A preview address takes two steps:
 * favoritePreviewPath finds it in the extra data, and once the caller has resolved it,
 * isLoadablePreviewUrl decides whether it may be loaded.
 */
#include "features/favorites/presentation/favorite_rules.h"

#include "core/serialization/json_readers.h"
#include "core/theme/app_icons.h"

#include <QStringList>
#include <QUrl>

namespace orvane {

// A new category needs a case here and in favoriteCategoryIcon, and an entry in
// kFavoriteCategories to get a tile. The return after the switch serves values outside the enum.
QString favoriteCategoryLabel(FavoriteCategory category) {
    switch (category) {
        case FavoriteCategory::all:
            return QStringLiteral("全部收藏");
        case FavoriteCategory::recent:
            return QStringLiteral("最近收藏");
        case FavoriteCategory::links:
            return QStringLiteral("链接");
        case FavoriteCategory::media:
            return QStringLiteral("图片与视频");
        case FavoriteCategory::files:
            return QStringLiteral("文件");
        case FavoriteCategory::audio:
            return QStringLiteral("语音与通话");
        case FavoriteCategory::locations:
            return QStringLiteral("位置");
        case FavoriteCategory::text:
            return QStringLiteral("文本与富文本");
        case FavoriteCategory::cards:
            return QStringLiteral("卡片与审批");
    }
    return {};
}

char32_t favoriteCategoryIcon(FavoriteCategory category) {
    switch (category) {
        case FavoriteCategory::all:
            return AppIcons::kStar;
        case FavoriteCategory::recent:
            return AppIcons::kClock;
        case FavoriteCategory::links:
            return AppIcons::kLink;
        case FavoriteCategory::media:
            return AppIcons::kImage;
        case FavoriteCategory::files:
            return AppIcons::kFolder;
        case FavoriteCategory::audio:
            return AppIcons::kMic;
        case FavoriteCategory::locations:
            return AppIcons::kPin;
        case FavoriteCategory::text:
            return AppIcons::kMessageSquareText;
        case FavoriteCategory::cards:
            return AppIcons::kIdCard;
    }
    return AppIcons::kStar;
}

// Trimmed and lowercased first, so " Image " counts as "image". Going through favoriteCategoryIcon
// keeps a card's glyph equal to its category's tile; an empty kind ends at the last line like an
// unknown one.
char32_t favoriteKindIcon(const QString& messageKind) {
    const QString kind = messageKind.trimmed().toLower();
    if (kind == u"image" || kind == u"video") return favoriteCategoryIcon(FavoriteCategory::media);
    if (kind == u"file") return AppIcons::kFile;
    if (kind == u"audio" || kind == u"call") return favoriteCategoryIcon(FavoriteCategory::audio);
    if (kind == u"link") return favoriteCategoryIcon(FavoriteCategory::links);
    if (kind == u"location") return favoriteCategoryIcon(FavoriteCategory::locations);
    if (kind == u"text" || kind == u"html") return favoriteCategoryIcon(FavoriteCategory::text);
    return favoriteCategoryIcon(FavoriteCategory::cards);
}

QString favoriteSourceLabel(const MessageFavorite& favorite) {
    const QString title = favorite.title();
    QStringList parts{title};
    // In a chat titled with the sender's own name, that name would stand twice: title and sender
    // "Team" with label "图片" give "Team  ·  图片".
    if (!favorite.senderNickname.isEmpty() && favorite.senderNickname != title) parts << favorite.senderNickname;
    if (!favorite.messageTypeLabel.isEmpty()) parts << favorite.messageTypeLabel;
    return parts.join(QStringLiteral("  ·  "));
}

// For a single time: makes its own converter and takes the local date of `now`, since the day may
// differ from that of the zone `now` is given in.
QString formatFavoriteTime(const std::optional<QDateTime>& time, const QDateTime& now) {
    LocalTimeBatch times;
    return formatFavoriteTime(time, times.toLocal(now).date(), times);
}

QString formatFavoriteTime(const std::optional<QDateTime>& time, const QDate& today, LocalTimeBatch& times) {
    if (!time) return {};
    const QDateTime local = times.toLocal(*time);
    // Today is tested before the year, because today passes the year test too. Seen on 5 March,
    // 09:07 of the same day gives "09:07", 2 January gives "1月2日", and 31 December before it gets
    // the form with the year.
    if (local.date() == today) return local.toString(QStringLiteral("HH:mm"));
    if (local.date().year() == today.year()) return local.toString(QStringLiteral("M月d日"));
    return local.toString(QStringLiteral("yyyy/M/d"));
}

QString favoritePreviewPath(const QString& extraData) {
    const QString text = extraData.trimmed();
    if (text.isEmpty()) return {};
    // The last argument turns exceptions off: malformed text yields a discarded value, which is no
    // object and so ends in "" on the next line.
    const Json object = Json::parse(text.toStdString(), nullptr, false);
    if (!object.is_object()) return {};
    // The order is the preference. A key that is missing or holds only blanks passes on to the
    // next one.
    for (const char* key : {"thumbnailUrl", "coverUrl", "previewUrl"}) {
        const Json* value = json::find(object, key);
        const QString url = value ? json::textOf(*value).trimmed() : QString();
        if (!url.isEmpty()) return url;
    }
    return {};
}

// An address without a scheme, such as a path that was not resolved, is refused along with every
// other scheme.
bool isLoadablePreviewUrl(const QString& url) {
    const QString scheme = QUrl(url).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

}  // namespace orvane
