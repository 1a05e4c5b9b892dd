/*
 * Draws the rows of the conversation list and answers where a row's avatar and hover buttons lie.
 * Drawing is cached on two levels: paint() keeps a finished picture of each row and calls
 * paintRow() only when the record or its look no longer matches, while paintRow() takes badges,
 * flag icons and initial tiles from pixmaps shared through QPixmapCache. The button rectangles
 * used for painting also serve hit testing and tooltips, so what is drawn and what reacts stay in
 * step.
 */
#include "shell/conversation_row_painter.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_group_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_ink_well.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QToolTip>

namespace orvane {

namespace {

constexpr int kRowInset = 12;
constexpr int kTextGap = 10;
constexpr int kLineGap = 4;
constexpr int kHoverButtonSide = 24;
// The selection bar stands at the row's left edge and stops short of its top and bottom by the
// inset: 40 high in a 60-high row.
constexpr int kSelectionBarWidth = 3;
constexpr int kSelectionBarInset = 10;
constexpr qreal kFlagIconSize = 14;
constexpr qreal kHoverIconSize = 16;
const QColor kPrivateFallback(0x0F, 0x62, 0xFE);
const QColor kGroupFallback(0x00, 0x43, 0xCE);

// The rows repeat a few small shapes (an initial's tile in its colour, a badge, a flag icon):
// each is drawn once into a pixmap kept in the pixmap cache and copied afterwards, which costs
// a fraction of laying out its text and filling its rounded shape again for every row painted.
template <typename Draw>
void paintCached(QPainter& painter, const QPoint& at, const QSize& size, const QString& key, Draw draw) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // The scale is part of the key, so a pixmap drawn for one display is not stretched or shrunk
    // on a display with another scale.
    const QString fullKey = key + QLatin1Char('@') + QString::number(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(fullKey, &pixmap)) {
        // Sized in device pixels but drawn in logical ones: a 14x14 flag at ratio 1.5 gets 21x21
        // pixels, and `draw` still works in 14x14.
        pixmap = QPixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content; clearing it keeps the area outside the rounded
        // shapes see-through.
        pixmap.fill(Qt::transparent);
        QPainter into(&pixmap);
        draw(into, QRect(QPoint(0, 0), size));
        // Painting must be finished before the pixmap is shared with the cache and drawn from.
        into.end();
        QPixmapCache::insert(fullKey, pixmap);
    }
    // Uses the local pixmap, so the shape appears even if the cache did not accept it.
    painter.drawPixmap(at, pixmap);
}

// A pill of at least `minWidth` by `height` holding `text`; returns its width.
int paintPill(QPainter& painter, int right, int centreY, const QString& text, const QFont& font,
              const QColor& fill, const QColor& ink, int minWidth, int height) {
    const QFontMetrics metrics(font);
    // Leaves 5 on each side of the text: an advance of 21 gives 31, while an advance of 6 gives 16
    // and is raised to a minimum of 18.
    const int width = qMax(minWidth, metrics.horizontalAdvance(text) + 10);
    // Holds everything the drawing depends on. The text comes last and is appended after the
    // arguments are filled in, so a percent sign in it cannot be taken for a placeholder.
    const QString key = QStringLiteral("conversationPill:%1:%2:%3:%4:%5x%6:")
                            .arg(fill.rgba())
                            .arg(ink.rgba())
                            .arg(font.key())
                            .arg(width)
                            .arg(height)
                            .arg(minWidth) +
                        text;
    paintCached(painter, QPoint(right - width, centreY - height / 2), QSize(width, height), key,
                [&](QPainter& p, const QRect&) {
                    const QRectF box(0, 0, width, height);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setPen(Qt::NoPen);
                    p.setBrush(fill);
                    // A radius of half the height makes the ends semicircles, and an 18x18 pill a
                    // full circle.
                    p.drawRoundedRect(box, height / 2.0, height / 2.0);
                    p.setPen(ink);
                    p.setFont(font);
                    p.drawText(box, Qt::AlignCenter, text);
                });
    return width;
}

void paintFlag(QPainter& painter, const QRectF& box, char32_t icon, qreal size, const QColor& color) {
    // The cached pixmap needs whole pixels, so both the size and the position of the box are
    // rounded.
    const QSize side(qRound(box.width()), qRound(box.height()));
    const QString key = QStringLiteral("conversationFlag:%1:%2:%3x%4:%5")
                            .arg(quint32(icon))
                            .arg(size)
                            .arg(side.width())
                            .arg(side.height())
                            .arg(color.rgba());
    paintCached(painter, box.topLeft().toPoint(), side, key,
                [&](QPainter& p, const QRect& rect) { AppIcon::paint(p, QRectF(rect), icon, size, color); });
}

void paintTile(QPainter& painter, const QRect& box, const QString& name, const QColor& color) {
    const QString initial = AppAvatar::initialOf(name);
    // Keyed by the initial rather than the name: names with the same initial, colour and size
    // share one tile.
    const QString key =
        QStringLiteral("conversationTile:%1:%2x%3:").arg(color.rgba()).arg(box.width()).arg(box.height()) +
        initial;
    paintCached(painter, box.topLeft(), box.size(), key, [&](QPainter& p, const QRect& rect) {
        AppAvatar::paintImageOrTile(p, QRectF(rect), QImage(), initial, color, 8);
    });
}

}  // namespace

QSize ConversationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), ConversationListModel::kRowHeight);
}

QRect ConversationRowDelegate::avatarRect(const QRect& row) {
    const int side = ConversationListModel::kAvatarSize;
    return QRect(row.left() + kRowInset, row.top() + (row.height() - side) / 2, side, side);
}

QRect ConversationRowDelegate::muteButtonRect(const QRect& row) {
    // QRect::right() is the last pixel inside, hence the + 1. In a row 300 wide from 0 the button
    // covers 264 to 287 and leaves 12 pixels free.
    return QRect(row.right() - kRowInset - kHoverButtonSide + 1, row.top() + 8, kHoverButtonSide, kHoverButtonSide);
}

QRect ConversationRowDelegate::pinButtonRect(const QRect& row) {
    // Shifted by one button and a gap of 2: with the mute button at 264, the pin button covers 238
    // to 261.
    return muteButtonRect(row).translated(-kHoverButtonSide - 2, 0);
}

std::optional<ConversationAction> ConversationRowDelegate::hoverActionAt(const Conversation& conversation,
                                                                         const QRect& row, const QPoint& point) {
    // One test decides for both buttons, and paintRow() makes the same one before drawing them.
    // Hovering itself is not checked here, so the caller has to know that the row is hovered.
    if (!isConversationActionOffered(conversation, ConversationAction::pin)) return std::nullopt;
    if (pinButtonRect(row).contains(point)) return ConversationAction::pin;
    if (muteButtonRect(row).contains(point)) return ConversationAction::mute;
    return std::nullopt;
}

QString ConversationRowDelegate::hoverTooltip(const Conversation& conversation, ConversationAction action) {
    // The text names what a click will do, not the present state: a pinned row offers to unpin.
    // Any action other than pin gets the mute texts.
    if (action == ConversationAction::pin)
        return conversation.isPinned() ? QStringLiteral("取消置顶") : QStringLiteral("置顶");
    return conversation.isMuted() ? QStringLiteral("取消免打扰") : QStringLiteral("免打扰");
}

bool ConversationRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    // Buttons are painted only on a hovered row, so the same spot on another row must not show a
    // tooltip.
    if (event && model && index.row() == model->hoveredRow()) {
        const Conversation& conversation = model->at(index.row());
        if (auto action = hoverActionAt(conversation, option.rect, event->pos())) {
            QToolTip::showText(event->globalPos(), hoverTooltip(conversation, *action), view);
            return true;
        }
    }
    // Off the buttons, a tooltip left over from one of them is taken down.
    QToolTip::hideText();
    event->ignore();
    return false;
}

void ConversationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    // The index must come straight from a ConversationListModel; with a proxy model in between the
    // cast fails and nothing is drawn.
    if (!model || option.rect.isEmpty()) return;
    const Conversation& conversation = model->at(index.row());
    const bool selected = index.data(ConversationListModel::SelectedRole).toBool();
    const bool hovered = index.data(ConversationListModel::HoveredRole).toBool();
    // The picture is opaque over the view's base, which the viewport fills rows with, so text
    // is smoothed as it would be drawn in place and the copy needs no blending.
    const QColor base = option.palette.color(QPalette::Base);
    // Any difference in these values causes a redraw. The theme is compared by address only, and
    // the avatar generation stands for the images, which paintRow() reads from the model rather
    // than from the record.
    const RowLook look{option.rect.size(),
                       painter->device() ? painter->device()->devicePixelRatio() : 1.0,
                       selected,
                       hovered,
                       &AppTheme::of(option.widget),
                       base.rgba(),
                       model->avatarGeneration()};
    const ConversationFields* key = &conversation.fields();
    if (const KeptRow* kept = keptRows_.object(key); kept && kept->look == look) {
        // `kept` belongs to the cache and may be deleted by a later insert, so it is used at once
        // and not held.
        painter->drawPixmap(option.rect.topLeft(), kept->picture);
        return;
    }
    QPixmap picture(option.rect.size() * look.ratio);
    picture.setDevicePixelRatio(look.ratio);
    picture.fill(base);
    ++rowsDrawn_;
    {
        // The inner scope ends this painter before the picture is drawn and kept. The row is laid
        // out from (0, 0) because the picture holds nothing but this row.
        QPainter into(&picture);
        paintRow(into, QRect(QPoint(0, 0), option.rect.size()), conversation, index, option.widget, selected, hovered);
    }
    painter->drawPixmap(option.rect.topLeft(), picture);
    // The cost is in bytes of device pixels: 280x60 at ratio 1.5 is 420x90, which at depth 32
    // makes 151200 bytes, so about 83 such rows fit in the limit.
    const qsizetype bytes = qsizetype(picture.width()) * picture.height() * picture.depth() / 8;
    // The cache takes ownership, and a new look replaces the record's earlier picture. The entry's
    // copy of the conversation keeps the key's address in use, so no new record can appear there
    // and match an old picture. An entry costing more than the whole limit is deleted at once, by
    // which time the row is already drawn.
    keptRows_.insert(key, new KeptRow{conversation, look, picture}, bytes);
}

// Both text lines are filled from the right: each item drawn moves `right` leftwards, and the
// title or preview is elided to what remains. A new item therefore has to be drawn before the text
// of its line and must reduce `right` by its width and gap.
void ConversationRowDelegate::paintRow(QPainter& into, const QRect& row, const Conversation& conversation,
                                       const QModelIndex& index, const QWidget* widget, bool selected,
                                       bool hovered) const {
    QPainter* painter = &into;
    const AppTheme& theme = AppTheme::of(widget);
    const AppColors& c = theme.colors();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover for the background, but the hover buttons further down depend on
    // `hovered` alone, so a selected row shows them too.
    if (selected) {
        QColor tint = c.primary;
        tint.setAlpha(theme.isDark() ? 46 : 26);
        painter->fillRect(row, tint);
        painter->fillRect(QRect(row.left(), row.top() + kSelectionBarInset, kSelectionBarWidth,
                                row.height() - 2 * kSelectionBarInset),
                          c.primary);
    } else if (hovered) {
        painter->fillRect(row, AppInkWell::standardHoverColor(theme.isDark()));
    }

    // Avatar.
    const QRectF avatar = avatarRect(row);
    const QList<QImage> faces = index.data(ConversationListModel::FaceImagesRole).value<QList<QImage>>();
    // Group faces take precedence; the single image and the initial's tile are used only when
    // there are none.
    if (!faces.isEmpty()) {
        AppGroupAvatar::paintComposite(*painter, avatar, faces);
    } else {
        const QImage image = index.data(ConversationListModel::AvatarImageRole).value<QImage>();
        const QColor fallback =
            conversation.type() == ConversationType::Group ? kGroupFallback : kPrivateFallback;
        // Only the tile goes through the shared pixmap cache, since it repeats between rows; a
        // real image is drawn directly and stays in this row's kept picture.
        if (image.isNull())
            paintTile(*painter, avatar.toRect(), conversation.title(), fallback);
        else
            AppAvatar::paintImageOrTile(*painter, avatar, image, conversation.title(), fallback, 8);
    }

    // QRectF::right() is left plus width, unlike QRect::right(), so the text starts exactly
    // kTextGap after the avatar.
    const int textLeft = int(avatar.right()) + kTextGap;
    const int textRight = row.right() - kRowInset;
    const QFont titleFont = theme.font(AppTextRole::TitleMedium);
    const QFont smallFont = theme.font(AppTextRole::BodySmall);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics smallMetrics(smallFont);
    // Centres the two lines and their gap as one block: heights of 20 and 16 in a 60-high row give
    // a top of 10, so the title covers 10 to 29 and the preview 34 to 49.
    const int upperTop = row.top() + (row.height() - titleMetrics.height() - kLineGap - smallMetrics.height()) / 2;
    const QRect upper(textLeft, upperTop, textRight - textLeft, titleMetrics.height());
    const QRect lower(textLeft, upper.bottom() + 1 + kLineGap, textRight - textLeft, smallMetrics.height());

    // Upper line, right side first: hover buttons, or the pin icon and the time.
    int right = upper.right();
    if (hovered && isConversationActionOffered(conversation, ConversationAction::pin)) {
        const QRect pin = pinButtonRect(row);
        const QRect mute = muteButtonRect(row);
        AppIcon::paint(*painter, pin, AppIcons::kPin, kHoverIconSize, c.onSurfaceVariant);
        // The bell shows the row's state: a plain bell while it rings, a muted bell while muted.
        AppIcon::paint(*painter, mute, conversation.isMuted() ? AppIcons::kBellOff : AppIcons::kBell, kHoverIconSize,
                       c.onSurfaceVariant);
        // The title must end before the pin button, the leftmost of the two.
        right = pin.left() - 4;
    } else {
        const QString time = conversationTimeText(conversation.lastMessageAt());
        painter->setFont(smallFont);
        painter->setPen(c.onSurfaceVariant);
        const int timeWidth = smallMetrics.horizontalAdvance(time);
        painter->drawText(QRect(right - timeWidth, upper.top(), timeWidth + 1, upper.height()),
                          Qt::AlignRight | Qt::AlignVCenter, time);
        // An empty time takes no room, not even its gap, so the pin icon or title reaches the
        // edge.
        right -= timeWidth + (time.isEmpty() ? 0 : 6);
        if (conversation.isPinned()) {
            const QRectF box(right - kFlagIconSize, upper.center().y() - kFlagIconSize / 2, kFlagIconSize, kFlagIconSize);
            paintFlag(*painter, box, AppIcons::kPin, kFlagIconSize, c.onSurfaceVariant);
            right = int(box.left()) - 4;
        }
    }
    int left = upper.left();
    if (conversation.isStrongNotify()) {
        const QRectF box(left, upper.center().y() - kFlagIconSize / 2, kFlagIconSize, kFlagIconSize);
        paintFlag(*painter, box, AppIcons::kBellRing, kFlagIconSize, c.error);
        left += int(kFlagIconSize) + 4;
    }
    const QString systemTag = QStringLiteral("系统");
    const int tagWidth = conversation.isSystemAccount() ? smallMetrics.horizontalAdvance(systemTag) + 8 : 0;
    // Room for the tag and its gap of 6 is set aside before eliding: 160 free with a tag of 32
    // leaves 122 for the title. A very narrow row gives 0 rather than a negative width.
    const int titleWidth = qMax(0, right - left - (tagWidth ? tagWidth + 6 : 0));
    const QString title = elidedShownLine(titleMetrics, conversation.title(), Qt::ElideRight, titleWidth);
    painter->setFont(titleFont);
    painter->setPen(c.onSurface);
    painter->drawText(QRect(left, upper.top(), titleWidth, upper.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    if (tagWidth) {
        // Measured from the elided title, so the tag follows the visible text instead of standing
        // at the right edge.
        const QRectF tag(left + titleMetrics.horizontalAdvance(title) + 6, upper.center().y() - 8, tagWidth, 16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.primaryContainer);
        painter->drawRoundedRect(tag, 4, 4);
        painter->setPen(c.onPrimaryContainer);
        painter->setFont(smallFont);
        painter->drawText(tag, Qt::AlignCenter, systemTag);
    }

    // Lower line, right side first: unread badge, mention badge, muted icon.
    right = lower.right();
    const int centreY = lower.center().y();
    const QString unread = unreadBadgeText(conversation.unreadCount());
    if (!unread.isEmpty()) {
        QFont badgeFont = smallFont;
        badgeFont.setPointSizeF(11);
        // Moves by the pill's actual width plus a gap of 4: a badge of 18 shifts the next item by
        // 22. Without unread text nothing is drawn and no room is taken.
        right -= paintPill(*painter, right, centreY, unread, badgeFont, c.error, Qt::white, 18, 18) + 4;
    }
    const QString mention = mentionBadgeText(conversation.mentionUnreadCount());
    if (!mention.isEmpty()) {
        // QColor::lighter() with a factor below 100 darkens, so the fill is a deep shade in the
        // dark theme and a pale one in the light theme, with the text in the plain error colour on
        // both.
        right -= paintPill(*painter, right, centreY, mention, smallFont, c.error.lighter(theme.isDark() ? 60 : 170),
                           c.error, 20, 18) +
                 4;
    }
    if (conversation.isMuted()) {
        const QRectF box(right - kFlagIconSize, centreY - kFlagIconSize / 2, kFlagIconSize, kFlagIconSize);
        paintFlag(*painter, box, AppIcons::kBellOff, kFlagIconSize, c.onSurfaceVariant);
        right = int(box.left()) - 4;
    }
    // Set again because the painter still carries the font and pen of whatever the upper line drew
    // last, the title's or the tag's.
    painter->setFont(smallFont);
    painter->setPen(c.onSurfaceVariant);
    const int previewWidth = qMax(0, right - lower.left());
    painter->drawText(QRect(lower.left(), lower.top(), previewWidth, lower.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      elidedShownLine(smallMetrics, conversation.preview(), Qt::ElideRight, previewWidth));
    painter->restore();
}

}  // namespace orvane

#include "moc_conversation_row_painter.cpp"
