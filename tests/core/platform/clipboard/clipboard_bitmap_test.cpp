/*
 * Checks the conversion of pictures between PNG bytes and the Windows bitmap layout (header,
 * optional masks or colour table, then pixel rows), and then the clipboard round trip. Bitmaps are
 * put together byte by byte from small helpers and passed to dibToPng; the PNG that comes out is
 * decoded again, so the tests compare pixels and not compressed bytes. The clipboard test at the
 * end works on the application's one shared clipboard, so its steps depend on their order.
 */
#include "core/platform/clipboard/clipboard_bitmap.h"
#include "core/platform/clipboard/image_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace clipboard_bitmap;

namespace {

QByteArray le32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}
QByteArray le16(quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

// The fields add up to 40 bytes, with the size at offset 0, the width at 4, the height at 8 and
// the image size, left at zero, at 20. Negative values keep their two's complement bits, so a
// height of -1 is written as FF FF FF FF.
QByteArray infoHeader(qint32 width, qint32 height, quint16 bits, quint32 compression, quint32 coloursUsed = 0,
                      quint32 headerSize = 40) {
    QByteArray h = le32(headerSize) + le32(static_cast<quint32>(width)) + le32(static_cast<quint32>(height)) +
                   le16(1) + le16(bits) + le32(compression) + le32(0) + le32(0) + le32(0) + le32(coloursUsed) +
                   le32(0);
    h.append(QByteArray(static_cast<int>(headerSize) - 40, '\0'));
    return h;
}

QByteArray bgra(quint8 b, quint8 g, quint8 r, quint8 a) {
    const char bytes[4] = {char(b), char(g), char(r), char(a)};
    return QByteArray(bytes, 4);
}

// Uses EXPECT because the ASSERT macros return without a value and don't compile in a function
// that returns an image. An empty optional gives a null image, so the caller fails on its own
// checks instead of dereferencing nothing.
QImage pngImage(const std::optional<QByteArray>& png) {
    EXPECT_TRUE(png);
    if (!png) return {};
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    return QImage::fromData(*png, "PNG");
}

}  // namespace

TEST(ClipboardBitmap, ImageToDibIsA40ByteHeaderAndBottomUpBgraRows) {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));    // top row: red, green
    image.setPixel(1, 0, qRgba(0, 255, 0, 128));
    image.setPixel(0, 1, qRgba(0, 0, 255, 255));    // bottom row: blue, white
    image.setPixel(1, 1, qRgba(255, 255, 255, 0));
    const auto dib = imageToDib(image);
    ASSERT_TRUE(dib);
    // The image size at offset 20 is 2 x 2 x 4 = 16. Pixel rows run from the bottom up, so blue
    // and white come before red and green, and alpha goes along unchanged.
    const QByteArray expected = infoHeader(2, 2, 32, 0).replace(20, 4, le32(16)) + bgra(255, 0, 0, 255) +
                                bgra(255, 255, 255, 0) + bgra(0, 0, 255, 255) + bgra(0, 255, 0, 128);
    EXPECT_EQ(*dib, expected);

    QImage oneRow(2, 1, QImage::Format_RGB32);
    oneRow.fill(Qt::black);
    EXPECT_EQ(imageToDib(oneRow)->size(), 48);
    EXPECT_FALSE(imageToDib(QImage()));
}

TEST(ClipboardBitmap, PngToDibAndBackKeepThePicture) {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 255));
    image.setPixel(2, 0, qRgba(200, 100, 50, 255));
    const auto png = encodePng(image);
    const auto dib = pngToDib(*png);
    ASSERT_TRUE(dib);
    const QImage back = pngImage(dibToPng(*dib)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), QSize(3, 2));
    // The odd pixel sits in the top right corner, so a picture turned upside down or mirrored
    // would show the background colour here.
    EXPECT_EQ(back.pixel(2, 0), qRgba(200, 100, 50, 255));
    EXPECT_EQ(back.pixel(0, 1), qRgba(10, 20, 30, 255));
    EXPECT_FALSE(pngToDib("not an image"));
}

TEST(ClipboardBitmap, TwentyFourBitBitmapDecodes) {
    // 1 x 1, 24 bits: one pixel (blue, green, red) padded to 4 bytes.
    const QByteArray dib = infoHeader(1, 1, 24, 0) + QByteArray("\x10\x20\x30\x00", 4);
    const QImage image = pngImage(dibToPng(dib));
    ASSERT_FALSE(image.isNull());
    // qRgb has alpha 255, so the missing alpha channel must not turn into transparency.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x30, 0x20, 0x10));
}

TEST(ClipboardBitmap, EightBitBitmapWithoutColourCountHasAFullColourTable) {
    // 256 table entries; entry 7 is pure green. Pixels: 2 x 1, both index 7, padded.
    QByteArray table;
    for (int i = 0; i < 256; ++i) table += (i == 7 ? bgra(0, 255, 0, 0) : bgra(0, 0, 0, 0));
    // A count of 0 at 8 bits stands for 2^8 = 256 entries, or 1024 bytes, so the pixels start at
    // offset 1064.
    const QByteArray dib = infoHeader(2, 1, 8, 0, 0) + table + QByteArray("\x07\x07\x00\x00", 4);
    const QImage image = pngImage(dibToPng(dib));
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 0));

    // With a colour count of 2 the table is 8 bytes.
    const QByteArray small = infoHeader(1, 1, 8, 0, 2) + bgra(0, 0, 0, 0) + bgra(255, 0, 0, 0) +
                             QByteArray("\x01\x00\x00\x00", 4);
    // Index 1 picks the second entry, which is blue. The whole bitmap has 40 + 8 + 4 = 52 bytes,
    // so assuming 256 entries would look for pixels far past its end.
    EXPECT_EQ(pngImage(dibToPng(small)).pixel(0, 0), qRgb(0, 0, 255));
}

TEST(ClipboardBitmap, BitFieldMasksAfterTheHeaderAreSkipped) {
    // 2 x 1, 32 bits, compression 3: the three masks follow the 40-byte header. Without
    // skipping them the picture would start 12 bytes early (three pixels off).
    const QByteArray masks = le32(0x00FF0000) + le32(0x0000FF00) + le32(0x000000FF);
    const QByteArray dib = infoHeader(2, 1, 32, 3) + masks + bgra(0, 0, 255, 0) + bgra(255, 0, 0, 0);
    const QImage image = pngImage(dibToPng(dib));
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(qRed(image.pixel(0, 0)), 255);
    EXPECT_EQ(qBlue(image.pixel(0, 0)), 0);
    EXPECT_EQ(qBlue(image.pixel(1, 0)), 255);
    EXPECT_EQ(qRed(image.pixel(1, 0)), 0);
}

TEST(ClipboardBitmap, ImpossibleHeadersAreRejected) {
    const QByteArray pixel = bgra(1, 2, 3, 4);
    struct Case {
        const char* name;
        QByteArray dib;
    };
    // The three-colour case carries its full 12-byte table and a pixel row, so it is the limit of
    // 2 colours at 1 bit that has to refuse it. 0xFFFFFFF0 plus 16 wraps to 0 in 32 bits, and the
    // byte count of the huge size overflows an int. The mask case needs 40 + 12 + 4 = 56 bytes and
    // has 44.
    const QList<Case> cases = {
        {"shorter than a header", infoHeader(1, 1, 32, 0).left(39)},
        {"header size below 40", infoHeader(1, 1, 32, 0).replace(0, 4, le32(12)) + pixel},
        {"header larger than the data", infoHeader(1, 1, 32, 0).replace(0, 4, le32(124)) + pixel},
        {"header size absurd", infoHeader(1, 1, 32, 0).replace(0, 4, le32(0xFFFFFFF0)) + pixel},
        {"zero width", infoHeader(0, 1, 32, 0) + pixel},
        {"negative width", infoHeader(-1, 1, 32, 0) + pixel},
        {"zero height", infoHeader(1, 0, 32, 0) + pixel},
        {"odd bit count", infoHeader(1, 1, 7, 0) + pixel},
        {"colour count above the bit count", infoHeader(1, 1, 1, 0, 3) + QByteArray(12, '\0') + pixel},
        {"pixels missing", infoHeader(2, 2, 32, 0) + pixel},
        {"huge size, few bytes", infoHeader(0x7FFFFFFF, 0x7FFFFFFF, 32, 0) + pixel},
        {"masks missing", infoHeader(1, 1, 32, 3) + pixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(dibToPng(c.dib));
    }
    // Top-down rows (negative height) are fine.
    EXPECT_TRUE(dibToPng(infoHeader(1, -1, 32, 0) + pixel));
}

TEST(ImageClipboard, WritesAndReadsThePictureAsPng) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.fill(qRgba(0, 128, 255, 255));
    const QByteArray png = *encodePng(image);
    ASSERT_TRUE(ImageClipboard::writeImage(png));
    const auto read = ImageClipboard::readImageAsPng();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, png);  // the PNG comes back exactly as stored

    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    // The text is put there first so that a refused write can be seen to leave the clipboard as it
    // was.
    EXPECT_FALSE(ImageClipboard::writeImage("not an image"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("just text"));
    EXPECT_FALSE(ImageClipboard::readImageAsPng());

    QGuiApplication::clipboard()->setImage(image);  // another program's image without PNG bytes
    const QImage pasted = QImage::fromData(*ImageClipboard::readImageAsPng(), "PNG");
    EXPECT_EQ(pasted.pixel(1, 0), qRgba(0, 128, 255, 255));
}
