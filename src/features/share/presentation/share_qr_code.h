#pragma once

#include <QImage>
#include <QString>

namespace orvane {

// Side of the drawn code and its quiet margin inside that square, in pixels.
inline constexpr int kShareQrSide = 160;
inline constexpr int kShareQrMargin = 10;

// The QR code of `text` (byte mode, UTF-8, error correction M, the smallest version that
// holds it) as square dark modules on white, `side` pixels square with `margin` left white
// on each edge. A null image when the text does not fit any version.
QImage renderShareQrCode(const QString& text, int side = kShareQrSide, int margin = kShareQrMargin);

}  // namespace orvane
