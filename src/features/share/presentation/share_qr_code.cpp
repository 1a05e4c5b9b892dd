#include "features/share/presentation/share_qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace orvane {

namespace {

const QColor kShareQrDark(0xFF161616);

}  // namespace

QImage renderShareQrCode(const QString& text, int side, int margin) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest version that holds the bytes.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return {};
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int modules = code->width;
    const int area = side - 2 * margin;
    // Module edges on whole pixels, spread evenly over the area, so no seam or overlap
    // appears between neighbours.
    auto edge = [&](int index) { return margin + index * area / modules; };
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (!(code->data[y * modules + x] & 1)) continue;
            painter.fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)), kShareQrDark);
        }
    }
    return image;
}

}  // namespace orvane
