#include "core/widgets/app_image_loader.h"

#include "core/utils/async.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Cache budget in KiB of decoded pixels.
constexpr int kCacheKiB = 48 * 1024;
// Pictures larger than this are not avatars; refuse them rather than hold them in memory.
constexpr qint64 kMaxDownloadBytes = 32 * 1024 * 1024;
}  // namespace

AppImageLoader::AppImageLoader() { cache_.setMaxCost(kCacheKiB); }

AppImageLoader& AppImageLoader::instance() {
    static AppImageLoader loader;
    return loader;
}

void AppImageLoader::setFetcher(Fetcher fetcher) {
    fetcher_ = std::move(fetcher);
    clearCache();
}

void AppImageLoader::clearCache() { cache_.clear(); }

QImage AppImageLoader::decode(const QByteArray& bytes, int decodeWidth) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // A picture narrower than the decode width keeps its own size: it is never enlarged.
    int width = decodeWidth;
    if (width > 0 && full.isValid() && full.width() > 0) {
        width = qMin(width, full.width());
        const int height = qMax(1, qRound(qreal(full.height()) * width / full.width()));
        reader.setScaledSize(QSize(width, height));
    }
    QImage image = reader.read();
    if (!image.isNull() && width > 0 && image.width() > width) {
        // Formats that ignore the scaled size are scaled here instead.
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    }
    return image;
}

QCoro::Task<QByteArray> AppImageLoader::fetchDefault(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The application's own resources ("qrc:/…" or ":/…") are in memory. Anything else but
    // http and https, local files and bare paths above all, comes from the server and is
    // refused: a path could name a device or a pipe that blocks the reader forever.
    QString resource;
    if (scheme == QLatin1String("qrc"))
        resource = QLatin1Char(':') + url.path();
    else if (scheme.isEmpty())
        resource = url.path();
    if (resource.startsWith(QLatin1String(":/"))) {
        QFile file(resource);
        if (file.size() > kMaxDownloadBytes || !file.open(QIODevice::ReadOnly)) co_return QByteArray();
        co_return file.readAll();
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) co_return QByteArray();
    if (!network_) network_ = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = network_->get(request);
    // A body past the cap is cut off as it arrives, not buffered whole first.
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                     [reply](qint64 received, qint64 total) {
                         if (reply && (received > kMaxDownloadBytes || total > kMaxDownloadBytes))
                             reply->abort();
                     });
    co_await reply.get();
    if (!reply) co_return QByteArray();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() > kMaxDownloadBytes) co_return QByteArray();
    co_return reply->readAll();
}

QCoro::Task<QImage> AppImageLoader::load(QString url, int decodeWidth) {
    url = url.trimmed();
    if (url.isEmpty()) co_return QImage();
    const QString key = url + QLatin1Char('@') + QString::number(decodeWidth);
    if (const QImage* cached = cache_.object(key)) co_return *cached;
    QByteArray bytes;
    try {
        const QUrl parsed(url);
        if (fetcher_) {
            bytes = co_await orvane::callHeld(fetcher_, parsed);
        } else {
            bytes = co_await fetchDefault(parsed);
        }
    } catch (...) {
        co_return QImage();
    }
    if (bytes.isEmpty()) co_return QImage();
    const QImage image = co_await QtConcurrent::run(&AppImageLoader::decode, bytes, decodeWidth);
    if (!image.isNull()) {
        cache_.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    co_return image;
}
