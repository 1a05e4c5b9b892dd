// The upgrade check: sent without credentials, so it works before and after sign-in alike.
#include "data/remote/im_api_client.h"

namespace orvane {

namespace {
// These three values are the same in every upgrade query; only the version pair comes from the
// caller.
const QString kAppId = QStringLiteral("orvane-im-desktop");
const QString kPlatform = QStringLiteral("windows");
const QString kChannel = QStringLiteral("official");
}  // namespace

// Sends both the version number and its display name and leaves the comparison to the server,
// whose answer is parsed as it comes. noAuth() marks the request as one that goes without the
// user's credentials.
QCoro::Task<AppUpgradeCheck> ImApiClient::checkAppUpgrade(QString versionName, qint64 versionCode) {
    auto request = ApiRequest::get(QStringLiteral("/app/upgrade/check"))
                       .param(QStringLiteral("appId"), kAppId)
                       .param(QStringLiteral("platform"), kPlatform)
                       .param(QStringLiteral("versionCode"), versionCode)
                       .param(QStringLiteral("versionName"), versionName)
                       .param(QStringLiteral("channel"), kChannel)
                       .noAuth();
    co_return co_await requestObject(std::move(request), &AppUpgradeCheck::fromJson);
}

}  // namespace orvane
