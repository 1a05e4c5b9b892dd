#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QImage>

class AppProgressSpinner;
class QToolButton;

// Opens an avatar's picture over the calling window; completes when the preview is closed,
// at once when the trimmed URL is empty.
QCoro::Task<void> showAvatarPreview(QWidget* context, QString url);

// The full-window layer of showAvatarPreview: the picture fitted and centred, zoom with the
// wheel, pan by dragging; a click on the layer or the close button closes it.
class AvatarPreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum class State { Loading, Loaded, Broken };

    static constexpr int kDecodeWidth = 1920;
    static constexpr qreal kMinZoom = 1.0;
    static constexpr qreal kMaxZoom = 4.0;

    AvatarPreviewDialog(QString url, QWidget* window);

    State state() const { return state_; }
    qreal zoom() const { return zoom_; }
    QToolButton* closeButton() const { return closeButton_; }
    AppProgressSpinner* spinner() const { return spinner_; }
    // Where the picture is drawn now.
    QRectF imageRect() const;
    // Where the broken-image glyph is drawn.
    QRectF brokenGlyphRect() const;

Q_SIGNALS:
    void loadFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setImage(const QImage& image);
    void layoutChildren();

    QString url_;
    State state_ = State::Loading;
    QImage image_;
    qreal zoom_ = 1.0;
    QPointF pan_;
    QPointF pressPos_;
    QPointF panAtPress_;
    bool dragged_ = false;
    bool pressed_ = false;
    QToolButton* closeButton_ = nullptr;
    AppProgressSpinner* spinner_ = nullptr;
};
