#pragma once

#include <QByteArray>

#include <optional>

// Images on the system clipboard. Writing places a device-independent bitmap and a PNG so
// other programs find either; reading prefers PNG and converts a bitmap otherwise. Neither
// call throws; every failure is false or none.
class ImageClipboard {
public:
    // `encoded`: image bytes in any format the image codec reads. Whether the picture was
    // placed on the clipboard.
    static bool writeImage(const QByteArray& encoded);
    static std::optional<QByteArray> readImageAsPng();
};
