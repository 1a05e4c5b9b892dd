#include "core/platform/clipboard/image_clipboard.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_file_dialog.h"
#include "features/chat/data/media/desktop_media_service.h"
#include "features/chat/data/media/region_selection_overlay.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace {

// The whole desktop as one picture, at the highest pixel ratio of its screens.
QImage grabDesktop() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return {};
    QRect area;
    qreal ratio = 1.0;
    for (QScreen* screen : screens) {
        area |= screen->geometry();
        ratio = std::max(ratio, screen->devicePixelRatio());
    }
    QImage desktop((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    desktop.setDevicePixelRatio(ratio);
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    for (QScreen* screen : screens) {
        const QPixmap shot = screen->grabWindow(0);
        painter.drawPixmap(QRectF(screen->geometry().translated(-area.topLeft())), shot, QRectF(shot.rect()));
    }
    return desktop;
}

QCoro::Task<std::optional<QImage>> selectRegion() {
    const QImage desktop = grabDesktop();
    if (desktop.isNull()) co_return std::nullopt;
    QRect area;
    for (QScreen* screen : QGuiApplication::screens()) area |= screen->geometry();
    QPointer<RegionSelectionOverlay> overlay = new RegionSelectionOverlay(desktop);
    overlay->setGeometry(area);
    overlay->show();
    overlay->activateWindow();
    overlay->setFocus();
    co_await qCoro(overlay.data(), &RegionSelectionOverlay::finished);
    if (!overlay) co_return std::nullopt;
    std::optional<QImage> result = overlay->result();
    overlay->deleteLater();
    co_return result;
}

// The dialog belongs to the screen that asked for it: the widget with the focus (the composer,
// the button just clicked) lies in that screen, so a sign-out that drops the screen takes the
// dialog with it instead of leaving it over the sign-in window.
QWidget* askingScreen() {
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return QApplication::activeWindow();
}

QCoro::Task<QStringList> pickWithDialog(QString title) {
    using orvane::FileDialogUse;
    auto waiting = orvane::awaitFileDialog(askingScreen(), std::move(title),
                                           orvane::fileDialogStartFolder(FileDialogUse::pickToSend), QString(),
                                           QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
    QStringList chosen = co_await std::move(waiting);
    orvane::rememberFileDialogChoice(FileDialogUse::pickToSend, chosen);
    co_return chosen;
}

QCoro::Task<bool> askBeforeRunning(QString path) {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("打开文件"),
        QStringLiteral("“%1”可能是程序或脚本，打开后会在本机运行。确定要打开吗？").arg(QFileInfo(path).fileName()),
        QMessageBox::Open | QMessageBox::Cancel, askingScreen());
    box->setDefaultButton(QMessageBox::Cancel);
    box->setTextFormat(Qt::PlainText);  // a file's name, whatever it looks like
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Awaited rather than run in a nested loop on the asking pane's stack, which a sign-out
    // may delete while the question is open.
    auto waiting = orvane::awaitDialog(box);
    const int answer = co_await std::move(waiting);
    co_return answer == QMessageBox::Open;
}

}  // namespace

DesktopMediaFacilities DesktopMediaFacilities::platform() {
    DesktopMediaFacilities facilities;
    facilities.readClipboardPng = [] { return ImageClipboard::readImageAsPng(); };
    facilities.captureRegion = selectRegion;
    facilities.pickFiles = pickWithDialog;
    facilities.openUrl = [](QUrl url) { return QDesktopServices::openUrl(url); };
    facilities.confirmRiskyOpen = askBeforeRunning;
    return facilities;
}
