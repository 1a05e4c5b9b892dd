#pragma once

// What the favourites screen shows of a favourite and of a category: labels, glyphs, the
// source line, the card's time and the preview picture's address.

#include "core/utils/local_time.h"
#include "domain/favorites/message_favorite.h"

#include <QDateTime>
#include <QString>

namespace orvane {

inline constexpr FavoriteCategory kFavoriteCategories[] = {
    FavoriteCategory::all,   FavoriteCategory::recent,    FavoriteCategory::links,
    FavoriteCategory::media, FavoriteCategory::files,     FavoriteCategory::audio,
    FavoriteCategory::locations, FavoriteCategory::text, FavoriteCategory::cards};

QString favoriteCategoryLabel(FavoriteCategory category);
char32_t favoriteCategoryIcon(FavoriteCategory category);
// The glyph of a favourite's kind: its category's, a file glyph of its own, and the cards'
// glyph for any kind no category names.
char32_t favoriteKindIcon(const QString& messageKind);
// The title, the sender when it differs, and the server's kind label, joined by "  ·  ".
QString favoriteSourceLabel(const MessageFavorite& favorite);
// "" without a time; in local time "HH:mm" today, "M月d日" earlier this year, else "yyyy/M/d".
QString formatFavoriteTime(const std::optional<QDateTime>& time, const QDateTime& now = QDateTime::currentDateTime());
// The same for a list's rows: `today` is the local date once for all of them, and `times`
// converts them (see core/utils/local_time.h).
QString formatFavoriteTime(const std::optional<QDateTime>& time, const QDate& today, LocalTimeBatch& times);
// The first non-blank "thumbnailUrl", "coverUrl" or "previewUrl" of the extra data (a JSON
// object in text form); "" when there is none or the text is no JSON object.
QString favoritePreviewPath(const QString& extraData);
// A resolved preview address loads only over http or https.
bool isLoadablePreviewUrl(const QString& url);

}  // namespace orvane
