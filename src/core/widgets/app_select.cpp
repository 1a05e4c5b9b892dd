/*
 * Shows the label of the current value in a hand-painted field and opens a popup list to change
 * it. A left click released inside the field toggles the menu; the menu reports a picked row
 * through chosen, which leads to choose(), and its hiding through closed, which leads to
 * onMenuClosed(). choose() passes the new value to the callback but leaves value_ alone, so the
 * owner must call setValue() for the field to show it. The open state feeds two animations running
 * between 0 and 1, from which the arrow's turn and the border's colour and width are read at paint
 * time.
 */
#include "core/widgets/app_select.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_select_menu.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QtMath>

namespace {

constexpr int kSelectHorizontalPadding = 12;
constexpr int kLeadingGap = 8;
constexpr int kArrowGap = 4;
constexpr qreal kArrowSize = 16;
constexpr qreal kSelectRadius = 8;
constexpr int kTextPixelSize = 14;
constexpr int kArrowTurnMs = 140;
constexpr int kBorderChangeMs = 120;
constexpr qreal kClosedBorderWidth = 1;
constexpr qreal kOpenBorderWidth = 1.5;

// Blends each channel linearly, alpha included: t = 0 gives from, t = 1 gives to, and a channel
// going from 100 to 200 at t = 0.25 gives 125.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    auto lerp = [t](int a, int b) { return qRound(a + (b - a) * t); };
    return QColor(lerp(from.red(), to.red()), lerp(from.green(), to.green()), lerp(from.blue(), to.blue()),
                  lerp(from.alpha(), to.alpha()));
}

QVariantAnimation* makeAnimation(QObject* owner, int durationMs, std::function<void()> onStep) {
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Start and end are both 0, so currentValue() reads as the closed state before the first run.
    // animateTo() sets the real range.
    animation->setStartValue(0.0);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, [onStep = std::move(onStep)] { onStep(); });
    return animation;
}

void animateTo(QVariantAnimation* animation, qreal target) {
    // The run starts from the value reached so far, so reversing halfway does not jump: closing at
    // 0.6 runs from 0.6 to 0, over the full duration.
    const qreal current = animation->currentValue().toReal();
    animation->stop();
    animation->setStartValue(current);
    animation->setEndValue(target);
    animation->start();
}

}  // namespace

AppSelect::AppSelect(QVariant value, QList<AppSelectOption> options, OnChanged onChanged, QString placeholder,
                     bool enabled, qreal height, std::optional<AppIconSpec> leading,
                     std::optional<QColor> fillColor, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      options_(std::move(options)),
      onChanged_(std::move(onChanged)),
      placeholder_(std::move(placeholder)),
      enabled_(enabled),
      height_(height),
      leading_(std::move(leading)),
      fillColor_(std::move(fillColor)) {
    AppTheme::ensureResources();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(qMax(0, qRound(height_)));
    arrowAnimation_ = makeAnimation(this, kArrowTurnMs, [this] { update(); });
    borderAnimation_ = makeAnimation(this, kBorderChangeMs, [this] { update(); });
    updateCursor();
}

AppSelect::~AppSelect() {
    // The menu is a window without a parent, so it would outlive the field. It is disconnected
    // first so that its closed signal cannot call into an object being destroyed.
    if (menu_) {
        menu_->disconnect(this);
        menu_->deleteLater();
    }
}

void AppSelect::setValue(const QVariant& value) {
    value_ = value;
    update();
}

void AppSelect::setOptions(QList<AppSelectOption> options) {
    options_ = std::move(options);
    update();
}

void AppSelect::setPlaceholder(const QString& placeholder) {
    placeholder_ = placeholder;
    update();
}

void AppSelect::setSelectEnabled(bool enabled) {
    enabled_ = enabled;
    // Clearing pressed_ makes a release that follows a press from before the disabling do nothing.
    // enabled_ is a flag of this class, apart from QWidget::isEnabled().
    if (!enabled_) hovered_ = pressed_ = false;
    updateCursor();
    update();
}

void AppSelect::setFieldHeight(qreal height) {
    height_ = height;
    setFixedHeight(qMax(0, qRound(height_)));
}

void AppSelect::setLeading(std::optional<AppIconSpec> leading) {
    leading_ = std::move(leading);
    update();
}

void AppSelect::setFillColor(std::optional<QColor> color) {
    fillColor_ = std::move(color);
    update();
}

int AppSelect::selectedIndex() const {
    // A null value shows the placeholder even if an option holds a null value too. With duplicate
    // values the first match wins.
    if (value_.isNull()) return -1;
    for (int i = 0; i < options_.size(); ++i) {
        if (options_[i].value == value_) return i;
    }
    return -1;
}

bool AppSelect::isMarked(int index) const {
    // Unlike selectedIndex() this has no test for null, so with a null value the "none" option is
    // marked while the field shows the placeholder. Options with equal values are marked together.
    return index >= 0 && index < options_.size() && options_[index].value == value_;
}

QString AppSelect::displayedText() const {
    const int index = selectedIndex();
    return index >= 0 ? options_[index].label : placeholder_;
}

QColor AppSelect::textColor() const {
    if (selectedIndex() < 0) return AppTheme::of(this).colors().outline;
    return AppTheme::of(this).colors().onSurface;
}

QColor AppSelect::fieldFill() const {
    if (fillColor_) return *fillColor_;
    return AppTheme::of(this).fieldFill();
}

QColor AppSelect::borderColor() const {
    const AppColors& colors = AppTheme::of(this).colors();
    const QColor closed = colors.outlineVariant;
    const QColor open = colors.primary;
    return mix(closed, open, borderAnimation_->currentValue().toReal());
}

qreal AppSelect::borderWidth() const {
    const qreal t = borderAnimation_->currentValue().toReal();
    // Halfway through the animation this is 1 + 0.5 * 0.5 = 1.25 px.
    return kClosedBorderWidth + (kOpenBorderWidth - kClosedBorderWidth) * t;
}

qreal AppSelect::arrowTurns() const { return 0.5 * arrowAnimation_->currentValue().toReal(); }

bool AppSelect::isMenuOpen() const { return open_; }

AppSelectMenu* AppSelect::menu() const { return menu_; }

// A field that has not been given a width yet still gets a usable menu.
int AppSelect::menuWidth() const { return width() > 0 ? width() : kMenuFallbackWidth; }

void AppSelect::openMenu() {
    if (open_ || !enabled_) return;
    // The menu builds its rows from the options and value as they are now; a later setOptions() or
    // setValue() does not reach the rows already built.
    auto* menu = new AppSelectMenu(options_, value_, AppTheme::isDarkFor(this), menuWidth(), this);
    menu_ = menu;
    // The signals are connected and the open state set before the menu is shown, so a menu that
    // hides again at once still resets the field.
    connect(menu, &AppSelectMenu::chosen, this, &AppSelect::choose);
    connect(menu, &AppSelectMenu::closed, this, &AppSelect::onMenuClosed);
    setOpen(true);
    menu->popupBeside(QRect(mapToGlobal(QPoint(0, 0)), size()), kMenuGap);
}

void AppSelect::closeMenu() {
    // Closing hides the menu, whose hide event emits closed, so onMenuClosed() does the rest of
    // the work.
    if (menu_) menu_->close();
}

void AppSelect::onMenuClosed() {
    if (menu_) {
        menu_->disconnect(this);
        // The call arrives from inside the menu's own hide event, so deletion has to wait for the
        // event loop. Clearing menu_ lets a later openMenu() start with a new one.
        menu_->deleteLater();
        menu_ = nullptr;
    }
    setOpen(false);
}

void AppSelect::choose(int index) {
    // The index refers to the options the menu was built with; setOptions() may have shortened the
    // list since.
    if (index < 0 || index >= options_.size()) return;
    // The value is copied out first, so the callback still has it if it replaces options_.
    const QVariant chosen = options_[index].value;
    closeMenu();
    if (chosen == value_ || !onChanged_) return;
    orvane::guarded(QStringLiteral("AppSelect.onChanged"), [action = onChanged_, chosen] { action(chosen); });
}

void AppSelect::setOpen(bool open) {
    // Repeated calls with the same state must not restart the animations.
    if (open_ == open) return;
    open_ = open;
    animateTo(arrowAnimation_, open ? 1.0 : 0.0);
    animateTo(borderAnimation_, open ? 1.0 : 0.0);
}

void AppSelect::updateCursor() {
    if (enabled_) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

QSize AppSelect::sizeHint() const { return QSize(200, qRound(height_)); }

QSize AppSelect::minimumSizeHint() const {
    // Room for the padding, the icons and the gaps but none for the text, which is elided away at
    // this width.
    const int leading = leading_ ? AppIcon::boxSide(leading_->size) + kLeadingGap : 0;
    return QSize(2 * kSelectHorizontalPadding + leading + kArrowGap + AppIcon::boxSide(kArrowSize), qRound(height_));
}

void AppSelect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDarkFor(this);
    const qreal border = borderWidth();
    // Insetting by half the border keeps the whole stroke inside the widget, also while the border
    // grows: a 1 px border insets by 0.5, a 1.5 px one by 0.75.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, kSelectRadius, kSelectRadius);
    painter.fillPath(shape, fieldFill());
    if (enabled_ && hovered_) painter.fillPath(shape, AppInkWell::standardHoverColor(dark));
    painter.setPen(QPen(borderColor(), border));
    painter.drawPath(shape);

    qreal left = kSelectHorizontalPadding;
    const qreal midY = height() / 2.0;
    if (leading_) {
        const int side = AppIcon::boxSide(leading_->size);
        const QColor color = leading_->color.value_or(AppTheme::of(this).iconColor());
        AppIcon::paint(painter, QRectF(left, midY - side / 2.0, side, side), leading_->codePoint, leading_->size, color);
        left += side + kLeadingGap;
    }
    const int arrowSide = AppIcon::boxSide(kArrowSize);
    const QRectF arrowBox(width() - kSelectHorizontalPadding - arrowSide, midY - arrowSide / 2.0, arrowSide, arrowSide);
    painter.save();
    // The origin moves to the arrow's centre so that it turns on the spot; half a turn is 180
    // degrees and points the chevron up. The restore keeps the rotation off the text.
    painter.translate(arrowBox.center());
    painter.rotate(360.0 * arrowTurns());
    AppIcon::paint(painter, QRectF(-arrowSide / 2.0, -arrowSide / 2.0, arrowSide, arrowSide), AppIcons::kChevronDown,
                   kArrowSize, AppTheme::of(this).colors().outline);
    painter.restore();

    QFont font = this->font();
    font.setFamilies(AppTheme::fontFamilies());
    font.setPixelSize(kTextPixelSize);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(textColor());
    // The text gets what lies between the leading icon and the arrow; the lower bound of 0 avoids
    // a negative width in a very narrow field.
    const QRectF textBox(left, 0, qMax<qreal>(0, arrowBox.left() - kArrowGap - left), height());
    const QString text =
        elidedShownLine(QFontMetrics(font), displayedText(), Qt::ElideRight, int(textBox.width()));
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text);
}

void AppSelect::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void AppSelect::leaveEvent(QEvent* event) {
    // Leaving the field also drops a press in progress, so a release after that toggles nothing.
    hovered_ = pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

void AppSelect::mousePressEvent(QMouseEvent* event) {
    if (!enabled_ || event->button() != Qt::LeftButton) {
        // An ignored press is passed on to the parent widget.
        event->ignore();
        return;
    }
    pressed_ = true;
    event->accept();
}

void AppSelect::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = false;
    // pressed_ is already cleared here, so a release outside the field cancels the click.
    if (!rect().contains(event->position().toPoint()) || !enabled_) return;
    if (open_) {
        closeMenu();
    } else {
        openMenu();
    }
}

#include "moc_app_select.cpp"
