/*
 * Decides from texts alone whether a request may carry the user's credentials. Public file paths
 * are ruled out first; an absolute URL must then match the base URL in origin and path, while a
 * text without a scheme is taken as the server's own. The tests keep no state, so they can be
 * called in any order.
 */
#include "data/remote/im_auth_rules.h"

#include "core/network/http_client.h"

#include <QUrl>

#include <array>

namespace orvane {

namespace {
constexpr std::array kBypassPaths = {u"/auth/login", u"/auth/refresh", u"/auth/register",
                                     u"/auth/login-sources", u"/auth/qr-login", u"/app/upgrade/check"};
constexpr std::array kPublicFileMarkers = {u"/public/download", u"/public/preview", u"/ams/public/"};
}  // namespace

bool isImAuthBypassPath(const QString& path) {
    for (const char16_t* bypass : kBypassPaths)
        if (path.contains(QStringView(bypass))) return true;
    return false;
}

bool isPublicFilePath(const QString& text) {
    QString normalized = text.trimmed().toLower().replace(u'\\', u'/');
    // Lets a relative "public/download/x" match the markers, which all begin with a slash.
    if (!normalized.startsWith(u'/')) normalized.prepend(u'/');
    for (const char16_t* marker : kPublicFileMarkers)
        if (normalized.contains(QStringView(marker))) return true;
    return false;
}

bool pathUnderBase(const QString& path, const QString& basePath) {
    QString base = basePath.trimmed();
    if (base.isEmpty() || base == QLatin1String("/")) return true;
    // "/im/" and "/im" must behave alike; the slash added back below is what keeps "/imx" out.
    if (base.endsWith(u'/')) base.chop(1);
    return path == base || path.startsWith(base + u'/');
}

bool shouldAttachImAuth(const QString& rawUrl, const QString& baseUrl) {
    const QString text = rawUrl.trimmed();
    if (text.isEmpty()) return true;
    if (isPublicFilePath(text)) return false;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        // Tested again on the decoded path, so "/%70ublic/download" is recognised as public too.
        if (isPublicFilePath(url.path())) return false;
        const QUrl base(baseUrl, QUrl::StrictMode);
        if (!base.isValid() || base.scheme().isEmpty()) return true;
        if (originOf(url) != originOf(base)) return false;
        return pathUnderBase(url.path(QUrl::FullyEncoded), base.path(QUrl::FullyEncoded));
    }
    return true;
}

}  // namespace orvane
