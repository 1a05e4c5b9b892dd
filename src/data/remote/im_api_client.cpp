#include "data/remote/im_api_client.h"

#include "core/utils/async.h"
#include "core/utils/serial_queue.h"
#include "data/remote/im_auth_rules.h"

#include <QMetaObject>
#include <QUrl>

#include <coroutine>
#include <deque>
#include <vector>

namespace orvane {

namespace {

constexpr auto kAuthRetryOption = "authRetry";
// The path as the endpoint method gave it, for the bypass test.
constexpr auto kApiPathOption = "apiPath";

QString collapseSlashesAfterScheme(const QString& url) {
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    const qsizetype start = schemeEnd < 0 ? 0 : schemeEnd + 3;
    QString out = url.left(start);
    out.reserve(url.size());
    for (qsizetype i = start; i < url.size(); ++i) {
        if (url[i] == u'/' && out.endsWith(u'/') && out.size() > start) continue;
        out += url[i];
    }
    return out;
}

// RFC 3986 dot-segment removal on the path of an encoded URL (query left alone).
QString removeDotSegments(const QString& url) {
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    const qsizetype pathStart = url.indexOf(u'/', schemeEnd < 0 ? 0 : schemeEnd + 3);
    if (pathStart < 0) return url;
    qsizetype pathEnd = url.indexOf(u'?', pathStart);
    if (pathEnd < 0) pathEnd = url.size();
    const QStringList segments = url.mid(pathStart + 1, pathEnd - pathStart - 1).split(u'/');
    QStringList out;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& s = segments[i];
        const bool last = i == segments.size() - 1;
        if (s == QLatin1String(".")) {
            if (last) out.append(QString());
        } else if (s == QLatin1String("..")) {
            if (!out.isEmpty()) out.removeLast();
            if (last) out.append(QString());
        } else {
            out.append(s);
        }
    }
    return url.left(pathStart) + u'/' + out.join(u'/') + url.mid(pathEnd);
}

int statusOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException& e) {
        return e.statusCode();
    } catch (...) {
        return 0;
    }
}

QString defaultAppVersion() {
    const QString full = QStringLiteral(ORVANE_VERSION_STRING);
    return full.section(u'+', 0, 0);
}

}  // namespace

const QString ImApiClient::kSessionExpiredText = QStringLiteral("登录已失效，请重新登录");
const QString ImApiClient::kDownloadFailedText = QStringLiteral("文件下载失败，请稍后重试");

// ---- interceptors ------------------------------------------------------------------------

// Takes "Authorization" off every request (and redirect hop) whose URL may not carry it.
class ImAuthHeaderInterceptor : public HttpInterceptor {
public:
    explicit ImAuthHeaderInterceptor(const ImApiClient* client) : client_(client) {}
    void onRequest(HttpRequest& request) override {
        if (!client_->shouldAttachImAuth(request.url)) request.headers.remove("Authorization");
    }

private:
    const ImApiClient* client_;
};

// Recovers once from an expired access token. Failures are handled one at a time in
// arrival order, so calls that failed under the old token while a refresh ran are re-sent
// with the new token without a second refresh.
class ImAuthRetryInterceptor : public HttpInterceptor {
public:
    explicit ImAuthRetryInterceptor(ImApiClient* client) : client_(client) {}

    QCoro::Task<HttpResponse> onError(HttpRequest request, std::exception_ptr error) override {
        // Failures are settled strictly in arrival order, one at a time. Job and task are
        // named: g++ 12 destroys temporaries that own resources in co_await expressions twice.
        auto job = [this, &request, error]() { return retry(request, error); };
        auto turn = queue_.run(job);
        try {
            HttpResponse response = co_await turn;
            co_return response;
        } catch (const orvane::SerialQueue::Closed&) {
        }
        // The client is going: a call still waiting for its turn ends with its own failure.
        std::rethrow_exception(error);
    }

    // Ends the calls waiting behind the running one while the client is still whole.
    void close() { queue_.close(); }
    int waiting() const { return queue_.waiting(); }

private:
    QCoro::Task<HttpResponse> retry(const HttpRequest& request, std::exception_ptr error) {
        if (statusOf(error) != 401) std::rethrow_exception(error);
        const QString apiPath = request.options.value(QLatin1String(kApiPathOption)).toString();
        if (isImAuthBypassPath(apiPath.isEmpty() ? QUrl(request.url).path() : apiPath) ||
            isPublicFilePath(QUrl(request.url).path()) || !client_->shouldAttachImAuth(request.url)) {
            std::rethrow_exception(client_->userFacingUnauthorizedError(error));
        }
        // A call that was already re-sent, or a session that cannot be renewed: give up.
        // Only a session without refresh token ends here; a refused re-send does not.
        if (request.options.value(QLatin1String(kAuthRetryOption)).toBool())
            std::rethrow_exception(client_->userFacingUnauthorizedError(error));
        const std::optional<AuthSession> current = client_->session();
        if (!current || current->refreshToken().isEmpty()) {
            client_->notifyAuthExpired();
            std::rethrow_exception(client_->userFacingUnauthorizedError(error));
        }
        try {
            AuthSession chosen = *current;
            const QByteArray sent = request.headers.value("Authorization");
            const bool newerTokenExists = !current->accessToken().isEmpty() &&
                                          sent != QByteArray("Bearer " + current->accessToken().toUtf8());
            if (!newerTokenExists) {
                QCoro::Task<AuthSession> renewal = client_->refresh(*current);
                chosen = co_await renewal;
                if (client_->onSessionRefreshed_) {
                    QCoro::Task<void> hook = callHeld(client_->onSessionRefreshed_, chosen);
                    co_await hook;
                }
            }
            HttpRequest again = request;
            again.headers.set("Authorization", "Bearer " + chosen.accessToken().toUtf8());
            if (!chosen.deviceId().isEmpty()) again.headers.set("X-Device-Id", chosen.deviceId().toUtf8());
            again.options.insert(QLatin1String(kAuthRetryOption), true);
            QCoro::Task<HttpResponse> resend = client_->bare_.send(std::move(again));
            HttpResponse response = co_await resend;
            co_return response;
        } catch (...) {
            // The refresh or the re-send failed: the caller gets the first error, the 401.
            // A refused refresh has already ended the session inside refresh().
        }
        std::rethrow_exception(client_->userFacingUnauthorizedError(error));
    }

    ImApiClient* client_;
    orvane::SerialQueue queue_;
};

// ---- single-flight refresh ---------------------------------------------------------------

struct ImApiClient::RefreshFlight {
    QString refreshToken;
    bool done = false;
    std::optional<AuthSession> result;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<RefreshFlight> flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
};

QCoro::Task<AuthSession> ImApiClient::refresh(AuthSession from) {
    const quint64 generation = sessionGeneration_;
    // A refresh token that a finished refresh has rotated away would be refused by the
    // server: answer with the session that refresh produced. Never for a server that keeps
    // its refresh tokens (nothing was rotated), and never with the caller's own session.
    if (session_ && !lastSpentRefreshToken_.isEmpty() && lastSpentRefreshToken_ != lastIssuedRefreshToken_ &&
        from.refreshToken() == lastSpentRefreshToken_ &&
        session_->refreshToken() == lastIssuedRefreshToken_ &&
        session_->accessToken() != from.accessToken()) {
        AuthSession current = *session_;
        co_return current;
    }
    const std::shared_ptr<RefreshFlight> running = refreshFlight_;
    if (running && running->refreshToken == from.refreshToken()) {
        RefreshFlight::Awaiter joined{running};
        co_await joined;
        if (running->error) std::rethrow_exception(running->error);
        // Joiners resume later: the session may have gone since the flight landed.
        if (generation != sessionGeneration_ || !session_ ||
            session_->accessToken() != running->result->accessToken())
            throw SessionReplacedError();
        AuthSession renewed = *running->result;
        co_return renewed;
    }
    auto flight = std::make_shared<RefreshFlight>();
    flight->refreshToken = from.refreshToken();
    refreshFlight_ = flight;
    QCoro::Task<AuthSession> work = performRefresh(std::move(from), RefreshOrigin{generation, session_});
    try {
        flight->result = co_await work;
    } catch (...) {
        flight->error = std::current_exception();
    }
    if (refreshFlight_ == flight) refreshFlight_.reset();
    flight->done = true;
    for (auto handle : flight->waiters)
        QMetaObject::invokeMethod(context_.get(), [handle, flight] { handle.resume(); }, Qt::QueuedConnection);
    flight->waiters.clear();
    if (flight->error) std::rethrow_exception(flight->error);
    // A copy: returning the shared result directly would move it away from the joiners.
    AuthSession renewed = *flight->result;
    co_return renewed;
}

bool ImApiClient::isUnchangedSince(const RefreshOrigin& origin) const {
    if (origin.generation != sessionGeneration_ || origin.session.has_value() != session_.has_value())
        return false;
    return !session_ || session_->refreshToken() == origin.session->refreshToken();
}

QCoro::Task<AuthSession> ImApiClient::performRefresh(AuthSession from, RefreshOrigin origin) {
    HttpRequest request;
    request.method = "POST";
    request.url = requestUrl(QStringLiteral("/auth/refresh"));
    request.json = Json{{"refreshToken", from.refreshToken().toStdString()},
                        {"deviceId", from.deviceId().toStdString()},
                        {"platform", from.platform().toStdString()}};
    request.options.insert(QLatin1String(kApiPathOption), QStringLiteral("/auth/refresh"));
    request.followRedirects = false;
    HttpResponse response;
    std::exception_ptr failure;
    QCoro::Task<HttpResponse> sending = bare_.send(std::move(request));
    try {
        response = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    // The answer belongs to the session it was asked for: a user who signed out (or was
    // replaced) meanwhile is neither renewed nor signed out by it.
    const bool current = isUnchangedSince(origin);
    if (failure) {
        const int status = statusOf(failure);
        if (current && (status == 401 || status == 403)) notifyAuthExpired();
        std::rethrow_exception(failure);
    }
    AuthSession renewed = orvane::requireObject(response.jsonObject(), &AuthSession::fromJson);
    if (renewed.accessToken().isEmpty()) throw ImApiException(QStringLiteral("刷新令牌响应无效"));
    if (!current) throw SessionReplacedError();
    lastSpentRefreshToken_ = from.refreshToken();
    lastIssuedRefreshToken_ = renewed.refreshToken();
    session_ = renewed;
    co_return renewed;
}

// ---- client ------------------------------------------------------------------------------

QString ImApiClient::defaultBaseUrl() {
    const QString fromEnvironment = qEnvironmentVariable("ORVANE_API_BASE_URL").trimmed();
    return fromEnvironment.isEmpty() ? QStringLiteral(ORVANE_API_BASE_URL) : fromEnvironment;
}

ImApiClient::ImApiClient(QString baseUrl) : appVersion_(&defaultAppVersion), context_(std::make_unique<QObject>()) {
    setBaseUrl(baseUrl);
    main_.addInterceptor(std::make_shared<ImAuthHeaderInterceptor>(this));
    retryInterceptor_ = std::make_shared<ImAuthRetryInterceptor>(this);
    main_.addInterceptor(retryInterceptor_);
    // The bare client judges credentials per hop too, so a redirected re-send never
    // carries them to a foreign host.
    bare_.addInterceptor(std::make_shared<ImAuthHeaderInterceptor>(this));
}

ImApiClient::~ImApiClient() {
    // Calls still waiting end here, while the members their remaining steps read exist:
    // first those queued behind a token refresh, then every open request.
    retryInterceptor_->close();
    main_.cancelAll();
    bare_.cancelAll();
}

int ImApiClient::callsWaitingForRefresh() const { return retryInterceptor_->waiting(); }

void ImApiClient::setSession(std::optional<AuthSession> session) {
    const bool sameUser = session && session_ && session->userId() == session_->userId();
    if (!sameUser) ++sessionGeneration_;
    session_ = std::move(session);
}

void ImApiClient::setBaseUrl(const QString& baseUrl) {
    baseUrl_ = baseUrl.trimmed();
    while (baseUrl_.endsWith(u'/')) baseUrl_.chop(1);
}

void ImApiClient::setInactivityTimeoutMs(int ms) {
    main_.setInactivityTimeoutMs(ms);
    bare_.setInactivityTimeoutMs(ms);
}

void ImApiClient::setRequestDeadlineMs(int ms) {
    main_.setRequestDeadlineMs(ms);
    bare_.setRequestDeadlineMs(ms);
}

void ImApiClient::notifyAuthExpired() const {
    if (onAuthExpired_) guarded(QStringLiteral("onAuthExpired"), onAuthExpired_);
}

bool ImApiClient::shouldAttachImAuth(const QString& url) const { return orvane::shouldAttachImAuth(url, baseUrl_); }
bool ImApiClient::isPublicFilePath(const QString& text) { return orvane::isPublicFilePath(text); }
bool ImApiClient::isImAuthBypassPath(const QString& path) { return orvane::isImAuthBypassPath(path); }

HttpHeaders ImApiClient::authHeaders() const {
    HttpHeaders headers;
    if (session_) {
        headers.add("Authorization", "Bearer " + session_->accessToken().toUtf8());
        headers.add("X-Device-Id", session_->deviceId().toUtf8());
    }
    headers.add("X-Platform", session_ ? session_->platform().toUtf8() : QByteArray("pc"));
    return headers;
}

std::exception_ptr ImApiClient::userFacingUnauthorizedError(std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const HttpClientException& e) {
        if (e.statusCode() != 401 && e.statusCode() != 403) return error;
        const QString message = isPublicFilePath(e.path()) || !shouldAttachImAuth(e.url()) ? kDownloadFailedText
                                                                                           : kSessionExpiredText;
        if (auto* status = dynamic_cast<const HttpStatusException*>(&e))
            return std::make_exception_ptr(status->withMessage(message));
        return std::make_exception_ptr(
            HttpClientException(e.kind(), e.url(), message, e.statusCode(), e.body(), e.cause()));
    } catch (...) {
        return error;
    }
}

QString ImApiClient::requestUrl(const QString& path, const QList<QPair<QString, QString>>& query) const {
    QString url = path.startsWith(QLatin1String("http:")) || path.startsWith(QLatin1String("https:"))
                      ? path
                      : baseUrl_ + path;
    url = collapseSlashesAfterScheme(url);
    for (const auto& [key, value] : query) {
        url += url.contains(u'?') ? u'&' : u'?';
        url += QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
               QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return removeDotSegments(url);
}

HttpRequest ImApiClient::toHttpRequest(const ApiRequest& request) const {
    HttpRequest out;
    out.method = request.method;
    out.url = requestUrl(request.path, request.query);
    if (request.withAuth) out.headers = authHeaders();
    out.json = request.body;
    out.multipart = request.multipart;
    out.followRedirects = request.followRedirects;
    out.onProgress = request.onProgress;
    out.options.insert(QLatin1String(kApiPathOption), request.path);
    return out;
}

QCoro::Task<HttpResponse> ImApiClient::fetchRaw(ApiRequest request) {
    co_return co_await main_.send(toHttpRequest(request));
}

QCoro::Task<ResponseBody> ImApiClient::fetchBody(ApiRequest request) {
    ListBody answer = co_await fetchListBody(std::move(request));
    co_return std::move(answer.body);
}

QCoro::Task<ImApiClient::ListBody> ImApiClient::fetchListBody(ApiRequest request) {
    const qsizetype bound = request.listRun ? request.runItemBound : request.pageItemBound();
    const std::shared_ptr<const json::ListRun> run = request.listRun;
    const QString path = request.path;
    const HttpResponse response = co_await main_.send(toHttpRequest(request));
    ListBody answer;
    answer.body = response.jsonObject(bound, answer.leftOut, run.get());
    if (answer.leftOut > 0) logPageCut(path, bound + answer.leftOut, bound);
    co_return answer;
}

QCoro::Task<void> ImApiClient::requestNone(ApiRequest request) {
    const ResponseBody body = co_await fetchBody(std::move(request));
    orvane::expectSuccess(body);
}

QCoro::Task<Json> ImApiClient::requestMap(ApiRequest request) {
    const ResponseBody body = co_await fetchBody(std::move(request));
    co_return orvane::requireMap(body);
}

QCoro::Task<ApiPage<Json>> ImApiClient::requestObjectPage(ApiRequest request) {
    const qsizetype bound = request.pageItemBound();
    const QString path = request.path;
    ListBody answer = co_await fetchListBody(std::move(request));
    ApiPage<Json> page = orvane::requireObjectPage(std::move(answer.body), bound);
    if (page.leftOut > 0) logPageCut(path, page.list.size() + page.leftOut, bound);
    page.leftOut += answer.leftOut;
    co_return page;
}

QCoro::Task<QString> ImApiClient::requestText(ApiRequest request) {
    const ResponseBody body = co_await fetchBody(std::move(request));
    co_return orvane::requireText(body);
}

}  // namespace orvane
