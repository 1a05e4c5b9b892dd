/*
 * Carries out the single steps of a card layout: measuring text, drawing text and shapes, and
 * recording clickable rectangles. Each step takes part according to what the canvas was given: it
 * draws with a painter, logs with a text log and records hits with a hit list. Text heights come
 * from font metrics whether or not there is a painter, so a measuring pass and a painting pass
 * advance by the same amounts. cardHitAt then searches the rectangles such a pass recorded.
 */
#include "features/chat/presentation/timeline/cards/card_canvas.h"
#include "core/widgets/app_plain_text.h"

#include "core/widgets/app_icon.h"

#include <QFontMetrics>

namespace orvane {

QFont CardCanvas::font(AppTextRole role, int weight) const {
    QFont f = theme_.font(role);
    if (weight > 0) f.setWeight(QFont::Weight(weight));
    return f;
}

int CardCanvas::textHeight(const QFont& font, int width, const QString& text, bool wrap) const {
    const QFontMetrics metrics(font);
    if (text.isEmpty() || !wrap) return metrics.height();
    // The rectangle is about a million pixels tall, so in practice the width alone limits the
    // layout. A width of zero or less, as a very narrow card can give, counts as 1.
    return metrics.boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap, shownBlock(text))
        .height();
}

int CardCanvas::textWidth(const QFont& font, const QString& text) const {
    return QFontMetrics(font).horizontalAdvance(shownLine(text));
}

int CardCanvas::text(const QRect& rect, const QFont& font, const QColor& color, const QString& whole,
                     int align, bool elide) {
    // A card's fields are the sender's: a wrapped one lays out a block's worth at most.
    const QString text = elide ? whole : shownBlock(whole);
    // The height of `rect` is ignored: callers pass 0 and advance by the returned value.
    const int height = textHeight(font, rect.width(), text, !elide);
    // The log receives the text before eliding, even where the screen shows a shortened one.
    if (texts_ && !text.isEmpty())
        texts_->push_back({text, QRect(rect.topLeft(), QSize(rect.width(), height)), color, font.weight()});
    if (painter_ && !text.isEmpty()) {
        painter_->save();
        painter_->setFont(font);
        painter_->setPen(color);
        const QRect target(rect.topLeft(), QSize(rect.width(), height));
        if (elide) {
            const QString shown = elidedShownLine(QFontMetrics(font), text, Qt::ElideRight, rect.width());
            painter_->drawText(target, int(align) | Qt::AlignTop | Qt::TextSingleLine, shown);
        } else {
            painter_->drawText(target, int(align) | Qt::AlignTop | Qt::TextWordWrap, text);
        }
        painter_->restore();
    }
    return height;
}

void CardCanvas::box(const QRectF& rect, qreal radius, const QColor& fill, const QColor& border, qreal borderWidth) {
    if (!painter_) return;
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setPen(border.isValid() ? QPen(border, borderWidth) : QPen(Qt::NoPen));
    painter_->setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    // A pen is centred on the outline, so the shape shrinks by half the border: with a border of 1
    // it moves in by 0.5 and the stroke stays inside `rect`.
    const qreal inset = border.isValid() ? borderWidth / 2 : 0;
    const QRectF shape = rect.adjusted(inset, inset, -inset, -inset);
    if (radius > 0) {
        painter_->drawRoundedRect(shape, radius, radius);
    } else {
        painter_->drawRect(shape);
    }
    painter_->restore();
}

void CardCanvas::rule(int x, int y, int width, const QColor& color) {
    if (painter_) painter_->fillRect(QRect(x, y, width, 1), color);
}

void CardCanvas::glyph(const QRectF& rect, char32_t codePoint, qreal size, const QColor& color) {
    if (painter_) AppIcon::paint(*painter_, rect, codePoint, size, color);
}

void CardCanvas::hit(CardHitKind kind, int index, const QRect& rect) {
    if (hits_) hits_->push_back({kind, index, rect});
}

std::optional<CardHit> cardHitAt(const std::vector<CardHit>& hits, const QPoint& point) {
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        if (it->rect.contains(point)) return *it;
    return std::nullopt;
}

}  // namespace orvane
