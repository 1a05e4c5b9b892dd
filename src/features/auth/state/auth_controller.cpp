/*
 * Owns the sign-in state and publishes each change through stateChanged. Restoring, password
 * login, registration and QR login all end in enterSession(), which renews an ageing token, starts
 * the chat engine and lets acceptSession() publish the session and arm the next refresh. Login,
 * registration and logout each take a new generation, while restore and refreshes run under the
 * current one; work that resumes after a co_await gives up when its generation has passed. Token
 * renewals come from the timer, from renewRights() or from the REST client through the hooks bound
 * in the constructor.
 */
#include "features/auth/state/auth_controller.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/utils/async.h"
#include "features/auth/data/auth_repository.h"
#include "domain/auth/login_source.h"
#include "features/auth/state/auth_chat_engine.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace orvane {

AuthController::AuthController(AuthRepository& repository, AuthChatEngine& chatEngine,
                               std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), repository_(repository), chatEngine_(chatEngine), clock_(std::move(clock)) {
    qRegisterMetaType<AuthState>();
    // The hooks are bound before restore() because that coroutine starts running at once and its
    // requests may already need them.
    repository_.bindAuthFailureHooks([this] { onApiAuthExpired(); },
                                     [this](const AuthSession& session) { return onApiSessionRefreshed(session); });
    fireAndForget(restore(), QStringLiteral("AuthController.restore"));
}

AuthController::~AuthController() {
    dispose();
    // The hooks capture this, and the repository is only referenced here and may live on, so they
    // are replaced by empty ones.
    repository_.bindAuthFailureHooks({}, {});
}

void AuthController::dispose() {
    cancelTimers();
    disposed_ = true;
    // Coroutines still suspended see an outdated generation when they resume and leave the state
    // alone.
    ++generation_;
}

void AuthController::cancelTimers() {
    refreshTimer_.reset();
    retryTimers_.clear();
}

void AuthController::setState(AuthState state) {
    // After dispose() the state is frozen and listeners hear nothing more.
    if (disposed_) return;
    state_ = std::move(state);
    emit stateChanged(state_);
}

QString AuthController::failureText(std::exception_ptr failure) {
    try {
        // Rethrowing is how an exception_ptr is sorted by type: an ImApiException supplies its own
        // message, anything else goes through the general formatter.
        std::rethrow_exception(failure);
    } catch (const ImApiException& error) {
        return error.message();
    } catch (...) {
        // A transport failure's text form names the client's class and carries the socket's
        // own words over two lines; the user reads why in one sentence instead.
        return formatDesktopApiError(std::current_exception(), QStringLiteral("登录失败，请稍后重试"));
    }
}

QString AuthController::engineFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ImApiException& error) {
        return error.message();
    } catch (...) {
        // Unlike failureText(), this has no sign-in wording to fall back on, since the user is
        // signed in when an engine failure is shown.
        return errorText(std::current_exception());
    }
}

bool AuthController::shouldRefreshAccess(const AuthSession& session, qint64 nowMs) {
    // Without a refresh token there is nothing to renew with, whatever the expiry says. An unknown
    // expiry (zero or less) counts as due, and so does one already past, because the difference is
    // then negative.
    if (session.refreshToken().isEmpty()) return false;
    if (session.accessTokenExpireAt() <= 0) return true;
    return session.accessTokenExpireAt() - nowMs <= kRefreshLeadMs;
}

qint64 AuthController::refreshDelayMs(const AuthSession& session, qint64 nowMs, bool issuedNow) {
    if (session.accessTokenExpireAt() <= 0) return kUnknownExpiryRefreshMs;
    const qint64 remaining = session.accessTokenExpireAt() - nowMs;
    // The timer normally fires kRefreshLeadMs before expiry. Where the cap cuts the wait short,
    // the token is just renewed earlier than needed, and the new session gets its own delay.
    if (remaining > kRefreshLeadMs) return std::min(remaining - kRefreshLeadMs, kMaxRefreshDelayMs);
    // A stored session already within the lead is renewed at once; a fresh one lives only
    // this long, and renewing it at once would renew it again at once, forever.
    if (!issuedNow) return 0;
    // For a fresh token shorter than the lead, the wait is a share of what remains. If nothing
    // remains the product is zero or negative, and the minimum keeps renewals apart.
    return std::max(remaining * kShortLifetimeSharePercent / 100, kMinRenewalDelayMs);
}

QCoro::Task<void> AuthController::restore() {
    // Start-up adopts the current generation instead of taking a new one, so a login begun by the
    // user meanwhile outdates it. The order is stored session, then saved credentials, then the
    // signed-out state.
    const quint64 generation = generation_;
    QPointer<AuthController> self(this);
    try {
        const std::optional<AuthSession> stored = co_await repository_.restore();
        if (!self || !isCurrent(generation)) co_return;
        if (stored) {
            // False marks the token as old: if renewing it fails and it is within the lead, the
            // refresh timer fires at once instead of waiting a share of its lifetime.
            co_await enterSession(*stored, generation, false);
            co_return;
        }
        const SavedLogin saved = co_await repository_.loadSavedLogin();
        if (!self || !isCurrent(generation)) co_return;
        if (!saved.canAutoLogin()) {
            setState(AuthState::signedOut());
            co_return;
        }
        const std::optional<QString> source = co_await resolveSavedLoginSourceAppId(saved.sourceAppId);
        if (!self || !isCurrent(generation)) co_return;
        std::optional<AuthSession> session;
        try {
            session = co_await repository_.login(saved.username, saved.password, true, true, source);
        } catch (...) {
            if (self && isCurrent(generation)) setState(AuthState::failed(failureText(std::current_exception())));
            co_return;
        }
        if (!self || !isCurrent(generation)) co_return;
        co_await enterSession(*session, generation, true);
    } catch (...) {
        // Never leave the start screen up for good.
        if (self && isCurrent(generation)) setState(AuthState::failed(failureText(std::current_exception())));
    }
}

QCoro::Task<std::optional<QString>> AuthController::resolveSavedLoginSourceAppId(QString savedAppId) {
    // A saved id that yields no request id skips the network call. A failed fetch also gives no
    // source, so an unreachable source list does not block the automatic login.
    if (!LoginSource::requestAppId(savedAppId)) co_return std::nullopt;
    try {
        const QList<LoginSource> sources = co_await repository_.fetchLoginSources();
        co_return LoginSource::requestAppId(LoginSource::visibleAppId(savedAppId, LoginSource::withDefault(sources)));
    } catch (...) {
        co_return std::nullopt;
    }
}

// The caller passes in its own generation, so a login overtaken during the refresh or the engine
// start publishes nothing. The session is taken by value because it has to outlive the
// suspensions.
QCoro::Task<void> AuthController::enterSession(AuthSession session, quint64 generation, bool issuedNow) {
    QPointer<AuthController> self(this);
    AuthSession current = std::move(session);
    if (shouldRefreshAccess(current, clock_->nowMs())) {
        try {
            current = co_await repository_.refresh(current);
            // From here the delay is worked out as for a newly issued token, even if the session
            // came from storage.
            issuedNow = true;
        } catch (...) {
            // Entered with the old token; the timer or the 401 path tries again.
        }
        if (!self || !isCurrent(generation)) co_return;
    }
    // The engine is started before the state is published, so listeners learn of the session and
    // any engine error in one change.
    std::optional<QString> engineError = co_await startChatEngine(current);
    if (!self || !isCurrent(generation)) co_return;
    acceptSession(current, issuedNow, std::move(engineError));
}

// Turns a failure into text for the state; an empty optional means that the engine started.
QCoro::Task<std::optional<QString>> AuthController::startChatEngine(AuthSession session) {
    // The session is entered all the same: the failure is shown with a retry, never dropped.
    std::optional<QString> failure;
    try {
        co_await chatEngine_.start(std::move(session));
    } catch (...) {
        failure = engineFailureText(std::current_exception());
        qWarning().noquote() << "chat engine did not start:" << *failure;
    }
    co_return failure;
}

QCoro::Task<void> AuthController::retryChatEngine() {
    if (disposed_ || !state_.session) co_return;
    const quint64 generation = generation_;
    const AuthSession session = *state_.session;
    QPointer<AuthController> self(this);
    std::optional<QString> engineError = co_await startChatEngine(session);
    // Refreshes swap the session without advancing the generation, so the session is compared too;
    // otherwise the result of a start with the old token would be written beside the new one.
    if (!self || !isCurrent(generation) || !state_.session || *state_.session != session) co_return;
    AuthState next = state_;
    next.engineError = std::move(engineError);
    // Only the engine error is replaced. The session and its refresh timer are left as they are.
    setState(std::move(next));
}

void AuthController::acceptSession(const AuthSession& session, bool issuedNow, std::optional<QString> engineError) {
    setState(AuthState::signedIn(session, std::move(engineError)));
    // One refresh timer exists at a time, so each accepted session replaces the timer of the one
    // before. The callback keeps its own copy of the session, which refreshSession() uses to tell
    // whether it is still the current one.
    refreshTimer_.reset();
    const qint64 delay = refreshDelayMs(session, clock_->nowMs(), issuedNow);
    refreshTimer_ = clock_->schedule(delay, [this, session] {
        fireAndForget(refreshSession(session), QStringLiteral("AuthController.refresh"));
    });
}

QCoro::Task<void> AuthController::refreshSession(AuthSession armedFor) {
    // A timer or retry may fire after another path has renewed the session; the refresh tokens
    // then differ and the call does nothing. Signing out ends it the same way, as no session is
    // left.
    if (disposed_ || !state_.session || state_.session->refreshToken() != armedFor.refreshToken()) co_return;
    const quint64 generation = generation_;
    QPointer<AuthController> self(this);
    std::optional<AuthSession> next;
    try {
        next = co_await repository_.refresh(armedFor);
        if (!self || !isCurrent(generation)) co_return;
        // The engine is stopped and started again so that its connection uses the new token. The
        // stop is awaited first, so the two connections do not overlap.
        co_await chatEngine_.stop();
        if (!self || !isCurrent(generation)) co_return;
    } catch (...) {
        // The user stays signed in with the present session while the retry is pending.
        if (self && isCurrent(generation)) armRetry(armedFor);
        co_return;
    }
    std::optional<QString> engineError = co_await startChatEngine(*next);
    if (!self || !isCurrent(generation)) co_return;
    acceptSession(*next, true, std::move(engineError));
}

QCoro::Task<void> AuthController::renewRights() {
    if (disposed_ || !state_.session) co_return;
    const quint64 generation = generation_;
    QPointer<AuthController> self(this);
    const AuthSession current = *state_.session;
    QCoro::Task<AuthSession> renewal = repository_.refresh(current);
    // A failure is not caught here: it reaches whoever awaits renewRights(), and the state and
    // timer stay unchanged.
    const AuthSession next = co_await renewal;
    if (!self || !isCurrent(generation) || !state_.isSignedIn()) co_return;
    chatEngine_.applySession(next);
    // The engine keeps its connection and only receives the new session, so an engine error shown
    // earlier still applies and is carried over.
    acceptSession(next, true, state_.engineError);
}

void AuthController::armRetry(const AuthSession& armedFor) {
    // Calls that have already fired are dropped first, so a long outage with many retries does not
    // make the list grow.
    std::erase_if(retryTimers_, [](const auto& call) { return !call->isActive(); });
    retryTimers_.push_back(clock_->schedule(kRefreshRetryMs, [this, armedFor] {
        fireAndForget(refreshSession(armedFor), QStringLiteral("AuthController.refresh"));
    }));
}

QCoro::Task<void> AuthController::onApiSessionRefreshed(AuthSession session) {
    // Awaited by the REST client: a failure here would count as a failed refresh.
    const quint64 generation = generation_;
    QPointer<AuthController> self(this);
    try {
        const bool stored = co_await repository_.saveSession(session);
        // When saveSession() reports that nothing was stored, or the user has signed out
        // meanwhile, neither the engine nor the state takes the session over.
        if (!stored || !self || !isCurrent(generation) || !state_.isSignedIn()) co_return;
        chatEngine_.applySession(session);
        acceptSession(session, true, state_.engineError);  // the engine was not restarted
    } catch (...) {
        reportUncaughtError(std::current_exception(), QStringLiteral("AuthController.onSessionRefreshed"));
    }
}

void AuthController::onApiAuthExpired() {
    // Several requests can be refused together; once logout() has replaced the signed-in state,
    // later reports are ignored.
    if (disposed_ || !state_.isSignedIn()) return;
    fireAndForget(logout(), QStringLiteral("AuthController.logout"));
}

QCoro::Task<void> AuthController::login(QString username, QString password, bool autoLogin, bool rememberPassword,
                                        std::optional<QString> sourceAppId) {
    // Taking a new generation outdates a restore or login still under way, so of several attempts
    // only the latest can publish its result.
    const quint64 generation = ++generation_;
    QPointer<AuthController> self(this);
    setState(AuthState::working());
    std::optional<AuthSession> session;
    try {
        session = co_await repository_.login(username, password, autoLogin, rememberPassword, sourceAppId);
    } catch (...) {
        if (self && isCurrent(generation)) setState(AuthState::failed(failureText(std::current_exception())));
        co_return;
    }
    if (!self || !isCurrent(generation)) co_return;
    co_await enterSession(*session, generation, true);
}

QCoro::Task<void> AuthController::registerAccount(QString username, QString password) {
    const quint64 generation = ++generation_;
    QPointer<AuthController> self(this);
    setState(AuthState::working());
    std::optional<AuthSession> session;
    try {
        session = co_await repository_.registerAccount(username, password);
    } catch (...) {
        if (self && isCurrent(generation)) setState(AuthState::failed(failureText(std::current_exception())));
        co_return;
    }
    if (!self || !isCurrent(generation)) co_return;
    // The session returned by registration is entered directly, with no separate login.
    co_await enterSession(*session, generation, true);
}

QCoro::Task<void> AuthController::loginWithDesktopQr(AuthSession session, bool autoLogin) {
    const quint64 generation = ++generation_;
    QPointer<AuthController> self(this);
    setState(AuthState::working());
    try {
        // The QR poll has already delivered the session, so no login request is made; it only has
        // to be stored. If storing fails, the session is not entered and the state shows the
        // failure.
        co_await repository_.persistDesktopQrSession(session, autoLogin);
    } catch (...) {
        if (self && isCurrent(generation)) setState(AuthState::failed(failureText(std::current_exception())));
        co_return;
    }
    if (!self || !isCurrent(generation)) co_return;
    co_await enterSession(std::move(session), generation, true);
}

QCoro::Task<DesktopQrLoginChallenge> AuthController::createDesktopQrLogin() {
    // The repository's task is passed straight on: the auth state does not change while a code is
    // waiting, and errors surface in the QR flow that awaits it.
    return repository_.createDesktopQrLogin();
}

QCoro::Task<DesktopQrLoginPoll> AuthController::pollDesktopQrLogin(DesktopQrLoginChallenge challenge) {
    return repository_.pollDesktopQrLogin(std::move(challenge));
}

QCoro::Task<void> AuthController::logout() {
    const quint64 generation = ++generation_;
    QPointer<AuthController> self(this);
    // Timers go first, so that no refresh starts while the engine is being stopped.
    cancelTimers();
    setState(AuthState::working());
    try {
        co_await chatEngine_.stop();
    } catch (...) {
        // The session goes all the same.
    }
    if (!self) co_return;
    try {
        co_await repository_.logout();
    } catch (...) {
        reportUncaughtError(std::current_exception(), QStringLiteral("AuthController.logout"));
    }
    // Reached even if the repository's logout failed, so the user does not stay stuck in the
    // working state; a newer login keeps its own state.
    if (self && isCurrent(generation)) setState(AuthState::signedOut());
}

}  // namespace orvane

#include "moc_auth_controller.cpp"
