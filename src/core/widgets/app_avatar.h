#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

class QPainter;

// A person's, company's, group's or app's picture, or the first character of its name on a
// coloured tile while there is no picture or it cannot be loaded.
class AppAvatar : public QWidget {
    Q_OBJECT
public:
    enum class State { Tile, Loading, Image };

    AppAvatar(QString name, QString imageUrl, qreal size, QColor color, bool circular = false,
              std::function<void()> onTap = {}, QWidget* parent = nullptr);

    void setName(const QString& name);
    void setImageUrl(const QString& imageUrl);
    void setAvatarSize(qreal size);
    void setColor(const QColor& color);
    void setCircular(bool circular);
    void setOnTap(std::function<void()> onTap);

    const QString& name() const { return name_; }
    const QString& imageUrl() const { return imageUrl_; }
    qreal avatarSize() const { return size_; }
    State state() const { return state_; }
    qreal cornerRadius() const;

    // First character of the trimmed name as one whole code point; "?" for an empty name.
    static QString initialOf(const QString& name);
    // The character tile (also for list delegates).
    static void paintTile(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                          qreal radius);
    // `image` scaled to cover `box`, cropped, clipped to the corner radius.
    static void paintCover(QPainter& painter, const QRectF& box, const QImage& image, qreal radius);
    // The loaded picture when there is one, else the character tile of `name` in `tileColor`.
    static void paintImageOrTile(QPainter& painter, const QRectF& box, const QImage& image,
                                 const QString& name, const QColor& tileColor, qreal radius);
    static int decodeWidthFor(qreal size) { return qMax(1, qRound(size * 2)); }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The picture finished loading (or failed); state() tells which.
    void loadFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void reload();

    QString name_;
    QString imageUrl_;
    qreal size_;
    QColor color_;
    bool circular_;
    std::function<void()> onTap_;
    State state_ = State::Tile;
    QImage image_;
    quint64 generation_ = 0;
};
