// Account family: the notification settings, signed-in devices, credentials, deactivation,
// feedback tickets, presence, the own profile and the about data.
#include "data/remote/im_api_client.h"
#include "data/remote/request_values.h"

#include <QUrl>

namespace orvane {

using request::utf8;

// Decodes the reply by hand instead of through requestObject, so that a reply without usable
// settings gives defaults. The lambda hands the JSON value back untouched, which leaves the check
// of its type to the next step.
QCoro::Task<AccountSettings> ImApiClient::fetchAccountSettings() {
    const ResponseBody body = co_await fetchBody(ApiRequest::get(QStringLiteral("/account/settings")));
    const auto result = decodeResult(body, [](const Json& value) { return value; });
    // Both missing data and data of another JSON type, such as null or an array, end here with a
    // default-constructed AccountSettings. The object check has to come before the key map is
    // built from the value.
    if (!result.data || !result.data->is_object()) co_return AccountSettings();
    co_return AccountSettings::fromJson(asStringKeyMap(*result.data));
}

// Sends whatever settings.toJson() yields as the whole PUT body, with no comparison against the
// stored settings. The parameter is taken by value so that it lives in the coroutine frame across
// suspension.
QCoro::Task<void> ImApiClient::updateAccountSettings(AccountSettings settings) {
    co_await requestNone(ApiRequest::put(QStringLiteral("/account/settings"), settings.toJson()));
}

QCoro::Task<QList<AccountDevice>> ImApiClient::fetchAccountDevices() {
    co_return co_await requestList(ApiRequest::get(QStringLiteral("/account/devices")), &AccountDevice::fromJson);
}

// The key fills the placeholder in the path, so a key of abc addresses /account/devices/abc.
QCoro::Task<void> ImApiClient::kickAccountDevice(QString deviceKey) {
    const QString path = apiPath(u"/account/devices/{}", {deviceKey});
    co_await requestNone(ApiRequest::del(path));
}

QCoro::Task<void> ImApiClient::kickOtherAccountDevices() {
    co_await requestNone(ApiRequest::post(QStringLiteral("/account/devices/kick-all-others"), Json::object()));
}

// All four fields go out on each call, even when empty. To change just one, pass the current
// values of the others. Three parameters are QStrings, so swapping them still compiles.
QCoro::Task<UserProfile> ImApiClient::updateMyProfile(QString avatar, int gender, QString nickname,
                                                      QString signature) {
    Json body{{"nickname", utf8(nickname)}, {"signature", utf8(signature)}, {"gender", gender}, {"avatar", utf8(avatar)}};
    co_return co_await requestObject(ApiRequest::put(QStringLiteral("/user/me"), std::move(body)),
                                     &UserProfile::fromJson);
}

// The status travels as a request parameter, not in a JSON body, and its range is not checked
// here.
QCoro::Task<void> ImApiClient::setPresenceStatus(int status) {
    co_await requestNone(ApiRequest::post(QStringLiteral("/presence/set-status")).param(QStringLiteral("status"),
                                                                                         qint64(status)));
}

QCoro::Task<void> ImApiClient::changePassword(QString oldPassword, QString newPassword) {
    Json body{{"oldPassword", utf8(oldPassword)}, {"newPassword", utf8(newPassword)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/account/change-password"), std::move(body)));
}

QCoro::Task<void> ImApiClient::changeEmail(QString email, QString code) {
    Json body{{"email", utf8(email)}, {"code", utf8(code)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/account/change-email"), std::move(body)));
}

// The JSON keys differ from those in changeEmail, which uses plain email and code; the two bodies
// are not interchangeable.
QCoro::Task<void> ImApiClient::changePhone(QString newPhone, QString verificationCode) {
    Json body{{"newPhone", utf8(newPhone)}, {"verificationCode", utf8(verificationCode)}};
    co_await requestNone(ApiRequest::post(QStringLiteral("/account/change-phone"), std::move(body)));
}

QCoro::Task<void> ImApiClient::deactivateAccount(QString password, QString reason) {
    Json body{{"password", utf8(password)}};
    // An empty reason leaves the key out altogether, while the password is sent even when empty.
    if (!reason.isEmpty()) body["reason"] = utf8(reason);
    co_await requestNone(ApiRequest::post(QStringLiteral("/account/deactivate"), std::move(body)));
}

QCoro::Task<QList<UserFeedback>> ImApiClient::fetchMyFeedback() {
    co_return co_await requestList(ApiRequest::get(QStringLiteral("/account/feedback/list")), &UserFeedback::fromJson);
}

QCoro::Task<UserFeedbackDetail> ImApiClient::fetchFeedbackDetail(QString feedbackId) {
    const QString path = apiPath(u"/account/feedback/{}", {feedbackId});
    co_return co_await requestObject(ApiRequest::get(path), &UserFeedbackDetail::fromJson);
}

QCoro::Task<QString> ImApiClient::submitFeedback(QString clientDevice, QString contact, QString content,
                                                 QStringList images, QString title, int feedbackType) {
    Json body{{"feedbackType", feedbackType}, {"title", utf8(title)}, {"content", utf8(content)},
              {"contact", utf8(contact)}};
    // Optional entries are added only when filled, so an empty image list produces no images key
    // rather than an empty array.
    if (!images.isEmpty()) body["images"] = request::idArray(images);
    body["clientPlatform"] = "desktop";
    // The version is asked for at each submission, not cached here.
    body["clientVersion"] = utf8(appVersion_());
    if (!clientDevice.isEmpty()) body["clientDevice"] = utf8(clientDevice);
    co_return co_await requestText(ApiRequest::post(QStringLiteral("/account/feedback"), std::move(body)));
}

QCoro::Task<UserFeedbackMessage> ImApiClient::appendFeedbackMessage(QString feedbackId, QString content) {
    Json body{{"content", utf8(content)}};
    const QString path = apiPath(u"/account/feedback/{}/messages", {feedbackId});
    co_return co_await requestObject(ApiRequest::post(path, std::move(body)), &UserFeedbackMessage::fromJson);
}

// Uses the same path as fetchFeedbackDetail; only the HTTP verb separates closing a ticket from
// reading it.
QCoro::Task<void> ImApiClient::closeFeedback(QString feedbackId) {
    const QString path = apiPath(u"/account/feedback/{}", {feedbackId});
    co_await requestNone(ApiRequest::del(path));
}

// Turns a link into an absolute one: blank input gives an empty string, a valid URL with a scheme
// is kept, and the rest is appended to baseUrl.
QString ImApiClient::resolveAboutUrl(const QString& link, const QString& baseUrl) {
    const QString text = link.trimmed();
    if (text.isEmpty()) return {};
    const QUrl url(text, QUrl::StrictMode);
    // Returns the trimmed text rather than the parsed QUrl, so the link keeps its original
    // spelling.
    if (url.isValid() && !url.scheme().isEmpty()) return text;
    // Works on a copy because all trailing slashes are cut before joining. With a base of root//
    // both terms and /terms give root/terms.
    QString base = baseUrl;
    while (base.endsWith(u'/')) base.chop(1);
    return base + (text.startsWith(u'/') ? text : u'/' + text);
}

// Links in the result are not passed through resolveAboutUrl here.
QCoro::Task<AccountAbout> ImApiClient::fetchAccountAbout() {
    co_return co_await requestObject(ApiRequest::get(QStringLiteral("/account/about")), &AccountAbout::fromJson);
}

}  // namespace orvane
