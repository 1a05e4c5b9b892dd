#pragma once

#include "app/desktop_window_mode.h"
#include "core/state/provider_container.h"

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class DesktopWindowManager;
#include "features/auth/presentation/login_screen.h"

// The root of the signed-in and signed-out screens: the start screen while sign-in works,
// the login screen without a session, the desktop shell with one. The window takes the
// matching shape, the chat engine pauses while the application is in the background, and
// share codes from deep links become pending requests for the shell.
class RevovuZerizDesktopApp : public QWidget {
    Q_OBJECT
public:
    enum class Screen { Start, Login, Shell };

    RevovuZerizDesktopApp(orvane::ProviderContainer& container, DesktopWindowManager* window,
                          DesktopWindowModeApplier::ReadySource initialWindowReady, QWidget* parent = nullptr);
    ~RevovuZerizDesktopApp() override;

    Screen screen() const { return screen_; }
    QWidget* currentScreen() const { return stack_->currentWidget(); }
    const DesktopWindowModeApplier& windowModes() const { return windowModes_; }

    // The application's lifecycle: hidden or paused pauses the chat engine, anything else
    // resumes it.
    enum class Lifecycle { Resumed, Inactive, Hidden, Paused, Detached };
    void onAppLifecycleState(Lifecycle state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void bindDeepLinks();
    void applyTheme();
    void showScreen(Screen screen);

    orvane::ProviderContainer& container_;
    DesktopWindowModeApplier windowModes_;
    QStackedLayout* stack_;
    QWidget* startScreen_;
    QPointer<QWidget> shell_;
    QPointer<orvane::LoginScreen> login_;
    Screen screen_ = Screen::Start;
    bool deepLinksBound_ = false;
    bool loginPainted_ = false;
    std::optional<bool> appliedDark_;
    QMetaObject::Connection shareCodes_;
    std::vector<orvane::Subscription> subscriptions_;
    std::optional<orvane::Subscription> loginSources_;
    QPointer<QWidget> watchedWindow_;
};
