#pragma once

#include <functional>

class QWidget;

namespace orvane {

// Runs `work` on the turn of the loop after `widget` next paints, so work that follows a change
// on screen (opening a first conversation once the list shows) does not hold back the frame
// that shows it: a zero-time timer alone runs before that frame, as the paint is the loop's
// last request. A widget that is hidden, or paints nothing within `fallbackMs`, runs it on the
// next turn all the same. Nothing runs once the widget is gone.
void afterNextPaint(QWidget* widget, std::function<void()> work, int fallbackMs = 250);

}  // namespace orvane
