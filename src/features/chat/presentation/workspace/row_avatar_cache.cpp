/*
 * Serves row pictures from a hash keyed by trimmed URL: the first request stores a null image and
 * starts a coroutine, which later overwrites that entry and announces the picture if it is not
 * null.
 */
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_image_loader.h"

#include <QPointer>

namespace orvane {

namespace {

QCoro::Task<void> load(QPointer<RowAvatarCache> cache, QString url, int decodeWidth,
                       std::function<void(RowAvatarCache&, const QImage&)> done) {
    // The cache may be destroyed during this wait, so the pointer is tested after it.
    const QImage image = co_await AppImageLoader::instance().load(url, decodeWidth);
    if (cache) done(*cache, image);
}

}  // namespace

RowAvatarCache::RowAvatarCache(int avatarSize, QObject* parent)
    : QObject(parent), decodeWidth_(AppAvatar::decodeWidthFor(avatarSize)) {}

QImage RowAvatarCache::image(const QString& url) {
    const QString key = url.trimmed();
    if (key.isEmpty()) return {};
    const auto it = images_.constFind(key);
    if (it != images_.constEnd()) return *it;
    // Stored before the load starts, so repaints meanwhile find the entry and start no second
    // load.
    images_.insert(key, QImage());
    fireAndForget(load(QPointer<RowAvatarCache>(this), key, decodeWidth_,
                       [key](RowAvatarCache& cache, const QImage& image) {
                           cache.images_.insert(key, image);
                           if (!image.isNull()) Q_EMIT cache.loaded(key);
                       }),
                  QStringLiteral("row avatar"));
    return {};
}

}  // namespace orvane

#include "moc_row_avatar_cache.cpp"
