/*
 * Lays out, paints and hit-tests the body of a message: an optional reference header, the kind's
 * own content, a panel of embedded search hits and the reaction chips below the bubble.
 * layoutMessageBody computes all rectangles relative to the body's top left and keeps the elided
 * header text and the reaction list with them. paintMessageBody and hitMessageBody work from that
 * geometry, so they must get the message it was made for, with the same theme. Content is measured
 * and painted by the view the registry returns for the message.
 */
#include "features/chat/presentation/timeline/message_body.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "features/chat/presentation/timeline/kinds/message_kind_painters.h"
#include "features/chat/presentation/timeline/kinds/reaction_chips.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvane {

namespace {
constexpr int kMaxBubbleWidth = 560;
constexpr qreal kBubbleRadius = 10;
constexpr int kHeaderFlushMarginX = 10;
constexpr int kHeaderFlushMarginTop = 8;
constexpr int kHeaderGap = 7;
constexpr int kHeaderRule = 3;
constexpr int kHeaderPadX = 8;
constexpr int kHeaderPadY = 5;
constexpr int kHitsGap = 12;
constexpr int kHitsPad = 12;
constexpr int kHitsSpacing = 16;
constexpr qreal kHitsRadius = 8;
constexpr int kHitAvatar = 28;
constexpr int kHitAvatarGap = 8;
constexpr int kHitNameGap = 4;
constexpr int kHitMaxBubble = 480;
constexpr QSize kHitPadding{10, 8};
constexpr int kChipsGap = 4;
// QColor's constructor from a plain number ignores the alpha part, so the translucent shadows go
// through fromRgba; the opaque colours below do not need it.
const QColor kShadow = QColor::fromRgba(0x080F172A);
const QColor kHitShadow = QColor::fromRgba(0x140F172A);
const QColor kHitOutline(0xFFC6C6C6);
const QColor kHitOutlineDark(0xFF8D8D8D);
const QColor kBodyAccent(0xFF0F62FE);
const QString kUnknownUser = QStringLiteral("未知用户");

// Images, videos and structured cards keep their header off the bubble's edges.
bool headerInset(const ChatMessage& message) {
    return message.isImage() || message.isVideo() || message.isStructuredCard();
}

QString hitName(const ChatMessage& hit) {
    return hit.senderNickname().trimmed().isEmpty() ? kUnknownUser : hit.senderNickname();
}

// A soft shadow under a rounded box: a few widening translucent layers.
void paintSoftShadow(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour, qreal dy) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // The widest and faintest layer comes first: layer 3 grows by 4.5 with a third of the alpha,
    // layer 1 by 1.5 with all of it. The overlap makes the shadow darkest next to the box.
    for (int layer = 3; layer >= 1; --layer) {
        QColor c = colour;
        c.setAlphaF(colour.alphaF() / layer);
        painter.setBrush(c);
        const qreal grow = layer * 1.5;
        painter.drawRoundedRect(box.adjusted(-grow, -grow + dy, grow, grow + dy), radius + grow, radius + grow);
    }
    painter.restore();
}
}  // namespace

MessageBodyGeometry layoutMessageBody(const ChatMessage& message, const ChatMessage* replyTarget, int maxWidth,
                                      const MessageKindContext& context, const MessageKindRegistry& registry) {
    const AppTheme& theme = context.themeOrLight();
    MessageBodyGeometry g;
    g.look = bubbleLookFor(message);
    const QSize pad = bubblePadding(g.look);
    // A maximum of 700 gives 560 and one of 300 stays 300. Below 40 the floor wins, so in a very
    // narrow window the bubble is wider than the space offered.
    const int bubbleMax = std::max(40, std::min(kMaxBubbleWidth, maxWidth));
    const int innerMax = bubbleMax - 2 * pad.width();

    // Reply or forward header.
    const std::optional<MessageReferenceHeader> reference = messageReferenceHeader(message, replyTarget);
    const bool inset = headerInset(message);
    const int headerMax = innerMax - (inset ? 2 * kHeaderFlushMarginX : 0);
    QSize headerSize;
    if (reference) {
        const QFont small = theme.font(AppTextRole::BodySmall);
        // The floor of 10 keeps the width positive for eliding when little room is left.
        const int textMax = std::max(10, headerMax - kHeaderRule - 2 * kHeaderPadX);
        g.headerText = elidedLines(reference->text, small, textMax, 2);
        const QRect text = QFontMetrics(small).boundingRect(QRect(0, 0, textMax, 1000), Qt::AlignLeft, g.headerText);
        // Text 100 wide gives 100 + 3 + 16 + 1 = 120. Painting takes off 11 on the left and 8 on
        // the right, which leaves 101, so the spare pixel keeps the line from wrapping anew.
        headerSize = QSize(std::min(headerMax, text.width() + kHeaderRule + 2 * kHeaderPadX + 1),
                           text.height() + 2 * kHeaderPadY);
        g.locateId = reference->locateMessageId;
    }

    // The kind's content.
    const QSize content =
        registry.viewFor(message).measure(message, innerMax, context).boundedTo(QSize(innerMax, 1000000));

    // Embedded hits: avatar, name and a small bubble of the hit's kind.
    const std::vector<ChatMessage>& hits = message.attachedSearchHits();
    int panelWidth = 0;
    int panelHeight = 0;
    struct HitSize {
        QSize bubble;
        QSize content;
        int nameWidth = 0;
    };
    std::vector<HitSize> hitSizes;
    // Declared outside the branch because the reaction chips further down are measured with it
    // too.
    const QFont small = theme.font(AppTextRole::BodySmall);
    const QFontMetrics smallMetrics(small);
    if (!hits.empty()) {
        // Room for a hit's name and bubble beside its avatar: an inner width of 400 leaves 400 -
        // 24 - 28 - 8 = 340.
        const int columnMax = std::max(40, innerMax - 2 * kHitsPad - kHitAvatar - kHitAvatarGap);
        for (const ChatMessage& hit : hits) {
            const BubbleLook look = bubbleLookFor(hit);
            const QSize hitPad =
                look == BubbleLook::Bare || look == BubbleLook::Flush ? QSize(0, 0) : kHitPadding;
            const int bubbleMaxWidth = std::min(kHitMaxBubble, columnMax);
            MessageKindContext hitContext = context;
            // Hits are shown as messages of others, whoever sent them. Painting sets the same
            // flag, so that a view draws under the conditions it measured with.
            hitContext.mine = false;
            const QSize hitContent = registry.viewFor(hit)
                                         .measure(hit, bubbleMaxWidth - 2 * hitPad.width(), hitContext)
                                         .boundedTo(QSize(bubbleMaxWidth - 2 * hitPad.width(), 1000000));
            HitSize size;
            size.content = hitContent;
            size.bubble = hitContent + 2 * hitPad;
            size.nameWidth = std::min(
                columnMax, smallMetrics.horizontalAdvance(shownLineFor(hitName(hit), columnMax)) + 1);
            hitSizes.push_back(size);
            const int rowWidth = kHitAvatar + kHitAvatarGap + std::max(size.bubble.width(), size.nameWidth);
            panelWidth = std::max(panelWidth, rowWidth + 2 * kHitsPad);
            // A row is as high as the avatar or as name, gap and bubble together, whichever is
            // more. The placing loop below repeats this sum, and both must change together or the
            // rows no longer fill the panel exactly.
            const int rowHeight = std::max(kHitAvatar, smallMetrics.height() + kHitNameGap + size.bubble.height());
            panelHeight += rowHeight;
        }
        // Spacing goes between rows only: three hits add 2 * 16 for the gaps and 2 * 12 for the
        // padding, 56 in all.
        panelHeight += kHitsSpacing * int(hits.size() - 1) + 2 * kHitsPad;
        panelWidth = std::min(panelWidth, innerMax);
    }

    // The bubble: as wide as its widest part.
    int inner = content.width();
    // An inset header needs its side margins counted too, otherwise a narrow picture would leave
    // it too little room.
    if (reference) inner = std::max(inner, headerSize.width() + (inset ? 2 * kHeaderFlushMarginX : 0));
    if (!hits.empty()) inner = std::max(inner, panelWidth);
    // A final limit, so that no part can push the bubble past its maximum width.
    inner = std::min(inner, innerMax);
    int y = pad.height();
    if (reference) {
        const int x = inset ? kHeaderFlushMarginX : pad.width();
        // An inset header replaces the bubble's top padding with its own margin instead of adding
        // to it.
        y = inset ? kHeaderFlushMarginTop : pad.height();
        g.header = QRect(x, y, std::min(headerSize.width(), inner - (inset ? 2 * kHeaderFlushMarginX : 0)),
                         headerSize.height());
        y += headerSize.height() + kHeaderGap;
    }
    g.content = QRect(pad.width(), y, content.width(), content.height());
    y += content.height();
    if (!hits.empty()) {
        y += kHitsGap;
        // The panel takes the full inner width, even where the header or the content is wider than
        // the hits need.
        g.hitsPanel = QRect(pad.width(), y, inner, panelHeight);
        int hy = y + kHitsPad;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const HitSize& size = hitSizes[i];
            MessageBodyGeometry::Hit hit;
            const int left = g.hitsPanel.left() + kHitsPad;
            hit.avatar = QRect(left, hy, kHitAvatar, kHitAvatar);
            // QRect::right() is the last pixel inside, hence the + 1. An avatar at 12 ends at 39,
            // and the column starts at 12 + 28 + 8 = 48.
            const int column = hit.avatar.right() + 1 + kHitAvatarGap;
            hit.name = QRect(column, hy, size.nameWidth, smallMetrics.height());
            hit.bubble = QRect(column, hit.name.bottom() + 1 + kHitNameGap, size.bubble.width(), size.bubble.height());
            // Half the difference in size is the padding again: 10 at the sides and 8 above for a
            // padded hit, 0 for one without padding.
            hit.content = QRect(hit.bubble.topLeft() + QPoint((size.bubble.width() - size.content.width()) / 2,
                                                             (size.bubble.height() - size.content.height()) / 2),
                                size.content);
            g.hits.push_back(hit);
            hy += std::max(kHitAvatar, smallMetrics.height() + kHitNameGap + size.bubble.height()) + kHitsSpacing;
        }
        y += panelHeight;
    }
    y += pad.height();
    const int bubbleWidth = inner + 2 * pad.width();
    g.bubble = QRect(0, 0, bubbleWidth, y);

    // Reactions under the bubble.
    int width = bubbleWidth;
    int height = y;
    // Asking the store may start a fetch, in which case the list is empty for now and no room is
    // kept for chips. The geometry holds a copy of the list, so reactions that arrive later need a
    // new layout.
    if (context.kinds && message.serverId() && !message.serverId()->isEmpty()) {
        if (MessageReactionStore* store = context.kinds->reactions()) g.reactions = store->reactions(message);
    }
    if (!g.reactions.empty()) {
        // A trial layout at the greatest width finds how wide the chips want to be. It is
        // left-aligned, so the right edge of a chip is also the width used up to there.
        const auto natural = reactionChipRects(g.reactions, QRect(0, 0, bubbleMax, 0), false, small);
        int used = 0;
        for (const QRect& r : natural) used = std::max(used, r.right() + 1);
        // Chips may make the body wider than a small bubble. With a bubble of 90 and chips that
        // need 150, the body becomes 150 wide, and an own message's bubble moves 60 to the right.
        width = std::max(width, std::min(bubbleMax, used));
        const int chipsHeight = reactionChipsHeight(g.reactions, width, small);
        g.chips = QRect(0, y + kChipsGap, width, chipsHeight);
        height = g.chips.bottom() + 1;
    }
    // Everything keeps to the message's side.
    if (context.mine && width > bubbleWidth) {
        const int shift = width - bubbleWidth;
        g.bubble.translate(shift, 0);
        g.header.translate(shift, 0);
        g.content.translate(shift, 0);
        // An absent header or panel stays null after the move, because QRect::isNull looks only at
        // the size, so painting still skips it.
        g.hitsPanel.translate(shift, 0);
        for (auto& hit : g.hits) {
            hit.avatar.translate(shift, 0);
            hit.name.translate(shift, 0);
            hit.bubble.translate(shift, 0);
            hit.content.translate(shift, 0);
        }
    }
    g.size = QSize(width, height);
    return g;
}

void paintMessageBody(QPainter& painter, QPoint origin, const MessageBodyGeometry& g, const ChatMessage& message,
                      const MessageKindContext& context, const MessageKindRegistry& registry) {
    const AppTheme& theme = context.themeOrLight();
    const AppColors& c = theme.colors();
    const bool dark = theme.isDark();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);

    // The half-pixel inset puts the one-pixel border on whole pixels.
    const QRectF bubble = QRectF(g.bubble).adjusted(0.5, 0.5, -0.5, -0.5);
    if (g.look != BubbleLook::Bare) {
        // Only messages of others that are not structured cards get the border and shadow; own
        // messages and cards are a plain fill.
        const bool framed = !message.isMine() && !message.isStructuredCard();
        if (framed) paintSoftShadow(painter, bubble, kBubbleRadius, kShadow, 2);
        painter.setPen(framed ? QPen(c.divider, 1) : QPen(Qt::NoPen));
        painter.setBrush(message.isMine() ? c.primaryContainer : c.surface);
        painter.drawRoundedRect(bubble, kBubbleRadius, kBubbleRadius);
    }

    if (!g.header.isNull()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(g.header), 4, 4);
        QColor tint = c.primary;
        tint.setAlphaF(dark ? 0.18 : 0.08);
        painter.fillPath(path, tint);
        painter.fillRect(QRect(g.header.left(), g.header.top(), kHeaderRule, g.header.height()), c.primary);
        painter.setFont(theme.font(AppTextRole::BodySmall));
        painter.setPen(c.onSurfaceVariant);
        // These insets must match the ones the layout added around the text, or the elided lines
        // would no longer fit.
        painter.drawText(g.header.adjusted(kHeaderRule + kHeaderPadX, kHeaderPadY, -kHeaderPadX, -kHeaderPadY),
                         Qt::AlignLeft | Qt::AlignVCenter, g.headerText);
    }

    {
        // Content that overflows its box (a narrow window) is cut at the bubble.
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(g.bubble), kBubbleRadius, kBubbleRadius);
        // A bare look has no box to cut at, so its content is drawn unclipped. The save and
        // restore around this block end the clip before the hits panel is drawn.
        if (g.look != BubbleLook::Bare) painter.setClipPath(clip);
        registry.viewFor(message).paint(painter, g.content, message, context);
        painter.restore();
    }

    if (!g.hitsPanel.isNull()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.pageBackground);
        painter.drawRoundedRect(QRectF(g.hitsPanel), kHitsRadius, kHitsRadius);
        const std::vector<ChatMessage>& hits = message.attachedSearchHits();
        const QFont small = theme.font(AppTextRole::BodySmall);
        // Boxes and hits are paired by index, and the loop stops at the shorter of the two lists.
        for (std::size_t i = 0; i < g.hits.size() && i < hits.size(); ++i) {
            const ChatMessage& hit = hits[i];
            const MessageBodyGeometry::Hit& box = g.hits[i];
            QImage avatar;
            KindPictureCache* pictures = context.kinds ? context.kinds->pictures() : nullptr;
            // Until the picture is ready, or when there is no cache or no avatar address, a tile
            // made from the name takes its place.
            if (pictures && !hit.senderAvatar().trimmed().isEmpty() &&
                pictures->picture(hit.senderAvatar().trimmed(), &avatar) == KindPictureCache::State::Ready)
                AppAvatar::paintCover(painter, box.avatar, avatar, kHitAvatar / 2.0);
            else
                AppAvatar::paintTile(painter, box.avatar, hitName(hit), kBodyAccent, kHitAvatar / 2.0);
            painter.setFont(small);
            painter.setPen(c.onSurfaceVariant);
            painter.drawText(
                box.name, Qt::AlignLeft | Qt::AlignVCenter,
                elidedShownLine(QFontMetrics(small), hitName(hit), Qt::ElideRight, box.name.width()));
            const BubbleLook look = bubbleLookFor(hit);
            const QRectF hitBubble = QRectF(box.bubble).adjusted(0.5, 0.5, -0.5, -0.5);
            if (look != BubbleLook::Bare) {
                paintSoftShadow(painter, hitBubble, kBubbleRadius, kHitShadow, 1);
                painter.setPen(QPen(dark ? kHitOutlineDark : kHitOutline, 1));
                painter.setBrush(c.surface);
                painter.drawRoundedRect(hitBubble, kBubbleRadius, kBubbleRadius);
            }
            MessageKindContext hitContext = context;
            hitContext.mine = false;
            hitContext.selection.reset();  // a selection is the message's own text
            registry.viewFor(hit).paint(painter, box.content, hit, hitContext);
        }
    }

    // Uses the reactions stored at layout time rather than asking the store again, so the chips
    // match the room reserved for them.
    if (!g.chips.isNull()) paintReactionChips(painter, g.reactions, g.chips, message.isMine(), theme);
    painter.restore();
}

// The point must be relative to the body's top left, the origin that painting translates to.
MessageBodyHit hitMessageBody(const MessageBodyGeometry& g, const ChatMessage& message, QPoint point,
                              const AppTheme& theme) {
    MessageBodyHit hit;
    if (!g.chips.isNull() && g.chips.contains(point)) {
        // Box, side and font are the ones used for painting, so the chip found is the one drawn
        // under the point. A point between chips returns the default hit.
        const auto chip = reactionChipAt(g.reactions, g.chips, message.isMine(), theme.font(AppTextRole::BodySmall),
                                         point);
        if (chip) {
            hit.part = MessageBodyHit::Part::chip;
            hit.chip = *chip;
        }
        return hit;
    }
    if (!g.bubble.contains(point)) return hit;
    // The header and content are tested before the bubble that contains them. Padding, gaps and
    // the panel of hits all count as the bubble.
    if (!g.header.isNull() && g.header.contains(point))
        hit.part = MessageBodyHit::Part::header;
    else if (g.content.contains(point))
        hit.part = MessageBodyHit::Part::content;
    else
        hit.part = MessageBodyHit::Part::bubble;
    return hit;
}

}  // namespace orvane
