#include "core/widgets/app_popup_placement.h"

#include <QWidget>

namespace orvane {

namespace {

// Where a span of `length` starts beside [anchorStart, anchorEnd) within [low, high).
int place(int length, int anchorStart, int anchorEnd, int low, int high, bool afterFirst) {
    const int after = anchorEnd;
    const int before = anchorStart - length;
    const bool afterFits = after + length <= high;
    const bool beforeFits = before >= low;
    int start;
    if (afterFirst)
        start = afterFits || !beforeFits ? after : before;
    else
        start = beforeFits || !afterFits ? before : after;
    // Neither side holds it: inside, as near the anchor as the bounds allow.
    return qMax(low, qMin(start, high - length));
}

}  // namespace

QPoint popupPosition(QSize size, const QRect& anchor, const QRect& bounds, PopupSide preferred) {
    const int low = bounds.left();
    const int high = bounds.left() + bounds.width();
    // Horizontally the popup starts at the anchor's left edge, or ends at its right edge.
    int x = anchor.x();
    if (x + size.width() > high) x = anchor.x() + anchor.width() - size.width();
    x = qMax(low, qMin(x, high - size.width()));
    const int y = place(size.height(), anchor.y(), anchor.y() + anchor.height(), bounds.top(),
                        bounds.top() + bounds.height(), preferred == PopupSide::Below);
    return {x, y};
}

QRect windowBounds(const QWidget* widget) {
    const QWidget* window = widget->window();
    return {window->mapToGlobal(QPoint(0, 0)), window->size()};
}

QPoint popupPositionInWindow(QSize size, QPoint globalPos, const QWidget* owner) {
    return popupPosition(size, QRect(globalPos, QSize(0, 0)), windowBounds(owner));
}

}  // namespace orvane
