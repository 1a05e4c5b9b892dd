#pragma once

#include <QColor>
#include <QString>

class QWidget;

// A short message bar at the bottom of the window that holds `context`; it goes away by
// itself after `visibleMs`. Returns the bar (owned by the window), or null without a window.
QWidget* showTransientBar(QWidget* context, const QString& text, const QColor& background, int visibleMs = 4000);
