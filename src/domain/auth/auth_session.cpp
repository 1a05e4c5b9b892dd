/*
 * Holds the session and the per-company access records, and moves them to and from JSON,
 * diagnostic text and hashes. AuthSession delegates to CompanyRoleAccess for each role, so both
 * directions of the JSON form nest the same way. Permission checks start with roleFor, which finds
 * the company's entry, and continue with allows on that entry. A field added to either record has
 * to be carried through its constructor, fromJson, toJson, toString and qHash; the defaulted
 * equality picks it up by itself.
 */
#include "domain/auth/auth_session.h"

#include <QHash>

namespace orvane {

namespace {

Json toJsonList(const QStringList& values) {
    Json out = Json::array();
    for (const QString& value : values) out.push_back(value.toStdString());
    return out;
}

// Only the length is shown, so a 40-character token prints as <40 chars> while an absent one is
// still recognisable as "".
QString maskedToken(const QString& token) {
    return token.isEmpty() ? QStringLiteral("\"\"") : QStringLiteral("<%1 chars>").arg(token.size());
}

}  // namespace

CompanyRoleAccess::CompanyRoleAccess(QString companyId, QString companyName, bool boss, QStringList roleCodes,
                                     QString dataScope, QStringList permissionCodes)
    : companyId_(std::move(companyId)),
      companyName_(std::move(companyName)),
      boss_(boss),
      roleCodes_(std::move(roleCodes)),
      dataScope_(std::move(dataScope)),
      permissionCodes_(std::move(permissionCodes)) {}

bool CompanyRoleAccess::allows(const QString& permissionCode) const {
    // The boss flag is tested first, so a boss passes even with an empty code list; anyone else
    // with an empty list is refused.
    return boss_ || permissionCodes_.contains(permissionCode, Qt::CaseSensitive);
}

CompanyRoleAccess CompanyRoleAccess::fromJson(const Json& object) {
    StrictReader in(object, QStringLiteral("CompanyRoleAccess"));
    // C++ leaves the evaluation order of these arguments open, so when several keys are malformed,
    // the one named in the error is not fixed. A numeric companyId such as 42 becomes the text
    // "42", the form roleFor compares with.
    return CompanyRoleAccess(in.anyText("companyId"), in.string("companyName"), in.boolean("boss"),
                             in.stringList("roleCodes"), in.string("dataScope", QStringLiteral("SELF")),
                             in.stringList("permissionCodes"));
}

Json CompanyRoleAccess::toJson() const {
    Json out = Json::object();
    out["companyId"] = companyId_.toStdString();
    out["companyName"] = companyName_.toStdString();
    out["boss"] = boss_;
    out["roleCodes"] = toJsonList(roleCodes_);
    out["dataScope"] = dataScope_.toStdString();
    out["permissionCodes"] = toJsonList(permissionCodes_);
    return out;
}

QString CompanyRoleAccess::toString() const {
    return QStringLiteral("CompanyRoleAccess(companyId: %1, companyName: %2, boss: %3, roleCodes: [%4], "
                          "dataScope: %5, permissionCodes: [%6])")
        .arg(companyId_, companyName_, boss_ ? QStringLiteral("true") : QStringLiteral("false"),
             roleCodes_.join(QStringLiteral(", ")), dataScope_, permissionCodes_.join(QStringLiteral(", ")));
}

AuthSession::AuthSession(QString accessToken, QString refreshToken, QString userId, QString deviceId,
                         QString platform, qint64 accessTokenExpireAt, QList<CompanyRoleAccess> companyRoles)
    : accessToken_(std::move(accessToken)),
      refreshToken_(std::move(refreshToken)),
      userId_(std::move(userId)),
      deviceId_(std::move(deviceId)),
      platform_(std::move(platform)),
      accessTokenExpireAt_(accessTokenExpireAt),
      companyRoles_(std::move(companyRoles)) {}

// Compares ids exactly, and the first entry wins if a company occurs twice. The pointer reaches
// into this session's own list, so it must not outlive the session or be kept across its
// replacement.
const CompanyRoleAccess* AuthSession::roleFor(const QString& companyId) const {
    for (const CompanyRoleAccess& role : companyRoles_)
        if (role.companyId() == companyId) return &role;
    return nullptr;
}

AuthSession AuthSession::fromJson(const Json& object) {
    StrictReader in(object, QStringLiteral("AuthSession"));
    return AuthSession(in.string("accessToken"), in.string("refreshToken"), in.anyText("userId"),
                       in.string("deviceId"), in.string("platform", QStringLiteral("pc")),
                       in.lenientInt("accessTokenExpireAt", 0),
                       in.list<CompanyRoleAccess>("companyRoles", &CompanyRoleAccess::fromJson));
}

// Writes the tokens in full, unlike toString, because fromJson has to read them back.
Json AuthSession::toJson() const {
    Json roles = Json::array();
    for (const CompanyRoleAccess& role : companyRoles_) roles.push_back(role.toJson());
    Json out = Json::object();
    out["accessToken"] = accessToken_.toStdString();
    out["refreshToken"] = refreshToken_.toStdString();
    out["userId"] = userId_.toStdString();
    out["deviceId"] = deviceId_.toStdString();
    out["platform"] = platform_.toStdString();
    out["accessTokenExpireAt"] = accessTokenExpireAt_;
    out["companyRoles"] = std::move(roles);
    return out;
}

QString AuthSession::toString() const {
    QStringList roles;
    for (const CompanyRoleAccess& role : companyRoles_) roles.append(role.toString());
    // Each arg call fills the lowest-numbered markers left, so the order matters: the five texts
    // take %1 to %5, the expiry %6 and the joined roles %7.
    return QStringLiteral("AuthSession(accessToken: %1, refreshToken: %2, userId: %3, deviceId: %4, platform: %5, "
                          "accessTokenExpireAt: %6, companyRoles: [%7])")
        .arg(maskedToken(accessToken_), maskedToken(refreshToken_), userId_, deviceId_, platform_)
        .arg(accessTokenExpireAt_)
        .arg(roles.join(QStringLiteral(", ")));
}

size_t qHash(const CompanyRoleAccess& v, size_t seed) {
    return qHashMulti(seed, QStringLiteral("CompanyRoleAccess"), v.companyId(), v.companyName(), v.boss(),
                      v.roleCodes(), v.dataScope(), v.permissionCodes());
}

size_t qHash(const AuthSession& v, size_t seed) {
    seed = qHashMulti(seed, QStringLiteral("AuthSession"), v.accessToken(), v.refreshToken(), v.userId(),
                      v.deviceId(), v.platform(), v.accessTokenExpireAt());
    // Each role's hash seeds the next, so the order of roles counts, as it does in operator==.
    // Equal sessions therefore hash equally.
    for (const CompanyRoleAccess& role : v.companyRoles()) seed = qHash(role, seed);
    return seed;
}

}  // namespace orvane
