/*
 * Shows a group's picture as one AppAvatar child or as a tile of member faces the widget paints
 * itself. The constructor makes that choice once, from the image address and the usable member
 * addresses, and composite_ keeps it for painting and mouse handling. In the grid case each face
 * is loaded on its own, and its result goes into images_ and faceStates_, which share one index,
 * followed by a repaint. The free functions derive the geometry from face count and size alone, so
 * painting and faceRects() agree.
 */
#include "core/widgets/app_group_avatar.h"

#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_image_loader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kMaxFaces = 9;
constexpr qreal kGapScale = 0.04;
constexpr qreal kMinGap = 1;
constexpr qreal kMaxGap = 2;
constexpr qreal kTileRadius = 10;
const QColor kTileFill(0xE5E5E5);
const QColor kFailedFaceFill(0x0043CE);

// Two columns up to four faces and three from five on, so nine faces at most make three rows.
int facesPerRow(int faceCount) { return faceCount > 4 ? 3 : 2; }

// The arguments are taken by value because the coroutine may outlive the caller's variables while
// it waits.
QCoro::Task<void> loadFace(QPointer<AppGroupAvatar> owner, QString url, int decodeWidth,
                           std::function<void(const QImage&)> apply) {
    const QImage image = co_await AppImageLoader::instance().load(url, decodeWidth);
    // The widget may be destroyed during the wait, and `apply` uses it without a check of its own.
    if (owner) apply(image);
}
}  // namespace

// Order and duplicates are kept, and blank entries don't use up one of the places.
QStringList groupAvatarFaces(const QStringList& memberAvatarUrls) {
    QStringList faces;
    for (const QString& url : memberAvatarUrls) {
        const QString trimmed = url.trimmed();
        if (trimmed.isEmpty()) continue;
        faces << trimmed;
        if (faces.size() == kMaxFaces) break;
    }
    return faces;
}

QString defaultGroupAvatarUrl() { return QStringLiteral(ORVANE_DEFAULT_GROUP_AVATAR_URL); }

bool isDefaultGroupAvatar(const QString& imageUrl) {
    const QString trimmed = imageUrl.trimmed();
    return trimmed.isEmpty() || trimmed == defaultGroupAvatarUrl();
}

// A single usable face doesn't make a grid; the group then shows its one avatar.
bool shouldUseCompositeGroupAvatar(const QString& imageUrl, const QStringList& faces) {
    return faces.size() >= 2 && isDefaultGroupAvatar(imageUrl);
}

// The short row comes first, on top: 5 faces give 2, 3 and 7 give 1, 3, 3. A count that divides
// evenly has no short row, and zero or less gives no rows.
QList<int> compositeAvatarRowSizes(int faceCount) {
    const int count = qBound(0, faceCount, kMaxFaces);
    const int perRow = facesPerRow(count);
    QList<int> rows;
    if (count % perRow != 0) rows << count % perRow;
    for (int i = 0; i < count / perRow; ++i) rows << perRow;
    return rows;
}

// The row sizes add up to nine at most, so faces past the ninth are dropped.
QList<QStringList> splitCompositeAvatarRows(const QStringList& faces) {
    QList<QStringList> rows;
    int start = 0;
    for (int length : compositeAvatarRowSizes(int(faces.size()))) {
        rows << faces.mid(start, length);
        start += length;
    }
    return rows;
}

// Sizes under 25 get the least gap and sizes over 50 the greatest; 48 gives 1.92.
qreal compositeAvatarGap(qreal size) { return qBound(kMinGap, size * kGapScale, kMaxGap); }

// Takes an outer gap on both sides and the gaps between columns off the size, then rounds down so
// that a full row fits. For size 48 and 5 faces: (48 - 3.84 - 3.84) / 3 = 13.44, so 13.
int compositeAvatarFaceSide(qreal size, int faceCount) {
    const int perRow = facesPerRow(qBound(0, faceCount, kMaxFaces));
    const qreal gap = compositeAvatarGap(size);
    return qMax(0, int(std::floor((size - 2 * gap - (perRow - 1) * gap) / perRow)));
}

AppGroupAvatar::AppGroupAvatar(QString name, QString imageUrl, QStringList memberAvatarUrls, qreal size,
                               QColor color, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      name_(std::move(name)),
      imageUrl_(std::move(imageUrl)),
      size_(size),
      color_(std::move(color)),
      onTap_(std::move(onTap)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    const QStringList faces = groupAvatarFaces(memberAvatarUrls);
    composite_ = shouldUseCompositeGroupAvatar(imageUrl_, faces);
    if (!composite_) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        avatar_ = new AppAvatar(name_, imageUrl_, size_, color_, false, onTap_, this);
        layout->addWidget(avatar_);
        return;
    }
    rows_ = splitCompositeAvatarRows(faces);
    // Faces are equal squares, so one decode width serves them all.
    const int decodeWidth = AppAvatar::decodeWidthFor(compositeAvatarFaceSide(size_, int(faces.size())));
    QPointer<AppGroupAvatar> self(this);
    for (int i = 0; i < faces.size(); ++i) {
        // The slot must exist before the load starts: a cached picture can come back without any
        // wait, and the callback writes to index i.
        images_ << QImage();
        faceStates_ << Face::Loading;
        orvane::fireAndForget(loadFace(self, faces[i], decodeWidth,
                                       [self, i](const QImage& image) {
                                           self->images_[i] = image;
                                           self->faceStates_[i] = image.isNull() ? Face::Failed : Face::Loaded;
                                           self->update();
                                           // Emitted after a failed load as well; the face counts
                                           // tell the two apart.
                                           Q_EMIT self->faceLoaded();
                                       }),
                              QStringLiteral("AppGroupAvatar.load"));
    }
}

QSize AppGroupAvatar::sizeHint() const {
    const int side = qMax(0, qRound(size_));
    return QSize(side, side);
}

int AppGroupAvatar::failedFaceCount() const { return int(faceStates_.count(Face::Failed)); }

int AppGroupAvatar::loadedFaceCount() const { return int(faceStates_.count(Face::Loaded)); }

QList<QRectF> compositeAvatarFaceRects(qreal size, int faceCount) {
    QList<QRectF> rects;
    const QList<int> rows = compositeAvatarRowSizes(faceCount);
    if (rows.isEmpty()) return rects;
    const qreal gap = compositeAvatarGap(size);
    const int face = compositeAvatarFaceSide(size, faceCount);
    // The whole stack is centred, then each row by itself, which also spreads what rounding the
    // side left over. For size 48 and 5 faces the stack is 2 * 13 + 1.92 = 27.92 high and starts
    // at 10.04; the row of two starts at x 10.04, the row of three at 2.58.
    const qreal stackHeight = rows.size() * face + (rows.size() - 1) * gap;
    qreal top = (size - stackHeight) / 2;
    for (int length : rows) {
        const qreal rowWidth = length * face + (length - 1) * gap;
        qreal left = (size - rowWidth) / 2;
        for (int i = 0; i < length; ++i) {
            rects << QRectF(left, top, face, face);
            left += face + gap;
        }
        top += face + gap;
    }
    return rects;
}

QList<QRectF> AppGroupAvatar::faceRects() const {
    if (!composite_) return {};
    int faceCount = 0;
    for (const QStringList& row : rows_) faceCount += int(row.size());
    return compositeAvatarFaceRects(size_, faceCount);
}

void AppGroupAvatar::paintComposite(QPainter& painter, const QRectF& box, const QList<QImage>& faces,
                                    const QList<bool>& failed) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    QPainterPath tile;
    // Only the width of `box` counts; the tile is square whatever its height.
    tile.addRoundedRect(QRectF(0, 0, box.width(), box.width()), kTileRadius, kTileRadius);
    painter.fillPath(tile, kTileFill);
    const QList<QRectF> rects = compositeAvatarFaceRects(box.width(), int(faces.size()));
    for (int i = 0; i < rects.size() && i < faces.size(); ++i) {
        if (!faces[i].isNull()) {
            // A picture wins over a failed mark, and `failed` may be shorter than `faces`.
            AppAvatar::paintCover(painter, rects[i], faces[i], 0);
        } else if (i < failed.size() && failed[i]) {
            painter.fillRect(rects[i], kFailedFaceFill);
        }
    }
    painter.restore();
}

void AppGroupAvatar::paintEvent(QPaintEvent*) {
    if (!composite_) return;
    QPainter painter(this);
    QList<bool> failed;
    for (Face state : faceStates_) failed << (state == Face::Failed);
    paintComposite(painter, QRectF(0, 0, size_, size_), images_, failed);
}

void AppGroupAvatar::mousePressEvent(QMouseEvent* event) {
    // Accepting the press is what brings the matching release to this widget. Without a grid the
    // child avatar has the tap action, so the event is passed on.
    if (composite_ && onTap_ && event->button() == Qt::LeftButton) {
        event->accept();
    } else {
        event->ignore();
    }
}

void AppGroupAvatar::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the widget cancels the tap.
    if (!composite_ || !onTap_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    orvane::guarded(QStringLiteral("AppGroupAvatar.onTap"), [action = onTap_] { action(); });
}

#include "moc_app_group_avatar.cpp"
