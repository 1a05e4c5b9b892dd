#pragma once

// The one state holder of sign-in. It restores the stored session at start (or signs in
// with the remembered login), signs in by password, registration and QR code, enters every
// new session (refreshing it first when it is about to expire, then starting the chat
// engine), renews the access token ahead of its expiry and answers the REST client's hooks.
//
// Logout wins: every sign-in and logout starts a new generation, and work of an older
// generation (a refresh, an early refresh, a restore, a sign-in) that completes afterwards
// publishes and applies nothing. The repository makes sure it stores nothing either.

#include "core/utils/clock.h"
#include "domain/auth/auth_session.h"
#include "domain/auth/desktop_qr_login.h"
#include "features/auth/state/auth_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class AuthChatEngine;
class AuthRepository;

class AuthController : public QObject {
    Q_OBJECT
public:
    // A session is renewed this long before its access token expires.
    static constexpr qint64 kRefreshLeadMs = 600'000;
    // Renewal delay when the expiry is unknown.
    static constexpr qint64 kUnknownExpiryRefreshMs = 1'800'000;
    // Longest timer delay (2^31 ms); the clock re-arms what a Qt timer cannot hold.
    static constexpr qint64 kMaxRefreshDelayMs = 2'147'483'648;
    // A failed renewal is tried again after this long, without limit.
    static constexpr qint64 kRefreshRetryMs = 60'000;
    // A session just issued by the server whose access token lives no longer than the lead
    // is renewed after this share of its lifetime, and never sooner than the floor below, so
    // short-lived tokens (or a clock far ahead of the server's) cannot make the timer spin.
    static constexpr qint64 kShortLifetimeSharePercent = 50;
    static constexpr qint64 kMinRenewalDelayMs = 30'000;

    // Installs the REST client's hooks through the repository and starts the restore.
    AuthController(AuthRepository& repository, AuthChatEngine& chatEngine,
                   std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~AuthController() override;

    const AuthState& state() const { return state_; }

    // These complete once the state has reached its end value; they never fail.
    QCoro::Task<void> login(QString username, QString password, bool autoLogin, bool rememberPassword,
                            std::optional<QString> sourceAppId);
    QCoro::Task<void> registerAccount(QString username, QString password);
    QCoro::Task<void> loginWithDesktopQr(AuthSession session, bool autoLogin);
    QCoro::Task<DesktopQrLoginChallenge> createDesktopQrLogin();
    QCoro::Task<DesktopQrLoginPoll> pollDesktopQrLogin(DesktopQrLoginChallenge challenge);
    // Completes when the state is signed out.
    QCoro::Task<void> logout();
    // Starts the chat engine again for the signed-in session after its start failed; the
    // state's engineError then goes, or holds the new failure. Nothing when not signed in.
    QCoro::Task<void> retryChatEngine();
    // Renews the signed-in session now, so that its company rights follow a change of
    // membership (a boss transfer, leaving, dissolving); the chat engine keeps running. A
    // failed renewal reaches the caller and changes nothing. Nothing when not signed in.
    QCoro::Task<void> renewRights();
    // Cancels the refresh timers and ends the state holder: no further state is published.
    void dispose();

    // Whether a session needs renewing before it is entered.
    static bool shouldRefreshAccess(const AuthSession& session, qint64 nowMs);
    // Delay of the refresh timer for a session accepted at `nowMs`; `issuedNow` when the
    // server has just issued it (sign-in or renewal), so its remaining time is its lifetime.
    static qint64 refreshDelayMs(const AuthSession& session, qint64 nowMs, bool issuedNow = false);

    // What a failed sign-in says: the message of an ImApiException (the server's refusal),
    // else the failure as one Chinese sentence (no connection, a timeout, an unavailable
    // service, …).
    static QString failureText(std::exception_ptr failure);
    // Why the chat engine did not start: the message of an ImApiException, else the failure's
    // text form.
    static QString engineFailureText(std::exception_ptr failure);

signals:
    void stateChanged(const orvane::AuthState& state);

private:
    QCoro::Task<void> restore();
    QCoro::Task<std::optional<QString>> resolveSavedLoginSourceAppId(QString savedAppId);
    QCoro::Task<void> enterSession(AuthSession session, quint64 generation, bool issuedNow);
    void acceptSession(const AuthSession& session, bool issuedNow, std::optional<QString> engineError);
    // Starts the engine; the failure's text when it could not.
    QCoro::Task<std::optional<QString>> startChatEngine(AuthSession session);
    QCoro::Task<void> refreshSession(AuthSession armedFor);
    void armRetry(const AuthSession& armedFor);
    QCoro::Task<void> onApiSessionRefreshed(AuthSession session);
    void onApiAuthExpired();
    void cancelTimers();
    void setState(AuthState state);
    bool isCurrent(quint64 generation) const { return !disposed_ && generation == generation_; }

    AuthRepository& repository_;
    AuthChatEngine& chatEngine_;
    std::shared_ptr<Clock> clock_;
    AuthState state_ = AuthState::working();
    std::unique_ptr<ScheduledCall> refreshTimer_;
    std::vector<std::unique_ptr<ScheduledCall>> retryTimers_;
    quint64 generation_ = 0;
    bool disposed_ = false;
};

}  // namespace orvane
