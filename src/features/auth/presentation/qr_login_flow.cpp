/*
 * Runs QR sign-in as coroutines tied to a generation number. start() takes a new number and
 * launches run(), which fetches a challenge, makes the first poll itself and then hands over to a
 * repeating timer; if the challenge cannot be had, a one-shot timer calls start() again. Code that
 * resumes after a co_await first checks that the object still exists, then that its generation
 * still counts, because start(), stop() or the destructor may have run meanwhile.
 */
#include "features/auth/presentation/qr_login_flow.h"

#include "core/utils/async.h"
#include "features/auth/state/auth_controller.h"

#include <QPointer>

namespace orvane {

const QString QrLoginFlow::kLoading = QStringLiteral("LOADING");
const QString QrLoginFlow::kWaitingScan = QStringLiteral("WAITING_SCAN");
const QString QrLoginFlow::kLoadFailed = QStringLiteral("LOAD_FAILED");

QrLoginFlow::QrLoginFlow(AuthController& controller, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), controller_(controller), clock_(clock ? std::move(clock) : Clock::system()) {}

// The timer callbacks hold a bare this, so the timer must not outlive the flow.
QrLoginFlow::~QrLoginFlow() { cancelTimer(); }

void QrLoginFlow::start() {
    cancelTimer();
    const quint64 generation = ++generation_;
    active_ = true;
    challenge_.reset();
    status_ = kLoading;
    nickname_.clear();
    error_.reset();
    emit changed();
    fireAndForget(run(generation), QStringLiteral("qr login start"));
}

void QrLoginFlow::stop() {
    cancelTimer();
    ++generation_;
    active_ = false;
}

QCoro::Task<void> QrLoginFlow::run(quint64 generation) {
    QPointer<QrLoginFlow> self(this);
    std::exception_ptr failure;
    try {
        auto created = controller_.createDesktopQrLogin();
        DesktopQrLoginChallenge challenge = co_await std::move(created);
        if (!self || !isCurrent(generation)) co_return;
        challenge_ = std::move(challenge);
        status_ = kWaitingScan;
        emit changed();

        auto first = poll(generation);
        co_await std::move(first);
        if (!self || !isCurrent(generation)) co_return;
        // None of the timers is armed during the first poll, so poll() had nothing to cancel;
        // without this check a finished challenge would be polled again.
        if (status_ == QLatin1String("AUTHORIZED") || status_ == QLatin1String("REJECTED") ||
            status_ == QLatin1String("EXPIRED"))
            co_return;
        schedulePoll(generation);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed first poll does not end up here, since poll() catches its own errors and polling
    // simply goes on.
    if (!self || generation != generation_) co_return;
    status_ = kLoadFailed;
    error_ = AuthController::failureText(failure);
    emit changed();
    scheduleRetry(generation);
}

QCoro::Task<void> QrLoginFlow::poll(quint64 generation) {
    // The in-flight flag is shared by all generations: after a quick restart an old request can
    // still hold it, the new first poll then returns at once, and the timer asks again 1500 ms
    // later.
    if (pollInFlight_ || !challenge_ || !active_) co_return;
    QPointer<QrLoginFlow> self(this);
    pollInFlight_ = true;
    try {
        auto request = controller_.pollDesktopQrLogin(*challenge_);
        DesktopQrLoginPoll answer = co_await std::move(request);
        if (!self) co_return;
        if (!isCurrent(generation)) {
            // The flag is cleared even for an outdated answer, or the newer generation could not
            // poll.
            pollInFlight_ = false;
            co_return;
        }
        status_ = answer.status;
        nickname_ = answer.scannerNickname;
        error_.reset();
        emit changed();
        if (answer.isTerminal()) cancelTimer();
        if (answer.status == QLatin1String("AUTHORIZED") && answer.login) {
            // Signing in replaces the login screen, and this flow with it.
            auto signIn = controller_.loginWithDesktopQr(*answer.login, answer.autoLogin);
            co_await std::move(signIn);
            if (!self) co_return;
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self) co_return;
        if (isCurrent(generation)) {
            // Status and challenge stay as they were, so the code remains on screen beside the
            // error until a later poll clears it.
            error_ = AuthController::failureText(failure);
            emit changed();
        }
    }
    pollInFlight_ = false;
}

void QrLoginFlow::schedulePoll(quint64 generation) {
    cancelTimer();
    timer_ = clock_->schedule(kPollIntervalMs, [this, generation] {
        if (!isCurrent(generation)) return;
        // Re-arm first: a tick that finds a poll under way is lost, not queued.
        schedulePoll(generation);
        fireAndForget(poll(generation), QStringLiteral("qr login poll"));
    });
}

void QrLoginFlow::scheduleRetry(quint64 generation) {
    cancelTimer();
    timer_ = clock_->schedule(kRetryDelayMs, [this, generation] {
        if (isCurrent(generation)) start();
    });
}

void QrLoginFlow::cancelTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

}  // namespace orvane

#include "moc_qr_login_flow.cpp"
