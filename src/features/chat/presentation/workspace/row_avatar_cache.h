#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

namespace orvane {

// Pictures for the avatars of painted list rows: asked for by URL while painting, loaded
// once through the shared image loader, announced with loaded() so the model can redraw.
// A picture that is loading or cannot be loaded is a null image (the row draws its tile).
class RowAvatarCache : public QObject {
    Q_OBJECT
public:
    explicit RowAvatarCache(int avatarSize, QObject* parent = nullptr);

    // The picture for `url` (trimmed), starting its load on first request.
    QImage image(const QString& url);

Q_SIGNALS:
    void loaded(const QString& url);

private:
    int decodeWidth_;
    QHash<QString, QImage> images_;
};

}  // namespace orvane
