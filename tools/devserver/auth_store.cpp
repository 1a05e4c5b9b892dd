/*
 * Issues and checks the development server's login tokens and QR challenges, which are held in
 * hash tables in memory. issue writes both token tables, userForAccessToken reads one, and refresh
 * consumes an entry of the other and goes back through issue while rotation is on. Time comes in
 * as nowMs, so the store never reads a clock.
 */
#include "devserver/auth_store.h"
#include "devserver/snapshot_json.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace devserver {

QString randomToken(const char* prefix, int bytes) {
    // The buffer starts with garbage, so the loop must fill all of it; 24 bytes give 32
    // characters, 12 give 16.
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    for (char& c : raw) c = char(random->bounded(256));
    return QString::fromLatin1(prefix) +
           QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Earlier grants of the same user or device stay valid. accessToken may be null, although the
// Grant doesn't carry that token.
AuthStore::Grant AuthStore::issue(const QString& userId, const QString& deviceId, const QString& platform,
                                  qint64 nowMs, QString* accessToken) {
    Grant grant{userId, deviceId, platform, nowMs + accessLifetimeMs_, randomToken("rt_")};
    const QString token = randomToken("at_");
    access_.insert(token, {userId, grant.accessExpireAtMs});
    refresh_.insert(grant.refreshToken, {userId, deviceId, platform});
    if (accessToken) *accessToken = token;
    return grant;
}

std::optional<QString> AuthStore::userForAccessToken(const QString& token, qint64 nowMs) const {
    auto it = access_.constFind(token);
    // The expiry moment itself counts as expired: issued at 1000 with a lifetime of 500, a token
    // fails at 1500.
    if (token.isEmpty() || it == access_.constEnd() || it->expireAtMs <= nowMs) return std::nullopt;
    return it->userId;
}

std::optional<AuthStore::Grant> AuthStore::refresh(const QString& refreshToken, const QString& deviceId,
                                                   qint64 nowMs, QString* accessToken) {
    auto it = refresh_.find(refreshToken);
    if (refreshToken.isEmpty() || it == refresh_.end()) return std::nullopt;
    // A record without a device id accepts any device. A refusal leaves the token usable.
    if (!it->deviceId.isEmpty() && it->deviceId != deviceId) return std::nullopt;
    // Copied because erase destroys the entry before issue needs it.
    const RefreshRecord record = *it;
    if (!rotation_) {
        const QString token = randomToken("at_");
        const qint64 expireAt = nowMs + accessLifetimeMs_;
        access_.insert(token, {record.userId, expireAt});
        if (accessToken) *accessToken = token;
        return Grant{record.userId, record.deviceId, record.platform, expireAt, refreshToken};
    }
    refresh_.erase(it);
    return issue(record.userId, record.deviceId, record.platform, nowMs, accessToken);
}

void AuthStore::expireAllAccessTokens(qint64 nowMs) {
    // min keeps expiries that already lie in the past.
    for (AccessRecord& record : access_) record.expireAtMs = std::min(record.expireAtMs, nowMs);
}

void AuthStore::revokeRefreshTokens() {
    QHash<QString, RefreshRecord> replaced;
    for (const RefreshRecord& record : std::as_const(refresh_)) replaced.insert(randomToken("rt_"), record);
    refresh_ = std::move(replaced);
}

Json AuthStore::snapshot() const {
    using snapshot::text;
    return Json{{"access", snapshot::keyed(access_,
                                           [](const AccessRecord& r) {
                                               return Json{{"userId", text(r.userId)}, {"expireAtMs", r.expireAtMs}};
                                           })},
                {"refresh", snapshot::keyed(refresh_, [](const RefreshRecord& r) {
                     return Json{{"userId", text(r.userId)}, {"deviceId", text(r.deviceId)}, {"platform", text(r.platform)}};
                 })}};
}

// Parsing happens here, so a missing key or wrong type throws before anything changes; the
// returned function only puts the tables in place and needs this store alive.
std::function<void()> AuthStore::readSnapshot(const Json& saved) {
    using snapshot::text;
    const auto access = snapshot::keyed<AccessRecord>(saved.at("access"), [](const Json& r) {
        return AccessRecord{text(r, "userId"), r.at("expireAtMs").get<qint64>()};
    });
    const auto refresh = snapshot::keyed<RefreshRecord>(saved.at("refresh"), [](const Json& r) {
        return RefreshRecord{text(r, "userId"), text(r, "deviceId"), text(r, "platform")};
    });
    return [=, this] {
        access_ = access;
        refresh_ = refresh;
    };
}

AuthStore::QrChallenge& AuthStore::createQr(const QString& deviceId, qint64 nowMs) {
    QrChallenge challenge;
    challenge.ticket = randomToken("qr_", 12);
    challenge.pollToken = randomToken("pt_");
    challenge.deviceId = deviceId;
    challenge.expireAtMs = nowMs + qrLifetimeMs_;
    latestTicket_ = challenge.ticket;
    // The reference points into qr_ and may dangle after the next insert.
    return *qr_.insert(challenge.ticket, challenge);
}

// Expiry isn't tested here, so an expired challenge is still found.
AuthStore::QrChallenge* AuthStore::qr(const QString& ticket) {
    auto it = qr_.find(ticket);
    return it == qr_.end() ? nullptr : &*it;
}

}  // namespace devserver
