/*
 * Shows the start screen, the login screen or the shell according to the sign-in state held in the
 * provider container. The constructor subscribes to theme and sign-in; each sign-in change runs
 * rebuild(), which requests a window mode and lets showScreen() create, switch and drop screens.
 * Application state changes and Hide or Show events of the top-level window both end in
 * onAppLifecycleState(), which pauses or resumes chat. The container is held by reference and must
 * outlive this widget.
 */
#include "app/desktop_root_view.h"

#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "app/composition/sync_providers.h"
#include "app/desktop_bootstrap.h"
#include "app/desktop_sections.h"
#include "app/error_hooks.h"
#include "core/deeplink/desktop_deep_link_service.h"
#include "core/platform/startup_log.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "features/auth/presentation/login_screen.h"
#include "features/upgrade/presentation/desktop_upgrade_startup.h"
#include "shell/desktop_shell.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

using namespace orvane;

namespace {

// Maps Qt's states one to one; Active leaves the switch and shares the final return, which also
// covers a value outside the enum.
RevovuZerizDesktopApp::Lifecycle lifecycleOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationSuspended: return RevovuZerizDesktopApp::Lifecycle::Paused;
    case Qt::ApplicationHidden: return RevovuZerizDesktopApp::Lifecycle::Hidden;
    case Qt::ApplicationInactive: return RevovuZerizDesktopApp::Lifecycle::Inactive;
    case Qt::ApplicationActive: break;
    }
    return RevovuZerizDesktopApp::Lifecycle::Resumed;
}

}  // namespace

RevovuZerizDesktopApp::RevovuZerizDesktopApp(ProviderContainer& container, DesktopWindowManager* window,
                                             DesktopWindowModeApplier::ReadySource initialWindowReady,
                                             QWidget* parent)
    : QWidget(parent), container_(container), windowModes_(window, std::move(initialWindowReady)) {
    installDesktopApiErrorHandlers();
    setAutoFillBackground(true);  // the theme's window colour behind every screen
    // The stack and the start screen must exist before the subscriptions below, because rebuild()
    // switches between them.
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    startScreen_ = new BootstrapScreen(this);
    stack_->addWidget(startScreen_);
    stack_->setCurrentWidget(startScreen_);

    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { onAppLifecycleState(lifecycleOf(state)); });

    // The change-of-user reset listens first, so a new user's screens never see the previous
    // user's state. Creating the sign-in controller starts restoring a stored session.
    // The theme comes before the first screen, so its widgets are polished once, in it.
    subscriptions_.push_back(container_.watch(authSessionCleanupProvider, this, [](const auto&) {}));
    subscriptions_.push_back(container_.watch(themeModeProvider, this, [this](const auto&) { applyTheme(); }));
    subscriptions_.push_back(container_.watch(authControllerProvider, this, [this](const AuthState&) { rebuild(); }));
    bindDeepLinks();
}

RevovuZerizDesktopApp::~RevovuZerizDesktopApp() {
    // Both links are cut first, while the members are still intact: a share code or a window event
    // arriving during teardown would otherwise reach a partly destroyed object. Disconnecting a
    // connection that was never made is harmless.
    QObject::disconnect(shareCodes_);
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void RevovuZerizDesktopApp::bindDeepLinks() {
    if (deepLinksBound_) return;
    deepLinksBound_ = true;
    // After the first frame: subscribe to share codes, then send the ones of the process
    // arguments into the stream.
    QTimer::singleShot(0, this, [this] {
        // The timer has this widget as context, so it does not fire after the widget is gone. An
        // error inside is handled by guarded() under the given name.
        guarded(QStringLiteral("deep link binding"), [this] {
            auto deepLinks = container_.read(desktopDeepLinkServiceProvider);
            if (!deepLinks) return;
            if (!shareCodes_) {
                shareCodes_ = connect(deepLinks.get(), &DesktopDeepLinkService::shareShortCode, this,
                                      [this](const QString& code) {
                                          container_.set(pendingShareShortCodeProvider, OneShotText(code));
                                      });
            }
            // Has to follow the connect: a signal is not stored, so codes from the arguments would
            // be lost without a listener.
            deepLinks->emitInitial();
        });
    });
}

void RevovuZerizDesktopApp::applyTheme() {
    const ThemeMode mode = container_.read(themeModeProvider);
    bool dark = mode == ThemeMode::Dark;
    if (mode == ThemeMode::System) {
        // Qt 6.4 has no colour-scheme hint: follow the platform palette's window colour, read
        // once before any theme of ours replaces it.
        static const bool platformDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
        // QColor lightness runs from 0 to 255, split in the middle: a window colour of 45 counts
        // as dark, one of 240 as light.
        dark = platformDark;
    }
    // appliedDark_ starts empty and an empty optional equals neither true nor false, so the first
    // call applies a theme even when it is the light one. A mode change that gives the same look
    // ends here.
    if (appliedDark_ == dark) return;  // re-polishing every widget for the same look costs
    appliedDark_ = dark;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        (dark ? AppTheme::dark() : AppTheme::light()).applyTo(*app);
    }
}

void RevovuZerizDesktopApp::rebuild() {
    const AuthState state = container_.read(authControllerProvider);
    // Loading wins over a session that may be present. No window mode is requested, so the window
    // keeps its shape, but showScreen() drops an open shell or login screen.
    if (state.isLoading) {
        showScreen(Screen::Start);
        return;
    }
    // A session gives workspace and Shell, no session gives login and Login; the two choices have
    // to stay in step. A repeated call with a session keeps the existing shell, because
    // showScreen() creates one only when there is none.
    const DesktopWindowMode mode = state.session ? DesktopWindowMode::workspace : DesktopWindowMode::login;
    windowModes_.request(mode);
    showScreen(state.session ? Screen::Shell : Screen::Login);
}

void RevovuZerizDesktopApp::showScreen(Screen screen) {
    if (screen != Screen::Shell && shell_) {
        // A new sign-in gets a new shell with fresh state.
        stack_->removeWidget(shell_);
        // Deleted later, not at once, since the change may have been started by code still running
        // inside the shell, such as a sign-out. Clearing the pointer makes the next Shell request
        // build a new one.
        shell_->deleteLater();
        shell_ = nullptr;
    }
    if (screen != Screen::Login && login_) {
        stack_->removeWidget(login_);
        login_->deleteLater();
        login_ = nullptr;
    }
    screen_ = screen;
    switch (screen) {
    case Screen::Start:
        stack_->setCurrentWidget(startScreen_);
        break;
    case Screen::Shell:
        if (!shell_) {
            DesktopShellHooks hooks;
            hooks.upgradeCheck = [](QWidget* context, ProviderContainer& container) {
                checkDesktopUpgrade(context, container);
            };
            shell_ = new DesktopShell(container_, desktopSections(), std::move(hooks), this);
            stack_->addWidget(shell_);
        }
        stack_->setCurrentWidget(shell_);
        break;
    case Screen::Login:
        if (!login_) {
            auto holder = container_.holder(authControllerProvider);
            auto repository = container_.read(authRepositoryProvider);
            login_ = new LoginScreen(*holder->controller(), *repository, Clock::system(), this);
            // Only needed until the first login paint of this object; later login screens get no
            // filter.
            if (!loginPainted_) login_->installEventFilter(this);
            stack_->addWidget(login_);
            // The login sources as the composition root loads them, for as long as this
            // screen lives.
            QPointer<LoginScreen> screen = login_;
            // Replaces the subscription left by an earlier login screen. Inside this block
            // `screen` is the login screen, hiding the parameter of the same name.
            loginSources_.emplace(container_.watch(
                loginSourcesProvider, login_, [screen](const AsyncValue<QList<LoginSource>>& sources) {
                    // The captured QPointer turns null when the screen is deleted, so a late
                    // update is dropped.
                    if (!screen) return;
                    // A value is used first, so a list that is present is shown whatever else the
                    // state reports; only without one do error and loading count.
                    if (const QList<LoginSource>* loaded = sources.valueOrNull()) {
                        screen->setLoginSources(LoginScreen::SourcesStatus::Loaded, *loaded);
                    } else {
                        screen->setLoginSources(sources.hasError() ? LoginScreen::SourcesStatus::Failed
                                                                   : LoginScreen::SourcesStatus::Loading);
                    }
                }));
        }
        stack_->setCurrentWidget(login_);
        break;
    }
    // Follow the top-level window being hidden to the tray or shown again.
    QWidget* top = window();
    // Checked on every switch because window() returns this widget itself until it is placed in
    // another window. The old window loses the filter first, so events from one window at a time
    // are followed.
    if (top && top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
}

void RevovuZerizDesktopApp::onAppLifecycleState(Lifecycle state) {
    guarded(QStringLiteral("lifecycle"), [this, state] {
        // Inactive does not pause: a window that merely loses focus keeps chat running. No earlier
        // state is remembered, so the latest report decides.
        const bool paused = state == Lifecycle::Hidden || state == Lifecycle::Paused;
        container_.read(chatRepositoryProvider)->setBackgroundPaused(paused);
    });
}

bool RevovuZerizDesktopApp::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the widget handles the event, so the log entry marks the start of the
    // first paint, not its end.
    if (watched == login_ && event->type() == QEvent::Paint && !loginPainted_) {
        // Marks in the start-up log how long a start takes to show something usable.
        loginPainted_ = true;
        login_->removeEventFilter(this);
        StartupLog::write(QStringLiteral("login screen first frame"));
    }
    // While this widget is its own top-level window, its Hide and Show are ignored here.
    if (watched == watchedWindow_ && watched != this) {
        if (event->type() == QEvent::Hide) onAppLifecycleState(Lifecycle::Hidden);
        if (event->type() == QEvent::Show) onAppLifecycleState(Lifecycle::Resumed);
    }
    // The base class returns false, so the watched objects still receive their events.
    return QWidget::eventFilter(watched, event);
}

#include "moc_desktop_root_view.cpp"
