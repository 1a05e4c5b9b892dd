/*
 * Signs users in and out, and keeps the session in step between the API client and the secure
 * store. Password login and registration share one finishing path, while QR sign-in and refresh go
 * straight to the session write. Session writes and the logout's deletes take turns in one queue,
 * so they cannot interleave. Logout raises a shared epoch; work that suspended under an older
 * epoch sees the difference on resuming and gives up its result. A separate signed-out flag
 * refuses refreshes and late saves until the next sign-in begins.
 */
#include "features/auth/data/auth_repository.h"

#include "core/platform/preferences_store.h"
#include "core/security/secure_value_store.h"
#include "data/remote/im_api_client.h"

#include <QMetaObject>
#include <QSysInfo>
#include <QUuid>

namespace orvane {

// The first six keys are used with the plain preferences, the last two with the secure store.
// Changing a string orphans what existing installs saved under it; a changed device id key would
// make the install look like a new device.
const QString AuthRepository::kDeviceIdKey = QStringLiteral("desktop.device.id");
const QString AuthRepository::kUsernameKey = QStringLiteral("desktop.auth.username");
const QString AuthRepository::kSourceAppIdKey = QStringLiteral("desktop.auth.sourceAppId");
const QString AuthRepository::kRememberPasswordKey = QStringLiteral("desktop.auth.rememberPassword");
const QString AuthRepository::kAutoLoginKey = QStringLiteral("desktop.auth.autoLogin");
const QString AuthRepository::kLegacySessionKey = QStringLiteral("desktop.auth.session");
const QString AuthRepository::kSecureSessionKey = QStringLiteral("auth.session");
const QString AuthRepository::kSecurePasswordKey = QStringLiteral("auth.password");

namespace {

QString deviceName() { return QSysInfo::machineHostName(); }
QString osVersion() { return QSysInfo::prettyProductName(); }

// Unparsable text, JSON that is not an object and a session without an access token all give
// nullopt, so restore() treats a damaged entry like no session instead of failing.
std::optional<AuthSession> decodeStoredSession(const QString& text) {
    try {
        const Json json = Json::parse(text.toStdString());
        if (!json.is_object()) return std::nullopt;
        AuthSession session = AuthSession::fromJson(json);
        if (session.accessToken().isEmpty()) return std::nullopt;
        return session;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

// The three services are held by reference and used again after suspensions, so they must outlive
// this object and its running tasks.
AuthRepository::AuthRepository(ImApiClient& api, PreferencesStore& preferences, SecureValueStore& secureStore)
    : api_(api), preferences_(preferences), secureStore_(secureStore) {}

// The first call makes a random id and stores it; later calls return the stored one. An empty
// stored value counts as missing.
QString AuthRepository::deviceId() {
    const QString stored = preferences_.getString(kDeviceIdKey).value_or(QString());
    if (!stored.isEmpty()) return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    preferences_.setString(kDeviceIdKey, made);
    return made;
}

// Only the flag is reset. The epoch stays raised, so work begun before an earlier logout remains
// stale even after a new sign-in.
void AuthRepository::beginSignIn() { signedOut_ = false; }

// The comparison matters: a late result may only clear its own session, not one that a newer
// sign-in has put in the client meanwhile.
void AuthRepository::dropFromClient(const AuthSession& session) {
    if (api_.session() == session) api_.setSession(std::nullopt);
}

QCoro::Task<AuthSession> AuthRepository::login(QString username, QString password, bool autoLogin,
                                               bool rememberPassword, std::optional<QString> sourceAppId) {
    beginSignIn();
    // Taken before the first suspension. If it is 3 here and a logout makes it 4 during the
    // request, finishSignIn() sees the mismatch and throws SignedOutError.
    const quint64 epoch = epoch_;
    const QString device = deviceId();
    AuthSession session = co_await api_.login(device, deviceName(), osVersion(), password,
                                              sourceAppId.value_or(QString()), username);
    auto finished = finishSignIn(session, epoch, username, password, sourceAppId, rememberPassword, autoLogin);
    co_return co_await finished;
}

QCoro::Task<AuthSession> AuthRepository::finishSignIn(AuthSession session, quint64 epoch, QString username,
                                                      QString password, std::optional<QString> sourceAppId,
                                                      bool rememberPassword, bool autoLogin) {
    // A logout that began meanwhile wins: nothing of this sign-in is kept.
    if (epoch != epoch_) {
        dropFromClient(session);
        throw SignedOutError();
    }
    co_await saveLoginPreferences(username, password, sourceAppId, rememberPassword, autoLogin);
    if (epoch != epoch_) {
        dropFromClient(session);
        throw SignedOutError();
    }
    // The returned bool is not needed, because the epoch check that follows also catches a logout
    // that began during the write.
    co_await storeSession(session, epoch);
    if (epoch != epoch_) throw SignedOutError();
    co_return session;
}

QCoro::Task<AuthSession> AuthRepository::registerAccount(QString username, QString password) {
    beginSignIn();
    const quint64 epoch = epoch_;
    const QString device = deviceId();
    AuthSession session = co_await api_.registerAccount(device, password, username);
    // Registration remembers nothing: these arguments remove any saved password, blank the source
    // app id and switch auto-login off.
    auto finished = finishSignIn(session, epoch, username, password, std::nullopt, false, false);
    co_return co_await finished;
}

// The strings are references read after a suspension, so the caller must keep them alive until
// this task ends; finishSignIn() does so by awaiting it directly.
QCoro::Task<void> AuthRepository::saveLoginPreferences(const QString& username, const QString& password,
                                                       const std::optional<QString>& sourceAppId,
                                                       bool rememberPassword, bool autoLogin) {
    const bool remember = rememberPassword;
    // Auto-login needs a remembered password: autoLogin true with rememberPassword false is stored
    // as false.
    const bool autoWanted = autoLogin && remember;
    const quint64 epoch = epoch_;
    if (remember) {
        co_await secureStore_.write(kSecurePasswordKey, password);
    } else {
        co_await secureStore_.remove(kSecurePasswordKey);
    }
    // A logout that began during the protected write must not see auto-login switched on
    // again behind it.
    if (epoch != epoch_) co_return;
    // The name and source id are trimmed, but the password above is stored exactly as typed, since
    // spaces may belong to it.
    preferences_.setString(kUsernameKey, username.trimmed());
    preferences_.setString(kSourceAppIdKey, sourceAppId ? sourceAppId->trimmed() : QString());
    preferences_.setBool(kRememberPasswordKey, remember);
    preferences_.setBool(kAutoLoginKey, autoWanted);
}

QCoro::Task<std::optional<AuthSession>> AuthRepository::restore() {
    QString text = (co_await secureStore_.read(kSecureSessionKey)).value_or(QString());
    if (text.isEmpty()) {
        const QString legacy = preferences_.getString(kLegacySessionKey).value_or(QString());
        if (!legacy.isEmpty()) {
            text = legacy;
            try {
                co_await secureStore_.write(kSecureSessionKey, legacy);
            } catch (...) {
                // The copy still serves this start; it lives in memory only.
            }
            // The plain copy goes in every case: a session token must not stay in the clear.
            preferences_.remove(kLegacySessionKey);
        }
    }
    if (text.isEmpty()) co_return std::nullopt;
    std::optional<AuthSession> session = decodeStoredSession(text);
    if (session) api_.setSession(*session);
    co_return session;
}

QCoro::Task<SavedLogin> AuthRepository::loadSavedLogin() {
    const bool remember = preferences_.getBool(kRememberPasswordKey).value_or(false);
    QString password;
    if (remember) password = (co_await secureStore_.read(kSecurePasswordKey)).value_or(QString());
    SavedLogin saved;
    saved.username = preferences_.getString(kUsernameKey).value_or(QString());
    saved.sourceAppId = preferences_.getString(kSourceAppIdKey).value_or(QString());
    saved.password = password;
    // The flag alone is not enough. With the preference true but no password in the secure store,
    // both rememberPassword and autoLogin come back false.
    saved.rememberPassword = remember && !password.isEmpty();
    saved.autoLogin = saved.rememberPassword && preferences_.getBool(kAutoLoginKey).value_or(false);
    co_return saved;
}

QCoro::Task<QList<LoginSource>> AuthRepository::fetchLoginSources() { return api_.fetchLoginSources(); }

QCoro::Task<AuthSession> AuthRepository::refresh(AuthSession session) {
    if (signedOut_) throw SignedOutError();
    const quint64 epoch = epoch_;
    std::optional<AuthSession> renewed;
    // Named: g++ 12 destroys a temporary task twice when its exception leaves a co_await
    // inside a try block.
    QCoro::Task<AuthSession> renewal = api_.refresh(std::move(session));
    try {
        renewed = co_await renewal;
    } catch (const SessionReplacedError&) {
        // When a logout happened during the request, it is reported as the cause instead of the
        // replaced session. Other exceptions pass through unchanged.
        if (epoch != epoch_) throw SignedOutError();
        throw;
    }
    const AuthSession next = *renewed;
    if (epoch != epoch_) {
        dropFromClient(next);
        throw SignedOutError();
    }
    co_await storeSession(next, epoch);
    if (epoch != epoch_) throw SignedOutError();
    co_return next;
}

QCoro::Task<void> AuthRepository::logout() {
    // These three steps run before the first co_await, so suspended work already finds the new
    // epoch when it resumes, even while the deletes wait their turn.
    ++epoch_;
    signedOut_ = true;
    api_.setSession(std::nullopt);
    // Behind any session write still under way, so the logout's deletes come last. Job and
    // task are named: g++ 12 destroys temporaries of co_await expressions twice.
    auto job = [this]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await secureStore_.remove(kSecureSessionKey);
        } catch (...) {
            // The failure is held back so that the preferences below are still cleaned, then
            // rethrown to the caller. The remembered password and username are left in place.
            failure = std::current_exception();
        }
        preferences_.remove(kLegacySessionKey);
        preferences_.setBool(kAutoLoginKey, false);
        if (failure) std::rethrow_exception(failure);
    };
    auto turn = writes_.run(job);
    co_await turn;
}

QCoro::Task<DesktopQrLoginChallenge> AuthRepository::createDesktopQrLogin() {
    return api_.createDesktopQrLogin(deviceId(), deviceName(), osVersion());
}

QCoro::Task<DesktopQrLoginPoll> AuthRepository::pollDesktopQrLogin(DesktopQrLoginChallenge challenge) {
    return api_.pollDesktopQrLogin(challenge.pollToken, challenge.ticket);
}

QCoro::Task<void> AuthRepository::persistDesktopQrSession(AuthSession session, bool autoLogin) {
    beginSignIn();
    // The session already exists here, so only a logout that begins from this point on cancels the
    // save.
    const quint64 epoch = epoch_;
    preferences_.setBool(kAutoLoginKey, autoLogin);
    co_await storeSession(std::move(session), epoch);
    if (epoch != epoch_) throw SignedOutError();
}

QCoro::Task<bool> AuthRepository::saveSession(AuthSession session) {
    if (signedOut_) {
        dropFromClient(session);
        co_return false;
    }
    co_return co_await storeSession(std::move(session), epoch_);
}

// True means the session was accepted into the client, not that it reached the secure store; false
// means a logout overtook it.
QCoro::Task<bool> AuthRepository::storeSession(AuthSession session, quint64 epoch) {
    // The job captures the session by reference, which holds because this frame lives until the
    // awaited turn ends.
    auto job = [this, &session, epoch]() -> QCoro::Task<bool> {
        // Checked inside the job, since a logout may have begun while it waited in the queue.
        if (epoch != epoch_) {
            dropFromClient(session);
            co_return false;
        }
        api_.setSession(session);
        const QString text = QString::fromStdString(session.toJson().dump());
        try {
            co_await secureStore_.write(kSecureSessionKey, text);
            // Reached only after the secure write succeeded, so a failed write leaves an older
            // plain entry alone.
            preferences_.remove(kLegacySessionKey);
        } catch (...) {
            // The session lives on in memory for this run only.
        }
        co_return true;
    };
    auto turn = writes_.run(job);
    co_return co_await turn;
}

void AuthRepository::bindAuthFailureHooks(std::function<void()> onAuthExpired,
                                          std::function<QCoro::Task<void>(const AuthSession&)> onSessionRefreshed) {
    api_.setOnAuthExpired(std::move(onAuthExpired));
    api_.setOnSessionRefreshed(std::move(onSessionRefreshed));
}

}  // namespace orvane
