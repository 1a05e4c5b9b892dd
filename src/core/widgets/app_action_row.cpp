/*
 * Draws and runs a clickable row of icon, label and optional chevron. Whether the row responds is
 * decided in one place, reacts(): it must be enabled and hold a callback, and the background, the
 * colours and the Enter key follow that. A press ends in the clicked signal, whose handler runs
 * the callback through orvane::guarded. Colours and font are looked up again at each paint, so a
 * change of state needs only update(), plus updateGeometry() where the size changes.
 */
#include "core/widgets/app_action_row.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_style.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_ink_well.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
constexpr qreal kRowIconSize = 18;
constexpr qreal kRowChevronSize = 16;
constexpr int kRowGap = 12;
constexpr int kRowInset = 8;
constexpr int kRowLabelPixelSize = 14;
constexpr qreal kRowRadius = 6;
constexpr qreal kRowInactiveOpacity = 0.38;
const QColor kRowChevronGrey(0xFF8D8D8D);

QFont rowLabelFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setFamilies(AppTheme::fontFamilies());
    font.setPixelSize(kRowLabelPixelSize);
    return font;
}

QColor rowFaded(QColor color, bool active) {
    // Multiplies the alpha rather than setting it, so a colour that is already half transparent
    // ends at 0.5 * 0.38 = 0.19.
    if (!active) color.setAlphaF(color.alphaF() * kRowInactiveOpacity);
    return color;
}
}  // namespace

AppActionRow::AppActionRow(QString label, char32_t icon, std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), onPressed_(std::move(onPressed)), icon_(icon) {
    AppTheme::ensureResources();
    setText(label);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!onPressed_) return;
        // The lambda holds its own copy of the callback, so one that calls setOnPressed does not
        // replace the function it is running in.
        orvane::guarded(QStringLiteral("AppActionRow.onPressed"), [action = onPressed_] { action(); });
    });
}

void AppActionRow::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    update();
}

void AppActionRow::setDestructive(bool destructive) {
    destructive_ = destructive;
    update();
}

void AppActionRow::setChevronShown(bool shown) {
    chevronShown_ = shown;
    // The chevron is part of both size hints, so the layout has to ask for them again.
    updateGeometry();
    update();
}

bool AppActionRow::reacts() const { return isEnabled() && onPressed_; }

QColor AppActionRow::backgroundColor() const {
    // Pressed and hovered look alike; a transparent result makes paintEvent leave the fill out.
    if (!reacts() || !(hovered_ || isDown())) return Qt::transparent;
    return AppInkWell::standardHoverColor(AppTheme::isDarkFor(this));
}

QColor AppActionRow::foregroundColor() const {
    const AppColors& colors = AppTheme::of(this).colors();
    return rowFaded(destructive_ ? colors.error : colors.onSurface, reacts());
}

QColor AppActionRow::chevronColor() const { return rowFaded(kRowChevronGrey, reacts()); }

QSize AppActionRow::sizeHint() const {
    const QFontMetrics metrics(rowLabelFont(this));
    const int chevron = chevronShown_ ? kRowGap + AppIcon::boxSide(kRowChevronSize) : 0;
    // An inset of 8 on both sides, the icon box, a gap of 12 and the full label; a chevron adds
    // another gap of 12 and its own box.
    return QSize(2 * kRowInset + AppIcon::boxSide(kRowIconSize) + kRowGap + metrics.horizontalAdvance(text()) + chevron,
                 height());
}

QSize AppActionRow::minimumSizeHint() const {
    const int chevron = chevronShown_ ? kRowGap + AppIcon::boxSide(kRowChevronSize) : 0;
    // The label is left out, so a layout may squeeze the row until the text is elided away.
    return QSize(2 * kRowInset + AppIcon::boxSide(kRowIconSize) + kRowGap + chevron, height());
}

void AppActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QColor fill = backgroundColor();
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds, kRowRadius, kRowRadius);
    }
    const QColor foreground = foregroundColor();
    if (AppStyle::showsKeyboardFocus(this)) AppStyle::paintFocusIndication(&painter, bounds, kRowRadius, foreground);

    const int iconSide = AppIcon::boxSide(kRowIconSize);
    const int chevronSide = AppIcon::boxSide(kRowChevronSize);
    const QRectF iconBox(kRowInset, (height() - iconSide) / 2.0, iconSide, iconSide);
    AppIcon::paint(painter, iconBox, icon_, kRowIconSize, foreground);
    const QRectF chevronBox(width() - kRowInset - chevronSide, (height() - chevronSide) / 2.0, chevronSide, chevronSide);
    if (chevronShown_) AppIcon::paint(painter, chevronBox, AppIcons::kChevronRight, kRowChevronSize, chevronColor());

    const QFont font = rowLabelFont(this);
    const QFontMetrics metrics(font);
    const qreal left = iconBox.right() + kRowGap;
    // Without the chevron the label runs on to the right inset: in a row 200 wide it may reach 200
    // - 8 = 192.
    const qreal right = chevronShown_ ? chevronBox.left() - kRowGap : width() - kRowInset;
    // A row too narrow for its icon and insets would otherwise give a negative width.
    const qreal available = qMax<qreal>(0, right - left);
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(QRectF(left, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     elidedShownLine(metrics, text(), Qt::ElideRight, int(available)));
}

void AppActionRow::keyPressEvent(QKeyEvent* event) {
    // Enter presses a focused row as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && reacts()) {
        event->accept();
        // click() sends the same clicked signal as the mouse does. A row that does not react
        // leaves the key to the base class.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void AppActionRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange) {
        // A disabled row drops the hand, so its parent's cursor shows instead.
        if (event->type() == QEvent::EnabledChange) {
            if (isEnabled())
                setCursor(Qt::PointingHandCursor);
            else
                unsetCursor();
        }
        update();
    }
    QAbstractButton::changeEvent(event);
}

void AppActionRow::enterEvent(QEnterEvent* event) {
    // Kept as a flag because backgroundColor needs it at the next paint.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AppActionRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

#include "moc_app_action_row.cpp"
