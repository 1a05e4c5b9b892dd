#pragma once

#include "core/widgets/app_image_loader.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

namespace ui_test {

// Serves pictures without a network: "test://ok/<rgb hex>" is a 64 x 32 picture of that
// colour, anything else cannot be loaded.
inline void installFakeImages() {
    AppImageLoader::instance().setFetcher([](const QUrl& url) -> QCoro::Task<QByteArray> {
        if (url.scheme() != QLatin1String("test") || url.host() != QLatin1String("ok")) co_return QByteArray();
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(QColor(QLatin1Char('#') + url.path().mid(1)));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return bytes;
    });
}

}  // namespace ui_test
