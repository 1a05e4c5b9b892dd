#pragma once

// The account pages of the profile workspace: the profile editor with the presence control,
// account security (password, phone, e-mail, deactivation) and the signed-in devices.

#include "core/state/provider_container.h"
#include "domain/account/account_models.h"
#include "domain/profile/user_profile.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class AppAvatarPicker;

namespace orvane {

class AppFormSubmit;
class PaneFrame;

// The four presence statuses; a choice moves the selection once the server took it. It
// starts from the status the server states, else "在线".
class PresenceControl : public QWidget {
    Q_OBJECT
public:
    PresenceControl(ProviderContainer& container, int initial, QWidget* parent = nullptr);
    int selected() const { return selected_; }
    QPushButton* button(int status) const;
    void choose(int status);

private:
    void showSelection();

    ProviderContainer& container_;
    int selected_;
    bool busy_ = false;
    std::vector<QPushButton*> buttons_;
};

// "编辑个人资料": avatar, nickname, signature and gender. "保存" keeps the dialog open until the
// server answered; a failure stays in the dialog with what was typed.
class ProfileEditDialog : public QDialog {
    Q_OBJECT
public:
    ProfileEditDialog(ProviderContainer& container, const UserProfile& profile, QWidget* parent = nullptr);
    QLineEdit* nickname() const { return nickname_; }
    QPlainTextEdit* signature() const { return signature_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* errorLabel() const { return error_; }
    AppAvatarPicker* picker() const { return picker_; }
    void setGender(int gender);
    int gender() const;
    QCoro::Task<void> submit();

private:
    ProviderContainer& container_;
    QString avatarUrl_;
    AppAvatarPicker* picker_;
    QLineEdit* nickname_;
    QPlainTextEdit* signature_;
    QButtonGroup* genders_;
    QLabel* error_;
    QPushButton* save_;
    AppFormSubmit* form_;
};

class ProfileEditorPane : public QWidget {
    Q_OBJECT
public:
    explicit ProfileEditorPane(ProviderContainer& container, QWidget* parent = nullptr);
    PaneFrame* frame() const { return frame_; }
    PresenceControl* presence() const;
    // Opens the editor (also the "编辑资料" button).
    void editProfile();

private:
    ProviderContainer& container_;
    PaneFrame* frame_;
    std::optional<UserProfile> shown_;
    Subscription subscription_;
};

// Two text fields with "取消" and a confirming button ("保存", or the red "确认注销" for a
// dangerous action). The check decides whether the fields are sent, dropped quietly or
// refused with a message; sending keeps the dialog open until the answer, and a failure
// stays in the dialog.
class TwoFieldDialog : public QDialog {
    Q_OBJECT
public:
    struct Check {
        enum Kind { send, drop, refuse } kind = send;
        QString message;
    };
    struct Options {
        QString title;
        QString firstLabel;
        QString secondLabel;
        bool obscure = false;
        bool danger = false;
        std::function<Check(const QString& first, const QString& second)> check;
        std::function<QCoro::Task<void>(QString first, QString second)> send;
    };
    TwoFieldDialog(Options options, QWidget* parent = nullptr);
    QLineEdit* first() const { return first_; }
    QLineEdit* second() const { return second_; }
    QPushButton* confirmButton() const { return confirm_; }
    QLabel* errorLabel() const { return error_; }
    // True once the fields were sent and the server took them.
    bool sent() const { return sent_; }
    QCoro::Task<void> confirm();

private:
    Options options_;
    QLineEdit* first_;
    QLineEdit* second_;
    QLabel* error_;
    QPushButton* confirm_;
    bool sent_ = false;
};

class AccountSecurityPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinPasswordLength = 6;
    explicit AccountSecurityPane(ProviderContainer& container, QWidget* parent = nullptr);
    PaneFrame* frame() const { return frame_; }
    void changePassword();
    // The phone number (or else the e-mail address) with its verification code.
    void changeContact(bool phone);
    void deactivate();

private:
    // Runs the dialog; after a send the pane shows `done` (when not empty) and runs `after`.
    void runDialog(TwoFieldDialog::Options options, QString done, std::function<QCoro::Task<void>()> after = {});

    ProviderContainer& container_;
    PaneFrame* frame_;
};

class DeviceManagementPane : public QWidget {
    Q_OBJECT
public:
    explicit DeviceManagementPane(ProviderContainer& container, QWidget* parent = nullptr);
    PaneFrame* frame() const { return frame_; }
    QPushButton* kickOthersButton() const { return kickOthers_; }
    void kickDevice(const QString& deviceKey, QAbstractButton* button = nullptr);
    void kickOtherDevices();

    // The icon of a platform: a phone for Android and iOS, a monitor for everything else.
    static char32_t deviceIcon(const QString& platform);
    static QString deviceSubtitle(const AccountDevice& device);

private:
    QWidget* deviceList(const QList<AccountDevice>& devices);

    ProviderContainer& container_;
    PaneFrame* frame_;
    QPushButton* kickOthers_;
    Subscription subscription_;
};

// The signed-in user's id; empty without a session.
QString signedInUserId(ProviderContainer& container);

}  // namespace orvane
