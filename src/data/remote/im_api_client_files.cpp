// Upload, download with hand-followed redirects, and server-relative URLs.
#include "data/remote/im_api_client.h"

#include <QFile>
#include <QMimeDatabase>
#include <QUrl>

namespace orvane {

// Probes the file first, then posts one multipart body with two text fields and a file part that
// carries the path. A file that cannot be opened ends in FileSystemError before a request is
// built.
QCoro::Task<UploadedFile> ImApiClient::uploadFile(QString filePath, QString fileTag, TransferProgress onProgress) {
    // Both separators count: "C:\a\b.png" gives cut 4 and the name "b.png". Without a separator
    // both searches give -1, so mid(0) keeps the whole text.
    const qsizetype cut = std::max(filePath.lastIndexOf(u'/'), filePath.lastIndexOf(u'\\'));
    const QString fileName = filePath.mid(cut + 1);
    {
        QFile probe(filePath);
        if (!probe.open(QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("Cannot open file, path = '%1' (%2)").arg(filePath, probe.errorString()));
    }
    // Matched by extension alone, without reading the content; an unknown extension falls back to
    // application/octet-stream below.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    ApiRequest request = ApiRequest::post(QStringLiteral("/file/upload"));
    request.multipart = MultipartBody{
        {{QStringLiteral("displayName"), fileName}, {QStringLiteral("fileTag"), fileTag}},
        {{QStringLiteral("file"), filePath, fileName,
          mime.isValid() && !mime.isDefault() ? mime.name() : QStringLiteral("application/octet-stream")}}};
    request.onProgress = std::move(onProgress);
    co_return co_await requestObject(std::move(request), &UploadedFile::fromJson);
}

// Sends one request per hop and follows redirects itself, so that credentials are decided anew for
// each address. Returns on the first success; ImApiException passes through as it is, other client
// failures end in the download text.
QCoro::Task<void> ImApiClient::downloadFile(QString url, QString savePath, TransferProgress onProgress) {
    QString current = resolveRemoteUrl(url);
    // Counts requests, not redirects: the first one uses up an attempt too.
    for (int attempt = 0; attempt < kMaxDownloadRequests; ++attempt) {
        HttpRequest request;
        request.url = requestUrl(current);
        if (shouldAttachImAuth(request.url)) request.headers = authHeaders();
        request.followRedirects = false;
        request.saveToPath = savePath;
        // Copied, not moved, because a redirect needs it again for the next request.
        request.onProgress = onProgress;
        std::exception_ptr failure;
        QCoro::Task<HttpResponse> sending = main_.send(std::move(request));
        try {
            co_await sending;
            co_return;
        } catch (const ImApiException&) {
            throw;
        } catch (const HttpClientException&) {
            failure = std::current_exception();
        }
        QString next;
        try {
            std::rethrow_exception(failure);
        } catch (const HttpStatusException& e) {
            const int status = e.statusCode();
            const QByteArray location = e.response().headers.value("Location");
            // Only a 3xx answer with a non-blank Location sets next; any other failure leaves it
            // empty and ends the loop below.
            if (status >= 300 && status <= 399 && !location.trimmed().isEmpty())
                next = resolveRedirectUrl(current, QString::fromUtf8(location));
        } catch (...) {
        }
        if (next.isEmpty()) throw ImApiException(kDownloadFailedText);
        current = next;
    }
    // Reached when every permitted request was answered with yet another redirect.
    throw ImApiException(kDownloadFailedText);
}

// Returns absolute URLs and texts without a leading slash unchanged, and puts the server in front
// of the rest.
QString ImApiClient::resolveRemoteUrl(const QString& url) const {
    if (url.isEmpty()) return {};
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty()) return url;
    if (!url.startsWith(u'/')) return url;
    const QUrl base(baseUrl_);
    // "//host/x" is a path here, never another host.
    if (url.startsWith(QLatin1String("//")))
        return base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString() + url;
    return base.resolved(QUrl(url)).toString(QUrl::FullyEncoded);
}

QString ImApiClient::resolveRedirectUrl(const QString& currentUrl, const QString& location) const {
    const QUrl target(location.trimmed(), QUrl::StrictMode);
    if (!target.isValid()) return location;
    if (!target.scheme().isEmpty()) return location;
    const QUrl current(currentUrl, QUrl::StrictMode);
    if (current.isValid() && !current.scheme().isEmpty()) return current.resolved(target).toString(QUrl::FullyEncoded);
    return resolveRemoteUrl(location);
}

}  // namespace orvane
