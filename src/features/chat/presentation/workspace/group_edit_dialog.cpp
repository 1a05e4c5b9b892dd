/*
 * Fills a form from its own copy of the group and runs two coroutines against the server. save()
 * checks the fields and sends them with the pending picture address, then closes the dialog with
 * the group that came back; pickAvatar() uploads a file and only stores its address for the next
 * save. Both set busy_ while the server works, which redraw() turns into disabled buttons. Either
 * can outlive the dialog while it waits, so each tests a QPointer before it touches members again.
 */
#include "features/chat/presentation/workspace/group_edit_dialog.h"

#include "features/providers/state_providers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_file_dialog.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_transient_bar.h"
#include "core/widgets/app_dialog_buttons.h"
#include "data/remote/im_api_client.h"
#include "features/contacts/data/contacts_repository.h"
#include "core/errors/api_error_text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kCameraButton = 28;
constexpr int kAnnouncementMinLines = 3;
constexpr int kAnnouncementMaxLines = 5;
const QColor kEditAccent(0xFF0043CE);
const QString kAvatarKind = QStringLiteral("group-avatar");

// The search modes offered; a group's other value is shown as it stands.
struct SearchMode {
    qint64 value;
    // A plain UTF-16 literal, so that the table can be constexpr; it becomes a QString when the
    // box is filled.
    const char16_t* caption;
};
constexpr SearchMode kSearchModes[] = {{0, u"允许通过群名搜索"}, {1, u"不允许被搜索"}};

}  // namespace

// Stops at the first failed check, so a missing name hides a wrong limit. With a name given, " 200
// " yields 200, "0" and "10001" yield an error, and "12.5" yields neither error nor limit. Callers
// must look at `error` first, as the name is filled in even when the limit fails.
GroupEditInput checkGroupEditInput(const QString& nameText, const QString& limitText) {
    GroupEditInput input;
    input.name = nameText.trimmed();
    if (input.name.isEmpty()) {
        input.error = QStringLiteral("请输入群名称");
        return input;
    }
    bool ok = false;
    const qint64 limit = limitText.trimmed().toLongLong(&ok);
    if (!ok) return input;
    if (limit < GroupEditDialog::kMinMembers || limit > GroupEditDialog::kMaxMembers) {
        input.error = QStringLiteral("人数上限需在 1-10000 之间");
        return input;
    }
    input.maxMemberCount = limit;
    return input;
}

QString groupJoinTypeText(qint64 joinType) {
    return joinType == 1 ? QStringLiteral("可直接加入") : QStringLiteral("需审核");
}

// searchType_ reads the member group_, not the parameter, which has been moved from by then; this
// relies on group_ being declared before searchType_.
GroupEditDialog::GroupEditDialog(ProviderContainer& container, GroupContact group, QWidget* parent)
    : QDialog(parent), container_(container), group_(std::move(group)), searchType_(group_.searchType) {
    setWindowTitle(QStringLiteral("编辑群资料"));
    setFixedWidth(kWidth);
    // The lambda captures nothing on purpose of lifetime: captures live in the lambda object, not
    // in the coroutine, and would be lost if the function were replaced or destroyed during the
    // wait.
    pickImageFile = [](QWidget* parent) -> QCoro::Task<QString> {
        auto waiting = awaitFileDialog(parent, QStringLiteral("选择群头像"), QString(),
                                       QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"),
                                       QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
        const QStringList chosen = co_await std::move(waiting);
        // value(0) gives an empty string for an empty list, which pickAvatar() takes as nothing
        // chosen.
        co_return chosen.value(0);
    };
    auto* layout = new QVBoxLayout(this);
    auto* title = plainLabel(QStringLiteral("编辑群资料"), this);
    QFont bold = title->font();
    bold.setPixelSize(16);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);

    auto* avatarHost = new QWidget(this);
    avatarHost->setFixedSize(kAvatarSize, kAvatarSize);
    avatar_ = new AppAvatar(group_.name, group_.avatar, kAvatarSize, kEditAccent, true, {}, avatarHost);
    avatarButton_ = new QToolButton(avatarHost);
    avatarButton_->setFixedSize(kCameraButton, kCameraButton);
    avatarButton_->setIcon(AppIcon::icon(AppIcons::kImage, 16, Qt::white));
    avatarButton_->setToolTip(QStringLiteral("更换群头像"));
    // A radius of half the side, 14 for 28, makes the button round.
    avatarButton_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: %2px; }")
                                     .arg(kEditAccent.name())
                                     .arg(kCameraButton / 2));
    // Puts the button into the lower right corner of the picture: 72 - 28 = 44 in both directions.
    avatarButton_->move(kAvatarSize - kCameraButton, kAvatarSize - kCameraButton);
    layout->addWidget(avatarHost, 0, Qt::AlignHCenter);
    auto* hint = plainLabel(QStringLiteral("点击更换群头像"), this);
    hint->setStyleSheet(QStringLiteral("color: grey; font-size: 11px;"));
    layout->addWidget(hint, 0, Qt::AlignHCenter);

    auto* form = new QFormLayout;
    name_ = new QLineEdit(group_.name, this);
    // Also cuts a longer name already in the field to the limit.
    name_->setMaxLength(kNameMaxLength);
    form->addRow(QStringLiteral("群名称"), name_);
    auto* announcementBox = new QVBoxLayout;
    announcement_ = new QPlainTextEdit(group_.announcement.left(kAnnouncementMaxLength), this);
    const int line = announcement_->fontMetrics().lineSpacing();
    // The height follows the font: with a line spacing of 16 the field is between 3 * 16 + 12 = 60
    // and 5 * 16 + 12 = 92 pixels high.
    announcement_->setMinimumHeight(kAnnouncementMinLines * line + 12);
    announcement_->setMaximumHeight(kAnnouncementMaxLines * line + 12);
    announcementBox->addWidget(announcement_);
    announcementCounter_ = plainLabel({}, this);
    announcementCounter_->setAlignment(Qt::AlignRight);
    announcementBox->addWidget(announcementCounter_);
    form->addRow(QStringLiteral("群公告"), announcementBox);
    searchMode_ = new QComboBox(this);
    bool known = false;
    for (const SearchMode& mode : kSearchModes) {
        searchMode_->addItem(QString::fromUtf16(mode.caption), QVariant::fromValue<qint64>(mode.value));
        known = known || mode.value == searchType_;
    }
    // A value outside the table, say 5, gets an entry of its own. Without it findData() would find
    // nothing, and the box could not show the setting that a save sends back unchanged.
    if (!known) searchMode_->addItem(QStringLiteral("当前设置（%1）").arg(searchType_), QVariant::fromValue(searchType_));
    searchMode_->setCurrentIndex(searchMode_->findData(QVariant::fromValue(searchType_)));
    form->addRow(QStringLiteral("群搜索"), searchMode_);
    auto* limitRow = new QHBoxLayout;
    // A limit of 0 or less leaves the field empty, and an untouched empty field sends no limit.
    limit_ = new QLineEdit(group_.maxMemberCount > 0 ? QString::number(group_.maxMemberCount) : QString(), this);
    limit_->setPlaceholderText(QStringLiteral("默认 500"));
    // Only a hint to on-screen keyboards; other characters can still be typed or pasted, so
    // checkGroupEditInput() has to cope with them.
    limit_->setInputMethodHints(Qt::ImhDigitsOnly);
    limitRow->addWidget(limit_);
    limitRow->addWidget(plainLabel(QStringLiteral("人"), this));
    form->addRow(QStringLiteral("最大成员数"), limitRow);
    joinType_ = plainLabel(groupJoinTypeText(group_.joinType), this);
    form->addRow(QStringLiteral("加入方式"), joinType_);
    layout->addLayout(form);

    errorLabel_ = plainLabel({}, this);
    errorLabel_->setWordWrap(true);
    setThemedTextColor(errorLabel_, &AppColors::error);
    layout->addWidget(errorLabel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    save_ = new QPushButton(QStringLiteral("保存"), this);
    cancel_->setAutoDefault(false);
    save_->setAutoDefault(false);
    // Enter in a line field saves; with auto-default left on, the focused button could take that
    // role.
    save_->setDefault(true);
    styleDialogButtons(cancel_, save_);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { fireAndForget(save(), QStringLiteral("GroupEditDialog.save")); });
    connect(avatarButton_, &QToolButton::clicked, this,
            [this] { fireAndForget(pickAvatar(), QStringLiteral("GroupEditDialog.avatar")); });
    // Connected only after the box is filled: adding the first item to an empty box selects it and
    // emits this signal, which would overwrite searchType_ before the group's own value is
    // selected.
    connect(searchMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant value = searchMode_->itemData(index);
        // An index of -1 has no data, and the last chosen mode stays.
        if (value.isValid()) searchType_ = value.toLongLong();
    });
    connect(announcement_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = announcement_->toPlainText();
        // The field has no length limit of its own, so the excess is cut after the change: pasting
        // 20 characters behind 490 leaves 500.
        if (text.size() > kAnnouncementMaxLength) {
            // setPlainText() would emit textChanged again and enter this handler a second time;
            // the redraw() below counts the cut text instead.
            QSignalBlocker block(announcement_);
            announcement_->setPlainText(text.left(kAnnouncementMaxLength));
            // setPlainText() puts the cursor at the start, where further typing would land in
            // front of the text.
            announcement_->moveCursor(QTextCursor::End);
        }
        redraw();
    });
    redraw();
}

// Must follow every change of error_, busy_ or newAvatar_, as nothing else brings them to the
// screen. An uploaded picture that is not saved yet takes precedence over the group's own.
void GroupEditDialog::redraw() {
    announcementCounter_->setText(
        QStringLiteral("%1/%2").arg(announcement_->toPlainText().size()).arg(kAnnouncementMaxLength));
    errorLabel_->setText(error_);
    errorLabel_->setVisible(!error_.isEmpty());
    cancel_->setEnabled(!busy_);
    save_->setEnabled(!busy_);
    avatarButton_->setEnabled(!busy_);
    avatar_->setImageUrl(newAvatar_.value_or(group_.avatar));
}

QString GroupEditDialog::errorText() const {
    // isVisibleTo() ignores whether the dialog itself is on screen, so the text can be read before
    // it is shown.
    return errorLabel_->isVisibleTo(this) ? error_ : QString();
}

QString GroupEditDialog::joinTypeText() const {
    return joinType_->text();
}

// A failed check or request leaves the dialog open with the input intact, so the user can correct
// it and save again. A second call during a running save returns at once.
QCoro::Task<void> GroupEditDialog::save() {
    if (busy_) co_return;
    const GroupEditInput input = checkGroupEditInput(name_->text(), limit_->text());
    if (input.error) {
        error_ = *input.error;
        redraw();
        co_return;
    }
    QPointer<GroupEditDialog> self(this);
    busy_ = true;
    error_.clear();
    redraw();
    // Taken out of the members before the wait, since `this` may be gone afterwards. The container
    // itself has to outlive the request.
    ProviderContainer* container = &container_;
    const QString id = group_.id;
    try {
        auto repository = container->read(contactsRepositoryProvider);
        auto updating = repository->updateGroup(id, input.name, announcement_->toPlainText(), newAvatar_, searchType_,
                                                input.maxMemberCount);
        GroupContact updated = co_await std::move(updating);
        // Done before the test of `self`: the server has changed the group even if the dialog was
        // closed meanwhile, and the cached detail and list must not stay old.
        container->invalidate(groupDetailProvider(id));
        container->invalidate(groupsProvider);
        if (self) {
            // Stored before accept(), because showGroupEditDialog() reads it once the dialog has
            // ended.
            saved_ = std::move(updated);
            busy_ = false;
            accept();
        }
        co_return;
    } catch (const std::exception& error) {
        if (self) error_ = actionErrorText(error);
    }
    if (!self) co_return;
    busy_ = false;
    redraw();
}

QCoro::Task<void> GroupEditDialog::pickAvatar() {
    if (busy_) co_return;
    QPointer<GroupEditDialog> self(this);
    if (!pickImageFile) co_return;
    // The copy lives in this coroutine, so the callable survives the wait even if the member is
    // replaced or the dialog destroyed.
    const auto pick = pickImageFile;
    auto picking = pick(this);
    const QString path = co_await std::move(picking);
    if (!self || path.isEmpty()) co_return;
    // Set only once there is a file to upload, so a cancelled choice needs no reset.
    busy_ = true;
    redraw();
    // A local and not a member, because the exception may arrive after the dialog is gone.
    std::optional<QString> failure;
    try {
        auto api = container_.read(apiClientProvider);
        auto uploading = api->uploadFile(path, kAvatarKind);
        const UploadedFile uploaded = co_await std::move(uploading);
        if (!self) co_return;
        // The full address is preferred and the short one stands in when it is empty: "" and "
        // /a.png " give "/a.png".
        const QString preview =
            (uploaded.fullPreviewUrl.isEmpty() ? uploaded.previewUrl : uploaded.fullPreviewUrl).trimmed();
        // An upload without an address counts as failed, and newAvatar_ keeps what it had.
        if (preview.isEmpty())
            failure = QStringLiteral("上传成功但未返回预览地址");
        else
            newAvatar_ = api->resolveRemoteUrl(preview);
    } catch (const std::exception& error) {
        failure = actionErrorText(error);
    }
    if (!self) co_return;
    // Shown as a passing bar and not through error_, so a message left by save() stays in place.
    if (failure) showTransientBar(this, QStringLiteral("头像上传失败: ") + *failure, AppTheme::of(this).colors().error);
    busy_ = false;
    redraw();
}

// The saved group is copied out before the dialog is released. A dialog destroyed together with
// `context` during the wait gives none.
QCoro::Task<std::optional<GroupContact>> showGroupEditDialog(QWidget* context, ProviderContainer& container,
                                                             GroupContact group) {
    QPointer<GroupEditDialog> dialog = new GroupEditDialog(container, std::move(group), context);
    const int result = co_await awaitDialog(dialog);
    if (!dialog) co_return std::nullopt;
    std::optional<GroupContact> saved = result == QDialog::Accepted ? dialog->saved() : std::nullopt;
    dialog->deleteLater();
    co_return saved;
}

}  // namespace orvane

#include "moc_group_edit_dialog.cpp"
