#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace devserver {

using Json = nlohmann::ordered_json;

// Tokens and QR-code challenges of the development server. Access tokens expire after a
// configurable lifetime; refresh tokens are single-use (rotated on every refresh) unless
// rotation is switched off.
class AuthStore {
public:
    static constexpr qint64 kDefaultAccessLifetimeMs = 2 * 60 * 60 * 1000;
    static constexpr qint64 kDefaultQrLifetimeMs = 2 * 60 * 1000;

    struct Grant {
        QString userId;
        QString deviceId;
        QString platform;
        qint64 accessExpireAtMs = 0;
        QString refreshToken;
    };

    enum class QrState { WaitingScan, WaitingConfirmation, Authorized, Rejected, Consumed };

    struct QrChallenge {
        QString ticket;
        QString pollToken;
        QString deviceId;
        qint64 expireAtMs = 0;
        QrState state = QrState::WaitingScan;
        QString scannerUserId;
        bool autoLogin = false;
    };

    void setAccessLifetimeMs(qint64 ms) { accessLifetimeMs_ = ms; }
    qint64 accessLifetimeMs() const { return accessLifetimeMs_; }
    void setQrLifetimeMs(qint64 ms) { qrLifetimeMs_ = ms; }
    void setRotation(bool on) { rotation_ = on; }

    // New access and refresh token for a user.
    Grant issue(const QString& userId, const QString& deviceId, const QString& platform, qint64 nowMs,
                QString* accessToken);
    // User of a valid, unexpired access token.
    std::optional<QString> userForAccessToken(const QString& token, qint64 nowMs) const;
    // Exchanges a refresh token; none when it is unknown, already used or bound to another
    // device. With rotation on, the old refresh token is dead afterwards.
    std::optional<Grant> refresh(const QString& refreshToken, const QString& deviceId, qint64 nowMs,
                                 QString* accessToken);
    void expireAllAccessTokens(qint64 nowMs);
    // Replaces every live refresh token by one the clients never saw, as if another device had
    // rotated them: the next refresh of every client is refused.
    void revokeRefreshTokens();

    // Access and refresh tokens for the data folder, read as DemoData's state is. QR challenges
    // live for two minutes and are not kept.
    Json snapshot() const;
    std::function<void()> readSnapshot(const Json& saved);

    QrChallenge& createQr(const QString& deviceId, qint64 nowMs);
    QrChallenge* qr(const QString& ticket);
    QString latestQrTicket() const { return latestTicket_; }

private:
    struct AccessRecord {
        QString userId;
        qint64 expireAtMs = 0;
    };
    struct RefreshRecord {
        QString userId;
        QString deviceId;
        QString platform;
    };

    QHash<QString, AccessRecord> access_;
    QHash<QString, RefreshRecord> refresh_;
    QHash<QString, QrChallenge> qr_;
    QString latestTicket_;
    qint64 accessLifetimeMs_ = kDefaultAccessLifetimeMs;
    qint64 qrLifetimeMs_ = kDefaultQrLifetimeMs;
    bool rotation_ = true;
};

// Random URL-safe token text.
QString randomToken(const char* prefix, int bytes = 24);

}  // namespace devserver
