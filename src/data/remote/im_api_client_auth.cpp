// Sign-in family "/auth": no credentials are sent, and a 401 here never refreshes.
#include "data/remote/im_api_client.h"
#include "data/remote/request_values.h"

namespace orvane {

using request::utf8;

namespace {

// Written as single characters so that no terminating zero is added and sizeof gives exactly 8.
// The casts are needed because 137 does not fit a signed char, and brace initialisation rejects
// narrowing.
constexpr char kPngSignature[] = {char(137), 'P', 'N', 'G', '\r', '\n', char(26), '\n'};

}  // namespace

QCoro::Task<AuthSession> ImApiClient::login(QString deviceId, QString deviceName, QString osVersion,
                                            QString password, QString sourceAppId, QString username) {
    Json body = Json::object();
    body["username"] = utf8(username);
    body["password"] = utf8(password);
    // Without an app id from requestAppId the key is absent from the body, rather than present and
    // empty.
    if (const auto appId = LoginSource::requestAppId(sourceAppId)) body["sourceAppId"] = utf8(*appId);
    body["deviceId"] = utf8(deviceId);
    body["platform"] = "pc";
    body["deviceName"] = utf8(deviceName);
    body["osVersion"] = utf8(osVersion);
    body["appVersion"] = utf8(appVersion_());
    AuthSession session = co_await requestObject(
        ApiRequest::post(QStringLiteral("/auth/login"), body).noAuth().noRedirects(), &AuthSession::fromJson);
    // Both values are required here, while registerAccount insists on the access token alone.
    if (session.accessToken().isEmpty() || session.userId().isEmpty())
        throw ImApiException(QStringLiteral("登录响应缺少令牌或用户信息"));
    // Comes after the check, so an incomplete answer throws before it can replace the session the
    // client holds.
    setSession(session);
    co_return session;
}

QCoro::Task<AuthSession> ImApiClient::registerAccount(QString deviceId, QString password, QString username) {
    // Just the username, password and device id vary; the profile keys go out with fixed blank
    // values, and gender as the number 0. Each inner pair starts with a string, which is what
    // makes Json build an object here instead of an array.
    const Json body = {{"username", utf8(username)}, {"password", utf8(password)}, {"nickname", ""},
                       {"avatar", ""},                {"gender", 0},                {"phone", ""},
                       {"email", ""},                 {"birthday", ""},             {"form", "desktop"},
                       {"registerCode", ""},          {"deviceId", utf8(deviceId)}};
    AuthSession session = co_await requestObject(
        ApiRequest::post(QStringLiteral("/auth/register"), body).noAuth().noRedirects(),
        &AuthSession::fromJson);
    // A session without access token would look signed in but could call nothing.
    if (session.accessToken().isEmpty()) throw ImApiException(QStringLiteral("注册响应缺少令牌"));
    setSession(session);
    co_return session;
}

QCoro::Task<QList<LoginSource>> ImApiClient::fetchLoginSources() {
    co_return co_await requestList(
        ApiRequest::get(QStringLiteral("/auth/login-sources")).noAuth().noRedirects(),
        &LoginSource::fromJson);
}

// Makes two requests in a row: the first yields the ticket and poll token, the second uses the
// ticket to load the picture. The caller then hands both values to pollDesktopQrLogin. No session
// is set here.
QCoro::Task<DesktopQrLoginChallenge> ImApiClient::createDesktopQrLogin(QString deviceId, QString deviceName,
                                                                       QString osVersion) {
    const Json body = {{"deviceId", utf8(deviceId)},
                       {"platform", "pc"},
                       {"deviceName", utf8(deviceName)},
                       {"osVersion", utf8(osVersion)},
                       {"appVersion", utf8(appVersion_())}};
    const Json created = co_await requestMap(
        ApiRequest::post(QStringLiteral("/auth/qr-login/create"), body).noAuth().noRedirects());
    DesktopQrLoginChallenge challenge;
    challenge.ticket = json::readString(created, "ticket");
    challenge.pollToken = json::readString(created, "pollToken");
    // Checked before the image is requested, since the image needs the ticket and later polling
    // needs both.
    if (challenge.ticket.isEmpty() || challenge.pollToken.isEmpty())
        throw ImApiException(QStringLiteral("二维码登录响应无效"));
    // Fetched raw because the body is picture bytes, not JSON to be decoded.
    const HttpResponse image = co_await fetchRaw(ApiRequest::get(QStringLiteral("/auth/qr-login/image"))
                                                     .param(QStringLiteral("ticket"), challenge.ticket)
                                                     .noAuth()
                                                     .noRedirects());
    // Compares only the first eight bytes. A JSON error text, which starts with "{", or a body
    // shorter than the signature is refused; the rest of the picture is not examined.
    if (!image.body.startsWith(QByteArrayView(kPngSignature, sizeof kPngSignature)))
        throw ImApiException(QStringLiteral("二维码图片响应无效"));
    challenge.imageBytes = image.body;
    co_return challenge;
}

// Asks once and returns; repeating the call is up to the caller. Unlike login, it does not call
// setSession, so the session in poll.login still has to be taken over by the caller.
QCoro::Task<DesktopQrLoginPoll> ImApiClient::pollDesktopQrLogin(QString pollToken, QString ticket) {
    const Json answer = co_await requestMap(ApiRequest::get(QStringLiteral("/auth/qr-login/status"))
                                                .param(QStringLiteral("ticket"), ticket)
                                                .param(QStringLiteral("pollToken"), pollToken)
                                                .noAuth()
                                                .noRedirects());
    DesktopQrLoginPoll poll;
    if (const Json* login = json::find(answer, "login"); login && login->is_object())
        poll.login = AuthSession::fromJson(*login);  // outside the envelope: its own error
    // An AUTHORIZED answer must carry a login with both token and user id, or the call throws;
    // with another status a missing login is normal and passes. is_string comes first because
    // get_ref throws on a value of another type.
    const Json* status = json::find(answer, "status");
    if (status && status->is_string() && status->get_ref<const std::string&>() == "AUTHORIZED" &&
        (!poll.login || poll.login->accessToken().isEmpty() || poll.login->userId().isEmpty()))
        throw ImApiException(QStringLiteral("扫码登录响应缺少会话信息"));
    // When no status can be read the poll counts as EXPIRED, so a caller does not mistake it for a
    // code still waiting to be scanned.
    poll.status = json::readString(answer, "status", QStringLiteral("EXPIRED"));
    poll.scannerNickname = json::readString(answer, "scannerNickname");
    const Json* autoLogin = json::find(answer, "autoLogin");
    // Only a JSON true counts; 1 or "true" gives false.
    poll.autoLogin = autoLogin && autoLogin->is_boolean() && autoLogin->get<bool>();
    co_return poll;
}

}  // namespace orvane
