/*
 * Moves images between encoded bytes and the Qt clipboard. Writing decodes the input and offers
 * both the decoded image and a PNG of it; reading takes PNG bytes when they are there and
 * otherwise encodes the image Qt can supply. Exceptions become false or an empty result.
 */
#include "core/platform/clipboard/image_clipboard.h"

#include "core/platform/clipboard/clipboard_bitmap.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace {

const QString kPngMimeType = QStringLiteral("image/png");

}  // namespace

bool ImageClipboard::writeImage(const QByteArray& encoded) {
    try {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return false;
        const QImage image = QImage::fromData(encoded);
        if (image.isNull()) return false;
        // The PNG is made before the clipboard is changed, so a failed encode leaves the previous
        // content there.
        const auto png = clipboard_bitmap::encodePng(image);
        if (!png) return false;
        auto* mime = new QMimeData;
        mime->setImageData(image);
        mime->setData(kPngMimeType, *png);
        clipboard->setMimeData(mime);  // the clipboard owns it
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<QByteArray> ImageClipboard::readImageAsPng() {
    try {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return std::nullopt;
        const QMimeData* mime = clipboard->mimeData();
        if (!mime) return std::nullopt;
        if (mime->hasFormat(kPngMimeType)) {
            const QByteArray png = mime->data(kPngMimeType);
            // An empty PNG entry falls through to the decoded image.
            if (!png.isEmpty()) return png;
        }
        if (!mime->hasImage()) return std::nullopt;
        return clipboard_bitmap::encodePng(qvariant_cast<QImage>(mime->imageData()));
    } catch (...) {
        return std::nullopt;
    }
}
