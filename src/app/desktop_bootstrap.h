#pragma once

#include "app/startup_services.h"

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The start screen: one small indeterminate ring in the centre.
class BootstrapScreen : public QWidget {
    Q_OBJECT
public:
    explicit BootstrapScreen(QWidget* parent = nullptr);
};

// The failure screen: icon, "桌面端初始化失败" and a "重试" button that is always enabled.
class BootstrapFailureScreen : public QWidget {
    Q_OBJECT
public:
    explicit BootstrapFailureScreen(std::function<void()> onRetry, QWidget* parent = nullptr);
    QPushButton* retryButton() const { return retry_; }

private:
    QPushButton* retry_;
};

// Opens the start-up services while the start screen shows; on failure shows the failure
// screen, on success hands the services to `contentFactory` and shows what it builds.
class DesktopBootstrapView : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*(DesktopDependencies& dependencies, QWidget* parent)>;

    DesktopBootstrapView(QStringList arguments, StartupServiceFactories factories, ContentFactory contentFactory,
                         QWidget* parent = nullptr);
    ~DesktopBootstrapView() override;

    enum class Phase { Waiting, Failed, Ready };
    Phase phase() const { return phase_; }
    bool attemptRunning() const { return running_; }
    int attempts() const { return attempts_; }
    const QString& lastError() const { return lastError_; }
    DesktopDependencies* dependencies() { return dependencies_ ? &*dependencies_ : nullptr; }
    QWidget* currentScreen() const;

    // The failure screen's action. A press while an attempt is still running is ignored:
    // two attempts at once would open the database twice.
    void retry();

    // Quitting: disposes the content and the start-up services and runs the event loop until
    // they are disposed (the database closed, its worker ended) and no attempt is left, for
    // at most `limit`. Meant for after the application's loop has returned, where a disposal
    // merely started would never finish. No attempt starts afterwards. True when all ended.
    bool shutDown(std::chrono::milliseconds limit);

Q_SIGNALS:
    void phaseChanged(DesktopBootstrapView::Phase phase);

private:
    QCoro::Task<void> runAttempt();
    QCoro::Task<DesktopDependencies> initialize();
    void showScreen(Phase phase, QWidget* screen);

    QStringList arguments_;
    StartupServiceFactories factories_;
    ContentFactory contentFactory_;
    QStackedLayout* stack_;
    BootstrapScreen* startScreen_;
    BootstrapFailureScreen* failureScreen_ = nullptr;
    QPointer<QWidget> content_;
    std::optional<DesktopDependencies> dependencies_;
    Phase phase_ = Phase::Waiting;
    bool running_ = false;
    bool shuttingDown_ = false;
    int attempts_ = 0;
    QString lastError_;
};
