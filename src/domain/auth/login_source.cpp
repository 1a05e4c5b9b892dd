/*
 * Reads login sources and decides how the built-in default source is recognised, listed and sent.
 * The default has a reserved id used only on this side: requestAppId turns it into no id at all,
 * and visibleAppId falls back to it when the saved source is not in the list.
 */
#include "domain/auth/login_source.h"

#include <QSet>

namespace orvane {

const QString LoginSource::kDefaultAppId = QStringLiteral("__default__");
const QString LoginSource::kDefaultAppName = QStringLiteral("云 IM 账号");

LoginSource LoginSource::fromJson(const Json& object) {
    const Json* id = json::find(object, "appId");
    if (!id || !id->is_string() || json::textOf(*id).trimmed().isEmpty())
        throw FormatError(QStringLiteral("登录来源缺少 appId"));
    const Json* name = json::find(object, "appName");
    if (!name || !name->is_string()) throw FormatError(QStringLiteral("登录来源缺少 appName"));
    const QString appId = json::textOf(*id).trimmed();
    const QString appName = json::textOf(*name).trimmed();
    // A blank name is replaced by the id, so " crm " with an empty name gives "crm" for both.
    return LoginSource(appId, appName.isEmpty() ? appId : appName);
}

bool LoginSource::isDefaultAppId(const QString& appId) {
    const QString id = appId.trimmed();
    // The default's display name is accepted as an id too.
    return id.isEmpty() || id == kDefaultAppId || id == kDefaultAppName;
}

std::optional<QString> LoginSource::requestAppId(const QString& appId) {
    if (isDefaultAppId(appId)) return std::nullopt;
    return appId.trimmed();
}

QString LoginSource::visibleAppId(const QString& savedAppId, const QList<LoginSource>& sources) {
    if (isDefaultAppId(savedAppId)) return kDefaultAppId;
    for (const LoginSource& source : sources)
        if (source.appId() == savedAppId) return savedAppId;
    return kDefaultAppId;
}

QList<LoginSource> LoginSource::withDefault(const QList<LoginSource>& sources) {
    QList<LoginSource> out{defaultSource()};
    QSet<QString> seen;
    for (const LoginSource& source : sources) {
        const QString id = source.appId().trimmed();
        // The default already stands first, and the first of several equal ids wins: A, blank, A,
        // B becomes default, A, B.
        if (isDefaultAppId(id) || seen.contains(id)) continue;
        seen.insert(id);
        out.append(source);
    }
    return out;
}

QString LoginSource::toString() const {
    return QStringLiteral("LoginSource(appId: %1, appName: %2)").arg(appId_, appName_);
}

}  // namespace orvane
