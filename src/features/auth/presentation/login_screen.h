#pragma once

// The login screen: password sign-in with a choice of login source and the remember-password
// and auto-login options, QR-code sign-in, and the registration dialog. It signs in only
// through the sign-in controller and reads the remembered login from the repository; it
// stores nothing itself. The root view shows it while there is no session and no sign-in is
// under way, and builds a new one after a failed sign-in.

#include "core/utils/clock.h"
#include "domain/auth/login_source.h"
#include "features/auth/presentation/registration_dialog.h"
#include "features/auth/state/auth_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class AppPrimaryButton;
class AppProgressSpinner;
class AppSelect;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace orvane {

class AuthController;
class AuthRepository;
class QrLoginFlow;
class QrLoginPanel;
class RegistrationDialog;

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 368;
    static constexpr int kLogoSide = 72;

    // Where the login sources stand: the select offers the default source alone until they
    // have arrived, and also when they failed.
    enum class SourcesStatus { Loading, Loaded, Failed };

    // Neither reference is owned. The screen loads the remembered login as it is created;
    // `clock` times the QR polls and retries.
    LoginScreen(AuthController& controller, AuthRepository& repository, std::shared_ptr<Clock> clock,
                QWidget* parent = nullptr);
    ~LoginScreen() override;

    // Hands the screen the login sources (the composition root's login sources as they
    // load); until then the select offers the default source alone. The default source is
    // put first whether or not `sources` holds it.
    void setLoginSources(SourcesStatus status, const QList<LoginSource>& sources = {});

    bool isQrMode() const { return qrMode_; }
    // Whether the remembered login has been applied to the fields.
    bool savedLoginLoaded() const { return savedLoginLoaded_; }
    void switchMode();
    void submit();
    // Opens the registration dialog (window-modal, returns at once); an accepted dialog
    // registers through the controller.
    void openRegistration();

    // State and parts, for tests and the root view.
    const QString& chosenSourceId() const { return chosenSourceId_; }
    bool rememberPassword() const;
    bool autoLogin() const;
    bool passwordHidden() const;
    QString accountError() const;
    QString passwordError() const;
    // The failure text shown (empty when none), whole and as its line shows it.
    QString errorText() const;
    QString shownErrorText() const;
    QString sourcesNote() const;
    QLineEdit* accountField() const { return account_; }
    QLineEdit* passwordField() const { return password_; }
    QAction* passwordToggle() const { return eyeAction_; }
    QCheckBox* rememberBox() const { return rememberBox_; }
    QCheckBox* autoLoginBox() const { return autoLoginBox_; }
    AppSelect* sourceSelect() const { return sourceSelect_; }
    AppPrimaryButton* loginButton() const { return loginButton_; }
    bool loginSpinnerShown() const;
    QPushButton* registerButton() const { return registerButton_; }
    QPushButton* modeButton() const { return modeButton_; }
    // Null until the QR mode is first chosen.
    QrLoginPanel* qrPanel() const { return qrPanel_; }
    QrLoginFlow* qrFlow() const { return qrFlow_; }
    // The registration dialog while it is open.
    RegistrationDialog* registrationDialog() const { return registration_; }

signals:
    // The remembered login has been applied to the fields (may come during construction).
    void savedLoginApplied();

private:
    QWidget* buildAccountForm(QWidget* parent);
    QrLoginPanel* ensureQrPanel();
    QCoro::Task<void> loadSavedLogin();
    void applyAuthState(const AuthState& state);
    QList<LoginSource> currentSources() const;
    void refreshSourceSelect();
    void setPasswordHidden(bool hidden);
    void setFieldError(QLineEdit* field, QLabel* label, const QString& message);
    void refreshQrPanel();

    AuthController& controller_;
    AuthRepository& repository_;
    std::shared_ptr<Clock> clock_;

    QString chosenSourceId_;
    SourcesStatus sourcesStatus_ = SourcesStatus::Loading;
    QList<LoginSource> serverSources_;
    bool qrMode_ = false;
    bool loading_ = false;
    bool savedLoginLoaded_ = false;

    QStackedWidget* modeStack_ = nullptr;
    QWidget* accountForm_ = nullptr;
    AppSelect* sourceSelect_ = nullptr;
    QLabel* sourcesNote_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLabel* accountError_ = nullptr;
    QLineEdit* password_ = nullptr;
    QAction* eyeAction_ = nullptr;
    QLabel* passwordError_ = nullptr;
    QCheckBox* rememberBox_ = nullptr;
    QCheckBox* autoLoginBox_ = nullptr;
    QWidget* error_ = nullptr;
    AppPrimaryButton* loginButton_ = nullptr;
    AppProgressSpinner* loginSpinner_ = nullptr;
    QPushButton* registerButton_ = nullptr;
    QPushButton* modeButton_ = nullptr;
    QrLoginPanel* qrPanel_ = nullptr;
    QrLoginFlow* qrFlow_ = nullptr;
    QPointer<RegistrationDialog> registration_;
};

}  // namespace orvane
