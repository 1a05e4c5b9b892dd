/*
 * Converts between PNG and the clipboard's headerless bitmap by letting Qt's image codecs do the
 * decoding. Towards the clipboard, an image is written out by hand as a 32-bit bitmap. From the
 * clipboard, pixelOffset checks the header and finds the pixels, then a file header is put in
 * front so that the BMP codec can read the bytes.
 */
#include "core/platform/clipboard/clipboard_bitmap.h"

#include <QBuffer>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace {

constexpr int kFileHeaderSize = 14;
constexpr quint32 kCompressionRgb = 0;
constexpr quint32 kCompressionBitFields = 3;
constexpr int kBitFieldMasksSize = 12;  // red, green and blue masks after a 40-byte header
constexpr quint32 kMaxHeaderSize = 124;  // BITMAPV5HEADER

// The read helpers do not check bounds; dibToPng makes sure of 40 bytes before pixelOffset reads,
// and the last field read ends at byte 36.
quint32 readU32(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}
qint32 readI32(const QByteArray& bytes, int offset) { return qFromLittleEndian<qint32>(bytes.constData() + offset); }
quint16 readU16(const QByteArray& bytes, int offset) {
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

void appendU32(QByteArray& out, quint32 value) {
    char buffer[4];
    qToLittleEndian(value, buffer);
    out.append(buffer, 4);
}

void appendU16(QByteArray& out, quint16 value) {
    char buffer[2];
    qToLittleEndian(value, buffer);
    out.append(buffer, 2);
}

bool isKnownBitCount(quint16 bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Where the pixels begin, counted from the start of the bitmap; none when the header
// describes something that cannot be.
std::optional<qint64> pixelOffset(const QByteArray& dib) {
    const quint32 headerSize = readU32(dib, 0);
    if (headerSize < static_cast<quint32>(clipboard_bitmap::kInfoHeaderSize) || headerSize > kMaxHeaderSize ||
        headerSize > static_cast<quint32>(dib.size())) {
        return std::nullopt;
    }
    const qint64 width = readI32(dib, 4);
    const qint64 height = readI32(dib, 8);
    const quint16 bits = readU16(dib, 14);
    const quint32 compression = readU32(dib, 16);
    const quint32 coloursUsed = readU32(dib, 32);
    if (width <= 0 || height == 0) return std::nullopt;
    if (!isKnownBitCount(bits)) return std::nullopt;

    qint64 tableSize = 0;
    if (bits <= 8) {
        const qint64 maxColours = qint64(1) << bits;
        if (coloursUsed > maxColours) return std::nullopt;
        // Table entries take four bytes, and a count of zero means the full table: 8 bits give 256
        // entries, or 1024 bytes.
        tableSize = (coloursUsed == 0 ? maxColours : coloursUsed) * 4;
    }
    // Only the 40-byte header is followed by separate masks; the larger headers have them inside.
    if (compression == kCompressionBitFields && headerSize == static_cast<quint32>(clipboard_bitmap::kInfoHeaderSize)) {
        if (bits != 16 && bits != 32) return std::nullopt;
        tableSize += kBitFieldMasksSize;
    }
    const qint64 offset = qint64(headerSize) + tableSize;
    if (offset > dib.size()) return std::nullopt;
    if (compression == kCompressionRgb || compression == kCompressionBitFields) {
        // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
        // words, so 12 bytes.
        const qint64 stride = ((width * bits + 31) / 32) * 4;
        // A negative height means rows stored top-down, hence abs. Dividing the available bytes
        // avoids the overflow that height times stride could cause; stride is at least 4 because
        // width is positive.
        if (std::abs(height) > (dib.size() - offset) / stride) return std::nullopt;  // pixels missing
    }
    return offset;
}

}  // namespace

namespace clipboard_bitmap {

std::optional<QByteArray> encodePng(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return png;
}

std::optional<QByteArray> imageToDib(const QImage& source) {
    if (source.isNull()) return std::nullopt;
    const qint64 width = source.width();
    const qint64 height = source.height();
    const qint64 imageSize = width * 4 * height;
    // Computed in 64 bits, so the later casts to 32-bit fields and to int cannot lose anything.
    if (imageSize > std::numeric_limits<qint32>::max() - kInfoHeaderSize) return std::nullopt;
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);  // B, G, R, A in memory on little-endian
    if (image.isNull()) return std::nullopt;

    QByteArray dib;
    dib.reserve(kInfoHeaderSize + static_cast<int>(imageSize));
    appendU32(dib, kInfoHeaderSize);
    appendU32(dib, static_cast<quint32>(width));
    appendU32(dib, static_cast<quint32>(height));
    appendU16(dib, 1);
    appendU16(dib, 32);
    appendU32(dib, kCompressionRgb);
    appendU32(dib, static_cast<quint32>(imageSize));
    // Horizontal and vertical resolution, colours used and important colours, all left
    // unspecified.
    for (int i = 0; i < 4; ++i) appendU32(dib, 0);
    // A positive height in the header means the bottom row comes first. Four bytes per pixel
    // already end each row on a four-byte boundary, so no padding is written.
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) appendU32(dib, row[x]);
    }
    return dib;
}

std::optional<QByteArray> pngToDib(const QByteArray& encoded) {
    const QImage image = QImage::fromData(encoded);
    if (image.isNull()) return std::nullopt;
    return imageToDib(image);
}

// The file header is 14 bytes: "BM", the total size, a reserved zero and the pixel position. For a
// 40-byte header without table or masks that position is 14 + 40 = 54.
std::optional<QByteArray> dibToPng(const QByteArray& dib) {
    if (dib.size() < kInfoHeaderSize) return std::nullopt;
    const auto offset = pixelOffset(dib);
    if (!offset) return std::nullopt;
    QByteArray file;
    file.reserve(kFileHeaderSize + dib.size());
    file.append("BM", 2);
    appendU32(file, static_cast<quint32>(dib.size() + kFileHeaderSize));
    appendU32(file, 0);
    appendU32(file, static_cast<quint32>(kFileHeaderSize + *offset));
    file.append(dib);
    const QImage image = QImage::fromData(file, "BMP");
    // If the codec finds no picture the image is null, and encodePng turns that into none.
    return encodePng(image);
}

}  // namespace clipboard_bitmap
