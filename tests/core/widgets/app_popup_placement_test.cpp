// Where popups open: on their preferred side of the anchor when the window holds them there,
// else on the other side, else pushed inside the window.
#include "core/widgets/app_popup_placement.h"

#include <gtest/gtest.h>

using orvane::PopupSide;
using orvane::popupPosition;

TEST(PopupPlacement, OpensWhereTheWindowHoldsIt) {
    const QRect window(100, 50, 400, 300);  // x 100..500, y 50..350
    struct Case {
        const char* what;
        QSize size;
        QRect anchor;
        PopupSide side;
        QPoint expected;
    };
    const Case cases[] = {
        {"room below a point", {120, 100}, {200, 100, 0, 0}, PopupSide::Below, {200, 100}},
        {"near the bottom: upwards", {120, 100}, {200, 300, 0, 0}, PopupSide::Below, {200, 200}},
        {"near the right edge: leftwards", {120, 100}, {450, 100, 0, 0}, PopupSide::Below, {330, 100}},
        {"above a button", {120, 100}, {200, 250, 30, 30}, PopupSide::Above, {200, 150}},
        {"no room above a button: below it", {120, 100}, {200, 60, 30, 30}, PopupSide::Above, {200, 90}},
        {"wider than the room right of a button: ends at its edge", {120, 100}, {420, 250, 30, 30},
         PopupSide::Above, {330, 150}},
        {"room on neither side: pushed inside", {120, 200}, {200, 190, 0, 0}, PopupSide::Below, {200, 150}},
        {"taller than the window: its top edge", {120, 400}, {200, 190, 0, 0}, PopupSide::Below, {200, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(popupPosition(c.size, c.anchor, window, c.side), c.expected);
    }
}
