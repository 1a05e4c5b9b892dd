/*
 * Produces an emoji's picture in premultiplied ARGB whether the asset file or the font glyph
 * supplies it; nothing is kept between calls.
 */
#include "domain/chat/emoji_image.h"

#include <QDir>
#include <QFont>
#include <QPainter>

namespace {
const QString kEmojiFontFamily = QStringLiteral("Noto Color Emoji");
// The glyph fills most of the square; colour emoji carry little padding of their own.
constexpr double kGlyphScale = 0.8;
}  // namespace

QImage emojiImage(const EmojiEntry& entry, int size, const QString& assetRoot) {
    if (size <= 0) return {};
    const QString assetFile = QDir(assetRoot).filePath(entry.assetPath());
    QImage asset;
    // A non-square asset keeps its proportions without padding: 100 × 50 at size 40 gives 40 × 20.
    if (!assetRoot.isEmpty() && QFile::exists(assetFile) && asset.load(assetFile))
        return asset.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFont font(kEmojiFontFamily);
    // Truncated, with a floor of 1 because a pixel size must be positive: 24 gives 19, and 1 would
    // give 0.
    font.setPixelSize(qMax(1, static_cast<int>(size * kGlyphScale)));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, entry.character());
    return image;
}
