/*
 * Leads the user from a prompt through a file choice to the text of a QR code, as a chain of
 * awaited coroutines. showQRCodeScanDialog awaits the prompt, then the picker held in imagePicker
 * or the built-in file dialog, and passes the file's bytes to decodeQrCodeImage. Decoding reports
 * failure by throwing QrDecodeError, which the scan turns into the error dialog and an empty
 * optional. The parent widget can die during an await, so a QPointer to it is checked before the
 * flow goes on.
 */
#include "shell/qr_code_scan.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_dialog_buttons.h"
#include "shell/shell_widgets.h"

// Has to stand before the ZXing include, since the header reads the macro while it is being
// parsed.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Starts out empty, which showQRCodeScanDialog takes as a request for the file dialog. Returned by
// reference so that setQrImagePicker can assign to it.
QrImagePicker& imagePicker() {
    static QrImagePicker picker;
    return picker;
}

QCoro::Task<QString> pickWithFileDialog(QWidget* context) {
    auto* dialog = new QFileDialog(context, QStringLiteral("选择图片"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await awaitDialog(dialog);
    // The dialog is a child of `context` and can be destroyed with it during the await, so `guard`
    // is tested before selectedFiles is called.
    if (result != QDialog::Accepted || !guard || guard->selectedFiles().isEmpty()) co_return QString();
    co_return guard->selectedFiles().constFirst();
}

QCoro::Task<bool> askToPickImage(QWidget* context) {
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("qrScanDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("扫描二维码"));
    const AppTheme& theme = AppTheme::of(context);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("扫描二维码"), dialog);
    title->setFont(theme.font(AppTextRole::TitleLarge));
    layout->addWidget(title);
    layout->addWidget(new AppIcon(AppIcons::kQrCode, 64, theme.colors().primary, dialog), 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("选择包含二维码的图片文件，系统将自动识别。"), dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* formats = new QLabel(QStringLiteral("支持的格式：PNG、JPG、JPEG、WEBP"), dialog);
    formats->setFont(theme.font(AppTextRole::BodySmall));
    setThemedTextColor(formats, &AppColors::onSurfaceVariant);
    layout->addWidget(formats);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    auto* pick = new QPushButton(AppIcon::icon(AppIcons::kImage, 16, theme.colors().onPrimary),
                                 QStringLiteral("选择图片"), dialog);
    pick->setDefault(true);
    styleDialogButtons(cancel, pick);
    row->addWidget(cancel);
    row->addWidget(pick);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(pick, &QPushButton::clicked, dialog, &QDialog::accept);
    // The dialog deletes itself on closing, so only the awaited result is used from here on.
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

}  // namespace

void setQrImagePicker(QrImagePicker picker) { imagePicker() = std::move(picker); }

QString qrDecodeErrorText() {
    return QStringLiteral("无法解码所选图片中的二维码。\n\n请确认：\n• 图片中包含清晰的二维码\n"
                          "• 图片未过度压缩或模糊\n• 二维码占据图片足够大的比例");
}

QString decodeQrCodeImage(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes)) throw QrDecodeError("not an image");
    // Four channels, read as 32-bit words in A B G R byte order.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setBinarizer(ZXing::Binarizer::GlobalHistogram);
    hints.setTryHarder(true);
    // The view only points into the pixels of `rgba`, which therefore has to outlive the read.
    const ZXing::ImageView view(rgba.constBits(), rgba.width(), rgba.height(), ZXing::ImageFormat::RGBX,
                                int(rgba.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) throw QrDecodeError("no readable QR code");
    return QString::fromStdString(result.text());
}

QCoro::Task<void> showQrDecodeError(QWidget* context) {
    co_await showMessageDialog(context, QStringLiteral("未能识别二维码"), qrDecodeErrorText(), QStringLiteral("知道了"));
}

QCoro::Task<std::optional<QString>> showQRCodeScanDialog(QWidget* context) {
    QPointer<QWidget> guard(context);
    const bool go = co_await askToPickImage(context);
    if (!go || !guard) co_return std::nullopt;
    // Copied into this coroutine's frame: a picker that is itself a coroutine lambda keeps its
    // captures in the function object, which must stay alive until the await ends, even if
    // setQrImagePicker installs another meanwhile.
    QrImagePicker picker = imagePicker() ? imagePicker() : QrImagePicker(pickWithFileDialog);
    const QString path = co_await picker(context);
    if (path.isEmpty() || !guard) co_return std::nullopt;
    std::optional<QString> text;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw QrDecodeError("cannot read the file");
        text = decodeQrCodeImage(file.readAll());
    } catch (const QrDecodeError&) {
        // C++ allows no co_await inside a catch handler, so the failure is only noted here and the
        // dialog follows after the block.
        text.reset();
    }
    if (!text) {
        if (guard) co_await showQrDecodeError(guard);
        co_return std::nullopt;
    }
    co_return text;
}

}  // namespace orvane
