// Company apps: the app market (catalog, installed apps, applying), an installation's entry,
// the installation behind a bot user, account binding, and the three calls of an app view.
#include "data/remote/im_api_client.h"

namespace orvane {

// Arguments are taken by value because a coroutine keeps them in its own frame; a reference could
// dangle once the call suspends.
QCoro::Task<QList<AppCatalogItem>> ImApiClient::fetchAppCatalog(QString companyId) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/company/apps/catalog"));
    request.param(QStringLiteral("companyId"), companyId);
    co_return co_await requestListOrEmpty(std::move(request), AppCatalogItem::fromJson);
}

// Has the same shape as fetchAppCatalog, but decodes a different item type, so the two lists
// cannot be swapped by accident.
QCoro::Task<QList<AppInstalledItem>> ImApiClient::fetchInstalledApps(QString companyId) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/company/apps/installed"));
    request.param(QStringLiteral("companyId"), companyId);
    co_return co_await requestListOrEmpty(std::move(request), AppInstalledItem::fromJson);
}

QCoro::Task<QString> ImApiClient::applyAppInstall(QString companyId, QString pluginId, QString remark) {
    Json body = Json::object();
    // The remark is optional: "  for sales " goes out as "for sales", while a blank one leaves the
    // key out and the body is an empty object.
    const QString trimmed = remark.trimmed();
    if (!trimmed.isEmpty()) body["remark"] = trimmed.toStdString();
    // The ids travel in different places: pluginId fills the path, companyId is a query parameter,
    // and the body holds nothing but the remark.
    ApiRequest request = ApiRequest::post(apiPath(u"/company/apps/{}/apply", {pluginId}), std::move(body));
    request.param(QStringLiteral("companyId"), companyId);
    co_return co_await requestText(std::move(request));
}

QCoro::Task<AppInstallationEntry> ImApiClient::fetchAppInstallationEntry(QString installationId) {
    ApiRequest request = ApiRequest::get(apiPath(u"/company/apps/installations/{}/entry", {installationId}));
    co_return co_await requestObject(std::move(request), AppInstallationEntry::fromJson);
}

// Works from the bot's user id when the installation id is not known yet, so both ids are query
// parameters and neither is part of the path.
QCoro::Task<AppBotInstallationResolve> ImApiClient::resolveAppInstallationByBot(QString botUserId, QString companyId) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/company/apps/installations/resolve"));
    request.param(QStringLiteral("companyId"), companyId).param(QStringLiteral("botUserId"), botUserId);
    co_return co_await requestObject(std::move(request), AppBotInstallationResolve::fromJson);
}

QCoro::Task<AppUserBinding> ImApiClient::redeemAppUserBinding(QString authorizationCode, QString installationId) {
    Json body = Json::object();
    // Spaces or a line break around a pasted code are dropped, so " abc " is sent as "abc". A
    // blank code is not stopped here: it goes out as an empty string.
    body["authorizationCode"] = authorizationCode.trimmed().toStdString();
    ApiRequest request = ApiRequest::post(
        apiPath(u"/company/apps/installations/{}/binding/redeem", {installationId}), std::move(body));
    co_return co_await requestObject(std::move(request), AppUserBinding::fromJson);
}

// Returns the same ConnectorView type as resolveAppInstallationView, so a caller can handle both
// answers alike. The optional token is handed on as it is, and connectorBootstrapBody shapes the
// body.
QCoro::Task<ConnectorView> ImApiClient::bootstrapAppInstallation(QString installationId, QString surfaceSessionId,
                                                                 std::optional<QString> sessionInitToken) {
    ApiRequest request = ApiRequest::post(apiPath(u"/company/apps/installations/{}/bootstrap", {installationId}),
                                          connectorBootstrapBody(surfaceSessionId, sessionInitToken));
    co_return co_await requestObject(std::move(request), ConnectorView::fromJson);
}

QCoro::Task<ConnectorView> ImApiClient::resolveAppInstallationView(QString installationId, QString surfaceSessionId,
                                                                   std::optional<QString> viewKey,
                                                                   std::optional<QString> viewToken) {
    ApiRequest request =
        ApiRequest::post(apiPath(u"/company/apps/installations/{}/view/resolve", {installationId}),
                         connectorResolveBody(surfaceSessionId, viewKey, viewToken));
    co_return co_await requestObject(std::move(request), ConnectorView::fromJson);
}

QCoro::Task<void> ImApiClient::reportAppInstallationInteraction(QString installationId, std::optional<QString> actionId,
                                                                QString callbackToken, QString displayText,
                                                                QString surfaceSessionId, std::optional<Json> values) {
    // The body builder takes surfaceSessionId first, while this method takes it after displayText.
    // Several of these arguments are plain QStrings, so a swapped pair would still compile; check
    // the order when changing either signature.
    ApiRequest request =
        ApiRequest::post(apiPath(u"/company/apps/installations/{}/interaction", {installationId}),
                         connectorInteractionBody(surfaceSessionId, actionId, callbackToken, displayText, values));
    // Yields no view. A caller that wants one after the interaction has to ask with a separate
    // call, such as resolveAppInstallationView.
    co_await requestNone(std::move(request));
}

}  // namespace orvane
