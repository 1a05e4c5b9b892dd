/*
 * Shows one friend as a panel whose body is thrown away and rebuilt by redraw whenever the contact
 * record, the loaded profile or the busy flag changes. Menu entries and action rows both lead to
 * handleAction, which starts a coroutine for the chosen action. The four that change data ask the
 * user first, then pass a server call to runAction. They hold a QPointer to the panel and test it
 * after the prompt, because the panel can be deleted while they wait. What the server call needs
 * is copied out beforehand, so the friends list is still invalidated if the panel has gone.
 */
#include "features/contacts/presentation/friend_detail.h"

#include "features/providers/state_providers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_action_row.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_preview.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_primary_button.h"
#include "features/contacts/presentation/contact_prompts.h"
#include "features/contacts/presentation/contacts_kit.h"
#include "features/contacts/presentation/user_profile_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kFriendAvatarSize = 72;
constexpr int kFriendRemarkMaxLength = 50;
constexpr int kGroupMaxLength = 30;

}  // namespace

FriendDetail::FriendDetail(ProviderContainer& container, FriendContact contact, Actions actions,
                           QWidget* parent)
    : QWidget(parent),
      container_(container),
      contact_(std::move(contact)),
      actions_(std::move(actions)),
      progress_(new QProgressBar(this)) {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Equal minimum and maximum make QProgressBar show a moving bar without a percentage, which
    // suits requests of unknown length.
    progress_->setRange(0, 0);
    progress_->setFixedHeight(2);
    progress_->setTextVisible(false);
    outer->addWidget(progress_);
    column_ = addPanelColumn(this, outer);
    // Set up after progress_ and column_ exist, since the callback calls redraw and redraw uses
    // both.
    profileSubscription_ = std::make_unique<Subscription>(container_.watch(
        userProfileProvider(contact_.friendId), this, [this](const AsyncValue<UserProfile>& value) {
            profile_ = value;
            redraw();
        }));
    // Builds a body from the contact alone, so the accessors have widgets to read even if the
    // profile has not been reported yet.
    redraw();
}

// Defined here because the header only forward-declares Subscription, and destroying the
// unique_ptr needs the complete type.
FriendDetail::~FriendDetail() = default;

// The profile subscription stays on the friendId given to the constructor, so the new record must
// belong to the same friend; otherwise the panel would mix one friend's contact with another's
// profile.
void FriendDetail::setContact(const FriendContact& contact) {
    contact_ = contact;
    redraw();
}

// Unknown counts as an ordinary friend: the result is false while no profile has arrived, and also
// when the value carries an error, even if an earlier profile is still held with it. The
// management actions therefore show until a profile says otherwise.
bool FriendDetail::isSystemAccount() const {
    const UserProfile* profile = profile_.valueOrNull();
    return profile && !profile_.hasError() && profile->systemAccount == 1;
}

// Rebuilds everything below the progress bar. The deleted body takes its child widgets with it, so
// pointers set on some paths only (menuButton_, systemLabel_) are nulled first, while nameLabel_
// and sendButton_ are assigned on each run. The progress bar lives outside the body and just
// changes visibility.
void FriendDetail::redraw() {
    progress_->setVisible(busy_);
    delete body_;
    actionRows_.clear();
    menuButton_ = nullptr;
    systemLabel_ = nullptr;
    body_ = new QWidget(column_->parentWidget());
    column_->addWidget(body_);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const bool system = isSystemAccount();
    const AppColors& colors = AppTheme::of(this).colors();

    auto* header = new QHBoxLayout;
    const QString avatarUrl = contact_.friendAvatar;
    // Callbacks handed to the widgets test this pointer first, so one that runs after the panel is
    // deleted does nothing.
    QPointer<FriendDetail> self(this);
    auto* avatar = new AppAvatar(
        contact_.displayName(), avatarUrl, kFriendAvatarSize, kContactsAccent, true,
        [self, avatarUrl] {
            if (self)
                fireAndForget(showAvatarPreview(self, avatarUrl), QStringLiteral("FriendDetail.avatar"));
        },
        body_);
    header->addWidget(avatar, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    AppElidedLabel* name = contactTextLabel(contact_.displayName(), body_, 22, 1, true);
    nameLabel_ = name;
    names->addWidget(name);
    if (!contact_.friendUsername.isEmpty())
        names->addWidget(contactTextLabel(QStringLiteral("用户名：") + contact_.friendUsername, body_, 12));
    if (system) {
        QLabel* label = contactLabel(QStringLiteral("系统账号"), body_, 12, true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(kContactsAccent.name()));
        systemLabel_ = label;
        names->addWidget(label);
    }
    header->addLayout(names, 1);
    // A system account gets neither this menu nor the action rows further down; the send button is
    // the one action left to it.
    if (!system) {
        menuButton_ = new QToolButton(body_);
        menuButton_->setToolTip(QStringLiteral("好友管理"));
        AppIcon::setThemedIcon(menuButton_, AppIcons::kEllipsis, 18, [](const AppTheme& t) { return t.iconColor(); });
        menuButton_->setEnabled(!busy_);
        auto* menu = new QMenu(menuButton_);
        // The flag gives an entry the bin icon in the error colour; blacklisting and deleting
        // carry it because both end the friendship.
        const QList<std::tuple<QString, FriendAction, bool>> entries = {
            {QStringLiteral("查看个人资料"), FriendAction::viewProfile, false},
            {QStringLiteral("备注和标签"), FriendAction::editRemark, false},
            {QStringLiteral("添加到分组"), FriendAction::editGroup, false},
            {QStringLiteral("加入黑名单"), FriendAction::blacklist, true},
            {QStringLiteral("删除好友"), FriendAction::remove, true}};
        for (const auto& [text, action, red] : entries) {
            QAction* item = menu->addAction(text);
            if (red) item->setIcon(AppIcon::icon(AppIcons::kTrash, 18, colors.error));
            // Before C++20 a lambda cannot capture a structured binding, so the action goes
            // through a plain variable.
            const FriendAction chosen = action;
            connect(item, &QAction::triggered, this, [this, chosen] { handleAction(chosen); });
        }
        setAppIconButtonMenu(menuButton_, menu);
        header->addWidget(menuButton_, 0, Qt::AlignTop);
    }
    layout->addLayout(header);

    auto* send = new AppPrimaryButton(
        QStringLiteral("发消息"),
        [self] {
            if (self && self->actions_.onSendMessage) self->actions_.onSendMessage();
        },
        AppIcons::kMessageCircle, AppPrimaryButton::kFillWidth, body_);
    send->setEnabled(!busy_);
    sendButton_ = send;
    layout->addWidget(send);
    layout->addWidget(contactDivider(body_));

    if (!system) {
        // The same actions as the menu apart from blacklisting, which is offered in the menu
        // alone. A new action has to be added to both lists to appear in both places.
        const QList<std::tuple<QString, FriendAction, char32_t>> rows = {
            {QStringLiteral("查看个人资料"), FriendAction::viewProfile, AppIcons::kIdCard},
            {QStringLiteral("备注和标签"), FriendAction::editRemark, AppIcons::kPenLine},
            {QStringLiteral("添加到分组"), FriendAction::editGroup, AppIcons::kFolder},
            {QStringLiteral("删除好友"), FriendAction::remove, AppIcons::kTrash}};
        for (const auto& [text, action, icon] : rows) {
            const FriendAction chosen = action;
            auto* row = new AppActionRow(text, icon, [this, chosen] { handleAction(chosen); }, body_);
            // Deleting the friend is the one destructive row: red, with the bin, as the menu shows it.
            row->setDestructive(action == FriendAction::remove);
            row->setEnabled(!busy_);
            actionRows_.append(row);
            layout->addWidget(row);
            layout->addWidget(contactDivider(body_));
        }
    }
    QLabel* heading = contactLabel(QStringLiteral("朋友资料"), body_, 12);
    layout->addWidget(heading);
    // Account, nickname and remark rows are present even when their values are empty; department,
    // job title and signature get a row only when there is text to show.
    layout->addWidget(new ContactInfoRow(QStringLiteral("账号"), contact_.friendUsername, body_));
    layout->addWidget(new ContactInfoRow(QStringLiteral("昵称"), contact_.friendNickname, body_));
    layout->addWidget(new ContactInfoRow(QStringLiteral("备注"), contact_.remark, body_));
    if (!contact_.departmentName.isEmpty())
        layout->addWidget(new ContactInfoRow(QStringLiteral("部门"), contact_.departmentName, body_));
    if (!contact_.jobTitle.isEmpty())
        layout->addWidget(new ContactInfoRow(QStringLiteral("职位"), contact_.jobTitle, body_));
    if (!contact_.friendSignature.isEmpty())
        layout->addWidget(new ContactInfoRow(QStringLiteral("个性签名"), contact_.friendSignature, body_));
    layout->addStretch();
}

// ---- what a user sees ----

bool FriendDetail::progressShown() const {
    // isVisibleTo ignores whether the panel itself is on screen, so this reports the busy state
    // even when the window has not been shown.
    return progress_->isVisibleTo(this);
}
QString FriendDetail::shownName() const {
    // redraw stores an AppElidedLabel in this QWidget pointer on each run, and the constructor has
    // already run it once, so the static cast is valid.
    return static_cast<AppElidedLabel*>(nameLabel_)->fullText();
}
bool FriendDetail::systemAccountShown() const {
    return systemLabel_ != nullptr;
}

QStringList FriendDetail::menuEntries() const {
    QStringList texts;
    // A system account has no menu button, which gives an empty list.
    if (menuButton_ && menuButton_->menu())
        for (QAction* action : menuButton_->menu()->actions()) texts.append(action->text());
    return texts;
}

QList<QPair<QString, QString>> FriendDetail::infoRows() const {
    QList<QPair<QString, QString>> rows;
    // findChildren follows the order in which the rows were created, and redraw creates them from
    // top to bottom.
    for (auto* row : body_->findChildren<ContactInfoRow*>()) rows.append({row->label(), row->value()});
    return rows;
}

// ---- actions ----

void FriendDetail::handleAction(FriendAction action) {
    // Each coroutine is started and left to run on its own, so this method returns before the
    // action is finished; the tag names the place for fireAndForget.
    const QString where = QStringLiteral("FriendDetail.action");
    switch (action) {
        case FriendAction::viewProfile:
            fireAndForget(viewProfile(), where);
            break;
        case FriendAction::editRemark:
            fireAndForget(editRemark(), where);
            break;
        case FriendAction::editGroup:
            fireAndForget(editGroup(), where);
            break;
        case FriendAction::blacklist:
            fireAndForget(blacklistFriend(), where);
            break;
        case FriendAction::remove:
            fireAndForget(deleteFriend(), where);
            break;
    }
}

// Shares one busy_ flag among the four changing actions. redraw reads it to show the progress bar
// and to disable the menu, the send button and the rows.
QCoro::Task<void> FriendDetail::runAction(std::function<QCoro::Task<void>()> operation) {
    return runContactOperation(this, &busy_, [this] { redraw(); }, std::move(operation));
}

QCoro::Task<void> FriendDetail::viewProfile() {
    auto shown = showUserProfileDialog(this, container_, contact_.friendId);
    co_await shown;
}

// Asks for a remark and, if it differs, sends it. contact_ is not changed here: the new record
// goes out through onChanged, and the workspace returns it through setContact.
QCoro::Task<void> FriendDetail::editRemark() {
    QPointer<FriendDetail> self(this);
    TextPrompt prompt{QStringLiteral("修改备注"), contact_.remark, kFriendRemarkMaxLength, QString(),
                      QStringLiteral("输入好友备注")};
    const auto text = co_await askContactText(this, prompt, &prompt_);
    // self is tested first because contact_ is a member of the panel and must not be read once the
    // panel is gone. The comparison ignores outer spaces: with the remark "Li", entering " Li "
    // sends nothing.
    if (!self || !text || text->trimmed() == contact_.remark.trimmed()) co_return;
    // Taken while the panel is known to exist, because the operation may go on after it is
    // deleted. The container is held as a plain pointer and must outlive the request.
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    FriendContact changed = contact_;
    changed.remark = text->trimmed();
    const QString value = *text;
    // The captures live in the lambda object and not in the coroutine's frame, so whoever runs the
    // operation must keep that object alive until it ends.
    auto operation = [self, container, repository, changed, value]() -> QCoro::Task<void> {
        co_await repository->updateFriendRemark(changed.friendId, value);
        // Reached only when the server call did not throw, so a failed update neither tells the
        // workspace nor reloads the list. onChanged runs outside code, which is why self is tested
        // again before the message.
        if (self && self->actions_.onChanged) self->actions_.onChanged(changed);
        container->invalidate(friendsProvider);
        if (self) showContactMessage(self, QStringLiteral("备注已更新"));
    };
    auto turn = runAction(operation);  // named: g++ 12 destroys temporaries of co_await expressions twice
    co_await turn;
}

// Works like editRemark for the friend's group name. An empty answer is a valid choice: if the
// friend had a group, it is sent as an empty name and clears it.
QCoro::Task<void> FriendDetail::editGroup() {
    QPointer<FriendDetail> self(this);
    TextPrompt prompt{QStringLiteral("添加到分组"), contact_.groupName, kGroupMaxLength,
                      QStringLiteral("分组名称"), QStringLiteral("输入分组名称")};
    const auto text = co_await askContactText(this, prompt, &prompt_);
    if (!self || !text || text->trimmed() == contact_.groupName.trimmed()) co_return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    FriendContact changed = contact_;
    changed.groupName = text->trimmed();
    auto operation = [self, container, repository, changed]() -> QCoro::Task<void> {
        co_await repository->updateFriendGroup(changed.friendId, changed.groupName);
        if (self && self->actions_.onChanged) self->actions_.onChanged(changed);
        container->invalidate(friendsProvider);
        // The trimmed name picks the message: "  " becomes empty and reports removal from the
        // group, while " Work " is stored as "Work" and reports an update.
        if (self)
            showContactMessage(self, changed.groupName.isEmpty() ? QStringLiteral("已移出分组")
                                                                 : QStringLiteral("分组已更新"));
    };
    auto turn = runAction(operation);
    co_await turn;
}

QCoro::Task<void> FriendDetail::blacklistFriend() {
    QPointer<FriendDetail> self(this);
    const bool ok = co_await confirmContactAction(
        this, QStringLiteral("拉黑"), QStringLiteral("拉黑后会同时解除好友关系，双方无法继续发送单聊消息。"),
        QStringLiteral("加入黑名单"), &prompt_);
    // Closing the prompt without confirming ends here, before anything is read from the panel or
    // sent.
    if (!self || !ok) co_return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    const QString friendId = contact_.friendId;
    auto operation = [self, container, repository, friendId]() -> QCoro::Task<void> {
        co_await repository->blacklistFriend(friendId);
        container->invalidate(friendsProvider);
        // Shown on the window and before onRemoved, because that callback may take this panel away
        // and a message placed on the panel would go with it.
        if (self) showContactMessage(self->window(), QStringLiteral("已加入黑名单"));
        if (self && self->actions_.onRemoved) self->actions_.onRemoved();
    };
    auto turn = runAction(operation);
    co_await turn;
}

// Follows the same order as blacklistFriend: confirm, copy what the request needs, call the
// server, invalidate the list, show the message, and call onRemoved last.
QCoro::Task<void> FriendDetail::deleteFriend() {
    QPointer<FriendDetail> self(this);
    const QString text =
        QStringLiteral("删除后将从通讯录移除 ") + contact_.displayName() + QStringLiteral("，确定继续吗？");
    const bool ok = co_await confirmContactAction(this, QStringLiteral("删除"), text,
                                                  QStringLiteral("删除好友"), &prompt_);
    if (!self || !ok) co_return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    const QString friendId = contact_.friendId;
    auto operation = [self, container, repository, friendId]() -> QCoro::Task<void> {
        co_await repository->deleteFriend(friendId);
        container->invalidate(friendsProvider);
        if (self) showContactMessage(self->window(), QStringLiteral("好友已删除"));
        if (self && self->actions_.onRemoved) self->actions_.onRemoved();
    };
    auto turn = runAction(operation);
    co_await turn;
}

}  // namespace orvane

#include "moc_friend_detail.cpp"
