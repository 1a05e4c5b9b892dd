#pragma once

// "注册账号": account and password for a new account. "注册" accepts the dialog only when
// the input passes the rules; otherwise the rule's message shows under its field and the
// dialog stays open, so the user learns why nothing happened.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane {

class RegistrationDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kMinPasswordLength = 6;

    static const QString kUsernameRuleMessage;  // "账号需为 3-30 位字母、数字或下划线"
    static const QString kPasswordRuleMessage;  // "密码至少 6 位"

    explicit RegistrationDialog(QWidget* parent = nullptr);

    // The account text, trimmed, and the password as typed (valid once accepted).
    QString username() const;
    QString password() const;

    // The rule messages: empty when the input passes.
    static QString usernameProblem(const QString& accountText);
    static QString passwordProblem(const QString& passwordText);

    QLineEdit* usernameField() const { return username_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* registerButton() const { return registerButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // The messages shown now (empty when hidden).
    QString usernameError() const;
    QString passwordError() const;

private:
    void submit();

    QLineEdit* username_;
    QLineEdit* password_;
    QLabel* usernameError_;
    QLabel* passwordError_;
    QPushButton* cancelButton_;
    QPushButton* registerButton_;
};

}  // namespace orvane
