#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppAvatar;
class QPainter;

// Layout of the member-face grid of a group avatar.
QStringList groupAvatarFaces(const QStringList& memberAvatarUrls);  // trimmed, non-empty, at most nine
QString defaultGroupAvatarUrl();
bool isDefaultGroupAvatar(const QString& imageUrl);
bool shouldUseCompositeGroupAvatar(const QString& imageUrl, const QStringList& faces);
QList<int> compositeAvatarRowSizes(int faceCount);
QList<QStringList> splitCompositeAvatarRows(const QStringList& faces);
qreal compositeAvatarGap(qreal size);
int compositeAvatarFaceSide(qreal size, int faceCount);
// Where each of `faceCount` faces is drawn in a square of `size`, row by row.
QList<QRectF> compositeAvatarFaceRects(qreal size, int faceCount);

// A group's own picture, or a grid of up to nine member faces while the group still has the
// server's default picture.
class AppGroupAvatar : public QWidget {
    Q_OBJECT
public:
    AppGroupAvatar(QString name, QString imageUrl, QStringList memberAvatarUrls, qreal size, QColor color,
                   std::function<void()> onTap = {}, QWidget* parent = nullptr);

    bool isComposite() const { return composite_; }
    const QList<QStringList>& rows() const { return rows_; }
    // Where each face is drawn, row by row.
    QList<QRectF> faceRects() const;
    // The single avatar shown when there is no grid.
    AppAvatar* avatar() const { return avatar_; }
    // Faces whose picture failed (drawn as blue squares).
    int failedFaceCount() const;
    int loadedFaceCount() const;

    QSize sizeHint() const override;

    // The member-face grid in the square `box` (also for list delegates): a face still loading
    // is left blank, one marked failed is drawn as a blue square.
    static void paintComposite(QPainter& painter, const QRectF& box, const QList<QImage>& faces,
                               const QList<bool>& failed = {});

Q_SIGNALS:
    void faceLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Face { Loading, Loaded, Failed };

    QString name_;
    QString imageUrl_;
    qreal size_;
    QColor color_;
    std::function<void()> onTap_;
    bool composite_ = false;
    QList<QStringList> rows_;
    QList<QImage> images_;
    QList<Face> faceStates_;
    AppAvatar* avatar_ = nullptr;
};
