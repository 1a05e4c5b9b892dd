#pragma once

// The reaction chips under a bubble: a wrapping row of "emoji count" chips, 4 apart, kept to
// the message's side, and which chip a point falls on.

#include "domain/chat/message_reaction.h"

#include <QFont>
#include <QPainter>
#include <QRect>

#include <optional>
#include <vector>

class AppTheme;

namespace orvane {

// "👍 2".
QString reactionChipLabel(const MessageReaction& reaction);

// The chips' rectangles inside `box` (right-aligned rows when `mine`).
std::vector<QRect> reactionChipRects(const std::vector<MessageReaction>& reactions, const QRect& box, bool mine,
                                     const QFont& font);
// The height the chips take at `width`; 0 without reactions.
int reactionChipsHeight(const std::vector<MessageReaction>& reactions, int width, const QFont& font);
void paintReactionChips(QPainter& painter, const std::vector<MessageReaction>& reactions, const QRect& box,
                        bool mine, const AppTheme& theme);
// The index of the chip under `point`; none between chips.
std::optional<int> reactionChipAt(const std::vector<MessageReaction>& reactions, const QRect& box, bool mine,
                                  const QFont& font, QPoint point);

}  // namespace orvane
