#pragma once

#include "core/theme/app_theme.h"

#include <QDir>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace ui_test {

// Folder for rendered PNGs: $ORVANE_UI_SNAPSHOT_DIR when set, else the build's ui-snapshots.
inline QString snapshotDir() {
    QString dir = qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
    if (dir.isEmpty()) dir = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// A page in one theme variant holding `content`, shown offscreen and laid out.
struct ThemedHost {
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;

    explicit ThemedHost(const AppTheme& theme, QSize size = QSize(360, 200)) : window(std::make_unique<QWidget>()) {
        theme.applyTo(window.get());
        window->setAutoFillBackground(true);
        window->resize(size);
        layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
    }

    void add(QWidget* widget, Qt::Alignment alignment = {}) { layout->addWidget(widget, 0, alignment); }

    void show() {
        window->show();
        window->ensurePolished();
        window->layout()->activate();
    }

    QImage grab() const { return window->grab().toImage(); }

    // Saves the rendering as <name>-<light|dark>.png; returns the path.
    QString save(const QString& name, const AppTheme& theme) const {
        const QString path = snapshotDir() + QLatin1Char('/') + name + (theme.isDark() ? "-dark.png" : "-light.png");
        grab().save(path);
        return path;
    }
};

// The colour of one pixel of a widget as rendered (logical coordinates).
inline QColor pixelOf(QWidget* widget, QPoint point) {
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(qRound(point.x() * ratio), qRound(point.y() * ratio)));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace ui_test
