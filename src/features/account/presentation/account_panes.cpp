/*
 * Builds the account pages as Qt widgets over a ProviderContainer: profile and presence, the
 * password, contact and deactivation dialogs, and the signed-in devices. The profile and device
 * panes watch a provider and build their body from its value. An action reads the account
 * repository and awaits the call in a coroutine; after a profile save or a device sign-out the
 * provider is invalidated, so the new state comes back through the same watch. A widget can be
 * destroyed while a call is pending, so code that touches widget members after a co_await tests a
 * QPointer first and shows errors after that test.
 */
#include "features/account/presentation/account_panes.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/local_time.h"
#include "core/widgets/app_avatar_picker.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/account/presentation/settings_kit.h"
#include "features/providers/state_providers.h"

#include <QButtonGroup>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Statuses are numbered from 1 to this count without a gap. The button of status s sits at index s
// - 1 of buttons_, so the loops and button() rely on that numbering.
constexpr int kPresenceCount = 4;
constexpr int kAvatarPickerSize = 72;
constexpr int kSignatureLines = 3;
constexpr int kDialogWidth = 380;
const QString kAvatarUploadKind = QStringLiteral("avatar");

// The label starts hidden, so it takes no room in the dialog's layout until there is a message.
// Word wrap lets a long message grow downwards.
QLabel* dialogError(QWidget* parent) {
    QLabel* label = plainLabel({}, parent);
    label->setObjectName(QStringLiteral("dialogError"));
    label->setWordWrap(true);
    setThemedTextColor(label, &AppColors::error);
    label->hide();
    return label;
}

// An empty text hides the label, so the same call shows a message and takes back the previous one.
void showDialogError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// The parameters are taken by value because a coroutine keeps its own copies of them: the caller's
// strings may be gone when the upload resumes. The shared pointer likewise keeps the client alive
// until the upload has ended.
QCoro::Task<AvatarUploadResult> uploadAvatar(std::shared_ptr<ImApiClient> api, QString path, QString tag) {
    auto uploading = api->uploadFile(path, tag);
    const UploadedFile file = co_await std::move(uploading);
    co_return AvatarUploadResult{file.previewUrl, file.fullPreviewUrl};
}

}  // namespace

// Reads the state once without watching it, so a caller that keeps the id does not learn of a
// later sign-in or sign-out.
QString signedInUserId(ProviderContainer& container) {
    const AuthState auth = container.read(authControllerProvider);
    return auth.session ? auth.session->userId() : QString();
}

// ---- presence ----

PresenceControl::PresenceControl(ProviderContainer& container, int initial, QWidget* parent)
    : QWidget(parent), container_(container), selected_(initial >= 1 && initial <= kPresenceCount ? initial : 1) {
    setObjectName(QStringLiteral("presenceControl"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 8, 22, 8);
    row->setSpacing(8);
    const AppColors& colors = AppTheme::of(parent).colors();
    // The chosen status filled, the others outlined.
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                 "border-radius: 6px; padding: 6px 14px; } "
                                 "QPushButton:checked { background: %3; color: %4; border-color: %3; }")
                      .arg(colors.onSurface.name(), colors.outlineVariant.name(), colors.primary.name(),
                           colors.onPrimary.name()));
    for (int status = 1; status <= kPresenceCount; ++status) {
        auto* button = new QPushButton(presenceStatusLabel(status), this);
        button->setObjectName(QStringLiteral("presence_%1").arg(status));
        button->setCheckable(true);
        // A checkable button toggles itself before it emits clicked, so choose() has to put the
        // check marks right again.
        connect(button, &QPushButton::clicked, this, [this, status] { choose(status); });
        buttons_.push_back(button);
        row->addWidget(button);
    }
    row->addStretch(1);
    // Runs after the loop because it reaches all buttons through buttons_.
    showSelection();
}

// Takes 1 to kPresenceCount; at() throws std::out_of_range for any other status.
QPushButton* PresenceControl::button(int status) const { return buttons_.at(status - 1); }

// Derives the checked and enabled state of the buttons from selected_ and busy_, so a change of
// either field needs a call to become visible. setChecked() does not emit clicked, so this cannot
// lead back into choose().
void PresenceControl::showSelection() {
    for (int status = 1; status <= kPresenceCount; ++status) {
        button(status)->setChecked(status == selected_);
        button(status)->setEnabled(!busy_);
    }
}

// Sends the status and moves the selection after the call has succeeded. With 1 selected, a click
// on 3 first puts the check back on 1 and disables the buttons; success sets selected_ to 3, while
// a failure leaves it at 1 and shows the reason.
void PresenceControl::choose(int status) {
    showSelection();  // the selection moves only once the server took the choice
    // The method is public and can be called while the buttons are disabled, so this flag is what
    // keeps a second request from starting.
    if (busy_) return;
    busy_ = true;
    showSelection();
    // The control belongs to the body of the profile page and can go with it while the request
    // runs. The coroutine therefore holds this pointer, which turns null then, and its own copy of
    // the repository.
    QPointer<PresenceControl> self(this);
    auto repository = container_.read(accountRepositoryProvider);
    fireAndForget(
        [self, repository, status]() -> QCoro::Task<void> {
            // The text is made inside the catch, where the exception exists, and kept for use
            // after the check that the control is still there.
            std::optional<QString> failure;
            try {
                co_await repository->setPresenceStatus(status);
            } catch (const std::exception& error) {
                failure = paneActionError(error, QStringLiteral("设置在线状态失败"));
            }
            if (!self) co_return;
            // Cleared on both outcomes and before showSelection(), which would otherwise leave the
            // buttons disabled.
            self->busy_ = false;
            if (!failure) self->selected_ = status;
            self->showSelection();
            if (failure) showPaneFailure(self, *failure);
        },
        QStringLiteral("presence"));
}

// ---- profile editor ----

ProfileEditDialog::ProfileEditDialog(ProviderContainer& container, const UserProfile& profile, QWidget* parent)
    : QDialog(parent), container_(container), avatarUrl_(profile.avatarUrl) {
    setObjectName(QStringLiteral("profileEditDialog"));
    setWindowTitle(QStringLiteral("编辑个人资料"));
    setMinimumWidth(kDialogWidth);
    auto* column = new QVBoxLayout(this);
    auto api = container_.read(apiClientProvider);
    auto* avatarLabel = plainLabel(QStringLiteral("头像"), this);
    column->addWidget(avatarLabel);
    QPointer<ProfileEditDialog> self(this);
    // The change callback stores the new address in avatarUrl_, which submit() sends, and hands it
    // back to the picker for display. The upload and address callbacks capture the shared client
    // and not the dialog, so they work without it.
    picker_ = new AppAvatarPicker(
        profile.displayName(), profile.avatarUrl,
        [self](const QString& url) {
            if (!self) return;
            self->avatarUrl_ = url;
            self->picker_->setAvatarUrl(url);
        },
        kAvatarUploadKind, kAvatarPickerSize, QStringLiteral("点击更换头像"),
        [api](const QString& path, const QString& tag) { return uploadAvatar(api, path, tag); },
        [api](const QString& url) { return api->resolveRemoteUrl(url); }, this);
    column->addWidget(picker_);
    column->addWidget(plainLabel(QStringLiteral("昵称"), this));
    nickname_ = new QLineEdit(profile.nickname, this);
    nickname_->setObjectName(QStringLiteral("nicknameField"));
    column->addWidget(nickname_);
    column->addWidget(plainLabel(QStringLiteral("个性签名"), this));
    signature_ = new QPlainTextEdit(profile.signature, this);
    signature_->setObjectName(QStringLiteral("signatureField"));
    // Turns the line count into pixels: a line spacing of 18 gives 18 * 3 + 16 = 70.
    signature_->setFixedHeight(signature_->fontMetrics().lineSpacing() * kSignatureLines + 16);
    column->addWidget(signature_);
    auto* genderRow = new QHBoxLayout();
    genders_ = new QButtonGroup(this);
    for (int gender = 0; gender <= 2; ++gender) {
        auto* choice = new QRadioButton(genderLabel(gender), this);
        choice->setObjectName(QStringLiteral("gender_%1").arg(gender));
        // The id of a choice within the group is the gender value itself, so gender() reads it
        // back with checkedId() and needs no mapping.
        genders_->addButton(choice, gender);
        genderRow->addWidget(choice);
    }
    genderRow->addStretch(1);
    column->addLayout(genderRow);
    // Needs the buttons added above. A QButtonGroup is exclusive by default, so one choice stays
    // checked from here on.
    setGender(int(profile.gender));
    error_ = dialogError(this);
    column->addWidget(error_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setDefault(true);
    styleDialogButtons(cancel, save_);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { fireAndForget(submit(), QStringLiteral("profile save")); });
    // Nothing of the form can be changed or left while the save runs: its answer is never lost.
    QList<QWidget*> controls{save_, cancel, picker_, nickname_, signature_};
    // The choices live in the group, so they join the list one by one; the list has to be complete
    // before the form receives it.
    for (QAbstractButton* choice : genders_->buttons()) controls << choice;
    form_ = new AppFormSubmit(this, error_, controls, QStringLiteral("保存失败"));
    form_->setDescribe([](std::exception_ptr failure) { return paneActionError(failure, QStringLiteral("保存失败")); });
}

// Values other than 1 and 2 select choice 0, so a value of 7 still checks a button. Without this
// mapping button() would return null for an unknown id and the next line would dereference it.
void ProfileEditDialog::setGender(int gender) {
    QAbstractButton* choice = genders_->button(gender == 1 || gender == 2 ? gender : 0);
    choice->setChecked(true);
}

// checkedId() is -1 when nothing is checked; that counts as 0.
int ProfileEditDialog::gender() const { return std::max(0, genders_->checkedId()); }

// Reads the fields in the capture list, so the values are fixed when the save starts. The task
// works on these copies and on the container, and does not use the dialog.
QCoro::Task<void> ProfileEditDialog::submit() {
    if (form_->isBusy()) co_return;
    auto repository = container_.read(accountRepositoryProvider);
    // Capturing the reference member would capture the dialog through this. A pointer to the
    // container ties the task to the container alone, which has to outlive the save.
    ProviderContainer* container = &container_;
    auto submitting = form_->submit([repository, container, avatar = avatarUrl_, chosenGender = gender(),
                                     nickname = nickname_->text().trimmed(),
                                     signature = signature_->toPlainText().trimmed()]() -> QCoro::Task<void> {
        auto update = repository->updateProfile(avatar, chosenGender, nickname, signature);
        co_await std::move(update);
        // An exception from updateProfile() leaves the task before this line, so the profile is
        // reloaded after a successful save and not after a failed one.
        container->invalidate(currentUserProfileProvider);
    });
    co_await std::move(submitting);
}

ProfileEditorPane::ProfileEditorPane(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    // Set before the watch below, whose callback draws into the frame.
    frame_ = installPaneFrame(this, QStringLiteral("个人信息"), QStringLiteral("profileEditorPane"));
    subscription_ = container_.watch(currentUserProfileProvider, this, [this](const auto& value) {
        frame_->showAsync<std::optional<UserProfile>>(
            value,
            [this](const std::optional<UserProfile>& profile) -> QWidget* {
                // Remembers the profile on screen for editProfile(). It is overwritten by an
                // absent profile too, and then the editor does not open.
                shown_ = profile;
                // Without a profile the body is an empty widget, since the frame is owed a widget
                // in any case.
                if (!profile) return new QWidget(frame_);
                PaneRows rows(frame_);
                QWidget* body = rows.body();
                auto add = [&](QWidget* w) { rows.add(w); };
                add(new ValueRow(QStringLiteral("账号"), profile->username, body));
                // The row shows displayName(), whereas the editor's field starts from the bare
                // nickname, so the two texts can differ.
                add(new ValueRow(QStringLiteral("昵称"), profile->displayName(), body));
                add(new ValueRow(QStringLiteral("性别"), genderLabel(profile->gender), body));
                add(new ValueRow(QStringLiteral("个性签名"), profile->signature, body));
                auto* edit = new QPushButton(QStringLiteral("编辑资料"), body);
                edit->setObjectName(QStringLiteral("editProfileButton"));
                connect(edit, &QPushButton::clicked, this, [this] { editProfile(); });
                auto* editRow = new QWidget(body);
                auto* editLayout = new QHBoxLayout(editRow);
                editLayout->setContentsMargins(22, 12, 22, 4);
                editLayout->addWidget(edit);
                editLayout->addStretch(1);
                add(editRow);
                add(sectionTitle(QStringLiteral("在线状态"), body));
                // A rebuilt body brings a new control that starts from the profile's status; its
                // constructor replaces a status outside 1 to 4 with 1.
                add(new PresenceControl(container_, profile->presenceStatus, body));
                return body;
            },
            [this] { container_.invalidate(currentUserProfileProvider); });
    });
}

// Searches the widget tree instead of keeping a pointer, because the control is replaced along
// with the body. Null when no profile body exists.
PresenceControl* ProfileEditorPane::presence() const { return findChild<PresenceControl*>(); }

void ProfileEditorPane::editProfile() {
    if (!shown_) return;
    // A closed dialog stays a child until its deferred deletion has run, so being found is not
    // enough: a visible one means that the editor is already open.
    for (auto* open : findChildren<ProfileEditDialog*>())
        if (open->isVisible()) return;
    // The dialog copies what it needs from the profile into its own fields, so a new value
    // arriving in shown_ does not change what the user is typing.
    auto* dialog = new ProfileEditDialog(container_, *shown_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so no nested event loop runs here.
    dialog->open();
}

// ---- two-field dialog ----

TwoFieldDialog::TwoFieldDialog(Options options, QWidget* parent) : QDialog(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("twoFieldDialog"));
    // The options are read from the member here, because the parameter has been moved into it.
    setWindowTitle(options_.title);
    setMinimumWidth(kDialogWidth);
    auto* column = new QVBoxLayout(this);
    column->addWidget(plainLabel(options_.firstLabel, this));
    first_ = new QLineEdit(this);
    first_->setObjectName(QStringLiteral("firstField"));
    if (options_.obscure) first_->setEchoMode(QLineEdit::Password);
    column->addWidget(first_);
    column->addWidget(plainLabel(options_.secondLabel, this));
    second_ = new QLineEdit(this);
    second_->setObjectName(QStringLiteral("secondField"));
    // With obscure alone both fields are hidden, as for the current and the new password. With
    // danger as well the second field stays readable: deactivate() asks there for a reason and not
    // for a secret.
    if (options_.obscure && !options_.danger) second_->setEchoMode(QLineEdit::Password);
    column->addWidget(second_);
    error_ = dialogError(this);
    column->addWidget(error_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    confirm_ = new QPushButton(options_.danger ? QStringLiteral("确认注销") : QStringLiteral("保存"), this);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    confirm_->setDefault(true);
    styleDialogButtons(cancel, confirm_, options_.danger ? DialogConfirm::Destructive : DialogConfirm::Normal);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] { fireAndForget(confirm(), QStringLiteral("two-field dialog")); });
}

// Runs the check, then the send, and accepts the dialog once the send has returned. A dropped
// input closes the dialog like a cancel, so sent() stays false; a refused one leaves it open with
// the message.
QCoro::Task<void> TwoFieldDialog::confirm() {
    // The disabled button doubles as the busy flag, which also stops a direct call while a send is
    // running.
    if (!confirm_->isEnabled()) co_return;
    // Both texts are copied once, so what is sent is exactly what was checked, even if the fields
    // are edited during the wait.
    const QString first = first_->text();
    const QString second = second_->text();
    // Without a check function the default Check applies, whose kind is send.
    const Check check = options_.check ? options_.check(first, second) : Check{};
    if (check.kind == Check::drop) {
        reject();
        co_return;
    }
    if (check.kind == Check::refuse) {
        showDialogError(error_, check.message);
        co_return;
    }
    // Cancel stays enabled during the send, so the dialog can be closed and deleted before the
    // answer arrives. That is why self is tested before any member is used again.
    confirm_->setEnabled(false);
    showDialogError(error_, {});
    QPointer<TwoFieldDialog> self(this);
    std::optional<QString> failure;
    try {
        auto sending = options_.send(first, second);
        co_await std::move(sending);
    } catch (const std::exception& error) {
        failure = paneActionError(error, QStringLiteral("操作失败，请稍后重试"));
    }
    if (!self) co_return;
    confirm_->setEnabled(true);
    if (failure) {
        showDialogError(error_, *failure);
        co_return;
    }
    // Has to be set before accept(), which emits accepted synchronously: the handler in
    // runDialog() asks sent() and would skip the notice and the follow-up.
    sent_ = true;
    accept();
}

// ---- security ----

AccountSecurityPane::AccountSecurityPane(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    frame_ = installPaneFrame(this, QStringLiteral("账号安全"), QStringLiteral("accountSecurityPane"));
    // This page shows no server data, so its body is built once here and no provider is watched.
    PaneRows rows(frame_);
    QWidget* body = rows.body();
    auto add = [&](QWidget* w) { rows.add(w); };
    add(new SettingsActionRow(AppIcons::kLock, QStringLiteral("修改密码"), QStringLiteral("验证当前密码后设置新密码"),
                              nullptr, [this] { changePassword(); }, false, body));
    add(new SettingsActionRow(AppIcons::kPhone, QStringLiteral("修改手机号"),
                              QStringLiteral("使用新手机号和验证码完成绑定"), nullptr, [this] { changeContact(true); }, false,
                              body));
    add(new SettingsActionRow(AppIcons::kMail, QStringLiteral("修改邮箱"), QStringLiteral("使用新邮箱和验证码完成绑定"),
                              nullptr, [this] { changeContact(false); }, false, body));
    rows.addSpacing(16);
    add(new SettingsActionRow(AppIcons::kUserX, QStringLiteral("注销账号"), QStringLiteral("账号数据将永久删除且无法恢复"),
                              nullptr, [this] { deactivate(); }, true, body));
    frame_->setBody(body);
}

// Returns as soon as the dialog is open; `done` and `after` wait as copies in the accepted
// handler. A cancelled dialog reaches neither.
void AccountSecurityPane::runDialog(TwoFieldDialog::Options options, QString done,
                                    std::function<QCoro::Task<void>()> after) {
    // All actions of this pane share this test, so a password dialog and a deactivation dialog
    // cannot be visible together.
    for (auto* open : findChildren<TwoFieldDialog*>())
        if (open->isVisible()) return;
    auto* dialog = new TwoFieldDialog(std::move(options), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AccountSecurityPane> self(this);
    // The raw dialog pointer is valid here: the handler runs while the dialog is emitting, and
    // WA_DeleteOnClose deletes it later from the event loop.
    connect(dialog, &QDialog::accepted, this, [self, dialog, done, after] {
        if (!self || !dialog->sent()) return;
        if (!done.isEmpty()) showPaneNotice(self, done);
        // The captures of a lambda coroutine live in the function object and not in the coroutine
        // frame, so that object has to outlive the task. The handler's own copy goes with the
        // connection to the dialog.
        if (after) fireAndForget(callHeld(after), QStringLiteral("security follow-up"));
    });
    dialog->open();
}

void AccountSecurityPane::changePassword() {
    auto repository = container_.read(accountRepositoryProvider);
    runDialog({QStringLiteral("修改密码"), QStringLiteral("当前密码"), QStringLiteral("新密码"), true, false,
               [](const QString&, const QString& next) {
                   // The length is taken from the untrimmed text, so spaces count: "12345" is
                   // refused and "123456" is sent.
                   if (next.size() < kMinPasswordLength)
                       return TwoFieldDialog::Check{TwoFieldDialog::Check::refuse, QStringLiteral("新密码至少需要 6 位")};
                   return TwoFieldDialog::Check{};
               },
               [repository](QString current, QString next) { return repository->changePassword(current, next); }},
              QStringLiteral("密码已修改"));
}

namespace {

// A text of blanks counts as empty. If either field is empty the dialog closes without a message:
// a contact with a code of two spaces is dropped.
TwoFieldDialog::Check bothFilled(const QString& first, const QString& second) {
    if (first.trimmed().isEmpty() || second.trimmed().isEmpty()) return {TwoFieldDialog::Check::drop, {}};
    return {};
}

}  // namespace

void AccountSecurityPane::changeContact(bool phone) {
    auto repository = container_.read(accountRepositoryProvider);
    runDialog({phone ? QStringLiteral("修改手机号") : QStringLiteral("修改邮箱"),
               phone ? QStringLiteral("新手机号") : QStringLiteral("新邮箱"), QStringLiteral("验证码"), false, false,
               bothFilled,
               [repository, phone](QString contact, QString code) {
                   // The check trims for its own test and changes nothing, so the texts are
                   // trimmed again for sending.
                   return phone ? repository->changePhone(contact.trimmed(), code.trimmed())
                                : repository->changeEmail(contact.trimmed(), code.trimmed());
               }},
              phone ? QStringLiteral("手机号已修改") : QStringLiteral("邮箱已修改"));
}

void AccountSecurityPane::deactivate() {
    auto repository = container_.read(accountRepositoryProvider);
    // The follow-up signs the user out, and the pane may disappear while that runs. It therefore
    // captures the container and not the pane.
    ProviderContainer* container = &container_;
    runDialog({QStringLiteral("注销账号"), QStringLiteral("登录密码"), QStringLiteral("注销原因（选填）"), true, true,
               [](const QString& password, const QString&) {
                   // The password is the one required field and is not trimmed, since blanks can
                   // belong to it. The reason may be empty.
                   return password.isEmpty() ? TwoFieldDialog::Check{TwoFieldDialog::Check::drop, {}}
                                             : TwoFieldDialog::Check{};
               },
               [repository](QString password, QString reason) {
                   return repository->deactivate(password, reason.trimmed());
               }},
              {},
              [container]() -> QCoro::Task<void> {
                  // The selected conversation is cleared before the logout, so it is not carried
                  // over into the signed-out state.
                  container->set(selectedConversationProvider, std::optional<Conversation>{});
                  // The holder stays in the coroutine frame while the logout is awaited. Without a
                  // controller there is nothing to call and the follow-up ends.
                  auto holder = container->holder(authControllerProvider);
                  if (AuthController* controller = holder->controller()) co_await controller->logout();
              });
}

// ---- devices ----

DeviceManagementPane::DeviceManagementPane(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    frame_ = installPaneFrame(this, QStringLiteral("登录设备"), QStringLiteral("deviceManagementPane"));
    // The button sits in the header and not in the body, so it remains when the device list is
    // rebuilt; kickOtherDevices() relies on that to enable it again.
    kickOthers_ = new QPushButton(QStringLiteral("退出其他设备"), frame_->header());
    kickOthers_->setObjectName(QStringLiteral("kickOthersButton"));
    connect(kickOthers_, &QPushButton::clicked, this, [this] { kickOtherDevices(); });
    frame_->header()->setTrailing(kickOthers_);
    subscription_ = container_.watch(accountDevicesProvider, this, [this](const auto& value) {
        frame_->showAsync<QList<AccountDevice>>(
            value, [this](const QList<AccountDevice>& devices) { return deviceList(devices); },
            [this] { container_.invalidate(accountDevicesProvider); });
    });
}

// Matches a part of the name without regard to case, so "Android 14" gives the phone, and
// "Windows" or an empty platform gives the monitor.
char32_t DeviceManagementPane::deviceIcon(const QString& platform) {
    const QString lower = platform.toLower();
    return lower.contains(QLatin1String("android")) || lower.contains(QLatin1String("ios")) ? AppIcons::kSmartphone
                                                                                            : AppIcons::kMonitor;
}

// Platform "Windows", version "11", online and last active on 3 March at 09:05 give "Windows 11 ·
// 在线 · 03-03 09:05". Without a last active time the text ends after the online state.
QString DeviceManagementPane::deviceSubtitle(const AccountDevice& device) {
    QString text = device.platform + u' ' + device.osVersion + QStringLiteral(" · ") +
                   (device.isOnline ? QStringLiteral("在线") : QStringLiteral("离线"));
    if (device.lastActiveTime)
        text += QStringLiteral(" · ") + localTimeOf(*device.lastActiveTime).toString(QStringLiteral("MM-dd HH:mm"));
    return text;
}

QWidget* DeviceManagementPane::deviceList(const QList<AccountDevice>& devices) {
    PaneRows rows(frame_);
    QWidget* body = rows.body();
    bool first = true;
    const AppColors& colors = AppTheme::of(this).colors();
    for (const AccountDevice& device : devices) {
        // The divider goes in before a row and not after it, so n devices get n - 1 dividers and
        // none trails the last row.
        if (!first) rows.add(paneDivider(body));
        first = false;
        QWidget* trailing = nullptr;
        // The current device carries a chip in place of the button, so the list offers no way to
        // sign out the session in use.
        if (device.isCurrent) {
            QLabel* chip = plainLabel(QStringLiteral("当前设备"), body);
            chip->setObjectName(QStringLiteral("currentDeviceChip"));
            // The faint background needs HexArgb: the default form of name() leaves the alpha
            // value out.
            chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 8px;")
                                    .arg(colors.primary.name(), withAlpha(colors.primary, 0.12).name(QColor::HexArgb)));
            trailing = chip;
        } else {
            QToolButton* kick = makeAppIconButton(AppIcons::kLogOut, QStringLiteral("退出设备"), body);
            kick->setObjectName(QStringLiteral("kickDevice_") + device.deviceKey);
            // A copy for the click handler, because `device` refers to a list element that may be
            // gone by the time of the click.
            const QString key = device.deviceKey;
            connect(kick, &QToolButton::clicked, this, [this, key, kick] { kickDevice(key, kick); });
            trailing = kick;
        }
        const QString name = device.deviceName.isEmpty() ? QStringLiteral("未知设备") : device.deviceName;
        auto* row = new SettingsActionRow(deviceIcon(device.platform), name, deviceSubtitle(device), trailing, {},
                                          false, body);
        row->setProperty("deviceKey", device.deviceKey);
        rows.add(row);
    }
    return body;
}

// The button is optional for direct callers. When given, its disabled state blocks a second
// request from the same row.
void DeviceManagementPane::kickDevice(const QString& deviceKey, QAbstractButton* button) {
    if (button && !button->isEnabled()) return;
    if (button) button->setEnabled(false);
    // Two pointers, because the lifetimes differ: a rebuilt list replaces the row and its button
    // while the pane lives on.
    QPointer<QAbstractButton> pressed(button);
    QPointer<DeviceManagementPane> self(this);
    auto repository = container_.read(accountRepositoryProvider);
    fireAndForget(
        [self, repository, deviceKey, pressed]() -> QCoro::Task<void> {
            std::optional<QString> failure;
            try {
                co_await repository->kickDevice(deviceKey);
            } catch (const std::exception& error) {
                failure = paneActionError(error, QStringLiteral("退出设备失败"));
            }
            if (!self) co_return;
            if (failure) {
                // Enabled again for another try after a failure. After a success it stays
                // disabled, since the reloaded list replaces the row.
                if (pressed) pressed->setEnabled(true);
                self->frame_->showError(*failure);
            } else {
                self->container_.invalidate(accountDevicesProvider);
                self->frame_->showError({});
                showPaneNotice(self, QStringLiteral("已退出该设备"));
            }
        },
        QStringLiteral("kick device"));
}

// Follows the same path as kickDevice(), with the header button's disabled state as the guard
// against a second request.
void DeviceManagementPane::kickOtherDevices() {
    if (!kickOthers_->isEnabled()) return;
    kickOthers_->setEnabled(false);
    QPointer<DeviceManagementPane> self(this);
    auto repository = container_.read(accountRepositoryProvider);
    fireAndForget(
        [self, repository]() -> QCoro::Task<void> {
            std::optional<QString> failure;
            try {
                co_await repository->kickOtherDevices();
            } catch (const std::exception& error) {
                failure = paneActionError(error, QStringLiteral("退出其他设备失败"));
            }
            if (!self) co_return;
            // Done on both outcomes: the header button is not replaced by the reloaded list, so it
            // would otherwise stay disabled after a success.
            self->kickOthers_->setEnabled(true);
            if (failure) {
                self->frame_->showError(*failure);
                co_return;
            }
            self->frame_->showError({});
            self->container_.invalidate(accountDevicesProvider);
            showPaneNotice(self, QStringLiteral("已退出其他设备"));
        },
        QStringLiteral("kick other devices"));
}

}  // namespace orvane

#include "moc_account_panes.cpp"
