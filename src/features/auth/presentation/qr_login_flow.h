#pragma once

// Drives QR-code sign-in for the login screen: requests a challenge, polls its status every
// 1500 ms (never two requests at once), retries a failed challenge every 3 s and signs in
// with the session of a confirmed challenge. Every start and stop advances a generation;
// an answer of an older generation, or one that arrives after stop() or destruction, is
// dropped and starts no timer.

#include "core/utils/clock.h"
#include "domain/auth/desktop_qr_login.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

class AuthController;

class QrLoginFlow : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPollIntervalMs = 1500;
    static constexpr qint64 kRetryDelayMs = 3000;

    // Statuses the flow sets itself; the others come from the server.
    static const QString kLoading;        // "LOADING"
    static const QString kWaitingScan;    // "WAITING_SCAN"
    static const QString kLoadFailed;     // "LOAD_FAILED"

    QrLoginFlow(AuthController& controller, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~QrLoginFlow() override;

    // Starts (or restarts) the flow: a new challenge, then polling. Turns the flow active.
    void start();
    // Leaves QR mode: cancels the timer and drops everything still under way.
    void stop();

    bool isActive() const { return active_; }
    quint64 generation() const { return generation_; }
    const std::optional<DesktopQrLoginChallenge>& challenge() const { return challenge_; }
    const QString& status() const { return status_; }
    const QString& scannerNickname() const { return nickname_; }
    const std::optional<QString>& errorText() const { return error_; }
    bool pollInFlight() const { return pollInFlight_; }
    bool hasPendingTimer() const { return timer_ && timer_->isActive(); }

signals:
    // Any of challenge, status, nickname or error text changed.
    void changed();

private:
    QCoro::Task<void> run(quint64 generation);
    QCoro::Task<void> poll(quint64 generation);
    void schedulePoll(quint64 generation);
    void scheduleRetry(quint64 generation);
    void cancelTimer();
    bool isCurrent(quint64 generation) const { return active_ && generation == generation_; }

    AuthController& controller_;
    std::shared_ptr<Clock> clock_;
    bool active_ = false;
    std::optional<DesktopQrLoginChallenge> challenge_;
    QString status_ = kLoading;
    QString nickname_;
    std::optional<QString> error_;
    quint64 generation_ = 0;
    bool pollInFlight_ = false;
    // The one timer slot: the periodic poll or the one-shot retry.
    std::unique_ptr<ScheduledCall> timer_;
};

}  // namespace orvane
