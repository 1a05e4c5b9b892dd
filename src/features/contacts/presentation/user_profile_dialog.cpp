/*
 * Shows a user's profile, how he relates to the signed-in user and the actions this allows.
 * Watches on the profile, the friends, the group's members and the sign-in state store their
 * latest values and call redraw, which discards the body and builds a new one from what relation()
 * merges. Server actions go through run() with the shared busy_ flag and then invalidate the
 * providers they affect, so new data comes back through the watches. Coroutines hold the dialog by
 * QPointer, since it can go away while they wait. Blacklisting, deleting and opening a chat end by
 * closing the whole stack of dialogs.
 */
#include "features/contacts/presentation/user_profile_dialog.h"

#include "core/utils/local_time.h"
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
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "core/widgets/app_dialog_await.h"
#include "features/contacts/presentation/contact_chat_opening.h"
#include "features/contacts/presentation/contact_prompts.h"
#include "features/contacts/presentation/contacts_kit.h"
#include "core/errors/api_error_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidgetAction>

namespace orvane {

namespace {

constexpr int kProfileAvatarSize = 64;
constexpr int kLabelColumn = 88;
constexpr int kLoadingHeight = 300;
constexpr int kErrorHeight = 280;
constexpr int kErrorCircle = 56;
constexpr int kPromptFieldWidth = 340;
constexpr int kProfileRemarkMaxLength = 50;
constexpr int kMenuMinWidth = 132;
constexpr int kMenuMaxWidth = 176;
constexpr int kMenuItemHeight = 36;
const QColor kPaleRed(0xFFFFF1F1);

// Values other than 1 and 2 read as not set; the header draws a gender icon for the same two
// values only.
QString genderText(qint64 gender) {
    return gender == 1 ? QStringLiteral("男") : gender == 2 ? QStringLiteral("女") : QStringLiteral("未设置");
}

// Any role other than 2 and 1 reads as a plain member, so an unexpected value never shows as a
// higher role.
QString roleText(qint64 role) {
    return role == 2 ? QStringLiteral("群主") : role == 1 ? QStringLiteral("管理员") : QStringLiteral("群成员");
}

}  // namespace

// A snapshot worked out anew for each use and never stored. `profile` points into profile_ and is
// good only until that changes, while the two records are copies. Without a profile, the fields
// after `member` keep their defaults.
struct UserProfileDialog::Relation {
    const UserProfile* profile = nullptr;
    std::optional<FriendContact> friendRecord;
    std::optional<GroupMemberContact> member;
    bool self = false;
    bool isFriend = false;
    bool platform = false;
    bool blacklistedByMe = false;  // "isBlacklist": the signed-in user blocked this user
    bool blockedMe = false;        // "isBlacked": this user blocked the signed-in user
    QString shownName;
    QString avatarUrl;
};

UserProfileDialog::UserProfileDialog(ProviderContainer& container, QString userId, std::optional<QString> groupId,
                                     QWidget* parent)
    : QDialog(parent), container_(container), userId_(std::move(userId)), groupId_(std::move(groupId)) {
    setModal(true);
    setWindowTitle(QStringLiteral("用户资料"));
    setFixedWidth(kWidth);
    setMaximumHeight(kMaxHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    progress_ = new QProgressBar(this);
    // An empty range makes Qt show a moving bar without a percentage, as the length of an
    // operation is unknown.
    progress_->setRange(0, 0);
    progress_->setFixedHeight(2);
    progress_->setTextVisible(false);
    outer->addWidget(progress_);

    // The layout and progress_ have to exist before the first watch is set up, because its
    // callback runs redraw, which uses both.
    subscriptions_.push_back(std::make_unique<Subscription>(
        container_.watch(userProfileProvider(userId_), this, [this](const AsyncValue<UserProfile>& value) {
            profile_ = value;
            redraw();
        })));
    subscriptions_.push_back(std::make_unique<Subscription>(
        container_.watch(friendsProvider, this, [this](const AsyncValue<QList<FriendContact>>& value) {
            // A list that is loading or has failed becomes nullopt, which means unknown and not
            // "no friends". relation() then finds no friend record and relies on the profile's
            // friendStatus.
            friends_ = value.isLoading() || !value.hasValue() ? std::nullopt : std::optional(value.value());
            redraw();
        })));
    // Without a group id members_ stays unset, so neither the group section nor the group member
    // label can appear.
    if (groupId_) {
        subscriptions_.push_back(std::make_unique<Subscription>(container_.watch(
            groupMembersProvider(*groupId_), this, [this](const AsyncValue<QList<GroupMemberContact>>& value) {
                members_ = value.isLoading() || !value.hasValue() ? std::nullopt : std::optional(value.value());
                redraw();
            })));
    }
    subscriptions_.push_back(std::make_unique<Subscription>(
        container_.watch(authControllerProvider, this, [this](const AuthState& state) {
            // Signed out gives an empty id, which matches no profile that has one.
            signedInUserId_ = state.session ? state.session->userId() : QString();
            redraw();
        })));
    // Draws a first state even if none of the watches has delivered anything yet.
    redraw();
}

UserProfileDialog::~UserProfileDialog() = default;

// Merges the stored values. The friend and member records are looked up by userId_ and may be set
// although the profile is missing.
UserProfileDialog::Relation UserProfileDialog::relation() const {
    Relation r;
    r.profile = profile_.valueOrNull();
    if (friends_) {
        for (const FriendContact& f : *friends_) {
            if (f.friendId == userId_) {
                r.friendRecord = f;
                break;
            }
        }
    }
    if (members_) {
        for (const GroupMemberContact& m : *members_) {
            if (m.userId == userId_) {
                r.member = m;
                break;
            }
        }
    }
    // Everything below is derived from the profile, so callers must check `profile` before they
    // trust the flags or names.
    if (!r.profile) return r;
    const UserProfile& p = *r.profile;
    r.self = p.userId == signedInUserId_;
    // Either source is enough. A profile with friendStatus 1 still counts as a friend while the
    // friends list is loading, though without a record there is no management menu.
    r.isFriend = r.friendRecord.has_value() || p.friendStatus == 1;
    r.platform = p.systemAccount == 1 || (r.friendRecord && r.friendRecord->systemAccount == 1);
    r.blacklistedByMe = p.isBlacklist == 1;
    r.blockedMe = p.isBlacked == 1;
    // The signed-in user's own record of a friend goes before the public profile. Its avatar is
    // used only when it is not empty.
    r.shownName = r.friendRecord ? r.friendRecord->displayName() : p.displayName();
    r.avatarUrl = r.friendRecord && !r.friendRecord->friendAvatar.isEmpty() ? r.friendRecord->friendAvatar : p.avatarUrl;
    return r;
}

void UserProfileDialog::redraw() {
    progress_->setVisible(busy_);
    // The view: first load spinner; a reload keeps what is shown until its result arrives.
    View next = view_;
    // The value is tested before the error, so content stays on screen if a value and an error are
    // present together.
    if (profile_.hasValue()) {
        next = View::Content;
    } else if (profile_.hasError()) {
        next = View::Error;
        // Kept as text because the provider's error may be gone while a retry runs and the error
        // view still needs its message.
        lastError_ = actionErrorText(profile_.error());
    } else if (view_ != View::Error) {
        // Reached with neither value nor error. After a failure the view stays on Error until the
        // retry brings a result, so it does not flash back to the spinner.
        next = View::Loading;
    }
    view_ = next;

    // redraw can run from a click on a button inside this very body, so the old one is deleted
    // only once control is back in the event loop.
    if (body_) body_->deleteLater();
    body_ = new QWidget(this);
    // These point into the old body and would dangle. Each view sets only those it builds, and the
    // accessors at the end read null as "not shown".
    nameLabel_ = accountLabel_ = nicknameLabel_ = nullptr;
    relationLabel_ = errorLabel_ = bottomNote_ = nullptr;
    bottomButton_ = retryButton_ = closeButton_ = nullptr;
    menuButton_ = nullptr;
    avatar_ = nullptr;
    avatarClickable_ = false;
    sections_.clear();
    menuEntries_.clear();
    // Set again only when the friend menu is built, so an action cannot run for a friend who is no
    // longer shown.
    shownFriend_.reset();
    auto* layout = new QVBoxLayout(body_);
    // The cast holds because the constructor installs a QVBoxLayout; the body goes in below the
    // progress bar.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(body_);

    if (view_ == View::Loading) {
        body_->setFixedHeight(kLoadingHeight);
        layout->addWidget(new AppProgressSpinner(36, 2, std::nullopt, body_), 0, Qt::AlignCenter);
        return;
    }
    if (view_ == View::Error) {
        body_->setFixedHeight(kErrorHeight);
        layout->addStretch();
        auto* circle = plainLabel({}, body_);
        circle->setFixedSize(kErrorCircle, kErrorCircle);
        circle->setPixmap(AppIcon::pixmap(AppIcons::kCircleAlert, 28, AppTheme::of(this).colors().error, devicePixelRatioF()));
        circle->setAlignment(Qt::AlignCenter);
        // Half the side as radius, 56 / 2 = 28, turns the square label into a circle.
        circle->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;").arg(kPaleRed.name()).arg(kErrorCircle / 2));
        layout->addWidget(circle, 0, Qt::AlignHCenter);
        layout->addWidget(contactLabel(QStringLiteral("用户资料加载失败"), body_, 16, true), 0, Qt::AlignHCenter);
        errorLabel_ = contactLabel(lastError_, body_, 12);
        errorLabel_->setWordWrap(true);
        errorLabel_->setAlignment(Qt::AlignCenter);
        // Caps the message at three lines, so a long server text cannot push the retry button out
        // of the fixed height.
        errorLabel_->setMaximumHeight(errorLabel_->fontMetrics().lineSpacing() * 3);
        layout->addWidget(errorLabel_);
        auto* retry = new QPushButton(AppIcon::icon(AppIcons::kRefreshCw, 16, Qt::white), QStringLiteral("重试"), body_);
        // Invalidating the provider makes it load again; the result comes in through the watch,
        // which redraws.
        connect(retry, &QPushButton::clicked, this,
                [this] { container_.invalidate(userProfileProvider(userId_)); });
        retryButton_ = retry;
        layout->addWidget(retry, 0, Qt::AlignHCenter);
        layout->addStretch();
        return;
    }
    buildContent(layout, relation());
}

// Needs a non-null r.profile, which redraw ensures by coming here only in the Content view, chosen
// when profile_ has a value. `r` lives only for this call, so handlers made here copy what they
// need.
void UserProfileDialog::buildContent(QVBoxLayout* layout, const Relation& r) {
    const UserProfile& p = *r.profile;
    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    scroll->setWidget(content);
    layout->addWidget(scroll);

    // Header: avatar, names, relation, menu and close.
    auto* header = new QHBoxLayout;
    const QString url = r.avatarUrl.trimmed();
    // A blank address leaves onTap empty, and the avatar then opens no preview.
    avatarClickable_ = !url.isEmpty();
    std::function<void()> onTap;
    if (avatarClickable_) {
        QPointer<UserProfileDialog> self(this);
        onTap = [self, url] {
            if (self) fireAndForget(showAvatarPreview(self, url), QStringLiteral("UserProfileDialog.avatar"));
        };
    }
    avatar_ = new AppAvatar(r.shownName, r.avatarUrl, kProfileAvatarSize, kContactsAccent, false, onTap, content);
    header->addWidget(avatar_, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    nameLabel_ = contactTextLabel(r.shownName, content, 20, 2, true);
    nameRow->addWidget(nameLabel_, 1);
    if (p.gender == 1 || p.gender == 2)
        nameRow->addWidget(new AppIcon(p.gender == 1 ? AppIcons::kMars : AppIcons::kVenus, 14, kContactsAccent, content));
    names->addLayout(nameRow);
    if (!p.username.isEmpty()) {
        accountLabel_ = contactTextLabel(QStringLiteral("账号：") + p.username, content, 12);
        names->addWidget(accountLabel_);
    }
    // Shown only for a friend with a remark, and only if the nickname differs from the heading, so
    // that one name is not printed twice.
    if (r.friendRecord && !r.friendRecord->remark.isEmpty() && !p.nickname.isEmpty() && p.nickname != r.shownName) {
        nicknameLabel_ = contactTextLabel(QStringLiteral("昵称：") + p.nickname, content, 12);
        names->addWidget(nicknameLabel_);
    }
    // The first match wins: a friend who is also in the group reads as a friend, and a platform
    // account in the friends list reads as a platform account.
    const QString relationText = r.self       ? QStringLiteral("我的资料")
                                 : r.platform ? QStringLiteral("平台服务账号")
                                 : r.isFriend ? QStringLiteral("通讯录好友")
                                 : r.member   ? QStringLiteral("群成员 · 非好友")
                                              : QStringLiteral("非好友");
    relationLabel_ = contactLabel(relationText, content, 12);
    relationLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(kContactsAccent.name()));
    names->addWidget(relationLabel_);
    header->addLayout(names, 1);

    // Friendship known from friendStatus alone is not enough here, since the menu's actions work
    // on the friend record.
    if (r.friendRecord && r.friendRecord->systemAccount != 1 && !r.self && !r.platform) {
        // Copied because `r` is gone by the time an entry is clicked; triggerAction reads it from
        // here.
        shownFriend_ = r.friendRecord;
        menuButton_ = new QToolButton(content);
        menuButton_->setObjectName(QStringLiteral("user-profile-overflow-menu"));
        menuButton_->setToolTip(QStringLiteral("好友管理"));
        menuButton_->setIcon(AppIcon::icon(AppIcons::kEllipsis, 18, AppTheme::of(this).iconColor()));
        menuButton_->setEnabled(!busy_);
        // The button owns the menu, so both go away with the body at the next redraw.
        auto* menu = new QMenu(menuButton_);
        menu->setMinimumWidth(kMenuMinWidth);
        menu->setMaximumWidth(kMenuMaxWidth);
        // The helper itself is used only during this build and may capture by reference. The click
        // handler inside it outlives the build and so captures by value.
        auto add = [&](char32_t icon, const QString& text, bool red, ProfileAction action) {
            auto* item = new QWidgetAction(menu);
            QPointer<QMenu> shown(menu);
            auto* button = new AppActionRow(text, icon, [this, shown, action] {
                // A click on a widget inside a QWidgetAction does not close the menu by itself. It
                // is closed before the action starts, as that may open a prompt.
                if (shown) shown->close();
                triggerAction(action);
            });
            button->setDestructive(red);
            button->setChevronShown(false);
            button->setFixedHeight(kMenuItemHeight);
            item->setDefaultWidget(button);
            menu->addAction(item);
            menuEntries_.append(text);
        };
        // The entry offers the opposite of the current state. toggleStrongNotify makes the same
        // comparison with 1, so label and request agree.
        const bool strong = r.friendRecord->isStrongNotify == 1;
        add(AppIcons::kPenLine, QStringLiteral("设置备注"), false, ProfileAction::editRemark);
        add(AppIcons::kFolder, QStringLiteral("设置分组"), false, ProfileAction::editGroup);
        add(strong ? AppIcons::kBellOff : AppIcons::kBell,
            strong ? QStringLiteral("关闭强通知") : QStringLiteral("开启强通知"), false, ProfileAction::toggleStrongNotify);
        menu->addSeparator();
        add(AppIcons::kBan, QStringLiteral("加入黑名单"), true, ProfileAction::blacklist);
        add(AppIcons::kTrash, QStringLiteral("删除联系人"), true, ProfileAction::remove);
        setAppIconButtonMenu(menuButton_, menu);
        header->addWidget(menuButton_, 0, Qt::AlignTop);
    }
    auto* close = new QToolButton(content);
    close->setToolTip(QStringLiteral("关闭"));
    close->setIcon(AppIcon::icon(AppIcons::kX, 18, AppTheme::of(this).iconColor()));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    closeButton_ = close;
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(contactDivider(content));

    if (r.friendRecord) {
        const FriendContact& f = *r.friendRecord;
        // The remark row is there even when empty, with a text for "not set"; the rows after it
        // appear only if they have a value.
        QList<QPair<QString, QString>> rows{{QStringLiteral("备注"), f.remark.isEmpty() ? QStringLiteral("未设置") : f.remark}};
        if (!f.friendNickname.isEmpty()) rows.append({QStringLiteral("昵称"), f.friendNickname});
        if (!f.departmentName.isEmpty()) rows.append({QStringLiteral("部门"), f.departmentName});
        if (!f.jobTitle.isEmpty()) rows.append({QStringLiteral("职位"), f.jobTitle});
        if (f.createTime)
            rows.append({QStringLiteral("添加时间"), localTimeOf(*f.createTime).toString(QStringLiteral("yyyy-MM-dd"))});
        addSection(column, QStringLiteral("好友资料"), rows);
    }
    if (r.member) {
        addSection(column, QStringLiteral("本群信息"),
                   {{QStringLiteral("群内昵称"), r.member->effectiveDisplayName()},
                    {QStringLiteral("群角色"), roleText(r.member->role)}});
    }
    QList<QPair<QString, QString>> more;
    if (!p.form.isEmpty()) more.append({QStringLiteral("地区"), p.form});
    // Gender is listed in any case, so this section is never empty.
    more.append({QStringLiteral("性别"), genderText(p.gender)});
    if (!p.signature.isEmpty()) more.append({QStringLiteral("个性签名"), p.signature});
    addSection(column, QStringLiteral("更多信息"), more);
    column->addStretch();

    // The bottom action. Taking a user off the blacklist is offered only for the own
    // blacklist; when the other user blocked the signed-in user nothing can be done here.
    layout->addWidget(contactDivider(body_));
    // The order decides. A friend or platform account gets the message button whatever the
    // blacklist flags say, and if both users blocked each other the signed-in user can still lift
    // his own block. Each branch sets either the note or the button, never both.
    if (r.self) {
        bottomNote_ = contactLabel(QStringLiteral("这是你自己的账号"), body_, 12);
    } else if (r.isFriend || r.platform) {
        bottomButton_ = new AppPrimaryButton(QStringLiteral("发消息"), [this] { openChat(); }, AppIcons::kMessageCircle,
                                             kButtonWidth, body_);
    } else if (r.blacklistedByMe) {
        auto* button = new QPushButton(QStringLiteral("移出黑名单"), body_);
        button->setFixedSize(kButtonWidth, AppPrimaryButton::kHeight);
        button->setProperty("outlined", true);
        connect(button, &QPushButton::clicked, this, [this] { unblock(); });
        bottomButton_ = button;
    } else if (r.blockedMe) {
        bottomNote_ = contactLabel(QStringLiteral("对方已将你加入黑名单，暂时无法添加好友"), body_, 12);
    } else {
        bottomButton_ = new AppPrimaryButton(
            QStringLiteral("添加到通讯录"),
            [this] { fireAndForget(applyFriend(), QStringLiteral("UserProfileDialog.apply")); }, AppIcons::kUserPlus,
            kButtonWidth, body_);
    }
    if (bottomNote_) {
        bottomNote_->setAlignment(Qt::AlignCenter);
        layout->addWidget(bottomNote_);
    }
    if (bottomButton_) {
        // The body is built anew with each redraw, so the busy state has to be applied to every
        // new button.
        bottomButton_->setEnabled(!busy_);
        layout->addWidget(bottomButton_, 0, Qt::AlignHCenter);
    }
}

void UserProfileDialog::addSection(QVBoxLayout* layout, const QString& title,
                                   const QList<QPair<QString, QString>>& rows) {
    // The labels are parented to the widget that carries the column layout, so they are deleted
    // together with the body.
    QWidget* parent = layout->parentWidget();
    QLabel* heading = contactLabel(title, parent, 12);
    setThemedTextColor(heading, &AppColors::onSurfaceVariant);
    layout->addWidget(heading);
    for (const auto& [name, value] : rows) {
        auto* row = new QHBoxLayout;
        QLabel* key = contactLabel(name, parent, 13);
        key->setFixedWidth(kLabelColumn);
        // Wrapped in full, up to what a text block is given.
        QLabel* text = contactTextLabel(value, parent, 13, kShownBlockLines);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(key, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    // Keeps the rows as plain data, from which sectionTitles and rowValue answer without searching
    // the widgets.
    sections_.append({title, rows});
}

// ---- actions ----

QCoro::Task<void> UserProfileDialog::run(std::function<QCoro::Task<void>()> operation) {
    // Hands the shared runner the address of busy_ and a way to redraw. This is no coroutine
    // itself; it only passes the runner's task on to the caller.
    return runContactOperation(this, &busy_, [this] { redraw(); }, std::move(operation));
}

void UserProfileDialog::showBar(const QString& text, const QColor& color) { showTransientBar(this, text, color); }

void UserProfileDialog::triggerAction(ProfileAction action) {
    if (!shownFriend_) return;
    // Copied first, because a redraw during the action resets shownFriend_. The coroutines take
    // the record by value for the same reason.
    const FriendContact record = *shownFriend_;
    const QString where = QStringLiteral("UserProfileDialog.action");
    switch (action) {
    case ProfileAction::editRemark: fireAndForget(editRemark(record), where); break;
    case ProfileAction::editGroup: fireAndForget(editGroup(record), where); break;
    case ProfileAction::toggleStrongNotify: fireAndForget(toggleStrongNotify(record), where); break;
    case ProfileAction::blacklist: fireAndForget(blacklistFriend(record), where); break;
    case ProfileAction::remove: fireAndForget(deleteFriend(record), where); break;
    }
}

QCoro::Task<void> UserProfileDialog::editRemark(FriendContact record) {
    QPointer<UserProfileDialog> self(this);
    TextPrompt prompt;
    prompt.title = QStringLiteral("设置备注");
    prompt.initial = record.remark;
    prompt.maxLength = kProfileRemarkMaxLength;
    prompt.hint = QStringLiteral("输入好友备注");
    prompt.fieldWidth = kPromptFieldWidth;
    auto asking = askContactText(this, prompt, &prompt_);
    const auto text = co_await asking;
    // Stops if the dialog is gone, the prompt was cancelled or nothing changed apart from outer
    // spaces: "Bob" edited to " Bob " sends no request. An emptied text does count as a change.
    if (!self || !text || text->trimmed() == record.remark.trimmed()) co_return;
    const QString remark = text->trimmed();
    // The operation gets its own copies of what it needs and does not reach through the dialog,
    // which may be closed before the server answers. The container itself must outlive the
    // operation.
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    auto operation = [self, container, repository, record, remark]() -> QCoro::Task<void> {
        co_await repository->updateFriendRemark(record.friendId, remark);
        // Reached only if the server call did not throw. The new remark then arrives through the
        // friends watch.
        container->invalidate(friendsProvider);
        if (self) self->showBar(QStringLiteral("备注已更新"), AppTheme::of(self).colors().notice);
    };
    auto turn = run(operation);  // named: g++ 12 destroys temporaries of co_await expressions twice
    co_await turn;
}

QCoro::Task<void> UserProfileDialog::editGroup(FriendContact record) {
    QPointer<UserProfileDialog> self(this);
    TextPrompt prompt;
    prompt.title = QStringLiteral("设置好友分组");
    prompt.initial = record.groupName;
    prompt.label = QStringLiteral("分组名称");
    // Enter does not submit here, unlike the remark prompt, which leaves this setting at its
    // default.
    prompt.enterSubmits = false;
    prompt.fieldWidth = 0;
    auto asking = askContactText(this, prompt, &prompt_);
    const auto text = co_await asking;
    if (!self || !text) co_return;
    const QString groupName = text->trimmed();
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    // No message is shown at the end, so the dialog is not captured; the reloaded friends list is
    // the only feedback.
    auto operation = [container, repository, record, groupName]() -> QCoro::Task<void> {
        co_await repository->updateFriendGroup(record.friendId, groupName);
        container->invalidate(friendsProvider);
    };
    auto turn = run(operation);  // named: g++ 12 destroys temporaries of co_await expressions twice
    co_await turn;
}

QCoro::Task<void> UserProfileDialog::toggleStrongNotify(FriendContact record) {
    QPointer<UserProfileDialog> self(this);
    // Settled before the request from the record the menu was built with, so the user gets what
    // the entry said even if the list reloads meanwhile.
    const bool enable = record.isStrongNotify != 1;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    auto operation = [self, container, repository, record, enable]() -> QCoro::Task<void> {
        co_await repository->setFriendStrongNotify(record.friendId, enable);
        container->invalidate(friendsProvider);
        // The list is invalidated in any case, but the message needs a dialog that still exists to
        // appear on.
        if (self) self->showBar(enable ? QStringLiteral("已开启强通知") : QStringLiteral("已关闭强通知"), AppTheme::of(self).colors().notice);
    };
    auto turn = run(operation);  // named: g++ 12 destroys temporaries of co_await expressions twice
    co_await turn;
}

// This and deleteFriend differ only in the flag and the wording. The strings go in as confirm
// label, text, title and done text; all are QString, so the compiler will not notice a swap.
QCoro::Task<void> UserProfileDialog::blacklistFriend(FriendContact record) {
    const QString text = QStringLiteral("拉黑后会同时解除好友关系，双方无法继续发送单聊消息。");
    auto flow = endFriendship(record, true, QStringLiteral("拉黑"), text, QStringLiteral("加入黑名单"),
                              QStringLiteral("已加入黑名单"));
    co_await flow;
}

QCoro::Task<void> UserProfileDialog::deleteFriend(FriendContact record) {
    const QString text = QStringLiteral("删除后将从通讯录移除 ") + record.displayName() + QStringLiteral("，聊天记录仍会保留。");
    auto flow = endFriendship(record, false, QStringLiteral("删除"), text, QStringLiteral("删除联系人"),
                              QStringLiteral("联系人已删除"));
    co_await flow;
}

QCoro::Task<void> UserProfileDialog::endFriendship(FriendContact record, bool blacklist, QString confirmLabel,
                                                   QString text, QString title, QString doneText) {
    QPointer<UserProfileDialog> self(this);
    auto asking = confirmContactAction(this, confirmLabel, text, title, &prompt_);
    const bool ok = co_await asking;
    if (!self || !ok) co_return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    // Copied because the operation still needs the id after the server call, when the dialog may
    // be gone.
    const QString userId = userId_;
    auto operation = [self, container, repository, record, userId, blacklist, doneText]() -> QCoro::Task<void> {
        if (blacklist) {
            co_await repository->blacklistFriend(record.friendId);
        } else {
            co_await repository->deleteFriend(record.friendId);
        }
        container->invalidate(friendsProvider);
        // The profile carries friendStatus and the blacklist flag, so reloading the friends alone
        // would leave relation() with the old answer.
        container->invalidate(userProfileProvider(userId));
        if (self) self->dismissAfterDestructiveAction(doneText);
    };
    auto turn = run(operation);  // named: g++ 12 destroys temporaries of co_await expressions twice
    co_await turn;
}

void UserProfileDialog::dismissAfterDestructiveAction(const QString& text) {
    // Looked up before the dialogs close, because the message has to appear on a window that
    // stays. The pointer is guarded, as closing the stack could take that window along.
    QPointer<QWidget> host = contactsHostWindow(this);
    dismissUserProfileStack(this);
    if (host) showTransientBar(host, text, AppTheme::of(host).colors().notice);
}

void UserProfileDialog::unblock() {
    const UserProfile* profile = profile_.valueOrNull();
    if (!profile) return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    // Copied out, since the profile pointer is good only until profile_ changes, and the request
    // outlasts that.
    const QString userId = profile->userId;
    auto operation = [container, repository, userId]() -> QCoro::Task<void> {
        co_await repository->removeFromBlacklist(userId);
        container->invalidate(userProfileProvider(userId));
        container->invalidate(friendsProvider);
    };
    auto turn = run(operation);
    // This is a plain slot and cannot wait for the task, so it hands it over together with a name.
    fireAndForget(std::move(turn), QStringLiteral("UserProfileDialog.unblock"));
}

QCoro::Task<void> UserProfileDialog::applyFriend() {
    QPointer<UserProfileDialog> self(this);
    TextPrompt prompt;
    prompt.title = QStringLiteral("添加到通讯录");
    prompt.maxLength = kProfileRemarkMaxLength;
    prompt.label = QStringLiteral("验证信息");
    prompt.hint = QStringLiteral("介绍一下自己（选填）");
    prompt.confirm = QStringLiteral("发送申请");
    prompt.fieldWidth = kPromptFieldWidth;
    auto asking = askContactText(this, prompt, &prompt_);
    const auto text = co_await asking;
    // Only a missing text is a cancel; an empty one goes through, as the message is optional.
    if (!self || !text) co_return;
    // Read after the prompt and not before it, because the profile may have been reloaded while
    // the prompt was open.
    const UserProfile* profile = profile_.valueOrNull();
    if (!profile) co_return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    const QString userId = profile->userId;
    const QString remark = *text;
    auto operation = [self, container, repository, userId, remark]() -> QCoro::Task<void> {
        co_await repository->applyFriend(userId, remark);
        // The profile is not invalidated, so this dialog goes on showing the relation it had.
        container->invalidate(friendRequestsProvider);
        if (self) self->showBar(QStringLiteral("好友申请已发送"), AppTheme::of(self).colors().notice);  // the standard bar shows for 4 s
    };
    auto turn = run(operation);  // named: g++ 12 destroys temporaries of co_await expressions twice
    co_await turn;
}

// Builds a conversation from the data at hand, without a request of its own. A friend record goes
// before the profile for title, avatar and preview.
void UserProfileDialog::openChat() {
    const UserProfile* profile = profile_.valueOrNull();
    if (!profile) return;
    const Relation r = relation();
    ConversationFields fields;
    // User 42 gives "local:42" each time, while targetId carries the bare id.
    fields.serverId = QStringLiteral("local:") + profile->userId;
    fields.targetId = profile->userId;
    fields.type = ConversationType::Private;
    fields.title = r.friendRecord ? r.friendRecord->displayName() : profile->displayName();
    fields.avatarUrl = r.friendRecord ? r.friendRecord->friendAvatar : profile->avatarUrl;
    fields.preview = r.friendRecord ? r.friendRecord->friendSignature : profile->signature;
    // Without a friend record the pin, mute and strong notification flags are all false.
    fields.isPinned = r.friendRecord && r.friendRecord->isTop == 1;
    fields.isMuted = r.friendRecord && r.friendRecord->isMute == 1;
    fields.isStrongNotify = r.friendRecord && r.friendRecord->isStrongNotify == 1;
    fields.isSystemAccount = profile->systemAccount == 1;
    // Comes before the dismissal, since this dialog is passed along as the context and must still
    // be open.
    openContactConversation(container_, Conversation(fields), this);
    dismissUserProfileStack(this);
}

// ---- what a user sees ----

bool UserProfileDialog::progressShown() const { return progress_->isVisibleTo(this); }
// The label pointers are null in views that do not build them; the accessors then return an empty
// string. fullText gives the whole name even where the label shows a shortened one.
QString UserProfileDialog::shownName() const { return nameLabel_ ? nameLabel_->fullText() : QString(); }
QString UserProfileDialog::relationLabel() const { return relationLabel_ ? relationLabel_->text() : QString(); }
QString UserProfileDialog::accountLine() const { return accountLabel_ ? accountLabel_->fullText() : QString(); }
QString UserProfileDialog::nicknameLine() const { return nicknameLabel_ ? nicknameLabel_->fullText() : QString(); }
QString UserProfileDialog::errorMessage() const { return errorLabel_ ? errorLabel_->text() : QString(); }
QString UserProfileDialog::bottomNote() const { return bottomNote_ ? bottomNote_->text() : QString(); }
QStringList UserProfileDialog::menuEntries() const { return menuEntries_; }
bool UserProfileDialog::avatarClickable() const { return avatarClickable_; }

QStringList UserProfileDialog::sectionTitles() const {
    QStringList titles;
    for (const auto& section : sections_) titles.append(section.first);
    return titles;
}

// An empty result means that the section or the row is missing, or that the value itself is empty.
QString UserProfileDialog::rowValue(const QString& section, const QString& label) const {
    for (const auto& s : sections_) {
        if (s.first != section) continue;
        for (const auto& row : s.second)
            if (row.first == label) return row.second;
    }
    return {};
}

QCoro::Task<void> showUserProfileDialog(QWidget* context, ProviderContainer& container, QString userId,
                                        std::optional<QString> groupId) {
    // A blank id opens nothing, so no profile is ever asked for with it.
    if (userId.trimmed().isEmpty()) co_return;
    QPointer<UserProfileDialog> dialog =
        new UserProfileDialog(container, std::move(userId), std::move(groupId), context);
    co_await awaitDialog(dialog);
    // The parent may have deleted the dialog during the wait; otherwise it is released here, as
    // closing it is not relied on to do so.
    if (dialog) dialog->deleteLater();
}

void dismissUserProfileStack(QWidget* context) {
    // Open menus go first, as they lie above the dialogs. The limit of 16 ends the loop if a popup
    // will not close.
    for (int guard = 0; guard < 16 && QApplication::activePopupWidget(); ++guard) QApplication::activePopupWidget()->close();
    // The dialogs are gathered before any is closed, through guarded pointers, because rejecting
    // one can delete others or break the parent chain that is being walked.
    QList<QPointer<QDialog>> stack;
    // Climbs from the innermost window to its parent's window and stops at the first that is not a
    // dialog. A profile opened over a member list dialog on the main window closes those two and
    // leaves the main window. A null context gathers nothing.
    for (QWidget* window = context ? context->window() : nullptr; window;) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog) break;
        stack.append(dialog);
        window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    }
    for (const QPointer<QDialog>& dialog : stack)
        if (dialog) dialog->reject();
}

}  // namespace orvane

#include "moc_user_profile_dialog.cpp"
