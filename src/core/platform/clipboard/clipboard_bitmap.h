#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Conversions between the clipboard's device-independent bitmap (a bitmap information
// header, optional colour masks or table, then the pixels; no file header) and PNG.
namespace clipboard_bitmap {

inline constexpr int kInfoHeaderSize = 40;

// The 32-bit, bottom-up bitmap of `image` (blue, green, red, alpha), 40-byte header first;
// none for a null image or one too large for the header's fields.
std::optional<QByteArray> imageToDib(const QImage& image);

// Decodes `encoded` (any format the image codec reads) and returns its bitmap.
std::optional<QByteArray> pngToDib(const QByteArray& encoded);

// Decodes a clipboard bitmap and encodes it as PNG; none when the header is impossible
// or the codec finds no picture.
std::optional<QByteArray> dibToPng(const QByteArray& dib);

// Encodes an image as PNG; none when that fails.
std::optional<QByteArray> encodePng(const QImage& image);

}  // namespace clipboard_bitmap
