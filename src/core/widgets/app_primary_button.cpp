/*
 * Paints and drives a filled push button whose enabled state follows from whether it holds an
 * action. The constructor and setOnPressed() both end in updateState(), which turns the presence
 * of that action into the enabled flag and the cursor. Mouse, Space and Enter presses meet in the
 * clicked signal, whose handler runs the action through orvane::guarded. The width is fixed or
 * stretching, as width_ is finite or not; the size hints and limits follow it, while painting
 * works from the actual width and cuts the label to fit.
 */
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {
constexpr qreal kIconSize = 18;
constexpr int kIconGap = 8;
constexpr int kButtonHorizontalPadding = 16;
constexpr int kMinimumWidth = 72;  // the theme's least width of a filled button
constexpr qreal kButtonRadius = 8;
constexpr int kButtonLabelPixelSize = 14;
constexpr qreal kDisabledBackgroundOpacity = 0.38;
constexpr qreal kDisabledForegroundOpacity = 0.62;
constexpr qreal kHoverOverlayOpacity = 0.08;
constexpr qreal kPressedOverlayOpacity = 0.12;

QFont labelFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setFamilies(AppTheme::fontFamilies());
    font.setPixelSize(kButtonLabelPixelSize);
    font.setWeight(QFont::Medium);
    return font;
}
}  // namespace

AppPrimaryButton::AppPrimaryButton(QString label, std::function<void()> onPressed, char32_t icon, qreal width,
                                   QWidget* parent)
    : QAbstractButton(parent), onPressed_(std::move(onPressed)), icon_(icon), width_(width) {
    AppTheme::ensureResources();
    setText(label);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!onPressed_) return;
        // The lambda takes its own copy of the action, so a setOnPressed() call made while it runs
        // can replace onPressed_ without destroying the callable in use.
        orvane::guarded(QStringLiteral("AppPrimaryButton.onPressed"), [action = onPressed_] { action(); });
    });
    setButtonWidth(width);
    updateState();
}

void AppPrimaryButton::setLabel(const QString& label) {
    setText(label);
    // The size hint of a stretching button depends on the label's width, so the layout has to ask
    // for it again.
    updateGeometry();
    update();
}

void AppPrimaryButton::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    updateState();
}

void AppPrimaryButton::setIconCodePoint(char32_t icon) {
    icon_ = icon;
    update();
}

void AppPrimaryButton::setButtonWidth(qreal width) {
    width_ = width;
    // NaN is not finite either and so stretches. A finite 120.4 becomes 120 px, and a negative
    // width becomes 0.
    if (qIsFinite(width_)) {
        setFixedSize(qMax(0, qRound(width_)), kHeight);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        // Both limits are set again to undo an earlier setFixedSize(); equal minimum and maximum
        // heights keep the button kHeight tall.
        setMinimumSize(kMinimumWidth, kHeight);
        setMaximumSize(QWIDGETSIZE_MAX, kHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    updateGeometry();
}

void AppPrimaryButton::updateState() {
    setEnabled(bool(onPressed_));
    if (isEnabled()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    update();
}

QColor AppPrimaryButton::backgroundColor() const {
    const bool dark = AppTheme::isDarkFor(this);
    QColor color = dark ? QColor(0x78A9FF) : QColor(0x0F62FE);
    if (!isEnabled()) color.setAlphaF(kDisabledBackgroundOpacity);
    return color;
}

QColor AppPrimaryButton::foregroundColor() const {
    const bool dark = AppTheme::isDarkFor(this);
    QColor color = dark ? QColor(0x161616) : QColor(Qt::white);
    if (!isEnabled()) color.setAlphaF(kDisabledForegroundOpacity);
    return color;
}

QSize AppPrimaryButton::sizeHint() const {
    if (qIsFinite(width_)) return QSize(qMax(0, qRound(width_)), kHeight);
    const QFontMetrics metrics(labelFont(this));
    // Without an icon, a label 50 px wide asks for 50 + 2 * 16 = 82 px; an icon adds its box and
    // the 8 px gap.
    const int iconRoom = icon_ == kNoIcon ? 0 : AppIcon::boxSide(kIconSize) + kIconGap;
    const int content = iconRoom + metrics.horizontalAdvance(text());
    return QSize(content + 2 * kButtonHorizontalPadding, kHeight);
}

QSize AppPrimaryButton::minimumSizeHint() const {
    // This may be less than the label needs: paintEvent() shortens the text, so a long label does
    // not force the layout wider.
    return qIsFinite(width_) ? sizeHint() : QSize(kMinimumWidth, kHeight);
}

void AppPrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
    const QColor foreground = foregroundColor();
    painter.fillPath(shape, backgroundColor());
    if (isEnabled() && (isDown() || underMouse())) {
        // The tint comes from the foreground colour, so it lightens the blue of the light theme
        // and darkens the paler blue of the dark one.
        QColor overlay = foreground;
        overlay.setAlphaF(isDown() ? kPressedOverlayOpacity : kHoverOverlayOpacity);
        painter.fillPath(shape, overlay);
    }
    if (AppStyle::showsKeyboardFocus(this))
        AppStyle::paintFocusIndication(&painter, QRectF(rect()), kButtonRadius, foreground);

    // Icon and label centred together, the label cut with an ellipsis when space runs out.
    const QFont font = labelFont(this);
    const QFontMetrics metrics(font);
    const bool hasIcon = icon_ != kNoIcon;
    const int iconSide = hasIcon ? AppIcon::boxSide(kIconSize) : 0;
    const int gap = hasIcon ? kIconGap : 0;
    // A narrow button gives its label the padding too.
    const int padding = hasIcon ? kButtonHorizontalPadding : qMin(kButtonHorizontalPadding, width() / 8);
    const int available = qMax(0, width() - 2 * padding - iconSide - gap);
    const QString label = elidedShownLine(metrics, text(), Qt::ElideRight, available);
    const int contentWidth = iconSide + gap + metrics.horizontalAdvance(label);
    // At 200 px with a 60 px label and no icon, left is (200 - 60) / 2 = 70; the padding is the
    // lower bound once the content fills its room.
    const qreal left = qMax<qreal>(padding, (width() - contentWidth) / 2.0);
    // Without an icon this box has zero width, so its right edge equals left and the label starts
    // there.
    const QRectF iconBox(left, (height() - iconSide) / 2.0, iconSide, iconSide);
    if (hasIcon) AppIcon::paint(painter, iconBox, icon_, kIconSize, foreground);
    painter.setFont(font);
    painter.setPen(foreground);
    const QRectF labelBox(iconBox.right() + gap, 0, width() - iconBox.right() - gap, height());
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, label);
}

void AppPrimaryButton::keyPressEvent(QKeyEvent* event) {
    // Enter presses a focused button as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && isEnabled()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AppPrimaryButton::changeEvent(QEvent* event) {
    // The colours are worked out at paint time and not stored, so a repaint is enough to pick up a
    // new palette or enabled state.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

#include "moc_app_primary_button.cpp"
