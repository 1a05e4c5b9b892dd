#pragma once

// The data gateway of sign-in: calls the sign-in endpoints, keeps the REST client's current
// session in step, stores the session protected and restores it at start, keeps the
// remembered login (the password only in the protected store) and the device id.
//
// Logout wins: once logout has begun, a refresh or a refreshed session handed over by the
// REST client that completes afterwards stores nothing and leaves the REST client without a
// session. Session writes and the logout's deletes run strictly one after another, so a
// write that was under way when logout began is deleted again by it.

#include "core/errors/app_errors.h"
#include "features/auth/data/saved_login.h"
#include "domain/auth/auth_session.h"
#include "domain/auth/desktop_qr_login.h"
#include "domain/auth/login_source.h"

#include "core/utils/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>

class PreferencesStore;
class SecureValueStore;

namespace orvane {

class ImApiClient;

// A session operation that was overtaken by logout; nothing of it was stored.
class SignedOutError : public StateError {
public:
    SignedOutError() : StateError(QStringLiteral("signed out while the operation ran")) {}
};

class AuthRepository {
public:
    // Preference and protected-store keys.
    static const QString kDeviceIdKey;           // "desktop.device.id"
    static const QString kUsernameKey;           // "desktop.auth.username"
    static const QString kSourceAppIdKey;        // "desktop.auth.sourceAppId"
    static const QString kRememberPasswordKey;   // "desktop.auth.rememberPassword"
    static const QString kAutoLoginKey;          // "desktop.auth.autoLogin"
    static const QString kLegacySessionKey;      // "desktop.auth.session" (plain, only read and removed)
    static const QString kSecureSessionKey;      // "auth.session"
    static const QString kSecurePasswordKey;     // "auth.password"

    // None of the three is owned; they must outlive the repository.
    AuthRepository(ImApiClient& api, PreferencesStore& preferences, SecureValueStore& secureStore);
    AuthRepository(const AuthRepository&) = delete;
    AuthRepository& operator=(const AuthRepository&) = delete;

    // Password sign-in; `sourceAppId` none (or a default id) for the default source. A failed
    // protected write of a remembered password fails the sign-in and stores nothing of it.
    QCoro::Task<AuthSession> login(QString username, QString password, bool autoLogin, bool rememberPassword,
                                   std::optional<QString> sourceAppId);
    QCoro::Task<AuthSession> registerAccount(QString username, QString password);
    // The stored session (migrating a legacy plain copy into the protected store), or none.
    QCoro::Task<std::optional<AuthSession>> restore();
    QCoro::Task<SavedLogin> loadSavedLogin();
    // The server's sources in server order, without the default source.
    QCoro::Task<QList<LoginSource>> fetchLoginSources();
    // Renews through the REST client's single-flight refresh and stores the result. Fails
    // with SignedOutError when logout began meanwhile.
    QCoro::Task<AuthSession> refresh(AuthSession session);
    // Forgets the session; the remembered login (but auto-login) and the device id stay.
    QCoro::Task<void> logout();

    QCoro::Task<DesktopQrLoginChallenge> createDesktopQrLogin();
    QCoro::Task<DesktopQrLoginPoll> pollDesktopQrLogin(DesktopQrLoginChallenge challenge);
    QCoro::Task<void> persistDesktopQrSession(AuthSession session, bool autoLogin);

    // Makes `session` the REST client's current one and stores it (a failed protected write
    // is swallowed). Returns false, storing nothing, when logout has begun and no sign-in
    // since.
    QCoro::Task<bool> saveSession(AuthSession session);
    // Installs the REST client's hooks; a later call replaces both.
    void bindAuthFailureHooks(std::function<void()> onAuthExpired,
                              std::function<QCoro::Task<void>(const AuthSession&)> onSessionRefreshed);

    // The device id of this installation, made once.
    QString deviceId();

private:
    QCoro::Task<void> saveLoginPreferences(const QString& username, const QString& password,
                                           const std::optional<QString>& sourceAppId, bool rememberPassword,
                                           bool autoLogin);
    QCoro::Task<bool> storeSession(AuthSession session, quint64 epoch);
    // Keeps the preferences and the session of a sign-in unless a logout began meanwhile.
    QCoro::Task<AuthSession> finishSignIn(AuthSession session, quint64 epoch, QString username, QString password,
                                          std::optional<QString> sourceAppId, bool rememberPassword, bool autoLogin);
    // Called when a sign-in begins: a session may be stored again.
    void beginSignIn();
    void dropFromClient(const AuthSession& session);

    ImApiClient& api_;
    PreferencesStore& preferences_;
    SecureValueStore& secureStore_;
    // Session writes and the logout's deletes take turns, strictly in call order. (A turn
    // is awaited through a trivially destructible awaiter: g++ 12 may destroy a co_awaited
    // temporary twice, which a shared_ptr inside it does not survive.)
    // Session writes and the logout's deletes, strictly in call order.
    orvane::SerialQueue writes_;
    // Bumped when logout begins; a session write of an older epoch is dropped.
    quint64 epoch_ = 0;
    bool signedOut_ = false;
};

}  // namespace orvane
