#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

// A short message bar at the bottom of the window that holds `context`; it goes away by
// itself after `visibleMs`. Returns the bar (owned by the window), or null without a window.
QWidget* showTransientBar(QWidget* context, const QString& text, const QColor& background, int visibleMs = 4000);

// A bar with one action button ("打开"): it stays until the action is used, it is dismissed
// (its close button) or another bar takes its place. The bar's object name is
// "appTransientActionBar"; its button is "appTransientBarAction".
QWidget* showTransientActionBar(QWidget* context, const QString& text, const QColor& background,
                                const QString& actionLabel, std::function<void()> action);
