#pragma once

#include <QCache>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// Loads the pictures of avatars and previews: fetches the bytes (http/https, or a resource
// of the application; never a local path, which only a server could have named), decodes
// them off the UI thread to a given width instead of full resolution, and keeps recent
// results in a small memory cache. A picture that cannot be loaded gives a null image;
// loading never throws and never blocks the UI thread.
class AppImageLoader {
public:
    using Fetcher = std::function<QCoro::Task<QByteArray>(const QUrl& url)>;

    static AppImageLoader& instance();

    // Replaces how bytes are fetched (tests); an empty fetcher restores the default.
    void setFetcher(Fetcher fetcher);
    void clearCache();

    // `decodeWidth` > 0 decodes to at most that width (height kept in proportion); a
    // narrower picture keeps its own size.
    QCoro::Task<QImage> load(QString url, int decodeWidth);

    // Decodes bytes as load() does; exposed for tests.
    static QImage decode(const QByteArray& bytes, int decodeWidth);

private:
    AppImageLoader();
    QCoro::Task<QByteArray> fetchDefault(const QUrl& url);

    Fetcher fetcher_;
    // A child of the application object: its HTTP thread has to end with the application,
    // not run on into the static destructors that end this loader.
    QPointer<QNetworkAccessManager> network_;
    QCache<QString, QImage> cache_;
};
