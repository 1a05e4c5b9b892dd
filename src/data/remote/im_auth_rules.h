#pragma once

// Which URLs may carry the signed-in user's credentials, and which paths never trigger a
// token refresh. Pure functions over texts; ImApiClient applies them with its base URL.

#include <QString>

class QUrl;

namespace orvane {

// The paths whose 401 never leads to a refresh (a containment test on the path as given).
bool isImAuthBypassPath(const QString& path);
// "/public/download", "/public/preview" or "/ams/public/" anywhere (any case, "\" as "/").
bool isPublicFilePath(const QString& text);
// Whether `path` is the base path or lies under it ("/im" and "/im/x" for "/im", not "/imx").
bool pathUnderBase(const QString& path, const QString& basePath);
// Relative texts (no scheme) belong to the server; absolute URLs must share the base URL's
// origin and lie under its path; public file paths never carry credentials.
bool shouldAttachImAuth(const QString& url, const QString& baseUrl);

}  // namespace orvane
