/*
 * Shows one group as a panel whose body redraw rebuilds whenever the group's details, its members
 * or the busy flag change. Details and members arrive as two separate async values; shownGroup
 * prefers the loaded details to the list's record, and roles combines both to decide what the user
 * may do. A subscription to the groups list asks for both again after each reload. Actions that
 * change the group on the server go through run, and on success invalidate the providers whose
 * data they affected, so the new state returns through the same subscriptions.
 */
#include "features/contacts/presentation/group_detail.h"

#include "core/utils/local_time.h"
#include "features/providers/share_opener.h"
#include "features/providers/state_providers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_action_row.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_preview.h"
#include "core/widgets/app_group_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "features/chat/presentation/workspace/friend_selection_dialog.h"
#include "features/chat/presentation/workspace/group_edit_dialog.h"
#include "features/chat/presentation/workspace/group_members_dialog.h"
#include "features/contacts/presentation/contact_prompts.h"
#include "features/contacts/presentation/contacts_kit.h"
#include "features/contacts/presentation/friendly_contact_error.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kGroupAvatarSize = 72;
// Three buttons and their gaps fit the narrowest detail pane (a 920-wide window) even when a long
// page shows its vertical scroll bar.
constexpr int kButtonWidth = 160;
constexpr int kButtonsPerLine = 3;
// Separates buttons as well as member tiles. A full line of buttons is 3 * 160 + 2 * 12 = 504
// wide, so raising either number widens the narrowest pane that can hold it.
constexpr int kGap = 12;
constexpr int kTileWidth = 56;
constexpr int kTileAvatar = 40;
constexpr int kTilesPerLine = 8;
constexpr int kNicknameMaxLength = 30;

}  // namespace

// Converts to local time before formatting. In Qt's patterns MM is the month and mm the minutes,
// so 9:07 on 5 March 2024 reads "2024-03-05 09:07".
QString formatContactDateTime(const QDateTime& time) {
    return localTimeOf(time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

GroupDetail::GroupDetail(ProviderContainer& container, GroupContact group, Actions actions, QWidget* parent)
    : QWidget(parent), container_(container), group_(std::move(group)), actions_(std::move(actions)) {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    column_ = addPanelColumn(this, outer);

    const QString id = group_.id;
    // Members join and leave on other clients: kept answers show at once and are asked afresh.
    const bool keptDetail = container_.exists(groupDetailProvider(id));
    // Both questions must come before the watches below. Watching brings a provider into being, so
    // asking later would find it there each time, and a first load just started would be
    // invalidated at once.
    const bool keptMembers = container_.exists(groupManagementMembersProvider(id));
    subscriptions_.push_back(std::make_unique<Subscription>(
        container_.watch(groupDetailProvider(id), this, [this](const AsyncValue<GroupContact>& value) {
            detail_ = value;
            redraw();
        })));
    subscriptions_.push_back(std::make_unique<Subscription>(container_.watch(
        groupManagementMembersProvider(id), this, [this](const AsyncValue<QList<GroupMemberContact>>& value) {
            members_ = value;
            redraw();
        })));
    if (keptDetail) container_.invalidate(groupDetailProvider(id));
    if (keptMembers) container_.invalidate(groupManagementMembersProvider(id));
    // Each reload of the groups list (刷新, the section shown again, a change made here) asks
    // for the group and its members again too: a rename or a nickname set on another client
    // would otherwise stay on the card while the list's row already shows it.
    subscriptions_.push_back(std::make_unique<Subscription>(container_.listen(
        groupsProvider,
        [this](const std::optional<AsyncValue<QList<GroupContact>>>&, const AsyncValue<QList<GroupContact>>& next) {
            // A list that is still loading, or that failed without a value, starts no reload.
            if (next.isLoading() || !next.hasValue()) return;
            // Keeps the fallback record of shownGroup in step with the list's row. If the group is
            // no longer listed, the previous record stays.
            for (const GroupContact& listed : *next.valueOrNull())
                if (listed.id == group_.id) group_ = listed;
            // Not inside the list's notification: the reloads start from the event loop.
            QTimer::singleShot(0, this, [this] {
                // The timer has this panel as its context, so nothing runs if the panel is deleted
                // first. A provider that is already loading is left to finish and not started
                // over.
                if (!detail_.isLoading()) container_.invalidate(groupDetailProvider(group_.id));
                if (!members_.isLoading()) container_.invalidate(groupManagementMembersProvider(group_.id));
            });
        },
        ListenOptions{this, false})));
    // Without a session the id is empty, and roles treats an empty id as matching nobody.
    const AuthState auth = container_.read(authControllerProvider);
    userId_ = auth.session ? auth.session->userId() : QString();
    // Needed even if the watches have already drawn the panel: roles depends on userId_, which has
    // only just been set, so an earlier drawing could not have recognised the user as member or
    // owner.
    redraw();
}

GroupDetail::~GroupDetail() = default;

// Returns a reference into detail_ or group_, which goes stale when that member is assigned again.
// Callers that keep the data beyond the current call need a copy, as redraw makes.
const GroupContact& GroupDetail::shownGroup() const {
    const GroupContact* detail = detail_.valueOrNull();
    return detail ? *detail : group_;
}

// Finds the user's own member entry and derives the rights from its role: 1 gives manager, 2 gives
// manager and owner. Until the members arrive there is no own entry, so manager is false and the
// group's ownerId alone decides owner.
GroupDetail::Roles GroupDetail::roles() const {
    Roles r;
    if (const auto* members = members_.valueOrNull())
        for (const GroupMemberContact& m : *members)
            if (!userId_.isEmpty() && m.userId == userId_) {
                r.own = m;
                break;
            }
    r.manager = r.own && r.own->role >= 1;
    r.owner = r.own ? r.own->role == 2 : (!userId_.isEmpty() && shownGroup().ownerId == userId_);
    // A matching ownerId can add ownership to a lower role in the member list, but a different
    // ownerId does not take it away from role 2.
    if (r.own && r.own->role != 2 && !userId_.isEmpty() && shownGroup().ownerId == userId_) r.owner = true;
    return r;
}

// Deleting the body destroys the widgets it holds, so the lists and the pointers that are set on
// some paths only are emptied before anything new is built. title_ and leaveButton_ are assigned
// again on each run.
void GroupDetail::redraw() {
    delete body_;
    actionButtons_.clear();
    memberTiles_.clear();
    leaveButton_ = nullptr;
    disabled_ = nullptr;
    membersHeading_ = nullptr;
    body_ = new QWidget(column_->parentWidget());
    column_->addWidget(body_);
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // A copy, because the edit button's callback keeps it for a later click, when the value behind
    // the reference may have been replaced.
    const GroupContact g = shownGroup();
    const Roles r = roles();
    QPointer<GroupDetail> self(this);

    auto* header = new QHBoxLayout;
    const QString avatarUrl = g.avatar;
    header->addWidget(new AppGroupAvatar(
                          g.name, g.avatar, g.memberAvatars, kGroupAvatarSize, kContactsGroupColor,
                          [self, avatarUrl] {
                              if (self)
                                  fireAndForget(showAvatarPreview(self, avatarUrl),
                                                QStringLiteral("GroupDetail.avatar"));
                          },
                          body_),
                      0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    // A name made only of spaces also gets the placeholder here; the info row further down
    // receives the name as it is.
    title_ = contactTextLabel(g.name.trimmed().isEmpty() ? QStringLiteral("未命名群聊") : g.name, body_, 22, 2, true);
    names->addWidget(title_);
    names->addWidget(contactLabel(QString::number(g.memberCount) + QStringLiteral(" 名成员"), body_, 12));
    // Status 1 is the one value treated as in use. Any other shows this label and also disables
    // the chat button.
    if (g.status != 1) {
        disabled_ = contactLabel(QStringLiteral("群聊已停用"), body_, 12, true);
        setThemedTextColor(disabled_, &AppColors::error);
        names->addWidget(disabled_);
    }
    header->addLayout(names, 1);
    layout->addLayout(header);
    layout->addWidget(contactDivider(body_));

    // The QR code needs share links, which this client does not have yet: its button opens nothing.
    struct ButtonSpec {
        QString label;
        char32_t icon;
        bool shown;
        bool active;
        std::function<void()> action;
    };
    // Copied out of r, which ends with this method, while the nickname button's callback lives as
    // long as the body.
    const std::optional<GroupMemberContact> own = r.own;
    // shown and active differ: an entry that is not shown gets no button at all, while an inactive
    // one appears disabled. Chatting depends on the group's status alone, so it stays possible
    // while a request runs; the others wait for busy_ to clear.
    const QList<ButtonSpec> specs = {
        {QStringLiteral("发消息"), AppIcons::kMessageCircle, true, g.status == 1,
         [self] {
             if (self && self->actions_.onOpenChat) self->actions_.onOpenChat();
         }},
        {QStringLiteral("邀请好友"), AppIcons::kUserPlus, true, !busy_,
         [self] {
             if (self) fireAndForget(self->inviteFriends(), QStringLiteral("GroupDetail.invite"));
         }},
        {QStringLiteral("二维码"), AppIcons::kQrCode, true, !busy_,
         [self] {
             if (!self) return;
             // Read at the click and not while drawing, so the opener set at that moment is used.
             // If it holds no function, the click does nothing.
             auto opener = self->container_.read(groupShareOpenerProvider);
             if (opener.open)
                 fireAndForget(callHeld(opener.open, std::ref(self->container_), static_cast<QWidget*>(self),
                                        self->group_.id),
                               QStringLiteral("GroupDetail.qrCode"));
         }},
        {QStringLiteral("群成员"), AppIcons::kUsers, true, !busy_,
         [self, manager = r.manager] {
             if (self)
                 fireAndForget(showGroupMembersDialog(self, self->container_, self->group_.id, self->userId_, manager),
                               QStringLiteral("GroupDetail.members"));
         }},
        {QStringLiteral("编辑群资料"), AppIcons::kPenLine, r.manager, !busy_,
         [self, g] {
             if (self) fireAndForget(showGroupEditDialog(self, self->container_, g), QStringLiteral("GroupDetail.edit"));
         }},
        {QStringLiteral("群昵称"), AppIcons::kUser, true, !busy_,
         [self, own] {
             if (self) fireAndForget(self->editGroupNickname(own), QStringLiteral("GroupDetail.nickname"));
         }},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kGap);
    grid->setVerticalSpacing(kGap);
    // Counts placed buttons, not specs, so a hidden entry leaves no hole. The nickname button is
    // fifth for an ordinary member, 4 / 3 and 4 % 3 giving row 1, column 1; for a manager it is
    // sixth and goes to row 1, column 2.
    int placed = 0;
    for (const ButtonSpec& spec : specs) {
        if (!spec.shown) continue;
        auto* button = new AppPrimaryButton(spec.label, spec.action, spec.icon, kButtonWidth, body_);
        button->setEnabled(spec.active);
        actionButtons_.append(button);
        grid->addWidget(button, placed / kButtonsPerLine, placed % kButtonsPerLine);
        ++placed;
    }
    auto* gridHost = new QHBoxLayout;
    gridHost->addStretch();
    gridHost->addLayout(grid);
    gridHost->addStretch();
    layout->addLayout(gridHost);

    layout->addWidget(contactDivider(body_));
    layout->addWidget(contactLabel(QStringLiteral("群聊资料"), body_, 12));
    layout->addWidget(new ContactInfoRow(QStringLiteral("群名称"), g.name, body_));
    // A maximum of zero or less is taken as no limit to show: 12 members read "12", and with a
    // maximum of 200 they read "12 / 200".
    const QString count = g.maxMemberCount <= 0 ? QString::number(g.memberCount)
                                                : QString::number(g.memberCount) + QStringLiteral(" / ") +
                                                      QString::number(g.maxMemberCount);
    layout->addWidget(new ContactInfoRow(QStringLiteral("成员数"), count, body_));
    layout->addWidget(new ContactInfoRow(QStringLiteral("群公告"), g.announcement, body_));
    if (g.createTime)
        layout->addWidget(
            new ContactInfoRow(QStringLiteral("创建时间"), formatContactDateTime(*g.createTime), body_));
    if (g.lastActiveTime)
        layout->addWidget(
            new ContactInfoRow(QStringLiteral("最近活跃"), formatContactDateTime(*g.lastActiveTime), body_));

    // Empty while the members are loading for the first time or have failed without a value; the
    // whole section is then left out.
    const QList<GroupMemberContact> members = members_.valueOr({});
    if (!members.isEmpty()) {
        layout->addWidget(contactDivider(body_));
        // Counts the loaded entries, including those without a tile of their own. The header's
        // number comes from the group record, so the two can differ while one of them is
        // reloading.
        membersHeading_ = contactLabel(QStringLiteral("群成员（%1）").arg(members.size()), body_, 12);
        layout->addWidget(membersHeading_);
        auto* tiles = new QGridLayout;
        tiles->setSpacing(kGap);
        const int shown = std::min<int>(kShownMembers, int(members.size()));
        for (int i = 0; i < shown; ++i) {
            const GroupMemberContact& m = members[i];
            auto* tile = new QWidget(body_);
            tile->setFixedWidth(kTileWidth);
            auto* tileLayout = new QVBoxLayout(tile);
            tileLayout->setContentsMargins(0, 0, 0, 0);
            const QString name = m.effectiveDisplayName();
            tileLayout->addWidget(new AppAvatar(name, m.avatar, kTileAvatar, kContactsAccent, true, {}, tile), 0,
                                  Qt::AlignHCenter);
            QLabel* text = contactLabel(QString(), tile, 11);
            // The label is created empty first so that the name can be measured with the label's
            // own font, then cut to the tile's width. memberTiles_ keeps the full name.
            text->setText(elidedShownLine(text->fontMetrics(), name, Qt::ElideRight, kTileWidth));
            text->setAlignment(Qt::AlignHCenter);
            tileLayout->addWidget(text);
            // Fills line by line, eight to a line: index 9 maps to row 1, column 1.
            tiles->addWidget(tile, i / kTilesPerLine, i % kTilesPerLine);
            memberTiles_.append(name);
        }
        // Everyone past the limit is summed up in one more tile: five members more than
        // kShownMembers give "+5". It takes index shown, the cell right after the last member.
        if (members.size() > kShownMembers) {
            const QString more = QStringLiteral("+") + QString::number(members.size() - kShownMembers);
            auto* tile = new QWidget(body_);
            tile->setFixedWidth(kTileWidth);
            auto* tileLayout = new QVBoxLayout(tile);
            tileLayout->setContentsMargins(0, 0, 0, 0);
            QLabel* circle = contactLabel(more, tile, 12, true);
            circle->setFixedSize(kTileAvatar, kTileAvatar);
            circle->setAlignment(Qt::AlignCenter);
            setThemedStyleSheet(circle, [](const AppTheme& t) {
                // A radius of half the 40-pixel square makes the background a circle, the same
                // size as the avatars beside it.
                return QStringLiteral("background: %1; border-radius: %2px;")
                    .arg(t.colors().surfaceContainerHighest.name())
                    .arg(kTileAvatar / 2);
            });
            tileLayout->addWidget(circle, 0, Qt::AlignHCenter);
            QLabel* word = contactLabel(QStringLiteral("更多"), tile, 11);
            word->setAlignment(Qt::AlignHCenter);
            tileLayout->addWidget(word);
            tiles->addWidget(tile, shown / kTilesPerLine, shown % kTilesPerLine);
            memberTiles_.append(more + QStringLiteral(" 更多"));
        }
        auto* tileRow = new QHBoxLayout;
        tileRow->addLayout(tiles);
        tileRow->addStretch();
        layout->addLayout(tileRow);
    }

    layout->addWidget(contactDivider(body_));
    // An owner is offered dissolving and anyone else leaving, never both. The callback holds the
    // value used for the label, so a click does what the row says even if the roles have changed
    // since.
    const bool dissolve = r.owner;
    auto* leave = new AppActionRow(
        dissolve ? QStringLiteral("解散群聊") : QStringLiteral("退出群聊"), dissolve ? AppIcons::kTrash : AppIcons::kLogIn,
        [this, dissolve] { fireAndForget(leaveGroup(dissolve), QStringLiteral("GroupDetail.leave")); }, body_);
    leave->setDestructive(true);
    leave->setChevronShown(false);
    leave->setEnabled(!busy_);
    leaveButton_ = leave;
    layout->addWidget(leave);

    // The old spinner went with the old body. A null pointer means none is shown, which is what
    // spinnerShown reports.
    spinner_ = nullptr;
    if (detail_.isLoading() || members_.isLoading() || busy_) {
        spinner_ = new AppProgressSpinner(18, 2, std::nullopt, body_);
        layout->addWidget(spinner_, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
}

// ---- what a user sees ----

bool GroupDetail::spinnerShown() const {
    return spinner_ != nullptr;
}
QString GroupDetail::title() const {
    return title_->fullText();
}
QString GroupDetail::disabledLabel() const {
    // Empty text means the group is in use, since redraw creates the label only for the other
    // statuses.
    return disabled_ ? disabled_->text() : QString();
}
QString GroupDetail::membersHeading() const {
    return membersHeading_ ? membersHeading_->text() : QString();
}

QAbstractButton* GroupDetail::actionButton(const QString& label) const {
    // Compares the exact label. Buttons that were not shown are not in the list, so asking for the
    // edit button gives null for an ordinary member; the leave row is kept apart in leaveButton_.
    for (QAbstractButton* b : actionButtons_)
        if (b->text() == label) return b;
    return nullptr;
}

QList<QPair<QString, QString>> GroupDetail::infoRows() const {
    QList<QPair<QString, QString>> rows;
    // The rows come in creation order, which is their order from top to bottom.
    for (auto* row : body_->findChildren<ContactInfoRow*>()) rows.append({row->label(), row->value()});
    return rows;
}

// ---- actions ----

QCoro::Task<void> GroupDetail::run(std::function<QCoro::Task<void>()> operation) {
    // Leaving, inviting and changing the nickname share one busy_ flag. redraw turns it into the
    // spinner and disabled controls.
    return runContactOperation(this, &busy_, [this] { redraw(); }, std::move(operation));
}

// Confirms, calls the server and then reports the group as gone. dissolve selects the texts as
// well as the request, so what the user confirms and what is sent stay together.
QCoro::Task<void> GroupDetail::leaveGroup(bool dissolve) {
    QPointer<GroupDetail> self(this);
    const bool ok = co_await confirmContactAction(
        this, dissolve ? QStringLiteral("解散") : QStringLiteral("退出"),
        dissolve ? QStringLiteral("解散后所有成员都会被移出，群聊记录无法恢复。确定继续？")
                 : QStringLiteral("退出后将不再接收本群消息。确定退出？"),
        dissolve ? QStringLiteral("解散群聊") : QStringLiteral("退出群聊"), &prompt_);
    // Tests self before touching members: the panel may have been deleted while the question was
    // open.
    if (!self || !ok) co_return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    const QString id = group_.id;
    auto operation = [self, container, repository, id, dissolve]() -> QCoro::Task<void> {
        if (dissolve)
            co_await repository->dissolveGroup(id);
        else
            co_await repository->quitGroup(id);
        // Runs after the server has accepted; a call that throws skips this and onGone, so the
        // group stays in the workspace. The details are invalidated too, so that the answer from
        // before leaving is not kept.
        container->invalidate(groupsProvider);
        container->invalidate(groupDetailProvider(id));
        // The group is no longer the user's: the workspace drops it rather than offering its actions.
        if (self && self->actions_.onGone)
            self->actions_.onGone(dissolve ? QStringLiteral("群聊已解散") : QStringLiteral("已退出群聊"));
    };
    auto turn = run(operation);  // named: g++ 12 destroys temporaries of co_await expressions twice
    co_await turn;
}

// Starts from the user's present nickname, or from empty text when no own member entry was found.
QCoro::Task<void> GroupDetail::editGroupNickname(std::optional<GroupMemberContact> own) {
    QPointer<GroupDetail> self(this);
    TextPrompt prompt{QStringLiteral("我的群昵称"), own ? own->nickname : QString(), kNicknameMaxLength,
                      QString(), QStringLiteral("留空表示使用全局昵称")};
    const auto text = co_await askContactText(this, prompt, &prompt_);
    // Only a prompt without an answer stops here. Empty text goes to the server, because it stands
    // for using the global nickname, as the hint tells the user.
    if (!self || !text) co_return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    const QString id = group_.id;
    const QString nickname = *text;
    auto operation = [self, container, repository, id, nickname]() -> QCoro::Task<void> {
        co_await repository->setGroupNickname(id, nickname);
        // Two providers hold members of the same group: this panel draws its tiles from the
        // management one, and the other is invalidated as well so that its users do not keep the
        // old nickname.
        container->invalidate(groupManagementMembersProvider(id));
        container->invalidate(groupMembersProvider(id));
        if (self) showContactMessage(self, QStringLiteral("群昵称已更新"));
    };
    auto turn = run(operation);
    co_await turn;
}

QCoro::Task<void> GroupDetail::inviteFriends() {
    QPointer<GroupDetail> self(this);
    QSet<QString> members;
    // Passes the ids of the members known so far to the dialog. The set is empty if the members
    // have not loaded.
    for (const GroupMemberContact& m : members_.valueOr({})) members.insert(m.userId);
    auto choosing = showFriendSelectionDialog(this, container_, FriendSelectionDialog::kInviteFriendsTitle, members);
    const std::optional<QStringList> chosen = co_await std::move(choosing);
    if (!self || !chosen) co_return;
    ProviderContainer* container = &container_;
    auto repository = container_.read(contactsRepositoryProvider);
    const QString id = group_.id;
    const QStringList ids = *chosen;
    auto operation = [self, container, repository, id, ids]() -> QCoro::Task<void> {
        co_await repository->addGroupMembers(id, ids);
        // New members touch more than the member lists: permissions, the group's details with its
        // member count, and the row in the groups list are asked for again. The reloaded list also
        // reaches the constructor's listener, which passes over details or members that are still
        // loading.
        container->invalidate(groupMembersProvider(id));
        container->invalidate(groupManagementMembersProvider(id));
        container->invalidate(groupPermissionProvider(id));
        container->invalidate(groupDetailProvider(id));
        container->invalidate(groupsProvider);
        if (self) showContactMessage(self, QStringLiteral("群成员已添加"));
    };
    auto turn = run(operation);
    co_await turn;
}

}  // namespace orvane

#include "moc_group_detail.cpp"
