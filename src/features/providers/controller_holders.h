/*
 * Bridges signal-driven controllers to StateHolder. A holder starts from the state its controller
 * has at construction, then passes emissions to setState until its destructor cuts the connection.
 * Most of this sits in ControllerHolder, whose subclasses name the signal; the sign-in holder has
 * its own copy because it can exist without a controller.
 */
#pragma once

// State holders over the application's QObject controllers: each follows its controller's
// change signal, so that the controller's state is the provider's value.

#include "core/platform/desktop_general_prefs.h"
#include "core/platform/desktop_shortcuts.h"
#include "core/platform/desktop_user_state.h"
#include "core/state/state_holder.h"
#include "features/auth/state/auth_controller.h"
#include "features/auth/state/auth_state.h"

#include <QObject>

#include <memory>

namespace orvane {

template <typename C, typename S>
class ControllerHolder : public StateHolder<S> {
public:
    ControllerHolder(std::shared_ptr<C> controller, S initial)
        : StateHolder<S>(std::move(initial)), controller_(std::move(controller)) {}
    // The controller is shared and may outlive the holder, and the connected lambda holds a bare
    // this, so without the disconnect a later emission would reach a destroyed holder.
    ~ControllerHolder() override { QObject::disconnect(connection_); }

    C& controller() const { return *controller_; }
    C* operator->() const { return controller_.get(); }
    const std::shared_ptr<C>& shared() const { return controller_; }

protected:
    // Call it once, from the derived constructor: connection_ keeps one handle, so a second call
    // would leave the first connection beyond the destructor's reach. A rail width change to 240
    // arrives as next and ends as setState(240).
    template <typename Signal>
    void follow(Signal signal) {
        connection_ = QObject::connect(controller_.get(), signal, controller_.get(),
                                       [this](const S& next) { this->setState(next); });
    }

private:
    std::shared_ptr<C> controller_;
    QMetaObject::Connection connection_;
};

// The sign-in controller. The holder made without a controller only carries states that
// are published to it (tests, and screens shown before sign-in exists).
class AuthControllerHolder : public StateHolder<AuthState> {
public:
    // The controller must not be null. Its state is read while the base is built, before the
    // member takes the pointer over, so the move does not empty it too soon.
    explicit AuthControllerHolder(std::shared_ptr<AuthController> controller)
        : StateHolder<AuthState>(controller->state()), controller_(std::move(controller)) {
        connection_ = QObject::connect(controller_.get(), &AuthController::stateChanged, controller_.get(),
                                       [this](const AuthState& next) { setState(next); });
    }
    explicit AuthControllerHolder(AuthState initial) : StateHolder<AuthState>(std::move(initial)) {}
    // Disconnects first, so nothing emitted during dispose reaches a holder being destroyed.
    // Without a controller the handle is empty and disconnect does nothing.
    ~AuthControllerHolder() override {
        QObject::disconnect(connection_);
        if (controller_) controller_->dispose();
    }

    AuthController* controller() const { return controller_.get(); }
    AuthController* operator->() const { return controller_.get(); }
    void publish(AuthState next) { setState(std::move(next)); }

private:
    std::shared_ptr<AuthController> controller_;
    QMetaObject::Connection connection_;
};

class SelectedCompanyHolder : public ControllerHolder<SelectedCompanyController, std::optional<QString>> {
public:
    // controller is copied, not moved, into the base: the order of the two arguments is
    // unspecified, so a move could empty it before value() is called.
    explicit SelectedCompanyHolder(std::shared_ptr<SelectedCompanyController> controller)
        : ControllerHolder(controller, controller->value()) {
        follow(&SelectedCompanyController::changed);
    }
};

class ThemeModeHolder : public ControllerHolder<ThemeModeController, ThemeMode> {
public:
    explicit ThemeModeHolder(std::shared_ptr<ThemeModeController> controller)
        : ControllerHolder(controller, controller->value()) {
        follow(&ThemeModeController::changed);
    }
};

class RailWidthHolder : public ControllerHolder<RailWidthController, double> {
public:
    explicit RailWidthHolder(std::shared_ptr<RailWidthController> controller)
        : ControllerHolder(controller, controller->value()) {
        follow(&RailWidthController::changed);
    }
    // Runs before the base destructor, so the controller is still held and connected while it is
    // disposed.
    ~RailWidthHolder() override { controller().dispose(); }
};

class DesktopGeneralPrefsHolder : public ControllerHolder<DesktopGeneralPrefs, DesktopGeneralPrefsState> {
public:
    explicit DesktopGeneralPrefsHolder(std::shared_ptr<DesktopGeneralPrefs> prefs)
        : ControllerHolder(prefs, prefs->state()) {
        follow(&DesktopGeneralPrefs::changed);
    }
};

class DesktopShortcutPrefsHolder : public ControllerHolder<DesktopShortcutPrefs, DesktopShortcutPrefsState> {
public:
    explicit DesktopShortcutPrefsHolder(std::shared_ptr<DesktopShortcutPrefs> prefs)
        : ControllerHolder(prefs, prefs->state()) {
        follow(&DesktopShortcutPrefs::changed);
    }
};

}  // namespace orvane
