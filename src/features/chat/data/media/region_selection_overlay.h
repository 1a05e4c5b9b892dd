#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

// A full-screen picture of the desktop on which the user drags the region to capture. A
// release with a non-empty selection accepts it; Escape or the right button cancels.
class RegionSelectionOverlay : public QWidget {
    Q_OBJECT
public:
    explicit RegionSelectionOverlay(QImage screenshot, QWidget* parent = nullptr);

    // The chosen part of the picture; none until accepted.
    const std::optional<QImage>& result() const { return result_; }
    QRect selection() const { return QRect(anchor_, current_).normalized(); }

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
