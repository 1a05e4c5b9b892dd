// Images on the Windows clipboard: the conversions here, the clipboard calls in the
// Qt-free unit.

#include "core/platform/clipboard/image_clipboard.h"

#include "core/platform/clipboard/clipboard_bitmap.h"
#include "core/platform/clipboard/win32_clipboard.h"

#include <QImage>

namespace {

// Copies by explicit length, so zero bytes inside the binary data survive.
std::string toStd(const QByteArray& bytes) { return std::string(bytes.constData(), size_t(bytes.size())); }

}  // namespace

bool ImageClipboard::writeImage(const QByteArray& encoded) {
    try {
        const QImage image = QImage::fromData(encoded);
        if (image.isNull()) return false;
        const auto dib = clipboard_bitmap::imageToDib(image);
        const auto png = clipboard_bitmap::encodePng(image);
        // Both conversions must succeed before the clipboard call, because that call empties the
        // clipboard first; a failed one leaves the old content there.
        if (!dib || !png) return false;
        return win32_clipboard::write(toStd(*dib), toStd(*png));
    } catch (...) {
        return false;
    }
}

std::optional<QByteArray> ImageClipboard::readImageAsPng() {
    try {
        const auto content = win32_clipboard::read();
        if (!content || content->bytes.empty()) return std::nullopt;
        const QByteArray bytes(content->bytes.data(), qsizetype(content->bytes.size()));
        // PNG bytes go back as they were read, with no decode. CF_DIB and CF_DIBV5 both arrive as
        // Format::Dib and share the conversion.
        if (content->format == win32_clipboard::Format::Png) return bytes;
        return clipboard_bitmap::dibToPng(bytes);
    } catch (...) {
        return std::nullopt;
    }
}
