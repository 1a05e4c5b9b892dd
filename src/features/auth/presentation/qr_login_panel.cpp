/*
 * Builds the QR square and its two text lines once, then repaints them from the values passed to
 * setView(). Image, spinner and refresh cover are stacked in the same square, and setView() only
 * switches their visibility, so the layout does not move between states. The uncut status text is
 * kept in fullStatus_, from which the label's shortened text is made again on each resize.
 */
#include "features/auth/presentation/qr_login_panel.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {
namespace {

constexpr int kQrSpinnerSide = 32;

QString colorCss(const QColor& color) { return color.name(QColor::HexRgb); }

}  // namespace

QrLoginPanel::QrLoginPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    square_ = new QWidget(this);
    square_->setObjectName(QStringLiteral("qrSquare"));
    square_->setAttribute(Qt::WA_StyledBackground);
    square_->setFixedSize(kSquareSide, kSquareSide);
    square_->setStyleSheet(
        QStringLiteral("#qrSquare { background: white; border: 1px solid #E5E5E5; border-radius: 8px; }"));
    auto* grid = new QGridLayout(square_);
    grid->setContentsMargins(kImageMargin, kImageMargin, kImageMargin, kImageMargin);

    image_ = plainLabel({}, square_);
    image_->setAlignment(Qt::AlignCenter);
    image_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    grid->addWidget(image_, 0, 0);

    spinner_ = new AppProgressSpinner(kQrSpinnerSide, 3, std::nullopt, square_);
    grid->addWidget(spinner_, 0, 0, Qt::AlignCenter);

    cover_ = new QWidget(square_);
    cover_->setObjectName(QStringLiteral("qrCover"));
    cover_->setAttribute(Qt::WA_StyledBackground);
    cover_->setStyleSheet(QStringLiteral("#qrCover { background: white; border-radius: 8px; }"));
    auto* coverLayout = new QVBoxLayout(cover_);
    refreshButton_ = new QPushButton(QStringLiteral("刷新二维码"), cover_);
    refreshButton_->setIcon(AppIcon::icon(AppIcons::kRefreshCw, 18, QColor(Qt::white)));
    refreshButton_->setCursor(Qt::PointingHandCursor);
    coverLayout->addWidget(refreshButton_, 0, Qt::AlignCenter);
    connect(refreshButton_, &QPushButton::clicked, this, &QrLoginPanel::refreshRequested);
    // The cover spans the whole square, not only the margin's inside.
    cover_->setGeometry(0, 0, kSquareSide, kSquareSide);

    layout->addWidget(square_, 0, Qt::AlignHCenter);

    status_ = plainLabel({}, this);
    status_->setAlignment(Qt::AlignCenter);
    layout->addWidget(status_);
    hint_ = plainLabel(QStringLiteral("打开手机端扫一扫"), this);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(colorCss(AppTheme::of(this).colors().outline)));
    layout->addWidget(hint_);

    // Runs last because setView() touches all the widgets created above.
    setView(std::nullopt, QStringLiteral("LOADING"), {}, std::nullopt);
}

QString QrLoginPanel::statusLine(const QString& status, const QString& scannerNickname, bool hasError,
                                 bool hasChallenge) {
    // An error outranks the status. With a challenge the code is still on screen and only its
    // polling failed; without one there is no code to show yet.
    if (hasError)
        return hasChallenge ? QStringLiteral("网络连接异常，正在重试") : QStringLiteral("二维码加载失败，正在重试");
    if (status == QLatin1String("LOADING")) return QStringLiteral("正在获取二维码");
    if (status == QLatin1String("WAITING_CONFIRMATION")) {
        const QString text = QStringLiteral("已扫码，请在手机端确认");
        return scannerNickname.isEmpty() ? text : scannerNickname + QLatin1Char(' ') + text;
    }
    if (status == QLatin1String("AUTHORIZED")) return QStringLiteral("已确认，正在登录");
    if (status == QLatin1String("REJECTED")) return QStringLiteral("手机端已拒绝本次登录");
    if (status == QLatin1String("EXPIRED")) return QStringLiteral("二维码已过期");
    // "LOAD_FAILED" always comes with an error text; anything else reads as waiting.
    return QStringLiteral("请使用手机端扫码登录");
}

bool QrLoginPanel::showsRefreshCover(const QString& status) {
    return status == QLatin1String("EXPIRED") || status == QLatin1String("REJECTED") ||
           status == QLatin1String("LOAD_FAILED");
}

void QrLoginPanel::setView(const std::optional<DesktopQrLoginChallenge>& challenge, const QString& status,
                           const QString& scannerNickname, const std::optional<QString>& errorText) {
    const bool hasError = errorText.has_value();
    QPixmap pixmap;
    // Bytes that do not decode as PNG leave the pixmap null; the label then counts as visible but
    // empty, and isImageShown() returns false.
    if (challenge) pixmap.loadFromData(challenge->imageBytes, "PNG");
    if (!pixmap.isNull()) {
        // 200 - 2 * 8 leaves 184 pixels a side. Fast scaling does not blend neighbouring pixels,
        // which keeps the edges of the code's black and white modules hard for the scanning
        // camera.
        const int side = kSquareSide - 2 * kImageMargin;
        pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
    }
    image_->setPixmap(pixmap);
    image_->setVisible(challenge.has_value());
    // The spinner depends on the challenge alone: for LOAD_FAILED without a challenge it stays
    // visible underneath the opaque cover, and isSpinnerShown() still returns true.
    spinner_->setVisible(!challenge.has_value());

    cover_->setVisible(showsRefreshCover(status));
    // The cover has to be the topmost child, or the image would show through and the refresh
    // button could be hidden.
    cover_->raise();

    fullStatus_ = statusLine(status, scannerNickname, hasError, challenge.has_value());
    // An expired code is no error: it keeps the normal outline colour, while a rejected one turns
    // red even without an error text.
    statusRed_ = hasError || status == QLatin1String("REJECTED");
    const AppColors& colors = AppTheme::of(this).colors();
    status_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg(colorCss(statusRed_ ? colors.error : colors.outline)));
    // The label may show a shortened line, so the tooltip carries the full one.
    status_->setToolTip(plainToolTip(fullStatus_));
    updateStatusElision();

    // Once the code is scanned, or while an error is shown, asking the user to open the scanner
    // would mislead, so the hint appears in this one status.
    hintVisible_ = status == QLatin1String("WAITING_SCAN") && !hasError;
    hint_->setVisible(hintVisible_);
}

QString QrLoginPanel::statusText() const { return fullStatus_; }
bool QrLoginPanel::statusIsRed() const { return statusRed_; }
QString QrLoginPanel::hintText() const { return hintVisible_ ? hint_->text() : QString(); }
// isHidden() reflects only the widget's own flag, so these answers hold even before the window
// itself is shown, when isVisible() would be false.
bool QrLoginPanel::isCoverShown() const { return !cover_->isHidden(); }
bool QrLoginPanel::isSpinnerShown() const { return !spinner_->isHidden(); }
bool QrLoginPanel::isImageShown() const { return !image_->isHidden() && image_->pixmap().width() > 0; }

void QrLoginPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateStatusElision();
}

void QrLoginPanel::updateStatusElision() {
    const int width = qMax(0, this->width());
    // With no width to fit into, the text is set whole instead of being cut down to nothing.
    status_->setText(width > 0 ? elidedShownLine(status_->fontMetrics(), fullStatus_, Qt::ElideRight, width)
                               : fullStatus_);
}

}  // namespace orvane

#include "moc_qr_login_panel.cpp"
