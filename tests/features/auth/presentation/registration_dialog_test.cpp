/*
 * Tests registration in two layers: the dialog's static rule functions against a table of inputs,
 * then the dialog as opened from a LoginScreen and driven with simulated clicks and keys. The
 * screen cases open the dialog, cancel or fill it, and compare what the user sees with what
 * reached the fixture's server at /im/auth/register. A null s.registrationDialog() is the sign
 * that the dialog has closed, so the pointer taken earlier is not touched after that point.
 */
#include "login_screen_fixture.h"

#include "features/auth/presentation/registration_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using login_test::LoginScreenTest;
using orvane::LoginScreen;
using orvane::RegistrationDialog;
using testing_support::drainEvents;
using testing_support::waitUntil;

TEST(RegistrationDialogRules, UsernameAndPassword) {
    struct Case {
        QString account;
        QString password;
        bool accountOk;
        bool passwordOk;
    };
    // The account rows sit on both sides of the length limits: "ab" is one short of 3, 30 letters
    // pass and 31 fail. Spaces around an account are forgiven, while a hyphen or Chinese
    // characters within it are not.
    const Case cases[] = {
        {QStringLiteral("ab"), QStringLiteral("secret1"), false, true},
        {QString(31, QLatin1Char('a')), QStringLiteral("secret1"), false, true},
        {QString(30, QLatin1Char('a')), QStringLiteral("secret1"), true, true},
        {QStringLiteral("new-user"), QStringLiteral("secret1"), false, true},
        {QStringLiteral("张三丰"), QStringLiteral("secret1"), false, true},
        {QStringLiteral("  new_user  "), QStringLiteral("secret1"), true, true},
        {QStringLiteral("new_user"), QStringLiteral("12345"), true, false},
        {QStringLiteral("new_user"), QStringLiteral("密码密码密码"), true, true},  // six UTF-16 units
        {QStringLiteral("new_user"), QString(64, QLatin1Char('x')), true, true},  // no upper bound
    };
    for (const Case& c : cases) {
        // An empty string means the rule is met, so isEmpty() is the verdict to compare; the
        // streamed input names the failing row.
        EXPECT_EQ(RegistrationDialog::usernameProblem(c.account).isEmpty(), c.accountOk) << c.account.toStdString();
        EXPECT_EQ(RegistrationDialog::passwordProblem(c.password).isEmpty(), c.passwordOk)
            << c.password.toStdString();
    }
}

TEST_F(LoginScreenTest, RegistrationDialogShowsItsTexts) {
    LoginScreen& s = open();
    EXPECT_EQ(s.registerButton()->text(), QStringLiteral("注册新账号"));
    QTest::mouseClick(s.registerButton(), Qt::LeftButton);
    RegistrationDialog* dialog = s.registrationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("注册账号"));
    EXPECT_EQ(dialog->width(), 420);
    EXPECT_EQ(dialog->usernameField()->placeholderText(), QStringLiteral("账号（3-30 位字母、数字或下划线）"));
    EXPECT_EQ(dialog->passwordField()->placeholderText(), QStringLiteral("密码（6-32 位）"));
    EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("取消"));
    EXPECT_EQ(dialog->registerButton()->text(), QStringLiteral("注册"));

    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Closing may need the event loop, hence the wait. The events are then drained so that a
    // request sent by mistake could still show up before the server's log is checked.
    ASSERT_TRUE(waitUntil([&] { return s.registrationDialog() == nullptr; }));
    drainEvents();
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/im/auth/register")).isEmpty());
}

TEST_F(LoginScreenTest, InvalidRegistrationShowsTheRuleAndStaysOpen) {
    LoginScreen& s = open();
    s.openRegistration();
    RegistrationDialog* dialog = s.registrationDialog();
    ASSERT_NE(dialog, nullptr);
    // Both fields break their rule, to show that one click reports both messages: a two-character
    // account and a password one short of 6.
    type(dialog->usernameField(), QStringLiteral("张三"));
    type(dialog->passwordField(), QStringLiteral("12345"));
    QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->usernameError(), QStringLiteral("账号需为 3-30 位字母、数字或下划线"));
    EXPECT_EQ(dialog->passwordError(), QStringLiteral("密码至少 6 位"));

    // Editing a field clears its message; a fixed account leaves the password's.
    type(dialog->usernameField(), QStringLiteral("zhang_san"));
    EXPECT_TRUE(dialog->usernameError().isEmpty());
    // The password is still "12345", so this second click must be turned down for the password
    // alone.
    QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->usernameError().isEmpty());
    EXPECT_EQ(dialog->passwordError(), QStringLiteral("密码至少 6 位"));
    drainEvents();
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/im/auth/register")).isEmpty());
    EXPECT_FALSE(controller->state().isLoading);
}

TEST_F(LoginScreenTest, ValidRegistrationSignsTheNewAccountIn) {
    LoginScreen& s = open();
    s.openRegistration();
    RegistrationDialog* dialog = s.registrationDialog();
    ASSERT_NE(dialog, nullptr);
    // The spaces are typed on purpose: the request body must carry the trimmed "new_user_1".
    QTest::keyClicks(dialog->usernameField(), QStringLiteral("  new_user_1 "));
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("secret1"));
    QTest::mouseClick(dialog->registerButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.registrationDialog() == nullptr; }));
    ASSERT_TRUE(waitSettled());
    ASSERT_TRUE(controller->state().isSignedIn());
    const auto requests = server.requestsTo(QStringLiteral("/im/auth/register"));
    // Must be an ASSERT, because first() below needs a non-empty list.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().body.contains("\"username\":\"new_user_1\""));
}
