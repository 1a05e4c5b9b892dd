/*
 * Drives the sign-in form with keys, clicks and direct calls, and checks what the widgets show,
 * what state the controller reached and what the sign-in request carried. Each test gets its
 * screen from the fixture's open(), so a stored login or a fault in loading the sources has to be
 * arranged before that call. A submit runs from the screen through the controller to the
 * development server, and the answer returns on the event loop: checks of the busy state stand
 * before the first wait, checks of the outcome after it. Tests that switch the application's theme
 * do so inside a scope object, because the tests share one QApplication.
 */
#include "login_screen_fixture.h"

#include "core/widgets/ui_snapshot.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_select.h"
#include "core/widgets/app_select_menu.h"
#include "features/auth/presentation/qr_login_flow.h"
#include "support/ink_contrast.h"
#include "support/shown_text.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

using login_test::LoginScreenTest;
using orvane::AuthState;
using orvane::LoginScreen;
using orvane::LoginSource;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

const QString kUser = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo123");

// Gives the newest sign-in request's body, or a null string when none has arrived. A check that
// some text is absent also passes on that null string, so it needs a sign of a sent request beside
// it. Sign-ins made straight through the repository count too: a test that starts with one has to
// wait for its own request before reading the body.
QString lastLoginBody(const devserver::DevServer& server) {
    const auto requests = server.requestsTo(QStringLiteral("/im/auth/login"));
    return requests.isEmpty() ? QString() : QString::fromUtf8(requests.last().body);
}

// Renders the widget offscreen in one fixed pixel format, so that two renderings can be compared
// pixel by pixel or with ==.
QImage rendering(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Presses Tab from the focused widget until `target` has the focus, as a user walks the form.
bool tabTo(QWidget* target) {
    // Twelve presses bound the walk: a target outside the tab order gives false instead of an
    // endless loop. A target that has the focus already takes no press.
    for (int i = 0; i < 12 && !target->hasFocus(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        // Qt reports no focus widget while none of the application's windows is active, so callers
        // activate the screen first.
        if (!focus) return false;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return target->hasFocus();
}

// A button's keyboard focus as the user sees it: a ring just inside the button's edge on all
// four sides, and nothing drawn outside its rounded corners.
void expectRoundedFocus(const QImage& plain, const QImage& focused, const QColor& ink, const char* what) {
    // A failed ASSERT here leaves this helper but not the calling test, which goes on with its
    // next line.
    ASSERT_EQ(plain.size(), focused.size()) << what;
    const int w = focused.width();
    const int h = focused.height();
    // Samples the middle of each side, three pixels in from the edge. In a 100 by 40 image the
    // points are (3,20), (96,20), (50,3) and (50,36); w - 4 mirrors 3 because the last column is w
    // - 1.
    for (const QPoint ring :
         {QPoint(3, h / 2), QPoint(w - 4, h / 2), QPoint(w / 2, 3), QPoint(w / 2, h - 4)}) {
        EXPECT_TRUE(ui_test::near(focused.pixelColor(ring), ink, 40))
            << what << " at " << ring.x() << "," << ring.y() << ": "
            << focused.pixelColor(ring).name().toStdString();
        // The same spot must lack the ink without the focus, otherwise a button filled with that
        // colour would pass as having a ring.
        EXPECT_FALSE(ui_test::near(plain.pixelColor(ring), ink, 40)) << what << " without the focus";
    }
    QPainterPath shape;
    // The outline has corners of radius 8. Pixel (0,0) lies outside it: its nearest point to the
    // arc's centre (8,8) is (1,1), about 9.9 away. Pixel (2,2) comes as near as 7.1, so it touches
    // the shape and is not counted.
    shape.addRoundedRect(QRectF(0, 0, w, h), 8, 8);
    int outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Only pixels wholly outside the shape: its edge is drawn smoothed.
            if (plain.pixel(x, y) != focused.pixel(x, y) && !shape.intersects(QRectF(x, y, 1, 1))) ++outside;
        }
    }
    EXPECT_EQ(outside, 0) << what << ": the focus spills over the rounded corners";
}

}  // namespace

// The mode button names the mode it leads to, not the present one, so account mode shows "扫码登录".
// With no stored login the fields are blank and both options are off.
TEST_F(LoginScreenTest, StartsInAccountModeWithEmptyFormAndDefaultSource) {
    LoginScreen& s = open();
    EXPECT_FALSE(s.isQrMode());
    EXPECT_EQ(s.modeButton()->text(), QStringLiteral("扫码登录"));
    EXPECT_TRUE(s.accountField()->text().isEmpty());
    EXPECT_TRUE(s.passwordField()->text().isEmpty());
    EXPECT_TRUE(s.passwordHidden());
    EXPECT_FALSE(s.rememberPassword());
    EXPECT_FALSE(s.autoLogin());
    EXPECT_TRUE(s.errorText().isEmpty());
    EXPECT_EQ(s.sourceSelect()->displayedText(), LoginSource::kDefaultAppName);
    EXPECT_EQ(s.accountField()->placeholderText(), QStringLiteral("账号"));
    EXPECT_EQ(s.passwordField()->placeholderText(), QStringLiteral("密码"));
}

TEST_F(LoginScreenTest, WrongPasswordShowsTheServerMessage) {
    LoginScreen& s = open();
    QTest::keyClicks(s.accountField(), kUser);
    QTest::keyClicks(s.passwordField(), QStringLiteral("wrong-password"));
    QTest::mouseClick(s.loginButton(), Qt::LeftButton);
    // Waits for the controller's error instead of a fixed time; the screen's text is then compared
    // with that same value, which ties the two together.
    ASSERT_TRUE(waitUntil([&] { return controller->state().error.has_value(); }));
    // The REST client's message for the refusal, which carries the server's text.
    EXPECT_EQ(s.errorText(), *controller->state().error);
    EXPECT_TRUE(s.errorText().contains(QStringLiteral("账号或密码错误")));
    EXPECT_FALSE(controller->state().isSignedIn());
    EXPECT_TRUE(s.loginButton()->isEnabled());
}

TEST_F(LoginScreenTest, CorrectPasswordSignsInAndDisablesTheFormMeanwhile) {
    LoginScreen& s = open();
    // The blanks around the account are deliberate: the request checked below must carry the
    // trimmed "demo".
    QTest::keyClicks(s.accountField(), QStringLiteral("  demo "));
    QTest::keyClicks(s.passwordField(), kPassword);
    QTest::keyClick(s.passwordField(), Qt::Key_Return);  // Enter submits
    // The key press itself puts the controller into loading. These checks run before any further
    // wait, since waitSettled() lets the answer in and the form would be enabled again.
    ASSERT_TRUE(controller->state().isLoading);
    EXPECT_FALSE(s.loginButton()->isEnabled());
    EXPECT_TRUE(s.loginSpinnerShown());
    EXPECT_FALSE(s.registerButton()->isEnabled());
    EXPECT_FALSE(s.modeButton()->isEnabled());
    EXPECT_FALSE(s.rememberBox()->isEnabled());
    EXPECT_FALSE(s.sourceSelect()->selectEnabled());

    ASSERT_TRUE(waitSettled());
    ASSERT_TRUE(controller->state().isSignedIn());
    EXPECT_TRUE(lastLoginBody(server).contains(QStringLiteral("\"username\":\"demo\"")));
    // The default source is expressed by leaving the field out of the request, not by sending its
    // id.
    EXPECT_FALSE(lastLoginBody(server).contains(QStringLiteral("sourceAppId")));
}

TEST_F(LoginScreenTest, ErrorLineUsesItsRealWidthAndLeavesTheFieldsAlone) {
    LoginScreen& s = open();
    // Taken before the error appears. Later the sizes alone are compared, so the fields may move
    // but not shrink or grow to make room for the line.
    const QRect account = s.accountField()->geometry();
    const QRect password = s.passwordField()->geometry();
    QTest::keyClicks(s.accountField(), kUser);
    QTest::keyClicks(s.passwordField(), QStringLiteral("wrong-password"));
    s.submit();
    ASSERT_TRUE(waitUntil([&] { return !s.errorText().isEmpty(); }));
    drainEvents();
    // "[400] 账号或密码错误" fits the card's line: shown whole, not cut at a default width.
    EXPECT_EQ(s.shownErrorText(), s.errorText());
    EXPECT_EQ(s.accountField()->geometry().size(), account.size());
    EXPECT_EQ(s.passwordField()->geometry().size(), password.size());
}

// A failed sign-in says why on one line: a refused password in the server's words, a server
// that cannot be reached or that is down in one Chinese sentence (no class name, no English, no
// second line).
TEST_F(LoginScreenTest, AFailedSignInSaysWhyInChineseOnOneLine) {
    LoginScreen& s = open();
    QTest::keyClicks(s.accountField(), kUser);
    QTest::keyClicks(s.passwordField(), QStringLiteral("wrong-password"));
    QTest::mouseClick(s.loginButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !s.errorText().isEmpty(); }));
    EXPECT_EQ(s.shownErrorText(), QStringLiteral("[400] 账号或密码错误"));

    // The order matters: stopping the server cannot be undone within this test, so "unreachable"
    // has to stay last. A new case belongs above it.
    const struct {
        const char* fault;
        QString shown;
    } cases[] = {
        {"service down", QStringLiteral("服务暂时不可用（503），请确认后端已启动后重试")},
        {"unreachable", QStringLiteral("无法连接服务器，请确认后端已启动")},
    };
    auto* line = s.findChild<QWidget*>(QStringLiteral("loginError"));
    ASSERT_NE(line, nullptr);
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const auto& c : cases) {
        if (QByteArray(c.fault) == "service down")
            server.failRequests(503, -1, QStringLiteral("/im/auth/login"));
        if (QByteArray(c.fault) == "unreachable") server.stop();
        // Replaces the refused password from the first attempt, so that the failure comes from the
        // server's fault and not from another refusal.
        s.passwordField()->setText(kPassword);
        s.submit();
        // Waits for the exact sentence. A wait for a non-empty text could end at once on the
        // message of the attempt before.
        ASSERT_TRUE(waitUntil([&] { return !controller->state().isLoading && s.errorText() == c.shown; }))
            << c.fault << ": " << s.errorText().toStdString();
        drainEvents();
        EXPECT_EQ(s.shownErrorText(), c.shown) << c.fault;
        // The pattern covers letters and not digits, so the status code in "（503）" is allowed
        // while an English word or class name is not.
        EXPECT_FALSE(s.shownErrorText().contains(latin)) << c.fault;
        EXPECT_EQ(testing_support::shownToolTip(line->toolTip()), c.shown) << c.fault;
        // A height of exactly one font line shows that the label has not wrapped or grown.
        EXPECT_EQ(line->height(), line->fontMetrics().height()) << c.fault;
    }
}

// A failure's text that is longer than the line and spans lines (an error's text form can)
// shows on one line cut with an ellipsis; the tooltip holds the whole text, as plain text.
TEST_F(LoginScreenTest, ALongErrorOfSeveralLinesShowsOnOneCutLineWithTheWholeTextInItsTooltip) {
    LoginScreen& s = open();
    // Three lines, the second with 40 repeated characters to overrun the width, and the first with
    // markup that must appear literally instead of turning into bold text.
    const QString text =
        QStringLiteral("<b>第一行</b>\n第二行：") + QString(40, QChar(0x9519)) + QStringLiteral("\n第三行");
    // Emitting the signal by hand takes the screen through its usual state handling with a text of
    // the test's choice. It needs no server, and the emission alone does not change what
    // controller->state() returns.
    emit controller->stateChanged(AuthState::failed(text));
    drainEvents();
    EXPECT_EQ(s.errorText(), text);
    const QString shown = s.shownErrorText();
    // Qt draws a line separator (what a line break becomes in an elided text) as a new line.
    for (QChar stop : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
        EXPECT_FALSE(shown.contains(stop)) << shown.toStdString();
    }
    // The first line break has become a space, and the tags are still there as typed.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<b>第一行</b> 第二行：")));
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    auto* line = s.findChild<QWidget*>(QStringLiteral("loginError"));
    ASSERT_NE(line, nullptr);
    // The cut is measured with the label's own font, so the text with its ellipsis has to fit the
    // width really available.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width());
    EXPECT_EQ(testing_support::shownToolTip(line->toolTip()), text);
}

// "记住密码" and "自动登录" read in either theme, checked or not: the box stands out from the
// form as a control's outline must (Fusion's own frame, a shade off the window, vanished on the
// dark sign-in window).
TEST_F(LoginScreenTest, TheRememberAndAutoLoginBoxesReadInBothThemes) {
    ui_test::ApplicationThemeScope scope;
    // The guard copies the font now and restores it on every way out, a failed assertion included.
    // Being declared after the theme scope, it is destroyed first.
    const auto keepFont = qScopeGuard([font = QApplication::font()] { QApplication::setFont(font); });
    for (const AppTheme* theme : {&AppTheme::dark(), &AppTheme::light()}) {
        const char* name = theme->isDark() ? "dark" : "light";
        // The screen as the application shows it in this theme: built in it, on its page.
        scope.apply(*theme);
        // Each theme gets a new screen. open() replaces the fixture's screen and thereby destroys
        // the one from the previous round, so this reference must not be kept beyond the loop
        // body.
        LoginScreen& s = open(*theme);
        for (bool checked : {false, true}) {
            // Both boxes are set to the same value because they influence each other: a mixed pair
            // could be changed by the coupling. Two themes, two values and two boxes make eight
            // readings.
            s.autoLoginBox()->setChecked(checked);
            s.rememberBox()->setChecked(checked);
            drainEvents();
            for (QCheckBox* box : {s.rememberBox(), s.autoLoginBox()}) {
                SCOPED_TRACE(std::string(name) + (checked ? " checked " : " unchecked ") + box->text().toStdString());
                QStyleOptionButton option;
                option.initFrom(box);
                // Asks the style for the square alone. Reading the whole checkbox would let the
                // label's dark or light text supply the contrast that the box itself lacks.
                const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                const auto boxReading = ink_contrast::readPart(box, indicator);
                EXPECT_GE(boxReading.contrast, 3.0) << ink_contrast::describe(boxReading).toStdString();
            }
        }
        s.grab().save(ui_test::snapshotDir() + QStringLiteral("/login-boxes-") + name + QStringLiteral(".png"));
    }
}

// The focus reached by Tab shows on "登录" and on "扫码登录", following their rounded shape, in
// both themes; Enter on the focused "登录" signs in.
TEST_F(LoginScreenTest, TabShowsTheFocusOnTheButtonsAndEnterPressesLogin) {
    ui_test::ApplicationThemeScope scope;
    // The application's theme sets its font too; the screens after this one keep the default.
    const auto keepFont = qScopeGuard([font = QApplication::font()] { QApplication::setFont(font); });
    LoginScreen& s = open();
    // Tab moves the focus only in an active window, and tabTo() gives up without a focus widget.
    s.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
    // One screen is re-themed in place here, so a colour kept from the dark round would show up in
    // the light one.
    for (const AppTheme* theme : {&AppTheme::dark(), &AppTheme::light()}) {
        const char* name = theme->isDark() ? "dark" : "light";
        scope.apply(*theme);
        theme->applyTo(&s);
        // Both rounds start from the account field. That takes the focus off the mode button,
        // where the dark round ended, before the unfocused pictures are taken.
        s.accountField()->setFocus();
        drainEvents();
        const QImage loginPlain = rendering(s.loginButton());
        const QImage modePlain = rendering(s.modeButton());

        ASSERT_TRUE(tabTo(s.loginButton())) << name;
        drainEvents();
        const QImage loginFocused = rendering(s.loginButton());
        // The expected ink differs by button: the ring on "登录" uses that button's own foreground
        // colour, the one on "扫码登录" the theme's primary colour.
        expectRoundedFocus(loginPlain, loginFocused, s.loginButton()->foregroundColor(), "登录");
        s.grab().save(ui_test::snapshotDir() + QStringLiteral("/login-focus-") + name +
                      QStringLiteral(".png"));

        ASSERT_TRUE(tabTo(s.modeButton())) << name;
        drainEvents();
        EXPECT_FALSE(s.loginButton()->hasFocus());
        // Compares whole images for equality, so a single pixel left of the ring fails.
        EXPECT_EQ(rendering(s.loginButton()), loginPlain) << name << ": the focus went, its ring too";
        expectRoundedFocus(modePlain, rendering(s.modeButton()), theme->colors().primary, "扫码登录");
        s.modeButton()->grab().save(ui_test::snapshotDir() + QStringLiteral("/login-mode-focus-") + name +
                                    QStringLiteral(".png"));
    }

    s.accountField()->setText(kUser);
    s.passwordField()->setText(kPassword);
    s.accountField()->setFocus();
    ASSERT_TRUE(tabTo(s.loginButton()));
    QTest::keyClick(s.loginButton(), Qt::Key_Return);
    // The rounds above pressed nothing but Tab, so a count of exactly 1 shows that Enter sent the
    // sign-in and that it did so once.
    ASSERT_TRUE(waitUntil([&] { return loginRequests() == 1; }));
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(controller->state().isSignedIn());
}

TEST_F(LoginScreenTest, BrandLogoAndCentredPasswordToggle) {
    LoginScreen& s = open();
    EXPECT_FALSE(QPixmap(QStringLiteral(":/assets/brand/logo.png")).isNull());
    const auto buttons = s.passwordField()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    const QRect eye = buttons.first()->geometry();
    // One pixel of slack absorbs integer rounding: a field 41 high has its centre at 20, while a
    // button 20 high placed at 10 covers 10 to 29 and reports 19.
    EXPECT_LE(qAbs(eye.center().y() - s.passwordField()->rect().center().y()), 1)
        << eye.y() << "+" << eye.height() << " in a field of " << s.passwordField()->height();
    EXPECT_LE(eye.right(), s.passwordField()->width());
}

// An account of blanks counts as missing, a password of blanks does not. Both messages appear from
// one submit, so the check does not stop at the first bad field.
TEST_F(LoginScreenTest, FieldRulesStopTheSubmit) {
    LoginScreen& s = open();
    QTest::keyClicks(s.accountField(), QStringLiteral("   "));
    s.submit();
    EXPECT_EQ(s.accountError(), QStringLiteral("请输入账号"));
    EXPECT_EQ(s.passwordError(), QStringLiteral("请输入密码"));
    drainEvents();
    // Events are drained first, so that a request wrongly started by the submit would have had its
    // chance to go out.
    EXPECT_EQ(loginRequests(), 0);

    // A password of blanks passes the form and goes out as typed.
    QTest::keyClicks(s.accountField(), kUser);
    // Typing alone removes the message, with no new submit. The field now holds "   demo", as the
    // keys were added to the blanks.
    EXPECT_TRUE(s.accountError().isEmpty());
    QTest::keyClicks(s.passwordField(), QStringLiteral("   "));
    s.submit();
    EXPECT_TRUE(s.passwordError().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return loginRequests() == 1; }));
    EXPECT_TRUE(lastLoginBody(server).contains(QStringLiteral("\"password\":\"   \"")));
    // The outcome does not matter here; the wait lets the sign-in finish before TearDown destroys
    // the controller.
    waitSettled();
}

// Automatic sign-in needs a remembered password. Turning it on therefore turns remembering on, and
// turning remembering off turns it off; in the other two directions the partner keeps its value,
// so ticking "记住密码" again does not bring "自动登录" back.
TEST_F(LoginScreenTest, OptionsAreCoupled) {
    LoginScreen& s = open();
    QTest::mouseClick(s.autoLoginBox(), Qt::LeftButton);
    EXPECT_TRUE(s.autoLogin());
    EXPECT_TRUE(s.rememberPassword());
    QTest::mouseClick(s.autoLoginBox(), Qt::LeftButton);
    EXPECT_FALSE(s.autoLogin());
    EXPECT_TRUE(s.rememberPassword());
    s.autoLoginBox()->setChecked(true);
    QTest::mouseClick(s.rememberBox(), Qt::LeftButton);
    EXPECT_FALSE(s.rememberPassword());
    EXPECT_FALSE(s.autoLogin());
    QTest::mouseClick(s.rememberBox(), Qt::LeftButton);
    EXPECT_TRUE(s.rememberPassword());
    EXPECT_FALSE(s.autoLogin());
    EXPECT_TRUE(s.autoLoginBox()->text() == QStringLiteral("自动登录"));
    EXPECT_TRUE(s.rememberBox()->text() == QStringLiteral("记住密码"));
}

TEST_F(LoginScreenTest, EyeButtonShowsAndHidesThePassword) {
    LoginScreen& s = open();
    // The tooltip names what the next press will do, so it reads "显示密码" while the password is
    // hidden.
    EXPECT_EQ(s.passwordToggle()->toolTip(), QStringLiteral("显示密码"));
    s.passwordToggle()->trigger();
    EXPECT_FALSE(s.passwordHidden());
    EXPECT_EQ(s.passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(s.passwordToggle()->toolTip(), QStringLiteral("隐藏密码"));
    s.passwordToggle()->trigger();
    EXPECT_TRUE(s.passwordHidden());
}

TEST_F(LoginScreenTest, RemembersTheLoginAndItsSource) {
    // Stores the login before the screen exists, because the screen loads the remembered login
    // when it opens.
    await(repo->login(QStringLiteral("oa_sunli"), kPassword, true, true, QStringLiteral("orvane-oa")));
    LoginScreen& s = open();
    ASSERT_TRUE(waitUntil([&] { return s.sourceSelect()->options().size() > 1; }));
    EXPECT_EQ(s.accountField()->text(), QStringLiteral("oa_sunli"));
    EXPECT_EQ(s.passwordField()->text(), kPassword);
    EXPECT_TRUE(s.rememberPassword());
    EXPECT_TRUE(s.autoLogin());
    EXPECT_EQ(s.sourceSelect()->value().toString(), QStringLiteral("orvane-oa"));
    // The default source heads the list even when another one is selected.
    EXPECT_EQ(s.sourceSelect()->options().first().label, LoginSource::kDefaultAppName);
    EXPECT_TRUE(s.sourcesNote().isEmpty());

    s.submit();
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(controller->state().isSignedIn());
    EXPECT_TRUE(lastLoginBody(server).contains(QStringLiteral("orvane-oa")));
}

TEST_F(LoginScreenTest, FailedSourcesOfferTheDefaultSourceOnly) {
    await(repo->login(QStringLiteral("oa_sunli"), kPassword, false, true, QStringLiteral("orvane-oa")));
    // Set after the login above has been stored and before open(), which fetches the sources; its
    // handler turns the failure into Status::Failed.
    server.failRequests(500, -1, QStringLiteral("/im/auth/login-sources"));
    LoginScreen& s = open();
    ASSERT_TRUE(waitUntil([&] { return !s.sourcesNote().isEmpty(); }));
    EXPECT_EQ(s.sourcesNote(), QStringLiteral("账号类型加载失败，当前只能使用云 IM 账号"));
    EXPECT_EQ(s.sourceSelect()->options().size(), 1);
    EXPECT_EQ(s.sourceSelect()->displayedText(), LoginSource::kDefaultAppName);
    // The select displays the default, yet the remembered choice is still held. It gives way only
    // in submit(), which switches to the default before sending.
    EXPECT_EQ(s.chosenSourceId(), QStringLiteral("orvane-oa"));

    s.submit();
    EXPECT_EQ(s.chosenSourceId(), LoginSource::kDefaultAppId);
    // The wait is needed before reading the body: until the new request arrives, the newest one is
    // the repository's sign-in above, which does name "orvane-oa".
    ASSERT_TRUE(waitSettled());
    // oa_sunli exists only under its own source, so the default source is refused.
    EXPECT_FALSE(lastLoginBody(server).contains(QStringLiteral("orvane-oa")));
    EXPECT_TRUE(controller->state().error.has_value());
}

TEST_F(LoginScreenTest, ChoosingASourceSendsIt) {
    LoginScreen& s = open();
    ASSERT_TRUE(waitUntil([&] { return s.sourceSelect()->options().size() > 1; }));
    // Looks the row up by its value, so the test does not depend on the order in which the server
    // lists the sources.
    int oa = -1;
    for (int i = 0; i < s.sourceSelect()->options().size(); ++i)
        if (s.sourceSelect()->options()[i].value.toString() == QStringLiteral("orvane-oa")) oa = i;
    ASSERT_GE(oa, 0);
    QTest::mouseClick(s.sourceSelect(), Qt::LeftButton);
    ASSERT_TRUE(s.sourceSelect()->isMenuOpen());
    // Emits the menu's own signal in place of a click on a row, which keeps the test free of row
    // positions. The index counts within options().
    emit s.sourceSelect()->menu()->chosen(oa);
    drainEvents();
    EXPECT_EQ(s.chosenSourceId(), QStringLiteral("orvane-oa"));
    EXPECT_EQ(s.sourceSelect()->value().toString(), QStringLiteral("orvane-oa"));

    QTest::keyClicks(s.accountField(), QStringLiteral("oa_sunli"));
    QTest::keyClicks(s.passwordField(), kPassword);
    s.submit();
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(controller->state().isSignedIn());
    EXPECT_TRUE(lastLoginBody(server).contains(QStringLiteral("orvane-oa")));
}

// The stored login has to survive both a logout and a failed attempt: the field shows the password
// that worked, not "typo". The error comes from the controller's state, which outlives the screen
// and is read by a screen opened later.
TEST_F(LoginScreenTest, ErrorOfAFailedSignInShowsOnTheNextScreenWithTheRememberedLogin) {
    await(repo->login(kUser, kPassword, false, true, std::nullopt));
    await(controller->logout());
    await(controller->login(kUser, QStringLiteral("typo"), false, true, std::nullopt));
    LoginScreen& s = open();
    EXPECT_TRUE(s.errorText().contains(QStringLiteral("账号或密码错误")));
    EXPECT_EQ(s.accountField()->text(), kUser);
    EXPECT_EQ(s.passwordField()->text(), kPassword);
    s.submit();
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(controller->state().isSignedIn());
    // Success also removes the old error.
    EXPECT_TRUE(s.errorText().isEmpty());
}

// What a user sees, against committed renderings (ORVANE_UPDATE_SNAPSHOTS=1 renews them).
TEST_F(LoginScreenTest, LooksLikeItsReferenceRenderings) {
    const QString references = testing_support::sourceDir() + QStringLiteral("/tests/features/auth/presentation/snapshots");
    // Drawn in the light theme whatever the tests before it left in force.
    ui_test::ApplicationThemeScope scope;
    scope.apply(AppTheme::light());
    LoginScreen& s = open();
    AppTheme::light().applyTo(&s);
    s.accountField()->clearFocus();  // no blinking cursor in the picture
    QTest::keyClicks(s.accountField(), kUser);
    s.accountField()->clearFocus();
    drainEvents();
    EXPECT_TRUE(ui_test::matchesReference(s.grab().toImage(), references + QStringLiteral("/login_screen.png")));

    s.switchMode();
    drainEvents();
    // Without a challenge the panel would still be in its loading state, and the picture would
    // differ from the reference.
    ASSERT_TRUE(waitUntil([&] { return s.qrFlow()->challenge().has_value(); }));
    drainEvents();
    // The code itself is new for every challenge: compare everything around it.
    QImage qr = s.grab().toImage();
    auto* square = s.findChild<QWidget*>(QStringLiteral("qrSquare"));
    ASSERT_NE(square, nullptr);
    // The square's place is computed in device pixels and divided again for the painter, which
    // works in logical units on an image with a pixel ratio. At ratio 2, x = 100 becomes 200 and
    // then 100 again.
    const qreal ratio = qr.devicePixelRatio();
    const QRect code(square->mapTo(&s, QPoint(0, 0)) * ratio, square->size() * ratio);
    // The temporary painter ends with this statement, so the covering is complete before the image
    // is compared.
    QPainter(&qr).fillRect(QRectF(code.topLeft() / ratio, code.size() / ratio), Qt::magenta);
    EXPECT_TRUE(ui_test::matchesReference(qr, references + QStringLiteral("/login_screen_qr.png")));
}
