#pragma once

// A small HTTP client on QNetworkAccessManager: request and error interceptors, JSON and
// multipart bodies, redirects followed by hand (each hop goes through the request
// interceptors again, so credentials are judged per URL; a request never follows a redirect
// that would carry its body, or any "Authorization", to another origin), streaming a body
// into a file that appears only when the transfer completed, an inactivity time-out, a
// deadline for the whole exchange and a size cap on response bodies.
//
// Failures are HttpClientException: kind ConnectionError / ReceiveTimeout / BadCertificate /
// Unknown without a response, and HttpStatusException (a subclass that also carries the
// response with its headers) for a status outside 200..299.

#include "core/errors/app_errors.h"
#include "core/serialization/bounded_json.h"
#include "core/serialization/json_readers.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace orvane {

// scheme://host:port of a URL, the default port made explicit (443 for https, else 80).
QString originOf(const QUrl& url);

// Ordered header list; names compare case-insensitively.
class HttpHeaders {
public:
    QByteArray value(QByteArrayView name) const;  // first value, or empty
    QList<QByteArray> values(QByteArrayView name) const;
    bool contains(QByteArrayView name) const;
    void set(const QByteArray& name, const QByteArray& value);  // replaces every value
    void add(const QByteArray& name, const QByteArray& value);
    void remove(QByteArrayView name);
    const QList<QPair<QByteArray, QByteArray>>& entries() const { return entries_; }
    bool isEmpty() const { return entries_.isEmpty(); }

private:
    QList<QPair<QByteArray, QByteArray>> entries_;
};

// A multipart/form-data body, kept as a description so that it can be sent more than once
// (a re-send after a token refresh). The file is streamed from disk at each send.
struct MultipartBody {
    struct Field {
        QString name;
        QString value;
    };
    struct File {
        QString name;         // form field name
        QString filePath;     // local path
        QString fileName;     // file name sent to the server
        QString contentType;  // MIME type of the part
    };
    QList<Field> fields;
    QList<File> files;
};

// Progress of one transfer: bytes moved so far and the total, -1 while unknown.
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

struct HttpRequest {
    QByteArray method = "GET";
    QString url;  // absolute, percent-encoded
    HttpHeaders headers;
    std::optional<Json> json;  // sent as application/json
    std::optional<MultipartBody> multipart;
    // Per-request flags for interceptors; never sent.
    QVariantMap options;
    // Redirects (3xx with "Location") are followed by the client, at most kMaxRedirects.
    // When off, a 3xx fails like any other non-2xx status. A 307 or 308 to another origin
    // is followed only by a GET or HEAD without body.
    bool followRedirects = true;
    // When set, a 2xx body is streamed into this file, which is written atomically: it
    // appears (or is replaced) only when the whole body arrived.
    QString saveToPath;
    // Called on the UI thread as a body moves: bytes so far and the total (-1 while unknown).
    // An upload reports its request body, any other request the response body.
    TransferProgress onProgress;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;  // empty when saved to a file
    QString url;      // URL of the request that produced it

    // Decodes the body as JSON: empty gives nullopt; otherwise the body must be a JSON
    // object, else HttpClientException of kind Unknown (a type mismatch, not an API error).
    std::optional<Json> jsonObject() const;
    // The same for an answer that carries a list: the list keeps at most `maxListItems`
    // elements while the body is read (json::parseListBounded), and `leftOut` receives how
    // many it dropped. With `run`, the list is kept as that run.
    std::optional<Json> jsonObject(qint64 maxListItems, qint64& leftOut,
                                   const json::ListRun* run = nullptr) const;
};

// A response with a status outside 200..299.
class HttpStatusException : public HttpClientException {
public:
    HttpStatusException(HttpResponse response, QString message);
    const HttpResponse& response() const { return response_; }
    // The same failure with another message (kind, URL, status, body and response kept).
    HttpStatusException withMessage(const QString& message) const;

private:
    HttpResponse response_;
};

// A local file could not be read or written.
class FileSystemError : public AppError {
public:
    using AppError::AppError;
    QString typeName() const override { return QStringLiteral("FileSystemException"); }
    // A message written for the user (any character beyond ASCII) as it is; the system's
    // English one as "本机文件读写失败，请检查磁盘空间和文件权限".
    QString userText() const override;
};

class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    // Runs before every request and before every redirect hop.
    virtual void onRequest(HttpRequest& request);
    // Runs for a failed call: return a response to resolve it, or throw to pass an error
    // on (the default rethrows `error` unchanged).
    virtual QCoro::Task<HttpResponse> onError(HttpRequest request, std::exception_ptr error);
};

class HttpClient {
public:
    // No bytes moving in either direction for this long aborts a request with kind
    // ReceiveTimeout. Generous on purpose: it only catches a peer that went silent, and a
    // large transfer that is still moving never hits it.
    static constexpr int kDefaultInactivityTimeoutMs = 60'000;
    // Longest a whole exchange (one request and its complete answer) may take, even while
    // bytes keep moving, so a peer that dribbles its answer cannot hold a caller forever.
    // Ordinary calls; file transfers (multipart uploads, downloads to a file) get the longer
    // limit. Both fail with kind ReceiveTimeout.
    static constexpr int kDefaultRequestDeadlineMs = 300'000;
    static constexpr int kFileTransferDeadlineMs = 7'200'000;
    static constexpr int kMaxRedirects = 5;
    // Error bodies are kept in memory up to this size.
    static constexpr qint64 kMaxErrorBodyBytes = 1 << 20;
    // Largest success body kept in memory, and largest body streamed into a file; a larger
    // answer is aborted and fails with kind Unknown.
    static constexpr qint64 kDefaultMaxBodyBytes = qint64(64) << 20;
    static constexpr qint64 kDefaultMaxFileBodyBytes = qint64(4) << 30;

    // Uses `network` when given (not owned), else owns one.
    explicit HttpClient(QNetworkAccessManager* network = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);
    void setInactivityTimeoutMs(int ms) { inactivityTimeoutMs_ = ms; }
    int inactivityTimeoutMs() const { return inactivityTimeoutMs_; }
    // Deadline of ordinary calls (tests shorten it).
    void setRequestDeadlineMs(int ms) { requestDeadlineMs_ = ms; }
    // Body caps in memory and in a file (tests lower them).
    void setMaxBodyBytes(qint64 inMemory, qint64 toFile) {
        maxBodyBytes_ = inMemory;
        maxFileBodyBytes_ = toFile;
    }

    // Sends the request through the interceptors. Resolves with a 2xx response.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Ends every exchange still waiting for its answer, at once, as Cancelled, and refuses
    // later ones the same way. A reply destroyed unanswered never resumes its waiter, which
    // would then stay suspended for good: the destructor calls this, and so does an owner
    // whose callers' code after a send uses the owner's members, while those still exist.
    void cancelAll();

private:
    QCoro::Task<HttpResponse> sendFollowingRedirects(HttpRequest& request);
    QCoro::Task<HttpResponse> exchange(const HttpRequest& request);

    // A manager this client made is a child of the application object as well, so that its
    // HTTP thread ends with the application even when a suspended exchange keeps the client
    // itself alive past it; a thread left running then races the static destructors at exit.
    QPointer<QNetworkAccessManager> network_;
    bool ownsNetwork_ = false;
    std::vector<std::shared_ptr<HttpInterceptor>> interceptors_;
    QList<QPointer<QNetworkReply>> inFlight_;
    bool cancelled_ = false;
    int inactivityTimeoutMs_ = kDefaultInactivityTimeoutMs;
    int requestDeadlineMs_ = kDefaultRequestDeadlineMs;
    qint64 maxBodyBytes_ = kDefaultMaxBodyBytes;
    qint64 maxFileBodyBytes_ = kDefaultMaxFileBodyBytes;
};

// Message of a status failure; contains "status code of <n>", which the error-text
// formatter recognises.
QString statusFailureMessage(int statusCode);

}  // namespace orvane
