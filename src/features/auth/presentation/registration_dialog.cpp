/*
 * Asks for an account name and password and closes with accept() only when both pass their rules.
 * The register button leads to submit(), which runs the two static rule checks, puts any message
 * under its field and moves the focus to the first field at fault. Editing a field clears its
 * message, and the rules are not checked again until the next submit. Creating the account is left
 * to the caller, which reads username() and password() after acceptance.
 */
#include "features/auth/presentation/registration_dialog.h"

#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

namespace orvane {
namespace {

// ASCII only and anchored at both ends: "ab" is too short, "ab_1" passes, and "ab-1" fails on the
// hyphen.
const QRegularExpression kUsernamePattern(QStringLiteral("^[a-zA-Z0-9_]{3,30}$"));

QLabel* makeErrorLabel(QWidget* parent) {
    auto* label = plainLabel({}, parent);
    label->setProperty("role", QStringLiteral("fieldError"));
    // A hidden label takes no room in the layout, so the dialog gains a line only when there is a
    // message.
    label->hide();
    return label;
}

void showError(QLineEdit* field, QLabel* label, const QString& message) {
    label->setText(message);
    label->setVisible(!message.isEmpty());
    // Style sheet rules that select on a dynamic property are not re-evaluated when it changes;
    // unpolishing and polishing the field applies them again. An empty message takes the same path
    // and removes the error look.
    field->setProperty("error", !message.isEmpty());
    field->style()->unpolish(field);
    field->style()->polish(field);
}

}  // namespace

const QString RegistrationDialog::kUsernameRuleMessage = QStringLiteral("账号需为 3-30 位字母、数字或下划线");
const QString RegistrationDialog::kPasswordRuleMessage = QStringLiteral("密码至少 6 位");

RegistrationDialog::RegistrationDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("注册账号"));
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);

    auto* title = plainLabel(QStringLiteral("注册账号"), this);
    title->setProperty("role", QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    layout->addSpacing(8);

    username_ = new QLineEdit(this);
    username_->setPlaceholderText(QStringLiteral("账号（3-30 位字母、数字或下划线）"));
    username_->setAccessibleName(username_->placeholderText());
    layout->addWidget(username_);
    usernameError_ = makeErrorLabel(this);
    layout->addWidget(usernameError_);

    password_ = new QLineEdit(this);
    password_->setPlaceholderText(QStringLiteral("密码（6-32 位）"));
    password_->setAccessibleName(password_->placeholderText());
    password_->setEchoMode(QLineEdit::Password);
    layout->addWidget(password_);
    passwordError_ = makeErrorLabel(this);
    layout->addWidget(passwordError_);

    layout->addSpacing(12);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
    registerButton_ = new QPushButton(QStringLiteral("注册"), this);
    // Enter in either field presses this button and so goes through the same checks as a click.
    registerButton_->setDefault(true);
    styleDialogButtons(cancelButton_, registerButton_);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(registerButton_);
    layout->addLayout(buttons);

    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(registerButton_, &QPushButton::clicked, this, [this] { submit(); });
    // A corrected field loses its message as soon as it is edited.
    connect(username_, &QLineEdit::textEdited, this, [this] { showError(username_, usernameError_, {}); });
    connect(password_, &QLineEdit::textEdited, this, [this] { showError(password_, passwordError_, {}); });

    username_->setFocus();
}

QString RegistrationDialog::username() const { return username_->text().trimmed(); }
QString RegistrationDialog::password() const { return password_->text(); }

QString RegistrationDialog::usernameProblem(const QString& accountText) {
    // Trimmed just as username() does, so the text checked is the text handed out: " ab_1 " passes
    // and is returned as "ab_1".
    return kUsernamePattern.match(accountText.trimmed()).hasMatch() ? QString() : kUsernameRuleMessage;
}

QString RegistrationDialog::passwordProblem(const QString& passwordText) {
    // Counted in UTF-16 code units; no upper bound is enforced here.
    return passwordText.size() >= kMinPasswordLength ? QString() : kPasswordRuleMessage;
}

QString RegistrationDialog::usernameError() const {
    return usernameError_->isHidden() ? QString() : usernameError_->text();
}
QString RegistrationDialog::passwordError() const {
    return passwordError_->isHidden() ? QString() : passwordError_->text();
}

void RegistrationDialog::submit() {
    const QString userProblem = usernameProblem(username_->text());
    const QString passProblem = passwordProblem(password_->text());
    // Both results are shown before either return, so a user with two mistakes sees both messages
    // at once.
    showError(username_, usernameError_, userProblem);
    showError(password_, passwordError_, passProblem);
    if (!userProblem.isEmpty()) {
        username_->setFocus();
        return;
    }
    if (!passProblem.isEmpty()) {
        password_->setFocus();
        return;
    }
    accept();
}

}  // namespace orvane

#include "moc_registration_dialog.cpp"
