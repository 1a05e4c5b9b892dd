#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

namespace orvane {

// Reading or decoding a QR-code image failed (not an image, no code, unreadable code).
class QrDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of the one QR code in an encoded image (PNG, JPEG, WEBP, …). Throws
// QrDecodeError when the bytes are no image the codec knows or hold no readable code.
QString decodeQrCodeImage(const QByteArray& bytes);

// The six lines of the decode error dialog.
QString qrDecodeErrorText();

// Asks for an image file and reads one QR code from it: a prompt ("扫描二维码"), the file
// dialog, then the decode. Nothing when the user cancels, picks nothing, `context` went away
// or the image holds no readable code (the decode error dialog says so).
QCoro::Task<std::optional<QString>> showQRCodeScanDialog(QWidget* context);
QCoro::Task<void> showQrDecodeError(QWidget* context);

// The file picker behind the scan; tests replace it. Answers a path or "" for none.
using QrImagePicker = std::function<QCoro::Task<QString>(QWidget* context)>;
void setQrImagePicker(QrImagePicker picker);

}  // namespace orvane
