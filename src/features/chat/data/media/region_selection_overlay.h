#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <optional>

// A full-screen picture of the desktop on which the user drags the region to capture. A
// release with a non-empty selection accepts it; Escape or the right button cancels.
class RegionSelectionOverlay : public QWidget {
    Q_OBJECT
public:
    explicit RegionSelectionOverlay(QImage screenshot, QWidget* parent = nullptr);

    // The chosen part of the picture; none until accepted.
    const std::optional<QImage>& result() const { return result_; }
    // The dragged rectangle: from the press point up to, not including, the release point.
    QRect selection() const {
        return {QPoint(std::min(anchor_.x(), current_.x()), std::min(anchor_.y(), current_.y())),
                QSize(std::abs(current_.x() - anchor_.x()), std::abs(current_.y() - anchor_.y()))};
    }

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<QImage> result);

    QImage screenshot_;
    QPoint anchor_;
    QPoint current_;
    bool dragging_ = false;
    bool done_ = false;
    std::optional<QImage> result_;
};
