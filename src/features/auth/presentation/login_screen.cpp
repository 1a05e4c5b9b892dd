/*
 * Builds the sign-in card and turns its input into calls on the sign-in controller. The
 * constructor lays out the widgets, creates the QR flow, subscribes to both and then loads the
 * remembered login. Controller state returns through applyAuthState, which locks the form while a
 * sign-in runs and shows the error; flow changes return through refreshQrPanel. The chosen source
 * id is kept as picked or loaded, and is mapped onto the currently known sources whenever it is
 * shown or sent. Widgets must exist before the first state is applied, because the handlers use
 * them without null checks.
 */
#include "features/auth/presentation/login_screen.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_select.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/presentation/qr_login_flow.h"
#include "features/auth/presentation/qr_login_panel.h"
#include "features/auth/presentation/registration_dialog.h"
#include "features/auth/state/auth_controller.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// The brand logo is bundled into the static library; its resources register on first use.
static void initLoginAssets() { Q_INIT_RESOURCE(login_assets); }

namespace orvane {
namespace {

// These sizes are logical pixels; brandLogo scales its canvas by the device pixel ratio.
constexpr int kLogoRadius = 16;
constexpr int kFieldHeight = 40;
constexpr int kLoginSpinnerSide = 18;
const QString kLogoResource = QStringLiteral(":/assets/brand/logo.png");

// The brand logo with rounded corners; drawn from the brand colour when the picture is not
// bundled.
QPixmap brandLogo(int side, qreal dpr) {
    // The comma expression calls the function and yields true, so initialising the static runs the
    // registration once, however many screens are built. It has to come before the reader, whose
    // path lies inside those resources.
    static const bool registered = (initLoginAssets(), true);
    Q_UNUSED(registered);
    // Read as the PNG it is: a reader left to guess would first load every image-format
    // plugin to ask it, which the start-up's first frame would wait for.
    QImageReader reader(kLogoResource, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage source = reader.read();
    // The canvas is allocated in device pixels but painted in logical ones: side 72 at a ratio of
    // 1.5 gives 108 by 108 pixels, while the drawing below still uses 0 to 72.
    QPixmap out(QSize(side, side) * dpr);
    out.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined. Clearing it keeps the corners outside the rounded clip
    // transparent.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), kLogoRadius, kLogoRadius);
    painter.setClipPath(clip);
    // A failed read yields a null image, not an exception, so this test is what selects the drawn
    // fallback. The clip set above rounds both variants.
    if (!source.isNull()) {
        painter.drawImage(QRect(0, 0, side, side), source);
    } else {
        painter.fillRect(QRect(0, 0, side, side), QColor(0x0F, 0x62, 0xFE));
        QFont font;
        font.setFamilies(AppTheme::fontFamilies());
        // Scales with the logo: a side of 72 gives 24 pixel letters.
        font.setPixelSize(side / 3);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QStringLiteral("ziz"));
    }
    return out;
}

// One line of text cut with an ellipsis at its own width, whatever that is when it paints.
// It asks for no width of its own, so a long text never widens the form around it. Line
// breaks in the text (an error's text form can span lines) show as blanks: a second line
// would be cut by the line's height.
class ElidedLine : public QWidget {
public:
    // Ignored lets the layout give the line whatever width is left over, while Fixed holds its
    // height to the one text line from sizeHint.
    explicit ElidedLine(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // A repaint is enough: the size hint depends on the font and not on the text, so the layout
    // need not run again.
    void setText(const QString& text) {
        text_ = text;
        update();
    }
    const QString& text() const { return text_; }
    // The cut is worked out on each call from the present width, so the result changes with
    // resizing. simplified() also trims the ends and merges runs of blanks; text() keeps the
    // original.
    QString shownText() const {
        return elidedShownLine(fontMetrics(), text_.simplified(), Qt::ElideRight, contentsRect().width());
    }
    QSize sizeHint() const override { return {0, fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }

private:
    QString text_;
};

// Starts hidden and so takes no room in the form until setFieldError gives it a message.
QLabel* makeFieldError(QWidget* parent) {
    auto* label = plainLabel({}, parent);
    label->setProperty("role", QStringLiteral("fieldError"));
    label->hide();
    return label;
}

QWidget* orDivider(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto line = [row] {
        auto* frame = new QFrame(row);
        frame->setFrameShape(QFrame::HLine);
        return frame;
    };
    // Both lines have stretch 1 and the text none, so they share the spare width equally and the
    // text stays centred.
    layout->addWidget(line(), 1);
    auto* text = new QLabel(QStringLiteral("或"), row);
    text->setProperty("role", QStringLiteral("hint"));
    layout->addWidget(text);
    layout->addWidget(line(), 1);
    return row;
}

}  // namespace

// A null clock is replaced by the system clock. The order of the body matters: switchMode needs
// the form, the mode button and the flow, and applyAuthState needs the form's widgets and the mode
// button.
LoginScreen::LoginScreen(AuthController& controller, AuthRepository& repository, std::shared_ptr<Clock> clock,
                         QWidget* parent)
    : QWidget(parent), controller_(controller), repository_(repository),
      clock_(clock ? std::move(clock) : Clock::system()) {
    AppTheme::ensureResources();
    setObjectName(QStringLiteral("loginScreen"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    // Paired with the equal stretch added after the card, this keeps the card vertically centred.
    outer->addStretch(1);

    auto* card = new QWidget(this);
    card->setFixedWidth(kCardWidth);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* logo = new QLabel(card);
    logo->setFixedSize(kLogoSide, kLogoSide);
    logo->setPixmap(brandLogo(kLogoSide, devicePixelRatioF()));
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    auto* title = new QLabel(QStringLiteral("ziz"), card);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("企业协作沟通平台"), card);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setProperty("role", QStringLiteral("brandSubtitle"));
    layout->addWidget(subtitle);
    layout->addSpacing(8);

    // The QR panel joins the stack the first time it is chosen: it is never the first screen.
    // The form is built in the stack: moving a styled tree there would polish it twice.
    modeStack_ = new QStackedWidget(card);
    accountForm_ = buildAccountForm(modeStack_);
    modeStack_->addWidget(accountForm_);
    layout->addWidget(modeStack_);

    layout->addWidget(orDivider(card));

    modeButton_ = new QPushButton(card);
    modeButton_->setProperty("variant", QStringLiteral("outlined"));
    modeButton_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(modeButton_);
    connect(modeButton_, &QPushButton::clicked, this, [this] { switchMode(); });

    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    qrFlow_ = new QrLoginFlow(controller_, clock_, this);
    connect(qrFlow_, &QrLoginFlow::changed, this, [this] { refreshQrPanel(); });

    connect(&controller_, &AuthController::stateChanged, this, [this](const AuthState& state) { applyAuthState(state); });

    // Until the mode is switched the stack shows the account form.
    qrMode_ = true;
    // Flips the flag back to false, so the initial setup takes the same path as a click: it
    // selects the account form and sets the button's text and icon. No QR panel is built and no
    // flow started.
    switchMode();
    // The signal reports later changes only. A state that already holds, such as the error of a
    // sign-in that failed before this screen was built, has to be fetched once.
    applyAuthState(controller_.state());
    refreshSourceSelect();
    account_->setFocus();

    // Kept last because the load may finish without suspending, in which case the fields are
    // filled and savedLoginApplied is emitted before the constructor returns.
    fireAndForget(loadSavedLogin(), QStringLiteral("login screen saved login"));
}

LoginScreen::~LoginScreen() {
    // The flow is a child and goes with the screen; stop first so no timer outlives it.
    qrFlow_->stop();
}

// Fills the member pointers that the other methods use without null checks, so it must run once,
// before any of them.
QWidget* LoginScreen::buildAccountForm(QWidget* parent) {
    auto* form = new QWidget(parent);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* sourceLabel = new QLabel(QStringLiteral("账号类型"), form);
    sourceLabel->setProperty("role", QStringLiteral("fieldLabel"));
    layout->addWidget(sourceLabel);
    // The callback records the pick and sets the select's value itself, through the same
    // visibleAppId mapping that refreshSourceSelect and submit use, so the id shown matches the id
    // sent.
    sourceSelect_ = new AppSelect(
        QVariant(), {},
        [this](const QVariant& value) {
            chosenSourceId_ = value.toString();
            sourceSelect_->setValue(QVariant(LoginSource::visibleAppId(chosenSourceId_, currentSources())));
        },
        QStringLiteral("请选择"), true, kFieldHeight, std::nullopt, std::nullopt, form);
    layout->addWidget(sourceSelect_);
    sourcesNote_ = new QLabel(QStringLiteral("账号类型加载失败，当前只能使用云 IM 账号"), form);
    sourcesNote_->setProperty("role", QStringLiteral("hint"));
    sourcesNote_->setWordWrap(true);
    sourcesNote_->hide();
    layout->addWidget(sourcesNote_);

    account_ = new QLineEdit(form);
    account_->setPlaceholderText(QStringLiteral("账号"));
    account_->setAccessibleName(QStringLiteral("账号"));
    account_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    layout->addWidget(account_);
    accountError_ = makeFieldError(form);
    layout->addWidget(accountError_);

    password_ = new QLineEdit(form);
    password_->setPlaceholderText(QStringLiteral("密码"));
    password_->setAccessibleName(QStringLiteral("密码"));
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    eyeAction_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    connect(eyeAction_, &QAction::triggered, this, [this] { setPasswordHidden(!passwordHidden()); });
    // Sets the first echo mode and gives the so far empty action its icon and tooltip; both the
    // field and the action must exist by now.
    setPasswordHidden(true);
    connect(password_, &QLineEdit::returnPressed, this, [this] { submit(); });
    layout->addWidget(password_);
    passwordError_ = makeFieldError(form);
    layout->addWidget(passwordError_);

    // textChanged fires for setText as well as for typing. A message from submit therefore stays
    // until the text of its own field changes.
    connect(account_, &QLineEdit::textChanged, this, [this] { setFieldError(account_, accountError_, {}); });
    connect(password_, &QLineEdit::textChanged, this, [this] { setFieldError(password_, passwordError_, {}); });

    auto* options = new QHBoxLayout();
    options->setSpacing(24);
    rememberBox_ = new QCheckBox(QStringLiteral("记住密码"), form);
    autoLoginBox_ = new QCheckBox(QStringLiteral("自动登录"), form);
    // Auto-login needs the remembered password: turning it on remembers the password, and
    // forgetting the password turns auto-login off.
    connect(autoLoginBox_, &QCheckBox::toggled, this, [this](bool on) {
        // Each handler reacts to one direction only, so the two cannot loop: auto-login on checks
        // remember, whose handler ignores "on"; remember off clears auto-login, whose handler
        // ignores "off".
        if (on) rememberBox_->setChecked(true);
    });
    connect(rememberBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) autoLoginBox_->setChecked(false);
    });
    options->addWidget(rememberBox_);
    options->addWidget(autoLoginBox_);
    options->addStretch(1);
    layout->addLayout(options);

    // ElidedLine is local to this source, so the member is a plain QWidget pointer and is cast
    // back where its text is needed.
    error_ = new ElidedLine(form);
    error_->setObjectName(QStringLiteral("loginError"));
    error_->hide();
    layout->addWidget(error_);

    // The "登录" button, and in its place while signing in a disabled fill with a small ring.
    auto* buttonStack = new QStackedWidget(form);
    // Both pages get the button's height, so swapping them does not shift the form.
    buttonStack->setFixedHeight(AppPrimaryButton::kHeight);
    loginButton_ = new AppPrimaryButton(QStringLiteral("登录"), [this] { submit(); }, AppIcons::kLogIn,
                                        AppPrimaryButton::kFillWidth, buttonStack);
    // Becomes page 0, with the busy page added after it as page 1; applyAuthState selects them by
    // these numbers.
    buttonStack->addWidget(loginButton_);
    auto* busy = new QWidget(buttonStack);
    busy->setObjectName(QStringLiteral("loginBusy"));
    busy->setAttribute(Qt::WA_StyledBackground);
    auto* busyLayout = new QHBoxLayout(busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    loginSpinner_ = new AppProgressSpinner(kLoginSpinnerSide, 2, QColor(Qt::white), busy);
    busyLayout->addWidget(loginSpinner_, 0, Qt::AlignCenter);
    buttonStack->addWidget(busy);
    layout->addWidget(buttonStack);

    registerButton_ = new QPushButton(QStringLiteral("注册新账号"), form);
    registerButton_->setProperty("variant", QStringLiteral("text"));
    registerButton_->setCursor(Qt::PointingHandCursor);
    connect(registerButton_, &QPushButton::clicked, this, [this] { openRegistration(); });
    layout->addWidget(registerButton_, 0, Qt::AlignHCenter);
    return form;
}

// The screen can be deleted while the repository is still reading. The QPointer lives in the
// coroutine and becomes null then, so it must be checked after the co_await and before any member
// is touched.
QCoro::Task<void> LoginScreen::loadSavedLogin() {
    QPointer<LoginScreen> self(this);
    auto loading = repository_.loadSavedLogin();
    const SavedLogin saved = co_await std::move(loading);
    if (!self) co_return;
    account_->setText(saved.username);
    password_->setText(saved.password);
    chosenSourceId_ = saved.sourceAppId;
    // In this order, so that the coupling of the two options cannot undo a remembered value.
    rememberBox_->setChecked(saved.rememberPassword);
    // If auto-login was saved on with remember off, this line checks remember too and both end up
    // on. In the opposite order, unchecking remember would clear auto-login again.
    autoLoginBox_->setChecked(saved.autoLogin);
    // Typing nothing is no error: the loaded texts must not leave messages behind.
    setFieldError(account_, accountError_, {});
    setFieldError(password_, passwordError_, {});
    // Must follow the assignment of chosenSourceId_. If the sources have not arrived yet, the
    // loaded id is still kept, and setLoginSources maps it again once they have.
    refreshSourceSelect();
    // Set before the signal, so a slot that asks savedLoginLoaded() gets true.
    savedLoginLoaded_ = true;
    emit savedLoginApplied();
}

// A list passed with Loading or Failed is dropped, leaving the default source alone.
// chosenSourceId_ is not touched, so an earlier choice can show again when a later call brings the
// sources.
void LoginScreen::setLoginSources(SourcesStatus status, const QList<LoginSource>& sources) {
    sourcesStatus_ = status;
    serverSources_ = status == SourcesStatus::Loaded ? sources : QList<LoginSource>{};
    refreshSourceSelect();
}

// Derived anew on each call instead of cached, so the select, its callback and submit work from
// the latest server list.
QList<LoginSource> LoginScreen::currentSources() const { return LoginSource::withDefault(serverSources_); }

void LoginScreen::refreshSourceSelect() {
    const QList<LoginSource> sources = currentSources();
    QList<AppSelectOption> options;
    for (const LoginSource& source : sources) options.append({QVariant(source.appId()), source.appName()});
    sourceSelect_->setOptions(options);
    // Only the shown value is mapped; chosenSourceId_ itself stays as it was picked or loaded.
    sourceSelect_->setValue(QVariant(LoginSource::visibleAppId(chosenSourceId_, sources)));
    sourcesNote_->setVisible(sourcesStatus_ == SourcesStatus::Failed);
}

// The only place that writes loading_, which submit and openRegistration test. The text fields
// stay enabled, so Return in the password field still reaches submit during a sign-in and is
// stopped there.
void LoginScreen::applyAuthState(const AuthState& state) {
    loading_ = state.isLoading;
    sourceSelect_->setSelectEnabled(!loading_);
    rememberBox_->setEnabled(!loading_);
    autoLoginBox_->setEnabled(!loading_);
    registerButton_->setEnabled(!loading_);
    modeButton_->setEnabled(!loading_);
    loginButton_->setOnPressed(loading_ ? std::function<void()>() : std::function<void()>([this] { submit(); }));
    // The button stack is not a member; it is found as the button's parent, because adding a page
    // to a QStackedWidget makes the stack its parent.
    if (auto* stack = qobject_cast<QStackedWidget*>(loginButton_->parentWidget()))
        stack->setCurrentIndex(loading_ ? 1 : 0);

    const QString error = state.error.value_or(QString());
    static_cast<ElidedLine*>(error_)->setText(error);
    // The line may be cut at its width, so the tooltip is given the uncut error.
    error_->setToolTip(plainToolTip(error));
    error_->setVisible(!error.isEmpty());
}

// isHidden() reports an explicit hide, whereas isVisible() would also be false while the screen
// itself is not shown yet. The other text getters below rely on the same distinction.
QString LoginScreen::shownErrorText() const {
    return error_->isHidden() ? QString() : static_cast<ElidedLine*>(error_)->shownText();
}

// The field's echo mode is the only record of this state; passwordHidden reads it back, so there
// is no separate flag to keep in step. The icon and tooltip describe what a click will do.
void LoginScreen::setPasswordHidden(bool hidden) {
    password_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    const QColor color = AppTheme::of(this).iconColor();
    eyeAction_->setIcon(AppIcon::icon(hidden ? AppIcons::kEye : AppIcons::kEyeOff, AppTheme::kIconSize, color));
    eyeAction_->setToolTip(hidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    eyeAction_->setText(eyeAction_->toolTip());
}

bool LoginScreen::passwordHidden() const { return password_->echoMode() == QLineEdit::Password; }
bool LoginScreen::rememberPassword() const { return rememberBox_->isChecked(); }
bool LoginScreen::autoLogin() const { return autoLoginBox_->isChecked(); }
QString LoginScreen::accountError() const { return accountError_->isHidden() ? QString() : accountError_->text(); }
QString LoginScreen::passwordError() const {
    return passwordError_->isHidden() ? QString() : passwordError_->text();
}
QString LoginScreen::errorText() const {
    return error_->isHidden() ? QString() : static_cast<ElidedLine*>(error_)->text();
}
QString LoginScreen::sourcesNote() const { return sourcesNote_->isHidden() ? QString() : sourcesNote_->text(); }
// isVisibleTo tells whether the spinner would show if the screen were shown. It is false while the
// spinner's stack page is not the current one, and so also in QR mode.
bool LoginScreen::loginSpinnerShown() const { return loginSpinner_->isVisibleTo(this) && loading_; }

// An empty message clears the error. The label is updated before the early return, so one message
// can replace another while the field's error mark stays unchanged.
void LoginScreen::setFieldError(QLineEdit* field, QLabel* label, const QString& message) {
    label->setText(message);
    label->setVisible(!message.isEmpty());
    // An unset property reads as false, so a field that never failed returns here too. This spares
    // a restyle on each keystroke.
    if (field->property("error").toBool() == !message.isEmpty()) return;
    field->setProperty("error", !message.isEmpty());
    // Qt does not re-evaluate style sheet rules when a dynamic property changes; removing and
    // reapplying the style makes the new value take effect.
    field->style()->unpolish(field);
    field->style()->polish(field);
}

void LoginScreen::submit() {
    if (loading_ || qrMode_) return;
    // The account is judged and sent trimmed, the password as typed: two blanks are refused as an
    // account but accepted as a password. Both fields are checked before returning, so both
    // messages can show together.
    const QString accountProblem = account_->text().trimmed().isEmpty() ? QStringLiteral("请输入账号") : QString();
    const QString passwordProblem = password_->text().isEmpty() ? QStringLiteral("请输入密码") : QString();
    setFieldError(account_, accountError_, accountProblem);
    setFieldError(password_, passwordError_, passwordProblem);
    if (!accountProblem.isEmpty() || !passwordProblem.isEmpty()) return;

    const QString id = LoginSource::visibleAppId(chosenSourceId_, currentSources());
    // From here on the choice is the id actually submitted, which replaces a remembered one that
    // mapped to something else.
    if (chosenSourceId_ != id) chosenSourceId_ = id;
    // Nothing is awaited here; progress and failure come back through applyAuthState. Both flags
    // are bool, with auto-login passed first, so swapping them would compile unnoticed.
    fireAndForget(controller_.login(account_->text().trimmed(), password_->text(), autoLoginBox_->isChecked(),
                                    rememberBox_->isChecked(), LoginSource::requestAppId(id)),
                  QStringLiteral("password sign-in"));
}

void LoginScreen::switchMode() {
    qrMode_ = !qrMode_;
    // Runs in both directions, so leaving QR mode ends the flow, and it comes before the
    // generation is read below.
    qrFlow_->stop();
    modeStack_->setCurrentWidget(qrMode_ ? ensureQrPanel() : accountForm_);
    modeButton_->setText(qrMode_ ? QStringLiteral("账号登录") : QStringLiteral("扫码登录"));
    const QColor iconColor = AppTheme::of(this).colors().primary;
    modeButton_->setIcon(AppIcon::icon(qrMode_ ? AppIcons::kUser : AppIcons::kQrCode, AppTheme::kIconSize, iconColor));
    // Comes after ensureQrPanel, so a panel built just now gets the flow's state without waiting
    // for its next change.
    refreshQrPanel();
    if (!qrMode_) {
        account_->setFocus();
        return;
    }
    // Start once the switch has been drawn; a switch back before then cancels the start.
    const quint64 generation = qrFlow_->generation();
    QPointer<LoginScreen> self(this);
    // Checking the mode alone would not be enough: going to QR, back and to QR again before the
    // timers fire leaves two starts queued. The generation separates a start from an earlier
    // switch from the current one.
    QTimer::singleShot(0, this, [this, self, generation] {
        if (self && qrMode_ && qrFlow_->generation() == generation) qrFlow_->start();
    });
}

// The early return also keeps the refresh signal connected only once. A refresh request is ignored
// outside QR mode, so it cannot restart a flow that switchMode stopped.
QrLoginPanel* LoginScreen::ensureQrPanel() {
    if (qrPanel_) return qrPanel_;
    qrPanel_ = new QrLoginPanel(modeStack_);
    modeStack_->addWidget(qrPanel_);
    connect(qrPanel_, &QrLoginPanel::refreshRequested, this, [this] {
        if (qrMode_) qrFlow_->start();
    });
    return qrPanel_;
}

void LoginScreen::refreshQrPanel() {
    // The flow can report changes before the panel exists; nothing is lost, since switchMode fills
    // the panel when it first builds it.
    if (!qrPanel_) return;
    qrPanel_->setView(qrFlow_->challenge(), qrFlow_->status(), qrFlow_->scannerNickname(), qrFlow_->errorText());
}

void LoginScreen::openRegistration() {
    // registration_ is a QPointer and becomes null when the closed dialog is deleted, so this
    // allows one dialog at a time and a new one afterwards.
    if (loading_ || registration_) return;
    auto* dialog = new RegistrationDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    registration_ = dialog;
    // The name and password are read while the dialog still exists, since delete-on-close is
    // deferred to the event loop. A cancelled dialog emits no accepted signal and registers
    // nothing.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        fireAndForget(controller_.registerAccount(dialog->username(), dialog->password()),
                      QStringLiteral("registration"));
    });
    dialog->open();
}

}  // namespace orvane

#include "moc_login_screen.cpp"
