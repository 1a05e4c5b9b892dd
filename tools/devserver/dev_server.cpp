/*
 * Runs the development server on two loopback listeners: the main one answers the API, the other
 * one serves files as a separate host. A main request is either an admin call or is recorded,
 * checked against the injected faults and then matched to the route table, where the session is
 * checked before the handler runs. The remaining methods are controls for the program that owns
 * the server: they move QR logins along, set faults, change token lifetimes and read back the
 * recorded requests. Handlers and controls work on the same data, companies and auth store, and
 * markChanged follows what may have altered them.
 */
#include "devserver/dev_server.h"

#include <QDateTime>
#include <QTimer>

namespace devserver {

namespace {

// Names match in any letter case, and the first of several equal headers wins. An absent header
// and one with an empty value both give an empty result, which is why hasHeader does its own
// search.
QByteArray firstHeader(const HeaderList& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

}  // namespace

QByteArray RecordedRequest::header(QByteArrayView name) const { return firstHeader(headers, name); }

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The HTTP status and the `code` inside the body are separate values, so a handler can report a
// business error under a status of its choice.
HttpResponse envelope(int httpStatus, int code, const QString& message, const Json& data) {
    return HttpResponse::json(httpStatus,
                              Json{{"code", code}, {"message", message.toStdString()}, {"data", data}});
}

HttpResponse okEnvelope(const Json& data) { return envelope(200, 200, QStringLiteral("success"), data); }

// companies_ and contacts_ take references to the objects before them, so the class must declare
// the members in this order. Seeding reads the system clock directly, so a clock given to setClock
// later does not move the seeded times.
DevServer::DevServer(QObject* parent)
    : QObject(parent),
      main_(std::make_unique<HttpListener>()),
      other_(std::make_unique<HttpListener>()),
      nowMs_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      data_(std::make_unique<DemoData>(QDateTime::currentMSecsSinceEpoch())),
      companies_(std::make_unique<DemoCompanies>(*data_, QDateTime::currentMSecsSinceEpoch())),
      contacts_(std::make_unique<DemoContacts>(*data_, *companies_, QDateTime::currentMSecsSinceEpoch())) {
    main_->setHandler([this](std::shared_ptr<HttpExchange> exchange) { handleMain(exchange); });
    other_->setHandler([this](std::shared_ptr<HttpExchange> exchange) { handleOtherHost(exchange); });
    // Order matters from here on: route() takes the first entry that fits, so a literal path must
    // be registered before a "{}" pattern of the same length and method that would also match it.
    registerAuthRoutes();
    registerContentRoutes();
    registerContactRoutes();  // after "/im/user/me", before nothing that "{}" would shadow
    registerFileRoutes();
    registerChatRoutes();
    registerChatActionRoutes();
    registerCompanyRoutes();  // before the assistants' app routes under /im/company/apps
    registerCompanyOrgRoutes();
    registerDepartmentRoutes();
    registerAppRoutes();  // before the assistants: it seeds the app bots
    registerAssistantRoutes();
    registerSearchRoutes();
    registerShareRoutes();
    registerAccountRoutes();
    registerNoticeRoutes();
    registerUpgradeRoutes();
    registerWorkflowRoutes();
    nextFileId_.followClock();
}

DevServer::~DevServer() { stop(); }

// Either both listeners are open or neither: if the second fails, the first is closed again. The
// second asks for port 0, so the system picks a free port, which otherHostPort() reports.
bool DevServer::start(quint16 port) {
    if (!main_->listen(QHostAddress::LocalHost, port)) return false;
    if (!other_->listen(QHostAddress::LocalHost, 0)) {
        main_->close();
        return false;
    }
    return true;
}

// The destructor calls this too, so after an explicit stop it runs a second time.
void DevServer::stop() {
    main_->close();
    other_->close();
    saveNow();
}

quint16 DevServer::port() const { return main_->port(); }
QString DevServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
QString DevServer::baseUrl() const { return origin() + QLatin1String(kBasePath); }
quint16 DevServer::otherHostPort() const { return other_->port(); }
QString DevServer::otherHostOrigin() const { return QStringLiteral("http://127.0.0.1:%1").arg(otherHostPort()); }

std::optional<QString> DevServer::userForAccessToken(const QString& token) const {
    return auth_.userForAccessToken(token, now());
}

// Gives a "pc" session without a login request, or JSON null for an unknown username.
Json DevServer::issueSession(const QString& username, const QString& deviceId) {
    const DemoUser* user = data_->userByName(username);
    if (!user) return nullptr;
    return sessionJson(*user, deviceId, QStringLiteral("pc"));
}

void DevServer::setClock(std::function<qint64()> nowMs) { nowMs_ = std::move(nowMs); }
void DevServer::setAccessTokenLifetimeMs(qint64 ms) { auth_.setAccessLifetimeMs(ms); }
void DevServer::setQrLifetimeMs(qint64 ms) { auth_.setQrLifetimeMs(ms); }
void DevServer::expireAccessTokens() { auth_.expireAllAccessTokens(now()); }
void DevServer::rotateRefreshTokens() { auth_.revokeRefreshTokens(); }
void DevServer::setRefreshRotation(bool on) { auth_.setRotation(on); }

QString DevServer::latestQrTicket() const { return auth_.latestQrTicket(); }

// An empty ticket means the latest one. The challenge is changed in place, and only from
// WaitingScan, so a second scan of the same ticket returns false and the first scanner stays.
bool DevServer::scanQr(const QString& ticket, const QString& username) {
    AuthStore::QrChallenge* challenge = auth_.qr(ticket.isEmpty() ? latestQrTicket() : ticket);
    const DemoUser* user = data_->userByName(username);
    if (!challenge || !user || challenge->state != AuthStore::QrState::WaitingScan) return false;
    challenge->state = AuthStore::QrState::WaitingConfirmation;
    challenge->scannerUserId = user->id;
    return true;
}

// Also accepts a ticket nobody has scanned yet, so the scan step can be skipped; that is why the
// user id is set here as well.
bool DevServer::confirmQr(const QString& ticket, const QString& username, bool autoLogin) {
    AuthStore::QrChallenge* challenge = auth_.qr(ticket.isEmpty() ? latestQrTicket() : ticket);
    const DemoUser* user = data_->userByName(username);
    if (!challenge || !user) return false;
    if (challenge->state != AuthStore::QrState::WaitingScan &&
        challenge->state != AuthStore::QrState::WaitingConfirmation) {
        return false;
    }
    challenge->state = AuthStore::QrState::Authorized;
    challenge->scannerUserId = user->id;
    challenge->autoLogin = autoLogin;
    return true;
}

// Once a ticket is authorized or consumed it can no longer be rejected. Rejecting one twice
// returns true both times.
bool DevServer::rejectQr(const QString& ticket) {
    AuthStore::QrChallenge* challenge = auth_.qr(ticket.isEmpty() ? latestQrTicket() : ticket);
    if (!challenge || challenge->state == AuthStore::QrState::Authorized ||
        challenge->state == AuthStore::QrState::Consumed) {
        return false;
    }
    challenge->state = AuthStore::QrState::Rejected;
    return true;
}

void DevServer::setAutoConfirmQr(const QString& username) { autoConfirmUser_ = username; }

// One delay per prefix: 200 and then 500 for the same prefix leaves just 500, and 0 removes it.
// The -1 keeps the delay from being counted down, so it lasts until it is replaced or cleared.
void DevServer::setDelay(int ms, const QString& pathPrefix) {
    faults_.removeIf([&](const Fault& f) { return f.kind == Fault::Kind::Delay && f.pathPrefix == pathPrefix; });
    if (ms > 0) faults_.append({Fault::Kind::Delay, ms, -1, pathPrefix});
}

// Calls add up instead of replacing each other: counts of 2 and 3 for one prefix fail five
// requests.
void DevServer::failRequests(int httpStatus, int count, const QString& pathPrefix) {
    faults_.append({Fault::Kind::Fail, httpStatus, count, pathPrefix});
}

void DevServer::dropConnections(int count, const QString& pathPrefix) {
    faults_.append({Fault::Kind::Drop, 0, count, pathPrefix});
}

void DevServer::clearFaults() { faults_.clear(); }

// Finds the oldest fault of this kind whose prefix fits and uses it up by one. With a count of 2,
// the first request leaves 1, the second removes the entry and a third gets through. The prefix is
// compared as plain text, so "/im/user" also covers "/im/users".
std::optional<DevServer::Fault> DevServer::takeFault(const QByteArray& path, Fault::Kind kind) {
    const QString text = QString::fromUtf8(path);
    for (qsizetype i = 0; i < faults_.size(); ++i) {
        Fault& fault = faults_[i];
        if (fault.kind != kind || !text.startsWith(fault.pathPrefix)) continue;
        // Copied first, because removeAt() below would leave the reference pointing at a removed
        // entry.
        const Fault taken = fault;
        if (fault.remaining > 0 && --fault.remaining == 0) faults_.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// Compares the path exactly, in its encoded form, and returns matches from both hosts in order of
// arrival.
QList<RecordedRequest> DevServer::requestsTo(const QString& encodedPath) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests_) {
        if (request.path == encodedPath.toUtf8()) matching.append(request);
    }
    return matching;
}

void DevServer::record(const HttpRequest& request, RecordedRequest::Host host) {
    requests_.append({host, request.method, request.path, request.target, request.pathSegments(),
                      request.headers, request.body});
}

// Empty parts are skipped, so the leading slash adds no segment and the pattern's size can be
// compared with that of the request path.
void DevServer::addRoute(const char* method, const QString& pattern, bool needsSession, RouteHandler handler) {
    routes_.append({method, pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), needsSession, std::move(handler)});
}

namespace {

// A handler that throws (a fault of this server's own, such as seeded JSON that does not
// parse) answers 500 and the server keeps serving: an exception leaving the event loop's
// slot would end the whole process.
template <typename F>
HttpResponse answerSafely(F&& handle) {
    try {
        return handle();
    } catch (const std::exception& e) {
        qWarning("devserver: a handler failed: %s", e.what());
    } catch (...) {
        qWarning("devserver: a handler failed");
    }
    return envelope(500, 500, QStringLiteral("服务器内部错误"));
}

}  // namespace

void DevServer::handleMain(const std::shared_ptr<HttpExchange>& exchange) {
    const HttpRequest& request = exchange->request();
    if (request.path.startsWith("/__dev/") || request.path == "/__dev") {
        // Admin switches: only from this machine, never delayed or failed.
        if (!request.peer.isLoopback()) {
            exchange->respond(envelope(403, 403, QStringLiteral("仅限本机访问")));
        } else {
            exchange->respond(answerSafely([&] { return handleAdmin(request); }));
            markChanged();
        }
        return;
    }
    // Comes after the admin branch, so admin calls do not show up among the recorded requests,
    // while dropped and failed ones do.
    record(request, RecordedRequest::Host::Main);
    // Drop is tried before Fail and Fail before Delay, and each returns at once. A dropped request
    // therefore uses up no Fail count, and a failed one is answered without delay.
    if (takeFault(request.path, Fault::Kind::Drop)) {
        exchange->drop();
        return;
    }
    if (auto fail = takeFault(request.path, Fault::Kind::Fail)) {
        exchange->respond(served(envelope(fail->value, fail->value, QStringLiteral("服务器内部错误（模拟故障）"))));
        return;
    }
    if (auto delay = takeFault(request.path, Fault::Kind::Delay); delay && delay->value > 0) {
        // The lambda holds the exchange alive until the timer fires, and `this` as context cancels
        // the call if the server is destroyed first. The session is checked after the wait, so a
        // token can expire during it.
        QTimer::singleShot(delay->value, this, [this, exchange] { route(exchange); });
        return;
    }
    route(exchange);
}

// Compares segment by segment: the pattern a/{}/b fits a/7/b and passes "7" as the first
// parameter. Literal segments are case-sensitive.
void DevServer::route(const std::shared_ptr<HttpExchange>& exchange) {
    const HttpRequest& request = exchange->request();
    const QStringList segments = request.pathSegments();
    bool pathKnown = false;
    for (const Route& candidate : std::as_const(routes_)) {
        if (candidate.pattern.size() != segments.size()) continue;
        QStringList params;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i) {
            if (candidate.pattern[i] == QLatin1String("{}")) {
                params.append(segments[i]);
            } else {
                match = candidate.pattern[i] == segments[i];
            }
        }
        if (!match) continue;
        // Remembers that the path exists, but the search goes on, since a later entry may have the
        // same path with the right method. If none does, the answer is 405 instead of 404.
        pathKnown = true;
        if (candidate.method != request.method) continue;
        Context context{request, params, {}};
        if (candidate.needsSession) {
            const QByteArray authorization = request.header("Authorization");
            std::optional<QString> user;
            // A missing header comes back empty and so ends in the same 401 as an unknown or
            // expired token. The 7 is the length of "Bearer " with its space.
            if (authorization.startsWith("Bearer ")) {
                user = userForAccessToken(QString::fromLatin1(authorization.mid(7)));
            }
            if (!user) {
                exchange->respond(served(envelope(401, 401, QStringLiteral("登录已过期，请重新登录"))));
                return;
            }
            context.userId = *user;
        }
        exchange->respond(served(answerSafely([&] { return candidate.handler(context); })));
        markChanged();  // most routes change something; a needless write costs little
        return;
    }
    exchange->respond(served(pathKnown ? envelope(405, 405, QStringLiteral("请求方法不支持"))
                                       : envelope(404, 404, QStringLiteral("接口不存在"))));
}

// With hostile_ set, replaces the body of JSON replies and leaves other content types as they are.
// Admin replies and those of the other host do not pass through here, so the switches stay usable.
HttpResponse DevServer::served(HttpResponse response) const {
    if (hostile_ && firstHeader(response.headers, "Content-Type").startsWith("application/json"))
        response.body = hostileBody(response.body, *hostile_);
    return response;
}

// Has no route table, session check or faults: just GET with two segments, files and a name, is
// served.
void DevServer::handleOtherHost(const std::shared_ptr<HttpExchange>& exchange) {
    const HttpRequest& request = exchange->request();
    record(request, RecordedRequest::Host::Other);
    const QStringList segments = request.pathSegments();
    if (request.method == "GET" && segments.size() == 2 && segments[0] == QLatin1String("files")) {
        exchange->respond(serveFile(segments[1], true));
        return;
    }
    exchange->respond(HttpResponse::bytes(404, "not found", "text/plain"));
}

// issue() hands the access token back through its last argument, next to the grant. markChanged is
// called here because issueSession comes this way without passing through route().
Json DevServer::sessionJson(const DemoUser& user, const QString& deviceId, const QString& platform) {
    QString accessToken;
    const AuthStore::Grant grant = auth_.issue(user.id, deviceId, platform, now(), &accessToken);
    markChanged();
    return sessionJson(grant, accessToken);
}

// The roles are looked up when the reply is built, not stored in the grant, so a reply for an
// older grant carries the current ones.
Json DevServer::sessionJson(const AuthStore::Grant& grant, const QString& accessToken) const {
    return Json{{"accessToken", accessToken.toStdString()},
                {"refreshToken", grant.refreshToken.toStdString()},
                {"userId", grant.userId.toStdString()},
                {"deviceId", grant.deviceId.toStdString()},
                {"platform", grant.platform.toStdString()},
                {"accessTokenExpireAt", grant.accessExpireAtMs},
                {"companyRoles", companies_->roleAccessJson(grant.userId)}};
}

}  // namespace devserver

#include "moc_dev_server.cpp"
