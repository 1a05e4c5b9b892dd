/*
 * Lays out, measures, paints and hit-tests the reaction chips of a message. reactionChipRects is
 * the single source of positions: the other functions call it again instead of storing its result,
 * so painting and hit-testing agree only when given the same reactions, box, side and font.
 * Rectangles come back in the order of the reactions, which lets an index serve for both.
 */
#include "features/chat/presentation/timeline/kinds/reaction_chips.h"

#include "core/theme/app_theme.h"

#include <QFontMetrics>
#include <QPainterPath>

namespace orvane {

namespace {
constexpr int kChipSpacing = 4;
constexpr int kChipPaddingX = 8;
constexpr int kChipHeight = 24;
constexpr qreal kChipRadius = 12;
}  // namespace

QString reactionChipLabel(const MessageReaction& reaction) {
    return reaction.emoji + QLatin1Char(' ') + QString::number(reaction.count);
}

std::vector<QRect> reactionChipRects(const std::vector<MessageReaction>& reactions, const QRect& box, bool mine,
                                     const QFont& font) {
    const QFontMetrics metrics(font);
    std::vector<QRect> rects;
    std::vector<QRect> row;
    int y = box.top();
    int x = 0;
    // Moves the finished row into the result. It runs at each wrap and once after the loop, as the
    // last row has no wrap to end it.
    auto flush = [&] {
        // Own messages keep their chips to the right edge.
        const int shift = mine && !row.empty() ? box.width() - row.back().right() - 1 : 0;
        for (QRect r : row) rects.push_back(r.translated(box.left() + shift, 0));
        row.clear();
        x = 0;
    };
    for (const MessageReaction& reaction : reactions) {
        const int width = metrics.horizontalAdvance(reactionChipLabel(reaction)) + 2 * kChipPaddingX;
        // The test x > 0 keeps a chip wider than the box on a row of its own without an empty row
        // before it. In a box 100 wide, chips of 40, 50 and 60 start at 0 and 44; the third would
        // end at 98 + 60 = 158, so it wraps. For own messages the first row then moves right by
        // 100 - 93 - 1 = 6.
        if (x > 0 && x + width > box.width()) {
            flush();
            y += kChipHeight + kChipSpacing;
        }
        row.push_back(QRect(x, y, width, kChipHeight));
        x += width + kChipSpacing;
    }
    flush();
    return rects;
}

int reactionChipsHeight(const std::vector<MessageReaction>& reactions, int width, const QFont& font) {
    if (reactions.empty()) return 0;
    // The side only shifts chips horizontally, so false serves for both. Two rows give 24 + 4 + 24
    // = 52.
    const auto rects = reactionChipRects(reactions, QRect(0, 0, width, 0), false, font);
    return rects.back().bottom() + 1;
}

void paintReactionChips(QPainter& p, const std::vector<MessageReaction>& reactions, const QRect& box, bool mine,
                        const AppTheme& theme) {
    const QFont font = theme.font(AppTextRole::BodySmall);
    const auto rects = reactionChipRects(reactions, box, mine, font);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        QPainterPath path;
        // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
        // and inside the rectangle.
        path.addRoundedRect(QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
        const bool given = reactions[i].mine;
        p.fillPath(path, given ? theme.colors().primaryContainer : theme.colors().surface);
        p.setPen(QPen(given ? theme.colors().primary : theme.colors().outlineVariant, 1));
        p.drawPath(path);
        p.setPen(theme.colors().onSurface);
        p.drawText(rects[i], Qt::AlignCenter, reactionChipLabel(reactions[i]));
    }
    p.restore();
}

std::optional<int> reactionChipAt(const std::vector<MessageReaction>& reactions, const QRect& box, bool mine,
                                  const QFont& font, QPoint point) {
    const auto rects = reactionChipRects(reactions, box, mine, font);
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(point)) return static_cast<int>(i);
    return std::nullopt;
}

}  // namespace orvane
