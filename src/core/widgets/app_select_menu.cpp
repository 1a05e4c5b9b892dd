/*
 * Shows the options of a select as a popup window with a shadow, a bordered panel and a scrolling
 * column of rows. The constructor fixes the panel's size from the number of options, and
 * popupBeside() picks a place next to the field before popupAt() fits it to the screen. A clicked
 * row emits chosen with its index and does not close the window; that is left to the receiver.
 * However the window comes to hide, hideEvent() emits closed. Positions handed around refer to the
 * panel, while the window is larger by margin_ on each side.
 */
#include "core/widgets/app_select_menu.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_popup_placement.h"
#include "core/widgets/app_window_compositing.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kItemMargin = 4;
constexpr int kItemPadding = 12;
constexpr qreal kMenuRadius = 8;
constexpr qreal kCheckSize = 16;
constexpr int kCheckGap = 8;
constexpr int kMenuLabelPixelSize = 14;
constexpr qreal kShadowOpacity = 0.26;
constexpr int kShadowOffsetY = 4;

const AppColors& colorsOf(bool dark) { return (dark ? AppTheme::dark() : AppTheme::light()).colors(); }

// One row of the menu; painted by hand so its look does not depend on the style sheet.
class MenuItem : public QWidget {
public:
    MenuItem(QString label, bool selected, bool dark, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), label_(std::move(label)), selected_(selected), dark_(dark), onClick_(std::move(onClick)) {
        setFixedHeight(AppSelectMenu::kItemHeight);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setToolTip({});
    }

    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(kItemMargin, 0, -kItemMargin, 0);
        QColor fill = Qt::transparent;
        if (selected_) fill = dark_ ? QColor(0x353535) : QColor(0xE8F1FF);
        // A selected row keeps its own fill under the mouse, so hovering does not hide which one
        // is current.
        if (underMouse() && !selected_) fill = AppInkWellHover(dark_);
        if (fill.alpha() > 0) {
            QPainterPath path;
            path.addRoundedRect(box, kMenuRadius, kMenuRadius);
            painter.fillPath(path, fill);
        }
        QFont font = this->font();
        font.setFamilies(AppTheme::fontFamilies());
        font.setPixelSize(kMenuLabelPixelSize);
        font.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(selected_ ? colorsOf(dark_).primary : colorsOf(dark_).onSurface);
        QRectF textBox = box.adjusted(kItemPadding, 0, -kItemPadding, 0);
        if (selected_) {
            const int side = AppIcon::boxSide(kCheckSize);
            const QRectF check(textBox.right() - side, box.center().y() - side / 2.0, side, side);
            AppIcon::paint(painter, check, AppIcons::kCheck, kCheckSize, colorsOf(dark_).primary);
            // The tick takes its room from the text, which now ends 8 px before it and is elided
            // to the shorter width.
            textBox.setRight(check.left() - kCheckGap);
        }
        const QString text =
            elidedShownLine(QFontMetrics(font), label_, Qt::ElideRight, int(textBox.width()));
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // A click can lead to the menu, and this row with it, being taken down. The local copy
            // keeps the callable alive until it returns.
            auto action = onClick_;
            action();
        }
    }

private:
    static QColor AppInkWellHover(bool dark) { return AppInkWell::standardHoverColor(dark); }

    QString label_;
    bool selected_;
    bool dark_;
    std::function<void()> onClick_;
};

}  // namespace

AppSelectMenu::AppSelectMenu(const QList<AppSelectOption>& options, const QVariant& value, bool dark, int width,
                             QWidget* field)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      dark_(dark),
      margin_(orvane::windowsComposited() ? kShadowMargin : 0),
      field_(field) {
    // Where nothing blends the window over what lies beneath, its shadow margin would show
    // black: the panel is then the whole, opaque window.
    setAttribute(Qt::WA_TranslucentBackground, margin_ > 0);
    // A menu with no select listening to closed is thereby freed as well.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("appSelectMenu"));
    // A window without a parent inherits neither palette nor font from the field, so they are
    // copied over.
    if (field) {
        setPalette(field->palette());
        setFont(field->font());
    }

    const int contentHeight = 2 * kVerticalPadding + int(options.size()) * kItemHeight;
    // Beyond the maximum height the panel stops growing and the rows scroll.
    const int panelHeight = qMin(contentHeight, AppSelect::kMenuMaxHeight);
    panelRect_ = QRect(margin_, margin_, width, panelHeight);
    resize(width + 2 * margin_, panelHeight + 2 * margin_);

    scrollArea_ = new QScrollArea(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // One pixel is left free on each side so that the rows do not cover the border that
    // paintEvent() draws.
    scrollArea_->setGeometry(panelRect_.adjusted(1, 1, -1, -1));

    auto* list = new QWidget();
    auto* layout = new QVBoxLayout(list);
    // The pixel taken by the border inset is subtracted here, so inset and margin together give
    // kVerticalPadding and a short list fits without scrolling.
    layout->setContentsMargins(0, kVerticalPadding - 1, 0, kVerticalPadding - 1);
    layout->setSpacing(0);
    for (int i = 0; i < options.size(); ++i) {
        // Rows are marked by comparing values, so a null value marks a null option, and options
        // with equal values are marked together.
        auto* item = new MenuItem(options[i].label, options[i].value == value, dark, [this, i] {
            Q_EMIT chosen(i);
        }, list);
        layout->addWidget(item);
        items_ << item;
    }
    // The stretch takes up spare height, which keeps the rows of fixed height together at the top.
    layout->addStretch();
    scrollArea_->setWidget(list);
}

bool AppSelectMenu::isItemSelected(int index) const {
    // value() returns null for an index out of range, which then counts as not selected.
    auto* item = static_cast<MenuItem*>(items_.value(index));
    return item && item->selected();
}

void AppSelectMenu::popupBeside(const QRect& anchor, int gap) {
    // The gap is added above and below the field, so placement on either side keeps its distance.
    // A field at y = 100 with height 36 and gap 4 puts below at 96 + 44 = 140.
    const QRect spaced = anchor.adjusted(0, -gap, 0, gap);
    const QPoint below(spaced.left(), spaced.top() + spaced.height());
    if (!field_) {
        popupAt(below);
        return;
    }
    // A window too small for the list on either side leaves it below the field, where
    // the screen decides, rather than over the field.
    const QPoint placed = orvane::popupPosition(panelRect_.size(), spaced, orvane::windowBounds(field_));
    popupAt(QRect(placed, panelRect_.size()).intersects(anchor) ? below : placed);
}

void AppSelectMenu::popupAt(const QPoint& panelTopLeft) {
    // The window starts margin_ further up and left, so that the panel itself lands on the
    // requested point.
    QPoint topLeft = panelTopLeft - QPoint(margin_, margin_);
    if (QScreen* screen = QGuiApplication::screenAt(panelTopLeft)) {
        const QRect available = screen->availableGeometry();
        // The shadow margin may hang over the screen's edge, but the panel is kept on screen. If
        // the window is wider than the screen, the left edge wins.
        topLeft.setX(qBound(available.left() - margin_, topLeft.x(),
                            qMax(available.left(), available.right() - width() + margin_)));
        // This moves the window up when it would run past the bottom: with bottom 1079, height 340
        // and margin 10 the lowest y is 749. The inner qMax keeps a very tall window from being
        // pushed above the top.
        topLeft.setY(qMin(topLeft.y(), qMax(available.top(), available.bottom() - height() + margin_)));
    }
    move(topLeft);
    show();
}

void AppSelectMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(panelRect_);
    if (margin_ == 0) {  // opaque: square corners, nothing around the panel
        painter.fillRect(rect(), colorsOf(dark_).surface);
        painter.setPen(QPen(colorsOf(dark_).outlineVariant, 1));
        // Half a pixel inwards puts the 1 px line on whole pixels, inside the panel's edge.
        painter.drawRect(panel.adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    // A soft shadow: stacked translucent outlines fading outwards.
    constexpr int kLayers = 8;
    // The widest layer comes first and the layers overlap, so the darkness builds up towards the
    // panel. The squared falloff gives alpha 13 at i = 1, 5 at i = 4 and 0 at i = 8.
    for (int i = kLayers; i >= 1; --i) {
        QPainterPath path;
        path.addRoundedRect(panel.adjusted(-i, -i + kShadowOffsetY, i, i + kShadowOffsetY), kMenuRadius + i, kMenuRadius + i);
        const qreal falloff = 1.0 - qreal(i) / (kLayers + 1);
        painter.fillPath(path, QColor(0, 0, 0, qRound(255 * kShadowOpacity * falloff * falloff / kLayers * 2)));
    }
    QPainterPath shape;
    shape.addRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), kMenuRadius, kMenuRadius);
    painter.fillPath(shape, colorsOf(dark_).surface);
    painter.setPen(QPen(colorsOf(dark_).outlineVariant, 1));
    painter.drawPath(shape);
}

void AppSelectMenu::mousePressEvent(QMouseEvent* event) {
    // The shadow margin belongs to the window but not to the panel, so a press there closes the
    // menu too.
    if (!panelRect_.contains(event->position().toPoint())) {
        // A press on the field that opened the menu only closes it; it must not reopen it.
        if (field_ && QRect(field_->mapToGlobal(QPoint(0, 0)), field_->size()).contains(event->globalPosition().toPoint())) {
            // Qt otherwise sends the press that closed a popup on to the widget beneath, which
            // here would toggle the field open again.
            setAttribute(Qt::WA_NoMouseReplay);
        }
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AppSelectMenu::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A field connected to this signal drops its pointer and schedules the deletion, so nothing
    // after this line should rely on the field still knowing this menu.
    Q_EMIT closed();
}

#include "moc_app_select_menu.cpp"
