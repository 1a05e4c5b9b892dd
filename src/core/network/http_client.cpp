/*
 * Sends HTTP requests through Qt's network classes and turns the outcome into a response or an
 * exception. send() lets the interceptors edit the request, then sendFollowingRedirects() calls
 * exchange() once per hop until a 2xx arrives or something throws. A failure is offered to the
 * interceptors in turn, and the first that returns a response settles the request. exchange()
 * enforces the time and size limits by aborting the reply, records why in a local flag or text,
 * and sorts out the cause once the reply has finished. cancelAll() reaches running exchanges
 * through inFlight_ and blocks later ones through cancelled_.
 */
#include "core/network/http_client.h"

#include "core/serialization/bounded_json.h"

#include <QCoro/QCoroSignal>
#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <array>

namespace orvane {

namespace {

bool isSuccess(int status) { return status >= 200 && status < 300; }

// Only asked once exchange() has ruled out its own aborts for size, file errors, cancelling and
// the deadline, which Qt reports as OperationCanceledError as well.
HttpClientException::Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return HttpClientException::Kind::ConnectionError;
    case QNetworkReply::SslHandshakeFailedError: return HttpClientException::Kind::BadCertificate;
    // The transfer time-out aborts the reply (cancelAll's aborts are told apart before).
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return HttpClientException::Kind::ReceiveTimeout;
    default: return HttpClientException::Kind::Unknown;
    }
}

// Quotes a value for a Content-Disposition parameter the way browsers do.
QByteArray dispositionValue(const QString& value) {
    QByteArray out = value.toUtf8();
    // A bare quote would end the parameter and a line break would end the header. A file named a"b
    // is sent as a%22b.
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return out;
}

// Throws FileSystemError when a file cannot be opened; the unique_ptr then frees the parts and
// files built so far. On success the caller owns the result.
QHttpMultiPart* buildMultipart(const MultipartBody& body) {
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto& field : body.fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray(QByteArray("form-data; name=\"") + dispositionValue(field.name) + '"'));
        part.setBody(field.value.toUtf8());
        multipart->append(part);
    }
    for (const auto& file : body.files) {
        // setBodyDevice does not take ownership, so the file is a child of the multipart and stays
        // open for as long as the upload can read from it.
        auto* device = new QFile(file.filePath, multipart.get());
        if (!device->open(QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("Cannot open file, path = '%1' (%2)").arg(file.filePath, device->errorString()));
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, file.contentType.toUtf8());
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray(QByteArray("form-data; name=\"") + dispositionValue(file.name) + "\"; filename=\"" +
                                  dispositionValue(file.fileName) + '"'));
        part.setBodyDevice(device);
        multipart->append(part);
    }
    return multipart.release();
}

Json parseBody(const QByteArray& body) {
    return json::parseBounded(std::string_view(body.constData(), static_cast<size_t>(body.size())));
}

// An empty or unparsable body gives nullopt instead of an exception, so a status failure with an
// HTML error page is still reported as a status failure.
std::optional<Json> parseJsonLoose(const QByteArray& body) {
    if (body.isEmpty()) return std::nullopt;
    Json parsed = parseBody(body);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// Headers that carry the user's credentials in any request.
constexpr std::array kCredentialHeaders = {"Authorization", "Cookie", "Proxy-Authorization"};

}  // namespace

// ---- headers ---------------------------------------------------------------------------

QByteArray HttpHeaders::value(QByteArrayView name) const {
    // The first match wins and letter case is ignored. A missing header and an empty one both give
    // an empty result; contains() tells them apart.
    for (const auto& [key, value] : entries_)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

QList<QByteArray> HttpHeaders::values(QByteArrayView name) const {
    QList<QByteArray> out;
    for (const auto& [key, value] : entries_)
        if (key.compare(name, Qt::CaseInsensitive) == 0) out.append(value);
    return out;
}

bool HttpHeaders::contains(QByteArrayView name) const {
    for (const auto& entry : entries_)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void HttpHeaders::set(const QByteArray& name, const QByteArray& value) {
    // Drops every entry of that name whatever its case, so one value remains. add() keeps the
    // earlier ones.
    remove(name);
    entries_.append({name, value});
}

void HttpHeaders::add(const QByteArray& name, const QByteArray& value) { entries_.append({name, value}); }

void HttpHeaders::remove(QByteArrayView name) {
    entries_.removeIf([&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// ---- responses and errors --------------------------------------------------------------

std::optional<Json> HttpResponse::jsonObject() const {
    qint64 leftOut = 0;
    return jsonObject(-1, leftOut);
}

std::optional<Json> HttpResponse::jsonObject(qint64 maxListItems, qint64& leftOut,
                                             const json::ListRun* run) const {
    leftOut = 0;
    // An empty body, as with a 204, is no error and gives nullopt; a body that holds anything but
    // a JSON object throws.
    if (body.isEmpty()) return std::nullopt;
    // qint64 and std::int64_t can be distinct types of the same width, so the parser's output gets
    // its own variable and is copied over.
    std::int64_t dropped = 0;
    Json parsed = json::parseListBounded(std::string_view(body.constData(), static_cast<size_t>(body.size())),
                                         maxListItems, dropped, run);
    leftOut = dropped;
    if (parsed.is_discarded() || !parsed.is_object()) {
        QString message;
        // Three causes get their own wording: valid JSON of another kind, such as a list, then
        // nesting beyond the limit, then broken syntax. The parser reports the last two alike as
        // discarded, so the depth is measured separately.
        if (!parsed.is_discarded()) {
            message =
                QStringLiteral("Expected a JSON object in the response body, got ") + json::typeName(parsed);
        } else if (!json::jsonDepthWithin(
                       std::string_view(body.constData(), static_cast<size_t>(body.size())))) {
            message =
                QStringLiteral("The response body nests deeper than %1 levels").arg(json::kMaxJsonDepth);
        } else {
            message = QStringLiteral("The response body is not valid JSON");
        }
        throw HttpClientException(HttpClientException::Kind::Unknown, url, message, statusCode);
    }
    return parsed;
}

QString statusFailureMessage(int statusCode) {
    return QStringLiteral("This exception was thrown because the response has a status code of %1. %2")
        .arg(statusCode)
        .arg(HttpClientException::kRejectedStatusRemark);
}

QString FileSystemError::userText() const {
    // One character beyond ASCII is enough for the message to be shown as it stands; a purely
    // ASCII message is replaced by the fixed sentence.
    for (const QChar c : message_)
        if (c.unicode() > 0x7f) return message_;
    return QStringLiteral("本机文件读写失败，请检查磁盘空间和文件权限");
}

// The base class is initialized before response_, so it reads the address, status and body before
// the response is moved away.
HttpStatusException::HttpStatusException(HttpResponse response, QString message)
    : HttpClientException(Kind::BadResponse, response.url, std::move(message), response.statusCode,
                          parseJsonLoose(response.body)),
      response_(std::move(response)) {}

HttpStatusException HttpStatusException::withMessage(const QString& message) const {
    return HttpStatusException(response_, message);
}

// ---- interceptors ----------------------------------------------------------------------

void HttpInterceptor::onRequest(HttpRequest&) {}

QCoro::Task<HttpResponse> HttpInterceptor::onError(HttpRequest, std::exception_ptr error) {
    // Rethrowing hands the error to the next interceptor in send(). The co_return below makes this
    // a coroutine, so the exception is kept in the task and surfaces when it is awaited.
    std::rethrow_exception(error);
    co_return HttpResponse{};
}

// ---- client ----------------------------------------------------------------------------

QString originOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + u':' + QString::number(port);
}

HttpClient::HttpClient(QNetworkAccessManager* network) : network_(network) {
    if (!network_) {
        QObject* app = QCoreApplication::instance();
        // A parent must live in the same thread as its child, so the application becomes the
        // parent only when this runs in its thread.
        network_ = new QNetworkAccessManager(app && app->thread() == QThread::currentThread() ? app : nullptr);
        ownsNetwork_ = true;
    }
}

HttpClient::~HttpClient() {
    // Runs first so that waiting exchanges end while the client's members still exist.
    cancelAll();
    // network_ reads null if the application, as parent, has already deleted the manager; the
    // delete then does nothing.
    if (ownsNetwork_) delete network_.data();
}

void HttpClient::cancelAll() {
    cancelled_ = true;
    // Each abort resumes its exchange, which fails as cancelled, before the next one.
    const QList<QPointer<QNetworkReply>> replies = std::exchange(inFlight_, {});
    // Walks a list already taken out of inFlight_, because each resumed exchange removes its own
    // reply from the member while this loop runs.
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply) reply->abort();
        // The waiter resumes through a queued call, which would be dropped with the reply:
        // deliver it now.
        if (reply) QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
    }
}

void HttpClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
    interceptors_.push_back(std::move(interceptor));
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    // Runs outside the try block below, so an exception from onRequest goes straight to the caller
    // and is not offered to onError.
    for (const auto& interceptor : interceptors_) interceptor->onRequest(request);
    // Tasks are held in named variables while awaited: g++ 12 destroys a temporary task
    // twice when its exception leaves a co_await inside a try block.
    std::exception_ptr error;
    {
        QCoro::Task<HttpResponse> task = sendFollowingRedirects(request);
        try {
            HttpResponse response = co_await task;
            co_return response;
        } catch (...) {
            error = std::current_exception();
        }
    }
    // An interceptor that throws replaces the error the next one sees, and the last error standing
    // is rethrown. They receive the request as the final hop left it, with any redirected address
    // and dropped headers.
    for (const auto& interceptor : interceptors_) {
        QCoro::Task<HttpResponse> task = interceptor->onError(request, error);
        try {
            HttpResponse response = co_await task;
            co_return response;
        } catch (...) {
            error = std::current_exception();
        }
    }
    std::rethrow_exception(error);
}

// Edits the caller's request in place on each hop; the reference stays valid because send() keeps
// the request in its own frame while awaiting.
QCoro::Task<HttpResponse> HttpClient::sendFollowingRedirects(HttpRequest& request) {
    for (int hop = 0;; ++hop) {
        HttpResponse response = co_await exchange(request);
        const int status = response.statusCode;
        if (isSuccess(status)) co_return response;
        const QByteArray location = response.headers.value("Location").trimmed();
        // A 3xx without a Location, such as a 304, is a status failure like a 404.
        if (!request.followRedirects || status < 300 || status > 399 || location.isEmpty())
            throw HttpStatusException(std::move(response), statusFailureMessage(status));
        // hop counts the redirects already followed, so there are at most kMaxRedirects + 1
        // exchanges.
        if (hop >= kMaxRedirects)
            throw HttpStatusException(std::move(response), QStringLiteral("Redirect limit exceeded"));
        const QUrl current(request.url);
        const QUrl next = current.resolved(QUrl::fromEncoded(location));
        // Scheme and port count as well as host, so going from http to https on the same host is
        // foreign.
        const bool foreign = originOf(next) != originOf(current);
        const bool keepsMethod = status == 307 || status == 308;
        const bool carriesBody =
            request.json || request.multipart || (request.method != "GET" && request.method != "HEAD");
        // 307 and 308 repeat the method and body, which must not reach another origin. Methods
        // other than GET and HEAD count even without a body, since a repeated DELETE has effects
        // too.
        if (foreign && keepsMethod && carriesBody) {
            throw HttpStatusException(
                std::move(response),
                QStringLiteral("Redirect not followed: it would re-send the request to another origin"));
        }
        if (foreign)
            for (const char* name : kCredentialHeaders) request.headers.remove(name);
        // The request goes on as a GET without its body: a POST answered with 302 does, while a
        // PUT answered with 308 is repeated as it was. Content-Type goes too, as it described the
        // dropped body.
        if (status == 303 || ((status == 301 || status == 302) && request.method != "GET" && request.method != "HEAD")) {
            request.method = "GET";
            request.json.reset();
            request.multipart.reset();
            request.headers.remove("Content-Type");
        }
        request.url = QString::fromUtf8(next.toEncoded());
        // Called again for each hop, after the credential headers are dropped, so the interceptors
        // see the new address before they add anything.
        for (const auto& interceptor : interceptors_) interceptor->onRequest(request);
    }
}

QCoro::Task<HttpResponse> HttpClient::exchange(const HttpRequest& request) {
    // Strict parsing makes an address with characters that should have been encoded invalid, where
    // the tolerant mode would quietly repair it.
    const QUrl url = QUrl::fromEncoded(request.url.toUtf8(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        throw HttpClientException(HttpClientException::Kind::Unknown, request.url, QStringLiteral("Invalid URL"));
    if (cancelled_ || !network_)
        throw HttpClientException(HttpClientException::Kind::Cancelled, request.url, QStringLiteral("Request cancelled"));

    QNetworkRequest qrequest(url);
    // Qt must not follow redirects itself, or the origin and credential rules in
    // sendFollowingRedirects() would be bypassed.
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // This limit starts anew whenever data moves, so a slow trickle could last without end; the
    // deadline timer below bounds the whole exchange.
    qrequest.setTransferTimeout(inactivityTimeoutMs_);
    QByteArray data;
    QHttpMultiPart* multipart = nullptr;
    if (request.multipart) {
        multipart = buildMultipart(*request.multipart);
    } else if (request.json) {
        // Invalid UTF-8 in a string is written as the replacement character; the default handler
        // would throw.
        data = QByteArray::fromStdString(request.json->dump(-1, ' ', false, Json::error_handler_t::replace));
        if (!request.headers.contains("Content-Type")) qrequest.setRawHeader("Content-Type", "application/json");
    }
    for (const auto& [name, value] : request.headers.entries()) {
        // setRawHeader overwrites, so repeated names are joined by hand: two Accept entries a and
        // b are sent as "a, b".
        const QByteArray existing = qrequest.rawHeader(name);
        qrequest.setRawHeader(name, existing.isEmpty() ? value : existing + ", " + value);
    }

    QNetworkReply* raw = nullptr;
    if (multipart) {
        raw = network_->sendCustomRequest(qrequest, request.method, multipart);
        // Ties the multipart and its open files to the reply, which may still read them after this
        // frame has ended.
        multipart->setParent(raw);
    } else if (request.method == "GET" && data.isEmpty()) {
        raw = network_->get(qrequest);
    } else {
        raw = network_->sendCustomRequest(qrequest, request.method, data);
    }
    // Deleted through the event loop, because this frame can resume and end inside one of the
    // reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) { r->deleteLater(); });

    const bool fileTransfer = multipart || !request.saveToPath.isEmpty();
    // File transfers get at least kFileTransferDeadlineMs; a longer configured deadline is kept.
    const int deadlineMs =
        fileTransfer ? std::max(requestDeadlineMs_, kFileTransferDeadlineMs) : requestDeadlineMs_;
    // Owned by the reply, which outlives this frame; the flag is shared for the same reason.
    auto deadlinePassed = std::make_shared<bool>(false);
    auto* deadline = new QTimer(reply.get());
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply.get(), [deadlinePassed, r = reply.get()] {
        *deadlinePassed = true;
        r->abort();
    });
    deadline->start(deadlineMs);

    const qint64 bodyLimit = request.saveToPath.isEmpty() ? maxBodyBytes_ : maxFileBodyBytes_;
    qint64 bodyBytes = 0;
    bool tooLarge = false;
    std::unique_ptr<QSaveFile> file;
    QByteArray buffer;
    QString writeError;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // download leaves an existing file as it was.
    auto openFile = [&] {
        file = std::make_unique<QSaveFile>(request.saveToPath);
        if (!file->open(QIODevice::WriteOnly))
            writeError = QStringLiteral("Cannot open file, path = '%1' (%2)").arg(request.saveToPath, file->errorString());
    };
    // Takes whatever has arrived, on each readyRead and once more after the end. Success bodies go
    // to the file or the buffer; other bodies go to the buffer, even when a file was asked for.
    auto drain = [&] {
        if (!writeError.isEmpty() || tooLarge || !reply->isOpen()) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isSuccess(status)) {
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            // Adds just the unread bytes, which are read below in the same call, so nothing is
            // counted twice. With a limit of 10, chunks of 6 and 5 make 11 and abort; exactly 10
            // passes. An absent Content-Length reads as 0.
            bodyBytes += reply->bytesAvailable();
            if (announced > bodyLimit || bodyBytes > bodyLimit) {
                tooLarge = true;
                reply->abort();  // last: the awaiting frame may resume and end inside it
                return;
            }
        }
        const QByteArray chunk = reply->readAll();
        if (!request.saveToPath.isEmpty() && isSuccess(status)) {
            if (!file) openFile();
            if (writeError.isEmpty() && file->write(chunk) != chunk.size())
                writeError = QStringLiteral("Cannot write file, path = '%1' (%2)").arg(request.saveToPath, file->errorString());
            if (!writeError.isEmpty()) reply->abort();
        } else if (buffer.size() < kMaxErrorBodyBytes || isSuccess(status)) {
            buffer += chunk;
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    if (request.onProgress) {
        const auto report = [progress = request.onProgress](qint64 done, qint64 total) {
            try {
                progress(done, total < 0 ? -1 : total);
            } catch (...) {
                // A listener's failure never breaks the transfer.
            }
        };
        // A request that sends a body reports its upload, any other its download.
        if (multipart || !data.isEmpty())
            QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), report);
        else
            // Only a success body counts: a redirect's or an error's is not the transfer.
            QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                             [report, r = reply.get()](qint64 done, qint64 total) {
                                 if (isSuccess(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
                                     report(done, total);
                             });
    }
    inFlight_.append(reply.get());
    // A reply that has already finished will not emit the signal again, and awaiting it would
    // hang.
    if (!reply->isFinished()) co_await qCoro(reply.get(), &QNetworkReply::finished);
    inFlight_.removeOne(reply.get());
    drain();
    deadline->stop();

    // Every abort made above ends the reply with the same Qt error, so the recorded causes are
    // tested before the general mapping, which would call them receive time-outs.
    if (!writeError.isEmpty()) throw FileSystemError(writeError);
    if (tooLarge) {
        throw HttpClientException(HttpClientException::Kind::Unknown, request.url,
                                  QStringLiteral("The response body is larger than %1 bytes").arg(bodyLimit),
                                  reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    }
    // Both conditions are needed: a reply that completed before cancelAll() still delivers its
    // response.
    if (cancelled_ && reply->error() == QNetworkReply::OperationCanceledError)
        throw HttpClientException(HttpClientException::Kind::Cancelled, request.url, QStringLiteral("Request cancelled"));
    if (*deadlinePassed) {
        throw HttpClientException(
            HttpClientException::Kind::ReceiveTimeout, request.url,
            QStringLiteral("The request did not complete within %1 s").arg(deadlineMs / 1000.0));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also sets an error for statuses such as 404. Those pass on as responses, and
    // sendFollowingRedirects() turns them into HttpStatusException.
    const QNetworkReply::NetworkError error = reply->error();
    // No response, or a successful response whose body broke off: a transport failure.
    if (status == 0 || (isSuccess(status) && error != QNetworkReply::NoError)) {
        throw HttpClientException(kindOf(error), request.url, reply->errorString(), status, std::nullopt,
                                  reply->errorString());
    }
    HttpResponse response;
    response.statusCode = status;
    response.url = request.url;
    response.body = std::move(buffer);
    for (const auto& [name, value] : reply->rawHeaderPairs()) response.headers.add(name, value);
    if (!request.saveToPath.isEmpty() && isSuccess(status)) {
        // Covers a success whose file was not opened while draining, so an empty body still
        // produces an empty file. Nothing appears under the target path before commit() succeeds.
        if (!file) openFile();
        if (writeError.isEmpty() && !file->commit())
            writeError = QStringLiteral("Cannot write file, path = '%1' (%2)").arg(request.saveToPath, file->errorString());
        if (!writeError.isEmpty()) throw FileSystemError(writeError);
    }
    co_return response;
}

}  // namespace orvane
