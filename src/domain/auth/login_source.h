#pragma once

// An account type that the server offers for password sign-in ("账号类型"). The built-in
// default source stands for the system's own accounts and is never sent to the server.

#include "core/serialization/json_readers.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

class LoginSource {
public:
    static const QString kDefaultAppId;    // "__default__"
    static const QString kDefaultAppName;  // "云 IM 账号"

    LoginSource(QString appId, QString appName) : appId_(std::move(appId)), appName_(std::move(appName)) {}

    const QString& appId() const { return appId_; }
    const QString& appName() const { return appName_; }

    static LoginSource defaultSource() { return LoginSource(kDefaultAppId, kDefaultAppName); }

    // "appId" must be a text that is not blank, "appName" a text (blank takes the id);
    // otherwise FormatError "登录来源缺少 appId" / "登录来源缺少 appName".
    static LoginSource fromJson(const Json& object);

    // Blank, "__default__" or "云 IM 账号" (after trimming).
    static bool isDefaultAppId(const QString& appId);
    // The id sent to the server: nullopt for a default id, else the trimmed id.
    static std::optional<QString> requestAppId(const QString& appId);
    // The saved id when some source has exactly that id and it is no default id; else "__default__".
    static QString visibleAppId(const QString& savedAppId, const QList<LoginSource>& sources);
    // The default source, then each distinct server source that is no default source.
    static QList<LoginSource> withDefault(const QList<LoginSource>& sources);

    bool operator==(const LoginSource&) const = default;
    QString toString() const;

private:
    QString appId_;
    QString appName_;
};

}  // namespace orvane
