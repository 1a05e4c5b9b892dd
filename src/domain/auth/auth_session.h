#pragma once

// The signed-in session as the server issues it, and the user's standing in each company.
// Both are immutable values, replaced whole (a refresh makes a new AuthSession). Their JSON
// form uses the field names as keys; see fromJson for what is accepted.

#include "core/serialization/json_readers.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvane {

class CompanyRoleAccess {
public:
    CompanyRoleAccess() = default;
    CompanyRoleAccess(QString companyId, QString companyName, bool boss, QStringList roleCodes, QString dataScope,
                      QStringList permissionCodes);

    const QString& companyId() const { return companyId_; }
    const QString& companyName() const { return companyName_; }
    bool boss() const { return boss_; }
    const QStringList& roleCodes() const { return roleCodes_; }
    // "SELF" when the server sends none.
    const QString& dataScope() const { return dataScope_; }
    const QStringList& permissionCodes() const { return permissionCodes_; }

    // A boss may do everything; otherwise the exact (case-sensitive, untrimmed) code must be held.
    bool allows(const QString& permissionCode) const;

    // Strict per key: "companyId" any value as text, "boss" only a JSON boolean, the code
    // lists only arrays of strings, other texts only strings; missing or null takes the
    // default. Throws JsonMappingError naming "CompanyRoleAccess" and the key.
    static CompanyRoleAccess fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const CompanyRoleAccess&) const = default;
    QString toString() const;

private:
    QString companyId_;
    QString companyName_;
    bool boss_ = false;
    QStringList roleCodes_;
    QString dataScope_ = QStringLiteral("SELF");
    QStringList permissionCodes_;
};

class AuthSession {
public:
    AuthSession() = default;
    AuthSession(QString accessToken, QString refreshToken, QString userId, QString deviceId,
                QString platform = QStringLiteral("pc"), qint64 accessTokenExpireAt = 0,
                QList<CompanyRoleAccess> companyRoles = {});

    const QString& accessToken() const { return accessToken_; }
    // Empty: the session cannot be renewed.
    const QString& refreshToken() const { return refreshToken_; }
    const QString& userId() const { return userId_; }
    const QString& deviceId() const { return deviceId_; }
    const QString& platform() const { return platform_; }
    // Epoch milliseconds; 0 or less means unknown.
    qint64 accessTokenExpireAt() const { return accessTokenExpireAt_; }
    const QList<CompanyRoleAccess>& companyRoles() const { return companyRoles_; }

    // The role entry of a company, or nullptr.
    const CompanyRoleAccess* roleFor(const QString& companyId) const;

    // Strict per key: the tokens, "deviceId" and "platform" only strings ("platform" "pc"
    // when missing or null; an empty text stays empty); "userId" any value as text;
    // "accessTokenExpireAt" a number or an integer text; "companyRoles" an array of objects.
    // Unknown keys are ignored. Throws JsonMappingError naming the record and the key.
    static AuthSession fromJson(const Json& object);
    // The seven keys in field order.
    Json toJson() const;

    bool operator==(const AuthSession&) const = default;
    // Diagnostics only: the tokens are masked.
    QString toString() const;

private:
    QString accessToken_;
    QString refreshToken_;
    QString userId_;
    QString deviceId_;
    QString platform_ = QStringLiteral("pc");
    qint64 accessTokenExpireAt_ = 0;
    QList<CompanyRoleAccess> companyRoles_;
};

size_t qHash(const CompanyRoleAccess& value, size_t seed = 0);
size_t qHash(const AuthSession& value, size_t seed = 0);

}  // namespace orvane
