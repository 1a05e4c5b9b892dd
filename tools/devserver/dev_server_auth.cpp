// Sign-in family: password sign-in, registration, login sources, QR-code challenges and
// token refresh. None of these routes needs a session.
#include "devserver/dev_server.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTimer>

#include <qrencode.h>

namespace devserver {

namespace {

// Answers the sign-in requests of the development server: the handlers read a JSON body or a
// query, check it against the demo data or auth_, and turn a match into a session through
// sessionJson. Password sign-in and registration finish in one request. QR sign-in spans several:
// create opens a challenge in auth_, image draws its ticket, and status is polled until the
// challenge is authorized. The state and expiry kept in that challenge link these requests, so
// create has to come first.
constexpr int kQrModulePixels = 6;
// Light border on each side, counted in modules and not pixels; scanners need it to find the edge
// of the code.
constexpr int kQrQuietModules = 4;
constexpr int kQrAutoScanDelayMs = 2000;
// Counted from the creation of the challenge, like the scan delay, so it must stay the larger of
// the two: the scan runs at 2 s and the confirmation 2 s after it.
constexpr int kQrAutoConfirmDelayMs = 4000;

// Parses with exceptions turned off, so malformed text comes back as a discarded value. Valid JSON
// that is not an object, such as [] or "x", is refused too, because textOf looks up keys.
std::optional<Json> jsonBody(const HttpRequest& request) {
    Json body = Json::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    return body;
}

// The fallback covers a missing key and a value that is not a string. A key present with "" yields
// the empty string, not the fallback.
QString textOf(const Json& body, const char* key, const QString& fallback = {}) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return fallback;
    return QString::fromStdString(it->get<std::string>());
}

HttpResponse badBody() { return envelope(400, 400, QStringLiteral("请求体格式错误")); }

// Returns an empty array when the text can't be encoded, which the image route answers with a 500.
// Version 0 lets the library pick the smallest symbol that fits.
QByteArray renderQrPng(const QString& text) {
    QRcode* code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return {};
    // The border counts on both sides: a 21-module symbol becomes 21 + 8 = 29 modules, so the
    // image is 29 * 6 = 174 pixels wide.
    const int modules = code->width + 2 * kQrQuietModules;
    QImage image(modules * kQrModulePixels, modules * kQrModulePixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of a module byte tells dark from light; the other bits describe
            // the module's role and must be masked off.
            if (!(code->data[y * code->width + x] & 1)) continue;
            const int left = (x + kQrQuietModules) * kQrModulePixels;
            const int top = (y + kQrQuietModules) * kQrModulePixels;
            for (int dy = 0; dy < kQrModulePixels; ++dy) {
                for (int dx = 0; dx < kQrModulePixels; ++dx) image.setPixel(left + dx, top + dy, 0xff000000);
            }
        }
    }
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace

void DevServer::registerAuthRoutes() {
    addRoute("POST", "/im/auth/login", false, [this](const Context& c) {
        const std::optional<Json> body = jsonBody(c.request);
        if (!body) return badBody();
        const QString sourceAppId = textOf(*body, "sourceAppId").trimmed();
        // An empty source means a local account and skips the list check.
        if (!sourceAppId.isEmpty()) {
            const auto& sources = data_->loginSources();
            if (std::none_of(sources.begin(), sources.end(),
                             [&](const DemoLoginSource& s) { return s.appId == sourceAppId; })) {
                return envelope(200, 400, QStringLiteral("不支持的账号类型"));
            }
        }
        const DemoUser* user = data_->userByName(textOf(*body, "username"));
        // The source has to equal the user's own, so an account from a login source can't sign in
        // with the field left out. Unknown name, wrong password and wrong source share one answer.
        if (!user || user->password != textOf(*body, "password") || user->sourceAppId != sourceAppId) {
            return envelope(200, 400, QStringLiteral("账号或密码错误"));
        }
        rememberSignInDevice(*body);
        return okEnvelope(sessionJson(*user, textOf(*body, "deviceId"), textOf(*body, "platform", "pc")));
    });

    addRoute("POST", "/im/auth/register", false, [this](const Context& c) {
        const std::optional<Json> body = jsonBody(c.request);
        if (!body) return badBody();
        // Static, so the pattern is compiled once and not on each request.
        static const QRegularExpression kUsername(QStringLiteral("^[a-zA-Z0-9_]{3,30}$"));
        const QString username = textOf(*body, "username");
        const QString password = textOf(*body, "password");
        if (!kUsername.match(username).hasMatch() || password.size() < 6 || password.size() > 32) {
            return envelope(200, 400, QStringLiteral("账号或密码格式不正确"));
        }
        const DemoUser* user = data_->addUser(username, password);
        // A null user means the name could not be added; the format was already checked above, so
        // the answer speaks of a taken name.
        if (!user) return envelope(200, 400, QStringLiteral("账号已存在"));
        return okEnvelope(sessionJson(*user, textOf(*body, "deviceId"), QStringLiteral("pc")));
    });

    addRoute("GET", "/im/auth/login-sources", false, [this](const Context&) {
        Json list = Json::array();
        for (const DemoLoginSource& source : data_->loginSources()) {
            list.push_back(Json{{"appId", source.appId.toStdString()}, {"appName", source.appName.toStdString()}});
        }
        return okEnvelope(list);
    });

    addRoute("POST", "/im/auth/refresh", false, [this](const Context& c) {
        const std::optional<Json> body = jsonBody(c.request);
        if (!body) return badBody();
        QString accessToken;
        // Hands back the grant and writes the new access token through the last argument; the
        // token is used only once the grant is known to exist.
        const std::optional<AuthStore::Grant> grant =
            auth_.refresh(textOf(*body, "refreshToken"), textOf(*body, "deviceId"), now(), &accessToken);
        if (!grant) return envelope(401, 401, QStringLiteral("刷新令牌已失效，请重新登录"));
        return okEnvelope(sessionJson(*grant, accessToken));
    });

    addRoute("POST", "/im/auth/qr-login/create", false, [this](const Context& c) {
        const std::optional<Json> body = jsonBody(c.request);
        if (!body) return badBody();
        rememberSignInDevice(*body);
        const AuthStore::QrChallenge& challenge = auth_.createQr(textOf(*body, "deviceId"), now());
        // With a user set here, the challenge is scanned and confirmed by timers, so QR sign-in
        // can be tried without a phone.
        if (!autoConfirmUser_.isEmpty()) {
            // The timers fire after this handler has returned, so they capture copies of the
            // ticket and user, not the challenge reference. Passing this as context drops them if
            // the server is destroyed first.
            const QString ticket = challenge.ticket;
            const QString user = autoConfirmUser_;
            QTimer::singleShot(kQrAutoScanDelayMs, this, [this, ticket, user] { scanQr(ticket, user); });
            QTimer::singleShot(kQrAutoConfirmDelayMs, this, [this, ticket, user] { confirmQr(ticket, user); });
        }
        return okEnvelope(Json{{"ticket", challenge.ticket.toStdString()},
                               {"pollToken", challenge.pollToken.toStdString()},
                               {"expireAt", challenge.expireAtMs}});
    });

    addRoute("GET", "/im/auth/qr-login/image", false, [this](const Context& c) {
        const QString ticket = c.request.query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
        // The ticket must belong to a known challenge before anything is drawn, so the route
        // doesn't render arbitrary text.
        if (!auth_.qr(ticket)) return envelope(404, 404, QStringLiteral("二维码不存在"));
        const QByteArray png = renderQrPng(QStringLiteral("orvaneim://qr-login?ticket=") + ticket);
        if (png.isEmpty()) return envelope(500, 500, QStringLiteral("二维码生成失败"));
        return HttpResponse::bytes(200, png, "image/png");
    });

    addRoute("GET", "/im/auth/qr-login/status", false, [this](const Context& c) {
        const QString ticket = c.request.query.queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
        const QString pollToken = c.request.query.queryItemValue(QStringLiteral("pollToken"), QUrl::FullyDecoded);
        AuthStore::QrChallenge* challenge = auth_.qr(ticket);
        // The ticket is visible in the QR code, so polling also needs the poll token that only the
        // create response carries. An empty token is refused before the comparison.
        if (!challenge || pollToken.isEmpty() || challenge->pollToken != pollToken) {
            return envelope(200, 400, QStringLiteral("二维码凭证无效"));
        }
        const DemoUser* scanner = data_->userById(challenge->scannerUserId);
        const std::string nickname = scanner ? scanner->nickname.toStdString() : std::string();
        using State = AuthStore::QrState;
        // Expiry is tested before the state, so a waiting or rejected challenge reads EXPIRED from
        // the very millisecond of expireAtMs. An authorized one is let through even when late, so
        // a confirmation just before the deadline still reaches the next poll.
        if (challenge->state == State::Consumed ||
            (challenge->expireAtMs <= now() && challenge->state != State::Authorized)) {
            return okEnvelope(Json{{"status", "EXPIRED"}});
        }
        switch (challenge->state) {
        case State::WaitingScan:
            return okEnvelope(Json{{"status", "WAITING_SCAN"}});
        case State::WaitingConfirmation:
            return okEnvelope(Json{{"status", "WAITING_CONFIRMATION"}, {"scannerNickname", nickname}});
        case State::Rejected:
            return okEnvelope(Json{{"status", "REJECTED"}, {"scannerNickname", nickname}});
        case State::Authorized:
        // Already answered above; listed so that the switch names each state.
        case State::Consumed:
            break;
        }
        // The session goes out once; later polls of the same challenge see it expired.
        challenge->state = State::Consumed;
        // The session is made for the device that created the challenge, not for one named by the
        // poll. Without a known scanner, login is JSON null.
        Json login = scanner ? sessionJson(*scanner, challenge->deviceId, QStringLiteral("pc")) : Json();
        return okEnvelope(Json{{"status", "AUTHORIZED"},
                               {"scannerNickname", nickname},
                               {"autoLogin", challenge->autoLogin},
                               {"login", login}});
    });
}

}  // namespace devserver
