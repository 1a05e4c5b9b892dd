/*
 * Keeps one entry per resolved address, and the first request for an address starts its load. A
 * finished load fills the entry and emits pictureChanged(), after which picture() hands out the
 * image.
 */
#include "features/chat/presentation/timeline/kinds/kind_picture_cache.h"

#include "core/utils/async.h"
#include "features/chat/presentation/timeline/kinds/message_kind_actions.h"

namespace orvane {

KindPictureCache::KindPictureCache(std::shared_ptr<MessageKindServices> services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Running loads hold a copy of this flag and stop when it turns false, before touching members.
KindPictureCache::~KindPictureCache() { *alive_ = false; }

QString KindPictureCache::resolve(const QString& messageUrl) const {
    return messagePictureUrl(*services_, messageUrl);
}

KindPictureCache::State KindPictureCache::picture(const QString& messageUrl, QImage* picture) {
    const QString url = resolve(messageUrl);
    if (url.isEmpty()) return State::Missing;
    auto it = entries_.find(url);
    if (it == entries_.end()) {
        // Inserted before the load starts, because load() drops its result when it finds no entry.
        // It also stops repeated requests from loading twice, even after a failure.
        entries_.insert(url, Entry{});
        fireAndForget(load(url), QStringLiteral("KindPictureCache.load"));
        return State::Loading;
    }
    if (picture && it->state == State::Ready) *picture = it->image;
    return it->state;
}

void KindPictureCache::clear() { entries_.clear(); }

QCoro::Task<void> KindPictureCache::load(QString url) {
    auto alive = alive_;
    auto services = services_;
    QImage image;
    try {
        image = co_await services->loadImage(url, kBubbleDecodeWidth);
    } catch (...) {
        image = QImage();  // shown as the placeholder, reported nowhere
    }
    if (!*alive) co_return;
    auto it = entries_.find(url);
    if (it == entries_.end()) co_return;  // cleared meanwhile
    it->image = image;
    it->state = image.isNull() ? State::Failed : State::Ready;
    Q_EMIT pictureChanged(url);
}

}  // namespace orvane

#include "moc_kind_picture_cache.cpp"
