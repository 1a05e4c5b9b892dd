#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

// A clickable area around one child: hover and pressed fills (no ink splash), a cursor and a
// tap action. Without an action it does not react at all.
class AppInkWell : public QWidget {
    Q_OBJECT
public:
    explicit AppInkWell(QWidget* child = nullptr, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    void setOnTap(std::function<void()> onTap);
    bool hasOnTap() const { return bool(onTap_); }
    void setMouseCursor(Qt::CursorShape cursor);
    void setBorderRadius(qreal radius);
    void setHoverColor(std::optional<QColor> color);
    void setSplashColor(std::optional<QColor> color);

    bool isHovered() const { return hovered_; }
    bool isPressed() const { return pressed_; }
    // The fill drawn behind the child now (transparent when none).
    QColor currentFill() const;

    // The hover colour screens use: #2A2A2A on dark, #EFF3FC on light.
    static QColor standardHoverColor(bool dark);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool reacts() const;
    void updateCursor();

    QWidget* child_ = nullptr;
    std::function<void()> onTap_;
    Qt::CursorShape cursor_ = Qt::PointingHandCursor;
    qreal borderRadius_ = 0;
    std::optional<QColor> hoverColor_;
    std::optional<QColor> splashColor_;
    bool hovered_ = false;
    bool pressed_ = false;
};
