#pragma once

// One layout pass that both measures and paints a card: with a painter it draws, without one
// it only adds up heights, so measure, paint and hit-testing always agree. Clickable parts
// are recorded as hits.

#include "core/theme/app_theme.h"

#include <QFont>
#include <QPainter>
#include <QRect>

#include <optional>
#include <vector>

namespace orvane {

enum class CardHitKind { link, creditChip, input, action };

// A text a layout pass placed, for checking what a user would read.
struct CardText {
    QString text;
    QRect rect;
    QColor color;
    int weight = 400;
};

struct CardHit {
    CardHitKind kind;
    int index = 0;
    QRect rect;
};

class CardCanvas {
public:
    CardCanvas(QPainter* painter, const AppTheme& theme, std::vector<CardHit>* hits = nullptr)
        : painter_(painter), theme_(theme), hits_(hits) {}

    bool painting() const { return painter_ != nullptr; }
    QPainter* painter() const { return painter_; }
    const AppTheme& theme() const { return theme_; }
    const AppColors& colors() const { return theme_.colors(); }

    // The theme's font of `role`, at `weight` (CSS weight) when given.
    QFont font(AppTextRole role, int weight = 0) const;
    // Height of `text` wrapped (or on one line) in `width`; one line's height for "".
    int textHeight(const QFont& font, int width, const QString& text, bool wrap = true) const;
    int textWidth(const QFont& font, const QString& text) const;
    // Draws `text` at the top of `rect` (wrapped unless `elide`), returns its height.
    int text(const QRect& rect, const QFont& font, const QColor& color, const QString& text,
             int align = Qt::AlignLeft, bool elide = false);
    void box(const QRectF& rect, qreal radius, const QColor& fill, const QColor& border = {}, qreal borderWidth = 1);
    void rule(int x, int y, int width, const QColor& color);
    void glyph(const QRectF& rect, char32_t codePoint, qreal size, const QColor& color);
    void hit(CardHitKind kind, int index, const QRect& rect);
    // Records every text laid out from now on into `log`.
    void logTexts(std::vector<CardText>* log) { texts_ = log; }

private:
    QPainter* painter_;
    const AppTheme& theme_;
    std::vector<CardHit>* hits_;
    std::vector<CardText>* texts_ = nullptr;
};

// The first hit under `point`, if any (later hits lie on top).
std::optional<CardHit> cardHitAt(const std::vector<CardHit>& hits, const QPoint& point);

}  // namespace orvane
