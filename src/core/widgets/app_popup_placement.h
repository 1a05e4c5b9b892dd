#pragma once

// Popups (menus, pickers, option lists) open inside the window they belong to: on their
// preferred side of the anchor when there is room, on the other side when there is not,
// and pushed inside the window when neither side holds them.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace orvane {

enum class PopupSide { Below, Above };

// The top-left corner for a popup of `size` beside `anchor`, both in the coordinates of
// `bounds`. An empty anchor (a point) opens to the right of it, or to the left near the
// right edge.
QPoint popupPosition(QSize size, const QRect& anchor, const QRect& bounds, PopupSide preferred = PopupSide::Below);

// The window of `widget` (its client area) in global coordinates.
QRect windowBounds(const QWidget* widget);

// `popupPosition` for a popup at a global point, inside the window of `owner`.
QPoint popupPositionInWindow(QSize size, QPoint globalPos, const QWidget* owner);

}  // namespace orvane
