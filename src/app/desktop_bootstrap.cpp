#include "app/desktop_bootstrap.h"

#include "app/desktop_locale.h"
#include "core/errors/app_errors.h"
#include "core/platform/startup_log.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRingSize = 24;
constexpr int kRingStroke = 2;
constexpr int kRingStepMs = 16;
constexpr int kFailureIconSize = 32;
constexpr int kRetryIconSize = 18;
constexpr int kGap = 12;
// How often quitting looks whether the disposal has finished.
constexpr int kShutdownPollMs = 5;
constexpr char32_t kFailureIconCodePoint = 57463;
constexpr char32_t kRetryIconCodePoint = 57669;

// A small indeterminate progress ring.
class BusyRing : public QWidget {
public:
    explicit BusyRing(QWidget* parent) : QWidget(parent) {
        setFixedSize(kRingSize, kRingSize);
        timer_.setInterval(kRingStepMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 6) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), kRingStroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF box = QRectF(rect()).adjusted(kRingStroke, kRingStroke, -kRingStroke, -kRingStroke);
        painter.drawArc(box, -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

QFont iconFont(int pixelSize) {
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* iconLabel(char32_t codePoint, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(QString::fromUcs4(&codePoint, 1), parent);
    QFont font = iconFont(pixelSize);
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

BootstrapScreen::BootstrapScreen(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new BusyRing(this), 0, Qt::AlignCenter);
    layout->addStretch();
}

BootstrapFailureScreen::BootstrapFailureScreen(std::function<void()> onRetry, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(iconLabel(kFailureIconCodePoint, kFailureIconSize, this), 0, Qt::AlignCenter);
    layout->addSpacing(kGap);
    auto* title = new QLabel(QStringLiteral("桌面端初始化失败"), this);
    title->setObjectName(QStringLiteral("bootstrapFailureTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addSpacing(kGap);
    retry_ = new QPushButton(QStringLiteral("重试"), this);
    retry_->setObjectName(QStringLiteral("bootstrapRetryButton"));
    const char32_t code = kRetryIconCodePoint;
    QPixmap glyph(kRetryIconSize, kRetryIconSize);
    glyph.fill(Qt::transparent);
    {
        QPainter painter(&glyph);
        painter.setFont(iconFont(kRetryIconSize));
        painter.setPen(AppTheme::light().colors().onPrimary);  // the start-up screens are always light
        painter.drawText(glyph.rect(), Qt::AlignCenter, QString::fromUcs4(&code, 1));
    }
    retry_->setIcon(QIcon(glyph));
    QObject::connect(retry_, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry) onRetry();
    });
    layout->addWidget(retry_, 0, Qt::AlignCenter);
    layout->addStretch();
}

DesktopBootstrapView::DesktopBootstrapView(QStringList arguments, StartupServiceFactories factories,
                                           ContentFactory contentFactory, QWidget* parent)
    : QWidget(parent),
      arguments_(std::move(arguments)),
      factories_(std::move(factories)),
      contentFactory_(std::move(contentFactory)) {
    // The start-up screens' own frame: the light theme and Chinese with Qt's translations
    // before any screen is made.
    installDesktopLocale();
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    startScreen_ = new BootstrapScreen(this);
    // The ring needs the palette only; the style sheet waits for screens with controls.
    startScreen_->setPalette(AppTheme::light().palette());
    startScreen_->setAutoFillBackground(true);
    stack_->addWidget(startScreen_);
    stack_->setCurrentWidget(startScreen_);
    // The first attempt starts with the first pass of the event loop, once the view is in
    // place, as the first build would.
    running_ = true;
    QTimer::singleShot(0, this, [this] {
        if (shuttingDown_) {
            running_ = false;
            return;
        }
        orvane::fireAndForget(runAttempt(), QStringLiteral("bootstrap"));
        // The icon font (whatever draws a glyph first loads it anyway) is read while the store
        // opens on its worker thread, instead of before the store starts opening.
        AppTheme::ensureResources();
    });
}

DesktopBootstrapView::~DesktopBootstrapView() {
    if (content_) delete content_;
    if (dependencies_) {
        auto owned = std::make_shared<DesktopDependencies>(std::move(*dependencies_));
        dependencies_.reset();
        orvane::fireAndForget(
            [](std::shared_ptr<DesktopDependencies> deps) -> QCoro::Task<void> { co_await deps->dispose(); }(owned),
            QStringLiteral("bootstrap dispose"));
    }
}

bool DesktopBootstrapView::shutDown(std::chrono::milliseconds limit) {
    shuttingDown_ = true;
    if (content_) delete content_;
    auto disposed = std::make_shared<bool>(!dependencies_);
    if (dependencies_) {
        auto owned = std::make_shared<DesktopDependencies>(std::move(*dependencies_));
        dependencies_.reset();
        orvane::fireAndForget(
            [](std::shared_ptr<DesktopDependencies> deps, std::shared_ptr<bool> done) -> QCoro::Task<void> {
                std::exception_ptr failure;
                try {
                    co_await deps->dispose();
                } catch (...) {
                    failure = std::current_exception();
                }
                *done = true;
                if (failure) std::rethrow_exception(failure);
            }(std::move(owned), disposed),
            QStringLiteral("bootstrap dispose"));
    }
    const auto settled = [this, disposed] { return *disposed && !running_; };
    if (!settled()) {
        // The disposal and any running attempt resume through queued events: a loop of our
        // own delivers them, polled so that the limit holds whatever arrives.
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (settled() || clock.elapsed() >= limit.count()) loop.quit();
        });
        poll.start(kShutdownPollMs);
        loop.exec();
    }
    const bool done = settled();
    StartupLog::write(done ? QStringLiteral("startup dependencies disposed")
                           : QStringLiteral("startup dependencies not disposed in time"));
    return done;
}

QWidget* DesktopBootstrapView::currentScreen() const { return stack_->currentWidget(); }

void DesktopBootstrapView::retry() {
    if (running_ || shuttingDown_ || phase_ == Phase::Ready) return;
    orvane::fireAndForget(runAttempt(), QStringLiteral("bootstrap retry"));
}

QCoro::Task<void> DesktopBootstrapView::runAttempt() {
    QPointer<DesktopBootstrapView> self(this);
    running_ = true;
    ++attempts_;
    std::optional<DesktopDependencies> deps;
    std::exception_ptr failure;
    try {
        deps.emplace(co_await initialize());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->shuttingDown_) {
        // Quitting (or gone) while the services were being made: they are disposed at once.
        if (deps) co_await deps->dispose();
        if (self) running_ = false;
        co_return;
    }
    running_ = false;
    if (failure) {
        lastError_ = errorText(failure);
        // Built on the first failure only: a start that succeeds never pays for it.
        if (!failureScreen_) {
            failureScreen_ = new BootstrapFailureScreen([this] { retry(); }, this);
            AppTheme::light().applyTo(failureScreen_);
            stack_->addWidget(failureScreen_);
        }
        showScreen(Phase::Failed, failureScreen_);
        co_return;
    }
    dependencies_ = std::move(deps);
    QWidget* content = contentFactory_ ? contentFactory_(*dependencies_, this) : new QWidget(this);
    content_ = content;
    stack_->addWidget(content);
    showScreen(Phase::Ready, content);
}

void DesktopBootstrapView::showScreen(Phase phase, QWidget* screen) {
    phase_ = phase;
    stack_->setCurrentWidget(screen);
    Q_EMIT phaseChanged(phase);
}

QCoro::Task<DesktopDependencies> DesktopBootstrapView::initialize() {
    DesktopDependencies deps;
    std::exception_ptr failure;
    try {
        StartupLog::write(QStringLiteral("open local database"));
        deps.database = co_await orvane::callHeld(factories_.openDatabase);
        StartupLog::write(QStringLiteral("local database opened"));

        deps.preferences = co_await orvane::callHeld(factories_.loadPreferences);
        StartupLog::write(QStringLiteral("preferences store loaded"));

        deps.lifecycle = factories_.createLifecycle(*deps.preferences);
        std::exception_ptr lifecycleFailure;
        try {
            co_await deps.lifecycle->initialize();
        } catch (...) {
            lifecycleFailure = std::current_exception();
        }
        if (lifecycleFailure) {
            // Tray and close handling may be missing; the rest of the client works.
            StartupLog::write(QStringLiteral("lifecycle controller initialize failed: ") + errorText(lifecycleFailure));
        }

        deps.notifications = factories_.createNotifications();
        co_await deps.notifications->initialize();
        StartupLog::write(QStringLiteral("notification service initialized"));

        deps.deepLinks = factories_.createDeepLinks(arguments_);
        StartupLog::write(QStringLiteral("startup dependencies ready"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        StartupLog::write(QStringLiteral("startup dependencies failed"));
        if (deps.lifecycle) deps.lifecycle->dispose();
        if (deps.database) co_await deps.database->close();
        std::rethrow_exception(failure);
    }
    co_return deps;
}

#include "moc_desktop_bootstrap.cpp"
