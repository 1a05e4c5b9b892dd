#pragma once

// The full-screen preview of a picture message: a transparent layer over the window with the
// picture centred at one picture pixel per logical pixel (only larger pictures are scaled
// down), zoomed with the wheel and moved by dragging. A click without a drag, the close
// button or Escape closes it.

#include "features/chat/presentation/timeline/kinds/message_kind_services.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <memory>

class QToolButton;

namespace orvane {

class ImagePreviewOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMinZoom = 0.25;
    static constexpr qreal kMaxZoom = 8.0;
    static constexpr qreal kWheelStep = 1.15;

    enum class State { Loading, Ready, Failed };

    // `url` is the resolved picture address; the layer covers `window`.
    ImagePreviewOverlay(QString url, std::shared_ptr<MessageKindServices> services, QWidget* window);

    State state() const { return state_; }
    qreal zoom() const { return zoom_; }
    QPointF offset() const { return offset_; }
    // The picture's rectangle on the layer as drawn.
    QRectF pictureRect() const;
    QToolButton* closeButton() const { return close_; }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> load(QString url);
    void finish();

    std::shared_ptr<MessageKindServices> services_;
    QToolButton* close_ = nullptr;
    State state_ = State::Loading;
    QImage picture_;
    qreal zoom_ = 1.0;
    QPointF offset_;
    QPointF pressPos_;
    bool pressed_ = false;
    bool dragged_ = false;
};

}  // namespace orvane
